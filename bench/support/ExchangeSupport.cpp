/*
 * Measures how long work takes and how much resident memory it needs, whether that work runs in
 * another program or in this process. runProgram starts a child with posix_spawn and polls its
 * /proc status until it exits, while resetPeakMemory lowers this process's own recorded peak
 * before twice runs a callable. cliTwice and windowExportTwice each run their work twice: the
 * command-line tool for one and the main window's export for the other. exportFloorSeconds times
 * the least such an export must do, which is reading every row and writing and syncing a file of
 * the same size. BenchDialogs answers the window's dialogs without a user.
 */
#include "ExchangeSupport.h"

#include "data/DataSource.h"
#include "data/Database.h"
#include "data/SessionRegistry.h"
#include "editor/FrmMain.h"
#include "model/Clock.h"

#include <QApplication>
#include <QFile>
#include <cstdio>
#include <fcntl.h>
#include <malloc.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

// POSIX leaves the declaration of environ to the program.
extern char** environ;

namespace brackwen::bench {

ProgramRun runProgram(const QString& program, const QStringList& arguments,
                      const QStringList& extra)
{
    // storage owns every argument and environment string, while argv and envp hold only pointers
    // into it. Those pointers are taken after storage is complete, and storage must outlive the
    // spawn.
    std::vector<QByteArray> storage;
    storage.push_back(QFile::encodeName(program));
    for (const QString& argument : arguments) {
        storage.push_back(argument.toLocal8Bit());
    }
    // The first argumentCount entries, the program and its arguments, form argv. Everything after
    // them, the inherited environment and then extra, forms envp.
    const std::size_t argumentCount = storage.size();
    for (char** variable = environ; *variable; ++variable) {
        storage.emplace_back(*variable);
    }
    for (const QString& variable : extra) {
        storage.push_back(variable.toLocal8Bit());
    }
    std::vector<char*> argv;
    std::vector<char*> envp;
    for (std::size_t i = 0; i < storage.size(); ++i) {
        (i < argumentCount ? argv : envp).push_back(storage[i].data());
    }
    argv.push_back(nullptr);
    envp.push_back(nullptr);

    ProgramRun run;
    const Stopwatch watch;
    // What the program prints on standard output is not the benchmark's.
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    // posix_spawn does not search PATH, so program must be a path to the file.
    const int started = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (started != 0) {
        std::fprintf(stderr, "cannot start %s\n", argv[0]);
        // A failed start returns seconds -1 and exitCode -1.
        return run;
    }
    // The child's own peak, read while it runs: the system's account of a
    // child (ru_maxrss) also holds the memory of the process that started it,
    // which it shared until its program was loaded.
    const QString status = QStringLiteral("/proc/%1/status").arg(pid);
    int code = 0;
    for (;;) {
        // WNOHANG returns 0 while the child still runs, so the loop samples its memory about every
        // 2 ms until waitpid reports the exit.
        const pid_t done = waitpid(pid, &code, WNOHANG);
        if (done == pid) {
            break;
        }
        if (done < 0) {
            // An error from waitpid ends the measurement with seconds and exit code still at -1.
            return run;
        }
        QFile file(status);
        if (file.open(QIODevice::ReadOnly)) {
            for (const QByteArray& line : file.readAll().split('\n')) {
                if (line.startsWith("VmHWM:")) {
                    // VmHWM is itself a high-water mark, so each read covers the child's life up
                    // to that moment. Taking the maximum keeps an earlier figure when a later read
                    // fails or parses as 0.
                    const double kb = line.mid(6).simplified().split(' ').value(0).toDouble();
                    run.peakMb = std::max(run.peakMb, kb / 1024.0);
                }
            }
        }
        ::usleep(2000);
    }
    run.seconds = watch.seconds();
    // A child ended by a signal reports -1.
    run.exitCode = WIFEXITED(code) ? WEXITSTATUS(code) : -1;
    return run;
}

double resetPeakMemory()
{
    // Handing freed heap back to the system first lowers the resident memory, which the reset then
    // takes as the new peak.
    malloc_trim(0);
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    if (clear.open(QIODevice::WriteOnly)) {
        clear.write("5"); // resets the peak resident memory to the current one
    }
    return currentMemoryMb();
}

MessageAnswer BenchDialogs::messageOver(QWidget*, const QString& text, int style,
                                        const std::optional<QString>&)
{
    std::fprintf(stderr, "message: %s\n", qPrintable(text));
    // The answer is whatever defaultAnswer gives for style, so the window carries on as if its
    // default button had been pressed.
    return defaultAnswer(style);
}

std::optional<QString> BenchDialogs::chooseFileOver(QWidget*, FileChoice, const QString&)
{
    // Every file choice, whatever its kind or filter, gets the path given to setPath.
    return m_path;
}

std::optional<QString> BenchDialogs::chooseFolderOver(QWidget*, const QString&)
{
    return m_path;
}

Twice cliTwice(const QString& cli, const QStringList& arguments, const QStringList& environment,
               double startMb)
{
    Twice result;
    // The first run meets cold caches, and the second, with the same arguments, gives the steady
    // figure.
    const ProgramRun first = runProgram(cli, arguments, environment);
    const ProgramRun steady = runProgram(cli, arguments, environment);
    // A failure is only reported, and the figures are still returned.
    if (first.exitCode != 0 || steady.exitCode != 0) {
        std::fprintf(stderr, "brackwen-cli %s failed\n", qPrintable(arguments.join(u' ')));
    }
    result.first = first.seconds;
    result.steady = steady.seconds;
    // The result is the larger peak of the two runs less the tool's own start: peaks of 40 and 42
    // MB over a start of 10 MB give 32 MB.
    result.memoryMb = std::max(first.peakMb, steady.peakMb) - startMb;
    return result;
}

void printTwice(const QString& name, const Twice& figures, double floor)
{
    // Both times are compared with the same floor, while memory is printed without one.
    printFigure(name + QStringLiteral(", first"), figures.first, QStringLiteral("s"), floor);
    printFigure(name + QStringLiteral(", steady"), figures.steady, QStringLiteral("s"), floor);
    printFigure(name + QStringLiteral(", memory"), figures.memoryMb, QStringLiteral("MB"));
}

Twice windowExportTwice(const QString& connectionString, const QString& path)
{
    SessionRegistry registry;
    DataSource browser(registry);
    browser.setConnectionString(connectionString);
    browser.setRecordSource(QStringLiteral("Accounts"));
    // The browser is opened on Accounts before the window is built on it.
    browser.refresh();
    BenchDialogs dialogs;
    dialogs.setPath(path);
    const SystemClock clock;
    FrmMain main(dialogs, browser, clock, QLocale::system());
    main.show();
    // Events pending from show() are handled here, before the timing in twice starts, so they do
    // not count in the first run.
    QApplication::processEvents();
    // Both runs export through BenchDialogs to the same path, so the second run overwrites the
    // first.
    return twice([&main] { main.exportAccounts(); });
}

double exportFloorSeconds(Database& db, const QString& outPath, qint64 bytes, bool fetchedWhole)
{
    constexpr qsizetype kPiece = 256 * 1024;
    // The watch starts before the file is created, so creating, writing and fsync all count.
    const Stopwatch watch;
    const int fd =
        ::open(QFile::encodeName(outPath).constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    QByteArray buffer;
    // A row is appended whole before the size check, so the buffer can pass kPiece by up to one
    // row. The extra 4096 bytes absorb rows up to that size without the buffer growing.
    buffer.reserve(kPiece + 4096);
    qint64 written = 0;
    const auto flush = [&] {
        // A short write is reported, but the whole buffer is still counted as written, so padding
        // proceeds as if it had been.
        if (::write(fd, buffer.constData(), std::size_t(buffer.size())) != buffer.size()) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(outPath));
        }
        written += buffer.size();
        buffer.clear();
    };
    // Values are appended back to back with no separators, and a Null adds nothing.
    const auto append = [&](const RowReader& row) {
        const int columns = row.columnCount();
        for (int i = 0; i < columns; ++i) {
            switch (row.type(i)) {
            case ValueType::Text:
            case ValueType::Blob:
                buffer.append(row.bytes(i));
                break;
            case ValueType::Integer:
                buffer.append(QByteArray::number(row.integer(i)));
                break;
            case ValueType::Real:
                buffer.append(QByteArray::number(row.real(i)));
                break;
            case ValueType::Null:
                break;
            }
        }
        if (buffer.size() >= kPiece) {
            flush();
        }
    };
    const QString select = QStringLiteral("SELECT * FROM Accounts");
    if (fetchedWhole) {
        db.query(select, {}, append);
    } else {
        db.stream(select, {}, append);
    }
    // Pads with spaces, in pieces of at most kPiece, until the output reaches bytes. For example,
    // with 786,432 written, 50,000 buffered and bytes 1,000,000, the loop adds 163,568 spaces,
    // flushes and ends. Output already longer than bytes gets no padding.
    while (written + buffer.size() < bytes) {
        buffer.append(
            QByteArray(qsizetype(std::min<qint64>(kPiece, bytes - written - buffer.size())), ' '));
        flush();
    }
    // Writes whatever the last rows left in the buffer, which may be nothing.
    flush();
    ::fsync(fd);
    ::close(fd);
    return watch.seconds();
}

QByteArray fileBytes(const QString& path)
{
    QFile file(path);
    // An unreadable file gives an empty array.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QString loadAverage()
{
    // Trimming drops the trailing newline.
    return QString::fromLatin1(fileBytes(QStringLiteral("/proc/loadavg"))).trimmed();
}

double printStart(const QString& cli)
{
    std::printf("load average at the start: %s\n", qPrintable(loadAverage()));
    // The peak of a run that only prints its version is the base that the tool's other memory
    // figures are measured beyond.
    const ProgramRun start = runProgram(cli, {QStringLiteral("--version")});
    printFigure(QStringLiteral("brackwen-cli at its start (--version)"), start.peakMb,
                QStringLiteral("MB"));
    return start.peakMb;
}

QString accountsAndRecords(Database& db)
{
    qint64 accounts = 0;
    qint64 records = 0;
    // The two scalar subqueries return one row holding both counts, and with no row both counts
    // stay 0.
    db.query(QStringLiteral("SELECT (SELECT COUNT(*) FROM Accounts), (SELECT COUNT(*) FROM "
                            "AccountHistory)"),
             {}, [&](const RowReader& row) {
                 accounts = row.integer(0);
                 records = row.integer(1);
             });
    return QStringLiteral("%1 accounts, %2 history records").arg(accounts).arg(records);
}

} // namespace brackwen::bench

// Account file exchange figures for plain and encrypted account databases, each
// beside a floor measured in the same run.
//
// Export, the three ways the program runs it:
// - the export engine on an open connection; floor: SELECT * on that same
//   connection, writing as many bytes to a file, and the same sync to disk;
// - `brackwen-cli export`, the program itself as a child process; floor: the
//   same plus opening the database once (for an encrypted one, deriving its key);
// - File > Export in the main window, its fields bound to the browser; beside
//   the command line of the same run.
// Import of the exported file into the table that holds the same accounts, by
// the engine and by `brackwen-cli import`; floor: reading the file, one
// prepared bulk insert of the same rows in one transaction, and copying the
// database file (the import first copies the database beside itself).
//
// Each is run twice: the first call and a steady one. Memory is the peak beyond
// what the process held before (for the command line: beyond its own start,
// measured by `brackwen-cli --version`).
//
// Usage: bench_exchange [accounts]   (default 100,000)

#include "data/ConnectionRegistry.h"
#include "data/ConnectionString.h"
#include "data/DataSource.h"
#include "data/Database.h"
#include "editor/FrmMain.h"
#include "exchange/AccountExporter.h"
#include "exchange/AccountImporter.h"
#include "model/Clock.h"
#include "support/BenchSupport.h"
#include "support/ExchangeSupport.h"

#include <QApplication>
#include <QFile>
#include <QTemporaryDir>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

using namespace brackwen;
using namespace brackwen::bench;

namespace {

constexpr qsizetype kPiece = 256 * 1024;

QString cli()
{
    return QStringLiteral(BRACKWEN_CLI_PATH);
}

QByteArray fileBytes(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Floor of export: SELECT * on the open connection, every value appended as
// text to a buffer written in pieces, padded to the account file's size, and
// synced to disk as the export syncs its file.
double exportFloorSeconds(Database& db, const QString& outPath, qint64 bytes)
{
    const Stopwatch watch;
    const int fd =
        ::open(QFile::encodeName(outPath).constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    QByteArray buffer;
    buffer.reserve(kPiece + 4096);
    qint64 written = 0;
    const auto flush = [&] {
        if (::write(fd, buffer.constData(), std::size_t(buffer.size())) != buffer.size()) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(outPath));
        }
        written += buffer.size();
        buffer.clear();
    };
    db.stream(QStringLiteral("SELECT * FROM Accounts"), {}, [&](const RowReader& row) {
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
    });
    while (written + buffer.size() < bytes) {
        buffer.append(
            QByteArray(qsizetype(std::min<qint64>(kPiece, bytes - written - buffer.size())), ' '));
        flush();
    }
    flush();
    ::fsync(fd);
    ::close(fd);
    return watch.seconds();
}

double readFileSeconds(const QString& path)
{
    const Stopwatch watch;
    const QByteArray bytes = fileBytes(path);
    return bytes.isEmpty() ? -1 : watch.seconds();
}

// Floor of the copy before import: the database file's bytes read and written
// to a new file, synced to disk.
double fileCopySeconds(const QString& from, const QString& to)
{
    const Stopwatch watch;
    QFile in(from);
    QFile out(to);
    if (!in.open(QIODevice::ReadOnly) || !out.open(QIODevice::WriteOnly) ||
        out.write(in.readAll()) != in.size() || !out.flush() || ::fsync(out.handle()) != 0) {
        std::fprintf(stderr, "cannot copy %s\n", qPrintable(from));
    }
    out.close();
    return watch.seconds();
}

// A call measured twice: its first run and a steady one, with the memory the
// runs needed beyond what the process held before.
struct Twice
{
    double first = 0;
    double steady = 0;
    double memoryMb = 0;
};

template <typename F> Twice twice(F work)
{
    Twice result;
    const double before = resetPeakMemory();
    const Stopwatch first;
    work();
    result.first = first.seconds();
    const Stopwatch steady;
    work();
    result.steady = steady.seconds();
    result.memoryMb = peakMemoryMb() - before;
    return result;
}

// The command line twice, with its peak memory beyond its own start.
Twice cliTwice(const QStringList& arguments, const QStringList& environment, double startMb)
{
    Twice result;
    const ProgramRun first = runProgram(cli(), arguments, environment);
    const ProgramRun steady = runProgram(cli(), arguments, environment);
    if (first.exitCode != 0 || steady.exitCode != 0) {
        std::fprintf(stderr, "brackwen-cli %s failed\n", qPrintable(arguments.join(u' ')));
    }
    result.first = first.seconds;
    result.steady = steady.seconds;
    result.memoryMb = std::max(first.peakMb, steady.peakMb) - startMb;
    return result;
}

void printTwice(const QString& name, const Twice& figures, double floor)
{
    printFigure(name + QStringLiteral(", first"), figures.first, QStringLiteral("s"), floor);
    printFigure(name + QStringLiteral(", steady"), figures.steady, QStringLiteral("s"), floor);
    printFigure(name + QStringLiteral(", memory"), figures.memoryMb, QStringLiteral("MB"));
}

void run(const QString& folder, const char* label, const std::optional<QString>& password, int n,
         double cliStartMb)
{
    const QString name = QLatin1String(label);
    const QString dbPath = folder + QStringLiteral("/accounts-%1.db").arg(name);
    const QString enginePath = folder + QStringLiteral("/engine-%1.scp").arg(name);
    const QString cliPath = folder + QStringLiteral("/cli-%1.scp").arg(name);
    const QString windowPath = folder + QStringLiteral("/window-%1.scp").arg(name);
    const QStringList environment =
        password ? QStringList{QStringLiteral("BRACKWEN_DB_PASSWORD=") + *password} : QStringList{};
    const double insertFloor = createAccountDatabase(dbPath, password, n);

    const Stopwatch openWatch;
    const std::shared_ptr<Database> db = Database::open(dbPath, password);
    const double openSeconds = openWatch.seconds();

    // Export by the engine on the open connection, then its floor.
    const Twice engine = twice([&] { AccountExporter(db, enginePath).run(); });
    const qint64 bytes = QFile(enginePath).size();
    const double exportFloor =
        exportFloorSeconds(*db, folder + QStringLiteral("/floor.out"), bytes);

    // Export by the command-line program.
    const Twice command =
        cliTwice({QStringLiteral("export"), dbPath, cliPath}, environment, cliStartMb);

    // File > Export in the main window, fields bound to the browser.
    Twice window;
    {
        ConnectionRegistry registry;
        DataSource browser(registry);
        browser.setConnectionString(buildConnectionString(dbPath, password.value_or(QString())));
        browser.setRecordSource(QStringLiteral("Accounts"));
        browser.refresh();
        BenchDialogs dialogs;
        dialogs.setPath(windowPath);
        const SystemClock clock;
        FrmMain main(dialogs, browser, clock, QLocale::system());
        main.show();
        QApplication::processEvents();
        window = twice([&] { main.exportAccounts(); });
    }
    const bool same =
        fileBytes(enginePath) == fileBytes(cliPath) && fileBytes(cliPath) == fileBytes(windowPath);

    // The copy an import makes first, alone.
    const double copyFloor = fileCopySeconds(dbPath, folder + QStringLiteral("/floor.copy"));
    const Stopwatch copyWatch;
    db->copyBeside(QStringLiteral(".copy"));
    const double copySeconds = copyWatch.seconds();

    // Import of that file into the table that already holds the same accounts.
    ImportResult imported;
    const Twice importEngine =
        twice([&] { imported = AccountImporter(db).importFile(enginePath); });
    const double importFloor = readFileSeconds(enginePath) + insertFloor + copyFloor;
    const Twice importCommand =
        cliTwice({QStringLiteral("import"), dbPath, enginePath}, environment, cliStartMb);

    std::printf("\n-- %s database, %d accounts: file %.1f MB, %.0f bytes an account; exported "
                "%s by all three; imported %lld, skipped %zu\n",
                label, n, double(bytes) / (1024.0 * 1024.0), double(bytes) / n,
                same ? "the same bytes" : "DIFFERENT BYTES",
                static_cast<long long>(imported.stored), imported.skipped.size());
    printFigure(QStringLiteral("open the database"), openSeconds, QStringLiteral("s"));
    printFigure(QStringLiteral("floor: SELECT *, write, sync"), exportFloor, QStringLiteral("s"));
    printTwice(QStringLiteral("export engine"), engine, exportFloor);
    printTwice(QStringLiteral("brackwen-cli export"), command, exportFloor + openSeconds);
    printTwice(QStringLiteral("File > Export (vs cli)"), window, command.steady);
    printFigure(QStringLiteral("copy before import (backup interface)"), copySeconds,
                QStringLiteral("s"), copyFloor);
    printTwice(QStringLiteral("import engine"), importEngine, importFloor);
    printTwice(QStringLiteral("brackwen-cli import"), importCommand, importFloor + openSeconds);
}

QString loadAverage()
{
    return QString::fromLatin1(fileBytes(QStringLiteral("/proc/loadavg"))).trimmed();
}

} // namespace

int main(int argc, char** argv)
{
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QApplication app(argc, argv);
    const int n = accountCountFromArguments(argc, argv);
    QTemporaryDir folder;
    if (!folder.isValid()) {
        std::fprintf(stderr, "no temporary folder\n");
        return 1;
    }
    std::printf("load average at the start: %s\n", qPrintable(loadAverage()));
    const ProgramRun start = runProgram(cli(), {QStringLiteral("--version")});
    printFigure(QStringLiteral("brackwen-cli at its start (--version)"), start.peakMb,
                QStringLiteral("MB"));
    run(folder.path(), "plain", std::nullopt, n, start.peakMb);
    run(folder.path(), "encrypted", QStringLiteral("bench-password"), n, start.peakMb);
    printFigure(QStringLiteral("peak memory of this process"), peakMemoryMb(),
                QStringLiteral("MB"));
    std::printf("load average at the end: %s\n", qPrintable(loadAverage()));
    return 0;
}

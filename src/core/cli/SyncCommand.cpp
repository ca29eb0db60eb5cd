#include "cli/SyncCommand.h"

#include "cli/CommandLineSyntax.h"
#include "data/Database.h"
#include "data/DatabaseError.h"
#include "data/ServerAddress.h"
#include "exchange/ExchangeError.h"
#include "files/FileReplacement.h"
#include "sync/SyncEngine.h"
#include "sync/SyncReport.h"

#include <QDateTime>
#include <QDir>
#include <QEventLoop>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QSocketNotifier>
#include <QTimer>
#include <cerrno>
#include <csignal>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace brackwen {

namespace {

// Accounts a watch line names of those that need the operator.
constexpr int kNamedInWatchLine = 5;

QString oneLine(QString message)
{
    message.replace(QStringLiteral("\r\n"), QStringLiteral(" "));
    message.replace(u'\n', u' ');
    return message;
}

// Refuses a folder the sync writes when it lies on a file system mounted
// read-only here. That is how the sync service finds a folder its unit does
// not name (ProtectSystem=strict mounts the whole system read-only but for
// the folders of ReadWritePaths=), so the message says how to name it.
void requireWritable(const QString& what, const QString& folder)
{
    const QString shown = QDir::toNativeSeparators(QFileInfo(folder).absoluteFilePath());
    if (::access(QFile::encodeName(folder).constData(), W_OK) == 0 || errno != EROFS) {
        return; // other reasons are told by the sync's own messages
    }
    throw ExchangeError(QStringLiteral("%1 %2 cannot be written here: %3. Under the service "
                                       "brackwen-sync@NAME, let it write the folder with "
                                       "systemctl edit brackwen-sync@NAME: [Service] "
                                       "ReadWritePaths=\"%2\".")
                            .arg(what, shown, systemErrorText(EROFS)));
}

// The folders a sync writes: the server's account folder (its changes file
// and lock) and, for a database file, the folder the database engine writes
// its journal into.
void requireWritableFolders(const SyncArguments& arguments)
{
    if (!isServerName(arguments.database)) {
        requireWritable(QStringLiteral("The database's folder"),
                        QFileInfo(arguments.database).absolutePath());
    }
    if (QFileInfo(arguments.folder).isDir()) {
        requireWritable(QStringLiteral("The server's account folder"), arguments.folder);
    }
}

// Whether a path lies where the sync service sees only what its unit binds
// in (ProtectHome=tmpfs): /home, /root and /run/user.
bool isUnderHomes(const QString& path)
{
    const QString absolute = QDir::cleanPath(QFileInfo(path).absoluteFilePath()) + u'/';
    for (const char* home : {"/home/", "/root/", "/run/user/"}) {
        if (absolute.startsWith(QLatin1String(home))) {
            return true;
        }
    }
    return false;
}

int exitCodeOf(const SyncResult& result)
{
    return result.needsAttention() ? ExitCode::SomeSkipped : ExitCode::Success;
}

SyncEngine::Options optionsOf(const SyncArguments& arguments)
{
    SyncEngine::Options options;
    options.prefer = arguments.prefer;
    options.dryRun = arguments.dryRun;
    options.acceptGone = arguments.acceptGone;
    return options;
}

int syncOnce(const SyncArguments& arguments, CommandLineIo& io, const DatabaseOpener& open)
{
    const std::shared_ptr<Database> db = open(arguments.database);
    const qsizetype told = db->notices().size();
    SyncEngine engine(db, arguments.folder);
    engine.setOptions(optionsOf(arguments));
    const SyncResult result = engine.run();
    for (const QString& line : syncReportLines(result)) {
        io.out << line << '\n';
    }
    io.out.flush();
    // What the sync's writes learnt of the database (a history table added).
    for (qsizetype i = told; i < db->notices().size(); ++i) {
        io.err << "brackwen-cli: note: " << db->notices().at(i) << Qt::endl;
    }
    return exitCodeOf(result);
}

// The write end of the pipe that turns SIGTERM and SIGINT into an event.
int g_signalPipe = -1;

void onStopSignal(int)
{
    const char byte = 1;
    [[maybe_unused]] const ssize_t written = ::write(g_signalPipe, &byte, 1);
}

// The watch mode: syncs when the server writes its full file anew, and every
// interval, until a stop signal has arrived and the sync under way has ended.
class Watch
{
public:
    Watch(const SyncArguments& arguments, CommandLineIo& io, const DatabaseOpener& open)
        : m_arguments(arguments), m_io(io), m_open(open),
          m_fullPath(QDir(arguments.folder).filePath(SyncEngine::fullFileName()))
    {
    }

    int exec()
    {
        int pipe[2] = {-1, -1};
        if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pipe) != 0) {
            m_io.err << "brackwen-cli: the watch cannot take stop signals" << Qt::endl;
            return ExitCode::Failure;
        }
        g_signalPipe = pipe[0];
        struct sigaction action = {};
        action.sa_handler = onStopSignal;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESTART;
        struct sigaction oldTerm = {};
        struct sigaction oldInt = {};
        ::sigaction(SIGTERM, &action, &oldTerm);
        ::sigaction(SIGINT, &action, &oldInt);

        QEventLoop loop;
        QSocketNotifier stop(pipe[1], QSocketNotifier::Read);
        QObject::connect(&stop, &QSocketNotifier::activated, &loop, [&loop]() { loop.quit(); });
        QFileSystemWatcher watcher;
        watcher.addPath(m_arguments.folder);
        watcher.addPath(m_fullPath);
        QTimer soon;
        soon.setSingleShot(true);
        soon.setInterval(200);
        const auto onChange = [this, &watcher, &soon]() {
            if (!watcher.files().contains(m_fullPath) && QFileInfo::exists(m_fullPath)) {
                watcher.addPath(m_fullPath); // a new file in the old one's place
            }
            if (fullFileStamp() != m_syncedStamp) {
                soon.start();
            }
        };
        QObject::connect(&watcher, &QFileSystemWatcher::directoryChanged, &loop, onChange);
        QObject::connect(&watcher, &QFileSystemWatcher::fileChanged, &loop, onChange);
        QTimer interval;
        interval.setInterval(m_arguments.intervalSeconds * 1000);
        const auto sync = [this, &interval]() {
            syncNow();
            interval.start(); // the next interval counts from this sync
        };
        QObject::connect(&soon, &QTimer::timeout, &loop, sync);
        QObject::connect(&interval, &QTimer::timeout, &loop, sync);
        m_io.err << "brackwen-cli: watching " << QDir::toNativeSeparators(m_arguments.folder)
                 << " (a sync at each save of " << SyncEngine::fullFileName() << " and every "
                 << m_arguments.intervalSeconds << " s)" << Qt::endl;
        sync();
        loop.exec();

        ::sigaction(SIGTERM, &oldTerm, nullptr);
        ::sigaction(SIGINT, &oldInt, nullptr);
        g_signalPipe = -1;
        ::close(pipe[0]);
        ::close(pipe[1]);
        m_io.err << "brackwen-cli: stopped watching" << Qt::endl;
        return ExitCode::Success;
    }

private:
    QString fullFileStamp() const
    {
        struct stat info = {};
        if (::stat(QFile::encodeName(m_fullPath).constData(), &info) != 0) {
            return {};
        }
        return QStringLiteral("%1:%2:%3:%4")
            .arg(info.st_ino)
            .arg(info.st_size)
            .arg(info.st_mtim.tv_sec)
            .arg(info.st_mtim.tv_nsec);
    }

    void syncNow()
    {
        const QString stamp = fullFileStamp();
        const QString time = QDateTime::currentDateTime().toString(Qt::ISODate);
        try {
            if (!m_db) {
                m_db = m_open(m_arguments.database);
            }
            SyncEngine engine(m_db, m_arguments.folder);
            engine.setOptions(optionsOf(m_arguments));
            const SyncResult result = engine.run();
            m_syncedStamp = stamp;
            QString line = QStringLiteral("brackwen-cli: sync %1: %2")
                               .arg(time, result.held ? oneLine(result.notices.join(u' '))
                                                      : syncCountsText(result));
            for (const QString& notice : result.held ? QStringList() : result.notices) {
                line += QStringLiteral("; ") + oneLine(notice);
            }
            QStringList named;
            for (const SyncLine& entry : result.lines) {
                if ((entry.kind == SyncLineKind::Conflict || entry.kind == SyncLineKind::Refused) &&
                    named.size() < kNamedInWatchLine) {
                    named << entry.account;
                }
            }
            if (!named.isEmpty()) {
                line += QStringLiteral("; see %1 (run the sync once by hand for the details)")
                            .arg(named.join(QStringLiteral(", ")));
            }
            m_io.err << line << Qt::endl;
        } catch (const DatabaseError& error) {
            m_db.reset(); // opened afresh for the next sync
            fail(time, error.message());
        } catch (const ExchangeError& error) {
            fail(time, error.message());
        } catch (const std::exception& error) {
            fail(time, QString::fromLocal8Bit(error.what()));
        }
    }

    void fail(const QString& time, const QString& reason)
    {
        m_io.err << "brackwen-cli: sync " << time << " failed: " << oneLine(reason)
                 << " (tried again at the next save or interval)" << Qt::endl;
    }

    const SyncArguments& m_arguments;
    CommandLineIo& m_io;
    const DatabaseOpener& m_open;
    QString m_fullPath;
    std::shared_ptr<Database> m_db;
    QString m_syncedStamp;
};

} // namespace

SyncArguments syncArgumentsOf(const ParsedArguments& parsed)
{
    SyncArguments arguments;
    arguments.database = parsed.first;
    // By its absolute, clean path: the history names the folder so, however
    // it was named here.
    arguments.folder = parsed.second.isEmpty()
                           ? parsed.second
                           : QDir::cleanPath(QDir().absoluteFilePath(parsed.second));
    arguments.prefer = parsed.prefer == u"server" ? Prefer::Server : Prefer::Database;
    arguments.dryRun = parsed.dryRun;
    arguments.acceptGone = parsed.acceptGone;
    arguments.watch = parsed.watch;
    arguments.intervalSeconds = parsed.intervalSeconds;
    return arguments;
}

std::optional<SyncArguments> parseSyncArguments(const QStringList& arguments)
{
    const ParsedArguments parsed = parseArguments(QStringList{QStringLiteral("sync")} + arguments);
    if (parsed.action != ParsedArguments::Action::Run) {
        return std::nullopt;
    }
    return syncArgumentsOf(parsed);
}

int runSync(const SyncArguments& arguments, CommandLineIo& io, const DatabaseOpener& open)
{
    requireWritableFolders(arguments);
    if (!arguments.watch) {
        return syncOnce(arguments, io, open);
    }
    // The database is opened at once, so that a wrong password or address
    // ends the watch before it begins.
    const std::shared_ptr<Database> first = open(arguments.database);
    const DatabaseOpener reuse = [held = first, open](const QString& name) mutable {
        if (held) {
            return std::exchange(held, nullptr);
        }
        return open(name);
    };
    if (!QFileInfo(arguments.folder).isDir()) {
        QString message = QStringLiteral("The server's account folder %1 does not exist.")
                              .arg(QDir::toNativeSeparators(arguments.folder));
        if (isUnderHomes(arguments.folder)) {
            message +=
                QStringLiteral(" The service brackwen-sync@NAME sees a folder under "
                               "/home, /root or /run/user only when it is bound in: "
                               "systemctl edit brackwen-sync@NAME: [Service] "
                               "BindPaths=\"%1\".")
                    .arg(QDir::toNativeSeparators(QFileInfo(arguments.folder).absoluteFilePath()));
        }
        throw ExchangeError(message);
    }
    return Watch(arguments, io, reuse).exec();
}

} // namespace brackwen

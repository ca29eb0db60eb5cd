#include "sync/SyncEngine.h"

#include "data/Database.h"
#include "exchange/AccountFileSource.h"
#include "exchange/ExchangeError.h"
#include "history/ChangeRecorder.h"
#include "sync/ChangesFile.h"
#include "sync/FolderLock.h"
#include "sync/ServerAccounts.h"
#include "sync/SyncPass.h"
#include "sync/SyncStore.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QThread>
#include <algorithm>
#include <optional>
#include <sys/stat.h>

namespace brackwen {

namespace {

// Runs of a sync before it gives up on files that keep changing.
constexpr int kAttempts = 5;
// The longest wait for the full file to become quiet.
constexpr qint64 kLongestQuietWait = 60000;

// What tells one state of a file from another.
struct FileStamp
{
    quint64 device = 0;
    quint64 inode = 0;
    qint64 size = -1;
    qint64 modified = 0; // nanoseconds

    bool operator==(const FileStamp&) const = default;
};

std::optional<FileStamp> stampOf(const QString& path)
{
    struct stat info = {};
    if (::stat(QFile::encodeName(path).constData(), &info) != 0) {
        return std::nullopt;
    }
    return FileStamp{quint64(info.st_dev), quint64(info.st_ino), qint64(info.st_size),
                     qint64(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec};
}

// Waits until nothing has written the file for quiet milliseconds.
void waitUntilQuiet(const QString& path, int quiet)
{
    const qint64 started = QDateTime::currentMSecsSinceEpoch();
    for (;;) {
        const std::optional<FileStamp> stamp = stampOf(path);
        const qint64 now = QDateTime::currentMSecsSinceEpoch();
        const qint64 age = stamp ? now - stamp->modified / 1000000 : quiet;
        if (age >= quiet || now - started >= kLongestQuietWait) {
            return;
        }
        QThread::msleep(static_cast<unsigned long>(std::min<qint64>(quiet - age, 1000)));
    }
}

// The line end the server writes its files with.
QByteArray lineEndOf(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return "\n";
    }
    const QByteArray start = file.read(64 * 1024);
    const qsizetype end = start.indexOf('\n');
    return end > 0 && start[end - 1] == '\r' ? QByteArray("\r\n") : QByteArray("\n");
}

} // namespace

qint64 SyncResult::count(SyncLineKind kind) const
{
    return std::count_if(lines.begin(), lines.end(),
                         [kind](const SyncLine& line) { return line.kind == kind; });
}

bool SyncResult::needsAttention() const
{
    return count(SyncLineKind::Conflict) > 0 || count(SyncLineKind::Refused) > 0;
}

SyncEngine::SyncEngine(std::shared_ptr<Database> db, QString folder)
    : m_db(std::move(db)), m_folder(std::move(folder))
{
}

void SyncEngine::step(SyncStep point)
{
    if (m_stepHook) {
        m_stepHook(point);
    }
}

SyncResult SyncEngine::run()
{
    const QString full = QDir(m_folder).filePath(fullFileName());
    if (!QFileInfo::exists(m_folder) || !QFileInfo(m_folder).isDir()) {
        throw ExchangeError(QStringLiteral("The server's account folder %1 does not exist.")
                                .arg(QDir::toNativeSeparators(m_folder)));
    }
    const FolderLock lock(m_folder, m_options.lockWaitMilliseconds);
    SyncResult result;
    result.dryRun = m_options.dryRun;
    while (result.attempts < kAttempts) {
        ++result.attempts;
        result.lines.clear();
        if (attempt(result)) {
            return result;
        }
    }
    throw ExchangeError(QStringLiteral("The server kept writing its account files in %1 while "
                                       "the sync ran, %2 times in a row. Run the sync again in a "
                                       "moment; what it sent is sent again.")
                            .arg(QDir::toNativeSeparators(m_folder))
                            .arg(kAttempts));
}

bool SyncEngine::attempt(SyncResult& result)
{
    const QDir folder(m_folder);
    const QString fullPath = folder.filePath(fullFileName());
    waitUntilQuiet(fullPath, m_options.quietMilliseconds);
    const std::optional<FileStamp> fullStamp = stampOf(fullPath);
    if (!fullStamp) {
        throw ExchangeError(QStringLiteral("The folder %1 holds no %2, so it is not a running "
                                           "server's account folder (AcctFiles in sphere.ini; "
                                           "the server writes the file when it starts). Nothing "
                                           "was changed.")
                                .arg(QDir::toNativeSeparators(m_folder), fullFileName()));
    }
    ServerAccounts server;
    {
        AccountFileSource source(fullPath);
        server.readFull(source);
    }
    ChangesFile changes(folder.filePath(changesFileName()));
    changes.read();
    {
        AccountFileSource source = AccountFileSource::fromBytes(changes.content());
        changes.setInsertAt(server.applyChanges(source));
    }
    step(SyncStep::ServerRead);

    Database& db = *m_db;
    SyncStore store(db);
    bool firstSync = true;
    if (m_options.dryRun) {
        firstSync = !store.hasTable() || store.isEmpty();
    } else {
        store.createTable();
        firstSync = store.isEmpty();
    }
    std::optional<Transaction> transaction;
    // The history records each account's net change, as the sync of this folder.
    ChangeRecorder recorder(db, QStringLiteral("sync ") + m_folder);
    if (!m_options.dryRun) {
        transaction.emplace(db);
        recorder.beginWrites();
    }
    SyncPass::Settings settings;
    settings.prefer = m_options.prefer;
    settings.firstSync = firstSync;
    settings.dryRun = m_options.dryRun;
    settings.lineEnd = lineEndOf(fullPath);
    SyncPass pass(db, server, settings);
    if (!m_options.dryRun) {
        pass.setRecorder(&recorder);
    }
    pass.setAfterFirstRange([this]() { step(SyncStep::FirstRange); });
    pass.run();
    step(SyncStep::DatabaseWritten);
    if (stampOf(fullPath) != fullStamp || !changes.unchanged()) {
        return false; // the transaction rolls back
    }
    result.lines = pass.takeLines();
    result.sectionsSent = pass.sectionsSent();
    result.accounts = pass.accounts();
    result.passedOver = pass.passedOver();
    if (m_options.dryRun) {
        return true;
    }
    recorder.finish();
    transaction->commit();
    step(SyncStep::Committed);
    try {
        if (!pass.sections().isEmpty() && !changes.replace(pass.sections(), settings.lineEnd)) {
            return false;
        }
    } catch (const ExchangeError& error) {
        throw ExchangeError(error.message() +
                            QStringLiteral(" The database has taken what the server changed; what "
                                           "goes to the server is sent by the next sync."));
    }
    step(SyncStep::ChangesWritten);
    return true;
}

} // namespace brackwen

#include "sync/SyncEngine.h"

#include "data/Database.h"
#include "exchange/AccountFileSource.h"
#include "exchange/ExchangeError.h"
#include "history/ChangeRecorder.h"
#include "sync/ChangesFile.h"
#include "sync/FolderLock.h"
#include "sync/FullFileCheck.h"
#include "sync/ServerAccounts.h"
#include "sync/SyncPass.h"
#include "sync/SyncStore.h"

#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QThread>
#include <algorithm>
#include <fcntl.h>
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

// Waits for a full file that is missing from a server's account folder (one
// with a backup of an earlier full file, or the changes file): a save renames
// the old full file to a backup before it writes the new one.
void waitWhileMissing(const QString& path, int wait)
{
    const QFileInfo full(path);
    const QDir folder = full.dir();
    if (full.exists() ||
        (folder.entryList({QStringLiteral("sphereb*.scp")}, QDir::Files).isEmpty() &&
         !QFileInfo::exists(folder.filePath(SyncEngine::changesFileName())))) {
        return;
    }
    QElapsedTimer waited;
    waited.start();
    while (!stampOf(path) && waited.elapsed() < wait) {
        QThread::msleep(50);
    }
}

// Whether accounts the last sync saw are gone from the full file in such
// numbers that the server lost its world or has not loaded it.
bool serverLostAccounts(qint64 lastSeen, qint64 gone, qint64 saved, bool firstSync, qint64 accounts)
{
    if (saved == 0) {
        // A full file without a single account, where the database has some
        // the server had: no server in play loses every account.
        return gone > 0 || (firstSync && accounts > 0);
    }
    return gone > 5 && gone * 10 > lastSeen;
}

// Whether the restart of the server dropped every block the last sync saw on
// it: at least one is gone, and none of the accounts the server still has
// holds one.
bool everyBlockDropped(const std::vector<QString>& blocked, const ServerAccounts& server)
{
    int vanished = 0;
    ServerAccount account;
    for (const QString& name : blocked) {
        const int index = server.find(QStringView(name));
        if (index < 0 || !server.isSaved(index)) {
            continue;
        }
        server.saved(index, account);
        if (account.blocked) {
            return false;
        }
        ++vanished;
    }
    return vanished > 0;
}

} // namespace

qint64 SyncResult::count(SyncLineKind kind) const
{
    return std::count_if(lines.begin(), lines.end(),
                         [kind](const SyncLine& line) { return line.kind == kind; });
}

bool SyncResult::needsAttention() const
{
    return held || count(SyncLineKind::Conflict) > 0 || count(SyncLineKind::Refused) > 0;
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
    const FolderLock lock(m_folder, m_options.lockWaitMilliseconds,
                          m_options.dryRun ? FolderLock::Missing::GoUnlocked
                                           : FolderLock::Missing::Create);
    SyncResult result;
    result.dryRun = m_options.dryRun;
    while (result.attempts < kAttempts) {
        ++result.attempts;
        result.lines.clear();
        result.notices.clear();
        result.held = false;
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
    const auto shownFull = [&fullPath]() { return QDir::toNativeSeparators(fullPath); };
    waitWhileMissing(fullPath, m_options.saveWaitMilliseconds);
    waitUntilQuiet(fullPath, m_options.quietMilliseconds);
    const std::optional<FileStamp> fullStamp = stampOf(fullPath);
    FileRefusal refusal;
    std::optional<FileHandle> fullFile = openFolderFile(fullPath, O_RDONLY, refusal);
    if (!fullFile) {
        if (refusal.missing()) {
            throw ExchangeError(QStringLiteral("The folder %1 holds no %2, so it is not a running "
                                               "server's account folder (AcctFiles in "
                                               "sphere.ini; the server writes the file when it "
                                               "starts). Nothing was changed.")
                                    .arg(QDir::toNativeSeparators(m_folder), fullFileName()));
        }
        throw ExchangeError(QStringLiteral("The server's full file %1 is not read: %2. Nothing "
                                           "was changed.")
                                .arg(shownFull(), refusal.reason));
    }
    AccountFileSource fullSource(fullPath, std::move(*fullFile));
    const FullFileCheck check = checkFullFile(fullSource);
    if (check.refusal) {
        throw ExchangeError(QStringLiteral("The server's full file %1 is not what a server "
                                           "writes: %2. Nothing was changed; the sync believes "
                                           "it again once the server has saved a whole one.")
                                .arg(shownFull(), *check.refusal));
    }
    ServerAccounts server;
    server.readFull(fullSource);
    ChangesFile changes(folder.filePath(changesFileName()));
    changes.read();
    {
        // Other programs' sections are the server's changes; the sync's own
        // are only what it sent.
        AccountFileSource source = AccountFileSource::fromBytes(changes.othersContent());
        changes.setReadingEnd(server.applyChanges(source));
    }
    OwnSections own;
    own.read(changes.segments());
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
    settings.lineEnd = check.lineEnd;
    settings.blocksDropped = !firstSync && everyBlockDropped(store.blockedOnServer(), server);
    SyncPass pass(db, server, settings);
    pass.setOwnSections(&own);
    if (!m_options.dryRun) {
        pass.setRecorder(&recorder);
    }
    pass.setAfterFirstRange([this]() { step(SyncStep::FirstRange); });
    pass.run();
    const qint64 lastSeen = firstSync ? 0 : pass.statesOnServer();
    if (!m_options.acceptGone && serverLostAccounts(lastSeen, pass.goneCount(), server.savedCount(),
                                                    firstSync, pass.accounts())) {
        // Nothing is marked gone and nothing that depends on the accounts is
        // sent: the transaction rolls back.
        result.held = true;
        result.accounts = pass.accounts();
        result.notices << QStringLiteral(
                              "The server's full file %1 names %2 accounts, where the last sync "
                              "saw %3 (%4 gone at once): the server seems to have lost its world "
                              "or not to have loaded it yet. Nothing was changed. Sync again once "
                              "its accounts are back; if they are gone for good, sync with "
                              "--accept-gone.")
                              .arg(shownFull())
                              .arg(server.savedCount())
                              .arg(firstSync ? pass.accounts() : lastSeen)
                              .arg(firstSync ? pass.accounts() : pass.goneCount());
        return true;
    }
    step(SyncStep::DatabaseWritten);
    if (stampOf(fullPath) != fullStamp || !changes.unchanged()) {
        return false; // the transaction rolls back
    }
    if (!pass.sections().isEmpty() && changes.readingEndsEarly()) {
        throw ExchangeError(QStringLiteral("The server's changes file %1 holds a header starting "
                                           "with EOF, where the server stops reading it: what "
                                           "the sync added after it would never be applied. "
                                           "Nothing was changed. The server empties the file at "
                                           "its next save; sync after it, or remove that line.")
                                .arg(QDir::toNativeSeparators(changes.path())));
    }
    result.lines = pass.takeLines();
    result.accounts = pass.accounts();
    result.passedOver = pass.passedOver();
    result.sectionsSent = pass.sectionCount();
    if (m_options.dryRun) {
        return true;
    }
    recorder.finish();
    transaction->commit();
    step(SyncStep::Committed);
    if (!pass.sections().isEmpty()) {
        try {
            const QString notice = changes.append(pass.sections(), settings.lineEnd, fullPath);
            if (!notice.isEmpty()) {
                result.notices << notice;
            }
        } catch (const ExchangeError& error) {
            throw ExchangeError(error.message() +
                                QStringLiteral(" The database has taken what the server changed; "
                                               "what goes to the server is sent by the next "
                                               "sync."));
        }
    }
    step(SyncStep::ChangesWritten);
    return true;
}

} // namespace brackwen

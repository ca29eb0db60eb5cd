// Figures for copying a plain account database into a new encrypted file,
// beside SQLCipher's own export of the same file into a new encrypted
// database (ATTACH ... KEY, sqlcipher_export) measured in the same run:
// - `brackwen-cli copy` as a child process, the target made by the copy (what
//   an operator waits for);
// - the copy engine on open connections into a new encrypted database, with
//   the target's account history and without it (a copy carries the source's
//   history and adds one record of its own).
// Each is run in rounds beside the peer (two unless given), every figure
// printed as it comes; the best of the rounds is the figure. The whole is run
// for a source without a history, and for one with a history of a record an
// account (which the peer copies too, as every table).
//
// Usage: bench_copy [accounts] [rounds]   (default 100,000 and 2)

#include "data/Database.h"
#include "exchange/AccountCopier.h"
#include "history/AccountHistory.h"
#include "support/BenchSupport.h"
#include "support/ExchangeSupport.h"

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <sqlcipher/sqlite3.h>

using namespace brackwen;
using namespace brackwen::bench;

namespace {

const QString kPassword = QStringLiteral("bench-copy-password");

void removeDatabase(const QString& path)
{
    for (const QString& suffix : {QString(), QStringLiteral("-journal"), QStringLiteral("-wal")}) {
        QFile::remove(path + suffix);
    }
}

// The peer: the plain file opened by SQLCipher itself, the new encrypted file
// ATTACHed with its key, and sqlcipher_export() copying every table and index
// into it in one transaction. Seconds, or -1 on a failure.
double sqlcipherExportSeconds(const QString& plainPath, const QString& encryptedPath)
{
    removeDatabase(encryptedPath);
    const Stopwatch watch;
    sqlite3* db = nullptr;
    bool ok = sqlite3_open_v2(QFile::encodeName(plainPath).constData(), &db,
                              SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) == SQLITE_OK;
    sqlite3_stmt* attach = nullptr;
    const QByteArray path = QFile::encodeName(encryptedPath);
    const QByteArray key = kPassword.toUtf8();
    ok = ok && sqlite3_prepare_v2(db, "ATTACH DATABASE ? AS enc KEY ?", -1, &attach, nullptr) ==
                   SQLITE_OK;
    ok = ok && sqlite3_bind_text(attach, 1, path.constData(), int(path.size()), SQLITE_STATIC) ==
                   SQLITE_OK;
    ok = ok &&
         sqlite3_bind_text(attach, 2, key.constData(), int(key.size()), SQLITE_STATIC) == SQLITE_OK;
    ok = ok && sqlite3_step(attach) == SQLITE_DONE;
    sqlite3_finalize(attach);
    ok = ok && sqlite3_exec(db, "SELECT sqlcipher_export('enc'); DETACH DATABASE enc", nullptr,
                            nullptr, nullptr) == SQLITE_OK;
    if (!ok) {
        std::fprintf(stderr, "sqlcipher_export failed: %s\n", sqlite3_errmsg(db));
    }
    sqlite3_close(db);
    return ok ? watch.seconds() : -1;
}

// `brackwen-cli copy` of the plain file into a new encrypted file it creates.
double cliCopySeconds(const QString& plainPath, const QString& targetPath)
{
    removeDatabase(targetPath);
    const ProgramRun run = runProgram(QStringLiteral(BRACKWEN_CLI_PATH),
                                      {QStringLiteral("copy"), plainPath, targetPath},
                                      {QStringLiteral("BRACKWEN_TARGET_PASSWORD=") + kPassword});
    if (run.exitCode != 0) {
        std::fprintf(stderr, "brackwen-cli copy failed (exit code %d)\n", run.exitCode);
        return -1;
    }
    return run.seconds;
}

// The copy engine from the open plain database into a new encrypted one
// (created and opened outside the timed part), with or without its history.
double engineCopySeconds(Database& source, const QString& targetPath, bool history)
{
    removeDatabase(targetPath);
    Database::create(targetPath, kPassword);
    const std::shared_ptr<Database> target = Database::open(targetPath, kPassword);
    AccountHistory::setRecording(*target, history);
    const Stopwatch watch;
    AccountCopier(source, *target).run(false);
    return watch.seconds();
}

double best(const std::vector<double>& figures)
{
    double result = 1e18;
    for (const double figure : figures) {
        result = figure >= 0 ? std::min(result, figure) : result;
    }
    return result;
}

// "N accounts, M history records" of a database, which may have no history.
QString contentOf(Database& db)
{
    if (AccountHistory::kept(db)) {
        return accountsAndRecords(db);
    }
    qint64 accounts = 0;
    db.query(QStringLiteral("SELECT COUNT(*) FROM Accounts"), {},
             [&accounts](const RowReader& row) { accounts = row.integer(0); });
    return QStringLiteral("%1 accounts, no history").arg(accounts);
}

// The rounds of one source: the peer and every copy beside it, the figures
// printed as they come and the best of the rounds last.
void runRounds(const QString& plain, const QTemporaryDir& folder, int rounds)
{
    const QString exported = folder.filePath(QStringLiteral("exported.db"));
    const QString copied = folder.filePath(QStringLiteral("copied.db"));
    const QString engine = folder.filePath(QStringLiteral("engine.db"));
    const std::shared_ptr<Database> source = Database::open(plain, std::nullopt);
    std::printf("\n%s, %.1f MB, into a new encrypted file\n", qPrintable(contentOf(*source)),
                double(QFile(plain).size()) / (1024.0 * 1024.0));
    std::vector<double> peer;
    std::vector<double> cli;
    std::vector<double> withHistory;
    std::vector<double> withoutHistory;
    for (int round = 0; round < rounds; ++round) {
        std::printf("\nround %d\n", round + 1);
        peer.push_back(sqlcipherExportSeconds(plain, exported));
        printFigure(QStringLiteral("peer: ATTACH KEY, sqlcipher_export()"), peer.back(),
                    QStringLiteral("s"));
        withoutHistory.push_back(engineCopySeconds(*source, engine, false));
        printFigure(QStringLiteral("copy engine without history"), withoutHistory.back(),
                    QStringLiteral("s"), peer.back());
        cli.push_back(cliCopySeconds(plain, copied));
        printFigure(QStringLiteral("brackwen-cli copy"), cli.back(), QStringLiteral("s"),
                    peer.back());
        withHistory.push_back(engineCopySeconds(*source, engine, true));
        printFigure(QStringLiteral("copy engine"), withHistory.back(), QStringLiteral("s"),
                    peer.back());
    }
    std::printf("\nbrackwen-cli copy made %s, %.1f MB; sqlcipher_export made %.1f MB\n",
                qPrintable(contentOf(*Database::open(copied, kPassword))),
                double(QFile(copied).size()) / (1024.0 * 1024.0),
                double(QFile(exported).size()) / (1024.0 * 1024.0));
    std::printf("best of %d rounds\n", rounds);
    const double peerBest = best(peer);
    printFigure(QStringLiteral("peer: ATTACH KEY, sqlcipher_export()"), peerBest,
                QStringLiteral("s"));
    printFigure(QStringLiteral("brackwen-cli copy"), best(cli), QStringLiteral("s"), peerBest);
    printFigure(QStringLiteral("copy engine"), best(withHistory), QStringLiteral("s"), peerBest);
    printFigure(QStringLiteral("copy engine without history"), best(withoutHistory),
                QStringLiteral("s"), peerBest);
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    AccountHistory::plugIn();
    const int n = accountCountFromArguments(argc, argv);
    const int rounds = argc > 2 ? std::max(1, QString::fromLocal8Bit(argv[2]).toInt()) : 2;
    QTemporaryDir folder;
    if (!folder.isValid()) {
        std::fprintf(stderr, "no temporary folder\n");
        return 1;
    }
    try {
        std::printf("load average at the start: %s\n", qPrintable(loadAverage()));
        const QString plain = folder.filePath(QStringLiteral("plain.db"));
        createAccountDatabase(plain, std::nullopt, n);
        runRounds(plain, folder, rounds);

        // The same accounts with a history of one record each, as an import
        // of every account into an empty table makes it.
        const QString withHistory = folder.filePath(QStringLiteral("history.db"));
        QFile::copy(plain, withHistory);
        {
            const std::shared_ptr<Database> db = Database::open(withHistory, std::nullopt);
            AccountHistory::create(*db);
            Transaction transaction(*db);
            AccountHistory::recordCreated(*db, QStringLiteral("import /srv/sphere/sphereaccu.scp"));
            transaction.commit();
        }
        runRounds(withHistory, folder, rounds);
        printFigure(QStringLiteral("peak memory of this process"), peakMemoryMb(),
                    QStringLiteral("MB"));
    } catch (const std::exception& error) {
        std::fprintf(stderr, "failed: %s\n", error.what());
        return 1;
    }
    std::printf("load average at the end: %s\n", qPrintable(loadAverage()));
    return 0;
}

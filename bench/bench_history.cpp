// Account history figures on a plain account database file.
//
// - An import of the accounts' own file into the table that holds them, of
//   which 1 % changed since (so the import writes them back), with the history
//   table and without it; goal: at most 1.1 times.
// - A history of many records (default 10,000,000), made with one bulk
//   statement in one transaction: the first page of the Recent Changes window
//   (all accounts, newest first) and one account's History; goal: 0.2 s each.
//
// Usage: bench_history [accounts] [records]   (default 100,000 and 10,000,000)
#include "data/Database.h"
#include "data/Session.h"
#include "exchange/AccountExporter.h"
#include "exchange/AccountImporter.h"
#include "history/AccountHistory.h"
#include "history/HistoryPutBack.h"
#include "support/BenchSupport.h"

#include <QCoreApplication>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>

using namespace brackwen;
using namespace brackwen::bench;

namespace {

// Changes every hundredth account, so that importing the file writes it back.
void changeOnePercent(Database& db)
{
    db.execute(QStringLiteral("UPDATE Accounts SET Lang = 'XXX' WHERE ID % 100 = 0"));
}

// One import of the file after changing 1 % of the accounts, recorded in the
// history or not (the same file and table either way); seconds.
double importOnce(const QString& dbPath, const QString& filePath, bool recorded)
{
    const std::shared_ptr<Database> db = Database::open(dbPath, std::nullopt);
    AccountHistory::setRecording(*db, recorded);
    changeOnePercent(*db);
    AccountImporter importer(db);
    const Stopwatch watch;
    importer.importFile(filePath);
    return watch.seconds();
}

// Adds count records at one a few seconds apart, spread over the accounts, with
// one statement in one transaction.
double generateRecords(Database& db, qint64 count, int accounts)
{
    const Stopwatch watch;
    // Room for the indexes' pages while they grow, then the default again.
    db.executeScript(QStringLiteral("PRAGMA cache_size = -1048576"));
    Transaction transaction(db);
    db.execute(QStringLiteral(
                   "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < ?) "
                   "INSERT INTO AccountHistory (ChangedAt, ChangedBy, How, AccountID, "
                   "AccountName, Changes) SELECT strftime('%Y-%m-%d %H:%M:%f', 1600000000 + i * "
                   "3, 'unixepoch'), CASE WHEN i % 7 = 0 THEN 'cron' ELSE 'staff' END, CASE WHEN "
                   "i % 7 = 0 THEN 'import /srv/sphere/sphereaccu.scp' ELSE 'window' END, i % ? + "
                   "1, 'account' || (i % ?), '[{\"column\":\"Lang\",\"old\":\"t:ENU\",\"new\":"
                   "\"t:DEU\"}]' FROM n"),
               {QVariant::fromValue<qlonglong>(count), accounts, accounts});
    transaction.commit();
    db.executeScript(QStringLiteral("PRAGMA cache_size = -2000"));
    return watch.seconds();
}

template <typename F> double bestOfThree(F work)
{
    double best = -1;
    for (int run = 0; run < 3; ++run) {
        const Stopwatch watch;
        work();
        const double seconds = watch.seconds();
        best = best < 0 ? seconds : std::min(best, seconds);
    }
    return best;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    AccountHistory::plugIn();
    const int n = accountCountFromArguments(argc, argv);
    const qint64 records = argc > 2 ? QByteArray(argv[2]).toLongLong() : 10000000;
    QTemporaryDir folder;
    const QString dbPath = folder.filePath(QStringLiteral("accounts.db"));
    const QString filePath = folder.filePath(QStringLiteral("accounts.scp"));
    createAccountDatabase(dbPath, std::nullopt, n);
    {
        const std::shared_ptr<Database> db = Database::open(dbPath, std::nullopt);
        AccountExporter(db, filePath).run();
        // The first import brings every account to the file's values.
        AccountImporter(db).importFile(filePath);
    }
    std::printf("history of %d accounts, %lld records\n", n, static_cast<long long>(records));

    // Taken in turns, the best of three each.
    double with = -1;
    double without = -1;
    for (int run = 0; run < 3; ++run) {
        const double recorded = importOnce(dbPath, filePath, true);
        const double unrecorded = importOnce(dbPath, filePath, false);
        with = with < 0 ? recorded : std::min(with, recorded);
        without = without < 0 ? unrecorded : std::min(without, unrecorded);
    }
    printFigure(QStringLiteral("import, 1 % changed, with the history (best of 3)"), with,
                QStringLiteral("s"), without);
    printFigure(QStringLiteral("import, 1 % changed, without the history (best of 3)"), without,
                QStringLiteral("s"));

    const std::shared_ptr<Session> session = Session::open(dbPath, std::nullopt);
    Database& db = session->database();
    if (!AccountHistory::kept(db)) {
        std::fprintf(stderr, "the history table was not made again\n");
        return 1;
    }
    printFigure(QStringLiteral("making the records (one statement)"),
                generateRecords(db, records, n), QStringLiteral("s"));
    std::size_t shown = 0;
    const double firstPage = bestOfThree([&] {
        HistoryPager pager(session, {});
        shown = pager.next().size();
    });
    printFigure(QStringLiteral("Recent Changes, first page of %1 records").arg(shown), firstPage,
                QStringLiteral("s"));
    const double firstFiltered = bestOfThree([&] {
        HistoryPager pager(session, historyFilterOf(QStringLiteral("cron"), QString(), QString(),
                                                    QString(), QString()));
        shown = pager.next().size();
    });
    printFigure(QStringLiteral("Recent Changes by user, first page of %1 records").arg(shown),
                firstFiltered, QStringLiteral("s"));
    const double account = bestOfThree([&] {
        HistoryFilter filter;
        filter.accountId = n / 2;
        HistoryPager pager(session, filter);
        shown = 0;
        while (!pager.atEnd()) {
            shown += pager.next().size();
        }
    });
    printFigure(QStringLiteral("one account's History, all its %1 records").arg(shown), account,
                QStringLiteral("s"));
    return 0;
}

// A bulk block reaches a running server: the accounts a filter selects are
// blocked in the database, one history record each, and the next sync sends
// exactly those blocks.
#include "data/Database.h"
#include "model/AccountStatus.h"
#include "overview/BulkAction.h"
#include "query/AccountFilter.h"
#include "support/HistoryRecords.h"
#include "support/SyncTestBed.h"

#include <gtest/gtest.h>

using namespace brackwen;
using namespace brackwen::test;

namespace {

TEST(BulkSync, ABlockOfTheAccountsNotSeenForAYearReachesTheServer)
{
    SyncTestBed bed;
    SphereServer& server = bed.server();
    // Three accounts made on the server itself, then played at two times: alice and bob 400 days
    // ago, carol 3 days ago.
    for (const char* name : {"alice", "bob", "carol"}) {
        server.command(QStringLiteral(".ACCOUNT ADD %1 pw").arg(QLatin1String(name)));
    }
    const QDateTime now = QDateTime::currentDateTime();
    server.setNow(now.addDays(-400));
    server.play(QStringLiteral("alice"), 30, QStringLiteral("192.0.2.1"));
    server.play(QStringLiteral("bob"), 30, QStringLiteral("192.0.2.2"));
    server.setNow(now.addDays(-3));
    server.play(QStringLiteral("carol"), 30, QStringLiteral("192.0.2.3"));
    server.save();
    // The save and sync bring the server's accounts and last connections into the database;
    // carol's row proves the sync ran.
    bed.sync();
    ASSERT_FALSE(bed.row(QStringLiteral("carol")).isEmpty());

    const auto db = bed.database().open();
    // New history records are counted from this number, since the database may already hold some
    // before the block.
    const qsizetype recordsBefore = qsizetype(historyRecords(*db).size());
    AccountFilter filter;
    filter.notSeenForDays = 365;
    BulkTarget target;
    target.selection = filter.query(now);
    // The default-constructed action blocks here, as the result and the server's flags show; only
    // alice and bob fall past 365 days.
    const BulkResult result =
        BulkRunner(*db, QStringLiteral("set --not-seen-for 365 --block")).run({}, target);
    EXPECT_EQ(result.selected, 2);
    EXPECT_EQ(result.changed, 2);
    const auto records = historyRecords(*db);
    ASSERT_EQ(qsizetype(records.size()) - recordsBefore, 2);
    EXPECT_EQ(records[0].how, QStringLiteral("set --not-seen-for 365 --block"));

    // The next sync sends the blocks to the server, and its save comes before the flags are read.
    bed.sync();
    server.save();
    EXPECT_TRUE(server.account(QStringLiteral("alice"))->blocked);
    EXPECT_TRUE(server.account(QStringLiteral("bob"))->blocked);
    EXPECT_FALSE(server.account(QStringLiteral("carol"))->blocked);
    EXPECT_EQ(bed.row(QStringLiteral("carol")).value(QStringLiteral("ustatus")).toLongLong(),
              AccountStatus::Active);
}

} // namespace

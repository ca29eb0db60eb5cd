#include "data/DatabaseError.h"
#include "model/Clock.h"
#include "overview/AccountStatistics.h"
#include "support/TestDatabase.h"

#include <gtest/gtest.h>

using namespace brackwen;
using namespace brackwen::test;

namespace {

// Monday 14 December 2026, noon.
const QDateTime kNow(QDate(2026, 12, 14), QTime(12, 0));

AccountRow account(const QString& name, QVariant status, QVariant level, QVariant signedUp,
                   QVariant lastConnected, QVariant minutes)
{
    return {{QStringLiteral("Username"), name},
            {QStringLiteral("Password"), name},
            {QStringLiteral("ustatus"), status},
            {QStringLiteral("plevel"), level},
            {QStringLiteral("Signdate"), signedUp},
            {QStringLiteral("LastConnectDate"), lastConnected},
            {QStringLiteral("TotalConnectTime"), minutes}};
}

// Seven accounts whose figures are counted by hand below: each sits on or
// next to an edge (a day span, the week's start, a band of play time) or
// holds a Null.
std::vector<AccountRow> shard()
{
    const QVariant none;
    return {
        // this week, seen 3 hours ago, under 1 hour played
        account("a", 1, 1, "2026-12-14 08:00:00", "2026-12-14 09:00:00", 30),
        // Sunday (last week when weeks begin on Monday), seen 6 days ago, exactly 10 hours
        account("b", 3, 4, "2026-12-13 10:00:00", "2026-12-08 00:00:00", 600),
        // seen 29 days ago, one minute short of an hour
        account("c", 4, 0, "2026-11-01 00:00:00", "2026-11-15 12:00:00", 59),
        // seen exactly 90 days ago, exactly one hour; a level the server does not know
        account("d", 8, 12, "2025-06-30 23:59:59", "2026-09-15 12:00:00", 60),
        // no level, no sign-up date, the day 0 stands for as last connection, no time
        account("e", 0, none, none, 0, none),
        // no status, never connected, exactly 1000 hours
        account("f", none, 7, "2026-12-14 23:59:59", none, 60000),
        // the Monday before, seen a second more than 90 days ago, a minute short of 1000 hours
        account("g", 5, 1, "2026-12-07 00:00:00", "2026-09-15 11:59:59", 59999),
    };
}

std::vector<std::pair<std::optional<qint64>, qint64>> pairs(const std::vector<ValueCount>& counts)
{
    std::vector<std::pair<std::optional<qint64>, qint64>> result;
    for (const ValueCount& count : counts) {
        result.emplace_back(count.value, count.accounts);
    }
    return result;
}

std::vector<std::pair<QString, qint64>> pairs(const std::vector<MonthCount>& counts)
{
    std::vector<std::pair<QString, qint64>> result;
    for (const MonthCount& count : counts) {
        result.emplace_back(count.month.toString(QStringLiteral("yyyy-MM")), count.accounts);
    }
    return result;
}

AccountStatistics countOf(TestDatabase& db, Qt::DayOfWeek firstDay = Qt::Monday)
{
    FixedClock clock(kNow);
    return readAccountStatistics(*db.open(), {clock, firstDay});
}

using Values = std::vector<std::pair<std::optional<qint64>, qint64>>;
using Months = std::vector<std::pair<QString, qint64>>;

void expectShardFigures(const AccountStatistics& s)
{
    EXPECT_EQ(s.total, 7);
    EXPECT_EQ(s.active, 3);      // a, b, g
    EXPECT_EQ(s.jailed, 1);      // b
    EXPECT_EQ(s.blocked, 3);     // c (Blocked), d (Frozen), g
    EXPECT_EQ(s.seen7, 2);       // a, b
    EXPECT_EQ(s.seen30, 3);      // and c
    EXPECT_EQ(s.seen90, 4);      // and d, on the edge; not g, a second before it
    EXPECT_EQ(s.newThisWeek, 2); // a, f
    EXPECT_EQ(pairs(s.byStatus),
              (Values{{std::nullopt, 1}, {0, 1}, {1, 1}, {3, 1}, {4, 1}, {5, 1}, {8, 1}}));
    EXPECT_EQ(pairs(s.byLevel),
              (Values{{std::nullopt, 1}, {0, 1}, {1, 2}, {4, 1}, {7, 1}, {12, 1}}));
    EXPECT_EQ(pairs(s.signUps),
              (Months{{QString(), 1}, {"2025-06", 1}, {"2026-11", 1}, {"2026-12", 4}}));
    // e's day 0 and f's Null are both "never".
    EXPECT_EQ(pairs(s.lastSeen),
              (Months{{QString(), 2}, {"2026-09", 2}, {"2026-11", 1}, {"2026-12", 2}}));
    // under 1 h: a, c, e; 1-10: d; 10-50: b; 500-1000: g; 1000 or more: f
    EXPECT_EQ(s.playTime, (std::array<qint64, kPlayTimeBandCount>{3, 1, 1, 0, 0, 0, 1, 1}));
}

TEST(Statistics, CountsEveryFigureOfAShardWhoseAnswersAreKnown)
{
    TestDatabase db(shard());
    expectShardFigures(countOf(db));
}

TEST(StatisticsOfAnEncryptedFile, CountsAsAPlainFileDoes)
{
    TestDatabase db(shard(), QStringLiteral("s3cret"), Backend::File);
    expectShardFigures(countOf(db));
}

TEST(Statistics, TheWeekBeginsOnTheLocalesFirstDay)
{
    TestDatabase db(shard());
    EXPECT_EQ(countOf(db, Qt::Sunday).newThisWeek, 3); // a, b, f
    EXPECT_EQ(weekStart(QDate(2026, 12, 14), Qt::Monday), QDate(2026, 12, 14));
    EXPECT_EQ(weekStart(QDate(2026, 12, 13), Qt::Monday), QDate(2026, 12, 7));
    EXPECT_EQ(weekStart(QDate(2026, 12, 14), Qt::Sunday), QDate(2026, 12, 13));
}

TEST(Statistics, AnEmptyTableCountsNothing)
{
    TestDatabase db;
    const AccountStatistics s = countOf(db);
    EXPECT_EQ(s.total, 0);
    EXPECT_EQ(s.seen90, 0);
    EXPECT_TRUE(s.byStatus.empty());
    EXPECT_TRUE(s.signUps.empty());
    EXPECT_EQ(s.playTime, (std::array<qint64, kPlayTimeBandCount>{}));
}

TEST(Statistics, ACancelStopsTheCountWithCancelled)
{
    TestDatabase db(shard());
    FixedClock clock(kNow);
    std::shared_ptr<Database> connection = db.open();
    try {
        readAccountStatistics(*connection, {clock}, [](qint64, qint64) { return false; });
        FAIL() << "the count ran to its end";
    } catch (const DatabaseError& error) {
        EXPECT_EQ(error.code(), DatabaseError::Code::Cancelled);
    }
    // The connection still counts afterwards.
    EXPECT_EQ(readAccountStatistics(*connection, {clock}).total, 7);
}

TEST(Statistics, TheNumbersCopyAsTabSeparatedText)
{
    TestDatabase db(shard());
    EXPECT_EQ(statisticsText(countOf(db)),
              QStringLiteral("Accounts\t7\nActive\t3\nSeen in the last 7 days\t2\n"
                             "Seen in the last 30 days\t3\nSeen in the last 90 days\t4\n"
                             "New this week\t2\nBlocked\t3\nJailed\t1\n"
                             "\nStatus\tAccounts\nNo status\t1\nInactive\t1\nActive\t1\n"
                             "Active, Jailed\t1\nBlocked\t1\nActive, Blocked\t1\nFrozen\t1\n"
                             "\nLevel\tAccounts\nNo level\t1\nGuest\t1\nPlayer\t2\nGM\t1\n"
                             "Owner\t1\nLevel 12\t1\n"
                             "\nSigned up in\tAccounts\nNo sign-up date\t1\n2025-06\t1\n"
                             "2026-11\t1\n2026-12\t4\n"
                             "\nLast connected in\tAccounts\nNever\t2\n2026-09\t2\n2026-11\t1\n"
                             "2026-12\t2\n"
                             "\nPlay time\tAccounts\nUnder 1 hour\t3\n1-10 hours\t1\n"
                             "10-50 hours\t1\n50-100 hours\t0\n100-250 hours\t0\n"
                             "250-500 hours\t0\n500-1000 hours\t1\n1000 hours or more\t1\n"));
}

TEST(Statistics, AWindowOfMonthsFillsTheEmptyOnesAcrossAYear)
{
    const std::vector<MonthCount> months = {
        {QDate(), 5}, {QDate(2025, 11, 1), 2}, {QDate(2026, 1, 1), 3}, {QDate(2026, 3, 1), 9}};
    EXPECT_EQ(pairs(monthsEndingWith(months, QDate(2026, 2, 17), 4)),
              (Months{{"2025-11", 2}, {"2025-12", 0}, {"2026-01", 3}, {"2026-02", 0}}));
}

} // namespace

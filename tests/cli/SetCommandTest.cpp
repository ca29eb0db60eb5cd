// "brackwen-cli set": the window's filters as options, one action, a dry run,
// and the history's record of each account.
#include "cli/CommandLine.h"
#include "support/CommandRun.h"
#include "support/HistoryRecords.h"
#include "support/TestDatabase.h"

#include <gtest/gtest.h>
#include <ostream>

using namespace brackwen;
using namespace brackwen::test;

namespace {

// Builds an account row with the password "pw", the given level and status, and the given last
// connection time.
AccountRow seen(const QString& name, int plevel, int status, const QString& lastConnect)
{
    AccountRow row = accountRow(name, QStringLiteral("pw"), plevel, status);
    row[QStringLiteral("LastConnectDate")] = lastConnect;
    return row;
}

// alice seen long ago; bob (staff) long ago and jailed; carol recently.
std::vector<AccountRow> team()
{
    // Times are local and formatted the way the rows store them. 400 days ago lies beyond a
    // 365-day threshold, and 3 days ago falls within it.
    const QString longAgo =
        QDateTime::currentDateTime().addDays(-400).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    const QString lately =
        QDateTime::currentDateTime().addDays(-3).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    return {seen(QStringLiteral("alice"), 1, 1, longAgo),
            seen(QStringLiteral("bob"), 4, 3, longAgo),
            seen(QStringLiteral("carol"), 1, 1, lately)};
}

// Alice and bob are both last seen 400 days ago, so --not-seen-for 365 selects exactly those two.
// Carol, seen 3 days ago, keeps status 1.
TEST(SetCommand, BlocksTheAccountsTheFiltersSelectAndRecordsEachAsSet)
{
    TestDatabase db(team());
    const CommandOutcome outcome =
        runCommand({QStringLiteral("set"), db.path(), QStringLiteral("--not-seen-for"),
                    QStringLiteral("365"), QStringLiteral("--block")});
    ASSERT_EQ(outcome.code, ExitCode::Success) << outcome.err.toStdString();
    EXPECT_EQ(outcome.out, QStringLiteral("2 of 2 selected accounts changed; 0 already so.\n"));
    const auto rows = db.rows();
    EXPECT_EQ(rows[0].value(QStringLiteral("ustatus")).toLongLong(), 5);
    EXPECT_EQ(rows[1].value(QStringLiteral("ustatus")).toLongLong(), 7);
    EXPECT_EQ(rows[2].value(QStringLiteral("ustatus")).toLongLong(), 1);
    // Each changed account gets its own history record. The first record's "how" holds the command
    // words without the database path.
    const auto records = historyRecords(*db.open());
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].how, QStringLiteral("set --not-seen-for 365 --block"));
}

TEST(SetCommand, MarkInactiveKeepsTheJailAndADryRunChangesNothing)
{
    TestDatabase db(team());
    // Only bob has level 4, and the summary shows --staff selects one account. The dry run prints
    // each planned change and then the summary, but the row keeps its status 3.
    const CommandOutcome dry =
        runCommand({QStringLiteral("set"), db.path(), QStringLiteral("--staff"),
                    QStringLiteral("--inactive"), QStringLiteral("--dry-run")});
    ASSERT_EQ(dry.code, ExitCode::Success) << dry.err.toStdString();
    EXPECT_EQ(dry.out, QStringLiteral("bob ustatus: 3 -> 2\n1 of 1 selected accounts would "
                                      "change; 0 already so; nothing was changed.\n"));
    EXPECT_EQ(db.rows()[1].value(QStringLiteral("ustatus")).toLongLong(), 3);

    // The same change applied for real: bob's row, the one checked, goes from 3 to 2.
    const CommandOutcome done = runCommand(
        {QStringLiteral("set"), db.path(), QStringLiteral("--name"), QStringLiteral("B"),
         QStringLiteral("--status"), QStringLiteral("jailed"), QStringLiteral("--inactive")});
    ASSERT_EQ(done.code, ExitCode::Success) << done.err.toStdString();
    EXPECT_EQ(db.rows()[1].value(QStringLiteral("ustatus")).toLongLong(), 2);
}

// One mistaken use of set, named by label. problem is a substring that the error text must
// contain.
struct SetMistake
{
    const char* label;
    QStringList arguments; // after "set DATABASE"
    const char* problem;
};

// Lets gtest print a case by its label instead of by its bytes.
void PrintTo(const SetMistake& c, std::ostream* os)
{
    *os << c.label;
}

class SetMistakes : public ::testing::TestWithParam<SetMistake>
{
};

TEST_P(SetMistakes, PrintTheUsageAndNameTheMistake)
{
    TestDatabase db(team());
    const SetMistake& c = GetParam();
    const CommandOutcome outcome =
        runCommand(QStringList{QStringLiteral("set"), db.path()} + c.arguments);
    EXPECT_EQ(outcome.code, ExitCode::Usage);
    EXPECT_TRUE(outcome.err.startsWith(QLatin1String("Usage: ")));
    EXPECT_TRUE(outcome.err.contains(QLatin1String(c.problem))) << outcome.err.toStdString();
    // Alice's status stays at 1, which shows that a refused command changes nothing.
    EXPECT_EQ(db.rows()[0].value(QStringLiteral("ustatus")).toLongLong(), 1);
}

// The name generator turns each label into the test's name, so labels must stay unique and be
// valid identifiers.
INSTANTIATE_TEST_SUITE_P(
    Cases, SetMistakes,
    ::testing::Values(
        SetMistake{"NoAction", {"--staff"}, "set needs one action"},
        SetMistake{"TwoActions", {"--staff", "--block", "--jail"}, "one action at a time"},
        SetMistake{"NoFilter", {"--block"}, "at least one filter"},
        SetMistake{"BadStatus", {"--status", "frozen", "--block"}, "--status takes active"},
        SetMistake{"BadLevel", {"--staff", "--level", "300"}, "--level takes a number"},
        SetMistake{"BadDays", {"--not-seen-for", "x", "--block"}, "--not-seen-for takes"},
        SetMistake{"BadDate",
                   {"--signed-up-since", "13/12/2026", "--block"},
                   "--signed-up-since takes a date"},
        SetMistake{"SqlIsNoOption", {"--where", "1=1", "--block"}, "unknown option"}),
    [](const auto& row) { return std::string(row.param.label); });

} // namespace

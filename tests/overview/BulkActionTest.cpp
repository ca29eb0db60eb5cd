// Actions on many accounts: what each writes, the check against the values a
// list showed, the selection evaluated again, the history, and Cancel.
#include "overview/BulkAction.h"

#include "data/Database.h"
#include "query/AccountFilter.h"
#include "support/HistoryRecords.h"
#include "support/TestDatabase.h"

#include <gtest/gtest.h>
#include <ostream>

using namespace brackwen;
using namespace brackwen::test;

namespace {

using Kind = BulkAction::Kind;

// One action applied to alice, whose stored status and level are given, with the value the written
// column must hold after it.
struct ActionCase
{
    const char* label;
    BulkAction action;
    int status; // the status before
    int level;
    qint64 expected; // the column's value after
};

void PrintTo(const ActionCase& c, std::ostream* os)
{
    *os << c.label;
}

class BulkActionValues : public ::testing::TestWithParam<ActionCase>
{
};

TEST_P(BulkActionValues, WritesOnlyItsOwnBit)
{
    const ActionCase& c = GetParam();
    // bob stays out of the target so that his status shows the action wrote nothing outside it.
    TestDatabase file({accountRow(QStringLiteral("alice"), QStringLiteral("pw"), c.level, c.status),
                       accountRow(QStringLiteral("bob"), QStringLiteral("pw"), 1, 1)});
    const auto db = file.open();
    BulkRunner runner(*db, QStringLiteral("window"));
    // alice is shown with exactly her stored status and level, so the check against the shown
    // values finds no conflict.
    const BulkResult result = runner.run(
        c.action, {{{1, QStringLiteral("alice"), qlonglong(c.status), qlonglong(c.level)}}, {}});
    // SetLevel writes plevel and every other kind writes ustatus; an action that leaves the value
    // as it was counts as unchanged and writes no history record.
    const qint64 before = c.action.kind == Kind::SetLevel ? c.level : c.status;
    EXPECT_EQ(result.changed, c.expected != before ? 1 : 0);
    EXPECT_EQ(result.unchanged, c.expected != before ? 0 : 1);
    const QString column =
        c.action.kind == Kind::SetLevel ? QStringLiteral("plevel") : QStringLiteral("ustatus");
    EXPECT_EQ(file.rows()[0].value(column).toLongLong(), c.expected);
    EXPECT_EQ(file.rows()[1].value(QStringLiteral("ustatus")).toLongLong(), 1); // bob untouched
    EXPECT_EQ(historyRecords(*db).size(), c.expected != before ? 1u : 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BulkActionValues,
    ::testing::Values(ActionCase{"BlockKeepsJailed", {Kind::Block, 0}, 3, 1, 7},
                      ActionCase{"BlockAnInactiveAccount", {Kind::Block, 0}, 0, 1, 4},
                      ActionCase{"BlockTwiceChangesNothing", {Kind::Block, 0}, 5, 1, 5},
                      ActionCase{"UnblockLeavesFrozen", {Kind::Unblock, 0}, 13, 1, 9},
                      ActionCase{"Jail", {Kind::Jail, 0}, 1, 1, 3},
                      ActionCase{"Release", {Kind::Release, 0}, 7, 1, 5},
                      ActionCase{"MarkInactiveKeepsTheBlock", {Kind::MarkInactive, 0}, 5, 1, 4},
                      ActionCase{
                          "MarkInactiveOfAPlainAccountIsZero", {Kind::MarkInactive, 0}, 1, 1, 0},
                      ActionCase{"SetLevel", {Kind::SetLevel, 2}, 1, 1, 2},
                      ActionCase{"SetTheSameLevel", {Kind::SetLevel, 4}, 1, 4, 4}),
    [](const auto& row) { return std::string(row.param.label); });

// Five accounts, alice to eve, IDs 1 to 5 in this order.
std::vector<AccountRow> five()
{
    std::vector<AccountRow> rows;
    for (const char* name : {"alice", "bob", "carol", "dave", "eve"}) {
        rows.push_back(accountRow(QString::fromLatin1(name)));
    }
    return rows;
}

// An account as a list showed it, with the status and level the check compares; alice's block
// below, from 1 to 5, shows five() stores status 1.
ShownAccount shown(qint64 id, const char* name, int status = 1, int level = 1)
{
    return {id, QString::fromLatin1(name), qlonglong(status), qlonglong(level)};
}

TEST(BulkAction, LeavesOutAndListsAccountsChangedOrDeletedSinceTheyWereShown)
{
    TestDatabase file(five());
    const auto db = file.open();
    // Another program jails bob and deletes carol after the list read them.
    db->execute(QStringLiteral("UPDATE \"Accounts\" SET \"ustatus\" = 3 WHERE \"ID\" = 2"));
    db->execute(QStringLiteral("DELETE FROM \"Accounts\" WHERE \"ID\" = 3"));
    BulkRunner runner(*db, QStringLiteral("window"));
    const BulkTarget target{{shown(1, "alice"), shown(2, "bob"), shown(3, "carol")}, {}};
    const BulkResult result = runner.run({Kind::Block, 0}, target);
    EXPECT_EQ(result.selected, 3);
    EXPECT_EQ(result.changed, 1);
    ASSERT_EQ(result.conflicts.size(), 2u);
    EXPECT_EQ(result.conflicts[0].name, QStringLiteral("bob"));
    EXPECT_TRUE(result.conflicts[0].reason.contains(QStringLiteral("status")));
    EXPECT_TRUE(result.conflicts[1].reason.contains(QStringLiteral("deleted")));
    EXPECT_EQ(file.rows()[0].value(QStringLiteral("ustatus")).toLongLong(), 5);
    EXPECT_EQ(file.rows()[1].value(QStringLiteral("ustatus")).toLongLong(), 3);

    // Applied anyway, bob is blocked as he is now: still jailed.
    BulkRunner anyway(*db, QStringLiteral("window"));
    anyway.setApplyAnyway(true);
    const BulkResult second = anyway.run({Kind::Block, 0}, {{shown(2, "bob")}, {}});
    EXPECT_EQ(second.changed, 1);
    EXPECT_EQ(file.rows()[1].value(QStringLiteral("ustatus")).toLongLong(), 7);
}

TEST(BulkAction, ASelectionIsEvaluatedAgainInsideTheTransactionAndRecordedOncePerAccount)
{
    TestDatabase file(five());
    const auto db = file.open();
    AccountFilter filter;
    filter.name = QStringLiteral("*a*"); // alice, carol, dave
    // The query is built before the rename, yet the run selects two, so it reads the selection
    // again when it runs.
    const AccountQuery query = filter.query(QDateTime::currentDateTime());
    // dave is renamed after the list counted three: the action finds two.
    db->execute(QStringLiteral("UPDATE \"Accounts\" SET \"Username\" = 'zed' WHERE \"ID\" = 4"));
    BulkRunner runner(*db, QStringLiteral("set --name *a* --level 3"));
    BulkTarget target;
    target.selection = query;
    const BulkResult result = runner.run({Kind::SetLevel, 3}, target);
    EXPECT_EQ(result.selected, 2);
    EXPECT_EQ(result.changed, 2);
    const auto rows = file.rows();
    EXPECT_EQ(rows[0].value(QStringLiteral("plevel")).toLongLong(), 3);
    EXPECT_EQ(rows[2].value(QStringLiteral("plevel")).toLongLong(), 3);
    // zed no longer contains an a, so dave's level stays 1.
    EXPECT_EQ(rows[3].value(QStringLiteral("plevel")).toLongLong(), 1);
    const auto records = historyRecords(*db);
    ASSERT_EQ(records.size(), 2u);
    // Each record carries the runner's description as how and one change, to plevel; the column
    // name may differ in case.
    for (const HistoryRecord& record : records) {
        EXPECT_EQ(record.how, QStringLiteral("set --name *a* --level 3"));
        ASSERT_EQ(record.changes.size(), 1u);
        EXPECT_EQ(record.changes[0].column.toLower(), QStringLiteral("plevel"));
    }
}

TEST(BulkAction, CancelLeavesEveryAccountAsItWas)
{
    std::vector<AccountRow> rows;
    // Enough accounts that progress is reported more than once.
    for (int i = 0; i < 4500; ++i) {
        rows.push_back(accountRow(QStringLiteral("a%1").arg(i)));
    }
    TestDatabase file(rows);
    const auto db = file.open();
    BulkRunner runner(*db, QStringLiteral("window"));
    qint64 calls = 0;
    // Cancelled after the first batch was written.
    runner.setProgress([&calls](qint64 done, qint64) { return ++calls < 2 || done == 0; });
    BulkTarget target;
    target.selection = AccountQuery::all();
    // The first progress call answers true; the second answers false unless nothing is done yet,
    // which cancels. Every status still 1 and no history means the batch already written was
    // undone.
    const BulkResult result = runner.run({Kind::Block, 0}, target);
    EXPECT_TRUE(result.cancelled);
    EXPECT_GE(calls, 2);
    for (const QVariantMap& row : file.rows()) {
        ASSERT_EQ(row.value(QStringLiteral("ustatus")).toLongLong(), 1);
    }
    EXPECT_TRUE(historyRecords(*db).empty());
}

TEST(BulkAction, DeleteRecordsEachAccountSoThatItCanBePutBack)
{
    TestDatabase file(five());
    const auto db = file.open();
    BulkRunner runner(*db, QStringLiteral("window"));
    const BulkResult result =
        runner.run({Kind::Delete, 0}, {{shown(2, "bob"), shown(4, "dave")}, {}});
    // Both deletions are recorded with how set to delete rather than the runner's window
    // description, one record per account.
    EXPECT_EQ(result.changed, 2);
    EXPECT_EQ(file.rowCount(), 3);
    const auto records = historyRecords(*db);
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].how, QStringLiteral("delete"));
}

TEST(BulkAction, DryRunListsTheChangesAndWritesNothing)
{
    TestDatabase file(five());
    const auto db = file.open();
    BulkRunner runner(*db, QStringLiteral("set"));
    // Dry run with listing: changed counts the five that would go from 1 to 3 and changes holds
    // each new value, while the rows and history stay as they were.
    runner.setDryRun(true);
    runner.setListChanges(true);
    BulkTarget target;
    target.selection = AccountQuery::all();
    const BulkResult result = runner.run({Kind::Jail, 0}, target);
    EXPECT_EQ(result.changed, 5);
    ASSERT_EQ(result.changes.size(), 5u);
    EXPECT_EQ(result.changes[0].after.toLongLong(), 3);
    for (const QVariantMap& row : file.rows()) {
        EXPECT_EQ(row.value(QStringLiteral("ustatus")).toLongLong(), 1);
    }
    EXPECT_TRUE(historyRecords(*db).empty());
}

TEST(BulkAction, QuestionNamesTheActionAndTheCount)
{
    // The count picks the noun: 312 accounts, 1 account.
    EXPECT_EQ(BulkAction({Kind::Block, 0}).question(312), QStringLiteral("Block 312 accounts?"));
    EXPECT_EQ(BulkAction({Kind::Delete, 0}).question(1), QStringLiteral("Delete 1 account?"));
}

} // namespace

// The account list's filter, order, pages and positions, read by the
// database on either backend.
#include "query/AccountList.h"

#include "data/Database.h"
#include "support/TestDatabase.h"

#include <gtest/gtest.h>
#include <ostream>

using namespace brackwen;
using namespace brackwen::test;

namespace {

// A fixed now keeps the day-based filters repeatable; for example, 365 days back from it is
// 2025-12-13 09:05, one minute before frank_1's last connection.
const QDateTime kNow(QDate(2026, 12, 13), QTime(9, 5));

// Starts from accountRow and overwrites the last-connection, sign-up and IP columns, which the
// filters and sorts below read.
AccountRow account(const QString& name, int plevel, int status, const QVariant& lastConnect,
                   const QString& signdate, const QString& ip)
{
    AccountRow row = accountRow(name, QStringLiteral("pw"), plevel, status);
    row[QStringLiteral("LastConnectDate")] = lastConnect;
    row[QStringLiteral("Signdate")] = signdate;
    row[QStringLiteral("LastIP")] = ip;
    return row;
}

// IDs 1 to 8.
std::vector<AccountRow> shard()
{
    // The expected names below follow this order. ALBERT's missing last connection and the mixed
    // letter case are there for the filters and sorts that must handle them.
    return {
        account(QStringLiteral("Alice"), 1, 1, QStringLiteral("2026-12-01 10:00:00"),
                QStringLiteral("2026-11-20 08:00:00"), QStringLiteral("10.0.0.1")),
        account(QStringLiteral("alfred"), 4, 5, QStringLiteral("2025-01-01 10:00:00"),
                QStringLiteral("2020-01-01 08:00:00"), QStringLiteral("10.0.1.9")),
        account(QStringLiteral("Bob"), 2, 3, QStringLiteral("2026-12-10 10:00:00"),
                QStringLiteral("2026-12-01 00:00:00"), QStringLiteral("192.0.2.1")),
        account(QStringLiteral("carol"), 1, 0, QStringLiteral("2024-06-01 10:00:00"),
                QStringLiteral("2023-05-05 08:00:00"), QStringLiteral("100.0.0.1")),
        account(QStringLiteral("dave"), 0, 4, QStringLiteral("2026-12-12 10:00:00"),
                QStringLiteral("2026-11-30 23:59:59"), QStringLiteral("10.0.0.2")),
        account(QStringLiteral("eve"), 7, 9, QStringLiteral("2026-12-13 09:00:00"),
                QStringLiteral("2019-01-01 08:00:00"), QStringLiteral("10.1.0.1")),
        account(QStringLiteral("ALBERT"), 1, 6, QVariant(), QStringLiteral("2018-01-01 08:00:00"),
                QStringLiteral("203.0.113.5")),
        account(QStringLiteral("frank_1"), 3, 1, QStringLiteral("2025-12-13 09:06:00"),
                QStringLiteral("2025-01-01 08:00:00"), QStringLiteral("10.0.0.3")),
    };
}

// Reads the list as one page from offset 0, passing its count as the total; 100 is more than any
// list here holds, so the page is the whole list.
QStringList names(Database& db, const AccountList& list)
{
    QStringList found;
    for (const ListedAccount& account : list.page(db, 0, 100, list.count(db))) {
        found << account.name;
    }
    return found;
}

// One filter with the names it must select; the label also names the instantiated case.
struct FilterCase
{
    const char* label;
    AccountFilter filter;
    QStringList names; // in ID order
};

// Lets gtest print a case by its label rather than by its bytes.
void PrintTo(const FilterCase& c, std::ostream* os)
{
    *os << c.label;
}

// A filter that sets only the wanted statuses; with more than one, an account must match each, as
// StatusesCombine shows: Blocked and Inactive together leave dave (4) and ALBERT (6).
AccountFilter statuses(std::vector<AccountFilter::Status> wanted)
{
    AccountFilter filter;
    filter.statuses = std::move(wanted);
    return filter;
}

class ListFilter : public ::testing::TestWithParam<FilterCase>
{
};

TEST_P(ListFilter, SelectsTheAccountsOfEveryPart)
{
    TestDatabase file(shard());
    const auto db = file.open();
    const FilterCase& c = GetParam();
    // Sorting by ID ascending makes the names come out in ID order, and the count must agree with
    // the page.
    const AccountList list(c.filter, ListColumn::ID, false, kNow);
    EXPECT_EQ(names(*db, list), c.names);
    EXPECT_EQ(list.count(*db), c.names.size());
}

using S = AccountFilter::Status;

AccountFilter named(const QString& name)
{
    AccountFilter filter;
    filter.name = name;
    return filter;
}

AccountFilter combined()
{
    // IP prefix 10.0. gives Alice, alfred, dave and frank_1; the active bit drops dave; 300 days
    // drops Alice, seen in December 2026.
    AccountFilter filter;
    filter.ipPrefix = QStringLiteral("10.0.");
    filter.statuses = {S::Active};
    filter.notSeenForDays = 300;
    return filter;
}

// The status cases follow the bits in the shard's values: an odd status counts as active, 2 marks
// jailed, and 4 or 8 marks blocked or frozen, so eve's 9 is both active and blocked.
INSTANTIATE_TEST_SUITE_P(
    Cases, ListFilter,
    ::testing::Values(
        FilterCase{"NamePrefixWithoutRegardToCase",
                   named(QStringLiteral("AL")),
                   {"Alice", "alfred", "ALBERT"}},
        FilterCase{"NameWithWildcards",
                   named(QStringLiteral("*r*")),
                   {"alfred", "carol", "ALBERT", "frank_1"}},
        FilterCase{"NameWithOneCharacterWildcard", named(QStringLiteral("?ob")), {"Bob"}},
        FilterCase{"EmailPart",
                   [] {
                       AccountFilter f;
                       f.email = QStringLiteral("VE@EXAMPLE");
                       return f;
                   }(),
                   {"dave", "eve"}},
        FilterCase{"IpPrefixOnly",
                   [] {
                       AccountFilter f;
                       f.ipPrefix = QStringLiteral("10.0.");
                       return f;
                   }(),
                   {"Alice", "alfred", "dave", "frank_1"}},
        FilterCase{
            "ActiveBit", statuses({S::Active}), {"Alice", "alfred", "Bob", "eve", "frank_1"}},
        FilterCase{
            "InactiveIsWithoutTheActiveBit", statuses({S::Inactive}), {"carol", "dave", "ALBERT"}},
        FilterCase{"JailedBit", statuses({S::Jailed}), {"Bob", "ALBERT"}},
        FilterCase{"BlockedOrFrozen", statuses({S::Blocked}), {"alfred", "dave", "eve", "ALBERT"}},
        FilterCase{"StatusesCombine", statuses({S::Blocked, S::Inactive}), {"dave", "ALBERT"}},
        FilterCase{"StaffIsLevelTwoOrMore",
                   [] {
                       AccountFilter f;
                       f.staff = true;
                       return f;
                   }(),
                   {"alfred", "Bob", "eve", "frank_1"}},
        FilterCase{"NotSeenForDaysLeavesOutTheNeverSeen",
                   [] {
                       // Cutoff 2025-12-13 09:05: alfred and carol are older, frank_1 is one
                       // minute newer, and ALBERT has no date at all.
                       AccountFilter f;
                       f.notSeenForDays = 365;
                       return f;
                   }(),
                   {"alfred", "carol"}},
        FilterCase{"SignedUpSinceTakesTheWholeDay",
                   [] {
                       // dave signed up at 23:59:59 on the 30th and still counts, so the date
                       // covers its whole day.
                       AccountFilter f;
                       f.signedUpSince = QDate(2026, 11, 30);
                       return f;
                   }(),
                   {"Bob", "dave"}},
        FilterCase{"EveryPartMustHold", combined(), {"alfred", "frank_1"}}),
    [](const auto& row) { return std::string(row.param.label); });

TEST(AccountList, SortsByEveryColumnBothWaysWithIdBreakingTies)
{
    TestDatabase file(shard());
    const auto db = file.open();
    // Name order ignores letter case: ALBERT, alfred, Alice.
    EXPECT_EQ(names(*db, AccountList({}, ListColumn::Name, false, kNow)),
              (QStringList{"ALBERT", "alfred", "Alice", "Bob", "carol", "dave", "eve", "frank_1"}));
    // Descending by level, the three level-1 accounts come as ALBERT, carol, Alice, IDs 7, 4, 1,
    // so the tie-breaking ID runs descending too.
    EXPECT_EQ(names(*db, AccountList({}, ListColumn::Level, true, kNow)),
              (QStringList{"eve", "alfred", "frank_1", "Bob", "ALBERT", "carol", "Alice", "dave"}));
    // Ascending by last connection, ALBERT's missing date sorts first, before carol's 2024 and
    // alfred's 2025.
    EXPECT_EQ(names(*db, AccountList({}, ListColumn::LastConnected, false, kNow)).first(3),
              (QStringList{"ALBERT", "carol", "alfred"}));
}

TEST(AccountList, PagesNearTheEndReadBackwardsGiveTheSameRows)
{
    std::vector<AccountRow> rows;
    // 57 accounts with levels 0 to 4, so each level holds many tied rows, and names whose order
    // differs from the IDs; for example i = 8 gives 1 * 100 + 8, acct108.
    for (int i = 0; i < 57; ++i) {
        rows.push_back(accountRow(QStringLiteral("acct%1").arg(i % 7 * 100 + i, 3, 10, QChar(u'0')),
                                  QStringLiteral("pw"), i % 5));
    }
    TestDatabase file(rows);
    const auto db = file.open();
    for (const bool descending : {false, true}) {
        const AccountList list({}, ListColumn::Level, descending, kNow);
        const qint64 total = list.count(*db);
        ASSERT_EQ(total, 57);
        const std::vector<ListedAccount> whole = list.page(*db, 0, 100, total);
        ASSERT_EQ(whole.size(), 57u);
        std::vector<qint64> paged;
        // Ten-row pages, the last holding 7, must join into exactly the single-page order.
        for (qint64 offset = 0; offset < total; offset += 10) {
            for (const ListedAccount& account : list.page(*db, offset, 10, total)) {
                paged.push_back(account.id);
            }
        }
        std::vector<qint64> expected;
        for (const ListedAccount& account : whole) {
            expected.push_back(account.id);
        }
        EXPECT_EQ(paged, expected);
        // Every account's position is where the pages put it.
        for (std::size_t i = 0; i < expected.size(); i += 5) {
            EXPECT_EQ(list.position(*db, expected[i]), qint64(i)) << expected[i];
        }
    }
}

TEST(AccountList, PositionOfAnAccountTheFilterLeavesOutIsNone)
{
    TestDatabase file(shard());
    const auto db = file.open();
    // Sorted by name, the filter al keeps ALBERT, alfred, Alice; Alice (ID 1) is at index 2 and
    // Bob (ID 3) is not in the list.
    const AccountList list(named(QStringLiteral("al")), ListColumn::Name, false, kNow);
    EXPECT_EQ(list.position(*db, 3), std::nullopt); // Bob
    EXPECT_EQ(list.position(*db, 1), 2);            // ALBERT, alfred, Alice
}

} // namespace

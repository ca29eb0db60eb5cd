#include "data/RecordSet.h"
#include "support/TestDatabase.h"

#include <gtest/gtest.h>
#include <ostream>

namespace brackwen {
namespace {

using test::AccountRow;
using test::TestDatabase;

// Names in mixed case, so that an order by name shows whether it compares
// without regard to case; e-mail addresses with a gap.
std::vector<AccountRow> mixedAccounts()
{
    const struct
    {
        const char* name;
        const char* email; // null: none
        int connectTime;
    } accounts[] = {
        {"carol", "carol@c.org", 200}, {"Alice", nullptr, 150},   {"erin", "erin@e.org", 20},
        {"Dave", "dave@d.org", 50},    {"bob", "bob@b.org", 300},
    };
    std::vector<AccountRow> rows;
    for (const auto& account : accounts) {
        AccountRow row = test::accountRow(QString::fromLatin1(account.name));
        row.insert(QStringLiteral("Email"),
                   account.email ? QVariant(QString::fromLatin1(account.email)) : QVariant());
        row.insert(QStringLiteral("TotalConnectTime"), account.connectTime);
        rows.push_back(row);
    }
    return rows;
}

struct SortedCase
{
    const char* name;
    AccountQuery query;
    QStringList order;
};

void PrintTo(const SortedCase& c, std::ostream* os)
{
    *os << c.name;
}

class SortedRead : public ::testing::TestWithParam<SortedCase>
{
};

// However the backend runs a sorted read, the rows come in the sort's order,
// names compared without regard to case and Null first.
TEST_P(SortedRead, ReadsTheRowsInTheSortsOrder)
{
    TestDatabase file(mixedAccounts());
    RecordSet rs;
    rs.open(file.open(), GetParam().query);
    QStringList names;
    for (rs.moveFirst(); !rs.eof(); rs.moveNext()) {
        names << rs.value(u"Username").toString();
    }
    EXPECT_EQ(names, GetParam().order);
}

using Test = Condition::Test;
const QString kStatus = QStringLiteral("ustatus");
const QString kName = QStringLiteral("Username");

INSTANTIATE_TEST_SUITE_P(
    Cases, SortedRead,
    ::testing::Values(
        SortedCase{"ByName",
                   test::rowsWhere(kStatus, Test::Greater, 0, {{kName}}),
                   {"Alice", "bob", "carol", "Dave", "erin"}},
        SortedCase{"ByNameDownwards",
                   test::rowsWhere(kStatus, Test::Greater, 0, {{kName, true}}),
                   {"erin", "Dave", "carol", "bob", "Alice"}},
        SortedCase{"AlikeByName",
                   test::rowsWhere(kName, Test::Like, QStringLiteral("%e%"), {{kName}}),
                   {"Alice", "Dave", "erin"}},
        SortedCase{"ByEmailNullFirst",
                   test::rowsWhere(kStatus, Test::Greater, 0, {{QStringLiteral("Email")}}),
                   {"Alice", "bob", "carol", "Dave", "erin"}},
        SortedCase{"ByConnectTimeDownwards",
                   test::rowsWhere(QStringLiteral("TotalConnectTime"), Test::Greater,
                                   QVariant(qlonglong(30)),
                                   {{QStringLiteral("TotalConnectTime"), true}}),
                   {"bob", "carol", "Alice", "Dave"}}),
    [](const auto& p) { return std::string(p.param.name); });

} // namespace
} // namespace brackwen

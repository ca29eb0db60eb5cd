/*
 * Checks the account table's column model and its status arithmetic: looking up a column by name
 * without regard to case, the fixed list of fifteen columns in table order, the kind a declared
 * SQL type gives, and composeStatus turning a set of ticks into the ustatus number. The status
 * cases run through one parameterized test, with PrintTo naming the ticked boxes when a case
 * fails.
 */
#include "model/AccountColumns.h"
#include "model/AccountStatus.h"

#include <gtest/gtest.h>
#include <ostream>

using namespace brackwen;

namespace {

// Only whole names match: a prefix such as Emai, or an empty name, gives no column.
TEST(AccountColumns, NamesMatchWithoutRegardToCase)
{
    EXPECT_EQ(columnByName(u"email"), AccountColumn::Email);
    EXPECT_EQ(columnByName(u"EMAIL"), AccountColumn::Email);
    EXPECT_EQ(columnByName(u"PLEVEL"), AccountColumn::Plevel);
    EXPECT_EQ(columnByName(u"Plevel"), AccountColumn::Plevel);
    EXPECT_EQ(columnByName(u"lastip"), AccountColumn::LastIP);
    EXPECT_EQ(columnByName(u"Ustatus"), AccountColumn::Ustatus);
    EXPECT_FALSE(columnByName(u"Emai").has_value());
    EXPECT_FALSE(columnByName(u"").has_value());
}

TEST(AccountColumns, FifteenColumnsInTableOrder)
{
    const auto& columns = accountColumns();
    ASSERT_EQ(columns.size(), 15u);
    // Each column's enum value equals its index in the list, and its name looks back up to the
    // same column.
    for (std::size_t i = 0; i < columns.size(); ++i) {
        EXPECT_EQ(static_cast<std::size_t>(columns[i].column), i);
        EXPECT_EQ(columnByName(QString::fromLatin1(columns[i].name)), columns[i].column);
    }
}

// Case is ignored, and a declaration naming no known kind, or none at all, gives Text.
TEST(AccountColumns, DeclaredTypesGiveKinds)
{
    EXPECT_EQ(kindFromDeclaredType(u"INTEGER"), ColumnKind::Integer);
    EXPECT_EQ(kindFromDeclaredType(u"int"), ColumnKind::Integer);
    EXPECT_EQ(kindFromDeclaredType(u"DATETIME"), ColumnKind::Date);
    EXPECT_EQ(kindFromDeclaredType(u"date"), ColumnKind::Date);
    EXPECT_EQ(kindFromDeclaredType(u"TEXT COLLATE NOCASE"), ColumnKind::Text);
    EXPECT_EQ(kindFromDeclaredType(u"VARCHAR(50)"), ColumnKind::Text);
    EXPECT_EQ(kindFromDeclaredType(u"REAL"), ColumnKind::Real);
    EXPECT_EQ(kindFromDeclaredType(u"DOUBLE"), ColumnKind::Real);
    EXPECT_EQ(kindFromDeclaredType(u""), ColumnKind::Text);
}

// ticks are the boxes set on the account, and expected is the number composeStatus must give.
struct StatusCase
{
    StatusTicks ticks;
    int expected;
};

void PrintTo(const StatusCase& c, std::ostream* os)
{
    const std::pair<bool, const char*> names[] = {{c.ticks.inactive, "Inactive"},
                                                  {c.ticks.active, "Active"},
                                                  {c.ticks.jailed, "Jailed"},
                                                  {c.ticks.blocked, "Blocked"},
                                                  {c.ticks.frozen, "Frozen"}};
    // separator stays empty until the first ticked name, so an empty separator at the end means
    // nothing was ticked.
    const char* separator = "";
    for (const auto& [ticked, name] : names) {
        if (ticked) {
            *os << separator << name;
            separator = " ";
        }
    }
    *os << (*separator ? "" : "nothing") << " ticked";
}

class ComposeStatus : public ::testing::TestWithParam<StatusCase>
{
};

// Ticks add as active 1, jailed 2, blocked 4 and frozen 8, so active, jailed and blocked give 7;
// frozen leaves active out (active with frozen gives 8, all four give 14), and inactive gives 0
// whatever else is ticked.
TEST_P(ComposeStatus, GivesTheNumberOfTheTicks)
{
    EXPECT_EQ(composeStatus(GetParam().ticks), GetParam().expected);
}

// Fields: inactive, active, jailed, blocked, frozen.
INSTANTIATE_TEST_SUITE_P(Cases, ComposeStatus,
                         ::testing::Values(StatusCase{{false, false, false, false, false}, 0},
                                           StatusCase{{false, true, false, false, false}, 1},
                                           StatusCase{{false, false, true, false, false}, 2},
                                           StatusCase{{false, true, true, true, false}, 7},
                                           StatusCase{{false, true, false, false, true}, 8},
                                           StatusCase{{false, false, true, true, true}, 14},
                                           StatusCase{{false, true, true, true, true}, 14},
                                           StatusCase{{false, false, false, true, true}, 12},
                                           StatusCase{{true, true, true, true, true}, 0},
                                           StatusCase{{true, false, false, false, false}, 0},
                                           StatusCase{{true, false, true, false, false}, 0}));

} // namespace

/*
 * Tests QueryBuilder::build, which turns a keyword, a search method, an alike flag, a sort and a
 * descending flag into one of two results: an AccountQuery of conditions and an order, or a
 * QueryProblem with no query. Parametrised tables give the expected conditions and order for each
 * method and sort, plus the inputs that must fail. The numeric methods read the keyword with the
 * locale passed in. kEnglish is used everywhere except the one test that passes a German locale.
 */
#include "query/QueryBuilder.h"

#include <QLocale>
#include <gtest/gtest.h>
#include <ostream>

using namespace brackwen;

namespace {

// A fixed locale keeps "2.5" a valid number whatever the machine's settings.
const QLocale kEnglish(QLocale::English, QLocale::UnitedStates);

struct TextCase
{
    const char* keyword;
    int method;
    bool alike;
    int sort;
    bool descending;
    // The query the build must equal: each condition is a column, a test and a value, and each
    // order entry is a column with an optional descending flag.
    AccountQuery query;
};

void PrintTo(const TextCase& c, std::ostream* os)
{
    *os << '"' << c.keyword << "\" method " << c.method << (c.alike ? " alike" : "") << " sort "
        << c.sort << (c.descending ? " down" : "");
}

using Test = Condition::Test;
const QString kStatus = QStringLiteral("ustatus");

class QueryText : public ::testing::TestWithParam<TextCase>
{
};

// Each sort names one column, as in ByName for Username and ByEmail for Email. Sort -1 and Normal
// give an empty order even with descending set.
TEST_P(QueryText, BuildsTheConditionsWithTheirValuesAndTheOrder)
{
    const TextCase& c = GetParam();
    const QueryBuild built = QueryBuilder::build(
        {QString::fromUtf8(c.keyword), c.method, c.alike, c.sort, c.descending}, kEnglish);
    // Asserted, since reading conditions from an empty optional would be invalid.
    ASSERT_EQ(built.problem, QueryProblem::None);
    ASSERT_TRUE(built.query.has_value());
    EXPECT_EQ(built.query->conditions, c.query.conditions);
    EXPECT_EQ(built.query->order, c.query.order);
}

using QB = QueryBuilder;

// With alike set, the keyword is wrapped in % on both sides and nothing inside is escaped, so
// "5_%x" becomes "%5_%x%" and an empty keyword "%%", which any non-null value matches. Numeric
// keywords are trimmed first; whole numbers bind as qint64 and others as double. AllActive is the
// only method here that yields two conditions: status above 0, with bit 8 clear, the bit Frozen
// tests.
INSTANTIATE_TEST_SUITE_P(
    Methods, QueryText,
    ::testing::Values(
        // Names and e-mail addresses: the keyword is bound exactly as typed.
        TextCase{
            "bob", QB::Name, false, QB::Normal, false,
            AccountQuery{{{QStringLiteral("Username"), Test::Equals, QStringLiteral("bob")}}, {}}},
        TextCase{
            "bob", QB::Name, true, QB::Normal, false,
            AccountQuery{{{QStringLiteral("Username"), Test::Like, QStringLiteral("%bob%")}}, {}}},
        TextCase{"host", QB::Email, true, QB::ByName, true,
                 AccountQuery{{{QStringLiteral("Email"), Test::Like, QStringLiteral("%host%")}},
                              {{QStringLiteral("Username"), true}}}},
        TextCase{"a@b.c", QB::Email, false, QB::ByEmail, false,
                 AccountQuery{{{QStringLiteral("Email"), Test::Equals, QStringLiteral("a@b.c")}},
                              {{QStringLiteral("Email")}}}},
        TextCase{"o'brien", QB::Name, false, -1, false,
                 AccountQuery{
                     {{QStringLiteral("Username"), Test::Equals, QStringLiteral("o'brien")}}, {}}},
        TextCase{" bob ", QB::Name, false, -1, false,
                 AccountQuery{{{QStringLiteral("Username"), Test::Equals, QStringLiteral(" bob ")}},
                              {}}},
        TextCase{
            "5_%x", QB::Name, true, -1, false,
            AccountQuery{{{QStringLiteral("Username"), Test::Like, QStringLiteral("%5_%x%")}}, {}}},
        TextCase{"", QB::Email, true, QB::Normal, false,
                 AccountQuery{{{QStringLiteral("Email"), Test::Like, QStringLiteral("%%")}}, {}}},
        // Total connect time: the keyword is bound as a number; accuracy plays no part.
        TextCase{"100", QB::TotalConnectTimeGreater, false, QB::ByLastConnectDate, false,
                 AccountQuery{{{QStringLiteral("TotalConnectTime"), Test::Greater, qint64(100)}},
                              {{QStringLiteral("LastConnectDate")}}}},
        TextCase{" 2.5 ", QB::TotalConnectTimeLess, true, QB::ByTotalConnectTime, true,
                 AccountQuery{{{QStringLiteral("TotalConnectTime"), Test::Less, 2.5}},
                              {{QStringLiteral("TotalConnectTime"), true}}}},
        TextCase{"-3", QB::TotalConnectTimeLess, false, QB::Normal, false,
                 AccountQuery{{{QStringLiteral("TotalConnectTime"), Test::Less, qint64(-3)}}, {}}},
        // Status methods test bits and ignore keyword and accuracy.
        TextCase{"x'", QB::Jailed, true, QB::ByPlevel, false,
                 AccountQuery{{{kStatus, Test::AnyBitSet, 2}}, {{QStringLiteral("Plevel")}}}},
        TextCase{"", QB::Blocked, false, QB::ByName, false,
                 AccountQuery{{{kStatus, Test::AnyBitSet, 4}}, {{QStringLiteral("Username")}}}},
        TextCase{"zz", QB::Inactive, false, QB::Normal, false,
                 AccountQuery{{{kStatus, Test::Equals, 0}}, {}}},
        TextCase{"", QB::AllActive, false, QB::ByEmail, true,
                 AccountQuery{{{kStatus, Test::Greater, 0}, {kStatus, Test::NoBitSet, 8}},
                              {{QStringLiteral("Email"), true}}}},
        TextCase{"any", QB::Frozen, true, QB::Normal, true,
                 AccountQuery{{{kStatus, Test::AnyBitSet, 8}}, {}}}));

// "Decreasingly" turns only a sort that orders.
INSTANTIATE_TEST_SUITE_P(
    Sorts, QueryText,
    ::testing::Values(
        TextCase{"", QB::Inactive, false, -1, true, AccountQuery{{{kStatus, Test::Equals, 0}}, {}}},
        TextCase{"", QB::Inactive, false, QB::Normal, true,
                 AccountQuery{{{kStatus, Test::Equals, 0}}, {}}},
        TextCase{"", QB::Inactive, false, QB::ByName, true,
                 AccountQuery{{{kStatus, Test::Equals, 0}}, {{QStringLiteral("Username"), true}}}},
        TextCase{"", QB::Inactive, false, QB::ByEmail, false,
                 AccountQuery{{{kStatus, Test::Equals, 0}}, {{QStringLiteral("Email")}}}},
        TextCase{
            "", QB::Inactive, false, QB::ByTotalConnectTime, false,
            AccountQuery{{{kStatus, Test::Equals, 0}}, {{QStringLiteral("TotalConnectTime")}}}},
        TextCase{"", QB::Inactive, false, QB::ByPlevel, true,
                 AccountQuery{{{kStatus, Test::Equals, 0}}, {{QStringLiteral("Plevel"), true}}}},
        TextCase{"", QB::Inactive, false, QB::ByLastConnectDate, true,
                 AccountQuery{{{kStatus, Test::Equals, 0}},
                              {{QStringLiteral("LastConnectDate"), true}}}}));

struct ProblemCase
{
    const char* keyword;
    int method;
    QueryProblem problem;
};

// QStringList::value returns the fallback for an index out of range, so -1 and MethodCount print
// as text instead of failing.
void PrintTo(const ProblemCase& c, std::ostream* os)
{
    *os << '"' << c.keyword << "\" by "
        << QueryBuilder::methodEntries()
               .value(c.method, c.method < 0 ? QStringLiteral("no method")
                                             : QStringLiteral("method %1").arg(c.method))
               .toStdString();
}

class QueryProblems : public ::testing::TestWithParam<ProblemCase>
{
};

TEST_P(QueryProblems, BuildsNoQuery)
{
    const ProblemCase& c = GetParam();
    // A valid sort with descending set is passed to show that it does not rescue a bad method or
    // keyword.
    const QueryBuild built =
        QueryBuilder::build({QString::fromUtf8(c.keyword), c.method, false, 1, true}, kEnglish);
    EXPECT_EQ(built.problem, c.problem) << c.keyword << " " << c.method;
    EXPECT_FALSE(built.query.has_value());
    // Every problem has a text to show the user.
    EXPECT_FALSE(QueryBuilder::problemText(c.problem).isEmpty());
}

// MethodCount is one past the last method and counts as no method. A number keyword must be wholly
// numeric after trimming, so "12abc" and the keyword with a trailing statement are refused, and so
// are empty and blank ones.
INSTANTIATE_TEST_SUITE_P(
    Cases, QueryProblems,
    ::testing::Values(
        ProblemCase{"bob", -1, QueryProblem::NoMethod},
        ProblemCase{"bob", QB::MethodCount, QueryProblem::NoMethod},
        ProblemCase{"", QB::TotalConnectTimeGreater, QueryProblem::KeywordNotANumber},
        ProblemCase{"  ", QB::TotalConnectTimeLess, QueryProblem::KeywordNotANumber},
        ProblemCase{"abc", QB::TotalConnectTimeGreater, QueryProblem::KeywordNotANumber},
        ProblemCase{"12abc", QB::TotalConnectTimeLess, QueryProblem::KeywordNotANumber},
        ProblemCase{"1; Drop Table Accounts", QB::TotalConnectTimeGreater,
                    QueryProblem::KeywordNotANumber}));

TEST(QueryProblemText, NoMethodMessageIsTheProgramsOwn)
{
    EXPECT_EQ(QueryBuilder::problemText(QueryProblem::NoMethod),
              QStringLiteral("Please Select a searching method."));
}

TEST(QueryNumberKeyword, ReadsTheNumberInTheGivenLocale)
{
    const QLocale german(QLocale::German, QLocale::Germany);
    // In the German locale the comma is the decimal separator, so "1,5" reads as 1.5.
    const QueryBuild comma =
        QueryBuilder::build({QStringLiteral("1,5"), QB::TotalConnectTimeGreater}, german);
    ASSERT_TRUE(comma.query.has_value());
    EXPECT_EQ(comma.query->conditions.at(0).value, QVariant(1.5));

    const QueryBuild period =
        QueryBuilder::build({QStringLiteral("1.5"), QB::TotalConnectTimeGreater}, kEnglish);
    ASSERT_TRUE(period.query.has_value());
    EXPECT_EQ(period.query->conditions.at(0).value, QVariant(1.5));
}

TEST(QueryEntries, ListsNineMethodsAndSixSortsInPositionOrder)
{
    // Each list is indexed by the method and sort constants, so a position in it equals the
    // constant.
    ASSERT_EQ(QueryBuilder::methodEntries().size(), QB::MethodCount);
    ASSERT_EQ(QueryBuilder::sortEntries().size(), QB::SortCount);
    EXPECT_EQ(QueryBuilder::methodEntries().at(QB::TotalConnectTimeGreater),
              QStringLiteral("Total Connect Time Greater Than"));
    EXPECT_EQ(QueryBuilder::methodEntries().at(QB::Frozen), QStringLiteral("Frozen Accounts"));
    EXPECT_EQ(QueryBuilder::sortEntries().at(QB::ByTotalConnectTime),
              QStringLiteral("By Total Connect time"));
}

} // namespace

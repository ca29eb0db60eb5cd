#include "query/QueryBuilder.h"

#include <QLocale>
#include <gtest/gtest.h>
#include <ostream>

using namespace brackwen;

namespace {

const QLocale kEnglish(QLocale::English, QLocale::UnitedStates);

struct TextCase
{
    const char* keyword;
    int method;
    bool alike;
    int sort;
    bool descending;
    const char* text;
    QVariantList bound;
};

void PrintTo(const TextCase& c, std::ostream* os)
{
    *os << '"' << c.keyword << "\" method " << c.method << (c.alike ? " alike" : "") << " sort "
        << c.sort << (c.descending ? " down" : "") << " -> " << c.text;
}

class QueryText : public ::testing::TestWithParam<TextCase>
{
};

TEST_P(QueryText, BuildsTheWholeTextAndItsBoundValues)
{
    const TextCase& c = GetParam();
    const QueryBuild built = QueryBuilder::build(
        {QString::fromUtf8(c.keyword), c.method, c.alike, c.sort, c.descending}, kEnglish);
    ASSERT_EQ(built.problem, QueryProblem::None);
    ASSERT_TRUE(built.query.has_value());
    EXPECT_EQ(built.query->text, QString::fromUtf8(c.text));
    EXPECT_EQ(built.query->bound, c.bound);
}

using QB = QueryBuilder;

INSTANTIATE_TEST_SUITE_P(
    Methods, QueryText,
    ::testing::Values(
        // Names and e-mail addresses: the keyword is bound exactly as typed.
        TextCase{"bob",
                 QB::Name,
                 false,
                 QB::Normal,
                 false,
                 " Accounts Where Username = ? ;",
                 {QStringLiteral("bob")}},
        TextCase{"bob",
                 QB::Name,
                 true,
                 QB::Normal,
                 false,
                 " Accounts Where Username Like ? ;",
                 {QStringLiteral("%bob%")}},
        TextCase{"host",
                 QB::Email,
                 true,
                 QB::ByName,
                 true,
                 " Accounts Where Email Like ? Order By Username Desc;",
                 {QStringLiteral("%host%")}},
        TextCase{"a@b.c",
                 QB::Email,
                 false,
                 QB::ByEmail,
                 false,
                 " Accounts Where Email = ? Order By Email;",
                 {QStringLiteral("a@b.c")}},
        TextCase{"o'brien",
                 QB::Name,
                 false,
                 -1,
                 false,
                 " Accounts Where Username = ? ;",
                 {QStringLiteral("o'brien")}},
        TextCase{" bob ",
                 QB::Name,
                 false,
                 -1,
                 false,
                 " Accounts Where Username = ? ;",
                 {QStringLiteral(" bob ")}},
        TextCase{"5_%x",
                 QB::Name,
                 true,
                 -1,
                 false,
                 " Accounts Where Username Like ? ;",
                 {QStringLiteral("%5_%x%")}},
        TextCase{"",
                 QB::Email,
                 true,
                 QB::Normal,
                 false,
                 " Accounts Where Email Like ? ;",
                 {QStringLiteral("%%")}},
        // Total connect time: the keyword is bound as a number; accuracy plays no part.
        TextCase{"100",
                 QB::TotalConnectTimeGreater,
                 false,
                 QB::ByLastConnectDate,
                 false,
                 " Accounts Where TotalConnectTime > ? Order By LastConnectDate;",
                 {qint64(100)}},
        TextCase{" 2.5 ",
                 QB::TotalConnectTimeLess,
                 true,
                 QB::ByTotalConnectTime,
                 true,
                 " Accounts Where TotalConnectTime < ? Order By TotalConnectTime Desc;",
                 {2.5}},
        TextCase{"-3",
                 QB::TotalConnectTimeLess,
                 false,
                 QB::Normal,
                 false,
                 " Accounts Where TotalConnectTime < ? ;",
                 {qint64(-3)}},
        // Status methods test bits and ignore keyword and accuracy.
        TextCase{"x'",
                 QB::Jailed,
                 true,
                 QB::ByPlevel,
                 false,
                 " Accounts Where (ustatus & 2) <> 0 Order By Plevel;",
                 {}},
        TextCase{"",
                 QB::Blocked,
                 false,
                 QB::ByName,
                 false,
                 " Accounts Where (ustatus & 4) <> 0 Order By Username;",
                 {}},
        TextCase{"zz", QB::Inactive, false, QB::Normal, false, " Accounts Where ustatus = 0 ;", {}},
        TextCase{"",
                 QB::AllActive,
                 false,
                 QB::ByEmail,
                 true,
                 " Accounts Where ustatus > 0 And (ustatus & 8) = 0 Order By Email Desc;",
                 {}},
        TextCase{"any",
                 QB::Frozen,
                 true,
                 QB::Normal,
                 true,
                 " Accounts Where (ustatus & 8) <> 0 ;",
                 {}}));

// "Decreasingly" adds " Desc" only behind a sort clause.
INSTANTIATE_TEST_SUITE_P(
    Sorts, QueryText,
    ::testing::Values(
        TextCase{"", QB::Inactive, false, -1, true, " Accounts Where ustatus = 0 ;", {}},
        TextCase{"", QB::Inactive, false, QB::Normal, true, " Accounts Where ustatus = 0 ;", {}},
        TextCase{"",
                 QB::Inactive,
                 false,
                 QB::ByName,
                 true,
                 " Accounts Where ustatus = 0 Order By Username Desc;",
                 {}},
        TextCase{"",
                 QB::Inactive,
                 false,
                 QB::ByEmail,
                 false,
                 " Accounts Where ustatus = 0 Order By Email;",
                 {}},
        TextCase{"",
                 QB::Inactive,
                 false,
                 QB::ByTotalConnectTime,
                 false,
                 " Accounts Where ustatus = 0 Order By TotalConnectTime;",
                 {}},
        TextCase{"",
                 QB::Inactive,
                 false,
                 QB::ByPlevel,
                 true,
                 " Accounts Where ustatus = 0 Order By Plevel Desc;",
                 {}},
        TextCase{"",
                 QB::Inactive,
                 false,
                 QB::ByLastConnectDate,
                 true,
                 " Accounts Where ustatus = 0 Order By LastConnectDate Desc;",
                 {}}));

struct ProblemCase
{
    const char* keyword;
    int method;
    QueryProblem problem;
};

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
    const QueryBuild built =
        QueryBuilder::build({QString::fromUtf8(c.keyword), c.method, false, 1, true}, kEnglish);
    EXPECT_EQ(built.problem, c.problem) << c.keyword << " " << c.method;
    EXPECT_FALSE(built.query.has_value());
    EXPECT_FALSE(QueryBuilder::problemText(c.problem).isEmpty());
}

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
    const QueryBuild comma =
        QueryBuilder::build({QStringLiteral("1,5"), QB::TotalConnectTimeGreater}, german);
    ASSERT_TRUE(comma.query.has_value());
    EXPECT_EQ(comma.query->bound, QVariantList{1.5});

    const QueryBuild period =
        QueryBuilder::build({QStringLiteral("1.5"), QB::TotalConnectTimeGreater}, kEnglish);
    ASSERT_TRUE(period.query.has_value());
    EXPECT_EQ(period.query->bound, QVariantList{1.5});
}

TEST(QueryEntries, ListsNineMethodsAndSixSortsInPositionOrder)
{
    ASSERT_EQ(QueryBuilder::methodEntries().size(), QB::MethodCount);
    ASSERT_EQ(QueryBuilder::sortEntries().size(), QB::SortCount);
    EXPECT_EQ(QueryBuilder::methodEntries().at(QB::TotalConnectTimeGreater),
              QStringLiteral("Total Connect Time Greater Than"));
    EXPECT_EQ(QueryBuilder::methodEntries().at(QB::Frozen), QStringLiteral("Frozen Accounts"));
    EXPECT_EQ(QueryBuilder::sortEntries().at(QB::ByTotalConnectTime),
              QStringLiteral("By Total Connect time"));
}

} // namespace

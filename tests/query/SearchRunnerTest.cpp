/*
 * Checks SearchRunner against SearchDatabase, a test database whose browser and results data
 * sources the runner is built on. Each query comes from QueryBuilder::build with the choices a
 * user would make. run() fills the results and returns the hit count, showCurrentResult() puts the
 * browser on the current hit, and step() moves the results to the next hit and the browser after
 * it. Parameterised suites pin which accounts each method and keyword finds and in what order. The
 * Stepping fixture covers wrapping, reading unread results, cancelled reads, refused queries and
 * failed stores, and checks that neither source moved where it should not.
 */
#include "query/SearchRunner.h"

#include "data/DatabaseError.h"
#include "query/QueryBuilder.h"
#include "support/SearchDatabase.h"

#include <QLocale>
#include <functional>
#include <gtest/gtest.h>
#include <ostream>

using namespace brackwen;
using namespace brackwen::test;
using QB = QueryBuilder;

namespace {

const QLocale kEnglish(QLocale::English, QLocale::UnitedStates);

SearchQuery queryFor(const SearchChoices& choices)
{
    // The locale is fixed so the build does not depend on the machine's locale.
    const QueryBuild built = QueryBuilder::build(choices, kEnglish);
    EXPECT_TRUE(built.query.has_value());
    // A failed build is already reported by the expectation above, and an empty SearchQuery is
    // returned in its place so the test goes on instead of stopping here.
    return built.query.value_or(SearchQuery{});
}

// Every status value from 0 to 15, and one account without a status.
std::vector<SearchAccount> everyStatus()
{
    std::vector<SearchAccount> accounts;
    // Statuses 0 to 15 cover every combination of the values 1, 2, 4 and 8. Names are padded to
    // two digits, as in "s02", so sorting by name puts them in numeric order.
    for (int status = 0; status <= 15; ++status) {
        accounts.push_back(
            {QStringLiteral("s%1").arg(status, 2, 10, QLatin1Char('0')), {}, status, {}, {}});
    }
    // The account with no status appears in none of the expected lists below.
    accounts.push_back({QStringLiteral("none"), {}, {}, {}, {}});
    return accounts;
}

// One method and the names it must find, in ascending name order, which is the order the ByName
// sort in the test returns.
struct StatusCase
{
    int method;
    QStringList found;
};

// Names each case in gtest output by the method's text from QueryBuilder::methodEntries, indexed
// by the method value.
void PrintTo(const StatusCase& c, std::ostream* os)
{
    *os << QueryBuilder::methodEntries().at(c.method).toStdString();
}

class StatusSearch : public ::testing::TestWithParam<StatusCase>
{
};

TEST_P(StatusSearch, FindsEveryStatusWithTheMethodsBit)
{
    SearchDatabase db(everyStatus());
    SearchRunner runner(db.browser(), db.results());
    const StatusCase& c = GetParam();
    // An empty keyword, precise matching and an ascending name sort leave only the method to pick
    // the hits.
    const int hits = runner.run(queryFor({QString(), c.method, false, QB::ByName, false}));
    EXPECT_EQ(hits, c.found.size());
    EXPECT_EQ(db.resultNames(), c.found);
}

// Status 6, for example, holds both 2 and 4, so it is expected under Jailed and under Blocked.
// AllActive expects 1 to 7, and neither 0 nor anything from 8 up.
INSTANTIATE_TEST_SUITE_P(
    Methods, StatusSearch,
    ::testing::Values(
        StatusCase{QB::Jailed, {"s02", "s03", "s06", "s07", "s10", "s11", "s14", "s15"}},
        StatusCase{QB::Blocked, {"s04", "s05", "s06", "s07", "s12", "s13", "s14", "s15"}},
        StatusCase{QB::Inactive, {"s00"}},
        StatusCase{QB::AllActive, {"s01", "s02", "s03", "s04", "s05", "s06", "s07"}},
        StatusCase{QB::Frozen, {"s08", "s09", "s10", "s11", "s12", "s13", "s14", "s15"}}));

// al_x has no email, so the empty email search leaves it out. alx has no connect date, so it comes
// last in the case sorted by date downwards.
std::vector<SearchAccount> namedAccounts()
{
    return {
        {"Bob", "bob@host.com", 1, 150, "2024-03-07 21:15:02"},
        {"bobby", "bobby@mail.org", 1, 40, "2023-01-02 10:00:00"},
        {"o'brien", "ob@host.com", 1, 300, "2025-06-01 08:00:00"},
        {"al_x", {}, 1, 100, {}},
        {"alyx", "alyx@host.net", 1, 99.5, "2022-12-31 23:59:59"},
        {"alx", "alx@other.org", 1, {}, {}},
    };
}

// One keyword search: the five SearchChoices fields in the order the choices take them, then the
// expected names.
struct KeywordCase
{
    const char* keyword;
    int method;
    bool alike;
    int sort;
    bool descending;
    // In the same order on both backends: names sort by their letters folded
    // to small ones, so "_" comes before "y" on the server as in the file.
    QStringList found;
};

// Cases are named by method number and keyword only, so two cases sharing that pair look alike in
// the output.
void PrintTo(const KeywordCase& c, std::ostream* os)
{
    *os << "method " << c.method << " keyword " << c.keyword;
}

class KeywordSearch : public ::testing::TestWithParam<KeywordCase>
{
};

TEST_P(KeywordSearch, FindsTheAccountsInTheQueryOrder)
{
    SearchDatabase db(namedAccounts());
    SearchRunner runner(db.browser(), db.results());
    const KeywordCase& c = GetParam();
    // The hit count is not checked here, because the list of names covers it.
    runner.run(queryFor({QString::fromUtf8(c.keyword), c.method, c.alike, c.sort, c.descending}));
    EXPECT_EQ(db.resultNames(), c.found);
}

// "l_x" finds al_x and alyx but not alx, since "_" stands for exactly one character. "100" Greater
// skips al_x at exactly 100, and "99.5" Less skips alyx at exactly 99.5, so both compare strictly.
INSTANTIATE_TEST_SUITE_P(
    Keywords, KeywordSearch,
    ::testing::Values(
        // Names compare without regard to case, as the server does.
        KeywordCase{"bob", QB::Name, false, QB::Normal, false, {"Bob"}},
        KeywordCase{"BOB", QB::Name, true, QB::ByName, true, {"bobby", "Bob"}},
        KeywordCase{"o'brien", QB::Name, false, QB::Normal, false, {"o'brien"}},
        KeywordCase{"'", QB::Name, true, QB::Normal, false, {"o'brien"}},
        // "_" and "%" typed in the keyword keep their wildcard meaning.
        KeywordCase{"l_x", QB::Name, true, QB::ByName, false, {"al_x", "alyx"}},
        KeywordCase{"host", QB::Email, true, QB::ByEmail, false, {"alyx", "Bob", "o'brien"}},
        KeywordCase{"",
                    QB::Email,
                    true,
                    QB::ByLastConnectDate,
                    true,
                    {"o'brien", "Bob", "bobby", "alyx", "alx"}},
        KeywordCase{"OB@HOST.COM", QB::Email, false, QB::Normal, false, {"o'brien"}},
        KeywordCase{"100",
                    QB::TotalConnectTimeGreater,
                    false,
                    QB::ByTotalConnectTime,
                    true,
                    {"o'brien", "Bob"}},
        KeywordCase{
            "99.5", QB::TotalConnectTimeLess, false, QB::ByTotalConnectTime, false, {"bobby"}},
        KeywordCase{"nobody", QB::Name, true, QB::Normal, false, {}}));

// Five accounts in table order; the three with more than 100 hours, sorted by
// name downwards, are carol, bob, alice: not the browser's order.
std::vector<SearchAccount> steppingAccounts()
{
    // bob (status 3) and carol (status 2) are the two accounts with the value 2 set, which the
    // encrypted test finds by Jailed.
    return {
        {"alice", "alice@a.org", 1, 150, {}}, {"erin", "erin@e.org", 0, 20, {}},
        {"bob", "bob@b.org", 3, 300, {}},     {"dave", "dave@d.org", 8, 50, {}},
        {"carol", "carol@c.org", 2, 200, {}},
    };
}

// Every test starts from a fresh database of steppingAccounts, with a runner bound to its browser
// and results. m_runner is declared after m_db, so it is built after it.
class Stepping : public ::testing::Test
{
protected:
    SearchDatabase m_db{steppingAccounts()};
    SearchRunner m_runner{m_db.browser(), m_db.results()};

    // Runs the search for more than 100 hours, sorted by name downwards, so the results hold
    // carol, bob, alice with carol first.
    int searchThree()
    {
        return m_runner.run(queryFor(
            {QStringLiteral("100"), QB::TotalConnectTimeGreater, false, QB::ByName, true}));
    }
    // Moves the browser to the first row and then finds the account by its ID. The assert ends
    // only this helper, so the calling test goes on even if it fails.
    void putBrowserOn(const QString& username)
    {
        m_db.browser().recordset().moveFirst();
        m_db.browser().recordset().find(QStringLiteral("ID = %1").arg(m_db.idOf(username)));
        ASSERT_EQ(m_db.browserName(), username);
    }
};

TEST_F(Stepping, ShowsEachHitInQueryOrderAndWraps)
{
    ASSERT_EQ(searchThree(), 3);
    // Showing the current result puts the browser on the first hit, carol, before any step.
    EXPECT_EQ(m_runner.showCurrentResult(), SearchRunner::Shown::Account);
    EXPECT_EQ(m_db.browserName(), "carol");
    // Three hits wrap: after alice the next step returns to carol, then bob. The results and the
    // browser move together.
    for (const char* expected : {"bob", "alice", "carol", "bob"}) {
        EXPECT_EQ(m_runner.step(), SearchRunner::Step::Account);
        EXPECT_EQ(m_db.browserName(), expected);
        EXPECT_EQ(m_db.resultName(), expected);
    }
}

TEST_F(Stepping, OneHitIsShownAgainAndAgain)
{
    // Only the keyword and the method are given, and the other choices take their defaults.
    ASSERT_EQ(m_runner.run(queryFor({QStringLiteral("dave"), QB::Name})), 1);
    m_runner.showCurrentResult();
    // With a single hit, each step wraps onto the same row.
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(m_runner.step(), SearchRunner::Step::Account);
        EXPECT_EQ(m_db.browserName(), "dave");
    }
}

TEST_F(Stepping, BeforeAnySearchWalksTheWholeTable)
{
    // The results start out holding the whole table in table order (alice, erin, bob, dave, carol)
    // with alice current. Six steps therefore show erin through alice and then wrap to erin.
    QStringList shown;
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(m_runner.step(), SearchRunner::Step::Account);
        shown << m_db.browserName();
    }
    EXPECT_EQ(shown, QStringList({"erin", "bob", "dave", "carol", "alice", "erin"}));
}

// Results as Open leaves them, connected but unread: the first step reads
// every account, first row current, and shows the second, exactly as when the
// results were read at Open.
TEST_F(Stepping, UnreadResultsAreReadByTheFirstStep)
{
    m_db.leaveResultsUnread();
    // Unread results tell the runner it has to read them on its first step.
    ASSERT_TRUE(m_runner.readsBeforeStepping());
    QStringList shown;
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(m_runner.step(), SearchRunner::Step::Account);
        shown << m_db.browserName();
    }
    EXPECT_EQ(shown, QStringList({"erin", "bob", "dave", "carol", "alice", "erin"}));
    // After that read the flag is off, so later steps do not read again.
    EXPECT_FALSE(m_runner.readsBeforeStepping());
}

TEST_F(Stepping, ASearchOnUnreadResultsReadsOnlyItsHits)
{
    m_db.leaveResultsUnread();
    ASSERT_EQ(searchThree(), 3);
    // The search itself reads its three hits, so nothing is left to read before stepping, and the
    // first step goes from carol to bob.
    EXPECT_FALSE(m_runner.readsBeforeStepping());
    EXPECT_EQ(m_runner.step(), SearchRunner::Step::Account);
    EXPECT_EQ(m_db.browserName(), "bob");
}

// A read stopped through its progress moves nothing: the results hold what
// they held (the last hits, or nothing read yet), the browser stays.
TEST_F(Stepping, ACancelledReadMovesNothing)
{
    // Returning false from the progress callback stops a read at its first report.
    const ReadProgress cancelAtOnce = [](qint64, qint64) { return false; };
    // A normal return is recorded as a failure, and any other exception leaves the lambda and
    // fails the test through gtest.
    const auto expectCancelled = [](const std::function<void()>& work) {
        try {
            work();
            ADD_FAILURE() << "not cancelled";
        } catch (const DatabaseError& error) {
            EXPECT_EQ(error.code(), DatabaseError::Code::Cancelled);
        }
    };
    m_db.leaveResultsUnread();
    putBrowserOn(QStringLiteral("dave"));
    // A step that has to read first is cancelled during that read. The results stay unread and the
    // browser stays on dave.
    expectCancelled([&] { m_runner.step(cancelAtOnce); });
    EXPECT_TRUE(m_runner.readsBeforeStepping());
    EXPECT_EQ(m_db.browserName(), "dave");

    ASSERT_EQ(searchThree(), 3);
    m_runner.step();
    ASSERT_EQ(m_db.resultName(), "bob");
    // A cancelled search after earlier hits leaves the results with their three rows and bob
    // current, so the next step still goes to alice.
    expectCancelled([&] {
        m_runner.run(queryFor({QStringLiteral("o"), QB::Name, true}), cancelAtOnce);
    });
    EXPECT_EQ(m_db.resultName(), "bob");
    EXPECT_EQ(m_db.results().recordset().recordCount(), 3);
    EXPECT_EQ(m_runner.step(), SearchRunner::Step::Account);
    EXPECT_EQ(m_db.browserName(), "alice");
}

TEST_F(Stepping, WithoutHitsNothingMoves)
{
    putBrowserOn(QStringLiteral("dave"));
    ASSERT_EQ(m_runner.run(queryFor({QStringLiteral("zed"), QB::Name})), 0);
    // Zero hits make step report NoResults instead of moving the browser.
    EXPECT_EQ(m_runner.step(), SearchRunner::Step::NoResults);
    EXPECT_EQ(m_db.browserName(), "dave");
}

TEST_F(Stepping, ClosedResultsMoveNothingAndTheNextSearchReopensThem)
{
    putBrowserOn(QStringLiteral("dave"));
    // Closing the results recordset directly makes step report NotOpen, and the next run opens it
    // again.
    m_db.results().recordset().close();
    EXPECT_EQ(m_runner.step(), SearchRunner::Step::NotOpen);
    EXPECT_EQ(m_db.browserName(), "dave");
    EXPECT_EQ(searchThree(), 3);
}

TEST_F(Stepping, AHitDeletedAfterTheSearchLeavesTheBrowserOnARealRow)
{
    ASSERT_EQ(searchThree(), 3);
    // bob is the hit after carol, so deleting him leaves the next step on a missing account.
    putBrowserOn(QStringLiteral("bob"));
    m_db.browser().recordset().deleteCurrent();

    // The step reports Missing and leaves the browser on alice, a row still present. The next step
    // moves the results to alice and shows her as a normal hit.
    EXPECT_EQ(m_runner.step(), SearchRunner::Step::Missing);
    EXPECT_EQ(m_db.browserName(), "alice");
    EXPECT_EQ(m_runner.step(), SearchRunner::Step::Account);
    EXPECT_EQ(m_db.browserName(), "alice");
    EXPECT_EQ(m_db.resultName(), "alice");
}

TEST_F(Stepping, PendingEditsAreStoredByTheMove)
{
    putBrowserOn(QStringLiteral("erin"));
    m_db.browser().recordset().setValue(u"Email", QStringLiteral("erin@new.org"));
    ASSERT_EQ(searchThree(), 3);
    // Moving the browser to carol stores erin's pending edit first.
    m_runner.showCurrentResult();
    EXPECT_EQ(m_db.browserName(), "carol");
    EXPECT_EQ(m_db.storedValue("erin", "Email"), QVariant(QStringLiteral("erin@new.org")));

    putBrowserOn(QStringLiteral("dave"));
    m_db.browser().recordset().setValue(u"Email", QStringLiteral("dave@new.org"));
    // A step stores a pending edit in the same way before it moves.
    EXPECT_EQ(m_runner.step(), SearchRunner::Step::Account);
    EXPECT_EQ(m_db.storedValue("dave", "Email"), QVariant(QStringLiteral("dave@new.org")));
}

TEST_F(Stepping, AFailedStoreKeepsBothSourcesWhereTheyWere)
{
    ASSERT_EQ(searchThree(), 3);
    putBrowserOn(QStringLiteral("erin"));
    // A text value in the connect time field cannot be stored, so any move that must store first
    // fails.
    m_db.browser().recordset().setValue(u"TotalConnectTime", QStringLiteral("lots"));

    // The step throws before either source moves. The results stay on carol, the browser stays on
    // erin with its edit still pending, and the stored value is still 20.
    EXPECT_THROW(m_runner.step(), DatabaseError);
    EXPECT_EQ(m_db.resultName(), "carol");
    EXPECT_EQ(m_db.browserName(), "erin");
    EXPECT_TRUE(m_db.browser().recordset().hasPendingEdits());
    EXPECT_THROW(m_runner.showCurrentResult(), DatabaseError);
    EXPECT_EQ(m_db.browserName(), "erin");
    EXPECT_EQ(m_db.storedValue("erin", "TotalConnectTime"), QVariant(qlonglong(20)));

    // Once the edit is dropped, the next step goes on from carol to bob, which shows the failed
    // step left the results unmoved.
    m_db.browser().recordset().cancelUpdate();
    EXPECT_EQ(m_runner.step(), SearchRunner::Step::Account);
    EXPECT_EQ(m_db.browserName(), "bob");
}

TEST_F(Stepping, ARefusedQueryLeavesTheLastHitsInPlace)
{
    ASSERT_EQ(searchThree(), 3);
    m_runner.step();
    ASSERT_EQ(m_db.resultName(), "bob");

    // A query naming an unknown column is refused, and the results keep their last three hits with
    // bob current.
    EXPECT_THROW(m_runner.run(test::rowsWhere(QStringLiteral("NoSuchColumn"), 1)), DatabaseError);
    EXPECT_EQ(m_db.resultName(), "bob");
    EXPECT_EQ(m_db.results().recordset().recordCount(), 3);
    EXPECT_EQ(m_runner.step(), SearchRunner::Step::Account);
    EXPECT_EQ(m_db.browserName(), "alice");

    // The runner still runs later queries after a refusal.
    EXPECT_EQ(m_runner.run(queryFor({QStringLiteral("erin"), QB::Name})), 1);
}

TEST_F(Stepping, ARefusedFirstQueryLeavesEveryAccountInPlace)
{
    // A refused query before any search leaves the results holding all five accounts, current on
    // the first one, alice.
    EXPECT_THROW(m_runner.run(test::rowsOrderedBy({{QStringLiteral("Broken")}})), DatabaseError);
    EXPECT_EQ(m_db.results().recordset().recordCount(), 5);
    EXPECT_EQ(m_db.resultName(), "alice");
}

TEST(SearchWithoutDatabase, SaysNoDatabaseIsOpen)
{
    // These sources are on a registry with no database opened, so run throws and step reports
    // NotOpen.
    SessionRegistry registry;
    DataSource browser(registry);
    DataSource results(registry);
    SearchRunner runner(browser, results);
    EXPECT_THROW(runner.run(queryFor({QStringLiteral("bob"), QB::Name})), DatabaseError);
    EXPECT_EQ(runner.step(), SearchRunner::Step::NotOpen);
}

TEST(SearchEncrypted, FindsAndStepsInAnEncryptedDatabase)
{
    // The same accounts, in a database opened with a password. Jailed finds bob and carol
    // (statuses 3 and 2), sorted by name upwards.
    SearchDatabase db(steppingAccounts(), QStringLiteral("s3cret;pw"));
    SearchRunner runner(db.browser(), db.results());
    ASSERT_EQ(runner.run(queryFor({QString(), QB::Jailed, false, QB::ByName})), 2);
    runner.showCurrentResult();
    EXPECT_EQ(db.browserName(), "bob");
    runner.step();
    EXPECT_EQ(db.browserName(), "carol");
}

} // namespace

/*
 * Tests SearchRunner, which runs a built query into a results data source and moves a browser data
 * source to each hit. The checks cover what the results show while the browser edits, saves or
 * deletes a row, and when the browser lacks the row. They also check that the results refuse
 * edits, how much memory they hold, and what happens when the database file is swapped beneath
 * both sources. run returns the number of hits, and showCurrentResult and step report what the
 * browser landed on.
 */
#include "data/DataSource.h"
#include "data/DatabaseError.h"
#include "data/SessionRegistry.h"
#include "query/QueryBuilder.h"
#include "query/SearchRunner.h"
#include "support/SearchDatabase.h"

#include <QFile>
#include <QLocale>
#include <cstdio>
#include <gtest/gtest.h>

using namespace brackwen;
using namespace brackwen::test;
using QB = QueryBuilder;

namespace {

// The results hold the IDs of their hits and read every other value from the
// browser's rows, or from the database where the browser holds none.

SearchQuery byName(const QString& keyword, bool alike = false)
{
    // Sorted by name, so hits come in name order.
    const QueryBuild built = QueryBuilder::build({keyword, QB::Name, alike, QB::ByName, false},
                                                 QLocale(QLocale::English, QLocale::UnitedStates));
    EXPECT_TRUE(built.query.has_value());
    // On a failed build, the EXPECT above records it and an empty query is returned instead of
    // throwing.
    return built.query.value_or(SearchQuery{});
}

class SearchResults : public ::testing::Test
{
protected:
    SearchDatabase m_db{{
        {"alice", "alice@a.org", 1, 150, {}},
        {"bob", "bob@b.org", 3, 300, {}},
        {"carol", "carol@c.org", 2, 200, {}},
    }};
    SearchRunner m_runner{m_db.browser(), m_db.results()};

    RecordSet& browser() { return m_db.browser().recordset(); }
    RecordSet& results() { return m_db.results().recordset(); }
};

TEST_F(SearchResults, ShowTheStoredRowWhileTheBrowserEditsItAndItsNewValuesOnceSaved)
{
    ASSERT_EQ(m_runner.run(byName(QStringLiteral("bob"))), 1);
    m_runner.showCurrentResult();
    // The edit is pending in the browser; the result keeps the stored value until update saves it.
    browser().setValue(u"Email", QStringLiteral("robert@b.org"));
    EXPECT_EQ(results().value(u"Email"), QVariant(QStringLiteral("bob@b.org")));

    browser().update();
    EXPECT_EQ(results().value(u"Email"), QVariant(QStringLiteral("robert@b.org")));
    EXPECT_EQ(m_runner.step(), SearchRunner::Step::Account);
    EXPECT_EQ(browser().value(u"Email"), QVariant(QStringLiteral("robert@b.org")));
}

TEST_F(SearchResults, ReadAnAccountTheBrowserDoesNotHoldFromTheDatabase)
{
    // Inserted straight into the file, past the browser, so the browser holds no row for it and
    // showCurrentResult reports Missing.
    const qint64 zoe = m_db.file().insert({{QStringLiteral("Username"), QStringLiteral("zoe")},
                                           {QStringLiteral("Password"), QStringLiteral("pw")}});
    ASSERT_EQ(m_runner.run(byName(QStringLiteral("zoe"))), 1);
    EXPECT_EQ(m_db.resultName(), "zoe");
    EXPECT_EQ(m_runner.showCurrentResult(), SearchRunner::Shown::Missing);

    // Deleted by another program too: the hit keeps its ID, and nothing else.
    m_db.file().open()->execute(QStringLiteral("DELETE FROM Accounts WHERE ID = ?"), {zoe});
    EXPECT_EQ(results().value(u"ID").toLongLong(), zoe);
    EXPECT_TRUE(results().value(u"Username").isNull());
}

TEST_F(SearchResults, AHitDeletedInTheBrowserIsReadAsGone)
{
    // "o" matches bob and carol but not alice, and sorted by name, bob comes first.
    ASSERT_EQ(m_runner.run(byName(QStringLiteral("o"), true)), 2); // bob, carol
    m_runner.showCurrentResult();
    ASSERT_EQ(m_db.browserName(), "bob");
    // Deleting the browser's row empties the result's values at once, and step then moves past it
    // to carol.
    browser().deleteCurrent();
    EXPECT_TRUE(results().value(u"Username").isNull());
    EXPECT_EQ(m_runner.step(), SearchRunner::Step::Account);
    EXPECT_EQ(m_db.resultName(), "carol");
}

TEST_F(SearchResults, TakeNoEdits)
{
    ASSERT_EQ(m_runner.run(byName(QStringLiteral("bob"))), 1);
    // A field write and adding a row must each throw WriteRefused; any edit that goes through
    // fails the test.
    for (const auto& edit : {std::function<void()>([&] { results().setValue(u"Email", 1); }),
                             std::function<void()>([&] { results().addNew(); })}) {
        try {
            edit();
            ADD_FAILURE() << "not refused";
        } catch (const DatabaseError& error) {
            EXPECT_EQ(error.code(), DatabaseError::Code::WriteRefused);
        }
    }
    // Read back from the database to show that the refused write left nothing behind.
    EXPECT_EQ(m_db.storedValue(QStringLiteral("bob"), QStringLiteral("Email")),
              QVariant(QStringLiteral("bob@b.org")));
}

// Many hits take their IDs alone, and a search that replaces them lets go of
// them.
TEST(SearchResultsMemory, HoldTheIdsOfTheHitsAndLetGoOfTheLastOnes)
{
    std::vector<SearchAccount> accounts;
    for (int i = 0; i < 2000; ++i) {
        // Zero-padded to four digits so that name order matches number order: 7 becomes
        // "user0007", and "user1999" sorts last.
        accounts.push_back({QStringLiteral("user%1").arg(i, 4, 10, QLatin1Char('0')),
                            QStringLiteral("user%1@example.org").arg(i),
                            1,
                            i,
                            {}});
    }
    SearchDatabase db(accounts);
    SearchRunner runner(db.browser(), db.results());
    const RecordSet& results = db.results().recordset();

    ASSERT_EQ(runner.run(byName(QStringLiteral("user"), true)), 2000);
    // The results hold at most two qint64 a hit, 32000 bytes for 2000 hits, while the browser
    // holds at least 20 bytes a row, so the results copy no rows.
    EXPECT_LE(results.bytesHeld(), 2 * 2000 * sizeof(qint64));
    EXPECT_GE(db.browser().recordset().bytesHeld(), 2000 * 20u);
    EXPECT_EQ(db.resultNames().last(), "user1999");

    ASSERT_EQ(runner.run(byName(QStringLiteral("user0007"))), 1);
    // The second run leaves room for one hit only, so the 2000 earlier IDs were released.
    EXPECT_LE(results.bytesHeld(), 2 * sizeof(qint64));
    EXPECT_EQ(db.resultName(), "user0007");
}

// The database file replaced under the sources: a value is read from the file
// the results' IDs belong to, never from rows of the other file.
class SearchResultsFileReplaced : public ::testing::Test
{
protected:
    // A file backend, since the test replaces the file on disk.
    TestDatabase m_file{{accountRow(QStringLiteral("alice")), accountRow(QStringLiteral("bob")),
                         accountRow(QStringLiteral("carol"))},
                        std::nullopt,
                        Backend::File};
    SessionRegistry m_registry;
    DataSource m_browser{m_registry};
    DataSource m_results{m_registry};
    SearchRunner m_runner{m_browser, m_results};

    void SetUp() override
    {
        m_browser.setConnectionString(m_file.connectionString());
        m_browser.setRecordSource(QStringLiteral("Accounts"));
        m_results.setConnectionString(m_file.connectionString());
        m_results.setRecordSource(QStringLiteral("Accounts"));
        // The results borrow row values from the browser rather than reading them all themselves.
        m_results.setRowLender(&m_browser);
        m_browser.refresh();
        m_results.refresh();
    }

    // Renames a file of other accounts over the open one: ID 2 is yan there.
    void replaceFile()
    {
        // As in m_file, the second row holds ID 2, which is bob in m_file.
        TestDatabase other({accountRow(QStringLiteral("zed")), accountRow(QStringLiteral("yan")),
                            accountRow(QStringLiteral("bob"))},
                           std::nullopt, Backend::File);
        // std::rename returns 0 on success, after which the other database's file sits at m_file's
        // path.
        ASSERT_EQ(std::rename(QFile::encodeName(other.path()).constData(),
                              QFile::encodeName(m_file.path()).constData()),
                  0);
    }
};

TEST_F(SearchResultsFileReplaced, ResultsReadAfterwardsDoNotTakeTheBrowsersOlderRows)
{
    replaceFile();
    m_results.refresh();
    // The browser's rows came from the old file, so it is marked stale and must not lend them.
    ASSERT_TRUE(m_browser.recordset().isStale());
    m_results.recordset().moveNext();
    // The second row is ID 2, which is yan in the new file, while the browser's old row for ID 2
    // was bob.
    EXPECT_EQ(m_results.recordset().value(u"Username"), QVariant(QStringLiteral("yan")));
}

TEST_F(SearchResultsFileReplaced, ResultsReadBeforeAreNotReadFromTheNewFile)
{
    ASSERT_EQ(m_runner.run(byName(QStringLiteral("bob"))), 1);
    replaceFile();
    m_browser.refresh();
    // Refreshing the browser over the new file marks the earlier results stale.
    ASSERT_TRUE(m_results.recordset().isStale());
    try {
        // Reading bob's ID 2 from the new file would show yan, so the read must throw Replaced
        // instead.
        m_results.recordset().value(u"Username");
        ADD_FAILURE() << "read from the new file";
    } catch (const DatabaseError& error) {
        EXPECT_EQ(error.code(), DatabaseError::Code::Replaced);
    }
}

} // namespace

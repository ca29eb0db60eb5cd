/*
 * Tests how DataSource links a SessionRegistry, a connection string and a record source into an
 * open recordset. refresh() opens the table and moves to its first row, and sources given the same
 * registry and file reuse one Database. openDataSources reads the browser source at once but only
 * connects the results source, leaving its read pending until its recordset is opened. A refresh
 * that fails leaves the source with no connection, and a cancelled open changes neither source's
 * settings, connection or current row.
 */
#include "data/DataSource.h"

#include "data/DatabaseError.h"
#include "data/SessionRegistry.h"
#include "support/TestDatabase.h"

#include <gtest/gtest.h>

namespace brackwen {
namespace {

using test::accountRow;
using test::TestDatabase;

TEST(DataSourceTest, RefreshOpensAccountsOnFirstRowAndTellsListeners)
{
    TestDatabase file({accountRow(QStringLiteral("alice")), accountRow(QStringLiteral("bob"))});
    SessionRegistry registry;
    DataSource source(registry);
    int changes = 0;
    // Counts each currentRowChanged signal, so the test can check that refresh and each move tell
    // listeners exactly once.
    QObject::connect(&source, &DataSource::currentRowChanged, [&changes]() { ++changes; });

    source.setConnectionString(file.connectionString());
    source.setRecordSource(QStringLiteral("Accounts"));
    source.refresh();

    ASSERT_TRUE(source.recordset().isOpen());
    EXPECT_EQ(source.recordset().recordCount(), 2);
    EXPECT_EQ(source.recordset().value(u"USERNAME").toString(), QStringLiteral("alice"));
    // The signal fires once when refresh lands on the first row, not once per row read.
    EXPECT_EQ(changes, 1);
    source.recordset().moveNext();
    EXPECT_EQ(changes, 2);
}

TEST(DataSourceTest, TwoSourcesOnOneFileShareOneConnection)
{
    TestDatabase file({accountRow(QStringLiteral("alice"))});
    SessionRegistry registry;
    DataSource browser(registry);
    DataSource results(registry);
    for (DataSource* source : {&browser, &results}) {
        source->setConnectionString(file.connectionString());
        source->setRecordSource(QStringLiteral("Accounts"));
        source->refresh();
    }
    // Both sources hold the same Database pointer because each refresh asks the one registry for
    // the file's connection.
    EXPECT_EQ(browser.recordset().database(), results.recordset().database());
}

TEST(DataSourceTest, FailedRefreshLeavesTheSourceUnconnected)
{
    TestDatabase file({accountRow(QStringLiteral("alice"))});
    SessionRegistry registry;
    DataSource source(registry);
    source.setConnectionString(file.connectionString());
    source.setRecordSource(QStringLiteral("Accounts"));
    source.refresh();

    // Swaps in a file name in the same folder that does not exist, so the second refresh must fail
    // after the first one succeeded.
    source.setConnectionString(buildConnectionString(file.filePath(QStringLiteral("none.db")), {}));
    try {
        source.refresh();
        FAIL() << "refresh of a missing file succeeded";
    } catch (const DatabaseError& error) {
        EXPECT_EQ(error.code(), DatabaseError::Code::NoSuchFile);
    }
    // The failure also closes the recordset the first refresh opened, rather than leaving the old
    // rows in place.
    EXPECT_FALSE(source.recordset().isOpen());
    EXPECT_THROW(source.recordset().moveFirst(), DatabaseError);
    // With no connection left, opening even a query that reads every account throws instead of
    // reaching a database.
    EXPECT_THROW(source.recordset().open(AccountQuery::all()), DatabaseError);
}

// Open reads the table once: the browser holds every account, the results
// share its connection unread until a search or a refresh reads them.
TEST(DataSourceTest, OpeningReadsTheBrowserAndConnectsTheResultsUnread)
{
    TestDatabase file({accountRow(QStringLiteral("alice")), accountRow(QStringLiteral("bob"))});
    SessionRegistry registry;
    DataSource browser(registry);
    DataSource results(registry);
    openDataSources(browser, results, file.connectionString());

    EXPECT_EQ(browser.recordset().recordCount(), 2);
    EXPECT_EQ(browser.recordSource(), QStringLiteral("Accounts"));
    EXPECT_EQ(results.connectionString(), file.connectionString());
    EXPECT_EQ(results.recordSource(), QStringLiteral("Accounts"));
    EXPECT_EQ(results.recordset().database(), browser.recordset().database());
    // The results source shares the browser's connection but has read no rows yet.
    EXPECT_FALSE(results.recordset().isOpen());
    EXPECT_TRUE(results.readPending());

    // Opening the results recordset clears the pending read; the condition matches only bob, so
    // one row is read.
    results.recordset().open(test::rowsWhere(QStringLiteral("Username"), QStringLiteral("bob")));
    EXPECT_FALSE(results.readPending());
    EXPECT_EQ(results.recordset().recordCount(), 1);
}

// A cancelled open leaves both sources as they were, settings included.
TEST(DataSourceTest, ACancelledOpeningLeavesBothSourcesAsTheyWere)
{
    TestDatabase first({accountRow(QStringLiteral("alice")), accountRow(QStringLiteral("bob"))});
    TestDatabase second({accountRow(QStringLiteral("zed"))});
    SessionRegistry registry;
    DataSource browser(registry);
    DataSource results(registry);
    openDataSources(browser, results, first.connectionString());
    // Moves onto bob so the test can show later that the cancelled open kept the current row.
    browser.recordset().moveNext();
    const std::shared_ptr<Database> db = browser.recordset().database();

    try {
        openDataSources(browser, results, second.connectionString(),
                        [](qint64, qint64) { return false; });
        FAIL() << "the cancelled open succeeded";
    } catch (const DatabaseError& error) {
        EXPECT_EQ(error.code(), DatabaseError::Code::Cancelled);
    }
    for (const DataSource* source : {&browser, &results}) {
        EXPECT_EQ(source->connectionString(), first.connectionString());
        EXPECT_EQ(source->recordset().database(), db);
    }
    EXPECT_EQ(browser.recordset().recordCount(), 2);
    EXPECT_EQ(browser.recordset().value(u"Username"), QStringLiteral("bob"));
    EXPECT_TRUE(results.readPending());
}

} // namespace
} // namespace brackwen

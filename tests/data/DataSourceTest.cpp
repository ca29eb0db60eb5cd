#include "data/DataSource.h"

#include "data/ConnectionRegistry.h"
#include "data/DatabaseError.h"
#include "support/TestDatabase.h"

#include <gtest/gtest.h>

namespace brackwen {
namespace {

using test::accountRow;
using test::TestDatabase;

TEST(DataSourceTest, RefreshOpensAccountsOnFirstRowAndTellsListeners)
{
    TestDatabase file({accountRow(QStringLiteral("alice")), accountRow(QStringLiteral("bob"))});
    ConnectionRegistry registry;
    DataSource source(registry);
    int changes = 0;
    QObject::connect(&source, &DataSource::currentRowChanged, [&changes]() { ++changes; });

    source.setConnectionString(file.connectionString());
    source.setRecordSource(QStringLiteral("Accounts"));
    source.refresh();

    ASSERT_TRUE(source.recordset().isOpen());
    EXPECT_EQ(source.recordset().recordCount(), 2);
    EXPECT_EQ(source.recordset().value(u"USERNAME").toString(), QStringLiteral("alice"));
    EXPECT_EQ(changes, 1);
    source.recordset().moveNext();
    EXPECT_EQ(changes, 2);
}

TEST(DataSourceTest, TwoSourcesOnOneFileShareOneConnection)
{
    TestDatabase file({accountRow(QStringLiteral("alice"))});
    ConnectionRegistry registry;
    DataSource browser(registry);
    DataSource results(registry);
    for (DataSource* source : {&browser, &results}) {
        source->setConnectionString(file.connectionString());
        source->setRecordSource(QStringLiteral("Accounts"));
        source->refresh();
    }
    EXPECT_EQ(browser.recordset().database(), results.recordset().database());
}

TEST(DataSourceTest, FailedRefreshLeavesTheSourceUnconnected)
{
    TestDatabase file({accountRow(QStringLiteral("alice"))});
    ConnectionRegistry registry;
    DataSource source(registry);
    source.setConnectionString(file.connectionString());
    source.setRecordSource(QStringLiteral("Accounts"));
    source.refresh();

    source.setConnectionString(buildConnectionString(file.filePath(QStringLiteral("none.db")), {}));
    try {
        source.refresh();
        FAIL() << "refresh of a missing file succeeded";
    } catch (const DatabaseError& error) {
        EXPECT_EQ(error.code(), DatabaseError::Code::NoSuchFile);
    }
    EXPECT_FALSE(source.recordset().isOpen());
    EXPECT_THROW(source.recordset().moveFirst(), DatabaseError);
    EXPECT_THROW(source.recordset().open(QStringLiteral("Accounts")), DatabaseError);
}

} // namespace
} // namespace brackwen

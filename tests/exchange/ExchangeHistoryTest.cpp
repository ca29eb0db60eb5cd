#include "data/Database.h"
#include "exchange/AccountCopier.h"
#include "exchange/AccountImporter.h"
#include "history/AccountHistory.h"
#include "support/ExchangeTestFiles.h"
#include "support/HistoryRecords.h"
#include "support/TestDatabase.h"

#include <gtest/gtest.h>

using namespace brackwen;
using namespace brackwen::test;

namespace {

const QByteArray kFile = "[alice]\nPASSWORD=pw-Secret-1\nEMAIL=alice@example.org\n\n"
                         "[carol]\nPASSWORD=pw-Secret-3\nEMAIL=carol@example.org\n";

// An import records, for each account, its net change as the import named
// the file: an account it leaves as it found it gets no record.
TEST(ImportHistory, RecordsEachAccountsNetChangeWithTheFileNamed)
{
    TestDatabase db({accountRow(QStringLiteral("alice")), accountRow(QStringLiteral("bob"))});
    const QString path = db.filePath(QStringLiteral("sphereaccu.scp"));
    writeFile(path, kFile);
    AccountImporter(db.open()).importFile(path);
    const std::shared_ptr<Database> connection = db.open();
    const std::size_t first = historyRecords(*connection).size();
    EXPECT_EQ(first, 3u); // alice changed, bob Inactive, carol created

    // The same file again changes nothing, so records nothing.
    AccountImporter(db.open()).importFile(path);
    EXPECT_EQ(historyRecords(*connection).size(), first);

    writeFile(path, QByteArray(kFile).replace("carol@example.org", "carol@example.net"));
    AccountImporter(db.open()).importFile(path);
    const std::vector<HistoryRecord> records = historyRecords(*connection);
    ASSERT_EQ(records.size(), first + 1);
    EXPECT_EQ(records[0].how, QStringLiteral("import ") + path);
    EXPECT_EQ(records[0].accountName, "carol");
    ASSERT_EQ(records[0].changes.size(), 1u);
    EXPECT_EQ(records[0].changes[0].column, "Email");
    EXPECT_EQ(records[0].changes[0].oldValue, QStringLiteral("t:carol@example.org"));
    EXPECT_EQ(records[0].changes[0].newValue, QStringLiteral("t:carol@example.net"));
}

// A cancelled import rolls back, and with it every record it made.
TEST(ImportHistory, ARolledBackImportLeavesNoRecord)
{
    TestDatabase db({accountRow(QStringLiteral("alice")), accountRow(QStringLiteral("bob"))});
    AccountImporter importer(db.open());
    importer.setProgress([](qint64, qint64) { return false; });
    EXPECT_TRUE(importer.importContent(kFile).cancelled);
    EXPECT_TRUE(historyRecords(*db.open()).empty());
}

// A copy into an empty target records itself once, for all the accounts,
// not each account it adds; a copy that replaces accounts records each
// account's change, and nothing for accounts it leaves as they were.
TEST(CopyHistory, RecordsACopyOnceAndWhatAReplaceChangedPerAccount)
{
    TestDatabase source({accountRow(QStringLiteral("alice")), accountRow(QStringLiteral("bob"))});
    TestDatabase target;
    EXPECT_EQ(AccountCopier(*source.open(), *target.open()).run(false), 2);
    std::vector<HistoryRecord> records = historyRecords(*target.open());
    ASSERT_EQ(records.size(), 1u);
    EXPECT_TRUE(records[0].how.startsWith(QStringLiteral("copy "))) << records[0].how.toStdString();
    EXPECT_EQ(records[0].accountId, 0);
    EXPECT_TRUE(historyRecords(*source.open()).empty());

    EXPECT_EQ(AccountCopier(*source.open(), *target.open()).run(true), 2);
    EXPECT_EQ(historyRecords(*target.open()).size(), 1u);

    source.open()->execute(
        QStringLiteral("UPDATE Accounts SET Email = 'bob@example.net' WHERE Username = 'bob'"));
    EXPECT_EQ(AccountCopier(*source.open(), *target.open()).run(true), 2);
    records = historyRecords(*target.open());
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].how, QStringLiteral("copy"));
    EXPECT_EQ(records[0].accountName, QStringLiteral("bob"));
    ASSERT_EQ(records[0].changes.size(), 1u);
    EXPECT_EQ(records[0].changes[0].newValue, QStringLiteral("t:bob@example.net"));
}

} // namespace

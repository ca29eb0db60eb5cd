#include "cli/CommandLineSyntax.h"
#include "cli/SyncCommand.h"
#include "data/Database.h"
#include "data/RecordSet.h"
#include "history/AccountHistory.h"
#include "support/CommandRun.h"
#include "support/ExchangeTestFiles.h"
#include "support/HistoryRecords.h"
#include "support/SyncTestBed.h"

#include <QCryptographicHash>
#include <QDir>
#include <QStringList>
#include <functional>
#include <gtest/gtest.h>
#include <string>

namespace brackwen {
namespace {

using test::SyncTestBed;

// A database without the history's table and a stand-in server with one
// account that the database lacks, and an account file naming another.
class ReadsAddNoHistory : public ::testing::Test
{
protected:
    void SetUp() override
    {
        bed.add(QStringLiteral("alice"), QStringLiteral("alicepw"));
        bed.server().command(QStringLiteral(".ACCOUNT ADD bob bobpw"));
        bed.server().save();
        accountFile = bed.database().filePath(QStringLiteral("accounts.scp"));
        test::writeFile(accountFile, "[carol]\nPASSWORD=carolpw\nPLEVEL=1\n\n");
        // A database made before it kept a history.
        bed.database().open()->executeScript(QStringLiteral("DROP TABLE AccountHistory"));
        ASSERT_FALSE(AccountHistory::kept(*bed.database().open()));
    }

    // What tells one state of the database and the server's folder from
    // another: the file's checksum (empty for a server database), its tables,
    // and the files in the folder.
    std::string state()
    {
        const QByteArray sum =
            QCryptographicHash::hash(bed.database().fileBytes(), QCryptographicHash::Sha256);
        QStringList tables;
        const std::shared_ptr<Database> db = bed.database().open();
        const QString sql = db->file() ? QStringLiteral("SELECT name FROM sqlite_master WHERE "
                                                        "type = 'table' ORDER BY name")
                                       : QStringLiteral("SELECT TABLE_NAME FROM "
                                                        "information_schema.TABLES WHERE "
                                                        "TABLE_SCHEMA = DATABASE() ORDER BY 1");
        db->query(sql, {}, [&tables](const RowReader& row) { tables << row.value(0).toString(); });
        return (QString::fromLatin1(sum.toHex()) + u'|' + tables.join(u',') + u'|' +
                QDir(bed.server().folder()).entryList(QDir::Files).join(u','))
            .toStdString();
    }

    SyncTestBed bed;
    QString accountFile;
};

// Opening and reading, an export, an import's and a sync's dry run and the
// history's listing leave the database byte for byte as it was, add no table
// to it, and leave the server's folder as it was (no lock file of the sync).
TEST_F(ReadsAddNoHistory, ReadsAndDryRunsLeaveTheDatabaseAndFolderAsTheyWere)
{
    struct Case
    {
        const char* name;
        std::function<void()> run;
    };
    const QString database = bed.database().path();
    const auto command = [](const QStringList& arguments) {
        const test::CommandOutcome outcome = test::runCommand(arguments);
        EXPECT_LT(outcome.code, 4) << outcome.err.toStdString();
    };
    const Case cases[] = {
        {"open and read",
         [&] {
             RecordSet rs;
             rs.open(bed.database().open());
             EXPECT_EQ(rs.value(u"Username").toString(), "alice");
         }},
        {"export",
         [&] {
             command({QStringLiteral("export"), database,
                      bed.database().filePath(QStringLiteral("out.scp"))});
         }},
        {"import --dry-run",
         [&] {
             command(
                 {QStringLiteral("import"), QStringLiteral("--dry-run"), database, accountFile});
         }},
        {"sync --dry-run",
         [&] {
             const SyncResult result = bed.sync(Prefer::Database, true);
             EXPECT_FALSE(result.lines.empty());
         }},
        {"history",
         [&] {
             command({QStringLiteral("history"), database});
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string before = state();
        c.run();
        EXPECT_EQ(state(), before);
    }
    EXPECT_TRUE(test::historyRecords(*bed.database().open()).empty());
}

// A dry run locks the folder when the lock file is there, and then leaves it.
TEST_F(ReadsAddNoHistory, ADryRunLeavesALockFileThatIsThere)
{
    const QString lock = QDir(bed.server().folder()).filePath(QStringLiteral("brackwen-sync.lock"));
    test::writeFile(lock, QByteArray());
    const std::string before = state();
    bed.sync(Prefer::Database, true);
    EXPECT_EQ(state(), before);
}

// The first real write creates the table and records itself, naming the file
// by its absolute, clean path however it was given.
TEST_F(ReadsAddNoHistory, TheFirstWriteCreatesTheTableAndRecords)
{
    const QString roundabout = QDir(bed.database().folder()).filePath(QStringLiteral(".")) +
                               QStringLiteral("/../") + QDir(bed.database().folder()).dirName() +
                               QStringLiteral("/./") + QStringLiteral("accounts.scp");
    const test::CommandOutcome outcome =
        test::runCommand({QStringLiteral("import"), bed.database().path(), roundabout});
    ASSERT_EQ(outcome.code, 0) << outcome.err.toStdString();
    EXPECT_TRUE(outcome.err.contains(QLatin1String("AccountHistory"))) << outcome.err.toStdString();
    const std::shared_ptr<Database> db = bed.database().open();
    ASSERT_TRUE(AccountHistory::kept(*db));
    const std::vector<HistoryRecord> records = test::historyRecords(*db);
    ASSERT_FALSE(records.empty());
    for (const HistoryRecord& record : records) {
        EXPECT_EQ(record.how, QStringLiteral("import ") + QDir::cleanPath(accountFile));
    }

    const SyncResult synced = bed.sync();
    EXPECT_FALSE(synced.lines.empty());
    EXPECT_GT(test::historyRecords(*db).size(), records.size());
}

// A sync names the folder by its absolute, clean path, whatever the command
// line gave.
TEST(SyncFolderNamed, ByItsAbsoluteCleanPath)
{
    ParsedArguments parsed;
    parsed.first = QStringLiteral("db");
    for (const QString& given :
         {QStringLiteral("srv"), QStringLiteral("./srv/"), QStringLiteral("other/../srv")}) {
        parsed.second = given;
        EXPECT_EQ(syncArgumentsOf(parsed).folder, QDir::current().filePath(QStringLiteral("srv")))
            << given.toStdString();
    }
}

} // namespace
} // namespace brackwen

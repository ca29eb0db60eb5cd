/*
 * Runs an import and a copy into a server-backed test database while a second session inserts into
 * the same accounts table, once per session isolation level. It then checks that each write's
 * history record names whoever made it. SetUp seeds 20 accounts, turns on the history triggers and
 * keeps the seeded IDs. openProgram gives the program its connection at the isolation level the
 * test parameter names. In each test the first progress callback starts the second session, so its
 * inserts land while the program's operation is still running.
 */
#include "data/Database.h"
#include "exchange/AccountCopier.h"
#include "exchange/AccountImporter.h"
#include "history/AccountHistory.h"
#include "support/HistoryRecords.h"
#include "support/OtherSession.h"
#include "support/TestDatabase.h"

#include <gtest/gtest.h>

namespace brackwen {
namespace {

using test::accountRow;
using test::Backend;
using test::expectEachWriteRecordedOnceByItsAuthor;
using test::idsNamed;
using test::OtherSession;
using test::TestDatabase;

// Both tests expect exactly this many accounts to be created or copied, and check the count the
// operation returns against it.
constexpr int kFileAccounts = 1500;
constexpr int kOtherInserts = 150;

// The isolation level of this program's session.
class ConcurrentWriters : public ::testing::TestWithParam<const char*>
{
protected:
    void SetUp() override
    {
        std::vector<test::AccountRow> rows;
        for (int i = 0; i < 20; ++i) {
            rows.push_back(accountRow(QStringLiteral("keep%1").arg(i)));
        }
        m_db = std::make_unique<TestDatabase>(rows, std::nullopt, Backend::Server);
        // The triggers are enabled before any test writes, so both the program's writes and the
        // other session's inserts reach the history.
        AccountHistory::enableTriggers(*m_db->open());
        for (const QVariantMap& row : m_db->rows()) {
            // m_there holds the seeded accounts' IDs; the import test passes them to OtherSession.
            m_there.push_back(row.value(QStringLiteral("ID")).toLongLong());
        }
    }
    std::shared_ptr<Database> openProgram() const
    {
        std::shared_ptr<Database> db = m_db->open();
        // SET SESSION changes only this connection, so the other session and the check connections
        // keep the server's default level.
        db->executeScript(QStringLiteral("SET SESSION TRANSACTION ISOLATION LEVEL %1")
                              .arg(QLatin1String(GetParam())));
        return db;
    }

    std::unique_ptr<TestDatabase> m_db;
    std::vector<qint64> m_there;
};

TEST_P(ConcurrentWriters, AnImportRecordsTheAccountsItWroteAndTheTriggersTheOthers)
{
    QByteArray file;
    for (int i = 0; i < kFileAccounts; ++i) {
        file += QStringLiteral("[file%1]\nPASSWORD=pw-File\nEMAIL=file%1@example.org\n\n")
                    .arg(i)
                    .toUtf8();
    }
    OtherSession other(*m_db, m_there);
    AccountImporter importer(openProgram());
    bool first = true;
    importer.setProgress([&](qint64, qint64) {
        // The callback runs repeatedly during the operation; the flag makes the second session
        // start exactly once, on the first call.
        if (first) {
            first = false;
            other.start(kOtherInserts);
            other.awaitWrites(20);
        }
        // Returning true lets the operation continue; the history tests show that returning false
        // cancels it.
        return true;
    });
    const ImportResult result = importer.importContent(file);
    // The second session is stopped before the checks, so they see its last insert.
    other.stop();
    EXPECT_EQ(result.created, kFileAccounts);
    expectEachWriteRecordedOnceByItsAuthor(*m_db, other, QStringLiteral("import"),
                                           idsNamed(*m_db, QStringLiteral("file")));
}

// A copy into a new server database while another session writes there
// records itself once and credits none of the other session's accounts to
// itself.
TEST_P(ConcurrentWriters, ACopyRecordsItselfOnceAndTheTriggersTheOthers)
{
    std::vector<test::AccountRow> rows;
    for (int i = 0; i < kFileAccounts; ++i) {
        rows.push_back(accountRow(QStringLiteral("file%1").arg(i)));
    }
    TestDatabase source(rows, std::nullopt, Backend::File);
    {
        const std::shared_ptr<Database> db = m_db->open();
        db->execute(QStringLiteral("DELETE FROM Accounts"));
        // The server numbers the other session's accounts far above the
        // IDs the copy brings.
        db->executeScript(QStringLiteral("ALTER TABLE Accounts AUTO_INCREMENT = 1000000"));
    }
    // The table was just emptied, so the second session gets no existing IDs.
    OtherSession other(*m_db, {});
    const std::shared_ptr<Database> from = source.open();
    const std::shared_ptr<Database> target = openProgram();
    AccountCopier copier(*from, *target);
    bool first = true;
    copier.setProgress([&](qint64, qint64) {
        if (first) {
            first = false;
            other.start(kOtherInserts);
            other.awaitWrites(20);
        }
        return true;
    });
    EXPECT_EQ(copier.run(false), kFileAccounts);
    other.stop();
    // The empty ID list matches a copy into an empty target, which writes a single record for all
    // its accounts rather than one per account.
    expectEachWriteRecordedOnceByItsAuthor(*m_db, other, QStringLiteral("copy"), {});
    int copies = 0;
    for (const HistoryRecord& record : test::historyRecords(*m_db->open())) {
        copies += record.how.startsWith(QStringLiteral("copy ")) ? 1 : 0;
    }
    // Exactly one record starting with "copy " shows the copy recorded itself once despite the
    // concurrent inserts.
    EXPECT_EQ(copies, 1);
}

INSTANTIATE_TEST_SUITE_P(Isolation, ConcurrentWriters,
                         ::testing::Values("REPEATABLE READ", "READ COMMITTED"),
                         [](const ::testing::TestParamInfo<const char*>& p) {
                             // gtest test names may not contain spaces, so each isolation level
                             // gets a name without them.
                             return std::string(p.param) == "READ COMMITTED" ? "ReadCommitted"
                                                                             : "RepeatableRead";
                         });

} // namespace
} // namespace brackwen

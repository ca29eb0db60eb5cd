/*
 * Exercises account history on the server backend through five cases: a staff user without the
 * right to create tables, the table added on the owner's first write, records naming the server
 * user, triggers that record only other programs' writes, and a refusal that names the missing
 * TRIGGER right. asAdministrator runs its statements on the shared server's administrator
 * connection, inside the test database, to make changes the test's own users may not make. Each
 * test builds its own database on that shared server, and test::historyRecords reads the records
 * back for checking.
 */
#include "data/Database.h"
#include "data/DatabaseError.h"
#include "data/RecordSet.h"
#include "history/AccountHistory.h"
#include "support/HistoryRecords.h"
#include "support/MariaDbServer.h"
#include "support/TestDatabase.h"

#include <QStringList>
#include <gtest/gtest.h>

namespace brackwen {
namespace {

using test::accountRow;
using test::Backend;
using test::MariaDbServer;
using test::TestDatabase;

// Used both when each staff user is added and when that user later connects.
const QString kStaffPassword = QStringLiteral("staff-pw");

void asAdministrator(const TestDatabase& db, const QStringList& statements)
{
    // The administrator connection is not bound to the test's database, so every batch starts by
    // selecting it.
    QStringList all{QStringLiteral("USE `%1`").arg(db.server()->name())};
    all << statements;
    MariaDbServer::shared().administer(all);
}

// A staff user who may change accounts but not create tables works on a
// database without the history table as before: no table, no record, no
// error, no notice.
TEST(MariaDbHistory, AUserWhoMayNotCreateTablesWorksWithoutTheTable)
{
    TestDatabase server({accountRow(QStringLiteral("alice"))}, std::nullopt, Backend::Server);
    // The test starts from a database that has no history table.
    asAdministrator(server, {QStringLiteral("DROP TABLE AccountHistory")});
    // The grants leave out CREATE, so this user cannot add the history table.
    const QString staff = server.server()->addUser(
        QStringLiteral("staff"), kStaffPassword, QStringLiteral("SELECT, INSERT, UPDATE, DELETE"));
    const std::shared_ptr<Database> db =
        Database::open(server.server()->tcpAddress(staff), kStaffPassword);
    EXPECT_FALSE(AccountHistory::kept(*db));
    RecordSet rs;
    rs.open(db);
    rs.setValue(u"Email", QStringLiteral("new@example.org"));
    rs.update();
    rs.resync();
    EXPECT_EQ(rs.value(u"Email").toString(), "new@example.org");
    EXPECT_FALSE(AccountHistory::kept(*db));
    // The missing table costs nothing here: no notice is queued for the user.
    EXPECT_TRUE(db->notices().isEmpty());

    // The owner's open adds nothing; the owner's first write adds the table,
    // says so, and is recorded.
    const std::shared_ptr<Database> owner = server.open();
    // Opening as the owner does not create the table by itself.
    EXPECT_FALSE(AccountHistory::kept(*owner));
    RecordSet own;
    own.open(owner);
    own.setValue(u"Lang", QStringLiteral("DEU"));
    own.update();
    EXPECT_TRUE(AccountHistory::kept(*owner));
    // The table's creation is reported once, as a single notice.
    EXPECT_EQ(owner->notices().size(), 1);
    EXPECT_EQ(test::historyRecords(*owner).size(), 1u);
}

// The staff user's records name the server user who made them.
TEST(MariaDbHistory, RecordsNameTheServerUser)
{
    TestDatabase server({accountRow(QStringLiteral("alice"))}, std::nullopt, Backend::Server);
    const QString staff = server.server()->addUser(
        QStringLiteral("staff"), kStaffPassword, QStringLiteral("SELECT, INSERT, UPDATE, DELETE"));
    // The history table is granted separately, so the staff user's write can add its record there.
    asAdministrator(server, {QStringLiteral("GRANT SELECT, INSERT ON `%1`.AccountHistory TO "
                                            "'%2'@'127.0.0.1'")
                                 .arg(server.server()->name(), staff)});
    RecordSet rs;
    rs.open(Database::open(server.server()->tcpAddress(staff), kStaffPassword));
    rs.setValue(u"Lang", QStringLiteral("DEU"));
    rs.update();
    const std::vector<HistoryRecord> records = test::historyRecords(*server.open());
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].changedBy, staff);
}

// With the triggers on, a write by another program (here the administrator's
// own connection) is recorded as "other program" with its server user, and
// this program's own write is recorded once, by itself.
TEST(MariaDbHistory, TriggersRecordOtherProgramsWritesOnly)
{
    TestDatabase server({accountRow(QStringLiteral("alice"))}, std::nullopt, Backend::Server);
    const std::shared_ptr<Database> db = server.open();
    // Triggers are added by the owner's connection, before any other program writes.
    AccountHistory::enableTriggers(*db);

    // Three writes by the administrator: a change to account 1, a new account, and an update that
    // stores the same Email and so changes nothing.
    asAdministrator(server, {QStringLiteral("UPDATE Accounts SET Email = 'web@example.org', "
                                            "Password = 'web-Secret-1' WHERE ID = 1"),
                             QStringLiteral("INSERT INTO Accounts (Username, Password) VALUES "
                                            "('webuser', 'web-Secret-2')"),
                             QStringLiteral("UPDATE Accounts SET Email = Email")});
    RecordSet rs;
    rs.open(db);
    rs.setValue(u"Lang", QStringLiteral("DEU"));
    rs.update();

    const std::vector<HistoryRecord> records = test::historyRecords(*db);
    // Three records and not more: the unchanged update left none, and this program's own write was
    // recorded once, not by both itself and a trigger. The checks below put this program's write
    // at index 0, before the insert and the first update.
    ASSERT_EQ(records.size(), 3u);
    EXPECT_EQ(records[0].how, "window");
    EXPECT_EQ(records[1].how, "other program");
    EXPECT_EQ(records[1].accountName, "webuser");
    EXPECT_EQ(records[2].how, "other program");
    EXPECT_EQ(records[2].changedBy, "root");
    ASSERT_EQ(records[2].changes.size(), 2u);
    EXPECT_EQ(records[2].changes[0].column, "Password");
    // The password change is recorded with its values withheld.
    EXPECT_TRUE(records[2].changes[0].valuesWithheld);
    EXPECT_EQ(records[2].changes[1].column, "Email");
    EXPECT_EQ(records[2].changes[1].newValue, QStringLiteral("t:web@example.org"));

    QString stored;
    // Every record's text columns are joined into one string to show that no password value
    // reached the table in any field.
    db->query(QStringLiteral("SELECT CONCAT_WS('|', ChangedBy, How, AccountName, Changes) FROM "
                             "AccountHistory"),
              {}, [&stored](const RowReader& row) { stored += row.value(0).toString(); });
    EXPECT_FALSE(stored.contains(QLatin1String("web-Secret")));
}

// Adding the triggers without the right TRIGGER says which right is missing.
TEST(MariaDbHistory, TriggersWithoutTheRightNameIt)
{
    TestDatabase server({accountRow(QStringLiteral("alice"))}, std::nullopt, Backend::Server);
    const QString staff = server.server()->addUser(
        QStringLiteral("staff"), kStaffPassword, QStringLiteral("SELECT, INSERT, UPDATE, DELETE"));
    // This user may write history records but lacks TRIGGER.
    asAdministrator(server, {QStringLiteral("GRANT SELECT, INSERT ON `%1`.AccountHistory TO "
                                            "'%2'@'127.0.0.1'")
                                 .arg(server.server()->name(), staff)});
    const std::shared_ptr<Database> db =
        Database::open(server.server()->tcpAddress(staff), kStaffPassword);
    try {
        AccountHistory::enableTriggers(*db);
        ADD_FAILURE() << "no refusal";
    } catch (const DatabaseError& error) {
        EXPECT_EQ(error.code(), DatabaseError::Code::RightMissing);
        EXPECT_TRUE(error.message().contains(QLatin1String("TRIGGER")))
            << error.message().toStdString();
    }
}

} // namespace
} // namespace brackwen

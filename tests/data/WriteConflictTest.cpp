#include "data/Database.h"
#include "data/DatabaseError.h"
#include "data/RecordSet.h"
#include "support/TestDatabase.h"

#include <QStringList>
#include <gtest/gtest.h>
#include <ostream>

namespace brackwen {
namespace {

using Code = DatabaseError::Code;
using test::accountRow;
using test::TestDatabase;

// A record set on one connection and a second writer on another connection to
// the same file, as when the cron import runs while the main window shows an
// account.
class SecondWriter : public ::testing::Test
{
protected:
    SecondWriter()
        : file({accountRow(QStringLiteral("alice")), accountRow(QStringLiteral("bob"))}),
          other(file.open())
    {
        rs.open(file.open());
    }

    // The stored value of a column of row ID 1.
    QVariant stored(const QString& column) const
    {
        QVariant value;
        other->execute(QStringLiteral("SELECT \"%1\" FROM Accounts WHERE ID = 1").arg(column), {},
                       [&value](const QVariantList& row) { value = row.value(0); });
        return value;
    }

    // Runs f, which must raise a WriteConflict, and gives it.
    template <typename F> WriteConflict expectConflict(F f)
    {
        try {
            f();
        } catch (const WriteConflict& conflict) {
            return conflict;
        } catch (const DatabaseError& error) {
            ADD_FAILURE() << "another error: " << error.message().toStdString();
            throw;
        }
        ADD_FAILURE() << "no conflict";
        return WriteConflict(Code::Conflict, {}, 0);
    }

    TestDatabase file;
    std::shared_ptr<Database> other;
    RecordSet rs;
};

struct WriterCase
{
    const char* name;
    const char* otherWrite; // run by the second writer on row ID 1 after the set read it
    std::vector<std::pair<const char*, QVariant>> edits; // the set's edits of row ID 1
    const char* conflicting; // the columns the conflict names, joined by ","; nullptr: none
};

void PrintTo(const WriterCase& c, std::ostream* os)
{
    *os << c.name;
}

class SecondWriterCases : public SecondWriter, public ::testing::WithParamInterface<WriterCase>
{
};

// A write checks the columns it changes against the values it read: a change
// by the other writer to one of them is a conflict and nothing is written; a
// change to other columns is kept beside the set's own.
TEST_P(SecondWriterCases, WriteChecksTheColumnsItChanges)
{
    const WriterCase& c = GetParam();
    std::map<QString, QVariant> before;
    for (const auto& [column, value] : c.edits) {
        before[QString::fromLatin1(column)] = stored(QString::fromLatin1(column));
    }
    other->execute(QString::fromLatin1(c.otherWrite));
    std::map<QString, QVariant> afterOther;
    for (const auto& [column, value] : c.edits) {
        afterOther[QString::fromLatin1(column)] = stored(QString::fromLatin1(column));
        rs.setValue(QString::fromLatin1(column), value);
    }
    const QVariant otherLang = stored(QStringLiteral("Lang"));

    if (!c.conflicting) {
        rs.update();
        for (const auto& [column, value] : c.edits) {
            EXPECT_EQ(stored(QString::fromLatin1(column)).toString(), value.toString()) << column;
        }
        EXPECT_EQ(stored(QStringLiteral("Lang")), otherLang);
        EXPECT_EQ(rs.value(u"Lang"), otherLang); // the set reads the row it wrote
        EXPECT_FALSE(rs.hasPendingEdits());
        return;
    }
    const WriteConflict conflict = expectConflict([&] { rs.update(); });
    EXPECT_EQ(conflict.code(), Code::Conflict);
    EXPECT_EQ(conflict.id(), 1);
    QStringList named;
    for (const ChangedColumn& column : conflict.columns()) {
        named << column.column;
        EXPECT_EQ(column.read, before[column.column]) << column.column.toStdString();
        EXPECT_EQ(column.stored, afterOther[column.column]) << column.column.toStdString();
    }
    EXPECT_EQ(named.join(u','), QString::fromLatin1(c.conflicting));
    EXPECT_TRUE(conflict.message().contains(QStringLiteral("another program")));
    // Nothing written; the edits stay in the row.
    for (const auto& [column, value] : c.edits) {
        EXPECT_EQ(stored(QString::fromLatin1(column)), afterOther[QString::fromLatin1(column)])
            << column;
        EXPECT_EQ(rs.value(QString::fromLatin1(column)), value) << column;
    }
    EXPECT_TRUE(rs.hasPendingEdits());
    EXPECT_EQ(rs.absolutePosition(), 1);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SecondWriterCases,
    ::testing::Values(
        WriterCase{"another column changed",
                   "UPDATE Accounts SET Lang = 'DEU' WHERE ID = 1",
                   {{"Email", QStringLiteral("mine@example.org")}},
                   nullptr},
        WriterCase{"the same value written again",
                   "UPDATE Accounts SET Password = 'secret' WHERE ID = 1",
                   {{"Password", QStringLiteral("mine")}},
                   nullptr},
        WriterCase{"the edited column changed",
                   "UPDATE Accounts SET Password = 'imported', Lang = 'DEU' WHERE ID = 1",
                   {{"Password", QStringLiteral("mine")}},
                   "Password"},
        WriterCase{"only the case of a name changed",
                   "UPDATE Accounts SET Username = 'ALICE' WHERE ID = 1",
                   {{"Username", QStringLiteral("alicia")}},
                   "Username"},
        WriterCase{"only the case of an e-mail changed",
                   "UPDATE Accounts SET Email = 'Alice@example.org' WHERE ID = 1",
                   {{"Email", QStringLiteral("mine@example.org")}},
                   "Email"},
        WriterCase{"null became a value",
                   "UPDATE Accounts SET Age = 30 WHERE ID = 1",
                   {{"Age", 20}},
                   "Age"},
        WriterCase{"a value became null",
                   "UPDATE Accounts SET LastIP = NULL WHERE ID = 1",
                   {{"LastIP", QStringLiteral("198.51.100.1")}},
                   "LastIP"},
        WriterCase{"a date changed",
                   "UPDATE Accounts SET LastConnectDate = '2024-03-08 07:00:00' WHERE ID = 1",
                   {{"LastConnectDate", QStringLiteral("2024-03-09 08:00:00")}},
                   "LastConnectDate"},
        WriterCase{"two edited, one changed",
                   "UPDATE Accounts SET plevel = 4, Lang = 'DEU' WHERE ID = 1",
                   {{"Email", QStringLiteral("mine@example.org")}, {"plevel", 2}, {"Age", 33}},
                   "plevel"}));

// Yes to the conflict: the set reads the row again, keeping its edits, and the
// next write stores them over the other writer's values, which it now checks.
TEST_F(SecondWriter, AfterReadingAgainTheEditsAreStoredOverTheOtherWrite)
{
    other->execute(QStringLiteral("UPDATE Accounts SET Password = 'imported', Lang = 'DEU' "
                                  "WHERE ID = 1"));
    rs.setValue(u"Password", QStringLiteral("mine"));
    expectConflict([&] { rs.update(); });

    EXPECT_TRUE(rs.rereadCurrent());
    EXPECT_EQ(rs.value(u"Password"), QStringLiteral("mine"));
    EXPECT_EQ(rs.value(u"Lang"), QStringLiteral("DEU"));
    // Changed once more before the second try: asked again.
    other->execute(QStringLiteral("UPDATE Accounts SET Password = 'again' WHERE ID = 1"));
    expectConflict([&] { rs.update(); });
    EXPECT_TRUE(rs.rereadCurrent());
    rs.update();

    EXPECT_EQ(stored(QStringLiteral("Password")), QStringLiteral("mine"));
    EXPECT_EQ(stored(QStringLiteral("Lang")), QStringLiteral("DEU"));
    EXPECT_FALSE(rs.hasPendingEdits());
}

// No to the conflict: the edits are dropped and the row shows as stored.
TEST_F(SecondWriter, DroppingTheEditsShowsTheStoredRow)
{
    other->execute(QStringLiteral("UPDATE Accounts SET Password = 'imported' WHERE ID = 1"));
    rs.setValue(u"Password", QStringLiteral("mine"));
    expectConflict([&] { rs.update(); });

    rs.cancelUpdate();
    EXPECT_TRUE(rs.rereadCurrent());
    EXPECT_EQ(rs.value(u"Password"), QStringLiteral("imported"));
    EXPECT_FALSE(rs.hasPendingEdits());
}

// Leaving a row meets the same check: the move does not happen.
TEST_F(SecondWriter, AMoveOffAConflictingRowStaysOnIt)
{
    other->execute(QStringLiteral("UPDATE Accounts SET Email = 'x@example.org' WHERE ID = 1"));
    rs.setValue(u"Email", QStringLiteral("mine@example.org"));
    expectConflict([&] { rs.moveNext(); });
    EXPECT_EQ(rs.absolutePosition(), 1);
    EXPECT_EQ(rs.value(u"Email"), QStringLiteral("mine@example.org"));
}

// A row deleted by the other writer is a conflict of its own; it may be stored
// as a new account holding its values and the edits, or its edits dropped.
TEST_F(SecondWriter, ADeletedRowIsReportedAndCanBeStoredAsANewRow)
{
    other->execute(QStringLiteral("DELETE FROM Accounts WHERE ID = 1"));
    rs.setValue(u"Email", QStringLiteral("back@example.org"));
    const WriteConflict conflict = expectConflict([&] { rs.update(); });
    EXPECT_TRUE(conflict.deleted());
    EXPECT_EQ(conflict.code(), Code::RowDeleted);
    EXPECT_FALSE(rs.rereadCurrent());
    EXPECT_EQ(rs.value(u"Email"), QStringLiteral("back@example.org"));

    rs.addCurrentAsNew();
    EXPECT_EQ(rs.recordCount(), 2);
    EXPECT_EQ(rs.absolutePosition(), 2);
    rs.update();

    const qint64 id = rs.value(u"ID").toLongLong();
    EXPECT_EQ(id, 3);
    QVariantMap row;
    for (const QVariantMap& r : file.rows()) {
        if (r.value(QStringLiteral("ID")).toLongLong() == id) {
            row = r;
        }
    }
    EXPECT_EQ(row.value(QStringLiteral("Username")), QStringLiteral("alice"));
    EXPECT_EQ(row.value(QStringLiteral("Email")), QStringLiteral("back@example.org"));
    EXPECT_EQ(row.value(QStringLiteral("Signdate")), QStringLiteral("2024-01-15 10:30:00"));
    EXPECT_EQ(row.value(QStringLiteral("plevel")), 1);
    EXPECT_FALSE(row.value(QStringLiteral("Age")).isValid());
    EXPECT_EQ(file.rowCount(), 2);
}

TEST_F(SecondWriter, ADeletedRowAddedAsNewAndCancelledLeavesTheSet)
{
    other->execute(QStringLiteral("DELETE FROM Accounts WHERE ID = 1"));
    rs.setValue(u"Email", QStringLiteral("back@example.org"));
    expectConflict([&] { rs.update(); });
    rs.addCurrentAsNew();
    rs.cancelUpdate();
    EXPECT_EQ(rs.recordCount(), 1);
    EXPECT_EQ(rs.value(u"Username"), QStringLiteral("bob"));
    EXPECT_EQ(file.rowCount(), 1);
}

// A write that meets the other writer's lock waits, then says the database is
// busy; the edits stay and are stored once the lock is gone. (The other writer
// holds the same account: a file locks as a whole, a server by row.)
TEST_F(SecondWriter, ALockedDatabaseIsReportedBusyAndTheEditsStay)
{
    rs.database()->setBusyTimeout(50);
    rs.setValue(u"Email", QStringLiteral("mine@example.org"));
    {
        Transaction writing(*other);
        other->execute(QStringLiteral("UPDATE Accounts SET Lang = 'DEU' WHERE ID = 1"));
        try {
            rs.update();
            ADD_FAILURE() << "no error";
        } catch (const DatabaseError& error) {
            EXPECT_EQ(error.code(), Code::Busy);
            EXPECT_TRUE(error.message().contains(QStringLiteral("busy")));
        }
        EXPECT_TRUE(rs.hasPendingEdits());
        writing.commit();
    }
    rs.update();
    EXPECT_EQ(stored(QStringLiteral("Email")), QStringLiteral("mine@example.org"));
}

} // namespace
} // namespace brackwen

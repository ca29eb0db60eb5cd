/*
 * Checks RecordSet, the cursor over Accounts rows, against a test database. It covers moving and
 * positions, paging, lookup of fields by name, and pending edits that are stored on update or when
 * the cursor moves. It also covers refused values, added and deleted rows, resync, find, bound
 * queries, cancelled reads, and closed or empty sets. Most tests share RecordSetTest, which opens
 * a three-row table (alice, bob and carol with IDs 1 to 3) and counts current-row changes through
 * the handler. Others build large tables to exercise long reads and RowLoader's helper thread.
 */
#include "data/RecordSet.h"

#include "data/DatabaseError.h"
#include "data/RowLoader.h"
#include "support/TestDatabase.h"

#include <functional>
#include <gtest/gtest.h>
#include <ostream>
#include <thread>

namespace brackwen {
namespace {

using Code = DatabaseError::Code;
using test::accountRow;
using test::TestDatabase;

// Runs f and checks that it throws a DatabaseError with the given code.
template <typename F> void expectError(Code code, F f, const char* what = "")
{
    // A missing throw is a test failure labelled with what. An exception of another type is not
    // caught here.
    try {
        f();
        ADD_FAILURE() << what << ": no error";
    } catch (const DatabaseError& error) {
        EXPECT_EQ(error.code(), code) << what << ": " << error.message().toStdString();
    }
}

class RecordSetTest : public ::testing::Test
{
protected:
    // Opens a file database holding alice, bob and carol. The handler is installed before open, so
    // the first row becoming current is counted, and changes is already 1 when each test starts.
    RecordSetTest()
        : file({accountRow(QStringLiteral("alice")), accountRow(QStringLiteral("bob")),
                accountRow(QStringLiteral("carol"))})
    {
        rs.setCurrentChangedHandler([this]() { ++changes; });
        rs.open(file.open());
    }

    QString name() const { return rs.value(u"Username").toString(); }
    QString storedName(qint64 id) const
    {
        for (const QVariantMap& row : file.rows()) {
            if (row.value(QStringLiteral("ID")).toLongLong() == id) {
                return row.value(QStringLiteral("Username")).toString();
            }
        }
        return QStringLiteral("<none>");
    }

    TestDatabase file;
    RecordSet rs;
    int changes = 0;
};

// Eight handler calls: one from open and one for each of the seven moves that succeed. The two
// moves refused at the ends add none.
TEST_F(RecordSetTest, MovesThroughTheRowsWithPositionsAndEnds)
{
    EXPECT_EQ(changes, 1); // open made the first row current
    EXPECT_EQ(rs.recordCount(), 3);
    EXPECT_EQ(name(), QStringLiteral("alice"));
    EXPECT_EQ(rs.absolutePosition(), 1);
    EXPECT_FALSE(rs.bof());

    rs.moveNext();
    rs.moveNext();
    EXPECT_EQ(name(), QStringLiteral("carol"));
    EXPECT_EQ(rs.absolutePosition(), 3);
    rs.moveNext();
    EXPECT_TRUE(rs.eof());
    // Past the last row, both the position and the page report kPosEof.
    EXPECT_EQ(rs.absolutePosition(), RecordSet::kPosEof);
    EXPECT_EQ(rs.absolutePage(), RecordSet::kPosEof);
    expectError(
        Code::NoCurrentRow, [&] { rs.moveNext(); }, "moveNext at EOF");
    expectError(
        Code::NoCurrentRow, [&] { rs.value(u"Username"); }, "value at EOF");

    // From EOF, movePrevious returns to the last row.
    rs.movePrevious();
    EXPECT_EQ(name(), QStringLiteral("carol"));
    rs.moveFirst();
    rs.movePrevious();
    EXPECT_TRUE(rs.bof());
    EXPECT_EQ(rs.absolutePosition(), RecordSet::kPosBof);
    expectError(
        Code::NoCurrentRow, [&] { rs.movePrevious(); }, "movePrevious at BOF");
    rs.moveLast();
    EXPECT_EQ(name(), QStringLiteral("carol"));
    EXPECT_EQ(changes, 8); // open and seven moves
}

// 3 fixture rows plus 8 inserted make 11. Positions 1 to 10 are page 1, and position 11 starts
// page 2.
TEST_F(RecordSetTest, PagesHoldTenRows)
{
    for (int i = 0; i < 8; ++i) {
        file.insert(accountRow(QStringLiteral("extra%1").arg(i)));
    }
    // The inserted rows only appear after a reopen with a query.
    rs.open(AccountQuery::all());
    EXPECT_EQ(rs.absolutePage(), 1);
    for (int i = 0; i < 9; ++i) {
        rs.moveNext();
    }
    EXPECT_EQ(rs.absolutePosition(), 10);
    EXPECT_EQ(rs.absolutePage(), 1);
    rs.moveNext();
    EXPECT_EQ(rs.absolutePosition(), 11);
    EXPECT_EQ(rs.absolutePage(), 2);
}

// Column names match in any case. plevel reads back as qlonglong, LastConnectDate as text, and a
// NULL Age as an invalid QVariant. Unknown names fail with UnknownColumn on both read and write.
TEST_F(RecordSetTest, FieldsAreReachedByNameInAnyCaseAndKeepTheirStoredKinds)
{
    for (const char16_t* spelling : {u"email", u"Email", u"EMAIL"}) {
        EXPECT_EQ(rs.value(spelling).toString(), QStringLiteral("alice@example.org"));
    }
    for (const char16_t* spelling : {u"plevel", u"Plevel", u"PLEVEL"}) {
        EXPECT_EQ(rs.value(spelling), QVariant::fromValue<qlonglong>(1));
    }
    EXPECT_EQ(rs.value(u"LASTCONNECTDATE"), QVariant(QStringLiteral("2024-03-07 21:15:02")));
    EXPECT_TRUE(rs.isNull(u"Age"));
    EXPECT_FALSE(rs.value(u"Age").isValid());
    expectError(Code::UnknownColumn, [&] { rs.value(u"Nickname"); });
    expectError(Code::UnknownColumn, [&] { rs.setValue(u"Nickname", 1); });
}

TEST_F(RecordSetTest, UpdateStoresOnlyTheChangedColumns)
{
    // The text is converted on storing; after update it reads back as qlonglong 4.
    rs.setValue(u"PLEVEL", QStringLiteral("4"));
    EXPECT_TRUE(rs.hasPendingEdits());
    // Another connection changes another column of the same row meanwhile.
    file.open()->execute(QStringLiteral("UPDATE Accounts SET Email = ? WHERE ID = 1"),
                         {QStringLiteral("new@example.org")});
    // Runs after a second connection has changed Email on the same row. Email keeps that change
    // below only if update writes just the edited column.
    rs.update();
    EXPECT_FALSE(rs.hasPendingEdits());
    EXPECT_EQ(rs.value(u"plevel"), QVariant::fromValue<qlonglong>(4));
    const QVariantMap stored = file.rows().front();
    EXPECT_EQ(stored.value(QStringLiteral("plevel")), QVariant::fromValue<qlonglong>(4));
    EXPECT_EQ(stored.value(QStringLiteral("Email")).toString(), QStringLiteral("new@example.org"));
}

TEST_F(RecordSetTest, MovingOffARowStoresItsEdits)
{
    rs.setValue(u"Username", QStringLiteral("alicia"));
    // Entered as month/day/year with a 12-hour clock, and expected in storage as 2026-12-13
    // 21:05:00.
    rs.setValue(u"Signdate", QStringLiteral("12/13/26 9:05:00 PM"));
    rs.moveNext();
    EXPECT_EQ(storedName(1), QStringLiteral("alicia"));
    EXPECT_EQ(file.rows().front().value(QStringLiteral("Signdate")).toString(),
              QStringLiteral("2026-12-13 21:05:00"));
    rs.movePrevious();
    EXPECT_EQ(name(), QStringLiteral("alicia"));
}

// A value that cannot be converted to its column type fails every operation that would store it.
// Each fails with ConversionRefused naming the column and the value, and the position, the edits
// and the handler count stay as they were.
TEST_F(RecordSetTest, ARefusedValueKeepsEditsAndRowAndNamesTheColumn)
{
    rs.moveNext();
    rs.setValue(u"Username", QStringLiteral("robert"));
    rs.setValue(u"TotalConnectTime", QStringLiteral("lots"));
    const int changesBefore = changes;
    for (const auto& [what, operation] : std::vector<std::pair<const char*, std::function<void()>>>{
             {"update", [&] { rs.update(); }},
             {"moveNext", [&] { rs.moveNext(); }},
             {"moveFirst", [&] { rs.moveFirst(); }},
             {"find", [&] { rs.find(QStringLiteral("ID = 1")); }},
             {"addNew", [&] { rs.addNew(); }}}) {
        try {
            operation();
            ADD_FAILURE() << what << " stored a refused value";
        } catch (const DatabaseError& error) {
            EXPECT_EQ(error.code(), Code::ConversionRefused) << what;
            EXPECT_TRUE(error.message().contains(QStringLiteral("TotalConnectTime"))) << what;
            EXPECT_TRUE(error.message().contains(QStringLiteral("lots"))) << what;
        }
        // Position 2 is bob's row throughout the loop.
        EXPECT_EQ(rs.absolutePosition(), 2) << what;
        EXPECT_EQ(rs.value(u"Username").toString(), QStringLiteral("robert")) << what;
        EXPECT_EQ(rs.value(u"TotalConnectTime").toString(), QStringLiteral("lots")) << what;
    }
    EXPECT_EQ(changes, changesBefore);
    EXPECT_EQ(storedName(2), QStringLiteral("bob")); // nothing of the row was written

    // Once the value converts, the next move stores the whole row, username included.
    rs.setValue(u"TotalConnectTime", QStringLiteral("90"));
    rs.moveNext();
    EXPECT_EQ(storedName(2), QStringLiteral("robert"));
}

TEST_F(RecordSetTest, CancelUpdateDropsTheEdits)
{
    rs.setValue(u"Username", QStringLiteral("mallory"));
    rs.cancelUpdate();
    EXPECT_FALSE(rs.hasPendingEdits());
    EXPECT_EQ(name(), QStringLiteral("alice"));
    rs.moveNext();
    EXPECT_EQ(storedName(1), QStringLiteral("alice"));
}

// addNew appends an empty row with a null ID at the end. update writes it and reads back the ID
// the database gave it, 4 after IDs 1 to 3.
TEST_F(RecordSetTest, AddNewStoresTheRowWithTheIdTheDatabaseGives)
{
    rs.moveNext();
    rs.addNew();
    EXPECT_TRUE(rs.isNull(u"ID"));
    EXPECT_EQ(rs.recordCount(), 4);
    EXPECT_EQ(rs.absolutePosition(), 4);
    rs.setValue(u"Username", QStringLiteral("dave"));
    rs.setValue(u"plevel", QStringLiteral("2"));
    rs.update();
    EXPECT_EQ(rs.value(u"ID"), QVariant::fromValue<qlonglong>(4));
    EXPECT_EQ(storedName(4), QStringLiteral("dave"));

    // Moving off an added row stores it too.
    rs.addNew();
    rs.setValue(u"Username", QStringLiteral("erin"));
    // Moving to the first row stores the added row, which receives ID 5.
    rs.moveFirst();
    EXPECT_EQ(storedName(5), QStringLiteral("erin"));
    EXPECT_EQ(file.rowCount(), 5);
    EXPECT_EQ(rs.recordCount(), 5);
}

// Cancelling an added row removes it from the set and makes the row that was current before addNew
// current again, bob here. Nothing is written.
TEST_F(RecordSetTest, CancellingAnAddedRowReturnsToTheRowBefore)
{
    rs.moveNext();
    rs.addNew();
    rs.setValue(u"Username", QStringLiteral("ghost"));
    rs.cancelUpdate();
    EXPECT_EQ(name(), QStringLiteral("bob"));
    EXPECT_EQ(rs.recordCount(), 3);
    EXPECT_EQ(file.rowCount(), 3);
}

TEST_F(RecordSetTest, IdIsGivenByTheDatabase)
{
    rs.setValue(u"id", QStringLiteral("1")); // writing back its own value is harmless
    EXPECT_FALSE(rs.hasPendingEdits());
    // Any value other than the row's own ID is refused with WriteRefused.
    expectError(Code::WriteRefused, [&] { rs.setValue(u"ID", 7); });
}

// Deleting bob drops his pending edit with the row and makes carol current. Deleting carol, the
// last row, leaves the set at EOF.
TEST_F(RecordSetTest, DeleteRemovesTheRowAndStandsOnTheNext)
{
    rs.moveNext();
    rs.setValue(u"Username", QStringLiteral("edited"));
    rs.deleteCurrent();
    EXPECT_EQ(rs.recordCount(), 2);
    EXPECT_EQ(name(), QStringLiteral("carol"));
    EXPECT_EQ(storedName(2), QStringLiteral("<none>"));
    rs.deleteCurrent();
    EXPECT_TRUE(rs.eof());
    EXPECT_EQ(file.rowCount(), 1);
}

// resync rereads only the rows the set already holds. Changes show, deleted rows drop out, and
// rows inserted elsewhere stay out.
TEST_F(RecordSetTest, ResyncReadsOtherWritersChangesAndDropsDeletedRows)
{
    rs.moveLast(); // carol, ID 3
    const std::shared_ptr<Database> other = file.open();
    other->execute(QStringLiteral("UPDATE Accounts SET Username = ? WHERE ID = 3"),
                   {QStringLiteral("caroline")});
    other->execute(QStringLiteral("DELETE FROM Accounts WHERE ID = 1"));
    other->execute(QStringLiteral("INSERT INTO Accounts (Username) VALUES (?)"),
                   {QStringLiteral("newcomer")});
    rs.resync();
    EXPECT_EQ(rs.recordCount(), 2); // new rows come with the next open, not with a resync
    EXPECT_EQ(name(), QStringLiteral("caroline"));
    // With alice gone, caroline moves from position 3 to position 2.
    EXPECT_EQ(rs.absolutePosition(), 2);

    // The current row deleted meanwhile: the next row is current.
    rs.moveFirst();
    // bob, current after moveFirst, is deleted elsewhere. After resync the next row, caroline, is
    // current.
    other->execute(QStringLiteral("DELETE FROM Accounts WHERE ID = 2"));
    rs.resync();
    EXPECT_EQ(name(), QStringLiteral("caroline"));
}

// 1500 inserts after the 3 fixture rows give IDs 1 to 1503. Deleting the even IDs leaves the 752
// odd ones.
TEST_F(RecordSetTest, ResyncOfALargeSetKeepsOrderAndCurrentRow)
{
    const std::shared_ptr<Database> db = file.open();
    {
        Transaction transaction(*db);
        for (int i = 0; i < 1500; ++i) {
            TestDatabase::insert(*db, accountRow(QStringLiteral("user%1").arg(i)));
        }
        transaction.commit();
    }
    // The true flag sorts descending, so after ID 1000 the next row is 999 and the one before is
    // 1001.
    rs.open(test::rowsOrderedBy({{QStringLiteral("ID"), true}}));
    // Row 1000 is deleted below, so resync has to move to the next row in the set's order.
    rs.find(QStringLiteral("ID = 1000"));
    db->execute(QStringLiteral("DELETE FROM Accounts WHERE ID % 2 = 0"));
    db->execute(QStringLiteral("UPDATE Accounts SET Username = 'changed' WHERE ID = 999"));
    rs.resync();
    EXPECT_EQ(rs.recordCount(), 752);
    EXPECT_EQ(rs.value(u"ID"), QVariant::fromValue<qlonglong>(999)); // the next row in the set
    EXPECT_EQ(name(), QStringLiteral("changed"));
    rs.movePrevious();
    EXPECT_EQ(rs.value(u"ID"), QVariant::fromValue<qlonglong>(1001));
}

// resync first stores the pending username and then rereads it, so both the set and the table show
// the edit.
TEST_F(RecordSetTest, ResyncStoresPendingEditsFirst)
{
    rs.setValue(u"Username", QStringLiteral("kept"));
    rs.resync();
    EXPECT_EQ(name(), QStringLiteral("kept"));
    EXPECT_EQ(storedName(1), QStringLiteral("kept"));
}

// Another connection deletes alice before the edit. The update fails with RowDeleted, and the set
// keeps both showing and holding the edit.
TEST_F(RecordSetTest, AWriteToARowDeletedMeanwhileIsRefusedAndKeepsTheEdits)
{
    file.open()->execute(QStringLiteral("DELETE FROM Accounts WHERE ID = 1"));
    rs.setValue(u"Username", QStringLiteral("late"));
    expectError(Code::RowDeleted, [&] { rs.update(); });
    EXPECT_EQ(name(), QStringLiteral("late"));
    EXPECT_TRUE(rs.hasPendingEdits());
}

// find keeps locating rows by ID after a delete shifts positions and after addNew appends a row.
TEST_F(RecordSetTest, FindStaysRightAfterRowsAreAddedAndDeleted)
{
    rs.find(QStringLiteral("ID = 3"));
    EXPECT_EQ(name(), QStringLiteral("carol"));

    rs.moveFirst();
    rs.deleteCurrent(); // alice; bob and carol move up one place
    rs.moveFirst();
    rs.find(QStringLiteral("ID = 3"));
    EXPECT_EQ(name(), QStringLiteral("carol"));
    EXPECT_EQ(rs.absolutePosition(), 2);

    rs.addNew();
    rs.setValue(u"Username", QStringLiteral("dave"));
    rs.update();
    const qint64 daveId = rs.value(u"ID").toLongLong();
    rs.moveFirst();
    rs.find(QStringLiteral("ID = %1").arg(daveId));
    EXPECT_EQ(name(), QStringLiteral("dave"));
    rs.moveFirst();
    // alice was deleted, so a search from the first row runs past the end.
    rs.find(QStringLiteral("ID = 1"));
    EXPECT_TRUE(rs.eof());
}

struct FindCase
{
    const char* criterion;
    int startPosition; // 1-based
    // A 1-based position, or kPosEof when the search runs past the end.
    int expectedPosition;
};

void PrintTo(const FindCase& c, std::ostream* os)
{
    *os << '"' << c.criterion << "\" from row " << c.startPosition;
}

class RecordSetFind : public RecordSetTest, public ::testing::WithParamInterface<FindCase>
{
};

// The search starts at the current row itself, so ID = 2 from row 2 stays on row 2, while ID = 1
// from row 2 reaches EOF. Spacing and the case of ID do not matter.
TEST_P(RecordSetFind, SearchesForwardFromTheCurrentRowItselfIncluded)
{
    const FindCase& c = GetParam();
    rs.moveFirst();
    for (int i = 1; i < c.startPosition; ++i) {
        rs.moveNext();
    }
    rs.find(QString::fromUtf8(c.criterion));
    EXPECT_EQ(rs.absolutePosition(), c.expectedPosition);
}

INSTANTIATE_TEST_SUITE_P(Cases, RecordSetFind,
                         ::testing::Values(FindCase{"ID = 3", 1, 3}, FindCase{"id=2", 1, 2},
                                           FindCase{"  ID =   2 ", 2, 2},
                                           FindCase{"ID = 1", 2, RecordSet::kPosEof},
                                           FindCase{"ID = 99", 1, RecordSet::kPosEof},
                                           FindCase{"ID = 3", 4, RecordSet::kPosEof}));

// Only the form ID = integer is accepted. Every refused criterion leaves the position at 1.
TEST_F(RecordSetTest, FindRefusesOtherCriteria)
{
    for (const char* criterion : {"Username = 'bob'", "ID = x", "ID 3", "ID = 3 OR 1=1", ""}) {
        expectError(
            Code::BadCriterion, [&] { rs.find(QString::fromUtf8(criterion)); }, criterion);
    }
    EXPECT_EQ(rs.absolutePosition(), 1);
}

// The value in rowsWhere is bound, so BOB matches bob by folding and SQL-like text is just a name
// with no match. An unknown column in a condition or in an ordering fails with QueryRefused and
// leaves the set closed. The table keeps its 3 rows.
TEST_F(RecordSetTest, AQueryRunsWithItsValuesBound)
{
    rs.close();
    rs.open(test::rowsWhere(QStringLiteral("Username"), QStringLiteral("BOB")));
    EXPECT_EQ(rs.recordCount(), 1);
    EXPECT_EQ(name(), QStringLiteral("bob"));

    rs.open(
        test::rowsWhere(QStringLiteral("Username"), QStringLiteral("x'; DROP TABLE Accounts; --")));
    EXPECT_EQ(rs.recordCount(), 0);
    expectError(Code::QueryRefused,
                [&] { rs.open(test::rowsWhere(QStringLiteral("Usrname"), QStringLiteral("x"))); });
    EXPECT_FALSE(rs.isOpen());
    expectError(Code::QueryRefused,
                [&] { rs.open(test::rowsOrderedBy({{QStringLiteral("NoSuchColumn")}})); });
    EXPECT_EQ(file.rowCount(), 3);
}

// A read stopped through its progress leaves the set as it was: rows, current
// row, pending edits and connection; on the same database or another one.
TEST_F(RecordSetTest, ACancelledOpenLeavesTheSetAsItWas)
{
    rs.moveNext();
    rs.setValue(u"Email", QStringLiteral("bob@new.org"));
    const std::shared_ptr<Database> db = rs.database();
    const int changesBefore = changes;
    // A second database with one row, used for a cancelled open that would switch the set to
    // another connection.
    TestDatabase other({accountRow(QStringLiteral("zed"))});
    int asked = 0;
    // Returns false the first time it is asked, which stops the read.
    const ReadProgress cancelAtOnce = [&asked](qint64, qint64) {
        ++asked;
        return false;
    };
    expectError(Code::Cancelled, [&] {
        rs.open(test::rowsWhere(QStringLiteral("Username"), QStringLiteral("carol")), cancelAtOnce);
    });
    expectError(Code::Cancelled, [&] { rs.open(other.open(), AccountQuery::all(), cancelAtOnce); });
    // Progress was asked once for each of the two opens.
    EXPECT_EQ(asked, 2);
    EXPECT_EQ(changes, changesBefore);
    EXPECT_EQ(rs.database(), db);
    EXPECT_EQ(rs.recordCount(), 3);
    EXPECT_EQ(rs.absolutePosition(), 2);
    EXPECT_EQ(name(), QStringLiteral("bob"));
    EXPECT_TRUE(rs.hasPendingEdits());
    // The edit made before both cancelled opens is still pending and is stored to bob's row.
    rs.update();
    EXPECT_EQ(file.rows()[1].value(QStringLiteral("Email")), QStringLiteral("bob@new.org"));
}

// Adds users user0, user1, ... in one transaction.
void insertNumberedUsers(Database& db, int count)
{
    // All inserts share one Transaction, which is committed after the last one.
    Transaction transaction(db);
    for (int i = 0; i < count; ++i) {
        TestDatabase::insert(db, accountRow(QStringLiteral("user%1").arg(i)));
    }
    transaction.commit();
}

// A long read looks at its progress while the database works, not only before
// it starts: stopped at the third look, the statement ends midway, and the
// connection serves the next read as ever.
TEST(RecordSetLongRead, StopsMidwayAndTheConnectionGoesOn)
{
    constexpr int kRows = 2000;
    TestDatabase file;
    const std::shared_ptr<Database> db = file.open();
    insertNumberedUsers(*db, kRows);
    RecordSet rs;
    int asked = 0;
    qint64 read = -1;
    expectError(Code::Cancelled, [&] {
        rs.open(db, AccountQuery::all(), [&](qint64 rowsRead, qint64) {
            read = rowsRead;
            // Returns true on the first two looks and false on the third.
            return ++asked < 3;
        });
    });
    EXPECT_EQ(asked, 3);
    // rowsRead at the stop lies strictly between 0 and the full count, so the read was stopped
    // midway.
    EXPECT_GT(read, 0);
    EXPECT_LT(read, kRows);
    // The set was never open before, so a cancelled open leaves it closed.
    EXPECT_FALSE(rs.isOpen());

    // Sorted descending as text, user999 comes first among user0 to user1999.
    rs.open(db, test::rowsOrderedBy({{QStringLiteral("Username"), true}}));
    EXPECT_EQ(rs.recordCount(), kRows);
    EXPECT_EQ(rs.value(u"Username"), QStringLiteral("user999"));
}

// A read of a large table packs its rows on a second thread while it reads:
// every row arrives, in order and found by its ID; a read stopped midway
// leaves the set as it was, and the next read goes on as ever.
TEST(RecordSetLongRead, ALargeTableReadWhilePackingElsewhereKeepsEveryRow)
{
    constexpr int kRows = 25000;
    TestDatabase file;
    const std::shared_ptr<Database> db = file.open();
    insertNumberedUsers(*db, kRows);
    RecordSet rs;
    // The helper batch counter is read before the open, so only batches from this read count.
    const qint64 helperBatches = RowLoader::helperBatches();
    rs.open(db);
    ASSERT_EQ(rs.recordCount(), kRows);
    // The rows were packed on the second thread: a file database knows its row
    // count before the read (a server's is an estimate, which may fall short
    // of the count that asks for a helper).
    if (file.backend() == test::Backend::File && std::thread::hardware_concurrency() > 1) {
        EXPECT_GT(RowLoader::helperBatches(), helperBatches);
    }
    std::vector<qint64> ids;
    int i = 0;
    // Under the default query the rows come in insert order, user0 onward.
    for (rs.moveFirst(); !rs.eof(); rs.moveNext(), ++i) {
        ASSERT_EQ(rs.value(u"Username"), QStringLiteral("user%1").arg(i));
        ids.push_back(rs.value(u"ID").toLongLong());
    }
    ASSERT_EQ(i, kRows);
    // Takes every 997th row and finds it by ID from the first row; its position must be its index
    // plus one.
    for (std::size_t at = 0; at < ids.size(); at += 997) {
        rs.moveFirst();
        rs.find(QStringLiteral("ID = %1").arg(ids[at]));
        ASSERT_EQ(rs.absolutePosition(), int(at) + 1);
    }
    rs.moveLast();
    const qint64 lastId = rs.value(u"ID").toLongLong();

    int asked = 0;
    expectError(Code::Cancelled, [&] {
        rs.open(db, AccountQuery::all(), [&asked](qint64, qint64) { return ++asked < 3; });
    });
    // The cancelled reopen keeps the full set, with the last row still current.
    EXPECT_EQ(rs.recordCount(), kRows);
    EXPECT_EQ(rs.value(u"ID").toLongLong(), lastId);
    rs.open(db, test::rowsOrderedBy({{QStringLiteral("Username"), true}}));
    EXPECT_EQ(rs.recordCount(), kRows);
    EXPECT_EQ(rs.value(u"Username"), QStringLiteral("user9999"));
}

// Names with quotes, SQL comment marks and wildcard characters are stored as both Username and
// Password. Each is found again by an equality query and reads back unchanged, and the table grows
// by exactly 4 rows.
TEST_F(RecordSetTest, HostileNamesAreStoredAndFoundBackUnchanged)
{
    const QStringList names{QStringLiteral("O'Brien"), QStringLiteral("'; DROP TABLE Accounts; --"),
                            QStringLiteral("Robert\"); --"), QStringLiteral("%_*?")};
    for (const QString& hostile : names) {
        rs.addNew();
        rs.setValue(u"Username", hostile);
        rs.setValue(u"Password", hostile);
        rs.update();
    }
    for (const QString& hostile : names) {
        rs.close();
        rs.open(test::rowsWhere(QStringLiteral("Username"), hostile));
        ASSERT_EQ(rs.recordCount(), 1) << hostile.toStdString();
        EXPECT_EQ(name(), hostile);
        EXPECT_EQ(rs.value(u"Password").toString(), hostile);
    }
    EXPECT_EQ(file.rowCount(), 3 + int(names.size()));
}

// An operation of the record set by name.
struct Operation
{
    const char* first; // the name
    // Runs the named operation on the given set.
    std::function<void(RecordSet&)> second;
};

void PrintTo(const Operation& c, std::ostream* os)
{
    *os << c.first;
}

// Every operation on a closed set reports NotOpen.
class ClosedRecordSet : public RecordSetTest, public ::testing::WithParamInterface<Operation>
{
};

// close drops pending edits. After that, every operation, including the queries eof, bof and
// recordCount, fails with NotOpen.
TEST_P(ClosedRecordSet, ReportsNotOpen)
{
    rs.close();
    EXPECT_FALSE(rs.isOpen());
    EXPECT_FALSE(rs.hasPendingEdits());
    expectError(
        Code::NotOpen, [&] { GetParam().second(rs); }, GetParam().first);
}

// Each instance is named after its operation.
INSTANTIATE_TEST_SUITE_P(
    Operations, ClosedRecordSet,
    ::testing::Values(Operation{"moveFirst", [](RecordSet& r) { r.moveFirst(); }},
                      Operation{"moveNext", [](RecordSet& r) { r.moveNext(); }},
                      Operation{"movePrevious", [](RecordSet& r) { r.movePrevious(); }},
                      Operation{"moveLast", [](RecordSet& r) { r.moveLast(); }},
                      Operation{"eof", [](RecordSet& r) { r.eof(); }},
                      Operation{"bof", [](RecordSet& r) { r.bof(); }},
                      Operation{"value", [](RecordSet& r) { r.value(u"ID"); }},
                      Operation{"setValue", [](RecordSet& r) { r.setValue(u"Age", 3); }},
                      Operation{"addNew", [](RecordSet& r) { r.addNew(); }},
                      Operation{"update", [](RecordSet& r) { r.update(); }},
                      Operation{"cancelUpdate", [](RecordSet& r) { r.cancelUpdate(); }},
                      Operation{"deleteCurrent", [](RecordSet& r) { r.deleteCurrent(); }},
                      Operation{"resync", [](RecordSet& r) { r.resync(); }},
                      Operation{"find", [](RecordSet& r) { r.find(QStringLiteral("ID = 1")); }},
                      Operation{"recordCount", [](RecordSet& r) { r.recordCount(); }},
                      Operation{"absolutePosition", [](RecordSet& r) { r.absolutePosition(); }},
                      Operation{"absolutePage", [](RecordSet& r) { r.absolutePage(); }}),
    [](const auto& p) { return std::string(p.param.first); });

// An empty table stands at both EOF and BOF. Moves to either end and find are allowed, while
// anything that needs a current row fails with NoCurrentRow. resync and addNew still work, and the
// added row is stored.
TEST(RecordSetEmpty, AnEmptyTableStandsAtBothEnds)
{
    TestDatabase file;
    RecordSet rs;
    rs.open(file.open());
    EXPECT_TRUE(rs.eof());
    EXPECT_TRUE(rs.bof());
    EXPECT_EQ(rs.recordCount(), 0);
    EXPECT_EQ(rs.absolutePosition(), RecordSet::kPosEof);
    rs.moveFirst();
    rs.moveLast();
    rs.find(QStringLiteral("ID = 1"));
    EXPECT_TRUE(rs.eof());
    for (const auto& [what, operation] : std::vector<Operation>{
             {"moveNext", [](RecordSet& r) { r.moveNext(); }},
             {"movePrevious", [](RecordSet& r) { r.movePrevious(); }},
             {"value", [](RecordSet& r) { r.value(u"Username"); }},
             {"setValue", [](RecordSet& r) { r.setValue(u"Username", QStringLiteral("x")); }},
             {"update", [](RecordSet& r) { r.update(); }},
             {"deleteCurrent", [](RecordSet& r) { r.deleteCurrent(); }}}) {
        expectError(
            Code::NoCurrentRow, [&] { operation(rs); }, what);
    }
    rs.resync();
    rs.addNew();
    rs.setValue(u"Username", QStringLiteral("first"));
    rs.update();
    EXPECT_EQ(rs.recordCount(), 1);
    EXPECT_EQ(file.rowCount(), 1);
}

} // namespace
} // namespace brackwen

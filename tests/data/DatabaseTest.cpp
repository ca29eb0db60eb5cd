/*
 * Tests the database layer: opening, creating and encrypting account files, running statements and
 * transactions, and planning reads for record sets. Each failure to open is reported with its own
 * error code, and its message names the file but never the password. Creating a file refuses an
 * existing path and makes the file readable by its owner alone. Encryption hides names and the
 * header from the file's bytes. planRead decides whether a sorted read leaves the sort to the
 * engine or returns the rows unsorted with sortAfter terms. The RecordSet that sorts them
 * afterwards must give exactly the order the engine would.
 */
#include "data/Database.h"

#include "data/DatabaseError.h"
#include "data/RecordSet.h"
#include "data/sqlite/SqliteDatabase.h"
#include "support/TestDatabase.h"

#include <QDir>
#include <QFile>
#include <functional>
#include <gtest/gtest.h>
#include <ostream>
#include <sqlcipher/sqlite3.h>
#include <sys/stat.h>

namespace brackwen {
namespace {

using Code = DatabaseError::Code;
using test::accountRow;
using test::TestDatabase;

// A password with letters, digits and a symbol; the failure tests check that it never shows in an
// error message or in what().
const QString kPassword = QStringLiteral("Tr0ub4dor&3");

// ASSERT_TRUE only returns from this helper on failure, so the calling test goes on even if the
// file was not written.
void writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

// Makes a plain SQLite file with the given schema, bypassing the program.
void makeSqliteFile(const QString& path, const char* schema)
{
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(path.toUtf8().constData(), &db), SQLITE_OK);
    EXPECT_EQ(sqlite3_exec(db, schema, nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(db);
}

// Builds a 2048-byte file head: four fixed bytes, then the given name, then zero bytes up to 2048.
QByteArray jetHeader(const char* name)
{
    QByteArray head("\0\x01\0\0", 4);
    head += name;
    head += QByteArray(2048 - head.size(), '\0');
    return head;
}

// One way opening can fail: how to prepare the file, which password to give, and the code and
// message text the error must carry.
struct OpenFailure
{
    const char* name;
    // Prepares the file in folder and returns the path to open.
    std::function<QString(const TestDatabase& good, const QString& folder)> prepare;
    std::optional<QString> password;
    Code code;
    // Matched as a case-insensitive part of the message, not the whole message.
    const char* messagePart;
};

// Makes gtest print a failing case by its name instead of dumping the struct's bytes.
void PrintTo(const OpenFailure& c, std::ostream* os)
{
    *os << c.name;
}

class DatabaseOpenFailure : public ::testing::TestWithParam<OpenFailure>
{
};

TEST_P(DatabaseOpenFailure, IsReportedWithItsOwnCodeNamingTheFileButNotThePassword)
{
    const OpenFailure& c = GetParam();
    TestDatabase good({accountRow(QStringLiteral("alice"))}, kPassword);
    const QString path = c.prepare(good, good.folder());
    try {
        Database::open(path, c.password);
        FAIL() << "opened " << c.name;
    } catch (const DatabaseError& error) {
        EXPECT_EQ(error.code(), c.code) << error.message().toStdString();
        EXPECT_TRUE(error.message().contains(QString::fromUtf8(c.messagePart), Qt::CaseInsensitive))
            << error.message().toStdString();
        // The EmptyPath case passes a path of blanks, which the message cannot be expected to
        // contain, so the path check is skipped there.
        if (!path.trimmed().isEmpty()) {
            EXPECT_TRUE(error.message().contains(path)) << error.message().toStdString();
        }
        EXPECT_FALSE(error.message().contains(kPassword));
        if (c.password) {
            EXPECT_FALSE(error.message().contains(*c.password));
        }
        // what() is checked too, because it can be formatted apart from message().
        EXPECT_FALSE(QString::fromStdString(error.what()).contains(kPassword));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DatabaseOpenFailure,
    ::testing::Values(
        OpenFailure{"EmptyPath", [](auto&, auto&) { return QStringLiteral("  "); }, std::nullopt,
                    Code::EmptyPath, "No database file"},
        OpenFailure{"NoSuchFile",
                    [](auto&, const QString& folder) { return folder + QStringLiteral("/no.db"); },
                    std::nullopt, Code::NoSuchFile, "does not exist"},
        OpenFailure{"Folder", [](auto&, const QString& folder) { return folder; }, std::nullopt,
                    Code::NotADatabase, "folder"},
        OpenFailure{"TextFile",
                    [](auto&, const QString& folder) {
                        const QString path = folder + QStringLiteral("/notes.txt");
                        // Text that names an account but is not a database file.
                        writeFile(path, "[alice]\nPASSWORD=x\n");
                        return path;
                    },
                    std::nullopt, Code::NotADatabase, "not an account database"},
        OpenFailure{"EmptyFile",
                    [](auto&, const QString& folder) {
                        const QString path = folder + QStringLiteral("/empty.db");
                        writeFile(path, {});
                        return path;
                    },
                    std::nullopt, Code::NotADatabase, "not an account database"},
        OpenFailure{"JetMdb",
                    [](auto&, const QString& folder) {
                        const QString path = folder + QStringLiteral("/accounts.mdb");
                        // The file extension and the header name both mark an Access file, which
                        // is reported with its own code.
                        writeFile(path, jetHeader("Standard Jet DB"));
                        return path;
                    },
                    std::nullopt, Code::AccessDatabase, "Access .mdb files cannot be opened"},
        OpenFailure{"AceAccdb",
                    [](auto&, const QString& folder) {
                        const QString path = folder + QStringLiteral("/accounts.accdb");
                        writeFile(path, jetHeader("Standard ACE DB"));
                        return path;
                    },
                    kPassword, Code::AccessDatabase, "brackwen-cli copy OLD.mdb NEW.db"},
        OpenFailure{"EncryptedWithoutPassword", [](auto& good, auto&) { return good.path(); },
                    std::nullopt, Code::WrongPassword, "protected by a password"},
        OpenFailure{"EncryptedWithWrongPassword", [](auto& good, auto&) { return good.path(); },
                    QStringLiteral("Tr0ub4dor&4"), Code::WrongPassword, "password"},
        OpenFailure{"PlainFileGivenAPassword",
                    [](auto&, const QString& folder) {
                        const QString path = folder + QStringLiteral("/plain.db");
                        // Creates a plain database through the program itself, so the only fault
                        // is the password given to a file that has none.
                        Database::create(path, std::nullopt);
                        return path;
                    },
                    kPassword, Code::WrongPassword, "not protected by a password"},
        OpenFailure{"NoAccountsTable",
                    [](auto&, const QString& folder) {
                        const QString path = folder + QStringLiteral("/other.db");
                        makeSqliteFile(path, "CREATE TABLE Users (ID INTEGER, Name TEXT)");
                        return path;
                    },
                    std::nullopt, Code::NoAccountsTable, "no table Accounts"},
        OpenFailure{"MissingColumns",
                    [](auto&, const QString& folder) {
                        const QString path = folder + QStringLiteral("/partial.db");
                        // The table is called "accounts" in lower case and so is found, but it
                        // ends at Sex, and the message lists the two columns it lacks.
                        makeSqliteFile(
                            path, "CREATE TABLE accounts (ID INTEGER PRIMARY KEY, Username, "
                                  "Password, Signdate, plevel, Email, ustatus, "
                                  "TotalConnectTime, LastConnectDate, LastIP, Lang, Age, Sex)");
                        return path;
                    },
                    std::nullopt, Code::MissingColumn, "lacks the columns ICQ, AOL"}),
    [](const ::testing::TestParamInfo<OpenFailure>& p) { return p.param.name; });

TEST(DatabaseTest, CreatesTheAccountTableWithItsColumnKinds)
{
    TestDatabase file;
    const std::shared_ptr<Database> db = file.open();
    ASSERT_EQ(db->columns().size(), std::size_t(kAccountColumnCount));
    for (const ColumnSpec& entry : accountColumns()) {
        // Looks each column up by its upper-cased name, so columnIndex must ignore case.
        const int index = db->columnIndex(QString::fromLatin1(entry.name).toUpper());
        ASSERT_GE(index, 0) << entry.name;
        EXPECT_EQ(db->columns()[std::size_t(index)].kind, entry.kind) << entry.name;
    }
    // Names compare without regard to case.
    db->execute(QStringLiteral("INSERT INTO Accounts (Username) VALUES (?)"),
                {QStringLiteral("Alice")});
    int found = 0;
    db->execute(QStringLiteral("SELECT ID FROM Accounts WHERE Username = ?"),
                {QStringLiteral("ALICE")}, [&found](const QVariantList&) { ++found; });
    // "ALICE" finds the row stored as "Alice", so the Username column compares without regard to
    // case.
    EXPECT_EQ(found, 1);
}

TEST(DatabaseTest, CreateRefusesAnExistingFile)
{
    TestDatabase file({accountRow(QStringLiteral("alice"))});
    try {
        Database::create(file.path(), std::nullopt);
        FAIL() << "overwrote an existing database";
    } catch (const DatabaseError& error) {
        EXPECT_EQ(error.code(), Code::CannotCreate);
    }
    // The refused create left the existing row in place.
    EXPECT_EQ(file.rowCount(), 1);
}

// A new database will hold every account's password: its file is its
// owner's alone, whatever the umask, encrypted or not.
TEST(DatabaseTest, ANewDatabaseIsItsOwnersAlone)
{
    TestDatabase folder;
    for (const std::optional<QString>& password :
         {std::optional<QString>(), std::optional<QString>(kPassword)}) {
        const QString path =
            folder.filePath(password ? QStringLiteral("encrypted.db") : QStringLiteral("plain.db"));
        // Under umask 022 a new file would get 0644; create must still give 0600. The old umask is
        // restored right after the create.
        const mode_t umask = ::umask(022);
        Database::create(path, password);
        ::umask(umask);
        struct stat status = {};
        ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &status), 0);
        EXPECT_EQ(status.st_mode & 07777, 0600u) << path.toStdString();
        // The restricted file still opens with the password it was made with.
        EXPECT_EQ(Database::open(path, password)->columns().size(),
                  std::size_t(kAccountColumnCount));
    }
}

TEST(DatabaseTest, CreateInAMissingFolderFailsWithoutLeavingAFile)
{
    TestDatabase file;
    const QString path = file.filePath(QStringLiteral("missing/new.db"));
    EXPECT_THROW(Database::create(path, kPassword), DatabaseError);
    // The failed create leaves no partial file at the path.
    EXPECT_FALSE(QFile::exists(path));
}

// Returns an empty array when the file cannot be read; callers guard against that, since an empty
// array contains nothing.
QByteArray fileBytes(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

TEST(DatabaseTest, AnEncryptedFileHasNoAccountNameInItsBytes)
{
    const std::vector<test::AccountRow> rows{accountRow(QStringLiteral("Morgana_the_Grey"))};
    TestDatabase plain(rows);
    TestDatabase encrypted(rows, kPassword);

    // The plain file shows the name, so the check below can see one.
    EXPECT_TRUE(fileBytes(plain.path()).contains("Morgana_the_Grey"));
    const QByteArray bytes = fileBytes(encrypted.path());
    // Without this guard an unreadable file would pass the three checks below without proof.
    ASSERT_FALSE(bytes.isEmpty());
    EXPECT_FALSE(bytes.contains("Morgana_the_Grey"));
    EXPECT_FALSE(bytes.contains("Accounts"));
    // The encrypted file does not even begin with the plain SQLite header.
    EXPECT_FALSE(bytes.startsWith("SQLite format 3"));

    const std::shared_ptr<Database> db = Database::open(encrypted.path(), kPassword);
    EXPECT_TRUE(std::dynamic_pointer_cast<SqliteDatabase>(db)->encrypted());
    // Reading the rows back through the password still gives the name, so the file holds it, only
    // encrypted.
    EXPECT_EQ(encrypted.rows().front().value(QStringLiteral("Username")).toString(),
              QStringLiteral("Morgana_the_Grey"));
}

TEST(DatabaseTest, AnEmptyPasswordOpensAPlainFile)
{
    // An empty password is taken as no password, so both the create and the open treat the file as
    // plain.
    TestDatabase file({accountRow(QStringLiteral("alice"))}, QString());
    const std::shared_ptr<Database> db = Database::open(file.path(), QString());
    EXPECT_FALSE(std::dynamic_pointer_cast<SqliteDatabase>(db)->encrypted());
}

TEST(DatabaseTest, NestedTransactionsRollBackOnlyTheirOwnPart)
{
    TestDatabase file;
    const std::shared_ptr<Database> db = file.open();
    {
        Transaction outer(*db);
        test::TestDatabase::insert(*db, accountRow(QStringLiteral("kept")));
        {
            // The inner transaction is never committed, so its destructor rolls back only its own
            // insert, and the outer commit keeps "kept".
            Transaction inner(*db);
            test::TestDatabase::insert(*db, accountRow(QStringLiteral("dropped")));
        }
        outer.commit();
    }
    {
        Transaction uncommitted(*db);
        // An outer transaction left without commit rolls back as well.
        test::TestDatabase::insert(*db, accountRow(QStringLiteral("also dropped")));
    }
    const auto rows = file.rows();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].value(QStringLiteral("Username")).toString(), QStringLiteral("kept"));
}

TEST(DatabaseTest, AFailedStatementNamesSqlitesReason)
{
    TestDatabase file;
    const std::shared_ptr<Database> db = file.open();
    try {
        // An unknown column refuses the write, and the message keeps SQLite's reason, which names
        // the column.
        db->execute(QStringLiteral("INSERT INTO Accounts (NoSuchColumn) VALUES (?)"), {1});
        FAIL();
    } catch (const DatabaseError& error) {
        EXPECT_EQ(error.code(), Code::WriteRefused);
        EXPECT_TRUE(error.message().contains(QStringLiteral("NoSuchColumn")))
            << error.message().toStdString();
    }
    try {
        // Text holding two statements is refused as a query, so the DROP never runs.
        db->execute(QStringLiteral("SELECT * FROM Accounts; DROP TABLE Accounts"));
        FAIL();
    } catch (const DatabaseError& error) {
        EXPECT_EQ(error.code(), Code::QueryRefused);
    }
    // The table is still there and empty, which proves neither refused statement changed it.
    EXPECT_EQ(file.rowCount(), 0);
}

TEST(DatabaseTest, QueriesRunFromInsideAnotherQuerysRowsLeaveItIntact)
{
    TestDatabase file({accountRow(QStringLiteral("a")), accountRow(QStringLiteral("b")),
                       accountRow(QStringLiteral("c"))});
    const std::shared_ptr<Database> db = file.open();
    const QString outer = QStringLiteral("SELECT Username FROM Accounts ORDER BY ID");
    QStringList seen;
    int inner = 0;
    db->execute(outer, {}, [&](const QVariantList& row) {
        seen << row.value(0).toString();
        // The same text again, and many others: the outer statement is in use
        // and must be neither reused nor let go.
        db->execute(outer, {}, [&inner](const QVariantList&) { ++inner; });
        for (int i = 0; i < 100; ++i) {
            db->execute(QStringLiteral("SELECT %1 FROM Accounts WHERE ID = ?").arg(i), {1});
        }
    });
    EXPECT_EQ(seen, QStringList({QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")}));
    // Each of the 3 outer rows runs the inner query over all 3 rows: 3 × 3 = 9.
    EXPECT_EQ(inner, 9);
}

// The plan's steps for a statement, as EXPLAIN QUERY PLAN words them.
QStringList planOf(Database& db, const QString& sql, const QVariantList& bound)
{
    QStringList steps;
    db.execute(QStringLiteral("EXPLAIN QUERY PLAN ") + sql, bound,
               [&steps](const QVariantList& row) { steps << row.value(3).toString(); });
    return steps;
}

// A record set's read of the whole table sorted by name reads the rows in the
// table's order and sorts them once, rather than walking the name index and
// fetching every row out of order (slow on a large or encrypted file), also
// when a condition narrows the rows down; an order the table has anyway
// stays with the engine.
TEST(DatabaseTest, ASortedReadOfTheWholeTableSortsOnceInsteadOfWalkingAnIndex)
{
    TestDatabase file({accountRow(QStringLiteral("alice")), accountRow(QStringLiteral("Bob"))});
    const std::shared_ptr<Database> db = file.open();
    using Is = Condition::Test;
    const QString name = QStringLiteral("Username");
    // Each query sorts the whole table by Username, with a condition or a second term, so the
    // engine would need a temporary tree or an index walk.
    const AccountQuery sortedAfter[] = {
        test::rowsWhere(QStringLiteral("ustatus"), Is::NoBitSet, 8, {{name, true}}),
        test::rowsWhere(name, Is::Like, QStringLiteral("%o%"), {{name}}),
        test::rowsOrderedBy({{name}, {QStringLiteral("Email"), true}}),
        test::rowsWhere(name, Is::Equals, QStringLiteral("bob"), {{name}}),
    };
    for (const AccountQuery& query : sortedAfter) {
        const ReadPlan read = db->planRead(query);
        // Every order term is moved out of the SQL into sortAfter, to be applied once the rows are
        // read.
        EXPECT_EQ(read.sortAfter.size(), query.order.size()) << read.sql.toStdString();
        const QString plan = planOf(*db, read.sql, read.bound).join(QStringLiteral("; "));
        EXPECT_FALSE(plan.contains(QLatin1String("TEMP B-TREE"))) << plan.toStdString();
        // A scan that names an index would mean walking the name index and fetching rows out of
        // order.
        EXPECT_FALSE(plan.contains(QLatin1String("SCAN")) && plan.contains(QLatin1String("USING")))
            << plan.toStdString();
    }
    // Ordering by ID follows the table itself, so it stays in the SQL and nothing is sorted
    // afterwards.
    const ReadPlan byId = db->planRead(test::rowsOrderedBy({{QStringLiteral("ID"), true}}));
    EXPECT_TRUE(byId.sortAfter.empty());
    const QString plan = planOf(*db, byId.sql, byId.bound).join(QStringLiteral("; "));
    EXPECT_TRUE(plan.contains(QLatin1String("SCAN"))) << plan.toStdString();
    EXPECT_FALSE(plan.contains(QLatin1String("TEMP B-TREE"))) << plan.toStdString();
}

// A read of some columns reads those alone, and sorts them after the read
// only when it has the columns sorted by; else the engine sorts.
TEST(DatabaseTest, AReadOfSomeColumnsSortsAfterTheReadOnlyByColumnsItHas)
{
    TestDatabase file({accountRow(QStringLiteral("bob")), accountRow(QStringLiteral("Alice"))});
    const std::shared_ptr<Database> db = file.open();
    const AccountQuery byName = test::rowsOrderedBy({{QStringLiteral("username")}});
    // Reads the IDs a plan gives through the engine alone, checking that only the one requested
    // column comes back.
    const auto idsRead = [&](const ReadPlan& plan) {
        QList<qlonglong> ids;
        db->query(plan.sql, plan.bound, [&](const RowReader& row) {
            EXPECT_EQ(row.columnCount(), 1);
            ids << row.integer(0);
        });
        return ids;
    };

    // Username is among the columns read, so its sort can be done after the read.
    const ReadPlan both = db->planRead(byName, {QStringLiteral("ID"), QStringLiteral("Username")});
    EXPECT_EQ(both.sortAfter.size(), 1u);
    EXPECT_TRUE(both.sql.startsWith(QLatin1String("SELECT \"ID\", \"Username\" FROM")))
        << both.sql.toStdString();

    // Only ID is read, so the sort by username cannot be done afterwards and the engine does it:
    // "Alice" (row 2) comes before "bob" (row 1).
    const ReadPlan idOnly = db->planRead(byName, {QStringLiteral("id")});
    EXPECT_TRUE(idOnly.sortAfter.empty());
    EXPECT_EQ(idsRead(idOnly), (QList<qlonglong>{2, 1}));
}

} // namespace
} // namespace brackwen

namespace brackwen {
namespace {

// Rows whose sort columns hold every kind of value the engine orders: Null,
// integers and doubles side by side, texts differing in case or only beyond
// ASCII, stored dates beside other texts, blobs.
std::shared_ptr<Database> databaseOfMixedValues(const TestDatabase& file)
{
    const std::shared_ptr<Database> db = file.open();
    const QVariant null;
    // Each field is a QVariant, so a column can hold Null, an integer, a double, a text or a blob
    // from one row to the next.
    const struct
    {
        const char* name;
        QVariant email, plevel, connectTime, lastConnect, icq;
    } rows[] = {
        {"carol", QStringLiteral("Carol@x.org"), 1, qlonglong(300),
         QStringLiteral("2026-01-05 10:00:00"), QStringLiteral("12")},
        {"Alice", null, 2.5, qlonglong(-7), QStringLiteral("2026-01-05 09:59:59"),
         QByteArray("\x01", 1)},
        {"bob", QStringLiteral("bob@x.org"), 1, qlonglong(9007199254740993LL), null, null},
        {"_under", QStringLiteral("alice@x.org"), 0, qlonglong(300), QStringLiteral(""),
         QStringLiteral("abc")},
        {"Zed", QStringLiteral("ALICE@x.org"), 2, qlonglong(9007199254740992LL), 5,
         QStringLiteral("ABC")},
        {"\xc3\xa9mile", QStringLiteral("\u00e9mile@x.org"), 7, qlonglong(0),
         QStringLiteral("2025-12-31 23:59:59"), QStringLiteral("abd")},
        {"\xc3\x89mile", QStringLiteral("Emile@x.org"), 1, qlonglong(300),
         QStringLiteral("not a date"), QByteArray("\x00\x02", 2)},
        {"ab", QStringLiteral("ab@x.org"), null, qlonglong(2), 2.5, QStringLiteral("ab")},
        {"a", QStringLiteral("a@x.org"), 2, qlonglong(3), QStringLiteral("2026-01-05 10:00:00 "),
         QStringLiteral("a")},
        // Beyond the first eight characters.
        {"SamePrefixB", QStringLiteral("SAMEPREFIX@y.org"), 1, qlonglong(4),
         QStringLiteral("2026-01-05 10:00:00x"), QStringLiteral("abcdefgh1")},
        {"sameprefixa", QStringLiteral("sameprefix@x.org"), 1, qlonglong(4), null,
         QStringLiteral("ABCDEFGH0")},
    };
    // The rows are inserted in array order, so carol gets ID 1 and sameprefixa gets ID 11.
    for (const auto& row : rows) {
        db->execute(QStringLiteral("INSERT INTO Accounts (Username, Email, plevel, "
                                   "TotalConnectTime, LastConnectDate, ICQ) "
                                   "VALUES (?, ?, ?, ?, ?, ?)"),
                    {QString::fromUtf8(row.name), row.email, row.plevel, row.connectTime,
                     row.lastConnect, row.icq});
    }
    return db;
}

// A sorted read of the table that the engine would sort in a temporary tree
// (or by walking an index) reads the rows unsorted and sorts them once read;
// the rows come in exactly the engine's order for the same terms.
TEST(DatabaseTest, ASortDoneOnceTheRowsAreReadKeepsTheEnginesOrder)
{
    TestDatabase file;
    const std::shared_ptr<Database> db = databaseOfMixedValues(file);
    const struct
    {
        const char* terms; // as the engine is asked for them
        std::vector<SortTerm> order;
    } sorts[] = {
        {"Username", {{"Username"}}},
        {"Username Desc", {{"Username", true}}},
        {"Email", {{"Email"}}},
        {"\"Email\" ASC", {{"email"}}},
        {"Email Desc", {{"Email", true}}},
        {"plevel", {{"plevel"}}},
        {"TotalConnectTime Desc", {{"TotalConnectTime", true}}},
        {"LastConnectDate", {{"LastConnectDate"}}},
        {"LastConnectDate Desc", {{"LastConnectDate", true}}},
        {"ICQ", {{"ICQ"}}},
        {"plevel, Username Desc", {{"plevel"}, {"Username", true}}},
        {"Sex, ICQ Desc", {{"Sex"}, {"ICQ", true}}},
    };
    for (const auto& sort : sorts) {
        // ID > 0 matches every row; the condition makes the read one that planRead sorts after
        // reading.
        const AccountQuery query =
            test::rowsWhere(QStringLiteral("ID"), Condition::Test::Greater, 0, sort.order);
        EXPECT_FALSE(db->planRead(query).sortAfter.empty()) << sort.terms;
        std::vector<qint64> engine;
        // ID as the last term fixes the order of rows the terms leave equal, so the reader's sort
        // must break ties the same way.
        db->query(QStringLiteral("SELECT ID FROM Accounts Order By %1, ID")
                      .arg(QString::fromLatin1(sort.terms)),
                  {}, [&engine](const RowReader& row) { engine.push_back(row.integer(0)); });
        RecordSet rs;
        rs.open(db, query);
        std::vector<qint64> read;
        // Walks the opened record set from its first row to eof, collecting IDs in the order the
        // sort left them.
        for (rs.moveFirst(); !rs.eof(); rs.moveNext()) {
            read.push_back(rs.value(u"ID").toLongLong());
        }
        EXPECT_EQ(read, engine) << sort.terms;
        // Every row is still found by its ID after the sort.
        for (const qint64 id : engine) {
            // find starts at the current row, so each search begins again from the first one.
            rs.moveFirst();
            rs.find(QStringLiteral("ID = %1").arg(id));
            EXPECT_EQ(rs.value(u"ID").toLongLong(), id) << sort.terms;
        }
    }
}

// Orders the engine gets without sorting, and texts the reader cannot sort
// the same way, stay with the engine.
TEST(DatabaseTest, OrdersTheReaderCannotSortTheSameWayStayWithTheEngine)
{
    TestDatabase file({accountRow(QStringLiteral("alice")), accountRow(QStringLiteral("Bob "))});
    const std::shared_ptr<Database> db = file.open();
    // A descending ID order is served by the table itself, so it stays with the engine.
    EXPECT_TRUE(
        db->planRead(test::rowsOrderedBy({{QStringLiteral("id"), true}})).sortAfter.empty());
    // A column that compares with a collation of its own.
    db->executeScript(QStringLiteral(
        "DROP INDEX AccountsByUsername; CREATE TABLE t AS SELECT * FROM Accounts; DROP TABLE "
        "Accounts; CREATE TABLE Accounts (ID INTEGER PRIMARY KEY, Username TEXT COLLATE RTRIM, "
        "Password TEXT, Signdate DATETIME, plevel INTEGER, Email TEXT, ustatus INTEGER, "
        "TotalConnectTime INTEGER, LastConnectDate DATETIME, LastIP TEXT, Lang TEXT, Age "
        "INTEGER, Sex TEXT, ICQ TEXT, AOL TEXT); INSERT INTO Accounts SELECT * FROM t"));
    // Opens the file again, so the column's collation is read afresh from the rebuilt table.
    const std::shared_ptr<Database> reopened = file.open();
    const ReadPlan read =
        reopened->planRead(test::rowsOrderedBy({{QStringLiteral("Username"), true}}));
    EXPECT_TRUE(read.sortAfter.empty());
    RecordSet rs;
    rs.open(reopened, test::rowsOrderedBy({{QStringLiteral("Username"), true}}));
    EXPECT_EQ(rs.recordCount(), 2);
    // RTRIM ignores the trailing blank of "Bob " and compares "alice" after "Bob", so a descending
    // order puts alice first.
    EXPECT_EQ(rs.value(u"Username").toString(), QStringLiteral("alice"));
}

} // namespace
} // namespace brackwen

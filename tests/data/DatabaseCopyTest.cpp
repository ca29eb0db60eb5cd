/*
 * Tests the database file itself: copying an open database beside its file, recognising that file
 * by path, and keeping account names unique. copyBeside must produce a full copy with the same
 * password (or none) and the same permission bits, and must replace an earlier copy. backupTo must
 * report a copy it cannot make without leaving a file. usesFile must match the open file through
 * relative paths, symbolic links and hard links, but not through a byte copy. accountNamed must
 * find a name in any case, also when the table itself compares with case.
 */
#include "data/Database.h"
#include "data/DatabaseError.h"
#include "data/DatabaseFile.h"
#include "data/sqlite/SqliteDatabase.h"
#include "support/TestDatabase.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

namespace brackwen::test {
namespace {

// Returns the permission bits of a file; masking with 07777 drops the file-type bits from st_mode,
// so 0640 compares directly.
mode_t permissionBits(const QString& path)
{
    struct stat status = {};
    EXPECT_EQ(::stat(QFile::encodeName(path).constData(), &status), 0) << path.toStdString();
    return status.st_mode & 07777;
}

// Parameterised by the database password; std::nullopt runs the same test on a plain file.
class DatabaseCopy : public ::testing::TestWithParam<std::optional<QString>>
{
};

// The copy is a whole database with the same encryption: opened with the same
// password (or none) it holds the same accounts, it replaces an older copy, and
// it is no more readable than the database itself.
TEST_P(DatabaseCopy, HoldsTheSameAccountsWithTheSameEncryptionAndPermissions)
{
    TestDatabase db({accountRow(QStringLiteral("alice")), accountRow(QStringLiteral("bob"))},
                    GetParam());
    // Gives the database unusual permissions so the test can show that the copy takes the
    // database's own bits, not a default.
    ASSERT_EQ(::chmod(QFile::encodeName(db.path()).constData(), 0640), 0);
    const QString copy = db.path() + QStringLiteral(".before-import");
    {
        // Writes a stale copy first; the scope closes it before copyBeside has to replace it.
        QFile older(copy);
        ASSERT_TRUE(older.open(QIODevice::WriteOnly));
        older.write("an older copy");
    }
    const std::shared_ptr<Database> open = db.open();
    // copyBeside returns the copy's path, which is the database path with the suffix appended.
    EXPECT_EQ(open->file()->copyBeside(QStringLiteral(".before-import")), copy);

    const std::shared_ptr<Database> reopened = Database::open(copy, GetParam());
    std::vector<QVariantList> original;
    std::vector<QVariantList> copied;
    open->execute(QStringLiteral("SELECT * FROM Accounts ORDER BY ID"), {},
                  [&](const QVariantList& row) { original.push_back(row); });
    reopened->execute(QStringLiteral("SELECT * FROM Accounts ORDER BY ID"), {},
                      [&](const QVariantList& row) { copied.push_back(row); });
    EXPECT_EQ(copied, original);
    EXPECT_EQ(original.size(), 2u);
    EXPECT_EQ(permissionBits(copy), 0640u);
    if (GetParam()) {
        // A copy of an encrypted file opens neither without a password nor with a different one.
        EXPECT_THROW(Database::open(copy, std::nullopt), DatabaseError);
        EXPECT_THROW(Database::open(copy, QStringLiteral("another")), DatabaseError);
    }
    // Only the database and its copy remain, so the copy leaves no temporary or journal files in
    // the folder.
    EXPECT_EQ(QDir(db.folder()).entryList(QDir::Files),
              (QStringList{"accounts.db", "accounts.db.before-import"}));
}

INSTANTIATE_TEST_SUITE_P(Files, DatabaseCopy,
                         ::testing::Values(std::nullopt, QStringLiteral("s3cr3t-pass")),
                         [](const ::testing::TestParamInfo<std::optional<QString>>& p) {
                             // Names each instance after its parameter: Encrypted when a password
                             // is given, else Plain.
                             return p.param ? "Encrypted" : "Plain";
                         });

TEST(DatabaseCopy, ACopyThatCannotBeMadeIsReportedAndLeavesNoFile)
{
    TestDatabase db({accountRow(QStringLiteral("alice"))});
    // The target's folder does not exist, so the backup cannot create its file.
    const QString target = db.filePath(QStringLiteral("no such folder/copy.db"));
    try {
        std::dynamic_pointer_cast<SqliteDatabase>(db.open())->backupTo(target);
        FAIL() << "no error";
    } catch (const DatabaseError& error) {
        EXPECT_EQ(error.code(), DatabaseError::Code::Io);
        // The message carries the operating system's reason for the failure.
        EXPECT_TRUE(error.message().contains(QStringLiteral("No such file or directory")))
            << error.message().toStdString();
    }
    // The failed backup leaves the folder as it was.
    EXPECT_EQ(QDir(db.folder()).entryList(QDir::Files), QStringList{"accounts.db"});
}

// The database's own file is recognised by any name that reaches it.
TEST(DatabaseFile, IsRecognisedThroughLinksButNotInACopy)
{
    TestDatabase db({accountRow(QStringLiteral("alice"))});
    const std::shared_ptr<Database> open = db.open();
    const QString symlink = db.filePath(QStringLiteral("link.db"));
    const QString hardLink = db.filePath(QStringLiteral("hard.db"));
    const QString copy = db.filePath(QStringLiteral("copy.db"));
    ASSERT_TRUE(QFile::link(db.path(), symlink));
    ASSERT_EQ(
        ::link(QFile::encodeName(db.path()).constData(), QFile::encodeName(hardLink).constData()),
        0);
    ASSERT_TRUE(QFile::copy(db.path(), copy));

    const DatabaseFile& opened = *open->file();
    EXPECT_TRUE(opened.usesFile(db.path()));
    // A path with a "./" step in it still reaches the same file.
    EXPECT_TRUE(opened.usesFile(QDir(db.folder()).filePath(QStringLiteral("./accounts.db"))));
    EXPECT_TRUE(opened.usesFile(symlink));
    EXPECT_TRUE(opened.usesFile(hardLink));
    // A byte-for-byte copy is a different file, so it is not recognised even though its contents
    // match.
    EXPECT_FALSE(opened.usesFile(copy));
    EXPECT_FALSE(opened.usesFile(db.filePath(QStringLiteral("missing.db"))));
}

// A new database holds each name once, compared without regard to case; Null
// names (rows not yet named) may be many.
TEST(DatabaseNames, ANewDatabaseHoldsEachNameOnceInAnyCase)
{
    TestDatabase db({accountRow(QStringLiteral("Twin"))});
    const std::shared_ptr<Database> open = db.open();
    try {
        // "tWIN" differs from the stored "Twin" only in case, so the insert is refused.
        TestDatabase::insert(*open, accountRow(QStringLiteral("tWIN")));
        FAIL() << "a second Twin was stored";
    } catch (const DatabaseError& error) {
        EXPECT_EQ(error.code(), DatabaseError::Code::ValueRefused);
    }
    // Rows given only a password have a Null name; two of them are accepted, so with Twin the
    // table holds 3 rows.
    TestDatabase::insert(*open, {{QStringLiteral("Password"), QStringLiteral("a")}});
    TestDatabase::insert(*open, {{QStringLiteral("Password"), QStringLiteral("b")}});
    EXPECT_EQ(db.rowCount(), 3);
}

TEST(DatabaseNames, AnAccountIsFoundByItsNameInAnyCaseBesidesTheOneEdited)
{
    TestDatabase db({accountRow(QStringLiteral("alice")), accountRow(QStringLiteral("O'Brien"))});
    const std::shared_ptr<Database> open = db.open();
    EXPECT_EQ(open->accountNamed(QStringLiteral("ALICE")), 1);
    EXPECT_EQ(open->accountNamed(QStringLiteral("o'brien")), 2);
    // The second argument is the ID of the account being edited; "alice" is row 1, so excluding 1
    // finds nothing, while excluding 2 still finds row 1.
    EXPECT_EQ(open->accountNamed(QStringLiteral("alice"), 1), std::nullopt);
    EXPECT_EQ(open->accountNamed(QStringLiteral("alice"), 2), 1);
    EXPECT_EQ(open->accountNamed(QStringLiteral("alic")), std::nullopt);
    // A "%" matches no account, so the name is not taken as a pattern.
    EXPECT_EQ(open->accountNamed(QStringLiteral("%")), std::nullopt);
}

TEST(DatabaseNames, AnAccountIsFoundInAnyCaseAlsoInAFileTableWhoseNamesCompareWithCase)
{
    TestDatabase db({accountRow(QStringLiteral("alice")), accountRow(QStringLiteral("O'Brien"))});
    const std::shared_ptr<Database> open = db.open();
    // Rebuilds Accounts with CREATE TABLE ... AS SELECT, which drops the name index; per the
    // test's name its names now compare with case, and accountNamed must still match "Alice" to
    // "alice".
    open->executeScript(QStringLiteral("DROP INDEX AccountsByUsername; CREATE TABLE t AS SELECT * "
                                       "FROM Accounts; DROP TABLE Accounts; ALTER TABLE t RENAME "
                                       "TO Accounts"));
    EXPECT_EQ(open->accountNamed(QStringLiteral("Alice")), 1);
}

} // namespace
} // namespace brackwen::test

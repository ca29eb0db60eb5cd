/*
 * Tests what comes of reading Access files that are damaged, of another kind or without accounts,
 * of dates before the epoch, of a lock file beside the source, of a cancel, and of passwords on
 * the source and the target, through AccessReader, AccessCopier and the command line's copy.
 * fileBytes builds a Jet file of accountCases in memory, and writeBytes puts it, or a cut or
 * overwritten form of it, on disk. runCommand runs the command line with its input and output
 * held, and gives the exit code and what was written. Each test uses its own temporary folder and
 * checks both the message and which files are left.
 */
#include "AccessFixtures.h"
#include "data/Database.h"
#include "data/DatabaseError.h"
#include "data/access/AccessReader.h"
#include "exchange/AccessCopier.h"
#include "exchange/ExchangeError.h"
#include "support/CommandRun.h"
#include "support/HistoryRecords.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <cstring>
#include <gtest/gtest.h>

namespace brackwen {
namespace {

// A case's name in the test's name.
template <typename T> std::string caseName(const ::testing::TestParamInfo<T>& param)
{
    // Gives the case's part of the test's name; it must be unique and hold only letters, digits
    // and underscores.
    return param.param.name;
}

using test::accountCases;
using test::JetFileOptions;
using test::JetTable;
using test::JetVersion;

QByteArray fileBytes(JetVersion version, int rows, const QString& password = {})
{
    JetFileOptions options;
    options.version = version;
    options.password = password;
    // In memory, so the bad-file cases can cut or overwrite it before it is written.
    return test::jetFileBytes(accountCases(version, rows), options);
}

void writeBytes(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    // An ASSERT in a void helper ends only the helper on failure; the test goes on with the file
    // missing or short.
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(file.write(bytes), bytes.size());
}

// A file that is no Access file as the program expects one: each gets a
// message naming the file and what is wrong, and no target is made.
struct BadFile
{
    const char* name;
    QByteArray (*bytes)();
    const char* message;
};

class AccessBadFile : public ::testing::TestWithParam<BadFile>
{
};

TEST_P(AccessBadFile, IsRefusedByNameAndLeavesNoTarget)
{
    QTemporaryDir dir;
    const QString source = dir.filePath(QStringLiteral("old.mdb"));
    const QString target = dir.filePath(QStringLiteral("new.db"));
    writeBytes(source, GetParam().bytes());

    QString message;
    try {
        // Any of the three steps may throw; if none does, message stays empty and both checks
        // below fail.
        AccessReader reader(source);
        AccessCopier copier(reader);
        copier.copyIntoNewFile(target, std::nullopt);
    } catch (const ExchangeError& error) {
        message = error.message();
    }
    EXPECT_TRUE(message.contains(QDir::toNativeSeparators(source))) << message.toStdString();
    EXPECT_TRUE(message.contains(QString::fromUtf8(GetParam().message))) << message.toStdString();
    // Only the source is left: no target, and no hidden file beside it.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden),
              QStringList{QStringLiteral("old.mdb")});
}

QByteArray truncated()
{
    // Three whole 4096-byte Jet4 pages and 100 bytes of a fourth.
    return fileBytes(JetVersion::Jet4, 500).left(4096 * 3 + 100);
}

QByteArray cutAtAPage()
{
    const QByteArray whole = fileBytes(JetVersion::Jet4, 500);
    // Ends on a page boundary, ten pages short; the message expected is "is damaged", not "is
    // truncated or damaged".
    return whole.left(whole.size() - 4096 * 10);
}

QByteArray damagedPage()
{
    QByteArray bytes = fileBytes(JetVersion::Jet3, 500);
    // A data page in the middle, overwritten with noise.
    for (int i = 0; i < 2048; ++i) {
        // Jet3 pages are 2048 bytes, so bytes 40960 to 43007 are page 20 whole.
        bytes[2048 * 20 + i] = char((i * 37 + 11) & 0xff);
    }
    return bytes;
}

QByteArray notAccess()
{
    // The length 16 takes in the zero byte the literal spells out; 8192 filler bytes follow.
    return QByteArray("SQLite format 3\0", 16) + QByteArray(8192, 'x');
}

QByteArray withoutAccounts()
{
    JetTable table = accountCases(JetVersion::Jet4, 3);
    // Renamed, so the message lists Players as the file's table.
    table.name = QStringLiteral("Players");
    return test::jetFileBytes(table, {});
}

QByteArray noRows()
{
    JetTable table = accountCases(JetVersion::Jet4, 0);
    // Cleared as well, so the file holds the table with no rows.
    table.rows.clear();
    return test::jetFileBytes(table, {});
}

QByteArray encryptedAccdb()
{
    // An ACE header whose pages cannot be read without the key.
    QByteArray bytes(4096 * 8, '\0');
    std::memcpy(bytes.data() + 4, "Standard ACE DB", 16);
    bytes[0x14] = 0x03;
    // Every byte from 4096 on is overwritten.
    for (int i = 4096; i < bytes.size(); ++i) {
        bytes[i] = char((i * 131 + 7) & 0xff);
    }
    return bytes;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, AccessBadFile,
    ::testing::Values(BadFile{"Truncated", truncated, "is truncated or damaged"},
                      BadFile{"CutAtAPage", cutAtAPage, "is damaged"},
                      BadFile{"DamagedPage", damagedPage, "is damaged"},
                      BadFile{"NotAccess", notAccess, "is not an Access database"},
                      BadFile{"WithoutAccounts", withoutAccounts,
                              "holds no table Accounts; its tables are: Players"},
                      BadFile{"NoRows", noRows, "holds no accounts"},
                      BadFile{"EncryptedAccdb", encryptedAccdb, "encrypted Access 2007"}),
    caseName<BadFile>);

TEST(AccessReader, ReadsDatesBeforeTheEpochWithTheirTimeOfDay)
{
    // Days count from 1899-12-30; the whole part of a negative value counts back and the fraction
    // forward as time of day: -1.25 is one day back, 1899-12-29, at 0.25 × 24 = 06:00, not
    // 1899-12-28T18:00; -0.5 stays on the epoch day at 12:00.
    EXPECT_EQ(dateOfAccessDays(-1.25)->toString(Qt::ISODate),
              QStringLiteral("1899-12-29T06:00:00Z"));
    EXPECT_EQ(dateOfAccessDays(-0.5)->toString(Qt::ISODate),
              QStringLiteral("1899-12-30T12:00:00Z"));
    EXPECT_EQ(dateOfAccessDays(1.75)->toString(Qt::ISODate),
              QStringLiteral("1899-12-31T18:00:00Z"));
    // A value this far from the epoch gives nothing.
    EXPECT_FALSE(dateOfAccessDays(1e12));
}

TEST(AccessReader, WarnsOfALockFileAndReadsAllTheSame)
{
    QTemporaryDir dir;
    const QString source = dir.filePath(QStringLiteral("Old.mdb"));
    writeBytes(source, fileBytes(JetVersion::Jet4, 5));
    // A lock file named like the source with .ldb, beside it.
    writeBytes(dir.filePath(QStringLiteral("Old.ldb")), QByteArray(64, '\0'));

    AccessReader reader(source);
    ASSERT_EQ(reader.notices().size(), 1);
    EXPECT_TRUE(reader.notices()[0].contains(QStringLiteral("may be in the middle of a write")));
    // accountCases gives 6 rows here; the lock file adds a notice but does not stop the reading.
    EXPECT_EQ(AccessCopier(reader).dryRun().copied, 6);
}

TEST(AccessNewFile, ACancelLeavesNoFile)
{
    QTemporaryDir dir;
    const QString source = dir.filePath(QStringLiteral("old.mdb"));
    writeBytes(source, fileBytes(JetVersion::Jet4, 2000));
    AccessReader reader(source);
    AccessCopier copier(reader);
    // Cancels once 1500 of the 2000 rows are done.
    copier.setProgress([](qint64 done, qint64) { return done < 1500; });

    EXPECT_TRUE(
        copier.copyIntoNewFile(dir.filePath(QStringLiteral("new.db")), std::nullopt).cancelled);
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden),
              QStringList{QStringLiteral("old.mdb")});
}

TEST(AccessNewFile, AnEncryptedTargetOpensOnlyWithItsPassword)
{
    QTemporaryDir dir;
    const QString source = dir.filePath(QStringLiteral("old.mdb"));
    const QString target = dir.filePath(QStringLiteral("new.db"));
    writeBytes(source, fileBytes(JetVersion::Jet3, 50));
    AccessReader reader(source);

    EXPECT_EQ(AccessCopier(reader).copyIntoNewFile(target, QStringLiteral("s3cret")).copied, 50);
    // Without the password the target does not open.
    EXPECT_THROW(Database::open(target, std::nullopt), DatabaseError);
    EXPECT_EQ(test::storedAccounts(*Database::open(target, QStringLiteral("s3cret"))).size(), 50u);
}

// brackwen-cli copy OLD.mdb NEW.db, with the file's database password.
struct Password
{
    const char* name;
    const char* filePassword;
    std::optional<QString> given; // BRACKWEN_SOURCE_PASSWORD
    std::optional<QString> typed; // at the terminal
    int code;
    const char* said; // part of standard error, or of standard output on success
};

class AccessPassword : public ::testing::TestWithParam<Password>
{
};

TEST_P(AccessPassword, ComesOverOnlyWithTheExactPassword)
{
    const Password& p = GetParam();
    QTemporaryDir dir;
    const QString source = dir.filePath(QStringLiteral("old.mdb"));
    const QString target = dir.filePath(QStringLiteral("new.db"));
    writeBytes(source, fileBytes(JetVersion::Jet4, 3, QString::fromUtf8(p.filePassword)));

    const test::CommandOutcome outcome =
        test::runCommand({QStringLiteral("copy"), source, target},
                         [&](CommandLineIo& io, test::CommandOutcome& counted) {
                             io.sourcePassword = p.given;
                             if (p.typed) {
                                 // Counts each ask in the outcome; typed is copied into the
                                 // lambda, counted is held by reference. Left unset when no
                                 // password is typed, as in Missing.
                                 io.askPassword = [&counted, typed = p.typed](const QString&) {
                                     ++counted.asked;
                                     return typed;
                                 };
                             }
                         });

    EXPECT_EQ(outcome.code, p.code) << outcome.err.toStdString();
    EXPECT_TRUE((outcome.err + outcome.out).contains(QString::fromUtf8(p.said)))
        << outcome.err.toStdString() << outcome.out.toStdString();
    // The target exists only after a successful copy; each failing case leaves none.
    EXPECT_EQ(QFile::exists(target), p.code == ExitCode::Success);
}

// NotNeeded writes a file with no password; WrongCase shows that case matters in the password.
INSTANTIATE_TEST_SUITE_P(
    Cases, AccessPassword,
    ::testing::Values(Password{"Right", "pass;word", QStringLiteral("pass;word"), std::nullopt, 0,
                               "Brought over 6 of 6 accounts"},
                      Password{"RightTyped", "pass;word", std::nullopt, QStringLiteral("pass;word"),
                               0, "Brought over 6 of 6 accounts"},
                      Password{"Wrong", "pass;word", QStringLiteral("pass"), std::nullopt, 1,
                               "is not the database password"},
                      Password{"WrongCase", "Secret", QStringLiteral("secret"), std::nullopt, 1,
                               "is not the database password"},
                      Password{"Missing", "pass;word", std::nullopt, std::nullopt, 1,
                               "has a database password: set BRACKWEN_SOURCE_PASSWORD"},
                      Password{"NotNeeded", "", QStringLiteral("anything"), std::nullopt, 0,
                               "is not needed and was ignored"}),
    caseName<Password>);

TEST(AccessCommandLine, ReportsWhatCameOverAndADryRunWritesNothing)
{
    QTemporaryDir dir;
    const QString source = dir.filePath(QStringLiteral("old.mdb"));
    const QString target = dir.filePath(QStringLiteral("new.db"));
    // 8 rows; the last gets a name that clashes, so 7 of 8 come over and the exit code reports
    // some skipped.
    JetTable table = accountCases(JetVersion::Jet4, 8);
    table.rows[7][1] = QStringLiteral("ASCII"); // the name of account 3 in other case
    test::writeJetFile(source, table, {});

    const test::CommandOutcome dry =
        test::runCommand({QStringLiteral("copy"), QStringLiteral("--dry-run"), source, target});
    // A dry run reports as "Would bring over", gives the same exit code, and writes no target.
    EXPECT_EQ(dry.code, ExitCode::SomeSkipped) << dry.err.toStdString();
    EXPECT_TRUE(dry.out.startsWith(QStringLiteral("Would bring over 7 of 8 accounts")))
        << dry.out.toStdString();
    EXPECT_FALSE(QFile::exists(target));

    const test::CommandOutcome run = test::runCommand({QStringLiteral("copy"), source, target});
    EXPECT_EQ(run.code, ExitCode::SomeSkipped) << run.err.toStdString();
    EXPECT_TRUE(run.out.startsWith(QStringLiteral("Brought over 7 of 8 accounts")))
        << run.out.toStdString();
    EXPECT_TRUE(run.out.contains(QStringLiteral("Refused: account ID 24 (\"ASCII\")")))
        << run.out.toStdString();
    // The target opens without a password and holds the 7 accounts.
    EXPECT_EQ(test::storedAccounts(*Database::open(target, std::nullopt)).size(), 7u);

    // A second run finds the target holding accounts.
    const test::CommandOutcome again = test::runCommand({QStringLiteral("copy"), source, target});
    // The target now holds accounts, so the run fails and the message names --replace.
    EXPECT_EQ(again.code, ExitCode::Failure);
    EXPECT_TRUE(again.err.contains(QStringLiteral("--replace"))) << again.err.toStdString();
}

} // namespace
} // namespace brackwen

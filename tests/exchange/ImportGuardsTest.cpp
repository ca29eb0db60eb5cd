// Import refuses what would lose the operator's data, through the engine: the
// database as it was before (every row, every column) is compared with the
// database after each refusal.
#include "exchange/AccountImporter.h"
#include "exchange/ExchangeError.h"
#include "support/ExchangeTestFiles.h"
#include "support/TestDatabase.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <functional>
#include <gtest/gtest.h>
#include <limits>

using namespace brackwen;
using namespace brackwen::test;

namespace {

// Appended to the database's path to name the copy an import makes before its first change; the
// tests check that no such file appears after a refusal, and that an older one is kept or
// replaced.
const QString kCopySuffix = QStringLiteral(".before-import");

// One input with no account in it: name labels the test instance and must suit a gtest name, and
// content holds the raw bytes written as the account file.
struct NoAccountCase
{
    const char* name;
    QByteArray content;
};

// Lets gtest print a failing case by its name rather than by its raw bytes.
std::ostream& operator<<(std::ostream& os, const NoAccountCase& c)
{
    return os << c.name;
}

class FileWithoutAccounts : public ::testing::TestWithParam<NoAccountCase>
{
};

// A file that names no account is refused before any account is marked
// Inactive, and no copy is made.
TEST_P(FileWithoutAccounts, IsRefusedAndChangesNothing)
{
    // before snapshots every row and column of the fixture's accounts, so any Inactive marking or
    // other write would show in the final comparison.
    TestDatabase db(guardAccounts());
    const auto before = db.rows();
    const QString path = db.filePath(QStringLiteral("in.scp"));
    writeFile(path, GetParam().content);
    try {
        // Refusal comes as an ExchangeError; a normal return reaches FAIL, so an import that went
        // through cannot pass.
        AccountImporter(db.open()).importFile(path);
        FAIL() << "imported";
    } catch (const ExchangeError& error) {
        EXPECT_EQ(error.message(),
                  QStringLiteral("The file names no account; nothing was changed."));
    }
    EXPECT_EQ(db.rows(), before);
    // The refusal comes before the copy step, so no copy file may exist beside the database.
    EXPECT_FALSE(QFileInfo::exists(db.path() + kCopySuffix));
}

// In EofFirst the [alice] section after [EOF] must not count, and in KeysWithoutASection the keys
// stand before any header, so neither names an account; the last argument names each instance
// after its case.
INSTANTIATE_TEST_SUITE_P(
    Cases, FileWithoutAccounts,
    ::testing::Values(
        NoAccountCase{"Empty", ""},
        NoAccountCase{"CommentsOnly", "// SphereServer Shard accounts file\r\n\r\n"},
        NoAccountCase{"HeaderLinesOnly",
                      "//Brackwen Account Management\r\n//Created from database\r\n \r\n \r\n"},
        NoAccountCase{"EofFirst", "[EOF]\r\n[alice]\r\nPLEVEL=2\r\n"},
        NoAccountCase{"KeysWithoutASection", "PLEVEL=7\nPASSWORD=x\n"},
        NoAccountCase{"ALetter", "Dear operator,\nthe server is down tonight.\nRegards\n"}),
    [](const ::testing::TestParamInfo<NoAccountCase>& p) { return p.param.name; });

// When the database refuses every section, the whole import is rolled back
// (also the Inactive marking), and the message lists twenty, then counts.
TEST(ImportRefusal, EverySectionRefusedRollsBackWithAShortList)
{
    TestDatabase db(guardAccounts());
    const auto before = db.rows();
    // The copy from before the last import that stored is part of what the
    // operator has: it stays as it was (a server database has none).
    const bool ofAFile = db.backend() == Backend::File;
    if (ofAFile) {
        writeFile(db.path() + kCopySuffix, "the copy from before the last import");
    }
    QByteArray file;
    for (int i = 0; i < 2000; ++i) {
        file += "[user" + QByteArray::number(i) + "]\r\nPLEVEL=x\r\n";
    }
    file += "[]\r\nPLEVEL=1\r\n";
    const QString path = db.filePath(QStringLiteral("in.scp"));
    writeFile(path, file);
    try {
        AccountImporter(db.open()).importFile(path);
        FAIL() << "imported";
    } catch (const ExchangeError& error) {
        const QStringList lines = error.message().split(QStringLiteral("\r\n"));
        // The header line, twenty listed sections and one closing count: 2001 sections minus the
        // 20 listed leaves the 1981 of the last line.
        ASSERT_EQ(lines.size(), 22);
        EXPECT_EQ(lines[0], QStringLiteral("None of the 2001 accounts the file names could be "
                                           "stored, so the import was rolled back; nothing was "
                                           "changed:"));
        EXPECT_TRUE(
            lines[1].startsWith(QStringLiteral("user0 (line 1): Column plevel cannot hold")))
            << lines[1].toStdString();
        EXPECT_EQ(lines[21], QStringLiteral("... and 1981 more."));
        // Keeps the message short however many sections fail; 2001 full entries would run far past
        // 3000 characters.
        EXPECT_LT(error.message().size(), 3000);
    }
    // Equal rows mean no section was stored and no unnamed account stayed marked Inactive.
    EXPECT_EQ(db.rows(), before);
    if (ofAFile) {
        EXPECT_EQ(readFile(db.path() + kCopySuffix),
                  QByteArray("the copy from before the last import"));
        // Only the planted copy and the input remain: the rolled-back import left no new copy and
        // no partial file beside the database.
        EXPECT_EQ(db.filesBeside(), (QStringList{"accounts.db.before-import", "in.scp"}));
    }
}

// section is raw bytes placed before a good section, skipped is the name the result must list, and
// reason is text the skip reason must contain.
struct UnwritableCase
{
    const char* name;
    QByteArray section;
    const char* skipped; // the name listed (UTF-8)
    const char* reason;
};

std::ostream& operator<<(std::ostream& os, const UnwritableCase& c)
{
    return os << c.name;
}

class UnwritableText : public ::testing::TestWithParam<UnwritableCase>
{
};

// A section holding text that export could not write back is skipped and
// listed; the database keeps the account as it was (marked Inactive, as an
// account the file does not name), and the next export still works.
TEST_P(UnwritableText, IsSkippedSoTheNextExportStillWorks)
{
    const UnwritableCase& c = GetParam();
    TestDatabase db(guardAccounts());
    const QVariantMap alice = byName(db.rows(), QStringLiteral("alice"));
    const QString path = db.filePath(QStringLiteral("in.scp"));
    writeFile(path, c.section + "[good]\r\nPLEVEL=2\r\n");

    const ImportResult result = AccountImporter(db.open()).importFile(path);
    EXPECT_EQ(result.stored, 1);
    ASSERT_EQ(result.skipped.size(), 1u);
    EXPECT_EQ(result.skipped[0].name, QString::fromUtf8(c.skipped));
    EXPECT_EQ(result.skipped[0].line, 1);
    EXPECT_TRUE(result.skipped[0].reason.contains(QLatin1String(c.reason)))
        << result.skipped[0].reason.toStdString();

    const auto rows = db.rows();
    EXPECT_EQ(rows.size(), 4u);
    QVariantMap aliceAfter = byName(rows, QStringLiteral("alice"));
    // take removes ustatus while checking that it is 0, the Inactive value, so the comparison
    // below covers every other column, which must be unchanged.
    EXPECT_EQ(aliceAfter.take(QStringLiteral("ustatus")), 0);
    QVariantMap aliceBefore = alice;
    aliceBefore.remove(QStringLiteral("ustatus"));
    EXPECT_EQ(aliceAfter, aliceBefore);
    // An export right after must report nothing (nullopt), which shows that no unwritable text
    // reached the database.
    EXPECT_EQ(exportTo(db, db.filePath(QStringLiteral("out.scp"))), std::nullopt);
}

// Literals are split after \x0b and \x0c because a hex escape takes every hex digit that follows:
// "a\x0bb" would be a single escape, not vertical tab then b. The Utf8 cases write raw UTF-8
// bytes, and skipped is decoded with fromUtf8 before it is compared.
INSTANTIATE_TEST_SUITE_P(
    Cases, UnwritableText,
    ::testing::Values(
        UnwritableCase{"VerticalTabInAPassword",
                       "[alice]\r\nPASSWORD=a\x0b"
                       "b\r\n",
                       "alice", "Password would hold text"},
        UnwritableCase{"CtrlZInAnEmail", "[alice]\r\nEMAIL=a\x1a@example.org\r\n", "alice",
                       "Email would hold text"},
        UnwritableCase{"FormFeedInAName",
                       "[ali\x0c"
                       "ce]\r\nPLEVEL=1\r\n",
                       "ali\x0c"
                       "ce",
                       "Username would hold text"},
        UnwritableCase{"Utf8NameOutsideWindows1252", "[\xC5\x81ukasz]\r\n", "\xC5\x81ukasz",
                       "Username would hold text"},
        UnwritableCase{"Utf8LanguageOutsideWindows1252", "[alice]\r\nLANG=\xE4\xB8\xAD\r\n",
                       "alice", "Lang would hold text"},
        UnwritableCase{"NoName", "[]\r\nPASSWORD=x\r\n", "", "The section has no name."}),
    [](const ::testing::TestParamInfo<UnwritableCase>& p) { return p.param.name; });

// A name given twice (in any case) stores the later section alone and lists
// the earlier one as merged, as the server keeps one account of a name.
TEST(ImportNames, AccountNamedTwiceStoresTheLaterSectionAndListsTheMerge)
{
    TestDatabase db(guardAccounts());
    const QString path = db.filePath(QStringLiteral("in.scp"));
    writeFile(path, "[Twin]\r\nPLEVEL=2\r\nJAIL=1\r\n[alice]\r\n[tWIN]\r\nPLEVEL=3\r\n");
    const ImportResult result = AccountImporter(db.open()).importFile(path);
    EXPECT_EQ(result.stored, 2);
    EXPECT_EQ(result.created, 1);
    EXPECT_EQ(result.updated, 1);
    EXPECT_TRUE(result.skipped.empty());
    ASSERT_EQ(result.merged.size(), 1u);
    EXPECT_EQ(result.merged[0].name, QStringLiteral("Twin"));
    EXPECT_EQ(result.merged[0].line, 1);

    const auto rows = db.rows();
    ASSERT_EQ(rows.size(), 4u);
    const QVariantMap twin = byName(rows, QStringLiteral("tWIN"));
    // plevel 3 comes from the later section; ustatus 1 holds no jailed tick (2 in the
    // ComposeStatus cases), so the earlier JAIL=1 did not carry over.
    EXPECT_EQ(twin.value(QStringLiteral("plevel")), 3);
    EXPECT_EQ(twin.value(QStringLiteral("ustatus")), 1);
}

// Whole numbers travel exactly: beyond 2^53 through export and import, and a
// value beyond 64 bits is refused with its account listed.
TEST(ImportNumbers, WholeNumbersRoundTripExactlyAndBeyondSixtyFourBitsAreRefused)
{
    // 9007199254740993 is 2^53 + 1, the first whole number a double cannot hold; passed through a
    // double, it would come back as 9007199254740992.
    AccountRow big = accountRow(QStringLiteral("big"));
    big[QStringLiteral("TotalConnectTime")] = QStringLiteral("9007199254740993");
    AccountRow largest = accountRow(QStringLiteral("largest"));
    largest[QStringLiteral("TotalConnectTime")] = QStringLiteral("9223372036854775807");
    TestDatabase source({big, largest});
    const QString path = source.filePath(QStringLiteral("out.scp"));
    ASSERT_EQ(exportTo(source, path), std::nullopt);
    const QByteArray file = readFile(path);
    EXPECT_TRUE(file.contains("TotalConnectTime=9007199254740993\r\n"));
    EXPECT_TRUE(file.contains("TotalConnectTime=9223372036854775807\r\n"));

    TestDatabase target;
    // The added section uses an upper-case key and 2^63, one past the largest signed 64-bit value;
    // the exported sections are stored in the empty target while this one is skipped.
    writeFile(path, file + "[beyond]\r\nTOTALCONNECTTIME=9223372036854775808\r\n");
    const ImportResult result = AccountImporter(target.open()).importFile(path);
    EXPECT_EQ(result.stored, 2);
    ASSERT_EQ(result.skipped.size(), 1u);
    EXPECT_EQ(result.skipped[0].name, QStringLiteral("beyond"));
    EXPECT_TRUE(result.skipped[0].reason.contains(QStringLiteral("9223372036854775808")));
    const auto rows = target.rows();
    EXPECT_EQ(byName(rows, QStringLiteral("big")).value(QStringLiteral("TotalConnectTime")),
              QVariant::fromValue<qlonglong>(9007199254740993LL));
    EXPECT_EQ(byName(rows, QStringLiteral("largest")).value(QStringLiteral("TotalConnectTime")),
              QVariant::fromValue<qlonglong>(std::numeric_limits<qlonglong>::max()));
}

// make builds the path to import, given the fixture so that it can place a file in its folder;
// message is text the refusal must contain.
struct SourceCase
{
    const char* name;
    std::function<QString(const TestDatabase&)> make;
    const char* message;
};

std::ostream& operator<<(std::ostream& os, const SourceCase& c)
{
    return os << c.name;
}

class ImportSource : public ::testing::TestWithParam<SourceCase>
{
};

// What is no regular file is refused before it is read: a FIFO without a
// writer would block for ever, a device read until memory ran out.
TEST_P(ImportSource, ThatIsNoRegularFileIsRefusedBeforeReading)
{
    TestDatabase db(guardAccounts());
    const auto before = db.rows();
    const QString path = GetParam().make(db);
    try {
        AccountImporter(db.open()).importFile(path);
        FAIL() << "imported";
    } catch (const ExchangeError& error) {
        EXPECT_TRUE(error.message().contains(QLatin1String(GetParam().message)))
            << error.message().toStdString();
    }
    EXPECT_EQ(db.rows(), before);
    EXPECT_FALSE(QFileInfo::exists(db.path() + kCopySuffix));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ImportSource,
    ::testing::Values(SourceCase{"AFifo",
                                 [](const TestDatabase& db) {
                                     return makeFifo(db.filePath(QStringLiteral("pipe.scp")));
                                 },
                                 "is not an account file: it is not a regular file"},
                      SourceCase{"DevZero",
                                 [](const TestDatabase&) { return QStringLiteral("/dev/zero"); },
                                 "is not an account file: it is not a regular file"},
                      SourceCase{"ASymbolicLinkToDevZero",
                                 [](const TestDatabase& db) {
                                     const QString link = db.filePath(QStringLiteral("zero.scp"));
                                     // The link sits in the folder under an account-file name, yet
                                     // it must still be refused, so the check looks at what the
                                     // link leads to.
                                     EXPECT_TRUE(QFile::link(QStringLiteral("/dev/zero"), link));
                                     return link;
                                 },
                                 "is not an account file: it is not a regular file"}),
    [](const ::testing::TestParamInfo<SourceCase>& p) { return p.param.name; });

// Before an import changes anything, the database is copied beside itself; the
// copy holds the accounts as they were and replaces an older copy.
TEST(ImportCopy, IsMadeBeforeAnyChangeAndHoldsTheAccountsAsTheyWere)
{
    TestDatabase db(guardAccounts(), QStringLiteral("s3cr3t-pass"));
    const auto before = db.rows();
    writeFile(db.path() + kCopySuffix, "an older copy");
    const QString path = db.filePath(QStringLiteral("in.scp"));
    // Changes alice's PLEVEL and creates dave, so the rows after differ from before (checked next)
    // and the copy has something to prove.
    writeFile(path, "[alice]\r\nPLEVEL=7\r\n[dave]\r\n");

    const ImportResult result = AccountImporter(db.open()).importFile(path);
    EXPECT_EQ(result.copyPath, db.path() + kCopySuffix);
    EXPECT_NE(db.rows(), before);
    std::vector<QVariantMap> copied;
    const std::shared_ptr<Database> copy = Database::open(result.copyPath, db.password());
    // Reads every row of the copy, in ID order, into a map keyed by column name, the same shape as
    // db.rows(), so the copy compares directly with the snapshot.
    copy->execute(QStringLiteral("SELECT * FROM Accounts ORDER BY ID"), {},
                  [&](const QVariantList& values) {
                      QVariantMap row;
                      for (qsizetype i = 0; i < values.size(); ++i) {
                          row.insert(copy->columns()[std::size_t(i)].name, values[i]);
                      }
                      copied.push_back(row);
                  });
    EXPECT_EQ(copied, before);
}

TEST(ImportCopy, ThatCannotBeMadeStopsTheImportBeforeAnyChange)
{
    TestDatabase db(guardAccounts());
    const auto before = db.rows();
    // A folder in the copy's place cannot be replaced by a file.
    ASSERT_TRUE(QDir().mkpath(db.path() + kCopySuffix + QStringLiteral("/inside")));
    const QString path = db.filePath(QStringLiteral("in.scp"));
    writeFile(path, "[alice]\r\nPLEVEL=7\r\n");
    try {
        AccountImporter(db.open()).importFile(path);
        FAIL() << "imported";
    } catch (const ExchangeError& error) {
        // Both %1 take the database path and %2 takes the suffix, so the message names the
        // database and the copy that could not be made.
        EXPECT_TRUE(error.message().startsWith(QStringLiteral("The database \"%1\" cannot be "
                                                              "copied to \"%1%2\": ")
                                                   .arg(db.path(), kCopySuffix)))
            << error.message().toStdString();
        EXPECT_TRUE(
            error.message().endsWith(QStringLiteral("The import stopped before any change.")));
    }
    EXPECT_EQ(db.rows(), before);
    // Only the input file remains: the refused import left no partial copy beside the database.
    EXPECT_EQ(db.filesBeside(), QStringList{"in.scp"});
}

// A dry run names what the import would do and keeps nothing, not even a copy.
TEST(ImportDryRun, NamesWhatTheImportWouldDoAndChangesNothing)
{
    TestDatabase db(guardAccounts());
    const auto before = db.rows();
    const QString path = db.filePath(QStringLiteral("in.scp"));
    // ALICE and carol update IDs 1 and 3, dave is merged into the later Dave, which would be
    // created, bad is skipped for its PLEVEL, and bob, named by no section, would become Inactive.
    writeFile(path, "[ALICE]\r\nPLEVEL=7\r\n[dave]\r\n[bad]\r\nPLEVEL=x\r\n[carol]\r\n[Dave]\r\n");
    AccountImporter importer(db.open());
    importer.setDryRun(true);
    const ImportResult result = importer.importFile(path);

    EXPECT_TRUE(result.dryRun);
    EXPECT_EQ(result.createdNames, QStringList{"Dave"});
    // Updated accounts are named by ID and by the spelling the file gives, so alice shows as
    // ALICE.
    EXPECT_EQ(result.updatedNames, (QStringList{"ID 1 (ALICE)", "ID 3 (carol)"}));
    EXPECT_EQ(result.inactiveNames, QStringList{"ID 2 (bob)"});
    EXPECT_EQ(result.markedInactive, 1);
    ASSERT_EQ(result.skipped.size(), 1u);
    EXPECT_EQ(result.skipped[0].name, QStringLiteral("bad"));
    ASSERT_EQ(result.merged.size(), 1u);
    EXPECT_EQ(result.merged[0].name, QStringLiteral("dave"));
    // No copy path here, and below no copy file: a dry run skips the copy step too.
    EXPECT_TRUE(result.copyPath.isEmpty());
    EXPECT_EQ(db.rows(), before);
    EXPECT_EQ(db.filesBeside(), QStringList{"in.scp"});
}

} // namespace

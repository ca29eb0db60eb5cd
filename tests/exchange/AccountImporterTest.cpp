/*
 * Checks AccountImporter end to end against a test database. An account file is written into the
 * database's folder and imported, and the table's rows are then compared with what the file says.
 * The tests fix how each key becomes a column: defaults for an absent key, the old value kept for
 * an empty one, and level names mapped to numbers. They also fix how the status is rebuilt from
 * the section alone and which sections are skipped or merged and reported. Files that cannot be
 * read, that are not text, or that name no account must leave the table as it was. An error thrown
 * during the import and a cancel from the progress callback must both undo every change.
 */
#include "exchange/AccountImporter.h"

#include "data/Database.h"
#include "data/DatabaseError.h"
#include "exchange/ExchangeError.h"
#include "support/ExchangeTestFiles.h"
#include "support/TestDatabase.h"

#include <QDir>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

using namespace brackwen;
using namespace brackwen::test;

namespace {

// These are the keys of the row maps db.rows() gives, one per column of the Accounts table. Their
// spelling must match the column names, including the lower-case plevel and ustatus.
const QString kUser = QStringLiteral("Username");
const QString kPassword = QStringLiteral("Password");
const QString kPlevel = QStringLiteral("plevel");
const QString kEmail = QStringLiteral("Email");
const QString kStatus = QStringLiteral("ustatus");
const QString kTime = QStringLiteral("TotalConnectTime");
const QString kDate = QStringLiteral("LastConnectDate");
const QString kIp = QStringLiteral("LastIP");
const QString kLang = QStringLiteral("Lang");

// The bytes go to import.scp in the database's folder. Each call builds a new importer on a
// connection from db.open().
ImportResult importBytes(const TestDatabase& db, const QByteArray& bytes)
{
    const QString path = db.filePath(QStringLiteral("import.scp"));
    writeFile(path, bytes);
    return AccountImporter(db.open()).importFile(path);
}

TEST(AccountImporter, ImportsAFileAsRealServersWriteIt)
{
    TestDatabase db({accountRow(QStringLiteral("Morgana"), QStringLiteral("old"), 1, 8),
                     accountRow(QStringLiteral("Gone"), QStringLiteral("pw"), 2, 7)});
    // LF line ends and keys in mixed case, as in files a server writes. The file also holds keys
    // the importer does not store (PRIV, CHARUID, NEWPASSWORD, FirstIP) and a quoted password with
    // a trailing blank. After the [EOF] header, [Late] must not be added, so the table keeps three
    // rows.
    const QByteArray file = "// SphereServer Shard accounts file\n"
                            "\n"
                            "[Morgana]\n"
                            "PLEVEL=GM\n"
                            "PRIV=04a\n"
                            "PASSWORD=9fc8e4f609131f676c28d332803b5536\n"
                            "TOTALCONNECTTIME=1450\n"
                            "CHARUID=0a3f1\n"
                            "LASTCONNECTDATE=2024/03/07 21:15:02\n"
                            "LASTIP=192.0.2.17\n"
                            "LANG=ENU\n"
                            "\n"
                            "[O'Brien]\n"
                            "PLevel=admin\n"
                            "Password=\"with blank \"\n"
                            "NEWPASSWORD=ignored\n"
                            "TAG.EMAIL=ob@example.org\n"
                            "FirstIP=\"127.0.0.1\"\n"
                            "LASTCONNECTDATE=2001/2/3 4:5:6\n"
                            "JAIL=1\n"
                            "\n"
                            "[EOF]\n"
                            "[Late]\n";
    const ImportResult result = importBytes(db, file);
    EXPECT_EQ(result.stored, 2);
    EXPECT_TRUE(result.skipped.empty());

    const auto rows = db.rows();
    ASSERT_EQ(rows.size(), 3u);
    const QVariantMap morgana = byName(rows, QStringLiteral("Morgana"));
    EXPECT_EQ(morgana[kPassword], QStringLiteral("9fc8e4f609131f676c28d332803b5536"));
    // PLEVEL=GM is stored as 4, and "admin" further down as 6.
    EXPECT_EQ(morgana[kPlevel], 4);
    EXPECT_EQ(morgana[kStatus], 1); // Frozen does not survive
    EXPECT_EQ(morgana[kTime], 1450);
    // The date given with slashes is stored with dashes.
    EXPECT_EQ(morgana[kDate], QStringLiteral("2024-03-07 21:15:02"));
    EXPECT_EQ(morgana[kIp], QStringLiteral("192.0.2.17"));
    EXPECT_EQ(morgana[kLang], QStringLiteral("ENU"));
    EXPECT_EQ(morgana[kEmail], QStringLiteral("Morgana@example.org")); // not given: kept

    const QVariantMap obrien = byName(rows, QStringLiteral("O'Brien"));
    EXPECT_EQ(obrien[kPassword], QStringLiteral("with blank "));
    EXPECT_EQ(obrien[kPlevel], 6);
    EXPECT_EQ(obrien[kEmail], QStringLiteral("ob@example.org"));
    // JAIL=1 on an Active account gives 3. The cases below show that BLOCK adds 4.
    EXPECT_EQ(obrien[kStatus], 3);
    // Single-digit parts are padded with a zero: 2001/2/3 4:5:6 becomes 2001-02-03 04:05:06.
    EXPECT_EQ(obrien[kDate], QStringLiteral("2001-02-03 04:05:06"));
    // The section has no TOTALCONNECTTIME, so 0 is stored rather than the row's earlier value.
    EXPECT_EQ(obrien[kTime], 0);
    EXPECT_EQ(obrien[kIp], QVariant()); // not given: unknown, as the server keeps it

    // Gone is absent from the file, so its status is set to 0 while its row stays.
    EXPECT_EQ(byName(rows, QStringLiteral("Gone"))[kStatus], 0); // not in the file: Inactive
}

// One section for the existing account "bob" (password "secret", plevel 4,
// status 1, the typical values of a test row) and the column it leaves.
struct SectionCase
{
    const char* label;
    const char* section;
    QString column;
    QVariant expected;
};

void PrintTo(const SectionCase& c, std::ostream* os)
{
    *os << c.label;
}

class SectionValues : public ::testing::TestWithParam<SectionCase>
{
};

TEST_P(SectionValues, StoreTheColumn)
{
    TestDatabase db({accountRow(QStringLiteral("bob"), QStringLiteral("secret"), 4)});
    // Each case appends its lines to a "[bob]" header. The section must not be skipped; if it is,
    // the reason is printed.
    const ImportResult result = importBytes(db, QByteArray("[bob]\r\n") + GetParam().section);
    ASSERT_TRUE(result.skipped.empty()) << result.skipped.front().reason.toStdString();
    const auto rows = db.rows();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0][GetParam().column], GetParam().expected);
}

// An absent key and an empty one differ. An absent PLEVEL gives 1 and an absent TOTALCONNECTTIME
// 0, while an empty value keeps bob's 4 or 120. An absent or empty password stores a single blank.
// An absent date, IP or language stores null. The e-mail is kept in both cases.
INSTANTIATE_TEST_SUITE_P(
    Defaults, SectionValues,
    ::testing::Values(SectionCase{"no password", "", kPassword, QStringLiteral(" ")},
                      SectionCase{"empty password", "PASSWORD=\r\n", kPassword,
                                  QStringLiteral(" ")},
                      SectionCase{"no plevel", "", kPlevel, 1},
                      SectionCase{"empty plevel keeps", "PLEVEL=\r\n", kPlevel, 4},
                      SectionCase{"no connect time", "", kTime, 0},
                      SectionCase{"empty connect time keeps", "TOTALCONNECTTIME=\r\n", kTime, 120},
                      SectionCase{"no date is unknown", "", kDate, QVariant()},
                      SectionCase{"empty date keeps", "LASTCONNECTDATE= \r\n", kDate,
                                  QStringLiteral("2024-03-07 21:15:02")},
                      SectionCase{"no IP is unknown", "", kIp, QVariant()},
                      SectionCase{"no language is unknown", "", kLang, QVariant()},
                      SectionCase{"no e-mail keeps", "", kEmail, QStringLiteral("bob@example.org")},
                      SectionCase{"empty e-mail keeps", "EMAIL=\r\n", kEmail,
                                  QStringLiteral("bob@example.org")}));

// Level names match in any case (Owner 7, Guest 0). TAG.EMAIL fills the e-mail only when EMAIL
// gives none. JAIL adds 2 and BLOCK 4 to the Active status 1, so both together give 7. Keys are
// matched whole, so NEWPASSWORD never sets the password.
INSTANTIATE_TEST_SUITE_P(
    Values, SectionValues,
    ::testing::Values(
        SectionCase{"plevel number", "PLEVEL=3\r\n", kPlevel, 3},
        SectionCase{"plevel name, any case", "plevel=oWnEr\r\n", kPlevel, 7},
        SectionCase{"plevel Guest", "PLEVEL=Guest\r\n", kPlevel, 0},
        SectionCase{"e-mail", "EMAIL=b@x.org\r\nTAG.EMAIL=t@x.org\r\n", kEmail, "b@x.org"},
        SectionCase{"tag e-mail when EMAIL is empty", "EMAIL=\r\nTAG.EMAIL=t@x.org\r\n", kEmail,
                    "t@x.org"},
        SectionCase{"jail and block", "JAIL=1\r\nBLOCK=1\r\n", kStatus, 7},
        SectionCase{"block only", "BLOCK=1\r\n", kStatus, 5},
        SectionCase{"JAIL=0 sets nothing", "JAIL=0\r\n", kStatus, 1},
        SectionCase{"password holding another key", "PASSWORD=aLANG=b\r\n", kPassword, "aLANG=b"},
        SectionCase{"NEWPASSWORD is another key", "NEWPASSWORD=x\r\nPASSWORD=y\r\n", kPassword,
                    "y"},
        SectionCase{"exported spelling of the keys", "Password=pw\r\nLang=DEU\r\n", kLang, "DEU"}));

struct LevelCase
{
    const char* label;
    const char* level;
    const char* reason;
};

void PrintTo(const LevelCase& c, std::ostream* os)
{
    *os << c.label;
}

class LevelOutsideTheServersRange : public ::testing::TestWithParam<LevelCase>
{
};

// The server reads every level above 7 as Owner (and below 0 as Guest): such a
// number is a typo that would make an Owner, so its section is skipped and
// listed with the reason, and the account keeps its level.
TEST_P(LevelOutsideTheServersRange, IsSkippedWithTheReason)
{
    TestDatabase db({accountRow(QStringLiteral("bob"), QStringLiteral("secret"), 4)});
    // The second section, carol with the highest valid level 7, shows that the skip touches only
    // bob's section.
    const ImportResult result = importBytes(db, QByteArray("[bob]\r\nPLEVEL=") + GetParam().level +
                                                    "\r\n[carol]\r\nPLEVEL=7\r\n");
    EXPECT_EQ(result.stored, 1);
    ASSERT_EQ(result.skipped.size(), 1u);
    EXPECT_EQ(result.skipped[0].name, QStringLiteral("bob"));
    // The reported line is that of bob's header, the file's first line.
    EXPECT_EQ(result.skipped[0].line, 1);
    EXPECT_EQ(result.skipped[0].reason, QString::fromUtf8(GetParam().reason));
    const auto rows = db.rows();
    EXPECT_EQ(byName(rows, QStringLiteral("bob"))[kPlevel], 4);
    EXPECT_EQ(byName(rows, QStringLiteral("carol"))[kPlevel], 7);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LevelOutsideTheServersRange,
    ::testing::Values(
        LevelCase{"Eight", "8",
                  "PLEVEL=8 is above 7, the highest level (Owner): the server would read it as "
                  "Owner. Give a level from 0 (Guest) to 7 (Owner), or its name."},
        LevelCase{"NinetyNine", "99",
                  "PLEVEL=99 is above 7, the highest level (Owner): the server would read it as "
                  "Owner. Give a level from 0 (Guest) to 7 (Owner), or its name."},
        LevelCase{"TwoHundredFiftyFour", "254",
                  "PLEVEL=254 is above 7, the highest level (Owner): the server would read it as "
                  "Owner. Give a level from 0 (Guest) to 7 (Owner), or its name."},
        LevelCase{"MinusThree", "-3",
                  "PLEVEL=-3 is below 0, the lowest level (Guest): the server would read it as "
                  "Guest. Give a level from 0 (Guest) to 7 (Owner), or its name."}),
    [](const ::testing::TestParamInfo<LevelCase>& p) { return p.param.label; });

TEST(AccountImporter, NamesDifferingOnlyInCaseReachTheSameAccount)
{
    TestDatabase db({accountRow(QStringLiteral("Bob"))});
    // Both headers reach the one account stored as Bob. It takes the later section's spelling and
    // its PLEVEL=2, and the earlier section's JAIL=1 is dropped.
    const ImportResult result = importBytes(db, "[BOB]\nJAIL=1\n[bob]\nPLEVEL=2\n");
    const auto rows = db.rows();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0][kUser], QStringLiteral("bob"));
    EXPECT_EQ(rows[0][kPlevel], 2);
    // The server keeps one account of the name: the later section is stored
    // alone, and the earlier one is listed as merged.
    EXPECT_EQ(rows[0][kStatus], 1);
    EXPECT_EQ(result.stored, 1);
    ASSERT_EQ(result.merged.size(), 1u);
    EXPECT_EQ(result.merged[0].name, QStringLiteral("BOB"));
    // The merged entry points at the earlier section's header, the first line of the file.
    EXPECT_EQ(result.merged[0].line, 1);
}

TEST(AccountImporter, ImportingTwiceGivesTheSameTable)
{
    TestDatabase db({accountRow(QStringLiteral("alice"), QStringLiteral("pw"), 2, 12),
                     accountRow(QStringLiteral("carol"))});
    // Alice gets BLOCK and a level name, dave and erin are new, and carol is absent. A second
    // import must leave exactly the rows of the first: dave and erin are added once, so there are
    // four rows.
    const QByteArray file = "[alice]\nBLOCK=1\nPLEVEL=Seer\n[dave]\nPASSWORD=x\n[erin]\n";
    importBytes(db, file);
    const auto once = db.rows();
    importBytes(db, file);
    EXPECT_EQ(db.rows(), once);
    EXPECT_EQ(once.size(), 4u);
}

// An account's status comes from its section alone (Active, plus the flags it
// sets), whatever the account held before; an account the file does not name
// ends Inactive, and the rows already as the file has them stay so.
TEST(AccountImporter, TheStatusComesFromTheSectionWhateverTheAccountHeld)
{
    const QString secret = QStringLiteral("secret");
    TestDatabase db({accountRow(QStringLiteral("jailed"), secret, 1, 7),
                     accountRow(QStringLiteral("plain"), secret, 1, 1),
                     accountRow(QStringLiteral("gone"), secret, 1, 6),
                     accountRow(QStringLiteral("sleeper"), secret, 1, 0)});
    const QByteArray file = "[jailed]\nPASSWORD=secret\n[plain]\nPASSWORD=secret\nJAIL=1\n"
                            "[sleeper]\nPASSWORD=secret\n[newcomer]\nBLOCK=1\n";
    // The first run changes each status. The second finds them already as the file has them and
    // must give the same rows. Gone counts as marked Inactive on both runs, even when it already
    // holds 0.
    for (int run = 0; run < 2; ++run) {
        const ImportResult result = importBytes(db, file);
        EXPECT_EQ(result.markedInactive, 1);
        const auto rows = db.rows();
        ASSERT_EQ(rows.size(), 5u);
        // Jailed held 7 but ends 1 because its section sets no flag. Plain gains JAIL and ends 3.
        // Sleeper held 0 but is named, so it ends Active. Newcomer, added last, gets BLOCK and
        // ends 5. The rows are expected in this order.
        const std::pair<const char*, int> expected[] = {
            {"jailed", 1}, {"plain", 3}, {"gone", 0}, {"sleeper", 1}, {"newcomer", 5}};
        for (std::size_t i = 0; i < rows.size(); ++i) {
            EXPECT_EQ(rows[i][kUser], QLatin1String(expected[i].first)) << run;
            EXPECT_EQ(rows[i][kStatus], expected[i].second) << expected[i].first << " " << run;
        }
    }
}

TEST(AccountImporter, SkipsARefusedSectionReportsItAndStoresTheRest)
{
    TestDatabase db({accountRow(QStringLiteral("alice"))});
    // Alice's section starts on the second line, after the comment. TOTALCONNECTTIME=lots is no
    // number and PLEVEL=Wizard no known level, so both sections are skipped, each with a reason
    // quoting its value.
    const ImportResult result = importBytes(db, "// accounts\n[alice]\nTOTALCONNECTTIME=lots\n"
                                                "[bob]\nPLEVEL=Wizard\n[carol]\nPLEVEL=2\n");
    EXPECT_EQ(result.stored, 1);
    ASSERT_EQ(result.skipped.size(), 2u);
    EXPECT_EQ(result.skipped[0].name, QStringLiteral("alice"));
    EXPECT_EQ(result.skipped[0].line, 2);
    EXPECT_TRUE(result.skipped[0].reason.contains(QStringLiteral("lots")));
    EXPECT_TRUE(result.skipped[1].reason.contains(QStringLiteral("Wizard")));
    const auto rows = db.rows();
    ASSERT_EQ(rows.size(), 2u); // bob was not added
    // Alice's skipped section counts as not named: her status drops to 0 while her stored values,
    // such as TotalConnectTime 120, stay.
    EXPECT_EQ(byName(rows, QStringLiteral("alice"))[kStatus], 0);
    EXPECT_EQ(byName(rows, QStringLiteral("alice"))[kTime], 120);
    EXPECT_EQ(byName(rows, QStringLiteral("carol"))[kPlevel], 2);
}

TEST(AccountImporter, SkipsASectionWhoseWriteTheDatabaseRefuses)
{
    // An operator's own table whose Lang column takes at most three characters.
    TestDatabase db;
    {
        const std::shared_ptr<Database> open = db.open();
        // The table is rebuilt with the usual columns plus a CHECK on Lang, so the refusal of
        // "ENGLISH" comes from the database itself.
        open->executeScript(QStringLiteral(
            "DROP TABLE Accounts; CREATE TABLE Accounts (ID INTEGER PRIMARY KEY AUTOINCREMENT, "
            "Username TEXT COLLATE NOCASE, Password TEXT, Signdate DATETIME, plevel INTEGER, "
            "Email TEXT, ustatus INTEGER, TotalConnectTime INTEGER, LastConnectDate DATETIME, "
            "LastIP TEXT, Lang TEXT CHECK (length(Lang) <= 3), Age INTEGER, Sex TEXT, ICQ TEXT, "
            "AOL TEXT)"));
    }
    db.insert(accountRow(QStringLiteral("alice")));
    const ImportResult result =
        importBytes(db, "[alice]\nLANG=ENGLISH\n[bob]\nLANG=DEU\n[carol]\nLANG=x\n");
    EXPECT_EQ(result.stored, 2);
    ASSERT_EQ(result.skipped.size(), 1u);
    EXPECT_EQ(result.skipped[0].name, QStringLiteral("alice"));
    const auto rows = db.rows();
    ASSERT_EQ(rows.size(), 3u);
    // Alice keeps her earlier language and, like any skipped section, ends with status 0. Bob and
    // carol fit the check and are added.
    EXPECT_EQ(byName(rows, QStringLiteral("alice"))[kLang], QStringLiteral("ENU"));
    EXPECT_EQ(byName(rows, QStringLiteral("alice"))[kStatus], 0);
    EXPECT_EQ(byName(rows, QStringLiteral("bob"))[kLang], QStringLiteral("DEU"));
}

TEST(AccountImporter, AFailureThatStopsTheImportRollsEverythingBack)
{
    TestDatabase db({accountRow(QStringLiteral("alice"), QStringLiteral("pw"), 2, 7)});
    const auto before = db.rows();
    writeFile(db.filePath(QStringLiteral("a.scp")), "[alice]\n[bob]\n[carol]\n");

    AccountImporter failing(db.open());
    // The callback throws on its first call. The error must pass out of importFile with no row
    // changed.
    failing.setProgress([](qint64, qint64) -> bool {
        throw DatabaseError(DatabaseError::Code::Io, QStringLiteral("disk I/O error"));
    });
    EXPECT_THROW(failing.importFile(db.filePath(QStringLiteral("a.scp"))), DatabaseError);
    EXPECT_EQ(db.rows(), before);

    AccountImporter cancelled(db.open());
    int calls = 0;
    // Returning false on the second call cancels the import. The result reports the cancel and the
    // rows are as before.
    cancelled.setProgress([&calls](qint64, qint64) { return ++calls < 2; });
    EXPECT_TRUE(cancelled.importFile(db.filePath(QStringLiteral("a.scp"))).cancelled);
    EXPECT_EQ(db.rows(), before);
}

// A path that exists and is no folder, but that no one can open for reading.
QString socketPath(const QString& folder)
{
    const QByteArray path = QDir(folder).filePath(QStringLiteral("sock.scp")).toLocal8Bit();
    // Binding an AF_UNIX socket creates a socket node at the path, and closing the descriptor
    // leaves that node in place. The value-initialised address is all zeros, so the path copied
    // without its terminator stays terminated as long as it is shorter than sun_path, as the first
    // check requires.
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    EXPECT_LT(static_cast<std::size_t>(path.size()), sizeof(address.sun_path));
    std::memcpy(address.sun_path, path.constData(), static_cast<std::size_t>(path.size()));
    EXPECT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
    ::close(fd);
    return QString::fromLocal8Bit(path);
}

struct RefusedCase
{
    const char* label;
    QByteArray content; // written to refused.scp unless empty
    const char* place;  // "missing", "folder", "socket" or "file"
    const char* messagePart;
};

void PrintTo(const RefusedCase& c, std::ostream* os)
{
    *os << c.label;
}

class RefusedFiles : public ::testing::TestWithParam<RefusedCase>
{
};

TEST_P(RefusedFiles, AreRefusedBeforeAnythingChanges)
{
    const RefusedCase& c = GetParam();
    TestDatabase db({accountRow(QStringLiteral("alice"), QStringLiteral("pw"), 2, 7)});
    const auto before = db.rows();
    QString path = db.filePath(QStringLiteral("refused.scp"));
    const QByteArray place(c.place);
    // For "missing" nothing is created, so the path does not exist.
    if (place == "folder") {
        ASSERT_TRUE(QDir().mkdir(path));
    } else if (place == "socket") {
        path = socketPath(db.folder());
    } else if (place == "file") {
        writeFile(path, c.content);
    }
    try {
        AccountImporter(db.open()).importFile(path);
        FAIL() << "no error";
    } catch (const ExchangeError& error) {
        EXPECT_TRUE(error.message().contains(c.messagePart)) << error.message().toStdString();
        // The message must also name the path, in the platform's native separators.
        EXPECT_TRUE(error.message().contains(QDir::toNativeSeparators(path)));
    }
    EXPECT_EQ(db.rows(), before);
}

// The NUL case gives its length explicitly so that the bytes after the embedded NUL are kept. The
// binary case splits its literal so the hex escape ends before the letters that follow it.
INSTANTIATE_TEST_SUITE_P(
    Cases, RefusedFiles,
    ::testing::Values(RefusedCase{"missing file", {}, "missing", "does not exist"},
                      RefusedCase{"a folder", {}, "folder", "is a folder"},
                      RefusedCase{"unreadable file", {}, "socket", "cannot be read"},
                      RefusedCase{"NUL bytes", QByteArray("[alice]\r\nPASSWORD=x\0y\r\n", 22),
                                  "file", "not an account file"},
                      RefusedCase{"UTF-16 text", QByteArray("\xFF\xFE[\0a\0]\0", 8), "file",
                                  "not an account file"},
                      RefusedCase{"binary garbage",
                                  QByteArray("\x7F"
                                             "ELF\x02\x01\x01\x03\x1B\x1C[a]",
                                             14),
                                  "file", "not an account file"}));

TEST(AccountImporter, EmptyFileIsRefusedAndChangesNothing)
{
    // Importing an empty file as naming no account would set every account to 0. Instead the file
    // is refused.
    TestDatabase db({accountRow(QStringLiteral("alice")), accountRow(QStringLiteral("bob"))});
    const auto before = db.rows();
    try {
        importBytes(db, "");
        FAIL() << "an empty file was imported";
    } catch (const ExchangeError& error) {
        EXPECT_EQ(error.message(),
                  QStringLiteral("The file names no account; nothing was changed."));
    }
    EXPECT_EQ(db.rows(), before); // every account keeps its status
}

} // namespace

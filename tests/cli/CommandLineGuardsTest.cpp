// The command-line program, run for real, on the cases where export and import
// used to lose data: each gives its exit code and message, and the database is
// compared (every row, every column) with what it held before.
#include "support/ExchangeTestFiles.h"
#include "support/TestDatabase.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <csignal>
#include <functional>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace brackwen;
using namespace brackwen::test;

namespace {

// What one run of the program left behind: its exit code and all it wrote to standard output and
// standard error, each decoded as UTF-8.
struct CliRun
{
    // Stays -1 when the program did not end in time or ended by a signal, such as SIGXFSZ under a
    // size limit. Such a run never matches an expected exit code.
    int code = -1;
    QString out;
    QString err;
};

// Runs brackwen-cli with the arguments. A file-size limit (bytes), when given,
// applies to the program alone, with SIGXFSZ back at its default so that only
// the program itself can keep it from ending the process.
CliRun runCli(const QStringList& arguments, std::optional<rlim_t> fileSizeLimit = std::nullopt)
{
    QProcess process;
    process.setProgram(QStringLiteral(BRACKWEN_CLI_PATH));
    process.setArguments(arguments);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // Removing the variable keeps a password in the tester's own environment out of the program,
    // so every case sees the same password source whatever shell runs the tests.
    environment.remove(QStringLiteral("BRACKWEN_DB_PASSWORD"));
    process.setProcessEnvironment(environment);
    // With standard input on the null device, any read gets end of file at once, so the program
    // cannot sit waiting for typed input.
    process.setStandardInputFile(QProcess::nullDevice());
    if (fileSizeLimit) {
        const rlim_t limit = *fileSizeLimit;
        // The modifier runs in the child between fork and exec. The limit and the signal setting
        // therefore reach brackwen-cli only, never the test process, which goes on writing its
        // files unlimited.
        process.setChildProcessModifier([limit] {
            // An ignored SIGXFSZ would stay ignored across exec. With the default back, writing
            // past the limit ends the program unless it sets its own handling.
            std::signal(SIGXFSZ, SIG_DFL);
            // Soft and hard limit are the same number, so the program cannot raise its own; with
            // 300, a write taking the file past byte 300 fails.
            const rlimit size{limit, limit};
            ::setrlimit(RLIMIT_FSIZE, &size);
        });
    }
    process.start();
    CliRun run;
    // Waits at most 120000 ms, two minutes. A program blocked on a FIFO or an endless file is then
    // killed, reaped by the second wait and reported, with its code left at -1.
    if (!process.waitForFinished(120000)) {
        process.kill();
        process.waitForFinished();
        ADD_FAILURE() << "brackwen-cli did not end: " << arguments.join(u' ').toStdString();
        return run;
    }
    // Qt's exit code means nothing after a crash, so an abnormal end is recorded as -1.
    run.code = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    run.out = QString::fromUtf8(process.readAllStandardOutput());
    run.err = QString::fromUtf8(process.readAllStandardError());
    return run;
}

// True only for text ending in its single newline: "x\n" passes, while "", "x" and "x\ny\n" fail.
bool isOneLine(const QString& text)
{
    return text.endsWith(u'\n') && text.count(u'\n') == 1;
}

struct CliCase
{
    // Also the case's name in gtest through the generator at the end of the instantiation, so it
    // must be unique and use only letters, digits and underscores.
    const char* name;
    // Prepares the case in the database's folder; gives the program's arguments.
    std::function<QStringList(const TestDatabase&)> prepare;
    // 0 for success, 1 for a refusal or failure, and 3 when an import skipped or merged some
    // accounts, as the cases below use them.
    int code;
    const char* message; // a part of standard error
    bool changes;        // whether the database ends changed
    // The byte limit passed to runCli; none leaves the program unlimited.
    std::optional<rlim_t> fileSizeLimit = std::nullopt;
};

// Lets gtest print a case by its name instead of its raw bytes.
std::ostream& operator<<(std::ostream& os, const CliCase& c)
{
    return os << c.name;
}

class CommandLineGuard : public ::testing::TestWithParam<CliCase>
{
};

TEST_P(CommandLineGuard, GivesItsExitCodeAndMessageAndKeepsTheData)
{
    const CliCase& c = GetParam();
    // Stops at once when the program is not built at BRACKWEN_CLI_PATH, instead of failing on a
    // misleading exit code.
    ASSERT_TRUE(QFileInfo(QStringLiteral(BRACKWEN_CLI_PATH)).isExecutable());
    TestDatabase db({accountRow(QStringLiteral("alice"), QStringLiteral("pw"), 2, 7),
                     accountRow(QStringLiteral("bob"), QStringLiteral("pw"), 3, 12),
                     accountRow(QStringLiteral("carol"), QStringLiteral("pw"), 4, 1)});
    // The case's files are made first and both snapshots are taken after, so only what the program
    // does counts as a change.
    const QStringList arguments = c.prepare(db);
    const auto before = db.rows();
    // Keeping the bytes as well as the rows makes a run that rewrote the database, even with every
    // row kept, fail a case that must change nothing.
    const QByteArray databaseBytes = db.fileBytes();

    const CliRun run = runCli(arguments, c.fileSizeLimit);
    EXPECT_EQ(run.code, c.code) << run.err.toStdString();
    EXPECT_TRUE(run.err.contains(QString::fromUtf8(c.message))) << run.err.toStdString();
    // Every failing case must give its reason on one line of under 4000 characters. With 2000
    // refused sections, the message has to count them rather than list each.
    if (c.code != 0) {
        EXPECT_TRUE(isOneLine(run.err)) << run.err.toStdString();
        EXPECT_LT(run.err.size(), 4000);
    }
    // A case that changes the database checks only that the rows differ; its bytes are expected to
    // change and are not compared.
    if (c.changes) {
        EXPECT_NE(db.rows(), before);
    } else {
        EXPECT_EQ(db.rows(), before);
        EXPECT_EQ(db.fileBytes(), databaseBytes);
    }
}

// An account file beside the database with the given bytes; its path.
QString accountFile(const TestDatabase& db, const QByteArray& bytes)
{
    const QString path = db.filePath(QStringLiteral("in.scp"));
    writeFile(path, bytes);
    return path;
}

QStringList importing(const TestDatabase& db, const QByteArray& bytes)
{
    return {QStringLiteral("import"), db.path(), accountFile(db, bytes)};
}

// Sections user0 to user1999, each with PLEVEL=x, which is no whole number, so every section is
// refused and none is stored.
QByteArray everySectionRefused()
{
    QByteArray file;
    for (int i = 0; i < 2000; ++i) {
        file += "[user" + QByteArray::number(i) + "]\r\nPLEVEL=x\r\n";
    }
    return file;
}

INSTANTIATE_TEST_SUITE_P(
    Rows, CommandLineGuard,
    ::testing::Values(
        CliCase{"ExportOverTheDatabase",
                [](const TestDatabase& db) {
                    return QStringList{QStringLiteral("export"), db.path(), db.path()};
                },
                1, "it is the open account database itself", false},
        CliCase{"ExportOverASymbolicLinkToTheDatabase",
                [](const TestDatabase& db) {
                    // A link under another name points at the database, so the target differs in
                    // path but not in file.
                    const QString link = db.filePath(QStringLiteral("accounts.scp"));
                    // A failed link is reported here, and the case then still runs against a path
                    // that is not the database.
                    EXPECT_TRUE(QFile::link(db.path(), link));
                    return QStringList{QStringLiteral("export"), db.path(), link};
                },
                1, "it is the open account database itself", false},
        CliCase{"ImportOfAnEmptyFile", [](const TestDatabase& db) { return importing(db, ""); }, 1,
                "brackwen-cli: The file names no account; nothing was changed.\n", false},
        CliCase{"ImportOfAHeaderOnlyFile",
                [](const TestDatabase& db) {
                    // Only comment lines and a blank one: there is no section, so the file names
                    // no account.
                    return importing(
                        db, "//Brackwen Account Management\r\n//Created from database\r\n \r\n");
                },
                1, "The file names no account; nothing was changed.", false},
        CliCase{"ImportOfATextThatIsNoAccountFile",
                [](const TestDatabase& db) { return importing(db, "README\n\nSee the wiki.\n"); },
                1, "The file names no account; nothing was changed.", false},
        CliCase{"ImportWhereEverySectionIsRefused",
                [](const TestDatabase& db) { return importing(db, everySectionRefused()); }, 1,
                "None of the 2000 accounts the file names could be stored", false},
        CliCase{"ImportOfAValueExportCannotWrite",
                [](const TestDatabase& db) {
                    // The literal is split after \x0b because a hex escape takes every hex digit
                    // after it, and "\x0bb" would be one other character. alice's password holds
                    // control character 0x0b, and bob's LANG holds bytes outside ASCII. carol,
                    // with no values, is the only account stored, so the exit is 3.
                    return importing(db, "[alice]\r\nPASSWORD=a\x0b"
                                         "b\r\n[bob]\r\nLANG=\xE4\xB8\xAD\r\n[carol]\r\n");
                },
                3,
                "imported 1 accounts, skipped 2: alice (line 1: Password would hold text that an "
                "account file cannot carry",
                true},
        CliCase{
            "ImportOfANameTwice",
            [](const TestDatabase& db) { return importing(db, "[Twin]\r\n[carol]\r\n[twin]\r\n"); },
            3, "merged 1: Twin (line 1: The file names the account again later", true},
        CliCase{"ExportOverAFifo",
                [](const TestDatabase& db) {
                    // Nothing opens the other end of this FIFO, so opening it would block. The
                    // case expects a refusal; a hang would show as runCli's timeout.
                    return QStringList{QStringLiteral("export"), db.path(),
                                       makeFifo(db.filePath(QStringLiteral("pipe.scp")))};
                },
                1, "it is not a regular file", false},
        CliCase{"ImportFromAFifo",
                [](const TestDatabase& db) {
                    return QStringList{QStringLiteral("import"), db.path(),
                                       makeFifo(db.filePath(QStringLiteral("pipe.scp")))};
                },
                1, "it is not a regular file", false},
        CliCase{"ImportFromDevZero",
                [](const TestDatabase& db) {
                    // /dev/zero gives zero bytes without end, so reading it whole would never
                    // finish.
                    return QStringList{QStringLiteral("import"), db.path(),
                                       QStringLiteral("/dev/zero")};
                },
                1, "it is not a regular file", false},
        CliCase{"ExportUnderAFileSizeLimit",
                [](const TestDatabase& db) {
                    // 300 bytes is expected to be less than the export of three accounts needs.
                    // The message carries the system's text for EFBIG, which the program reaches
                    // only if it outlives SIGXFSZ.
                    return QStringList{QStringLiteral("export"), db.path(),
                                       db.filePath(QStringLiteral("out.scp"))};
                },
                1, "cannot be written: File too large.", false, 300},
        CliCase{"ImportWhoseCopyCannotBeMade",
                [](const TestDatabase& db) { return importing(db, "[alice]\r\nPLEVEL=7\r\n"); }, 1,
                ".before-import\": File too large. The import stopped before any change.", false,
                4096},
        CliCase{"ImportOfANumberBeyondSixtyFourBits",
                [](const TestDatabase& db) {
                    return importing(db, "[alice]\r\nTOTALCONNECTTIME=9223372036854775807\r\n"
                                         "[bob]\r\nTOTALCONNECTTIME=9223372036854775808\r\n");
                },
                3,
                "skipped 1: bob (line 3: Column TotalConnectTime cannot hold the value "
                "\"9223372036854775808\"",
                true}),
    [](const ::testing::TestParamInfo<CliCase>& p) { return p.param.name; });

// Under a file-size limit the export fails with the system's reason instead of
// being killed, and the old file stays whole.
TEST(CommandLineExport, UnderAFileSizeLimitKeepsTheOldFileWhole)
{
    TestDatabase db({accountRow(QStringLiteral("alice")), accountRow(QStringLiteral("bob"))});
    const QString path = db.filePath(QStringLiteral("sphereacct.scp"));
    writeFile(path, "[old]\r\n");
    // 200 bytes is expected to be too few for two accounts, so the write fails partway.
    const CliRun run = runCli({QStringLiteral("export"), db.path(), path}, 200);
    EXPECT_EQ(run.code, 1);
    EXPECT_EQ(run.err,
              QStringLiteral("brackwen-cli: The account file \"%1\" cannot be written: File "
                             "too large.\n")
                  .arg(path));
    // The old contents survive byte for byte, so the file was not cut short before the new
    // contents were fully written.
    EXPECT_EQ(readFile(path), QByteArray("[old]\r\n"));
    // Only the account file is left beside the database: no half-written or temporary file
    // remains.
    EXPECT_EQ(db.filesBeside(), QStringList{"sphereacct.scp"});
}

// Export and import keep whole numbers exact, past 2^53 and up to 2^63-1.
TEST(CommandLineExport, WritesWholeNumbersExactly)
{
    AccountRow row = accountRow(QStringLiteral("alice"));
    // 9007199254740993 is 2^53+1, the first whole number a double cannot hold; a trip through a
    // double would write 9007199254740992.
    row[QStringLiteral("TotalConnectTime")] = QStringLiteral("9007199254740993");
    TestDatabase db({row});
    const QString path = db.filePath(QStringLiteral("out.scp"));
    EXPECT_EQ(runCli({QStringLiteral("export"), db.path(), path}).code, 0);
    EXPECT_TRUE(readFile(path).contains("TotalConnectTime=9007199254740993\r\n"));
}

// A dry run prints on standard output what the import would do, one account a
// line, exits as the import would, and changes nothing, not even a copy.
TEST(CommandLineImport, DryRunPrintsWhatTheImportWouldDoAndChangesNothing)
{
    TestDatabase db({accountRow(QStringLiteral("alice")), accountRow(QStringLiteral("bob"))});
    const auto before = db.rows();
    const QString path =
        accountFile(db, "[alice]\r\nPLEVEL=GM\r\n[dave]\r\n[eve]\r\nPLEVEL=Wizard\r\n");
    const CliRun run =
        runCli({QStringLiteral("import"), QStringLiteral("--dry-run"), db.path(), path});
    EXPECT_EQ(run.code, 3) << run.err.toStdString();
    EXPECT_EQ(run.out, QStringLiteral(
                           "create dave\n"
                           "update ID 1 (alice)\n"
                           "inactive ID 2 (bob)\n"
                           "skip eve (line 4): Column plevel cannot hold the value \"Wizard\": it "
                           "takes a whole number.\n"
                           "Dry run, nothing was changed: the import would create 1, update 1, "
                           "mark 1 Inactive (not named by the file), skip 1 and merge 0 "
                           "accounts.\n"));
    EXPECT_TRUE(run.err.isEmpty()) << run.err.toStdString();
    EXPECT_EQ(db.rows(), before);
    // Only the account file is beside the database, so the dry run made no .before-import copy.
    EXPECT_EQ(db.filesBeside(), QStringList{"in.scp"});
}

// With --verbose a successful import says what it did and where the copy from
// before the import is; without it, it prints nothing.
TEST(CommandLineImport, VerboseSaysWhereTheCopyIs)
{
    TestDatabase db({accountRow(QStringLiteral("alice")), accountRow(QStringLiteral("bob"))});
    const QString path = accountFile(db, "[alice]\r\n[carol]\r\n");
    // This first import stores carol and updates alice, and prints nothing.
    const CliRun quiet = runCli({QStringLiteral("import"), db.path(), path});
    EXPECT_EQ(quiet.code, 0);
    EXPECT_TRUE(quiet.err.isEmpty() && quiet.out.isEmpty()) << quiet.err.toStdString();

    const CliRun verbose =
        runCli({QStringLiteral("import"), db.path(), path, QStringLiteral("--verbose")});
    EXPECT_EQ(verbose.code, 0);
    // The second run finds alice and carol both stored, hence 0 created and 2 updated. bob, absent
    // from the file, is the 1 Inactive. --verbose after the file name shows options are also taken
    // after the names.
    EXPECT_EQ(verbose.err, QStringLiteral("brackwen-cli: imported 2 accounts (0 created, 2 "
                                          "updated); 1 accounts not named by the file are "
                                          "Inactive; the database as it was before the import is "
                                          "in %1.before-import\n")
                               .arg(db.path()));
    EXPECT_TRUE(QFileInfo(db.path() + QStringLiteral(".before-import")).isFile());
}

} // namespace

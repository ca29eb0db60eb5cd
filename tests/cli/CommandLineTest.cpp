/*
 * Drives the command line in-process through runCommand, with the password sources chosen for each
 * call: a value for BRACKWEN_DB_PASSWORD and, when given, a terminal answer that counts every time
 * it is asked. Parameterized tables check four things: wrong arguments print the usage with
 * ExitCode::Usage, a mistake is named on the last line, each command's help lists its options, and
 * a password that does not open a database is reported by its source and by backend, file or
 * server. Single tests cover option placement, copy's separate password variables, --version, a
 * silent export and import, and an import's skipped accounts.
 */
#include "cli/CommandLine.h"

#include "BrackwenVersion.h"
#include "cli/CommandLineSyntax.h"
#include "data/ServerAddress.h"
#include "support/CommandRun.h"
#include "support/ExchangeTestFiles.h"
#include "support/TestDatabase.h"

#include <QDir>
#include <gtest/gtest.h>

using namespace brackwen;
using namespace brackwen::test;

namespace {

using Outcome = CommandOutcome;

// Runs the command line with the given password sources: environment, and a
// terminal answer (none: no terminal to ask at).
Outcome run(const QStringList& arguments, std::optional<QString> environment = std::nullopt,
            std::optional<QString> typed = std::nullopt)
{
    // The callback fills the CommandLineIo before the command line runs. It always sets the
    // environment value. It installs a prompt only when a terminal answer is given; otherwise the
    // prompt stays as io had it, which these cases treat as no terminal.
    return runCommand(arguments, [&](CommandLineIo& io, Outcome& outcome) {
        io.environmentPassword = environment;
        if (typed) {
            // The answer is captured by value and the outcome by reference. Each call therefore
            // adds one to the result's asked count and returns the same answer, which is an empty
            // string in the nothing-typed case.
            io.askPassword = [&outcome, typed](const QString&) -> std::optional<QString> {
                ++outcome.asked;
                return typed;
            };
        }
    });
}

// Stricter than a newline count alone: a carriage return anywhere also fails, so "x\r\n" is not
// one line here.
bool isOneLine(const QString& text)
{
    return text.endsWith(u'\n') && text.count(u'\n') == 1 && !text.contains(u'\r');
}

// Argument lists that must be refused with the usage and ExitCode::Usage, with nothing written to
// standard output.
class WrongArguments : public ::testing::TestWithParam<QStringList>
{
};

TEST_P(WrongArguments, PrintTheUsageAndExitWithTwo)
{
    const Outcome outcome = run(GetParam());
    EXPECT_EQ(outcome.code, ExitCode::Usage);
    EXPECT_TRUE(outcome.err.startsWith(QStringLiteral("Usage: brackwen-cli export DATABASE FILE")));
    EXPECT_TRUE(outcome.out.isEmpty());
}

// The cases are no command, too few names, a fourth word where a password might be typed, a
// password given as an option, and --version followed by a name.
INSTANTIATE_TEST_SUITE_P(Cases, WrongArguments,
                         ::testing::Values(QStringList{}, QStringList{"export"},
                                           QStringList{"import", "a.db"},
                                           QStringList{"sync", "a.db"},
                                           QStringList{"export", "a.db", "b.scp", "secret"},
                                           QStringList{"--password=x", "a.db", "b.scp"},
                                           QStringList{"--version", "a.db"}));

// A mistake is named on the last line, after the usage.
struct MistakeCase
{
    QStringList arguments;
    // The text expected after "brackwen-cli: " on the last line of standard error, without its
    // newline.
    const char* named;
};

// gtest shows each case as its arguments joined by spaces.
void PrintTo(const MistakeCase& c, std::ostream* os)
{
    *os << c.arguments.join(u' ').toStdString();
}

class Mistake : public ::testing::TestWithParam<MistakeCase>
{
};

TEST_P(Mistake, IsNamedAfterTheUsage)
{
    const Outcome outcome = run(GetParam().arguments);
    EXPECT_EQ(outcome.code, ExitCode::Usage);
    EXPECT_TRUE(outcome.err.startsWith(QStringLiteral("Usage: brackwen-cli export DATABASE FILE")));
    EXPECT_TRUE(outcome.err.endsWith(
        QStringLiteral("\nbrackwen-cli: %1\n").arg(QString::fromUtf8(GetParam().named))))
        << outcome.err.toStdString();
    // Two cases carry s3cr3t as an argument; the message must name the mistake without echoing
    // that word.
    EXPECT_FALSE(outcome.err.contains(QStringLiteral("s3cr3t")));
    EXPECT_TRUE(outcome.out.isEmpty());
}

// An unknown command is named even with --help before or after it. Options are checked against the
// command they follow: --verbose before export is refused, --dry-run is refused for export, and a
// repeated flag or a flag given a value is named.
INSTANTIATE_TEST_SUITE_P(
    Cases, Mistake,
    ::testing::Values(
        MistakeCase{{"bogus"}, "unknown command \"bogus\""},
        MistakeCase{{"bogus", "--help"}, "unknown command \"bogus\""},
        MistakeCase{{"help", "bogus"}, "unknown command \"bogus\""},
        MistakeCase{{}, "no command given: export, import, copy, sync, history or set"},
        MistakeCase{{"export", "--bogus", "a.db", "b.scp"},
                    "unknown option \"--bogus\" for export"},
        MistakeCase{{"copy", "-x", "a.db", "b.db"}, "unknown option \"-x\" for copy"},
        MistakeCase{{"--bogus"}, "unknown option \"--bogus\""},
        MistakeCase{{"export", "--dry-run", "a.db", "b.scp"},
                    "export takes no option \"--dry-run\" (it is for import, copy, sync, set)"},
        MistakeCase{{"sync", "a.db", "accounts", "--prefer", "both"},
                    "--prefer takes database or server, not \"both\""},
        MistakeCase{{"sync", "a.db", "accounts", "--interval", "30"},
                    "--interval belongs to --watch"},
        MistakeCase{{"sync", "--watch", "--dry-run", "a.db", "accounts"},
                    "--watch and --dry-run cannot be given together"},
        MistakeCase{{"--verbose", "export", "a.db", "b.scp"},
                    "the option \"--verbose\" belongs after its command (export, import)"},
        MistakeCase{{"copy", "a.db", "b.db", "--replace", "--replace"},
                    "the option \"--replace\" is given twice"},
        MistakeCase{{"export", "--verbose=yes", "a.db", "b.scp"},
                    "the option \"--verbose\" takes no value"},
        MistakeCase{{"import", "a.db"}, "import needs DATABASE and FILE, but FILE is missing"},
        MistakeCase{{"copy"}, "copy needs SOURCE and TARGET, but SOURCE and TARGET are missing"},
        MistakeCase{{"export", "a.db", "b.scp", "s3cr3t"},
                    "export takes DATABASE and FILE only, but 3 arguments were given (a password "
                    "is never given on the command line)"},
        MistakeCase{{"--password=s3cr3t", "export", "a.db", "b.scp"},
                    "unknown option \"--password\": a password is never given on the command "
                    "line; set BRACKWEN_DB_PASSWORD, or run from a terminal to be asked"},
        MistakeCase{{"--version", "a.db"}, "--version takes no other arguments"}));

// Each command has its own help, asked for in the ways other tools answer.
class CommandHelp : public ::testing::TestWithParam<const char*>
{
};

// The help must come out the same in each of four forms: after the command, with -h after a name,
// as help COMMAND, and as --help COMMAND.
TEST_P(CommandHelp, ShowsTheCommandsUsageAndOptions)
{
    const QString command = QString::fromLatin1(GetParam());
    for (const QStringList& arguments :
         {QStringList{command, "--help"}, QStringList{command, "a.db", "-h"},
          QStringList{"help", command}, QStringList{"--help", command}}) {
        const Outcome outcome = run(arguments);
        EXPECT_EQ(outcome.code, ExitCode::Success) << arguments.join(u' ').toStdString();
        EXPECT_TRUE(outcome.err.isEmpty());
        EXPECT_TRUE(outcome.out.startsWith(QStringLiteral("Usage: brackwen-cli %1 ").arg(command)))
            << outcome.out.toStdString();
        for (const QString& option : commandOptions(command)) {
            // Each option must stand with a space on both sides, so it cannot pass merely as part
            // of a longer word.
            EXPECT_TRUE(outcome.out.contains(u' ' + option + u' ')) << option.toStdString();
        }
        EXPECT_TRUE(outcome.out.contains(QStringLiteral("BRACKWEN_DB_PASSWORD")));
    }
}

// Only export, import and copy are checked here.
INSTANTIATE_TEST_SUITE_P(Commands, CommandHelp, ::testing::Values("export", "import", "copy"));

TEST(CommandLine, CommandsTakeTheirOptionsAnywhereAndNamesAfterTheEnd)
{
    TestDatabase db({accountRow(QStringLiteral("alice"))});
    const QString before = QDir::currentPath();
    // The relative name -dash.scp lands in the database's folder only while that folder is
    // current. The old directory is restored right after the run, so later tests keep theirs.
    ASSERT_TRUE(QDir::setCurrent(db.folder()));
    // --verbose after the database still applies, and "--" makes the following -dash.scp a file
    // name instead of an option.
    const Outcome outcome = run({"export", db.path(), "--verbose", "--", "-dash.scp"});
    QDir::setCurrent(before);
    EXPECT_EQ(outcome.code, ExitCode::Success) << outcome.err.toStdString();
    EXPECT_EQ(outcome.err, QStringLiteral("brackwen-cli: wrote 1 accounts to -dash.scp\n"));
    EXPECT_TRUE(readFile(db.filePath(QStringLiteral("-dash.scp"))).contains("[alice]"));
}

// A password that does not open the database is reported with where it came
// from and what to do.
struct PasswordMessageCase
{
    const char* label;
    std::optional<QString> environment;
    std::optional<QString> typed; // none: no terminal; empty: nothing typed
    const char* file;             // %1 the database's path
    const char* server;           // %1 the server address, %2 its user
};

void PrintTo(const PasswordMessageCase& c, std::ostream* os)
{
    *os << c.label;
}

class PasswordMessage : public ::testing::TestWithParam<PasswordMessageCase>
{
};

TEST_P(PasswordMessage, SaysWhereThePasswordCameFromAndWhatToDo)
{
    const PasswordMessageCase& c = GetParam();
    // The database is encrypted with s3cr3t-pass. TestDatabase picks the backend, so the same case
    // checks either its file message or its server message.
    TestDatabase db({accountRow(QStringLiteral("alice"))}, QStringLiteral("s3cr3t-pass"));
    const Outcome outcome =
        run({"export", db.path(), db.filePath(QStringLiteral("out.scp"))}, c.environment, c.typed);
    EXPECT_EQ(outcome.code, ExitCode::Failure);
    QString expected;
    // A file is named with native separators. A server path is parsed as an address to fill in its
    // text and its user.
    if (db.backend() == Backend::File) {
        expected = QString::fromUtf8(c.file).arg(QDir::toNativeSeparators(db.path()));
    } else {
        const ServerAddress address = parseServerAddress(db.path());
        expected = QString::fromUtf8(c.server).arg(serverAddressText(address), address.user);
    }
    EXPECT_EQ(outcome.err, QStringLiteral("brackwen-cli: ") + expected + u'\n');
    // Neither the right password nor the wrong one may appear anywhere in the message.
    EXPECT_FALSE(outcome.err.contains(QStringLiteral("s3cr3t")));
    EXPECT_FALSE(outcome.err.contains(QStringLiteral("wrong-one")));
}

// "wrong in the variable" also has the right answer ready at the terminal. The message still names
// the variable, since a set variable is used and the prompt is not.
INSTANTIATE_TEST_SUITE_P(
    Cases, PasswordMessage,
    ::testing::Values(
        PasswordMessageCase{
            "nothing set, no terminal", std::nullopt, std::nullopt,
            "The database \"%1\" is encrypted (or is no account database): set "
            "BRACKWEN_DB_PASSWORD or run from a terminal to be asked.",
            "The server \"%1\" wants a password for the user \"%2\": set BRACKWEN_DB_PASSWORD or "
            "run from a terminal to be asked."},
        PasswordMessageCase{
            "empty variable, no terminal", QString(), std::nullopt,
            "The database \"%1\" is encrypted, and BRACKWEN_DB_PASSWORD is empty: set "
            "BRACKWEN_DB_PASSWORD to its password, or unset it and run from a terminal to be "
            "asked.",
            "The server \"%1\" wants a password for the user \"%2\", and BRACKWEN_DB_PASSWORD is "
            "empty: set BRACKWEN_DB_PASSWORD to that user's password, or unset it and run from a "
            "terminal to be asked."},
        PasswordMessageCase{
            "wrong in the variable", QStringLiteral("wrong-one"), QStringLiteral("s3cr3t-pass"),
            "The password in BRACKWEN_DB_PASSWORD does not open the database \"%1\": set "
            "BRACKWEN_DB_PASSWORD to the database's password (or the file is no account "
            "database).",
            "The server \"%1\" refused the user \"%2\" with the password in BRACKWEN_DB_PASSWORD: "
            "set BRACKWEN_DB_PASSWORD to that user's password, and check the user in the "
            "address."},
        PasswordMessageCase{
            "wrong at the terminal", std::nullopt, QStringLiteral("wrong-one"),
            "The password typed does not open the database \"%1\": run the command again and "
            "type the database's password (or the file is no account database).",
            "The server \"%1\" refused the user \"%2\" with the password typed: run the command "
            "again and type that user's password, and check the user in the address."},
        PasswordMessageCase{
            "nothing typed", std::nullopt, QString(),
            "No password was typed for \"%1\": type it when asked, or set BRACKWEN_DB_PASSWORD.",
            "No password was typed for \"%1\": type it when asked, or set "
            "BRACKWEN_DB_PASSWORD."}));

// A password for a database file that has none is refused with the variable
// it came from; for copy, the variable of that database.
TEST(CommandLinePassword, SetForAPlainFileSaysToUnsetIt)
{
    // A database file with no password, while the environment offers one.
    TestDatabase plain({accountRow(QStringLiteral("alice"))}, std::nullopt, Backend::File);
    const Outcome outcome = run({"export", plain.path(), plain.filePath(QStringLiteral("o.scp"))},
                                QStringLiteral("s3cr3t-pass"));
    EXPECT_EQ(outcome.code, ExitCode::Failure);
    EXPECT_EQ(outcome.err, QStringLiteral("brackwen-cli: BRACKWEN_DB_PASSWORD is set, but the "
                                          "database \"%1\" is not encrypted: unset "
                                          "BRACKWEN_DB_PASSWORD.\n")
                               .arg(plain.path()));

    // copy: BRACKWEN_SOURCE_PASSWORD for the source, BRACKWEN_TARGET_PASSWORD
    // for the target.
    TestDatabase other({accountRow(QStringLiteral("bob"))}, std::nullopt, Backend::File);
    // Builds the CommandLineIo directly. Both streams write into one string, the next two members
    // are left empty, and the last two carry the source and target passwords.
    const auto copy = [&](std::optional<QString> source, std::optional<QString> target) {
        QString text;
        QTextStream out(&text);
        QTextStream err(&text);
        CommandLineIo io{out, err, std::nullopt, {}, std::move(source), std::move(target)};
        EXPECT_EQ(runCommandLine({"copy", plain.path(), other.path(), "--replace"}, io),
                  ExitCode::Failure);
        // QTextStream buffers its writes; flushing makes the message reach text before it is
        // returned.
        err.flush();
        return text;
    };
    // A password for the plain source names BRACKWEN_SOURCE_PASSWORD and the source's path.
    EXPECT_EQ(copy(QStringLiteral("s3cr3t-pass"), std::nullopt),
              QStringLiteral("brackwen-cli: BRACKWEN_SOURCE_PASSWORD is set, but the database "
                             "\"%1\" is not encrypted: unset BRACKWEN_SOURCE_PASSWORD.\n")
                  .arg(plain.path()));
    // A password for the plain target names BRACKWEN_TARGET_PASSWORD and the target's path.
    EXPECT_EQ(copy(std::nullopt, QStringLiteral("s3cr3t-pass")),
              QStringLiteral("brackwen-cli: BRACKWEN_TARGET_PASSWORD is set, but the database "
                             "\"%1\" is not encrypted: unset BRACKWEN_TARGET_PASSWORD.\n")
                  .arg(other.path()));
}

TEST(CommandLine, HelpDescribesTheCommandsAndThePassword)
{
    const Outcome outcome = run({"--help"});
    EXPECT_EQ(outcome.code, ExitCode::Success);
    EXPECT_TRUE(outcome.out.contains(QStringLiteral("import DATABASE FILE")));
    EXPECT_TRUE(outcome.out.contains(QStringLiteral("BRACKWEN_DB_PASSWORD")));
    EXPECT_TRUE(outcome.err.isEmpty());
}

TEST(CommandLine, VersionPrintsTheProgramNameAndTheProjectVersion)
{
    const Outcome outcome = run({"--version"});
    EXPECT_EQ(outcome.code, ExitCode::Success);
    EXPECT_EQ(outcome.out, QStringLiteral("brackwen-cli %1\n").arg(QLatin1String(kVersion)));
    // Also checks that the version itself has a dot in it.
    EXPECT_TRUE(QString::fromLatin1(kVersion).contains(u'.'));
    EXPECT_TRUE(outcome.err.isEmpty());
}

TEST(CommandLine, ExportsAndImportsSilently)
{
    TestDatabase source({accountRow(QStringLiteral("alice"), QStringLiteral("pw"), 3, 3)});
    TestDatabase target({accountRow(QStringLiteral("bob"))});
    const QString file = source.filePath(QStringLiteral("accounts.scp"));

    const Outcome exported = run({"export", source.path(), file});
    EXPECT_EQ(exported.code, ExitCode::Success);
    EXPECT_TRUE(exported.out.isEmpty() && exported.err.isEmpty()) << exported.err.toStdString();
    // The export writes the key as Password, with CRLF ending each line.
    EXPECT_TRUE(readFile(file).contains("[alice]\r\nPassword=pw\r\n"));

    const Outcome imported = run({"import", target.path(), file});
    EXPECT_EQ(imported.code, ExitCode::Success);
    EXPECT_TRUE(imported.out.isEmpty() && imported.err.isEmpty()) << imported.err.toStdString();
    const auto rows = target.rows();
    // alice carries the 3 from the file, and bob, who is absent from the file, reads 0.
    EXPECT_EQ(byName(rows, QStringLiteral("alice")).value(QStringLiteral("ustatus")), 3);
    EXPECT_EQ(byName(rows, QStringLiteral("bob")).value(QStringLiteral("ustatus")), 0);
}

// One way of giving the password, with the exit code and the number of prompts expected.
struct PasswordCase
{
    const char* label;
    std::optional<QString> environment;
    std::optional<QString> typed; // none: no terminal
    int code;
    int asked;
};

void PrintTo(const PasswordCase& c, std::ostream* os)
{
    *os << c.label;
}

class EncryptedDatabase : public ::testing::TestWithParam<PasswordCase>
{
};

TEST_P(EncryptedDatabase, TakesThePasswordFromTheEnvironmentOrTheTerminal)
{
    const PasswordCase& c = GetParam();
    TestDatabase db({accountRow(QStringLiteral("alice"))}, QStringLiteral("s3cr3t-pass"));
    const QString file = db.filePath(QStringLiteral("out.scp"));
    const Outcome outcome = run({"export", db.path(), file}, c.environment, c.typed);
    EXPECT_EQ(outcome.code, c.code) << outcome.err.toStdString();
    EXPECT_EQ(outcome.asked, c.asked);
    if (c.code == ExitCode::Success) {
        EXPECT_TRUE(outcome.err.isEmpty());
        EXPECT_TRUE(readFile(file).contains("[alice]"));
    } else {
        EXPECT_TRUE(isOneLine(outcome.err)) << outcome.err.toStdString();
        EXPECT_TRUE(outcome.err.startsWith(QStringLiteral("brackwen-cli: ")));
        EXPECT_FALSE(outcome.err.contains(QStringLiteral("s3cr3t")));
        EXPECT_FALSE(outcome.err.contains(QStringLiteral("wrong-one")));
    }
}

// When the variable is set it wins and the terminal is never asked. An empty variable (QString())
// counts as unset for asking, so the prompt is used once.
INSTANTIATE_TEST_SUITE_P(
    Cases, EncryptedDatabase,
    ::testing::Values(
        PasswordCase{"environment", QStringLiteral("s3cr3t-pass"), std::nullopt, 0, 0},
        PasswordCase{"environment wins over the terminal", QStringLiteral("s3cr3t-pass"),
                     QStringLiteral("wrong-one"), 0, 0},
        PasswordCase{"typed at the terminal", std::nullopt, QStringLiteral("s3cr3t-pass"), 0, 1},
        PasswordCase{"empty environment asks", QString(), QStringLiteral("s3cr3t-pass"), 0, 1},
        PasswordCase{"no terminal", std::nullopt, std::nullopt, 1, 0},
        PasswordCase{"wrong in the environment", QStringLiteral("wrong-one"), std::nullopt, 1, 0},
        PasswordCase{"wrong at the terminal", std::nullopt, QStringLiteral("wrong-one"), 1, 1}));

TEST(CommandLine, AMissingFileFailsWithOneLineBeforeAskingForAPassword)
{
    TestDatabase db({accountRow(QStringLiteral("alice"), QStringLiteral("pw"), 1, 5)},
                    QStringLiteral("s3cr3t-pass"));
    const QString missing = db.filePath(QStringLiteral("missing.scp"));
    const Outcome outcome =
        run({"import", db.path(), missing}, std::nullopt, QStringLiteral("s3cr3t-pass"));
    EXPECT_EQ(outcome.code, ExitCode::Failure);
    // The missing file is found before any password is needed, so the prompt is never asked
    // although a right answer was ready.
    EXPECT_EQ(outcome.asked, 0);
    EXPECT_TRUE(isOneLine(outcome.err));
    EXPECT_TRUE(outcome.err.contains(missing));
}

TEST(CommandLine, SkippedAccountsExitWithThreeAndAreListedOnOneLine)
{
    TestDatabase db;
    const QString file = db.filePath(QStringLiteral("in.scp"));
    // The file's lines are: 1 [good], 2 [bad], 3 a connect time that is no number, 4 [worse], 5 a
    // PLEVEL that is no whole number. That is where the line numbers in the message come from.
    writeFile(file, "[good]\r\n[bad]\r\nTOTALCONNECTTIME=forever\r\n[worse]\r\nPLEVEL=x\r\n");
    const Outcome outcome = run({"import", db.path(), file});
    EXPECT_EQ(outcome.code, ExitCode::SomeSkipped);
    EXPECT_TRUE(isOneLine(outcome.err)) << outcome.err.toStdString();
    EXPECT_TRUE(outcome.err.startsWith(
        QStringLiteral("brackwen-cli: imported 1 accounts, skipped 2: bad (line 2: ")));
    EXPECT_TRUE(outcome.err.contains(QStringLiteral("; worse (line 4: ")));
    // One row afterwards: only good was stored.
    EXPECT_EQ(db.rowCount(), 1);
}

} // namespace

#include "cli/CommandLine.h"

#include "BrackwenVersion.h"
#include "support/ExchangeTestFiles.h"
#include "support/TestDatabase.h"

#include <gtest/gtest.h>

using namespace brackwen;
using namespace brackwen::test;

namespace {

struct Outcome
{
    int code = -1;
    QString out;
    QString err;
    int asked = 0;
};

// Runs the command line with the given password sources: environment, and a
// terminal answer (none: no terminal to ask at).
Outcome run(const QStringList& arguments, std::optional<QString> environment = std::nullopt,
            std::optional<QString> typed = std::nullopt)
{
    Outcome outcome;
    QTextStream out(&outcome.out);
    QTextStream err(&outcome.err);
    CommandLineIo io{out, err, std::move(environment), {}, std::nullopt, std::nullopt};
    if (typed) {
        io.askPassword = [&outcome, typed](const QString&) -> std::optional<QString> {
            ++outcome.asked;
            return typed;
        };
    }
    outcome.code = runCommandLine(arguments, io);
    out.flush();
    err.flush();
    return outcome;
}

bool isOneLine(const QString& text)
{
    return text.endsWith(u'\n') && text.count(u'\n') == 1 && !text.contains(u'\r');
}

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

INSTANTIATE_TEST_SUITE_P(Cases, WrongArguments,
                         ::testing::Values(QStringList{}, QStringList{"export"},
                                           QStringList{"import", "a.db"},
                                           QStringList{"sync", "a.db"},
                                           QStringList{"export", "a.db", "b.scp", "secret"},
                                           QStringList{"--password=x", "a.db", "b.scp"},
                                           QStringList{"--version", "a.db"}));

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
    EXPECT_TRUE(readFile(file).contains("[alice]\r\nPassword=pw\r\n"));

    const Outcome imported = run({"import", target.path(), file});
    EXPECT_EQ(imported.code, ExitCode::Success);
    EXPECT_TRUE(imported.out.isEmpty() && imported.err.isEmpty()) << imported.err.toStdString();
    const auto rows = target.rows();
    EXPECT_EQ(byName(rows, QStringLiteral("alice")).value(QStringLiteral("ustatus")), 3);
    EXPECT_EQ(byName(rows, QStringLiteral("bob")).value(QStringLiteral("ustatus")), 0);
}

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
    EXPECT_EQ(outcome.asked, 0);
    EXPECT_TRUE(isOneLine(outcome.err));
    EXPECT_TRUE(outcome.err.contains(missing));
}

TEST(CommandLine, SkippedAccountsExitWithThreeAndAreListedOnOneLine)
{
    TestDatabase db;
    const QString file = db.filePath(QStringLiteral("in.scp"));
    writeFile(file, "[good]\r\n[bad]\r\nTOTALCONNECTTIME=forever\r\n[worse]\r\nPLEVEL=x\r\n");
    const Outcome outcome = run({"import", db.path(), file});
    EXPECT_EQ(outcome.code, ExitCode::SomeSkipped);
    EXPECT_TRUE(isOneLine(outcome.err)) << outcome.err.toStdString();
    EXPECT_TRUE(outcome.err.startsWith(
        QStringLiteral("brackwen-cli: imported 1 accounts, skipped 2: bad (line 2: ")));
    EXPECT_TRUE(outcome.err.contains(QStringLiteral("; worse (line 4: ")));
    EXPECT_EQ(db.rowCount(), 1);
}

} // namespace

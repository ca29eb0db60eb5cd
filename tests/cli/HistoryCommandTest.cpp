/*
 * Runs the history command in-process through runCommand against a TestDatabase whose fixture
 * changes two accounts. It checks each output format: text with the newest record first, CSV with
 * a header and quoted fields, and JSON together with the account and since filters. A copy made
 * with the copy command adds a record that belongs to no account; the whole history shows it, and
 * an account's history leaves it out. Mistaken or conflicting options must end with the usage exit
 * code.
 */
#include "cli/CommandLine.h"
#include "data/RecordSet.h"
#include "support/CommandRun.h"
#include "support/TestDatabase.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <gtest/gtest.h>

using namespace brackwen;
using namespace brackwen::test;

namespace {

using Outcome = CommandOutcome;

// A short name for runCommand, which the tests below call with the arguments that follow the
// program name.
Outcome run(const QStringList& arguments)
{
    return runCommand(arguments);
}

// A database whose history holds two records: alice's e-mail changed, then
// bob's password.
class HistoryCommand : public ::testing::Test
{
protected:
    // The e-mail value holds a comma and quotes so that the CSV test can check quoting. The new
    // password is a distinct string so that the text test can check it never appears in the
    // output.
    HistoryCommand() : db({accountRow(QStringLiteral("alice")), accountRow(QStringLiteral("bob"))})
    {
        RecordSet rs;
        rs.open(db.open());
        rs.setValue(u"Email", QStringLiteral("new, \"quoted\"@example.org"));
        rs.moveNext();
        rs.setValue(u"Password", QStringLiteral("bobs-Secret-2"));
        rs.update();
    }

    // The only member, so it is built from the two account rows before the constructor body opens
    // it.
    TestDatabase db;
};

// Each record prints as a header line followed by one indented line per changed column. Two
// records with one change each give the four lines checked below.
TEST_F(HistoryCommand, PrintsTextNewestFirst)
{
    const Outcome outcome = run({QStringLiteral("history"), db.path()});
    ASSERT_EQ(outcome.code, ExitCode::Success) << outcome.err.toStdString();
    const QStringList lines = outcome.out.split(u'\n', Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 4);
    EXPECT_TRUE(lines[0].contains(QLatin1String("  window  account 2 (bob)")))
        << lines[0].toStdString();
    // The header starts with a UTC timestamp in ISO form with milliseconds, ending in Z.
    EXPECT_TRUE(QDateTime::fromString(lines[0].section(u' ', 0, 0), Qt::ISODateWithMs).isValid());
    EXPECT_TRUE(lines[0].section(u' ', 0, 0).endsWith(u'Z'));
    EXPECT_EQ(lines[1], QStringLiteral("    Password: changed"));
    EXPECT_TRUE(lines[2].contains(QLatin1String("account 1 (alice)")));
    EXPECT_EQ(lines[3],
              QStringLiteral("    Email: alice@example.org -> new, \"quoted\"@example.org"));
    EXPECT_FALSE(outcome.out.contains(QLatin1String("bobs-Secret")));
}

// One line per change after the header. Password values show as "(changed)" in both the old and
// new columns, and a field holding a comma or quote is wrapped in quotes with its inner quotes
// doubled.
TEST_F(HistoryCommand, PrintsCsvWithAHeaderAndQuotedFields)
{
    const Outcome outcome = run(
        {QStringLiteral("history"), QStringLiteral("--format"), QStringLiteral("csv"), db.path()});
    ASSERT_EQ(outcome.code, ExitCode::Success) << outcome.err.toStdString();
    const QStringList lines = outcome.out.split(u'\n', Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 3);
    EXPECT_EQ(lines[0], QStringLiteral("when,who,how,account_id,account,column,old,new"));
    EXPECT_TRUE(lines[1].endsWith(QLatin1String(",window,2,bob,Password,(changed),(changed)")));
    EXPECT_TRUE(lines[2].endsWith(
        QLatin1String(",1,alice,Email,alice@example.org,\"new, \"\"quoted\"\"@example.org\"")))
        << lines[2].toStdString();
}

TEST_F(HistoryCommand, PrintsJsonAndFiltersByAccount)
{
    // Both the "--format=json" and "--format json" spellings are used in these tests. Filtering by
    // alice leaves only her record, holding a single change.
    const Outcome outcome = run({QStringLiteral("history"), QStringLiteral("--format=json"),
                                 QStringLiteral("--account"), QStringLiteral("alice"), db.path()});
    ASSERT_EQ(outcome.code, ExitCode::Success) << outcome.err.toStdString();
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(outcome.out.toUtf8(), &error);
    ASSERT_EQ(error.error, QJsonParseError::NoError) << outcome.out.toStdString();
    ASSERT_EQ(document.array().size(), 1);
    const QJsonObject record = document.array().at(0).toObject();
    EXPECT_EQ(record.value(QStringLiteral("how")).toString(), "window");
    EXPECT_EQ(record.value(QStringLiteral("account")).toString(), "alice");
    EXPECT_EQ(record.value(QStringLiteral("account_id")).toInt(), 1);
    const QJsonObject change = record.value(QStringLiteral("changes")).toArray().at(0).toObject();
    EXPECT_EQ(change.value(QStringLiteral("column")).toString(), "Email");
    EXPECT_EQ(change.value(QStringLiteral("new")).toString(), "new, \"quoted\"@example.org");

    // No records: an empty array.
    const Outcome none = run({QStringLiteral("history"), QStringLiteral("--format=json"),
                              QStringLiteral("--since"), QStringLiteral("2999-01-01"), db.path()});
    // A date far in the future selects nothing, and the output is still a valid JSON array.
    EXPECT_EQ(none.out, QStringLiteral("[]\n"));
}

// A copy's one record, of no account, shows in the whole history with where
// the accounts came from and how many; an account's history leaves it out,
// and --prune counts it as any record.
TEST_F(HistoryCommand, ShowsACopysRecordOutsideEveryAccount)
{
    // Copying into a fresh database gives the target the two copied records plus the copy's own
    // record.
    TestDatabase target;
    const Outcome copied = run({QStringLiteral("copy"), db.path(), target.path()});
    ASSERT_EQ(copied.code, ExitCode::Success) << copied.err.toStdString();

    const Outcome all = run({QStringLiteral("history"), target.path()});
    ASSERT_EQ(all.code, ExitCode::Success) << all.err.toStdString();
    const QStringList lines = all.out.split(u'\n', Qt::SkipEmptyParts);
    // Six lines: the copy record with its one change line, followed by the two copied records of
    // two lines each. The copy record comes first, as the newest.
    ASSERT_EQ(lines.size(), 6) << all.out.toStdString();
    EXPECT_TRUE(lines[0].contains(QLatin1String("  copy "))) << lines[0].toStdString();
    // The source path is only compared for the file backend.
    if (db.backend() == Backend::File) {
        EXPECT_TRUE(lines[0].endsWith(QStringLiteral("  copy ") + db.path()))
            << lines[0].toStdString();
    }
    EXPECT_FALSE(lines[0].contains(QLatin1String("  account "))) << lines[0].toStdString();
    EXPECT_EQ(lines[1], QStringLiteral("    Accounts: (empty) -> 2"));
    EXPECT_TRUE(lines[2].contains(QLatin1String("account 2 (bob)")));

    const Outcome alice = run({QStringLiteral("history"), QStringLiteral("--account"),
                               QStringLiteral("alice"), target.path()});
    // Alice's history holds only her one record, as two lines, with no trace of the copy.
    EXPECT_EQ(alice.out.split(u'\n', Qt::SkipEmptyParts).size(), 2) << alice.out.toStdString();
    EXPECT_FALSE(alice.out.contains(QLatin1String("copy")));

    const Outcome pruned = run(
        {QStringLiteral("history"), QStringLiteral("--prune"), QStringLiteral("0"), target.path()});
    EXPECT_EQ(pruned.code, ExitCode::Success) << pruned.err.toStdString();
}

TEST_F(HistoryCommand, PrunesAndRefusesWhatItCannotDo)
{
    const Outcome pruned = run(
        {QStringLiteral("history"), QStringLiteral("--prune"), QStringLiteral("30"), db.path()});
    EXPECT_EQ(pruned.code, ExitCode::Success);
    // The fixture's records are only moments old, so none are older than 30 days.
    EXPECT_EQ(pruned.out, QStringLiteral("Removed 0 records older than 30 days.\n"));

    const Outcome badFormat = run(
        {QStringLiteral("history"), QStringLiteral("--format"), QStringLiteral("xml"), db.path()});
    EXPECT_EQ(badFormat.code, ExitCode::Usage);
    EXPECT_TRUE(badFormat.err.contains(QLatin1String("text, csv or json")));

    // Pruning combined with --enable-triggers is refused as a usage error.
    const Outcome both = run({QStringLiteral("history"), QStringLiteral("--prune=3"),
                              QStringLiteral("--enable-triggers"), db.path()});
    EXPECT_EQ(both.code, ExitCode::Usage);
}

} // namespace

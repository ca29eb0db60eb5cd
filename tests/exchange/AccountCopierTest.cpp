#include "exchange/AccountCopier.h"

#include "cli/CommandLine.h"
#include "data/Database.h"
#include "data/DatabaseError.h"
#include "data/DatabaseFile.h"
#include "exchange/ExchangeError.h"
#include "history/AccountHistory.h"
#include "history/HistoryRecord.h"
#include "support/CommandRun.h"
#include "support/HistoryRecords.h"
#include "support/TestDatabase.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTextStream>
#include <algorithm>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace brackwen {
namespace {

using test::AccountRow;
using test::accountRow;
using test::Backend;
using test::CommandOutcome;
using test::TestDatabase;

// Accounts with every kind of value the columns hold: Nulls, text beyond
// ASCII, an apostrophe, 64-bit numbers, dates, gaps in the IDs.
std::vector<AccountRow> variedAccounts()
{
    AccountRow nulls{{QStringLiteral("Username"), QStringLiteral("Nobody")}};
    AccountRow wide = accountRow(QString::fromUtf8("Zo\u00eb \u2603"), QStringLiteral("p\u00e4ss"));
    wide.insert(QStringLiteral("TotalConnectTime"), QVariant::fromValue<qlonglong>(9000000000LL));
    wide.insert(QStringLiteral("Age"), 33);
    wide.insert(QStringLiteral("Sex"), QStringLiteral("Female"));
    wide.insert(QStringLiteral("ICQ"), QStringLiteral("48213377"));
    return {accountRow(QStringLiteral("Morgana"), QStringLiteral("9f6e68"), 7, 1),
            accountRow(QStringLiteral("O'Malley"), QStringLiteral("shamrock7"), 1, 12), nulls,
            wide};
}

struct Copy
{
    Backend from;
    Backend to;
};

class AccountCopy : public ::testing::TestWithParam<Copy>
{
};

TEST_P(AccountCopy, KeepsIdsAndEveryColumnThereAndBack)
{
    TestDatabase source(variedAccounts(), std::nullopt, GetParam().from);
    // A gap in the IDs must stay a gap.
    source.open()->execute(QStringLiteral("DELETE FROM Accounts WHERE ID = 2"));
    TestDatabase middle({}, std::nullopt, GetParam().to);
    TestDatabase back({}, std::nullopt, GetParam().from);

    EXPECT_EQ(AccountCopier(*source.open(), *middle.open()).run(false), 3);
    EXPECT_EQ(AccountCopier(*middle.open(), *back.open()).run(false), 3);

    EXPECT_EQ(middle.rows(), source.rows());
    EXPECT_EQ(back.rows(), source.rows());
    ASSERT_EQ(back.rows().size(), 3u);
    EXPECT_EQ(back.rows()[1].value(QStringLiteral("ID")).toLongLong(), 3);
    // The target goes on numbering after the copied IDs.
    EXPECT_EQ(back.insert(accountRow(QStringLiteral("newcomer"))), 5);
}

// More accounts than one statement of the target can take values for.
TEST_P(AccountCopy, CopiesMoreAccountsThanOneStatementHolds)
{
    std::vector<AccountRow> many;
    for (int i = 0; i < 250; ++i) {
        many.push_back(accountRow(QStringLiteral("user%1").arg(i)));
    }
    TestDatabase source(many, std::nullopt, GetParam().from);
    TestDatabase target({}, std::nullopt, GetParam().to);
    EXPECT_EQ(AccountCopier(*source.open(), *target.open()).run(false), 250);
    EXPECT_EQ(target.rows(), source.rows());
}

INSTANTIATE_TEST_SUITE_P(Cases, AccountCopy,
                         ::testing::Values(Copy{Backend::File, Backend::Server},
                                           Copy{Backend::Server, Backend::File},
                                           Copy{Backend::File, Backend::File}),
                         [](const ::testing::TestParamInfo<Copy>& p) {
                             return std::string(test::backendName(p.param.from)) + "To" +
                                    test::backendName(p.param.to);
                         });

TEST(AccountCopier, ATargetHoldingAccountsIsRefusedUnlessReplaced)
{
    TestDatabase source({accountRow(QStringLiteral("alice")), accountRow(QStringLiteral("bob"))},
                        std::nullopt, Backend::File);
    TestDatabase target({accountRow(QStringLiteral("carol"))}, std::nullopt, Backend::Server);
    const auto before = target.rows();
    try {
        AccountCopier(*source.open(), *target.open()).run(false);
        FAIL() << "copied over accounts";
    } catch (const ExchangeError& error) {
        EXPECT_TRUE(error.message().contains(QStringLiteral("already holds 1 accounts")))
            << error.message().toStdString();
        EXPECT_TRUE(error.message().contains(QStringLiteral("--replace")));
    }
    EXPECT_EQ(target.rows(), before);

    EXPECT_EQ(AccountCopier(*source.open(), *target.open()).run(true), 2);
    EXPECT_EQ(target.rows(), source.rows());
}

TEST(AccountCopier, ADatabaseIsNotCopiedOntoItselfUnderAnotherName)
{
    TestDatabase file({accountRow(QStringLiteral("alice"))}, std::nullopt, Backend::File);
    const QString link = file.filePath(QStringLiteral("link.db"));
    ASSERT_TRUE(QFile::link(file.path(), link));
    const auto before = file.rows();
    EXPECT_THROW(AccountCopier(*file.open(), *Database::open(link, std::nullopt)).run(true),
                 ExchangeError);
    EXPECT_EQ(file.rows(), before);
}

TEST(AccountCopier, AValueTheTargetCannotHoldRollsEverythingBackAndNamesTheAccount)
{
    TestDatabase source({accountRow(QStringLiteral("alice")), accountRow(QStringLiteral("bob"))},
                        std::nullopt, Backend::File);
    // The file keeps any text in a number column; the server does not.
    source.open()->execute(QStringLiteral("UPDATE Accounts SET plevel = 'high' WHERE ID = 2"));
    TestDatabase target({accountRow(QStringLiteral("carol"))}, std::nullopt, Backend::Server);
    const auto before = target.rows();
    try {
        AccountCopier(*source.open(), *target.open()).run(true);
        FAIL() << "copied a text into a number column";
    } catch (const DatabaseError& error) {
        EXPECT_TRUE(error.message().contains(QStringLiteral("ID 2")))
            << error.message().toStdString();
        EXPECT_TRUE(error.message().contains(QStringLiteral("high")));
    }
    EXPECT_EQ(target.rows(), before);
}

// Adds to a file many accounts, more than one statement of the engine's copy
// takes, the last one's name equal to the first's but for case: a file
// without the index on names holds both, a target refuses the second.
void addManyAccountsAndOneTwice(const TestDatabase& source)
{
    const std::shared_ptr<Database> db = source.open();
    db->executeScript(QStringLiteral(
        "DROP INDEX AccountsByUsername; WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 "
        "FROM n WHERE i < 30000) INSERT INTO Accounts (Username, Password, plevel) SELECT 'user' "
        "|| i, 'pw', 1 FROM n; INSERT INTO Accounts (Username) VALUES ('USER1')"));
}

// A file copy that fails midway, after thousands of rows went in, leaves the
// target file and its history as they were.
TEST(AccountCopier, AFileCopyFailingMidwayLeavesTheTargetFileAsItWas)
{
    TestDatabase source({}, std::nullopt, Backend::File);
    addManyAccountsAndOneTwice(source);
    TestDatabase target({accountRow(QStringLiteral("carol"))}, std::nullopt, Backend::File);
    const auto before = target.rows();
    const std::size_t records = test::historyRecords(*target.open()).size();
    EXPECT_THROW(AccountCopier(*source.open(), *target.open()).run(true), DatabaseError);
    EXPECT_EQ(target.rows(), before);
    EXPECT_EQ(test::historyRecords(*target.open()).size(), records);

    const std::shared_ptr<Database> from = source.open();
    const std::shared_ptr<Database> to = target.open();
    AccountCopier cancelled(*from, *to);
    qint64 calls = 0;
    cancelled.setProgress([&calls](qint64 copied, qint64 total) {
        EXPECT_EQ(total, 30001);
        EXPECT_GT(copied, 0);
        ++calls;
        return false;
    });
    EXPECT_EQ(cancelled.run(true), 0);
    EXPECT_TRUE(cancelled.cancelled());
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(target.rows(), before);
}

// Onto a server the bulk statements run beside the reading of the next rows:
// one the server refuses after thousands went in still fails the copy, and a
// cancel still stops it; both leave the table and its history as they were,
// and the connection fit for the next copy.
TEST(AccountCopier, AServerCopyRefusedMidwayLeavesTheTableAsItWas)
{
    TestDatabase source({}, std::nullopt, Backend::File);
    addManyAccountsAndOneTwice(source);
    TestDatabase target({accountRow(QStringLiteral("carol"))}, std::nullopt, Backend::Server);
    const auto before = target.rows();
    const std::shared_ptr<Database> to = target.open();
    const std::size_t records = test::historyRecords(*to).size();
    EXPECT_THROW(AccountCopier(*source.open(), *to).run(true), DatabaseError);
    EXPECT_FALSE(to->inTransaction());
    EXPECT_EQ(target.rows(), before);
    EXPECT_EQ(test::historyRecords(*to).size(), records);

    const std::shared_ptr<Database> from = source.open();
    AccountCopier cancelled(*from, *to);
    cancelled.setProgress([](qint64 copied, qint64) { return copied < 5000; });
    EXPECT_EQ(cancelled.run(true), 0);
    EXPECT_TRUE(cancelled.cancelled());
    EXPECT_EQ(target.rows(), before);

    TestDatabase good({accountRow(QStringLiteral("dave")), accountRow(QStringLiteral("erin"))},
                      std::nullopt, Backend::File);
    EXPECT_EQ(AccountCopier(*good.open(), *to).run(true), 2);
    EXPECT_EQ(target.rows(), good.rows());
}

// Between files whose tables are alike the rows go over by one statement: its
// progress still moves and is heard, a cancel leaves the target as it was and
// its connection fit for the next copy, and the copy's index of names refuses
// a name again in another case.
TEST(AccountCopier, AFileCopyOfAlikeTablesMovesItsProgressAndCanBeCancelled)
{
    TestDatabase source({}, std::nullopt, Backend::File);
    source.open()->executeScript(
        QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < "
                       "30000) INSERT INTO Accounts (Username, Password, plevel) SELECT 'user' || "
                       "i, 'pw', 1 FROM n"));
    TestDatabase target({}, std::nullopt, Backend::File);
    const std::shared_ptr<Database> from = source.open();
    const std::shared_ptr<Database> to = target.open();

    AccountCopier cancelled(*from, *to);
    cancelled.setProgress([](qint64 copied, qint64 total) {
        EXPECT_EQ(total, 30000);
        EXPECT_GT(copied, 0);
        return copied < 5000;
    });
    EXPECT_EQ(cancelled.run(false), 0);
    EXPECT_TRUE(cancelled.cancelled());
    EXPECT_TRUE(target.rows().empty());
    EXPECT_FALSE(to->inTransaction());

    std::vector<qint64> reported;
    AccountCopier copier(*from, *to);
    copier.setProgress([&reported](qint64 copied, qint64 total) {
        EXPECT_EQ(total, 30000);
        reported.push_back(copied);
        return true;
    });
    EXPECT_EQ(copier.run(false), 30000);
    ASSERT_GE(reported.size(), 3u);
    EXPECT_TRUE(std::is_sorted(reported.begin(), reported.end()));
    EXPECT_LT(reported[reported.size() - 2], 30000);
    EXPECT_EQ(reported.back(), 30000);
    EXPECT_EQ(target.rows(), source.rows());
    EXPECT_THROW(target.insert(accountRow(QStringLiteral("USER17"))), DatabaseError);
    EXPECT_EQ(target.insert(accountRow(QStringLiteral("newcomer"))), 30001);
}

// Values a file keeps outside its column's kind are converted on the way into
// another file, as into a server; one that reads as nothing of the kind fails
// the copy naming its account, and the target stays as it was.
TEST(AccountCopier, AFileCopyConvertsValuesOutsideTheirColumnsKind)
{
    TestDatabase source({accountRow(QStringLiteral("alice")), accountRow(QStringLiteral("bob"))},
                        std::nullopt, Backend::File);
    source.open()->execute(QStringLiteral("UPDATE Accounts SET plevel = ' 7 ', Signdate = "
                                          "'2024/03/07 21:15:02', Age = '' WHERE ID = 2"));
    TestDatabase target({}, std::nullopt, Backend::File);
    EXPECT_EQ(AccountCopier(*source.open(), *target.open()).run(false), 2);
    const auto rows = target.rows();
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[1].value(QStringLiteral("plevel")), QVariant::fromValue<qlonglong>(7));
    EXPECT_EQ(rows[1].value(QStringLiteral("Signdate")), QStringLiteral("2024-03-07 21:15:02"));
    EXPECT_FALSE(rows[1].value(QStringLiteral("Age")).isValid());

    source.open()->execute(QStringLiteral("UPDATE Accounts SET plevel = 'high' WHERE ID = 2"));
    try {
        AccountCopier(*source.open(), *target.open()).run(true);
        FAIL() << "copied a text into a number column";
    } catch (const DatabaseError& error) {
        EXPECT_TRUE(error.message().contains(QStringLiteral("ID 2")))
            << error.message().toStdString();
    }
    EXPECT_EQ(target.rows(), rows);
}

// Onto a server, values already as the columns store them go as they are and
// the others through the usual conversion: both arrive the same as in a copy
// between files, texts beyond ASCII, with control characters or not UTF-8.
TEST(AccountCopier, AServerCopyTakesStoredValuesAsTheyAreAndConvertsTheRest)
{
    TestDatabase source(
        {accountRow(QString::fromUtf8("Zo\u00eb \u2603")), accountRow(QStringLiteral("tab\there"))},
        std::nullopt, Backend::File);
    source.open()->execute(QStringLiteral("UPDATE Accounts SET plevel = ' 7 ', Signdate = "
                                          "'2024/03/07 21:15:02', LastConnectDate = '2025-01-31 "
                                          "23:59:58', TotalConnectTime = 9000000000 WHERE ID = 2"));
    // Bytes that are not UTF-8 arrive as the program reads them, not refused.
    source.open()->execute(
        QStringLiteral("UPDATE Accounts SET Email = CAST(x'ff41' AS TEXT) WHERE ID = 1"));
    TestDatabase server({}, std::nullopt, Backend::Server);
    TestDatabase file({}, std::nullopt, Backend::File);
    EXPECT_EQ(AccountCopier(*source.open(), *server.open()).run(false), 2);
    EXPECT_EQ(AccountCopier(*source.open(), *file.open()).run(false), 2);
    const auto rows = server.rows();
    EXPECT_EQ(rows, file.rows());
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].value(QStringLiteral("Username")), QString::fromUtf8("Zo\u00eb \u2603"));
    EXPECT_EQ(rows[1].value(QStringLiteral("Username")), QStringLiteral("tab\there"));
    EXPECT_EQ(rows[1].value(QStringLiteral("plevel")), QVariant::fromValue<qlonglong>(7));
    EXPECT_EQ(rows[1].value(QStringLiteral("Signdate")), QStringLiteral("2024-03-07 21:15:02"));
    EXPECT_EQ(rows[1].value(QStringLiteral("LastConnectDate")),
              QStringLiteral("2025-01-31 23:59:58"));
    EXPECT_EQ(rows[1].value(QStringLiteral("TotalConnectTime")),
              QVariant::fromValue<qlonglong>(9000000000LL));
}

// The source as a copy's record names it: a file by its absolute path, a
// server by its address.
QString copiedFrom(const TestDatabase& source)
{
    return source.backend() == Backend::File
               ? QDir::cleanPath(QFileInfo(source.path()).absoluteFilePath())
               : source.path();
}

// Adds records to the history of db that hold what the history's JSON
// escapes, a record of no name and a withheld password, with a gap in
// their numbers.
void addHistory(Database& db)
{
    if (!AccountHistory::kept(db)) {
        AccountHistory::create(db);
    }
    HistoryRecord record;
    record.how = QStringLiteral("import /srv/sphere/accounts \"x\"/sphereaccu.scp");
    record.accountId = 1;
    record.accountName = QStringLiteral("Morgana");
    record.changes = {{QStringLiteral("Email"), QStringLiteral("t:back\\slash \"quoted\""),
                       QString::fromUtf8("t:Zo\u00eb \u2603"), false},
                      {QStringLiteral("Password"), std::nullopt, std::nullopt, true}};
    AccountHistory::append(db, record);
    record.how = QStringLiteral("delete");
    record.accountId = 9;
    record.accountName.clear();
    record.changes = {{QStringLiteral("plevel"), QStringLiteral("i:7"), std::nullopt, false}};
    AccountHistory::append(db, record);
    AccountHistory::append(db, record);
    record.how = QStringLiteral("window");
    record.accountId = 2;
    record.accountName = QStringLiteral("O'Malley");
    record.changes = {
        {QStringLiteral("ustatus"), QStringLiteral("i:1"), QStringLiteral("i:3"), false}};
    AccountHistory::append(db, record);
    db.execute(QStringLiteral("DELETE FROM \"AccountHistory\" WHERE \"ID\" = 2"));
}

void expectSameRecord(const HistoryRecord& actual, const HistoryRecord& expected, bool sameId)
{
    if (sameId) {
        EXPECT_EQ(actual.id, expected.id);
    }
    EXPECT_EQ(actual.changedAt, expected.changedAt);
    EXPECT_EQ(actual.changedBy, expected.changedBy);
    EXPECT_EQ(actual.how, expected.how);
    EXPECT_EQ(actual.accountId, expected.accountId);
    EXPECT_EQ(actual.accountName, expected.accountName);
    EXPECT_EQ(actual.changes, expected.changes) << "record " << expected.id;
}

void expectCopyRecord(const HistoryRecord& record, const TestDatabase& source, qint64 accounts)
{
    EXPECT_EQ(record.how, QStringLiteral("copy ") + copiedFrom(source));
    EXPECT_EQ(record.accountId, 0);
    EXPECT_TRUE(record.accountName.isEmpty());
    const std::vector<ColumnChange> changes{
        {QStringLiteral("Accounts"), std::nullopt, QStringLiteral("i:%1").arg(accounts), false}};
    EXPECT_EQ(record.changes, changes);
}

struct HistoryCopy
{
    Backend from;
    bool encrypted; // the source file has a password
    Backend to;
};

// A copy into an empty target brings the source's history as it is, records
// and numbers, and adds one record of its own for all the accounts, none for
// each; into a history that holds records, the source's follow them with new
// numbers, in their order.
class CopyWithHistory : public ::testing::TestWithParam<HistoryCopy>
{
protected:
    std::optional<QString> sourcePassword() const
    {
        return GetParam().encrypted ? std::optional<QString>(QStringLiteral("k3y")) : std::nullopt;
    }
};

TEST_P(CopyWithHistory, KeepsTheSourcesRecordsAndAddsOneForTheCopy)
{
    TestDatabase source(variedAccounts(), sourcePassword(), GetParam().from);
    addHistory(*source.open());
    const std::vector<HistoryRecord> before = test::historyRecords(*source.open());
    ASSERT_EQ(before.size(), 3u);
    TestDatabase target({}, std::nullopt, GetParam().to);

    EXPECT_EQ(AccountCopier(*source.open(), *target.open()).run(false), 4);
    const std::vector<HistoryRecord> after = test::historyRecords(*target.open());
    ASSERT_EQ(after.size(), before.size() + 1);
    expectCopyRecord(after[0], source, 4);
    for (std::size_t i = 0; i < before.size(); ++i) {
        expectSameRecord(after[i + 1], before[i], true);
    }
    EXPECT_EQ(test::historyRecords(*source.open()).size(), before.size());
}

TEST_P(CopyWithHistory, AppendsTheSourcesRecordsToAHistoryThere)
{
    TestDatabase source(variedAccounts(), sourcePassword(), GetParam().from);
    addHistory(*source.open());
    const std::vector<HistoryRecord> before = test::historyRecords(*source.open());
    TestDatabase target({accountRow(QStringLiteral("gone"))}, std::nullopt, GetParam().to);
    {
        // The target's one account was deleted: its table is empty, its
        // history not.
        const std::shared_ptr<Database> db = target.open();
        addHistory(*db);
        addHistory(*db);
        db->execute(QStringLiteral("DELETE FROM Accounts"));
    }
    const std::vector<HistoryRecord> there = test::historyRecords(*target.open());

    EXPECT_EQ(AccountCopier(*source.open(), *target.open()).run(false), 4);
    const std::vector<HistoryRecord> after = test::historyRecords(*target.open());
    ASSERT_EQ(after.size(), there.size() + before.size() + 1);
    expectCopyRecord(after[0], source, 4);
    // Records of the same moment come newest first by number: the source's
    // follow the target's, in their order, each with a number of its own.
    std::vector<HistoryRecord> byId(after.begin() + 1, after.end());
    std::sort(byId.begin(), byId.end(),
              [](const HistoryRecord& a, const HistoryRecord& b) { return a.id > b.id; });
    for (std::size_t i = 0; i < before.size(); ++i) {
        expectSameRecord(byId[i], before[i], false);
        EXPECT_GT(byId[i].id, there.front().id);
    }
}

INSTANTIATE_TEST_SUITE_P(Copies, CopyWithHistory,
                         ::testing::Values(HistoryCopy{Backend::File, false, Backend::File},
                                           HistoryCopy{Backend::File, true, Backend::File},
                                           HistoryCopy{Backend::File, false, Backend::Server},
                                           HistoryCopy{Backend::Server, false, Backend::File},
                                           HistoryCopy{Backend::Server, false, Backend::Server}),
                         [](const ::testing::TestParamInfo<HistoryCopy>& p) {
                             return std::string(test::backendName(p.param.from)) +
                                    (p.param.encrypted ? "Encrypted" : "") + "To" +
                                    test::backendName(p.param.to);
                         });

using CliOutcome = CommandOutcome;

CliOutcome runCli(const QStringList& arguments, std::optional<QString> targetPassword = {})
{
    return test::runCommand(arguments, [&targetPassword](CommandLineIo& io, CliOutcome&) {
        io.targetPassword = targetPassword;
    });
}

TEST(CommandLineCopy, MakesANewFileTargetAndRefusesToOverwriteWithoutReplace)
{
    TestDatabase server(variedAccounts(), std::nullopt, Backend::Server);
    const QString offline = server.filePath(QStringLiteral("offline.db"));

    const CliOutcome first =
        runCli({QStringLiteral("copy"), server.path(), offline}, QStringLiteral("k3y"));
    EXPECT_EQ(first.code, ExitCode::Success) << first.err.toStdString();
    const std::shared_ptr<Database> copy = Database::open(offline, QStringLiteral("k3y"));
    qint64 count = 0;
    copy->execute(QStringLiteral("SELECT COUNT(*) FROM Accounts"), {},
                  [&](const QVariantList& row) { count = row.value(0).toLongLong(); });
    EXPECT_EQ(count, 4);

    const CliOutcome again =
        runCli({QStringLiteral("copy"), server.path(), offline}, QStringLiteral("k3y"));
    EXPECT_EQ(again.code, ExitCode::Failure);
    EXPECT_TRUE(again.err.contains(QStringLiteral("--replace"))) << again.err.toStdString();

    const CliOutcome replaced =
        runCli({QStringLiteral("copy"), QStringLiteral("--replace"), server.path(), offline},
               QStringLiteral("k3y"));
    EXPECT_EQ(replaced.code, ExitCode::Success) << replaced.err.toStdString();
}

// The sample database goes onto the server through the command line and comes
// back into a new file with the same rows.
TEST(CommandLineCopy, MovesTheSampleDatabaseToAServerAndBack)
{
    QFile script(QStringLiteral(QT_TESTCASE_SOURCEDIR "/../data/sample-accounts.sql"));
    ASSERT_TRUE(script.open(QIODevice::ReadOnly)) << qPrintable(script.fileName());
    TestDatabase sample({}, std::nullopt, Backend::File);
    sample.open()->executeScript(QString::fromUtf8(script.readAll()));
    TestDatabase server({}, std::nullopt, Backend::Server);
    const QString back = sample.filePath(QStringLiteral("back.db"));

    EXPECT_EQ(runCli({QStringLiteral("copy"), sample.path(), server.path()}).code,
              ExitCode::Success);
    EXPECT_EQ(runCli({QStringLiteral("copy"), server.path(), back}).code, ExitCode::Success);

    EXPECT_GE(sample.rows().size(), 30u);
    EXPECT_EQ(server.rows(), sample.rows());
    std::vector<QVariantMap> returned;
    const std::shared_ptr<Database> copy = Database::open(back, std::nullopt);
    copy->execute(QStringLiteral("SELECT * FROM Accounts ORDER BY ID"), {},
                  [&](const QVariantList& values) {
                      QVariantMap row;
                      for (qsizetype i = 0; i < values.size(); ++i) {
                          row.insert(copy->columns()[std::size_t(i)].name, values[i]);
                      }
                      returned.push_back(row);
                  });
    EXPECT_EQ(returned, sample.rows());
}

// An offline copy of a server database holds every account's password: its
// file is its owner's alone, whatever the umask, and it is encrypted only when
// the target is given a password (as the README says).
TEST(CommandLineCopy, AnOfflineCopyIsItsOwnersAloneAndEncryptedOnlyWithATargetPassword)
{
    TestDatabase server(variedAccounts(), std::nullopt, Backend::Server);
    for (const std::optional<QString>& password :
         {std::optional<QString>(), std::optional<QString>(QStringLiteral("k3y"))}) {
        SCOPED_TRACE(password ? "with a target password" : "without a target password");
        const QString offline =
            server.filePath(password ? QStringLiteral("encrypted.db") : QStringLiteral("plain.db"));
        const mode_t umask = ::umask(022);
        const CliOutcome copied =
            runCli({QStringLiteral("copy"), server.path(), offline}, password);
        ::umask(umask);
        ASSERT_EQ(copied.code, ExitCode::Success) << copied.err.toStdString();
        struct stat status = {};
        ASSERT_EQ(::stat(QFile::encodeName(offline).constData(), &status), 0);
        EXPECT_EQ(status.st_mode & 07777, 0600u);
        QFile file(offline);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const QByteArray bytes = file.readAll();
        EXPECT_EQ(bytes.startsWith("SQLite format 3"), !password);
        EXPECT_EQ(Database::open(offline, password)->file()->encrypted(), password.has_value());
    }
}

// The table a copy makes on a server compares names and addresses as the game
// server compares names, also for other programs that query it (a
// registration page): without regard to case, with accents. Its name index
// refuses a name again in another case.
TEST(CommandLineCopy, OntoAServerNamesCompareWithoutCaseButWithAccents)
{
    AccountRow r39h = accountRow(QStringLiteral("R39h"));
    r39h.insert(QStringLiteral("Email"), QStringLiteral("R39h@Example.org"));
    TestDatabase source(
        {r39h, accountRow(QString::fromUtf8("Zo\u00eb")), accountRow(QStringLiteral("Zoe"))},
        std::nullopt, Backend::File);
    test::ServerDatabase server;
    const QString address = server.address();

    const CliOutcome copied = runCli({QStringLiteral("copy"), source.path(), address});
    ASSERT_EQ(copied.code, ExitCode::Success) << copied.err.toStdString();

    test::MariaDbServer& admin = test::MariaDbServer::shared();
    const auto names = [&](const QString& where) {
        return admin.valuesOf(
            QStringLiteral("SELECT Username FROM `%1`.Accounts WHERE %2 ORDER BY ID")
                .arg(server.name(), where));
    };
    EXPECT_EQ(names(QStringLiteral("Username = 'r39h'")), QStringList{"R39h"});
    EXPECT_EQ(names(QStringLiteral("Email = 'r39h@example.org'")), QStringList{"R39h"});
    EXPECT_EQ(names(QStringLiteral("Username = 'ZOE'")), QStringList{"Zoe"});
    EXPECT_EQ(names(QString::fromUtf8("Username = 'zo\u00eb'")),
              QStringList{QString::fromUtf8("Zo\u00eb")});
    EXPECT_EQ(names(QStringLiteral("Username LIKE 'zo%'")),
              (QStringList{QString::fromUtf8("Zo\u00eb"), QStringLiteral("Zoe")}));

    const std::shared_ptr<Database> db = Database::open(address, std::nullopt);
    try {
        test::TestDatabase::insert(*db, accountRow(QStringLiteral("r39h")));
        ADD_FAILURE() << "r39h was stored beside R39h";
    } catch (const DatabaseError& error) {
        EXPECT_EQ(error.code(), DatabaseError::Code::ValueRefused) << error.message().toStdString();
    }
    EXPECT_EQ(db->accountNamed(QStringLiteral("r39H")), 1);
    EXPECT_EQ(
        admin.valuesOf(QStringLiteral("SELECT COUNT(*) FROM `%1`.Accounts").arg(server.name())),
        QStringList{"3"});
}

TEST(CommandLineCopy, WrongArgumentsPrintTheUsage)
{
    for (const QStringList& arguments :
         {QStringList{"copy", "a.db"}, QStringList{"copy", "a.db", "b.db", "c.db"},
          QStringList{"copy", "a.db", "b.db", "--force"},
          QStringList{"copy", "a.db", "b.db", "--replace", "--replace"}}) {
        EXPECT_EQ(runCli(arguments).code, ExitCode::Usage) << arguments.join(u' ').toStdString();
    }
}

} // namespace
} // namespace brackwen

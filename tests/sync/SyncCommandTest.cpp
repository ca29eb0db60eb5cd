// brackwen-cli sync: its arguments, output, exit codes, lock and watch mode.
#include "cli/SyncCommand.h"

#include "cli/CommandLine.h"
#include "cli/PasswordFile.h"
#include "exchange/ExchangeError.h"
#include "support/CommandRun.h"
#include "support/ExchangeTestFiles.h"
#include "support/SyncTestBed.h"
#include "sync/FolderLock.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <csignal>
#include <gtest/gtest.h>

using namespace brackwen;
using namespace brackwen::test;

namespace {

// Holds one sync command line and whether parseSyncArguments should accept it.
struct ArgumentsCase
{
    QStringList arguments;
    bool valid;
};

class SyncArgumentsParsing : public ::testing::TestWithParam<ArgumentsCase>
{
};

TEST_P(SyncArgumentsParsing, TakesTheOptionsOfOnceAndOfWatch)
{
    EXPECT_EQ(parseSyncArguments(GetParam().arguments).has_value(), GetParam().valid)
        << GetParam().arguments.join(u' ').toStdString();
}

// Two positional arguments are required. --prefer needs a value, and both is not one. --watch
// cannot go with --dry-run. --interval is taken only with --watch, and 0 or a non-number is
// rejected.
INSTANTIATE_TEST_SUITE_P(
    Cases, SyncArgumentsParsing,
    ::testing::Values(ArgumentsCase{{"db", "folder"}, true},
                      ArgumentsCase{{"--dry-run", "db", "folder", "--prefer", "server"}, true},
                      ArgumentsCase{{"--watch", "db", "folder", "--interval", "30"}, true},
                      ArgumentsCase{{"db"}, false}, ArgumentsCase{{"db", "folder", "extra"}, false},
                      ArgumentsCase{{"db", "folder", "--prefer", "both"}, false},
                      ArgumentsCase{{"db", "folder", "--prefer"}, false},
                      ArgumentsCase{{"--watch", "--dry-run", "db", "folder"}, false},
                      ArgumentsCase{{"db", "folder", "--interval", "30"}, false},
                      ArgumentsCase{{"--watch", "db", "folder", "--interval", "0"}, false},
                      ArgumentsCase{{"--watch", "db", "folder", "--interval", "x"}, false}));

using Outcome = CommandOutcome;

// Puts the command name sync before the arguments and returns the exit code, output and error text
// that runCommand gathers.
Outcome runSyncCommand(const QStringList& arguments)
{
    return runCommand(QStringList{QStringLiteral("sync")} + arguments);
}

// alice's database password differs from the game's, and bob exists only in the game. That gives
// one conflict and one new account, and the conflict makes the exit code SomeSkipped.
TEST(SyncCommand, PrintsALinePerAccountAndValueAndExitsWithThreeOnConflicts)
{
    SyncTestBed bed;
    bed.server().command(QStringLiteral(".ACCOUNT ADD alice alicepw"));
    bed.server().command(QStringLiteral(".ACCOUNT ADD bob bobpw"));
    bed.server().save();
    bed.add(QStringLiteral("alice"), QStringLiteral("other"));
    QTest::qWait(1100); // the full file must have been quiet for a second
    const QStringList arguments{bed.database().path(), bed.server().folder()};

    const Outcome dry = runSyncCommand(QStringList{QStringLiteral("--dry-run")} + arguments);
    EXPECT_EQ(dry.code, ExitCode::SomeSkipped) << dry.err.toStdString();
    EXPECT_EQ(dry.out, QStringLiteral("conflict alice Password: differs between the database "
                                      "and the server; the database's value goes to the "
                                      "server\n"
                                      "new bob: from the server\n"
                                      "Dry run, nothing was changed: the sync would make 1 to "
                                      "the server, 0 from the server, 1 new, 1 conflicts, 0 "
                                      "pending, 0 gone, 0 refused (1 accounts).\n"));
    // The report names the differing field but must not print the password itself.
    EXPECT_FALSE(dry.out.contains(QStringLiteral("alicepw")));
    // The dry run made no row for bob.
    EXPECT_TRUE(bed.row(QStringLiteral("bob")).isEmpty());

    const Outcome done = runSyncCommand(arguments);
    EXPECT_EQ(done.code, ExitCode::SomeSkipped);
    EXPECT_TRUE(done.out.endsWith(QStringLiteral("Synchronised: 1 to the server, 0 from the "
                                                 "server, 1 new, 1 conflicts, 0 pending, 0 gone, "
                                                 "0 refused (1 accounts).\n")));
    // With no game save since, the sent password shows as pending. A pending line alone ends in
    // Success.
    const Outcome again = runSyncCommand(arguments);
    EXPECT_EQ(again.code, ExitCode::Success);
    EXPECT_TRUE(again.out.startsWith(QStringLiteral("pending alice Password: sent")));
}

TEST(SyncCommand, AFolderWithoutTheServersFullFileFailsAndChangesNothing)
{
    SyncTestBed bed;
    // Without the full file the command fails, writes a single error line and prints nothing on
    // standard output.
    QFile::remove(bed.server().fullPath());
    const Outcome outcome = runSyncCommand({bed.database().path(), bed.server().folder()});
    EXPECT_EQ(outcome.code, ExitCode::Failure);
    EXPECT_TRUE(outcome.err.startsWith(QStringLiteral("brackwen-cli: The folder ")));
    EXPECT_TRUE(outcome.err.contains(QStringLiteral("holds no sphereaccu.scp")));
    EXPECT_EQ(outcome.err.count(u'\n'), 1);
    EXPECT_TRUE(outcome.out.isEmpty());
}

TEST(SyncLock, KeepsTwoSyncsOfOneFolderApart)
{
    SyncTestBed bed;
    // The folder's lock is held here, so the engine below cannot take it.
    const FolderLock held(bed.server().folder(), 0);
    SyncEngine engine(bed.database().open(), bed.server().folder());
    SyncEngine::Options options;
    // A quiet time of 0 removes the wait for a quiet full file, so only the lock decides the
    // outcome. The engine waits 200 ms for the lock, then gives up with an ExchangeError.
    options.quietMilliseconds = 0;
    options.lockWaitMilliseconds = 200;
    engine.setOptions(options);
    try {
        engine.run();
        FAIL() << "a second sync ran while the folder was locked";
    } catch (const ExchangeError& error) {
        EXPECT_TRUE(error.message().startsWith(QStringLiteral("Another sync of the folder")))
            << error.message().toStdString();
    }
}

TEST(PasswordFile, IsReadOnlyWhenItsOwnerAloneMayReadIt)
{
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("password"));
    // Only the first line of the file is expected to be taken as the password.
    writeFile(path, "s3cret pass\nsecond line\n");
    QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    QString password;
    QString error;
    ASSERT_TRUE(readPasswordFile(path, password, error)) << error.toStdString();
    EXPECT_EQ(password, QStringLiteral("s3cret pass"));

    // Once the group may read the file, it is refused. The error suggests chmod 600 and must not
    // echo the file's content.
    QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::ReadGroup);
    EXPECT_FALSE(readPasswordFile(path, password, error));
    EXPECT_TRUE(error.contains(QStringLiteral("chmod 600")));
    EXPECT_FALSE(error.contains(QStringLiteral("s3cret")));
}

QString commandLineProgram()
{
    // The program's path is set at build time through BRACKWEN_CLI_PATH.
    return QStringLiteral(BRACKWEN_CLI_PATH);
}

// Waits until the program has written count lines starting with prefix to its
// standard error (or ended), gathering in seen what it wrote.
void waitForLines(QProcess& program, QString& seen, const QString& prefix, int count)
{
    // The result is not needed: callers count the lines themselves. The wait also ends when the
    // program stops running, so a dead watch does not hold the test for the whole minute.
    [[maybe_unused]] const bool done = QTest::qWaitFor(
        [&]() {
            seen += QString::fromUtf8(program.readAllStandardError());
            return seen.count(prefix) >= count || program.state() != QProcess::Running;
        },
        60000);
}

TEST(SyncWatch, SyncsAtEachSaveAndEndsAtSigterm)
{
    ASSERT_TRUE(QFileInfo(commandLineProgram()).isExecutable());
    SyncTestBed bed;
    bed.server().command(QStringLiteral(".ACCOUNT ADD alice alicepw"));
    bed.server().save();
    QProcess watch;
    watch.start(commandLineProgram(),
                {QStringLiteral("sync"), QStringLiteral("--watch"), bed.database().path(),
                 bed.server().folder(), QStringLiteral("--interval"), QStringLiteral("3600")});
    ASSERT_TRUE(watch.waitForStarted());
    QString seen;
    const QString syncLine = QStringLiteral("brackwen-cli: sync ");
    waitForLines(watch, seen, syncLine, 1);
    ASSERT_EQ(seen.count(syncLine), 1) << seen.toStdString();
    // The first sync brings alice into the database as a new account.
    EXPECT_TRUE(seen.contains(QStringLiteral(": 0 to the server, 0 from the server, 1 new")));
    EXPECT_FALSE(bed.row(QStringLiteral("alice")).isEmpty());

    // A save in the game: the watch syncs without waiting for its interval.
    bed.server().play(QStringLiteral("alice"), 25, QStringLiteral("192.0.2.9"));
    bed.server().save();
    waitForLines(watch, seen, syncLine, 2);
    ASSERT_EQ(seen.count(syncLine), 2) << seen.toStdString();
    EXPECT_EQ(bed.row(QStringLiteral("alice")).value(QStringLiteral("TotalConnectTime")).toInt(),
              25);

    ::kill(pid_t(watch.processId()), SIGTERM);
    ASSERT_TRUE(watch.waitForFinished(30000));
    seen += QString::fromUtf8(watch.readAllStandardError());
    EXPECT_EQ(watch.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(watch.exitCode(), 0);
    // At SIGTERM the watch exits normally with code 0, and its last error line says it stopped
    // watching.
    EXPECT_TRUE(seen.endsWith(QStringLiteral("brackwen-cli: stopped watching\n")))
        << seen.toStdString();
}

} // namespace

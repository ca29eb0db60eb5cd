// A sync stopped at any point and run again ends as one uninterrupted sync.
#include "model/AccountStatus.h"
#include "support/ExchangeTestFiles.h"
#include "support/SyncTestBed.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QThread>
#include <gtest/gtest.h>

using namespace brackwen;
using namespace brackwen::test;

namespace {

// A synchronised bed, then changes on both sides and a save.
void prepare(SyncTestBed& bed)
{
    // Three server accounts are made, bob is raised to level 4, and a first sync brings both sides
    // into agreement before the changes are made.
    SphereServer& server = bed.server();
    for (const char* name : {"alice", "bob", "carol"}) {
        server.command(QStringLiteral(".ACCOUNT ADD %1 pw%1").arg(QLatin1String(name)));
    }
    server.command(QStringLiteral(".ACCOUNT bob PLEVEL 4"));
    server.save();
    bed.sync();
    // Changes on the database side (alice's level, carol blocked, new dave) and on the server side
    // (bob's play, new erin, carol jailed) give the interrupted sync work in both directions.
    bed.edit(QStringLiteral("alice"), QStringLiteral("plevel"), 3);
    bed.edit(QStringLiteral("carol"), QStringLiteral("ustatus"),
             AccountStatus::Active | AccountStatus::Blocked);
    bed.add(QStringLiteral("dave"), QStringLiteral("davepw"), 2);
    server.play(QStringLiteral("bob"), 20, QStringLiteral("203.0.113.5"));
    server.command(QStringLiteral(".ACCOUNT ADD erin erinpw"));
    server.command(QStringLiteral(".ACCOUNT carol JAIL 1"));
    server.save();
}

// Thrown from the step callback to stop a sync at a chosen step; it is a type of its own, so no
// other code throws it.
struct Killed
{
};

class KilledSync : public ::testing::TestWithParam<SyncStep>
{
};

TEST_P(KilledSync, AndRunAgainEndsAsOneUninterruptedSync)
{
    // The reference bed gets the same preparation and one uninterrupted sync, and the interrupted
    // bed must end up equal to it.
    SyncTestBed reference;
    prepare(reference);
    reference.sync();
    SyncTestBed bed;
    prepare(bed);
    const SyncStep stop = GetParam();
    // The callback throws at the chosen step, so the sync stops there and the exception reaches
    // the test.
    EXPECT_THROW(bed.sync(Prefer::Database, false,
                          [stop](SyncStep step) {
                              if (step == stop) {
                                  throw Killed{};
                              }
                          }),
                 Killed);
    // The second, uninterrupted run has to finish whatever the stopped run left undone, without
    // doing any of it twice.
    bed.sync();
    EXPECT_EQ(bed.table(), reference.table());
    EXPECT_EQ(bed.changes(), reference.changes());

    // Saving applies each server's waiting changes, so the accounts are compared as the server
    // itself holds them.
    bed.server().save();
    reference.server().save();
    for (const char* name : {"alice", "bob", "carol", "dave", "erin"}) {
        const auto ours = bed.server().account(QLatin1String(name));
        const auto theirs = reference.server().account(QLatin1String(name));
        ASSERT_TRUE(ours && theirs) << name;
        EXPECT_EQ(ours->plevel, theirs->plevel) << name;
        EXPECT_EQ(ours->blocked, theirs->blocked) << name;
        EXPECT_EQ(ours->jailed, theirs->jailed) << name;
        EXPECT_EQ(ours->password, theirs->password) << name;
    }
    // Once both sides agree, a further sync must report no lines.
    const SyncResult settled = bed.sync();
    EXPECT_TRUE(settled.lines.empty()) << linesOf(settled);
}

std::string stepName(const ::testing::TestParamInfo<SyncStep>& step)
{
    // The names are in the order of the SyncStep values, because the cast below indexes this
    // array; a new step needs its name added at the same position.
    static const char* const names[] = {"ServerRead", "FirstRange", "DatabaseWritten", "Committed",
                                        "ChangesWritten"};
    return names[int(step.param)];
}

INSTANTIATE_TEST_SUITE_P(Steps, KilledSync,
                         ::testing::Values(SyncStep::ServerRead, SyncStep::FirstRange,
                                           SyncStep::DatabaseWritten, SyncStep::Committed,
                                           SyncStep::ChangesWritten),
                         stepName);

QString commandLineProgram()
{
    // The program's path is fixed when the tests are built.
    return QStringLiteral(BRACKWEN_CLI_PATH);
}

// The full file of a server with many accounts the database does not have yet.
QByteArray manyAccounts(int count)
{
    // Each account has its own name, password and connect time, all at level Seer.
    QByteArray full = "// accounts\n";
    for (int i = 0; i < count; ++i) {
        full += "[user" + QByteArray::number(i) + "]\nPLEVEL=Seer\nPASSWORD=pw" +
                QByteArray::number(i) + "\nTOTALCONNECTTIME=" + QByteArray::number(i) + "\n";
    }
    return full;
}

// The command-line program killed with SIGKILL while it writes a database
// file; run again, it ends as an uninterrupted sync.
TEST(KilledSyncProgram, RunAgainEndsAsOneUninterruptedSync)
{
    ASSERT_TRUE(QFileInfo(commandLineProgram()).isExecutable());
    // Forty thousand accounts make the database write last long enough to kill the program in the
    // middle of it.
    constexpr int kAccounts = 40000;
    SyncTestBed reference;
    writeFile(reference.server().fullPath(), manyAccounts(kAccounts));
    reference.sync();
    SyncTestBed bed;
    writeFile(bed.server().fullPath(), manyAccounts(kAccounts));
    QThread::msleep(1100); // the program reads a full file once it has been quiet a second

    QProcess sync;
    sync.setProgram(commandLineProgram());
    sync.setArguments({QStringLiteral("sync"), bed.database().path(), bed.server().folder()});
    sync.start();
    ASSERT_TRUE(sync.waitForStarted());
    // The journal file appears next to the database file once the program starts writing to it.
    const QString journal = bed.database().path() + QStringLiteral("-journal");
    QElapsedTimer waiting;
    waiting.start();
    // Poll every 2 ms until the journal appears, the program ends, or a minute has passed.
    while (!QFileInfo::exists(journal) && sync.state() == QProcess::Running &&
           waiting.elapsed() < 60000) {
        QThread::msleep(2);
    }
    // The further 150 ms lets the write get under way before the kill.
    QThread::msleep(150);
    ASSERT_EQ(sync.state(), QProcess::Running) << "the sync ended before it could be killed";
    // On Unix, QProcess::kill sends SIGKILL, so none of the program's own cleanup runs.
    sync.kill();
    ASSERT_TRUE(sync.waitForFinished());

    QProcess again;
    again.start(commandLineProgram(),
                {QStringLiteral("sync"), bed.database().path(), bed.server().folder()});
    // The second run is given up to two minutes.
    ASSERT_TRUE(again.waitForFinished(120000));
    EXPECT_EQ(again.exitCode(), 0) << again.readAllStandardError().constData();
    EXPECT_EQ(bed.table(), reference.table());
    // The row count confirms that each account arrived exactly once.
    EXPECT_EQ(bed.database().rowCount(), kAccounts);
}

} // namespace

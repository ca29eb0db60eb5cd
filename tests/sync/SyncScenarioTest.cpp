// A database and a stand-in server kept in step through a sequence of saves,
// staff edits, game sessions and game master commands.
#include "exchange/AccountImporter.h"
#include "model/AccountStatus.h"
#include "support/SyncTestBed.h"

#include <gtest/gtest.h>

using namespace brackwen;
using namespace brackwen::test;

namespace {

// A server with alice (Player) and bob (GM), both in the database after a first sync.
class SyncScenario : public ::testing::Test
{
protected:
    // Gives every test alice and bob, both already in the database. The game master commands live
    // only in the server's memory until the save writes the full file, and the first sync reads
    // that file and brings both in as New.
    void SetUp() override
    {
        server().command(QStringLiteral(".ACCOUNT ADD alice alicepw"));
        server().command(QStringLiteral(".ACCOUNT ADD bob bobpw"));
        // Level 4 is what the assertion below expects in the database's plevel column after the
        // first sync.
        server().command(QStringLiteral(".ACCOUNT bob PLEVEL 4"));
        server().save();
        const SyncResult first = bed.sync();
        ASSERT_TRUE(hasLine(first, SyncLineKind::New, QStringLiteral("alice"))) << linesOf(first);
        ASSERT_EQ(bed.row(QStringLiteral("bob")).value(QStringLiteral("plevel")).toInt(), 4);
        // Accounts in step are passed over by their state's digest alone.
        const SyncResult settled = bed.sync();
        // The second sync finds nothing changed on either side, so it writes no lines and counts
        // both accounts, 2, as passed over.
        ASSERT_TRUE(settled.lines.empty()) << linesOf(settled);
        ASSERT_EQ(settled.passedOver, 2);
    }

    // Shortcut to the server the test bed owns.
    SphereServer& server() { return bed.server(); }
    int status(const QString& name) const
    {
        // The database's status bits, compared below against AccountStatus values.
        return bed.row(name).value(QStringLiteral("ustatus")).toInt();
    }

    // One bed per test, since gtest builds a new fixture for each test; it holds the database and
    // the server the syncs run between.
    SyncTestBed bed;
};

TEST_F(SyncScenario, StaffEditsReachTheGameAndSurviveSaves)
{
    // Level 4 goes to the changes file as a name, PLEVEL=GM, not as the number, as the check below
    // shows.
    bed.edit(QStringLiteral("alice"), QStringLiteral("plevel"), 4);
    bed.edit(QStringLiteral("alice"), QStringLiteral("Password"), QStringLiteral("newpw"));
    const SyncResult sent = bed.sync();
    EXPECT_TRUE(hasLine(sent, SyncLineKind::ToServer, QStringLiteral("alice"), SyncField::Plevel));
    EXPECT_TRUE(
        hasLine(sent, SyncLineKind::ToServer, QStringLiteral("alice"), SyncField::Password));
    EXPECT_TRUE(bed.changes().contains("[alice]\nPLEVEL=GM\nPASSWORD=newpw\n"))
        << bed.changes().constData();
    // Until a save applies the section, the server still holds the old values, so the next sync
    // lists alice as Pending.
    EXPECT_TRUE(hasLine(bed.sync(), SyncLineKind::Pending, QStringLiteral("alice")));

    server().save();
    EXPECT_EQ(server().account(QStringLiteral("alice"))->plevel, 4);
    EXPECT_EQ(server().account(QStringLiteral("alice"))->password, QStringLiteral("newpw"));
    // Once the full file shows the edits, the sync has nothing left to report.
    const SyncResult confirmed = bed.sync();
    EXPECT_TRUE(confirmed.lines.empty()) << linesOf(confirmed);
    // Save, restart and save again: the edits must live in the full file, not only in memory, to
    // still be there after the restart.
    server().save();
    server().start();
    server().save();
    EXPECT_EQ(server().account(QStringLiteral("alice"))->plevel, 4);
    EXPECT_TRUE(bed.sync().lines.empty());
}

TEST_F(SyncScenario, PlayValuesGrowReachTheDatabaseAndAreNeverPutBack)
{
    // A 30 minute session; the save that follows puts the play values in the full file, where the
    // sync reads them.
    server().play(QStringLiteral("alice"), 30, QStringLiteral("192.0.2.1"), QStringLiteral("DEU"));
    server().save();
    bed.edit(QStringLiteral("bob"), QStringLiteral("plevel"), 5); // a section is written
    const SyncResult first = bed.sync();
    EXPECT_TRUE(hasLine(first, SyncLineKind::FromServer, QStringLiteral("alice"),
                        SyncField::TotalConnectTime))
        << linesOf(first);
    QVariantMap alice = bed.row(QStringLiteral("alice"));
    EXPECT_EQ(alice.value(QStringLiteral("TotalConnectTime")).toInt(), 30);
    EXPECT_EQ(alice.value(QStringLiteral("LastIP")).toString(), QStringLiteral("192.0.2.1"));
    EXPECT_EQ(alice.value(QStringLiteral("Lang")).toString(), QStringLiteral("DEU"));
    EXPECT_EQ(alice.value(QStringLiteral("LastConnectDate")).toString(),
              QStringLiteral("2026-12-13 20:00:00"));

    // A staff edit of a play value stays in the database and is never sent;
    // time played is never taken back, so the game's lower total waits until
    // it passes the edit.
    bed.edit(QStringLiteral("alice"), QStringLiteral("TotalConnectTime"), 5000);
    // A level edit gives alice a section of her own, so the check below proves that even her
    // section carries no play keys.
    bed.edit(QStringLiteral("alice"), QStringLiteral("plevel"), 2);
    bed.sync();
    server().save();
    // 15 more minutes bring the game's total to 30 + 15 = 45, still under the database's 5000. The
    // database keeps 5000 but takes the newer address.
    server().play(QStringLiteral("alice"), 15, QStringLiteral("192.0.2.2"));
    bed.edit(QStringLiteral("bob"), QStringLiteral("plevel"), 6);
    server().save();
    bed.sync();
    alice = bed.row(QStringLiteral("alice"));
    EXPECT_EQ(alice.value(QStringLiteral("TotalConnectTime")).toInt(), 5000);
    EXPECT_EQ(alice.value(QStringLiteral("LastIP")).toString(), QStringLiteral("192.0.2.2"));
    const QByteArray changes = bed.changes();
    // None of the play keys may ever be written to the changes file.
    for (const char* key : {"TOTALCONNECTTIME", "LASTIP", "LASTCONNECTDATE", "LANG"}) {
        EXPECT_FALSE(changes.contains(key)) << changes.constData();
    }
    server().save();
    // 45 shows the database's 5000 never reached the game, while bob's level 6 shows the sections
    // were applied.
    EXPECT_EQ(server().account(QStringLiteral("alice"))->totalConnectTime, 45);
    EXPECT_EQ(server().account(QStringLiteral("bob"))->plevel, 6);
}

TEST_F(SyncScenario, ABlockLiftedInTheDatabaseIsLiftedInTheGameAndStaysLiftedAfterAnImport)
{
    // The staff block reaches the game as a section; after the save the full file shows it, so the
    // next sync has nothing to do.
    bed.edit(QStringLiteral("alice"), QStringLiteral("ustatus"),
             AccountStatus::Active | AccountStatus::Blocked);
    bed.sync();
    server().save();
    ASSERT_TRUE(server().account(QStringLiteral("alice"))->blocked);
    EXPECT_TRUE(bed.sync().lines.empty());

    // Lifting the block in the database is sent as an explicit BLOCK=0 line.
    bed.edit(QStringLiteral("alice"), QStringLiteral("ustatus"), AccountStatus::Active);
    const SyncResult lifted = bed.sync();
    EXPECT_TRUE(bed.changes().contains("[alice]\nBLOCK=0\n")) << bed.changes().constData();
    server().save();
    EXPECT_FALSE(server().account(QStringLiteral("alice"))->blocked);
    EXPECT_TRUE(bed.sync().lines.empty());

    // An import of the full file, which now shows no block, must leave alice Active rather than
    // blocked again.
    AccountImporter(bed.database().open()).importFile(server().fullPath());
    EXPECT_EQ(status(QStringLiteral("alice")), AccountStatus::Active);
}

TEST_F(SyncScenario, AGameMastersJailReachesTheDatabase)
{
    // A jail set by a game master reaches the database from the full file once a save has written
    // it.
    server().command(QStringLiteral(".ACCOUNT bob JAIL 1"));
    server().save();
    const SyncResult jailed = bed.sync();
    EXPECT_TRUE(hasLine(jailed, SyncLineKind::FromServer, QStringLiteral("bob"), SyncField::Jailed))
        << linesOf(jailed);
    EXPECT_EQ(status(QStringLiteral("bob")), AccountStatus::Active | AccountStatus::Jailed);
    // A value taken from the game is not echoed back: no section for bob is written.
    EXPECT_FALSE(bed.changes().contains("[bob]"));

    // Unjailing in the game clears the Jailed bit, leaving plain Active.
    server().command(QStringLiteral(".ACCOUNT bob JAIL 0"));
    server().save();
    bed.sync();
    EXPECT_EQ(status(QStringLiteral("bob")), AccountStatus::Active);
}

TEST_F(SyncScenario, ARegistrationPagesWaitingSectionSurvivesAndItsAccountReachesTheDatabase)
{
    // A section in the shape another program appends to the changes file, with CRLF line ends,
    // before any save has read it.
    const QByteArray registration = "[newbie]\r\nPASSWORD=abc123\r\nTAG.EMAIL=n@example.org\r\n";
    server().appendToChanges(registration);
    // Gives the sync a section of its own to append after the waiting one.
    bed.edit(QStringLiteral("alice"), QStringLiteral("plevel"), 3);
    const SyncResult result = bed.sync();
    // The sync reads the waiting section on top of the full file, so newbie reaches the database
    // before any save has made the account.
    EXPECT_TRUE(hasLine(result, SyncLineKind::New, QStringLiteral("newbie"))) << linesOf(result);
    // The sync appends its own section after the page's section and leaves that section as it was.
    EXPECT_TRUE(bed.changes().startsWith(registration)) << bed.changes().constData();
    const QVariantMap newbie = bed.row(QStringLiteral("newbie"));
    EXPECT_EQ(newbie.value(QStringLiteral("Password")).toString(), QStringLiteral("abc123"));
    EXPECT_EQ(newbie.value(QStringLiteral("ustatus")).toInt(), AccountStatus::Active);

    // One save applies both sections, newbie's and alice's.
    server().save();
    EXPECT_EQ(server().account(QStringLiteral("newbie"))->password, QStringLiteral("abc123"));
    EXPECT_EQ(server().account(QStringLiteral("alice"))->plevel, 3);
    const SyncResult after = bed.sync();
    EXPECT_TRUE(after.lines.empty()) << linesOf(after);
}

TEST_F(SyncScenario, AChangeASaveSwallowedIsSentAgain)
{
    bed.edit(QStringLiteral("alice"), QStringLiteral("plevel"), 4);
    // The save reads the changes file first. The sync then writes its section into a file this
    // save step has already read, and emptying the file drops the section unapplied.
    server().saveStepApplyChanges();
    bed.sync(); // writes its section while the server saves
    server().saveStepWriteFull();
    server().saveStepEmptyChanges();
    // Level 1 is alice's level from the set-up, unchanged because the section never reached the
    // server.
    ASSERT_EQ(server().account(QStringLiteral("alice"))->plevel, 1);

    // The full file does not show the value sent, so the sync sends it again and lists it as
    // Pending.
    const SyncResult again = bed.sync();
    EXPECT_TRUE(hasLine(again, SyncLineKind::Pending, QStringLiteral("alice"), SyncField::Plevel))
        << linesOf(again);
    EXPECT_TRUE(bed.changes().contains("[alice]\nPLEVEL=GM\n"));
    server().save();
    EXPECT_EQ(server().account(QStringLiteral("alice"))->plevel, 4);
    EXPECT_TRUE(bed.sync().lines.empty());
}

// Runs the conflict test once for each Prefer value.
class SyncConflict : public SyncScenario, public ::testing::WithParamInterface<Prefer>
{
};

TEST_P(SyncConflict, IsListedAndSettledByThePreferredSide)
{
    // Between two syncs both sides change alice's level to different values: 3 in the database, 2
    // in the game.
    bed.edit(QStringLiteral("alice"), QStringLiteral("plevel"), 3);
    server().command(QStringLiteral(".ACCOUNT alice PLEVEL 2"));
    server().save();
    const SyncResult result = bed.sync(GetParam());
    EXPECT_TRUE(hasLine(result, SyncLineKind::Conflict, QStringLiteral("alice"), SyncField::Plevel))
        << linesOf(result);
    EXPECT_TRUE(result.needsAttention());
    server().save();
    // With Prefer::Database both sides end at 3, with Prefer::Server at 2.
    const int settled = GetParam() == Prefer::Database ? 3 : 2;
    EXPECT_EQ(bed.row(QStringLiteral("alice")).value(QStringLiteral("plevel")).toInt(), settled);
    EXPECT_EQ(server().account(QStringLiteral("alice"))->plevel, settled);
    EXPECT_TRUE(bed.sync().lines.empty());
}

// Names each instance after its side, Database or Server, in gtest's output.
std::string sideName(const ::testing::TestParamInfo<Prefer>& side)
{
    return side.param == Prefer::Database ? "Database" : "Server";
}

INSTANTIATE_TEST_SUITE_P(Sides, SyncConflict, ::testing::Values(Prefer::Database, Prefer::Server),
                         sideName);

TEST_F(SyncScenario, ABlockARestartDroppedIsRestored)
{
    // Frozen with Blocked. Sync, save, sync, so that a completed sync has seen the full file show
    // the block before the restart.
    bed.edit(QStringLiteral("bob"), QStringLiteral("ustatus"),
             AccountStatus::Blocked | AccountStatus::Frozen);
    bed.sync();
    server().save();
    bed.sync();
    server().start(); // the restart drops every block
    server().save();
    ASSERT_FALSE(server().account(QStringLiteral("bob"))->blocked);
    // Every block shown at the last sync vanished at once. That is read as the restart's loss, not
    // as a game master's unblock, so the block is sent again.
    const SyncResult restored = bed.sync();
    ASSERT_TRUE(
        hasLine(restored, SyncLineKind::ToServer, QStringLiteral("bob"), SyncField::Blocked))
        << linesOf(restored);
    EXPECT_TRUE(restored.lines.front().detail.startsWith(QStringLiteral("block restored")));
    server().save();
    EXPECT_TRUE(server().account(QStringLiteral("bob"))->blocked);
    // Restoring the block leaves the database's status untouched.
    EXPECT_EQ(status(QStringLiteral("bob")), AccountStatus::Blocked | AccountStatus::Frozen);
}

} // namespace

// What a live server and the database must never lose to a sync: a bad or
// emptied full file, other programs' sections, a restart's dropped blocks, an
// account made anew by a section, a rename of a rename.
#include "exchange/ExchangeError.h"
#include "model/AccountStatus.h"
#include "support/ExchangeTestFiles.h"
#include "support/SyncTestBed.h"
#include "sync/FolderLock.h"

#include <QDir>
#include <QFile>
#include <functional>
#include <gtest/gtest.h>
#include <sys/stat.h>

using namespace brackwen;
using namespace brackwen::test;

namespace {

QString passwordOf(SyncTestBed& bed, const QString& name)
{
    return bed.row(name).value(QStringLiteral("Password")).toString();
}

int statusOf(SyncTestBed& bed, const QString& name)
{
    return bed.row(name).value(QStringLiteral("ustatus")).toInt();
}

// A server with the given accounts, all in the database after a first sync.
void settle(SyncTestBed& bed, int accounts)
{
    for (int i = 0; i < accounts; ++i) {
        bed.server().command(QStringLiteral(".ACCOUNT ADD user%1 pw%1").arg(i));
    }
    bed.server().save();
    bed.sync();
}

struct BadFullFile
{
    const char* name;
    std::function<void(const QString& full)> spoil;
};

class SyncBadFullFile : public ::testing::TestWithParam<BadFullFile>
{
};

// A full file that is not what a server writes is refused whole: the
// database and the changes file stay as they were.
TEST_P(SyncBadFullFile, IsRefusedAndChangesNothing)
{
    SyncTestBed bed;
    settle(bed, 3);
    bed.edit(QStringLiteral("user1"), QStringLiteral("plevel"), 4);
    const QString before = bed.table();
    const QByteArray changes = bed.changes();
    GetParam().spoil(bed.server().fullPath());
    EXPECT_THROW(bed.sync(), ExchangeError);
    EXPECT_EQ(bed.table(), before);
    EXPECT_EQ(bed.changes(), changes);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SyncBadFullFile,
    ::testing::Values(
        BadFullFile{"Empty", [](const QString& full) { writeFile(full, {}); }},
        BadFullFile{"Binary",
                    [](const QString& full) {
                        writeFile(full, QByteArray("[user0]\nPASSWORD=pw0\n\0\x01\x02\n", 24));
                    }},
        BadFullFile{"CutOff",
                    [](const QString& full) { writeFile(full, "[user0]\nPASSWORD=pw0\n[us"); }},
        BadFullFile{"CarriageReturnsAlone",
                    [](const QString& full) {
                        writeFile(full, "// x\r[user0]\rPASSWORD=pw0\r[user1]\rPASSWORD=pw1\r");
                    }},
        BadFullFile{"LinkToAnotherFile",
                    [](const QString& full) {
                        const QString other = full + QStringLiteral(".elsewhere");
                        ASSERT_TRUE(QFile::rename(full, other));
                        ASSERT_TRUE(QFile::link(other, full));
                    }},
        BadFullFile{"Fifo",
                    [](const QString& full) {
                        ASSERT_TRUE(QFile::remove(full));
                        ASSERT_EQ(::mkfifo(QFile::encodeName(full).constData(), 0600), 0);
                    }}),
    [](const ::testing::TestParamInfo<BadFullFile>& tested) { return tested.param.name; });

// A server that lost its world (or has not loaded it) writes a full file
// without most accounts: nothing is marked gone until the operator says so.
TEST(SyncTrust, AServerThatLostMostAccountsChangesNothingUntilAccepted)
{
    SyncTestBed bed;
    settle(bed, 20);
    for (const QString& account : {QStringLiteral("user0"), QStringLiteral("user1")}) {
        bed.edit(account, QStringLiteral("ustatus"),
                 AccountStatus::Active | AccountStatus::Blocked | AccountStatus::Jailed);
    }
    bed.sync();
    bed.server().save();
    bed.sync();
    const QString before = bed.table();
    const QByteArray changes = bed.changes();
    const QByteArray whole = readFile(bed.server().fullPath());
    // Header only, then "[EOF]" first: the same world lost.
    for (const QByteArray& lost :
         {QByteArray("// SphereServer accounts\n"), QByteArray("[EOF]\n[user0]\nPASSWORD=pw0\n")}) {
        writeFile(bed.server().fullPath(), lost);
        const SyncResult held = bed.sync();
        EXPECT_TRUE(held.held);
        EXPECT_TRUE(held.needsAttention());
        EXPECT_TRUE(held.lines.empty()) << linesOf(held);
        ASSERT_EQ(held.notices.size(), 1);
        EXPECT_TRUE(held.notices[0].contains(QStringLiteral("--accept-gone")));
        EXPECT_EQ(bed.table(), before);
        EXPECT_EQ(bed.changes(), changes);
    }
    // Five gone at once of twenty is play, not a lost world.
    writeFile(bed.server().fullPath(), whole);
    bed.server().start();
    for (int i = 15; i < 20; ++i) {
        bed.server().command(QStringLiteral(".ACCOUNT user%1 DELETE").arg(i));
    }
    bed.server().save();
    const SyncResult five = bed.sync();
    EXPECT_FALSE(five.held);
    EXPECT_EQ(five.count(SyncLineKind::Gone), 5) << linesOf(five);

    // The operator accepts the loss: every account is gone, its status kept
    // for its return.
    writeFile(bed.server().fullPath(), "// SphereServer accounts\n");
    SyncEngine::Options accept;
    accept.acceptGone = true;
    const SyncResult accepted = bed.syncWith(accept);
    EXPECT_FALSE(accepted.held);
    EXPECT_EQ(statusOf(bed, QStringLiteral("user0")), AccountStatus::Inactive);

    // When the world is back, the accounts are Active again with the jail
    // and block the staff gave them, and the server gets its blocks back.
    writeFile(bed.server().fullPath(), whole);
    bed.server().start();
    bed.server().save();
    const SyncResult back = bed.sync();
    EXPECT_EQ(statusOf(bed, QStringLiteral("user0")),
              AccountStatus::Active | AccountStatus::Blocked | AccountStatus::Jailed)
        << linesOf(back);
    bed.server().save();
    EXPECT_TRUE(bed.server().account(QStringLiteral("user0"))->blocked) << linesOf(back);
    EXPECT_TRUE(bed.server().account(QStringLiteral("user0"))->jailed);
}

TEST(SyncTrust, BlocksARestartDroppedAreRestoredAndAGameMastersUnblockIsTaken)
{
    SyncTestBed bed;
    settle(bed, 3);
    const int blocked = AccountStatus::Active | AccountStatus::Blocked;
    bed.edit(QStringLiteral("user0"), QStringLiteral("ustatus"), blocked);
    bed.edit(QStringLiteral("user1"), QStringLiteral("ustatus"), blocked);
    bed.sync();
    bed.server().save();
    bed.sync();
    ASSERT_TRUE(bed.server().account(QStringLiteral("user0"))->blocked);

    // A game master lifts one block while the other stands.
    bed.server().command(QStringLiteral(".ACCOUNT user0 BLOCK 0"));
    bed.server().save();
    const SyncResult unblock = bed.sync();
    EXPECT_TRUE(
        hasLine(unblock, SyncLineKind::FromServer, QStringLiteral("user0"), SyncField::Blocked))
        << linesOf(unblock);
    EXPECT_EQ(statusOf(bed, QStringLiteral("user0")), AccountStatus::Active);
    EXPECT_EQ(statusOf(bed, QStringLiteral("user1")), blocked);

    // A restart drops every block: the database's come back.
    bed.server().start();
    bed.server().save();
    ASSERT_FALSE(bed.server().account(QStringLiteral("user1"))->blocked);
    const SyncResult restored = bed.sync();
    EXPECT_TRUE(
        hasLine(restored, SyncLineKind::ToServer, QStringLiteral("user1"), SyncField::Blocked))
        << linesOf(restored);
    EXPECT_EQ(statusOf(bed, QStringLiteral("user1")), blocked);
    bed.server().save();
    EXPECT_TRUE(bed.server().account(QStringLiteral("user1"))->blocked);
    EXPECT_FALSE(bed.server().account(QStringLiteral("user0"))->blocked);
}

// A registration page appends while the sync runs: its section stays, after
// the sync's own, and both reach the game.
TEST(SyncTrust, ARegistrationPagesSectionAppendedDuringTheSyncIsKept)
{
    SyncTestBed bed;
    settle(bed, 2);
    bed.edit(QStringLiteral("user0"), QStringLiteral("plevel"), 2);
    bed.sync(Prefer::Database, false, [&bed](SyncStep step) {
        if (step == SyncStep::Committed) {
            bed.server().appendToChanges("[newbie]\nPASSWORD=fresh\n");
        }
    });
    bed.server().save();
    ASSERT_TRUE(bed.server().account(QStringLiteral("newbie")));
    EXPECT_EQ(bed.server().account(QStringLiteral("newbie"))->password, QStringLiteral("fresh"));
    EXPECT_EQ(bed.server().account(QStringLiteral("user0"))->plevel, 2);
    bed.sync();
    EXPECT_EQ(passwordOf(bed, QStringLiteral("newbie")), QStringLiteral("fresh"));
}

// A section for an account a game master deleted before the save makes it
// anew: with the password the section carries, never an empty one.
TEST(SyncTrust, AnAccountDeletedWhileASectionWaitsComesBackWithItsPassword)
{
    SyncTestBed bed;
    settle(bed, 2);
    bed.server().play(QStringLiteral("user0"), 90, QStringLiteral("192.0.2.5"));
    bed.server().save();
    bed.sync();
    bed.edit(QStringLiteral("user0"), QStringLiteral("plevel"), 3);
    bed.sync();
    bed.server().command(QStringLiteral(".ACCOUNT user0 DELETE"));
    bed.server().save();
    ASSERT_TRUE(bed.server().account(QStringLiteral("user0")));
    EXPECT_EQ(bed.server().account(QStringLiteral("user0"))->password, QStringLiteral("pw0"));
    // The server's copy has no play history: said, and the database's kept.
    const SyncResult result = bed.sync();
    EXPECT_TRUE(hasLine(result, SyncLineKind::Refused, QStringLiteral("user0"))) << linesOf(result);
    EXPECT_EQ(bed.row(QStringLiteral("user0")).value(QStringLiteral("TotalConnectTime")).toInt(),
              90);
    EXPECT_EQ(bed.row(QStringLiteral("user0")).value(QStringLiteral("LastIP")).toString(),
              QStringLiteral("192.0.2.5"));
}

// An account new to the server takes its play values along, so that the
// next sync has nothing to take back.
TEST(SyncTrust, ANewAccountCarriesItsPlayValues)
{
    SyncTestBed bed;
    settle(bed, 1);
    const qint64 id = bed.add(QStringLiteral("veteran"), QStringLiteral("oldpw"));
    Q_UNUSED(id);
    bed.edit(QStringLiteral("veteran"), QStringLiteral("TotalConnectTime"), 9120);
    bed.edit(QStringLiteral("veteran"), QStringLiteral("LastIP"), QStringLiteral("192.0.2.9"));
    bed.edit(QStringLiteral("veteran"), QStringLiteral("Lang"), QStringLiteral("ENU"));
    bed.sync();
    bed.server().save();
    EXPECT_EQ(bed.server().account(QStringLiteral("veteran"))->totalConnectTime, 9120);
    const SyncResult next = bed.sync();
    EXPECT_TRUE(next.lines.empty()) << linesOf(next);
    EXPECT_EQ(bed.row(QStringLiteral("veteran")).value(QStringLiteral("TotalConnectTime")).toInt(),
              9120);
    EXPECT_EQ(bed.row(QStringLiteral("veteran")).value(QStringLiteral("LastIP")).toString(),
              QStringLiteral("192.0.2.9"));
}

// Renamed, then renamed again: the first name never comes back as an
// account of the database.
TEST(SyncTrust, ARenameOfARenameBringsNoOldNameBack)
{
    SyncTestBed bed;
    settle(bed, 1);
    bed.edit(QStringLiteral("user0"), QStringLiteral("Username"), QStringLiteral("second"));
    bed.sync();
    bed.server().save();
    bed.sync();
    bed.edit(QStringLiteral("second"), QStringLiteral("Username"), QStringLiteral("third"));
    bed.sync();
    bed.server().save();
    for (int run = 0; run < 2; ++run) {
        const SyncResult result = bed.sync();
        EXPECT_TRUE(bed.row(QStringLiteral("user0")).isEmpty()) << linesOf(result);
        EXPECT_TRUE(bed.row(QStringLiteral("second")).isEmpty()) << linesOf(result);
        EXPECT_TRUE(hasLine(result, SyncLineKind::Gone, QStringLiteral("user0")))
            << linesOf(result);
    }
    EXPECT_FALSE(bed.row(QStringLiteral("third")).isEmpty());
}

// A sync killed after its commit, before its sections reached the file, sends
// them at the next run, as its own, never read back as a game's change.
TEST(SyncTrust, SectionsOfAKilledSyncAreSentAgainAndNeverTakenForTheGames)
{
    SyncTestBed bed;
    settle(bed, 2);
    bed.edit(QStringLiteral("user0"), QStringLiteral("plevel"), 5);
    bed.edit(QStringLiteral("user1"), QStringLiteral("ustatus"),
             AccountStatus::Active | AccountStatus::Blocked);
    EXPECT_THROW(bed.sync(Prefer::Database, false,
                          [](SyncStep step) {
                              if (step == SyncStep::Committed) {
                                  throw std::runtime_error("killed");
                              }
                          }),
                 std::runtime_error);
    // The staff lift the block meanwhile.
    bed.edit(QStringLiteral("user1"), QStringLiteral("ustatus"), AccountStatus::Active);
    const SyncResult again = bed.sync(Prefer::Server);
    EXPECT_EQ(again.count(SyncLineKind::Conflict), 0) << linesOf(again);
    bed.server().save();
    const SyncResult settled = bed.sync(Prefer::Server);
    EXPECT_TRUE(settled.lines.empty()) << linesOf(settled);
    EXPECT_EQ(bed.server().account(QStringLiteral("user0"))->plevel, 5);
    EXPECT_FALSE(bed.server().account(QStringLiteral("user1"))->blocked);
    EXPECT_EQ(statusOf(bed, QStringLiteral("user1")), AccountStatus::Active);
}

TEST(SyncTrust, PasswordsNeitherSideCouldKeepAreRefusedAndListed)
{
    SyncTestBed bed;
    settle(bed, 2);
    // The import's " " for an account without a password.
    bed.add(QStringLiteral("nopass"), QStringLiteral(" "));
    bed.edit(QStringLiteral("user0"), QStringLiteral("Password"),
             QStringLiteral("seventeen chars!!"));
    // A password with a control character, which the server holds as given.
    bed.server().appendToChanges("[user1]\nPASSWORD=a\x01"
                                 "b\n");
    bed.server().save();
    const SyncResult result = bed.sync();
    EXPECT_TRUE(hasLine(result, SyncLineKind::Refused, QStringLiteral("nopass")))
        << linesOf(result);
    EXPECT_TRUE(
        hasLine(result, SyncLineKind::Refused, QStringLiteral("user0"), SyncField::Password));
    EXPECT_TRUE(
        hasLine(result, SyncLineKind::Refused, QStringLiteral("user1"), SyncField::Password));
    EXPECT_EQ(passwordOf(bed, QStringLiteral("user1")), QStringLiteral("pw1"));
    EXPECT_FALSE(bed.changes().contains("[nopass]"));
    EXPECT_FALSE(bed.changes().contains("seventeen"));
}

// The server's user reads a changes file the sync made, even when the sync
// runs as root.
TEST(SyncTrust, AChangesFileTheSyncMakesIsTheServersToRead)
{
    SyncTestBed bed;
    settle(bed, 1);
    QFile::remove(bed.server().changesPath());
    const QByteArray full = QFile::encodeName(bed.server().fullPath());
    ASSERT_EQ(::chmod(full.constData(), 0640), 0);
    bed.edit(QStringLiteral("user0"), QStringLiteral("plevel"), 2);
    const SyncResult result = bed.sync();
    EXPECT_TRUE(result.notices.isEmpty()) << result.notices.join(u'\n').toStdString();
    struct stat made = {};
    ASSERT_EQ(::stat(QFile::encodeName(bed.server().changesPath()).constData(), &made), 0);
    EXPECT_EQ(made.st_mode & 0777, 0640U);
}

} // namespace

namespace {

// A link planted as the lock file is not followed: the file it points at is
// neither made nor touched.
TEST(SyncTrust, ALinkPlantedAsTheLockFileIsRefused)
{
    SyncTestBed bed;
    settle(bed, 1);
    const QString lock = QDir(bed.server().folder()).filePath(FolderLock::fileName());
    QFile::remove(lock);
    const QString target = bed.server().folder() + QStringLiteral("/victim");
    ASSERT_TRUE(QFile::link(target, lock));
    EXPECT_THROW(bed.sync(), ExchangeError);
    EXPECT_FALSE(QFile::exists(target));
}

} // namespace

namespace {

// A registration page's section lands between two of the sync's own; the
// server applies them in the file's order, and the sync takes neither its
// own values nor the page's for a change the game made before the save shows
// which won.
TEST(SyncTrust, APagesSectionBetweenTheSyncsOwnIsAppliedInFileOrder)
{
    SyncTestBed bed;
    settle(bed, 2);
    bed.edit(QStringLiteral("user0"), QStringLiteral("Password"), QStringLiteral("staffpw"));
    bed.sync();
    bed.server().appendToChanges("[USER0]\nPASSWORD=pagepw\n");
    bed.edit(QStringLiteral("user0"), QStringLiteral("plevel"), 4);
    bed.sync();
    bed.server().saveStepApplyChanges();
    bed.sync();
    bed.server().saveStepWriteFull();
    const SyncResult after = bed.sync();
    EXPECT_FALSE(
        hasLine(after, SyncLineKind::FromServer, QStringLiteral("user0"), SyncField::Password))
        << linesOf(after);
    bed.server().saveStepEmptyChanges();
    EXPECT_EQ(bed.server().account(QStringLiteral("user0"))->password, QStringLiteral("staffpw"));
    EXPECT_EQ(passwordOf(bed, QStringLiteral("user0")), QStringLiteral("staffpw"));
}

} // namespace

namespace {

// Blocks the sync itself restored stand again after the save while a second
// restart dropped the block it had just seen take hold: that block was lost to
// the restart too, not lifted by a game master.
TEST(SyncTrust, BlocksTheSyncRestoredDoNotHideAnotherRestart)
{
    SyncTestBed bed;
    for (const char* name : {"halcor1", "lunhal2", "kellun3"}) {
        bed.server().command(QStringLiteral(".ACCOUNT ADD %1 pw%1").arg(QLatin1String(name)));
        bed.server().command(QStringLiteral(".ACCOUNT %1 BLOCK 1").arg(QLatin1String(name)));
    }
    bed.server().save();
    bed.sync();
    bed.server().save();
    bed.edit(QStringLiteral("halcor1"), QStringLiteral("Username"), QStringLiteral("Isul7"));
    bed.sync();
    bed.server().start();
    bed.server().save();
    bed.server().start();
    bed.sync();
    bed.server().save();
    bed.sync();
    bed.server().save();
    bed.sync();
    EXPECT_NE(bed.row(QStringLiteral("Isul7")).value(QStringLiteral("ustatus")).toInt() & 4, 0);
}

} // namespace

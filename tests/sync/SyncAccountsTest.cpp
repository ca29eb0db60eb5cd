// Accounts new or gone on either side, the first sync of a database, dry runs.
#include "data/Database.h"
#include "data/DatabaseError.h"
#include "model/AccountStatus.h"
#include "support/HistoryRecords.h"
#include "support/SyncTestBed.h"
#include "sync/SyncReport.h"
#include "sync/SyncStore.h"

#include <QCryptographicHash>
#include <gtest/gtest.h>

using namespace brackwen;
using namespace brackwen::test;

namespace {

// After a first sync puts both sides in step, each side gets changes of its own: the database gets
// a new account dave, and the game gets a new erin and a deleted alice. The second sync must
// report all three and act on each.
TEST(SyncAccounts, NewOnEitherSideReachTheOtherAndGoneOnesAreMarkedInactive)
{
    SyncTestBed bed;
    SphereServer& server = bed.server();
    server.command(QStringLiteral(".ACCOUNT ADD alice alicepw"));
    server.command(QStringLiteral(".ACCOUNT ADD bob bobpw"));
    server.save();
    // This first sync only sets the baseline for the next one; its report is not checked.
    bed.sync();

    // The third argument is the level. The changes file below is expected to carry 3 as
    // PLEVEL=Seer, so this test pins that mapping.
    bed.add(QStringLiteral("dave"), QStringLiteral("davepw"), 3);
    server.command(QStringLiteral(".ACCOUNT ADD erin erinpw"));
    server.command(QStringLiteral(".ACCOUNT alice DELETE"));
    server.save();
    const SyncResult result = bed.sync();
    EXPECT_TRUE(hasLine(result, SyncLineKind::New, QStringLiteral("dave"))) << linesOf(result);
    EXPECT_TRUE(hasLine(result, SyncLineKind::New, QStringLiteral("erin")));
    EXPECT_TRUE(hasLine(result, SyncLineKind::Gone, QStringLiteral("alice")));
    EXPECT_EQ(bed.row(QStringLiteral("erin")).value(QStringLiteral("ustatus")).toInt(),
              AccountStatus::Active);
    // A deletion in the game does not remove the row: alice stays in the database with status
    // Inactive.
    EXPECT_EQ(bed.row(QStringLiteral("alice")).value(QStringLiteral("ustatus")).toInt(),
              AccountStatus::Inactive);
    // The new database account reaches the game as one whole section in the changes file, with
    // JAIL and BLOCK at 0 and the password as plain text.
    EXPECT_TRUE(bed.changes().contains("[dave]\nPLEVEL=Seer\nJAIL=0\nBLOCK=0\nPASSWORD=davepw\n"));

    // The game takes in the changes file only at its save, so dave's level is checked after it. A
    // third sync then finds both sides agreeing and reports nothing.
    server.save();
    EXPECT_EQ(server.account(QStringLiteral("dave"))->plevel, 3);
    const SyncResult after = bed.sync();
    EXPECT_TRUE(after.lines.empty()) << linesOf(after);
    EXPECT_FALSE(server.account(QStringLiteral("alice")));
}

// The history holds one record an account the sync changed in the database,
// as the sync of its folder: a value the game changed, an account made in the
// game, one gone from it; the accounts in step get none.
TEST(SyncAccounts, RecordsEachAccountItChangesInTheHistory)
{
    SyncTestBed bed;
    SphereServer& server = bed.server();
    for (const char* name : {"alice", "bob", "carol"}) {
        server.command(QStringLiteral(".ACCOUNT ADD %1 pw").arg(QLatin1String(name)));
    }
    server.save();
    bed.sync();
    const std::shared_ptr<Database> db = bed.database().open();
    // The count is taken after the first sync, so that only the records written by the second sync
    // are counted below.
    const std::size_t before = historyRecords(*db).size();

    server.command(QStringLiteral(".ACCOUNT bob PLEVEL 4"));
    server.command(QStringLiteral(".ACCOUNT ADD erin erinpw"));
    server.command(QStringLiteral(".ACCOUNT alice DELETE"));
    server.save();
    bed.sync();
    const std::vector<HistoryRecord> records = historyRecords(*db);
    // Exactly three new records, one per changed account; carol, still in step, adds none.
    ASSERT_EQ(records.size(), before + 3);
    QStringList named;
    // The loop takes the first three records as this sync's own, so it expects historyRecords to
    // list the newest first.
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_TRUE(records[i].how.startsWith(QStringLiteral("sync ")))
            << records[i].how.toStdString();
        named << records[i].accountName;
    }
    // The names are sorted because the test does not fix the order of the three records among
    // themselves.
    named.sort();
    EXPECT_EQ(named, QStringList({"alice", "bob", "erin"}));
    for (const HistoryRecord& record : std::vector(records.begin(), records.begin() + 3)) {
        if (record.accountName == QStringLiteral("bob")) {
            ASSERT_EQ(record.changes.size(), 1u);
            EXPECT_EQ(record.changes[0].column, QStringLiteral("plevel"));
            // The new value is expected in the history's stored text form, i:4 for level 4.
            EXPECT_EQ(record.changes[0].newValue, QStringLiteral("i:4"));
        }
    }
}

// IDs beyond 32 bits, which a server database's BIGINT IDs reach, keep their
// sync state: a second sync finds the account in step.
TEST(SyncAccounts, AnAccountWhoseIdNeedsMoreThan32BitsKeepsItsState)
{
    SyncTestBed bed;
    // 5,000,000,123 is above 2^32 = 4,294,967,296. Cut to 32 bits it would become 705,032,827, and
    // the second sync would not find the state kept under the real ID.
    const qint64 id = 5'000'000'123;
    bed.database().insert({{QStringLiteral("ID"), id},
                           {QStringLiteral("Username"), QStringLiteral("wide")},
                           {QStringLiteral("Password"), QStringLiteral("widepw")},
                           {QStringLiteral("plevel"), 1},
                           {QStringLiteral("ustatus"), 1}});
    bed.server().command(QStringLiteral(".ACCOUNT ADD other otherpw"));
    bed.server().save();
    const SyncResult first = bed.sync();
    // The first sync of a database lists an account only the database has.
    EXPECT_TRUE(hasLine(first, SyncLineKind::Conflict, QStringLiteral("wide"))) << linesOf(first);
    bed.server().save();
    const SyncResult second = bed.sync();
    // An empty report means the state the first sync kept for wide was found again, so its
    // conflict is not listed a second time.
    EXPECT_TRUE(second.lines.empty()) << linesOf(second);
    // The 64-bit ID also survives in the row itself, read back with toLongLong rather than toInt.
    EXPECT_EQ(bed.row(QStringLiteral("wide")).value(QStringLiteral("ID")).toLongLong(), id);
}

// Between the sync's read of an account and its write, no other program's
// change of the account can land (and be overwritten unseen): a staff edit
// made while the sync runs waits for it, then is refused as busy.
TEST(SyncAccounts, AStaffEditDuringTheSyncWaitsForIt)
{
    SyncTestBed bed;
    bed.server().command(QStringLiteral(".ACCOUNT ADD alice alicepw"));
    bed.server().command(QStringLiteral(".ACCOUNT ADD bob bobpw"));
    bed.server().save();
    bed.sync();
    bed.server().command(QStringLiteral(".ACCOUNT bob PLEVEL 4"));
    bed.server().save();

    const std::shared_ptr<Database> staff = bed.database().open();
    // A one-second busy timeout means the staff write, held off by the sync, gives up with Busy
    // instead of blocking the test.
    staff->setBusyTimeout(1000);
    const qint64 alice = staff->accountNamed(QStringLiteral("alice")).value();
    // updateRow takes column indexes, so the index of the Password column is looked up first.
    const int password = staff->columnIndex(QStringLiteral("Password"));
    bool tried = false;
    // The hook runs at each step of the sync. The edit is tried once, at FirstRange, while the
    // sync is still running.
    bed.sync(Prefer::Database, false, [&](SyncStep step) {
        if (step != SyncStep::FirstRange) {
            return;
        }
        tried = true;
        try {
            staff->updateRow(alice, {{password, QStringLiteral("staffpw")}});
            // Reaching this line means the write was not held off by the sync.
            ADD_FAILURE() << "the staff edit landed inside the sync";
        } catch (const DatabaseError& error) {
            EXPECT_EQ(error.code(), DatabaseError::Code::Busy) << error.message().toStdString();
        }
    });
    // This guards against a hook that never saw FirstRange, which would let the test pass without
    // trying the edit.
    EXPECT_TRUE(tried);
    // bob's game change still lands, while alice keeps the password that the refused edit tried to
    // replace.
    EXPECT_EQ(bed.row(QStringLiteral("bob")).value(QStringLiteral("plevel")).toInt(), 4);
    EXPECT_EQ(bed.row(QStringLiteral("alice")).value(QStringLiteral("Password")).toString(),
              QStringLiteral("alicepw"));
}

// An account removed from the database alone is not made again from the game. Each sync reports it
// as gone, with the command that deletes it in the game, until the game deletes it too.
TEST(SyncAccounts, AnAccountDeletedInTheDatabaseIsReportedAndNotMadeAgain)
{
    SyncTestBed bed;
    bed.server().command(QStringLiteral(".ACCOUNT ADD bob bobpw"));
    bed.server().save();
    bed.sync();
    bed.remove(QStringLiteral("bob"));
    // Two runs show that the report repeats and that the row stays absent, rather than the second
    // sync bringing bob back.
    for (int run = 0; run < 2; ++run) {
        const SyncResult result = bed.sync();
        ASSERT_EQ(result.lines.size(), 1U) << linesOf(result);
        EXPECT_EQ(result.lines[0].kind, SyncLineKind::Gone);
        EXPECT_TRUE(result.lines[0].detail.contains(QStringLiteral(".ACCOUNT bob DELETE")));
        EXPECT_TRUE(bed.row(QStringLiteral("bob")).isEmpty());
    }
    // Once the game has deleted it too, nothing is left to say; a new account
    // of that name in the game is then made in the database.
    bed.server().command(QStringLiteral(".ACCOUNT bob DELETE"));
    bed.server().save();
    EXPECT_TRUE(bed.sync().lines.empty());
    // Once both sides agree that bob is gone, the name is free again, so a fresh game account of
    // that name counts as new.
    bed.server().command(QStringLiteral(".ACCOUNT ADD bob other"));
    bed.server().save();
    EXPECT_TRUE(hasLine(bed.sync(), SyncLineKind::New, QStringLiteral("bob")));
}

// A rename in the Username column is seen by name. alicia is a new account for the game, and
// alice, no longer in the database, is reported gone on every sync.
TEST(SyncAccounts, ARenamedAccountIsNewAndItsOldNameIsReportedAsDeleted)
{
    SyncTestBed bed;
    bed.server().command(QStringLiteral(".ACCOUNT ADD alice alicepw"));
    bed.server().save();
    bed.sync();
    bed.edit(QStringLiteral("alice"), QStringLiteral("Username"), QStringLiteral("alicia"));
    for (int run = 0; run < 2; ++run) {
        const SyncResult result = bed.sync();
        EXPECT_TRUE(hasLine(result, SyncLineKind::Gone, QStringLiteral("alice")))
            << linesOf(result);
        EXPECT_TRUE(bed.row(QStringLiteral("alice")).isEmpty());
    }
    // The game takes in alicia only at this save.
    bed.server().save();
    EXPECT_TRUE(bed.server().account(QStringLiteral("alicia")));
}

// Both sides hold alice before any sync: the game with level 4 and 90 of connect time, the
// database with level 2 and 12. The account old exists only in the database.
TEST(SyncAccounts, TheFirstSyncTakesPlayValuesAndListsEveryDifferingStaffValue)
{
    SyncTestBed bed;
    bed.server().command(QStringLiteral(".ACCOUNT ADD alice alicepw"));
    bed.server().command(QStringLiteral(".ACCOUNT alice PLEVEL 4"));
    bed.server().play(QStringLiteral("alice"), 90, QStringLiteral("198.51.100.7"));
    bed.server().save();
    bed.add(QStringLiteral("alice"), QStringLiteral("alicepw"), 2);
    bed.edit(QStringLiteral("alice"), QStringLiteral("TotalConnectTime"), 12);
    bed.add(QStringLiteral("old"), QStringLiteral("oldpw"));
    // This snapshot lets the dry run be checked for leaving the table exactly as it was.
    const QString before = bed.table();

    // A dry run with the game preferred reports the level conflict and the database-only account.
    // hasTable being false shows that not even the sync's own table was made.
    const SyncResult dry = bed.sync(Prefer::Server, true);
    EXPECT_TRUE(hasLine(dry, SyncLineKind::Conflict, QStringLiteral("alice"), SyncField::Plevel))
        << linesOf(dry);
    EXPECT_TRUE(hasLine(dry, SyncLineKind::Conflict, QStringLiteral("old")));
    EXPECT_EQ(bed.table(), before);
    EXPECT_TRUE(bed.changes().isEmpty());
    EXPECT_FALSE(SyncStore(*bed.database().open()).hasTable());

    const SyncResult result = bed.sync(Prefer::Server);
    // The two conflicts are alice's level and old. The game's level 4 wins, the connect time comes
    // from play, and old becomes Inactive. Nothing goes to the server.
    EXPECT_EQ(result.count(SyncLineKind::Conflict), 2) << linesOf(result);
    const QVariantMap alice = bed.row(QStringLiteral("alice"));
    EXPECT_EQ(alice.value(QStringLiteral("plevel")).toInt(), 4);
    EXPECT_EQ(alice.value(QStringLiteral("TotalConnectTime")).toInt(), 90);
    EXPECT_EQ(bed.row(QStringLiteral("old")).value(QStringLiteral("ustatus")).toInt(),
              AccountStatus::Inactive);
    EXPECT_TRUE(bed.changes().isEmpty());
    // A following sync with the default preference finds nothing left to report.
    EXPECT_TRUE(bed.sync().lines.empty());
}

TEST(SyncAccounts, APasswordTheServerKeepsAsADigestIsTheSamePassword)
{
    SyncTestBed bed({true, true});
    bed.server().command(QStringLiteral(".ACCOUNT ADD alice alicepw"));
    bed.server().save();
    bed.add(QStringLiteral("alice"), QStringLiteral("alicepw"));
    // The plain password in the database matches the game's digest of it, so the first sync
    // reports nothing.
    const SyncResult first = bed.sync();
    EXPECT_TRUE(first.lines.empty()) << linesOf(first);

    bed.edit(QStringLiteral("alice"), QStringLiteral("Password"), QStringLiteral("changed"));
    bed.sync();
    // The changes file carries the new password as plain text; in this bed the section is expected
    // to end its lines with \r\n.
    EXPECT_TRUE(bed.changes().contains("PASSWORD=changed\r\n"));
    bed.server().save();
    // After the save the game holds the MD5 hex digest of changed, not the text itself.
    EXPECT_EQ(
        bed.server().account(QStringLiteral("alice"))->password,
        QString::fromLatin1(QCryptographicHash::hash("changed", QCryptographicHash::Md5).toHex()));
    // The game's digest now matches the database's plain text, so nothing is reported and the
    // database keeps the plain password.
    const SyncResult confirmed = bed.sync();
    EXPECT_TRUE(confirmed.lines.empty()) << linesOf(confirmed);
    EXPECT_EQ(bed.row(QStringLiteral("alice")).value(QStringLiteral("Password")).toString(),
              QStringLiteral("changed"));
}

// A name with a space and a password containing // are refused. Both are named, the result needs
// attention, and nothing is written to the changes file.
TEST(SyncAccounts, AccountsTheServerCannotTakeAreRefusedAndNamed)
{
    SyncTestBed bed;
    bed.server().command(QStringLiteral(".ACCOUNT ADD other otherpw"));
    bed.server().save();
    bed.sync();
    bed.add(QStringLiteral("Bob Smith"), QStringLiteral("pw1234"));
    bed.add(QStringLiteral("carol"), QStringLiteral("pass//word"));
    const SyncResult result = bed.sync();
    EXPECT_TRUE(hasLine(result, SyncLineKind::Refused, QStringLiteral("Bob Smith")))
        << linesOf(result);
    EXPECT_TRUE(hasLine(result, SyncLineKind::Refused, QStringLiteral("carol")));
    EXPECT_TRUE(result.needsAttention());
    EXPECT_TRUE(bed.changes().isEmpty());
}

// The summary counts the accounts sent to the server by the sections of the
// changes file, in the dry run as in the sync: two new accounts go whole, and
// two staff values of one account go in one section.
TEST(SyncAccounts, TheSummaryCountsTheAccountsSentToTheServer)
{
    SyncTestBed bed;
    bed.server().command(QStringLiteral(".ACCOUNT ADD alice alicepw"));
    bed.server().command(QStringLiteral(".ACCOUNT ADD bob bobpw"));
    bed.server().save();
    bed.sync();
    bed.add(QStringLiteral("dave"), QStringLiteral("davepw"));
    bed.add(QStringLiteral("erin"), QStringLiteral("erinpw"));
    bed.edit(QStringLiteral("bob"), QStringLiteral("plevel"), 4);
    bed.edit(QStringLiteral("bob"), QStringLiteral("Password"), QStringLiteral("newbobpw"));

    const SyncResult dry = bed.sync(Prefer::Database, true);
    // bob's two changed values give two ToServer lines, but sectionsSent is 3: one section each
    // for dave, erin and bob.
    EXPECT_EQ(dry.count(SyncLineKind::ToServer), 2) << linesOf(dry);
    EXPECT_EQ(dry.sectionsSent, 3);
    EXPECT_TRUE(syncSummaryText(dry).startsWith(
        QStringLiteral("Dry run, nothing was changed: the sync would make 3 to the server, 0 "
                       "from the server, 2 new,")))
        << syncSummaryText(dry).toStdString();

    const SyncResult result = bed.sync();
    EXPECT_EQ(result.sectionsSent, 3);
    // Each section starts a line with [, so three occurrences of \n[ confirm three sections.
    EXPECT_EQ(bed.changes().count("\n["), 3) << bed.changes().constData();
    EXPECT_TRUE(syncReportLines(result).back().startsWith(
        QStringLiteral("Synchronised: 3 to the server, 0 from the server, 2 new,")))
        << syncReportLines(result).back().toStdString();
}

// A database file whose trigger refuses one new account: the sync reports it
// and makes the others.
TEST(SyncAccountsRefusedByTheDatabase, AreReportedAndTheOthersMade)
{
    SyncTestBed bed;
    // A trigger in the database file aborts any insert of mallory, so the database itself refuses
    // that one account.
    bed.database().open()->executeScript(
        QStringLiteral("CREATE TRIGGER NoMallory BEFORE INSERT ON Accounts WHEN "
                       "NEW.Username = 'mallory' BEGIN SELECT RAISE(ABORT, 'no mallory'); END"));
    for (const char* name : {"alice", "mallory", "zoe"}) {
        bed.server().command(QStringLiteral(".ACCOUNT ADD %1 pw%1").arg(QLatin1String(name)));
    }
    bed.server().save();
    const SyncResult result = bed.sync();
    EXPECT_TRUE(hasLine(result, SyncLineKind::Refused, QStringLiteral("mallory")))
        << linesOf(result);
    EXPECT_FALSE(bed.row(QStringLiteral("alice")).isEmpty());
    EXPECT_FALSE(bed.row(QStringLiteral("zoe")).isEmpty());
    EXPECT_TRUE(bed.row(QStringLiteral("mallory")).isEmpty());
    // Refused again until the database takes it; the others are in step.
    const SyncResult again = bed.sync();
    // The second sync tries mallory again and is refused again; alice and zoe now agree, so the
    // refusal is the only line.
    ASSERT_EQ(again.lines.size(), 1U) << linesOf(again);
    EXPECT_EQ(again.lines[0].kind, SyncLineKind::Refused);
}

} // namespace

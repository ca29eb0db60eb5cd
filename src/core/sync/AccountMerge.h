#pragma once

#include "sync/SyncValues.h"

#include <QString>
#include <optional>
#include <vector>

namespace brackwen {

// Which side's value settles a conflict.
enum class Prefer
{
    Database,
    Server
};

// One account of table Accounts as the sync reads it.
struct DatabaseAccount
{
    qint64 id = 0;
    QString name;
    std::optional<qint64> status; // ustatus; nothing for Null
    SyncValues values;
};

// What the last sync left for one account: the values both sides agreed on,
// and the values sent to the server that its full file has not shown yet.
struct SyncState
{
    qint64 accountId = 0;
    QString key;           // the account's name in lower case
    bool onServer = false; // the server's full file has shown the account
    SyncFieldSet known = 0;
    SyncValues base;
    SyncFieldSet pending = 0;
    SyncValues sent;
    // Of the pending fields, those whose value the sync took from another
    // program's section still waiting in the changes file (not a staff
    // change): kept on their way until the full file shows them.
    SyncFieldSet taken = 0;
    // The status the account had when the sync marked it Inactive because
    // the server no longer had it, so that it comes back with the jail and
    // block the staff gave it; -1 when the sync did not mark it.
    qint64 heldStatus = -1;

    bool operator==(const SyncState&) const = default;
};

// One line of a sync's report.
enum class SyncLineKind
{
    ToServer,
    FromServer,
    New,
    Conflict,
    Pending,
    Gone,
    Refused,
};
struct SyncLine
{
    SyncLineKind kind;
    QString account;
    std::optional<SyncField> field;
    QString detail;
};

// The word that starts a report line of the kind ("to-server", "gone").
const char* syncLineWord(SyncLineKind kind);

// A report line as the command line prints it: the word, the account, the
// field, and what happens ("to-server alice plevel: GM (was Player)").
QString syncLineText(const SyncLine& line);

// The three sides of one account: the database now, the state of the last
// sync, and the server now (with the waiting sections) and at its last save
// (its full file alone). A side an account lacks is null.
struct AccountSides
{
    const DatabaseAccount* database = nullptr;
    const SyncState* state = nullptr;
    const SyncValues* server = nullptr;
    const SyncValues* saved = nullptr;
    QString serverName;     // the name as the server spells it
    bool firstSync = false; // the database has no sync state at all yet
    // Every block the last sync saw on the server is gone from its full file:
    // the server restarted (which drops them all), so blocks are restored
    // rather than taken as lifted in the game.
    bool blocksDropped = false;
    // What the sync's own sections still waiting in the changes file set
    // (never part of server and saved above): the fields, and their values.
    SyncFieldSet waitingFields = 0;
    const SyncValues* waiting = nullptr;
};

// What one sync does for one account.
struct AccountPlan
{
    // To the database: the fields taken from the server's values, a new
    // status, or a new account made of the server's values.
    SyncFieldSet take = 0;
    std::optional<qint64> status;
    bool create = false;
    // To the server: the fields sent from the database's values, or a whole
    // section for an account new there.
    SyncFieldSet send = 0;
    bool whole = false;
    // The values the section carries: the database's, with those taken from
    // the server in their place.
    SyncValues sectionValues;
    // The account was marked Inactive because the server no longer has it.
    bool gone = false;
    // The account's sync state afterwards.
    enum class StateChange
    {
        Keep,
        Write,
        Delete
    };
    StateChange stateChange = StateChange::Keep;
    SyncState state;
    std::vector<SyncLine> lines;
};

// Merges one account three ways:
//
// - A sent value that the full file shows is agreed; one still waiting in the
//   changes file stays pending; one the server's save swallowed is merged
//   again (and so sent again).
// - Play values (total connect time, last connect date, last IP, language) go
//   only from the server to the database: a value the server changed since
//   the last sync (or any that differs, the first time) is taken.
// - Staff values (password, privilege level, jail) go both ways: a change on
//   one side goes to the other, the same change on both is none, different
//   changes (or any difference the first time) are a conflict that the
//   preferred side settles.
// - Blocks: when every block the last sync saw vanished at once, the server
//   restarted (a restart drops every block) and the database's blocks are
//   sent again; a block lifted while others stand is a game master's unblock
//   and is taken. One lifted in the database is lifted with BLOCK=0, and one
//   a game master set while the database had none is taken.
// - Every section carries the account's password too, since a section for
//   an account deleted in the game since the last save makes it anew with the
//   section's keys alone; an account whose password cannot be sent sends
//   nothing. Values the server would not keep as sent (a level outside 0..7,
//   a password it trims, cuts or unquotes) are refused, and so are passwords
//   from the server that could not be sent back as they are.
// - Play values go to the server only in the section that makes an account
//   new there; the database's total connect time never goes backwards.
// - An account new in the database is sent whole; one new on the server is
//   created in the database (Active); one the server no longer has is marked
//   Inactive, its status kept in the state for its return; one deleted in the
//   database is reported, as only the game can delete it. On the first sync
//   an account only the database has is a conflict: sent, or marked Inactive
//   with the server preferred.
AccountPlan planAccount(const AccountSides& sides, Prefer prefer);

} // namespace brackwen

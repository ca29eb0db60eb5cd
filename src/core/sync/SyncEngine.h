#pragma once

#include "sync/AccountMerge.h"

#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <vector>

namespace brackwen {

class Database;

// What a sync did (or, for a dry run, would do).
struct SyncResult
{
    std::vector<SyncLine> lines;
    qint64 accounts = 0;   // accounts of the database looked at
    qint64 passedOver = 0; // of those, agreeing on both sides as at the last sync
    // Account sections written (for a dry run: to be written) to the server's
    // changes file: the accounts that go to the server.
    qint64 sectionsSent = 0;
    bool dryRun = false;
    int attempts = 0; // runs needed: more than one when the server saved meanwhile
    // The server's full file named far fewer accounts than the last sync
    // saw: nothing was changed, and notices say why.
    bool held = false;
    // Sentences for the operator about the sync as a whole.
    QStringList notices;

    qint64 count(SyncLineKind kind) const;
    // True when lines need the operator: conflicts settled by a preference,
    // and accounts or values the server could not take.
    bool needsAttention() const;
};

// The points of a sync where the tests stop it as a kill would.
enum class SyncStep
{
    ServerRead,      // the server's files read, nothing written yet
    FirstRange,      // the first range of accounts written, in the open transaction
    DatabaseWritten, // every write done, the transaction not yet committed
    Committed,       // the database committed, the changes file not yet written
    ChangesWritten,  // the changes file written
};

// Brings a database and a running server's account folder in step.
//
// The server's side is its full file sphereaccu.scp with the sections still
// waiting in its changes file sphereacct.scp applied on top (ServerAccounts);
// the database's is table Accounts; the sync state of the last sync is in
// table BrackwenSync (SyncStore). Each account is merged three ways
// (planAccount()) in one pass (SyncPass).
//
// Order of writes, so that a sync stopped at any point and run again ends as
// one uninterrupted sync would: the database's changes and the new sync state
// are one transaction; only after its commit are the sections appended to the
// changes file, in one synced write (other programs append there too; nothing
// of theirs is ever rewritten). A sync stopped before the commit changed
// nothing; one stopped after it left values marked as sent that the changes
// file lacks, and the next sync, finding them neither waiting nor in the full
// file, sends them again.
//
// The full file is judged before it is believed: a link, anything but a
// regular file, an empty, binary or cut-off file is refused; one naming far
// fewer accounts than the last sync saw (more than 10 % and more than five
// gone at once, or none at all) is a server that lost its world or has not
// loaded it yet, and the sync changes nothing until the accounts are back or
// the operator accepts their loss (Options::acceptGone).
//
// Two syncs of one folder never run at once (FolderLock). The full file must
// have been quiet for a moment before it is read (a server writes it for a
// while; during a save it is briefly missing), and a sync during which either
// file changes (a save, another program's section) is run again from the
// start.
class SyncEngine
{
public:
    struct Options
    {
        Prefer prefer = Prefer::Database;
        bool dryRun = false;
        // How long sphereaccu.scp must have been left alone before it is read.
        int quietMilliseconds = 1000;
        // How long to wait for another sync of the folder to end.
        int lockWaitMilliseconds = 60000;
        // How long a missing full file is waited for (a save renames it
        // before it writes the new one).
        int saveWaitMilliseconds = 10000;
        // Accounts the server lost are marked gone however many there are.
        bool acceptGone = false;
    };

    SyncEngine(std::shared_ptr<Database> db, QString folder);

    void setOptions(const Options& options) { m_options = options; }
    // Called at each step; what it throws ends the sync there.
    void setStepHook(std::function<void(SyncStep)> hook) { m_stepHook = std::move(hook); }

    // Runs the sync. Throws ExchangeError for a folder without the server's
    // full file and for files that cannot be read or written, DatabaseError
    // when the database fails; before the commit nothing is changed then.
    SyncResult run();

    static QString fullFileName() { return QStringLiteral("sphereaccu.scp"); }
    static QString changesFileName() { return QStringLiteral("sphereacct.scp"); }

private:
    // One run from the reading of the files on; false when a file changed
    // meanwhile and the sync must run again.
    bool attempt(SyncResult& result);
    void step(SyncStep point);

    std::shared_ptr<Database> m_db;
    QString m_folder;
    Options m_options;
    std::function<void(SyncStep)> m_stepHook;
};

} // namespace brackwen

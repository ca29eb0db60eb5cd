#pragma once

#include "data/Database.h"
#include "sync/AccountMerge.h"
#include "sync/OwnSections.h"
#include "sync/ServerAccount.h"
#include "sync/SyncStore.h"

#include <QByteArray>
#include <functional>
#include <unordered_map>
#include <vector>

namespace brackwen {

class DatabaseError;
class ServerAccounts;

// One pass of a sync over the database, the server's view and the sync state.
//
// The accounts and the state rows are read together in ranges of IDs, in ID
// order, a few thousand at a time; the server's view is held whole. An
// account whose values are the same on both sides and whose state's digest
// says so is passed over without its state being read; the others are merged
// (planAccount()) with their whole state. What a range changes is written
// before the next range is read: the accounts through the database's one
// path for row writes, the state rows, and the sections for the changes file
// (collected, written by the caller). Accounts of the server that no account
// of the database matched come last: created in the database, or reported as
// deleted there.
//
// Runs inside the caller's transaction; a dry run writes nothing.
class SyncPass
{
public:
    struct Settings
    {
        Prefer prefer = Prefer::Database;
        bool firstSync = false;
        bool dryRun = false;
        QByteArray lineEnd = "\n";
        // Every block the last sync saw is gone from the server (see
        // AccountSides::blocksDropped).
        bool blocksDropped = false;
    };

    SyncPass(Database& db, ServerAccounts& server, Settings settings);

    // Called after the first range's writes (a point where a sync can be
    // stopped halfway through its writes).
    void setAfterFirstRange(std::function<void()> callback)
    {
        m_afterFirstRange = std::move(callback);
    }

    // The sync's own sections still waiting in the changes file.
    void setOwnSections(const OwnSections* own) { m_own = own; }

    // The recorder of the history the pass writes accounts through.
    void setRecorder(ChangeRecorder* recorder) { m_store.setRecorder(recorder); }

    void run();

    const std::vector<SyncLine>& lines() const { return m_lines; }
    std::vector<SyncLine> takeLines() { return std::move(m_lines); }
    const QByteArray& sections() const { return m_sections; }
    qint64 accounts() const { return m_accounts; }
    // Sections for the changes file, one an account.
    qint64 sectionCount() const { return m_sectionCount; }
    // Accounts the last sync saw in the server's full file, by their states.
    qint64 statesOnServer() const { return m_statesOnServer; }
    // Accounts marked Inactive because the server no longer has them.
    qint64 goneCount() const { return m_goneCount; }
    // Accounts that agreed on both sides, passed over by their digest.
    qint64 passedOver() const { return m_passedOver; }

private:
    struct Work;
    struct Orphan
    {
        SyncState state;
        bool relocate = false; // its key now belongs to another name's state
    };

    // Reads and merges the accounts with IDs in (after, upTo]; returns the
    // last ID read, or upTo when no more accounts are in the range.
    qint64 passRange(qint64 after, qint64 upTo, std::vector<SyncStore::StateHead>& heads,
                     std::size_t& headAt);
    // True when an account agrees on both sides with the state its head
    // stands for: nothing to do, and its state need not be read.
    bool passesOver(const RowReader& row, const SyncStore::StateHead& head);
    void refuse(const DatabaseAccount& account, const QString& reason);
    void addOrphan(const SyncState& state, bool relocate);
    void plan(std::vector<Work>& work);
    // Called while error is handled: an account whose values the database
    // refused is marked failed and reported; any other failure goes on up.
    void refuseWrite(Work& item, const DatabaseError& error);
    // Writes the accounts of work; an account whose values the database
    // refuses is marked failed and reported.
    void write(std::vector<Work>& work);
    // Takes the lines, sections and state changes of the accounts written.
    void apply(std::vector<Work>& work);
    void create(std::vector<Work>& batch);
    void createServerAccounts();

    Database& m_db;
    SyncStore m_store;
    ServerAccounts& m_server;
    Settings m_settings;
    const OwnSections* m_own = nullptr;
    std::function<void()> m_afterFirstRange;

    std::vector<SyncLine> m_lines;
    QByteArray m_sections;
    qint64 m_accounts = 0;
    qint64 m_passedOver = 0;
    qint64 m_sectionCount = 0;
    qint64 m_goneCount = 0;
    qint64 m_statesOnServer = 0;
    qint64 m_freeKey = 0; // the next key for the state of a name no account has
    qint64 m_largestId = 0;
    // The IDs of the accounts write() added since create() last took them.
    std::vector<qint64> m_added;
    std::unordered_map<QString, Orphan> m_orphans;
    std::vector<qint64> m_stateDeletes;
    ServerAccount m_scratch; // a server's account, unpacked again and again
};

} // namespace brackwen

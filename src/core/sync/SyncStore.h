#pragma once

#include "data/Database.h"
#include "sync/AccountMerge.h"

#include <QString>
#include <vector>

namespace brackwen {

class ChangeRecorder;

// Every statement the sync runs on an account database: the sync state in the
// program's own table BrackwenSync (created when missing, in the common dialect
// both backends take), the accounts read in ranges of IDs, and the writes.
//
// BrackwenSync holds one row per account the sync knows, keyed by the
// account's ID (a negative key keeps the state of a name the database no
// longer has under that ID): the name in lower case, the values both sides
// last agreed on, the values sent and not yet seen in the server's full file,
// and a digest of all of it, so that an account whose values agree on both
// sides is passed over by its digest alone.
class SyncStore
{
public:
    explicit SyncStore(Database& db);

    static const char* tableName() { return "BrackwenSync"; }

    // Whether the table exists (it is read as empty when not).
    bool hasTable();
    // Creates the table when it is missing, and the index of its keys,
    // digests and flags that the pass reads. Runs outside a transaction (a
    // server ends the open one at CREATE TABLE). Throws DatabaseError naming
    // the table when the user may not create it.
    void createTable();
    // Whether the table holds no state at all: the database's first sync.
    bool isEmpty();

    // The names (in lower case) of the accounts the last sync saw blocked in
    // the server's full file (not those whose block it sent itself).
    std::vector<QString> blockedOnServer();
    // A key below every state's: where the state of a name the database no
    // longer has is kept (each such name under a key of its own).
    qint64 freeKeyBelow();

    // The key, digest and flags of a state row.
    struct StateHead
    {
        qint64 accountId = 0;
        qint64 digest = 0;
        int flags = 0;
    };
    static constexpr int kOnServer = 1;
    static constexpr int kPending = 2;
    // The sync marked the account Inactive; the status it had then is kept in
    // the flags' second byte. The third byte holds the pending fields taken
    // from another program's waiting section (SyncState::taken).
    static constexpr int kHeld = 4;

    // The state heads after the key after, in key order, at most limit.
    std::vector<StateHead> stateHeads(qint64 after, int limit);
    // The whole states of the given keys (in no order).
    std::vector<SyncState> states(const std::vector<qint64>& accountIds);
    // Hands each account with an ID in (after, upTo], in ID order, at most
    // limit, to each as a row of the columns ID, Username, Password, plevel,
    // ustatus, TotalConnectTime, LastConnectDate, LastIP and Lang; returns how
    // many there were.
    int readAccounts(qint64 after, qint64 upTo, int limit,
                     const std::function<void(const RowReader& row)>& each);
    // An account of such a row.
    static DatabaseAccount accountOf(const RowReader& row);
    // The IDs and names of the accounts with the IDs given.
    std::vector<std::pair<qint64, QString>> accountsWithIds(const std::vector<qint64>& ids);

    // Replaces the state rows of the states' keys with them.
    void writeStates(const std::vector<SyncState>& states);
    void deleteStates(const std::vector<qint64>& accountIds);

    // The write of an account's taken values and status (an update with id,
    // a new account without), its values converted for their columns. Throws
    // DatabaseError (ConversionRefused) for a value a column refuses.
    Database::RowWrite accountWrite(std::optional<qint64> id, const QString& newName,
                                    SyncFieldSet fields, const SyncValues& values,
                                    std::optional<qint64> status) const;
    // Writes accounts through the database's one path for row writes, and
    // through the recorder of the history when one is set.
    // Returns the IDs the accounts added were given, as their inserts
    // returned them.
    std::vector<qint64> writeAccounts(const std::vector<Database::RowWrite>& rows);
    void setRecorder(ChangeRecorder* recorder) { m_recorder = recorder; }

    // The digest of a state as stored (syncStateDigest()).
    static qint64 digest(const SyncState& state);
    static int flags(const SyncState& state);

private:
    QString columnName(const char* name) const;
    void createStateTable();

    Database& m_db;
    ChangeRecorder* m_recorder = nullptr;
    QString m_accountsQuery;
};

} // namespace brackwen

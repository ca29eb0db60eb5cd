#pragma once

#include "data/AccountQuery.h"

#include <QString>
#include <QVariant>
#include <functional>
#include <optional>
#include <vector>

namespace brackwen {

class Database;

// One action on many accounts at once.
struct BulkAction
{
    enum class Kind
    {
        Block,        // sets the Blocked bit (4)
        Unblock,      // clears the Blocked bit (4)
        Jail,         // sets the Jailed bit (2)
        Release,      // clears the Jailed bit (2)
        SetLevel,     // sets plevel to level
        MarkInactive, // clears the Active bit (1) only: a Blocked account stays Blocked
        Delete,       // deletes the account
    };

    Kind kind = Kind::Block;
    int level = 0; // for SetLevel

    // What the action writes into an account's status or level (current) as
    // it is now;
    // nothing when it leaves it as it is. Not for Delete.
    std::optional<qint64> newValue(const QVariant& status, const QVariant& current) const;
    // The table column the action writes ("ustatus", "Plevel"); empty for Delete.
    QString column() const;
    // "Block", "Set Level 4", "Delete": the action as the confirmation names it.
    QString caption() const;
    // "Block 312 accounts?", "Delete 1 account?".
    QString question(qint64 count) const;
};

// An account as a list showed it before the action: the values the action
// checks are still there.
struct ShownAccount
{
    qint64 id = 0;
    QString name;
    QVariant status;
    QVariant level;
};

// What an action applies to: the accounts chosen by hand (each checked
// against the values shown), or every account a query selects, read again
// inside the action's transaction.
struct BulkTarget
{
    std::vector<ShownAccount> chosen;
    std::optional<AccountQuery> selection;
};

// An account the action left out.
struct BulkConflict
{
    qint64 id = 0;
    QString name;
    QString reason;
};

// One account the action changes (or, in a dry run, would change).
struct BulkChange
{
    qint64 id = 0;
    QString name;
    QVariant before; // empty for Delete
    QVariant after;
};

struct BulkResult
{
    qint64 selected = 0;  // accounts the target named (found in the transaction, for a query)
    qint64 changed = 0;   // accounts changed (or, in a dry run, that would be)
    qint64 unchanged = 0; // accounts that already were as the action leaves them
    std::vector<BulkConflict> conflicts; // accounts left out: changed or deleted meanwhile
    std::vector<BulkChange> changes;     // the changes, when asked for (setListChanges())
    bool cancelled = false;              // nothing was changed
};

// Runs a bulk action in one transaction. Each account's change is recorded in
// the account history as how ("window", "set --staff --level 1"), one record
// per account; a deleted account as "delete", so that it can be put back.
//
// Accounts chosen by hand are read again under the transaction's write lock
// and compared with the values shown: an account another program changed or
// deleted meanwhile is left out and listed (unless applyAnyway is set, which
// applies the action to what the account holds now). A selection by query is
// evaluated again inside the transaction.
//
// Progress is told as accounts are written and may cancel: then the
// transaction rolls back and nothing is changed. Throws DatabaseError.
class BulkRunner
{
public:
    using Progress = std::function<bool(qint64 done, qint64 total)>;

    BulkRunner(Database& db, QString how);

    void setProgress(Progress progress) { m_progress = std::move(progress); }
    void setApplyAnyway(bool anyway) { m_applyAnyway = anyway; }
    // Reads and checks, but changes nothing.
    void setDryRun(bool dryRun) { m_dryRun = dryRun; }
    // Keeps every change in the result (for a dry run's list).
    void setListChanges(bool list) { m_listChanges = list; }

    BulkResult run(const BulkAction& action, const BulkTarget& target);

private:
    // An account as the transaction reads it.
    struct Current
    {
        qint64 id = 0;
        QString name;
        QVariant status;
        QVariant level;
    };
    std::vector<Current> readCurrent(const BulkTarget& target);
    // Cancels when the progress says so.
    bool goOn(qint64 done, qint64 total) const;

    Database& m_db;
    QString m_how;
    Progress m_progress;
    bool m_applyAnyway = false;
    bool m_dryRun = false;
    bool m_listChanges = false;
};

} // namespace brackwen

#pragma once

#include "exchange/AttachedCopy.h"
#include "exchange/Progress.h"

#include <QString>
#include <QStringList>
#include <vector>

namespace brackwen {

class Database;

// Copies every account of one database into another, keeping each account's
// ID and every column the two tables share: a file onto a server to bring a
// team onto it, a server into a file for an offline copy. All of it is one
// transaction on the target, so a failure or a cancel leaves it as it was.
// From an unencrypted file into a file the target's engine copies the rows
// (AttachedCopy) when every value is already as the target stores it; onto a
// server the rows go by bulk statements. Into an empty table the copy brings
// the source's history as it is and adds one record of its own for all the
// accounts (AccountHistory::recordCopy()); over accounts it replaces, each
// account's change is recorded.
class AccountCopier
{
public:
    AccountCopier(Database& source, Database& target);

    // Called as rows are copied with (rows copied, rows in the source);
    // returning false cancels the copy.
    void setProgress(ProgressCallback progress) { m_progress = std::move(progress); }

    // Copies the accounts and returns how many. A target that holds accounts is
    // refused (ExchangeError, nothing changed) unless replace is set; then its
    // accounts are deleted first. Refuses to copy a database onto itself. Throws
    // DatabaseError when a database fails or a value does not suit its column
    // in the target (naming the account), after rolling back.
    qint64 run(bool replace);

    // Whether the last run was cancelled (nothing was changed).
    bool cancelled() const { return m_cancelled; }

private:
    // The columns both tables have.
    struct Columns
    {
        QStringList read;    // quoted as the source spells them
        QStringList written; // quoted as the target spells them
        std::vector<int> targetIndex;
        std::vector<AttachedCopy::Column> both;
        int id = -1; // the ID's place among them
    };

    // Copies the rows one value at a time, each converted for its column in
    // the target; returns how many (or stops when the progress cancels).
    qint64 copyRows(const Columns& columns);

    Database& m_source;
    Database& m_target;
    ProgressCallback m_progress;
    bool m_cancelled = false;
};

} // namespace brackwen

#pragma once

#include "history/HistoryRecord.h"

#include <QDateTime>
#include <QString>
#include <functional>
#include <optional>
#include <vector>

namespace brackwen {

class Database;

// Which records of the history to read: every condition given must hold.
struct HistoryFilter
{
    std::optional<qint64> accountId;
    QString accountName; // as recorded, without regard to case
    QString user;        // who changed, exactly
    QString how;         // the kind of write: its first word (window, import, copy, ...)
    std::optional<QDateTime> since;
    std::optional<QDateTime> until;
};

// Where a page of records ends, newest first: the next page starts after it.
struct HistoryCursor
{
    QString changedAt;
    qint64 id = 0;
};

// The table AccountHistory of an account database: one record per account and
// write, in the same transaction as the write. Its SQL is here alone; each
// backend's own is chosen by whether the database is a file.
//
// The table is indexed by account and time, by time, and by account name and
// time, so that an account's records and the newest page of all records are
// read without a scan however many records there are.
class AccountHistory
{
public:
    // The table's name.
    static QString tableName() { return QStringLiteral("AccountHistory"); }

    // Plugs the history into the writes of every database opened from now
    // on (Database::setWriteHookMaker): the program does it once as it starts.
    static void plugIn();
    // Gives db the history's hook when it has none (a database opened
    // before plugIn()).
    static void attach(Database& db);

    // True when db keeps a history: it has the table, and recording is not
    // switched off. Only reads. Throws DatabaseError.
    static bool kept(Database& db);
    // Readies db to record a write, outside the write's transaction (or
    // inside it on a file): a database without the table gets it when this
    // connection may create tables (and says so once, as a notice); otherwise
    // it works on without one. True when the write is recorded. Throws
    // nothing.
    static bool ready(Database& db);
    // Switches recording off or on again for db.
    static void setRecording(Database& db, bool recording);

    // Creates an empty account database as Database::create() does, with
    // the table of the history where the user may: a new database keeps its
    // history from the start. Throws DatabaseError as Database::create().
    static void createDatabase(const QString& name, const std::optional<QString>& password);
    // Creates the table and its indexes in db (a new database). Throws
    // DatabaseError.
    static void create(Database& db);

    // Adds a record, stamped now with the database's user (the server user, or
    // the login name of whoever runs the program on a file).
    static void append(Database& db, const HistoryRecord& record);

    // Records every account of table Accounts as created by the write how, in
    // one statement: for a write that filled a table that was empty. Each
    // record holds every column but the ID that is not Null, as ChangeRecorder
    // records a created account. The values are read as the table keeps them,
    // so every column must hold whole numbers in its Integer columns and texts
    // elsewhere (on a file, UTF-8 texts without control characters: the
    // caller checks); a table with a column of Real numbers is left alone and
    // false returned. Throws DatabaseError.
    static bool recordCreated(Database& db, const QString& how);

    // Records a copy into db as a whole: one record without an account (ID
    // 0, no name), how "copy " and where the accounts came from, the number
    // of accounts among its changes. Nothing when db keeps no history.
    // Throws DatabaseError.
    static void recordCopy(Database& db, const QString& from, qint64 accounts);

    // Narrows a filter by account name to the account of that name now (as
    // the database compares names), whatever names its records hold; a name
    // no account has now is left to match the records kept under it (an
    // account deleted since). Throws DatabaseError.
    static void chooseAccount(Database& db, HistoryFilter& filter);

    // Reads up to limit records, newest first, that pass filter, starting after
    // the cursor when one is given. Throws DatabaseError.
    static std::vector<HistoryRecord> page(Database& db, const HistoryFilter& filter, int limit,
                                           const std::optional<HistoryCursor>& after = {});
    // Hands every record that passes filter to onRecord, newest first, reading
    // a page at a time.
    static void each(Database& db, const HistoryFilter& filter,
                     const std::function<void(const HistoryRecord&)>& onRecord);
    // Removes the records older than days days; returns how many. Throws
    // DatabaseError.
    static qint64 prune(Database& db, int days);

    // Adds triggers to table Accounts of a server database that record writes
    // by other programs (how "other program", who the server user); this
    // program's own writes are recorded once, by itself. Throws DatabaseError:
    // RightMissing without the right TRIGGER, WriteRefused on a file.
    static void enableTriggers(Database& db);

    // The login name of the user running the program.
    static QString loginName();
};

} // namespace brackwen

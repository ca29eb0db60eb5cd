#pragma once

#include "model/AccountColumns.h"

#include <QByteArrayView>
#include <QString>
#include <functional>
#include <vector>

namespace brackwen {

class Database;

// Whether a text is a date exactly as a date column stores it (what
// storedDateText() writes): "yyyy-MM-dd HH:mm:ss" of a valid date of four digits.
bool isStoredDateText(QByteArrayView text);
// Whether bytes are well-formed UTF-8 without control characters.
bool isPlainText(QByteArrayView bytes);

// A copy of the accounts of one database file into another made by the
// target's engine itself: the source file is attached to the target's
// connection and its rows go over by INSERT ... SELECT, never through the
// program's values. That is only right for rows whose every value is already
// what the target's column stores (what Database::convertForColumn() would
// leave as it is); check() tells, and a copy of other rows goes the way of
// single values instead.
//
//     AttachedCopy copy(target, sourcePath);   // before the transaction
//     Transaction transaction(target);
//     if (copy.check(columns)) { copy.copy(progress); }
//
// The source is detached again when the copy is destroyed, which must be
// after the transaction has ended.
class AttachedCopy
{
public:
    // A column both tables have: its name in each and its kind in the target.
    struct Column
    {
        QString source;
        QString target;
        ColumnKind kind;
    };

    // Attaches the unencrypted database file at sourcePath (its path a bound
    // value) to the target's connection, which must be in no transaction.
    // Throws DatabaseError.
    AttachedCopy(Database& target, const QString& sourcePath);
    ~AttachedCopy();
    AttachedCopy(const AttachedCopy&) = delete;
    AttachedCopy& operator=(const AttachedCopy&) = delete;

    // The source's schema on the target's connection, quoted, for statements
    // of their own that read more of it (the history's records).
    static QString schema() { return QStringLiteral("\"copysource\""); }

    // Reads the source's rows inside the target's transaction (whose read lock
    // on the source then holds until it ends, so that the copy copies what was
    // read) and tells whether every value is as the target's column stores it;
    // with textsToCheck, it also looks at every text for plainTexts().
    bool check(const std::vector<Column>& columns, bool textsToCheck);
    // The rows check() read.
    qint64 rows() const { return m_rows; }
    // Whether check() looked at every text and found each UTF-8 without
    // control characters, as the history's statement for created accounts
    // needs them.
    bool plainTexts() const { return m_plainTexts; }
    // Whether both tables were made alike, columns and indexes (known after
    // check()): the engine then moves the stored records and index entries as
    // they are, in order, so that the copy needs no more page cache than usual.
    bool alike() const { return m_alike; }

    // Copies the rows into the target's empty table Accounts, calling progress
    // with the rows copied so far every so often; returns false when progress
    // cancelled (the caller rolls back). Between alike tables one INSERT ...
    // SELECT * copies them all; else some thousands of rows go a statement.
    // Throws DatabaseError.
    bool copy(const std::function<bool(qint64 copied)>& progress);

private:
    // Whether the source's table and its indexes were made by the same
    // statements as the target's (so that the copy takes every column).
    bool tablesAlike();
    bool copyWhole(const std::function<bool(qint64 copied)>& progress);

    Database& m_target;
    std::vector<Column> m_columns;
    // The source's row numbers that end each statement's rows.
    std::vector<qint64> m_ends;
    qint64 m_rows = 0;
    bool m_plainTexts = true;
    bool m_alike = false;
};

} // namespace brackwen

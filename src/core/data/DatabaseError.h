#pragma once

#include <QString>
#include <QVariant>
#include <stdexcept>
#include <vector>

namespace brackwen {

// A failure of the data layer. The message is written for the operator and never
// holds a password or a connection string.
class DatabaseError : public std::runtime_error
{
public:
    enum class Code
    {
        EmptyPath,
        BadName, // a server address that cannot be read
        NoSuchFile,
        NoSuchDatabase,     // a server that has no database of that name
        Unreachable,        // a server that does not answer
        ConnectionLost,     // the server closed an open connection (a restart, an idle
                            // timeout, a read that was ended): nothing more runs on it
        InsecureConnection, // a server that cannot be reached over verified TLS
        NotADatabase,
        AccessDatabase, // an Access .mdb/.accdb file, which this program cannot read
        WrongPassword,  // also: a password is needed and none was given, or a
                        // server refused the user or password
        NoAccountsTable,
        MissingColumn,
        CannotCreate,
        NotOpen,      // operation on a closed record set or unconnected source
        NoCurrentRow, // at BOF/EOF or on an empty record set
        UnknownColumn,
        ConversionRefused,
        WriteRefused,
        ValueRefused, // the database refused a row's values (a constraint, a size); the
                      // transaction stays usable
        RightMissing, // the database user lacks the right the statement needs
        Busy,         // another program holds a lock longer than the wait allows
        QueryRefused,
        BadCriterion,
        Io,
        Conflict,   // the row was changed by another program after it was read
        RowDeleted, // the row was deleted by another program after it was read
        Cancelled,  // the operator stopped a long read; nothing was changed
        Replaced,   // the database file was moved, deleted or replaced after it was opened
    };

    DatabaseError(Code code, const QString& message)
        : std::runtime_error(message.toStdString()), m_code(code), m_message(message)
    {
    }

    Code code() const { return m_code; }
    const QString& message() const { return m_message; }

private:
    Code m_code;
    QString m_message;
};

// A column whose stored value is no longer the one the record set read.
struct ChangedColumn
{
    QString column;  // as the set names it
    QVariant read;   // the value the set read, which its pending edit replaces
    QVariant stored; // the value the database holds now
};

// A write that found its row changed (Conflict) or deleted (RowDeleted) by
// another program since it was read. Nothing was written; the pending edits
// stay. A Conflict names the changed columns among those the write changes.
class WriteConflict : public DatabaseError
{
public:
    WriteConflict(Code code, const QString& message, qint64 id,
                  std::vector<ChangedColumn> columns = {})
        : DatabaseError(code, message), m_id(id), m_columns(std::move(columns))
    {
    }

    qint64 id() const { return m_id; }
    bool deleted() const { return code() == Code::RowDeleted; }
    const std::vector<ChangedColumn>& columns() const { return m_columns; }

private:
    qint64 m_id;
    std::vector<ChangedColumn> m_columns;
};

} // namespace brackwen

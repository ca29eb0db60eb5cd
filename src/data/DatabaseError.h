#pragma once

#include <QString>
#include <stdexcept>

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
        Busy,         // another connection holds a lock longer than the wait allows
        QueryRefused,
        BadCriterion,
        Io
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

} // namespace brackwen

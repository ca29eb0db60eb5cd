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
        NoSuchFile,
        NotADatabase,
        AccessDatabase, // an Access .mdb/.accdb file, which this program cannot read
        WrongPassword,  // also: a password is needed and none was given
        NoAccountsTable,
        MissingColumn,
        CannotCreate,
        NotOpen,      // operation on a closed record set or unconnected source
        NoCurrentRow, // at BOF/EOF or on an empty record set
        UnknownColumn,
        ConversionRefused,
        WriteRefused,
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

#pragma once

#include "exchange/AccountEntry.h"

#include <QByteArray>
#include <QStringList>

class QIODevice;

namespace brackwen {

// Writes an account file: two comment lines and two lines of one space, then a
// block per account (header, Password, Email, Plevel, BLOCK=1 for Blocked and
// again for Frozen, JAIL=1 for Jailed, TotalConnectTime, LastIP,
// LastConnectDate, Lang, a line of one space). A key whose value is empty
// (Null or empty text) is left out, as the server leaves out a value it does
// not know: the server then keeps its own (Player for a level, no language)
// instead of reading an empty one (Guest, the language ""). Every line ends
// with CR LF; text is Windows-1252. A value that the reader would not give back as it stands
// (blanks at either end, or double quotes around it) is written in double
// quotes, so a file read back keeps every value.
class AccountFileWriter
{
public:
    explicit AccountFileWriter(QIODevice& device);

    void writeHeader();

    // The columns of entry ("Username", "Password", ...) that an account file
    // cannot carry: a character Windows-1252 lacks, a line break or another
    // control character, or the name EOF, which ends a file.
    static QStringList unwritableColumns(const AccountEntry& entry);

    // Writes the block of one account. Returns false, writing nothing, when the
    // entry has an unwritable column.
    bool writeAccount(const AccountEntry& entry);

    // Hands every buffered byte to the device (the writer also does so whenever
    // its buffer fills). Returns false when the device has refused bytes, now or
    // before (see the device's errorString()).
    bool flush();
    bool failed() const { return m_failed; }

private:
    // Appends "key" + value + CR LF, or nothing for an empty value; false when
    // the file cannot carry value.
    bool appendLine(const char* key, const QString& value);

    QIODevice& m_device;
    QByteArray m_buffer;
    bool m_failed = false;
};

} // namespace brackwen

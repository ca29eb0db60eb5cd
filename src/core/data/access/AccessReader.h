#pragma once

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <memory>
#include <optional>
#include <vector>

namespace brackwen {

// One value of a row of an Access table, as the file holds it.
struct AccessValue
{
    enum class Kind
    {
        Null,
        Boolean, // a Yes/No: integer 1 or 0
        Integer, // Byte, Integer, Long Integer
        Money,   // Currency: integer in ten-thousandths
        Real,    // Single, Double
        Date,    // Date/Time: real, days since 1899-12-30 (see dateOfAccessDays())
        Text,    // Text, Memo
        Other,   // a type this program does not read (binary, OLE, decimal, ...): text names it
    };
    Kind kind = Kind::Null;
    qint64 integer = 0;
    double real = 0;
    QString text;
};

// The date and time (UTC, to the second) of an Access date: whole days since
// 1899-12-30, and the fraction, taken as positive, the time from midnight
// (1899-12-29 06:00 is -1.25). Nothing for a number no date stands for.
std::optional<QDateTime> dateOfAccessDays(double days);

// A column of the table read, as the file names it.
struct AccessColumn
{
    QString name;
    QString typeName; // "Text", "Long Integer", "Date/Time", ...
};

// Reads table Accounts of an Access database (Jet 3, Jet 4, and ACE where the
// library manages) with libmdb, one row at a time, and never writes to the
// file: it is opened for reading only. Each row's raw fields are converted
// here: dates as the day numbers the file keeps (the library's date texts
// are wrong before 1899-12-30), Jet 3 text from the file's code page, Jet 4
// text from UCS-2 (compressed or not), Null kept apart from an empty text.
//
// Every failure throws ExchangeError with a message that names the file and
// what is wrong: not an Access file, truncated or damaged, an encrypted
// .accdb, no table Accounts.
class AccessReader
{
public:
    // Opens path and reads its header and catalog.
    explicit AccessReader(const QString& path);
    ~AccessReader();
    AccessReader(const AccessReader&) = delete;
    AccessReader& operator=(const AccessReader&) = delete;

    // Whether the file starts as an Access database does (its header names
    // the Jet or ACE engine). Reads 20 bytes; false for anything unreadable.
    static bool isAccessFile(const QString& path);

    const QString& path() const { return m_path; }
    // "Jet 3 (Access 97)", "Jet 4 (Access 2000-2003)", "ACE (Access 2007 or later)".
    QString versionName() const;

    // Whether the file has a database password. A Jet file keeps it in its
    // header, obscured (not encryption: its pages can be read without it).
    bool hasPassword() const { return !m_password.isEmpty(); }
    // Whether typed is the database password, exactly.
    bool passwordMatches(const QString& typed) const { return typed == m_password; }

    // What the operator should know of the file: a lock file beside it.
    const QStringList& notices() const { return m_notices; }

    // The columns of table Accounts, in the table's order.
    const std::vector<AccessColumn>& columns() const { return m_columns; }
    // The number of rows the table's definition gives.
    qint64 rowCount() const { return m_rowCount; }

    // Reads the next row into values (one per column); false after the
    // last. Throws ExchangeError when a page or a row is damaged, or when
    // fewer rows could be read than the table holds.
    bool next(std::vector<AccessValue>& values);

    // The password a Jet header keeps, decoded from the header's bytes (the
    // first page, as in the file); empty when it has none. For ACE and other
    // headers, empty.
    static QString headerPassword(const QByteArray& header);

private:
    void readValues(std::vector<AccessValue>& values, int start, std::size_t size);
    QString decodeText(const unsigned char* bytes, std::size_t size) const;
    [[noreturn]] void damaged(const QString& what) const;

    struct Library;
    QString m_path;
    std::unique_ptr<Library> m_library;
    int m_version = 0;
    QString m_password;
    QStringList m_notices;
    std::vector<AccessColumn> m_columns;
    qint64 m_rowCount = 0;
    qint64 m_rowsRead = 0;
    qint64 m_pagesRead = 0;
    qint64 m_fileSize = 0;
    int m_pageSize = 0;
    int m_rowsOnPage = 0;
    int m_nextRow = 0;
    bool m_started = false;
    bool m_finished = false;
};

} // namespace brackwen

#pragma once

#include <QByteArray>
#include <QString>
#include <optional>
#include <variant>
#include <vector>

namespace brackwen::test {

// Writes Access (Jet 3 and Jet 4) database files with one user table, after
// the public notes on the format: a header page, a page of usage maps, the
// catalog MSysObjects and its data page, the table's definition and as many
// data pages as its rows need (with the indirect usage map beyond what one
// map row covers). Text columns only, no memo, no indexes: what a reader of
// table Accounts needs to find and read.

enum class JetVersion
{
    Jet3, // Access 97: 2 KiB pages, text in the code page (Windows-1252)
    Jet4, // Access 2000-2003: 4 KiB pages, UCS-2 text, compressed where shorter
};

// Column types by their number in the format.
enum class JetType : unsigned char
{
    Boolean = 0x01,
    Byte = 0x02,
    Integer = 0x03, // 16 bits
    Long = 0x04,    // 32 bits
    Money = 0x05,   // 64 bits, ten-thousandths
    Single = 0x06,
    Double = 0x07,
    DateTime = 0x08, // days since 1899-12-30 as a double
    Text = 0x0A,
};

struct JetColumn
{
    QString name;
    JetType type = JetType::Text;
    int length = 255; // characters, for Text
    bool autoNumber = false;
};

// A date as the format stores it: days since 1899-12-30, the fraction (taken
// as positive) the time of day.
struct JetDate
{
    double days = 0;
};

// Null, a Yes/No, a whole number (also Money in ten-thousandths), a
// floating-point number, a text, a date.
using JetValue = std::variant<std::monostate, bool, qint64, double, QString, JetDate>;

struct JetTable
{
    QString name = QStringLiteral("Accounts");
    std::vector<JetColumn> columns;
    std::vector<std::vector<JetValue>> rows;
};

struct JetFileOptions
{
    JetVersion version = JetVersion::Jet4;
    QString password; // the database password; empty: none
    // The creation date in the header, which also masks a Jet 4 password.
    double creationDate = 45123.5625;
    // Jet 4: text stored compressed where the format allows and it is shorter.
    bool compressText = true;
};

// The bytes of the file.
QByteArray jetFileBytes(const JetTable& table, const JetFileOptions& options);

// Writes the file; fails the running test when it cannot.
void writeJetFile(const QString& path, const JetTable& table, const JetFileOptions& options);

// The fifteen columns of table Accounts with the types an Access table of
// accounts has: ID an AutoNumber Long, texts of 255 characters, dates,
// plevel a Byte, ustatus an Integer, TotalConnectTime and Age Long.
std::vector<JetColumn> accountJetColumns();

// Encodes a date and time (UTC) as the format stores it.
JetDate jetDate(int year, int month, int day, int hour = 0, int minute = 0, int second = 0);

} // namespace brackwen::test

namespace brackwen::test {

// Reads the file back through libmdb, an independent reader of the format,
// and checks each value against the table written: every row, and each
// value as the library's text gives it (whole numbers, texts in the file's
// encoding, Yes/No, dates from 1900 on; Null and an empty text both as "",
// the library telling them apart no better). Fails the running test on a
// difference.
void expectLibmdbReadsBack(const QString& path, const JetTable& table, JetVersion version);

} // namespace brackwen::test

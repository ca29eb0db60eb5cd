#pragma once

#include "exchange/ServerNames.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringView>
#include <optional>

namespace brackwen {

// How a running SPHERE server reads the lines of its account files
// (sphereaccu.scp and sphereacct.scp), as plain functions on the bytes of one
// line or value. The reader of the server's view and the writer of the changes
// file both follow them, so that what the sync writes is read back as meant.

// The keys of an account section that the sync reads; every other key is
// passed over, as the server passes over keys it does not know.
enum class ServerKey
{
    Other,
    Plevel,
    Priv,
    Jail,
    Block,
    Password,
    TotalConnectTime,
    LastConnectDate,
    LastIP,
    Lang,
    EndsSection, // a key starting with ON ends the section
};

// One key line taken apart: the key, and its value as the server takes it
// (trimmed, one pair of surrounding double quotes removed, an operator pair
// resolved). The value points into the line, or into the scratch bytes given
// to serverKeyLine().
struct ServerKeyLine
{
    ServerKey key = ServerKey::Other;
    QByteArrayView value;
};

// A line without its comment ("//" anywhere starts one, also inside a value)
// and without the blanks, tabs and carriage return around it.
QByteArrayView serverLineContent(QByteArrayView line);

// Reads a key line (serverLineContent(), not a header). A value that is not
// a part of the line is made in scratch.
ServerKeyLine serverKeyLine(QByteArrayView line, QByteArray& scratch);

// A number as the server's script parser reads it: an optional sign, then
// hexadecimal digits when the first digit is 0 ("010" is 16), else decimal
// ones, up to the first other character; 0 when there is no digit.
qint64 serverNumber(QByteArrayView value);

// PLEVEL: a level's name (Guest Player Counsel Seer GM Dev Admin Owner, any
// case) or a number, clamped to 0..7; any other text is 0 (Guest).
int serverPlevel(QByteArrayView value);

// JAIL and BLOCK: no value or a non-zero number sets the flag, 0 clears it.
bool serverFlag(QByteArrayView value);

// LASTCONNECTDATE: "YYYY/MM/DD HH:MM:SS" (six numbers at least, padding
// optional) as seconds since 1970-01-01 00:00:00 of that wall-clock time;
// nothing for any other value, which the server passes over.
std::optional<qint64> serverDate(QByteArrayView value);

// LASTIP: a dotted IPv4 address as the C library's inet_addr() reads it (also
// octal, hexadecimal and short forms), in host order; nothing for an invalid
// address (and for 255.255.255.255, which inet_addr() cannot tell from one).
std::optional<quint32> serverAddress(QByteArrayView value);

// LANG: the first three characters.
QByteArray serverLang(QByteArrayView value);

// The name of a privilege level as the server writes it ("GM"), for 0..7.
QByteArray serverLevelName(int plevel);

// The server's form of a date: "yyyy/MM/dd HH:mm:ss" of seconds since 1970.
QByteArray serverDateText(qint64 seconds);

// The dotted form of an address in host order.
QByteArray serverAddressText(quint32 address);

// Seconds since 1970 of a wall-clock date and time; false for one that does
// not exist.
bool secondsOfDateTime(int year, int month, int day, int hour, int minute, int second,
                       qint64& seconds);

// The most characters of a plain password the server keeps.
inline constexpr int kServerPasswordLength = 16;

// Why a privilege level cannot be sent: only 0..7 are kept as sent (the
// server clamps any other).
std::optional<QString> serverLevelRefusal(qint64 plevel);

// Whether a language can be sent as the server keeps it: one to three
// letters or digits.
bool serverKeepsLang(QStringView lang);

// Why a password cannot be written as a value of the changes file, or
// nothing: empty or blank, "//" (the rest would be a comment), a line break or
// other control character, a character outside Windows-1252, an operator
// pair at its start (the server would read an expression), blanks or double
// quotes at either end (the server trims and unquotes), or more than the 16
// characters the server keeps (a 32-hex-digit MD5 digest excepted). The same
// rules judge a password taken from the server: the database keeps only what
// it could send back as it is. " " is the account without a password that an
// import stores.
std::optional<QString> serverPasswordRefusal(QStringView password);

// The bytes of a text value as the changes file carries it: Windows-1252, in
// double quotes when the server would otherwise trim blanks at either end or
// take quotes around it away. The value must have passed
// serverPasswordRefusal().
QByteArray serverValueText(QStringView value);

// A value's bytes as text: UTF-8 when they are valid UTF-8, else Windows-1252.
QString serverText(QByteArrayView bytes);

} // namespace brackwen

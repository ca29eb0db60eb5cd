#pragma once

#include <QByteArray>
#include <QString>
#include <QStringView>
#include <optional>

namespace brackwen {

// How the bytes of an account file are turned into text. Account files are
// 8-bit text: UTF-8 when the whole file is valid UTF-8, otherwise Windows-1252.
enum class TextEncoding
{
    Utf8,
    Windows1252
};

// Length of a UTF-8 byte-order mark at the start of data (3), or 0.
qsizetype utf8BomLength(const char* data, qsizetype size);

// True when the bytes are well-formed UTF-8 (no overlong forms, no surrogates,
// nothing above U+10FFFF).
bool isValidUtf8(const char* data, qsizetype size);

// Offset of the first byte that no text file holds (NUL and the control bytes
// other than tab, line feed, vertical tab, form feed, carriage return and the
// DOS end-of-file mark 0x1A), or -1 when there is none.
qsizetype findNonTextByte(const char* data, qsizetype size);

// Windows-1252 to text. The five bytes that the code page leaves undefined
// (0x81, 0x8D, 0x8F, 0x90, 0x9D) map to the same code points, so every byte
// reads as some character and comes back unchanged when written again.
QString decodeWindows1252(const char* data, qsizetype size);

// Text to Windows-1252 bytes, appended to out. Returns false (appending
// nothing) when a character has no byte in the code page.
bool encodeWindows1252(QStringView text, QByteArray& out);

// Appends text as Windows-1252 bytes to out when a file can carry it
// (fileCanCarry()); otherwise appends nothing and returns false. One pass over
// the text: the writer's way.
bool appendFileText(QStringView text, QByteArray& out);

// True when every character of text has a byte in Windows-1252.
bool fitsWindows1252(QStringView text);

// True when a value can stand in an account file and be read back as it is:
// every character has a byte in Windows-1252 and none is a line break or
// another control character (a tab is allowed).
bool fileCanCarry(QStringView value);

// The form in which names are compared: ASCII letters without regard to case,
// as the server and the database's NOCASE comparison compare them.
QString nameKey(QStringView name);

// A 64-bit hash of nameKey(name), made without building it.
quint64 nameKeyHash(QStringView name);

// True when an account name can head a section of an account file: a value the
// file can carry, not empty (the server drops such a section) and not EOF in any
// case (a header "[EOF]" ends the file).
bool fileCanCarryName(QStringView name);

} // namespace brackwen

/*
 * Converts between the bytes of an account file and text. It checks that bytes are valid UTF-8 or
 * free of control bytes, decodes and encodes Windows-1252, and builds the form and hash under
 * which names are compared. windows1252Byte is the one mapping from characters to bytes.
 * encodeWindows1252, appendFileText and fitsWindows1252 all go through it, so they agree on which
 * text fits the code page.
 */
#include "exchange/AccountFileText.h"

#include <array>
#include <cstring>

namespace brackwen {

namespace {

// Characters of bytes 0x80 to 0x9F; the undefined bytes keep their own value.
constexpr std::array<char16_t, 32> kHighControls = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

// The byte for a character, or -1 when the code page has none.
int windows1252Byte(char16_t c)
{
    // Below 0x80 and from 0xA0 to 0xFF the byte equals the code point (U+00E9 gives 0xE9); only
    // 0x80–0x9F need the table, searched linearly, and anything else gives -1.
    if (c < 0x80 || (c >= 0xA0 && c <= 0xFF)) {
        return c;
    }
    for (std::size_t i = 0; i < kHighControls.size(); ++i) {
        if (kHighControls[i] == c) {
            return static_cast<int>(0x80 + i);
        }
    }
    return -1;
}

bool isContinuation(unsigned char b)
{
    return (b & 0xC0) == 0x80;
}

bool isNonTextByte(unsigned char b)
{
    // Every byte from 0x20 up counts as text, including 0x7F and all high bytes.
    if (b >= 0x20) {
        return false;
    }
    switch (b) {
    case '\t':
    case '\n':
    case '\v':
    case '\f':
    case '\r':
    case 0x1A:
        return false;
    default:
        return true;
    }
}

} // namespace

qsizetype utf8BomLength(const char* data, qsizetype size)
{
    return size >= 3 && std::memcmp(data, "\xEF\xBB\xBF", 3) == 0 ? 3 : 0;
}

bool isValidUtf8(const char* data, qsizetype size)
{
    const auto* p = reinterpret_cast<const unsigned char*>(data);
    qsizetype i = 0;
    while (i < size) {
        // Runs of ASCII are the common case: test eight bytes at a time.
        while (i + 8 <= size) {
            std::uint64_t word = 0;
            std::memcpy(&word, p + i, 8);
            if ((word & 0x8080808080808080ULL) != 0) {
                break;
            }
            i += 8;
        }
        if (i >= size) {
            break;
        }
        const unsigned char b = p[i];
        if (b < 0x80) {
            ++i;
            continue;
        }
        int length = 0;
        char32_t minimum = 0;
        char32_t code = 0;
        // 0xC0 and 0xC1 could only start overlong forms and 0xF5 up only values past U+10FFFF, so
        // they are refused as lead bytes. E.g. E2 82 AC builds 0x2, then 0x82, then 0x20AC, which
        // is at least 0x800.
        if (b >= 0xC2 && b <= 0xDF) {
            length = 2;
            minimum = 0x80;
            code = b & 0x1F;
        } else if (b >= 0xE0 && b <= 0xEF) {
            length = 3;
            minimum = 0x800;
            code = b & 0x0F;
        } else if (b >= 0xF0 && b <= 0xF4) {
            length = 4;
            minimum = 0x10000;
            code = b & 0x07;
        } else {
            return false;
        }
        // A sequence cut off by the end of the data counts as invalid.
        if (size - i < length) {
            return false;
        }
        for (int k = 1; k < length; ++k) {
            if (!isContinuation(p[i + k])) {
                return false;
            }
            code = (code << 6) | (p[i + k] & 0x3F);
        }
        // Catches what the lead byte cannot: E0 80 80 decodes to 0, below 0x800.
        if (code < minimum || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) {
            return false;
        }
        i += length;
    }
    return true;
}

qsizetype findNonTextByte(const char* data, qsizetype size)
{
    const auto* p = reinterpret_cast<const unsigned char*>(data);
    for (qsizetype i = 0; i < size; ++i) {
        if (isNonTextByte(p[i])) {
            return i;
        }
    }
    return -1;
}

QString decodeWindows1252(const char* data, qsizetype size)
{
    // Every byte becomes exactly one UTF-16 unit, so the string is sized once and filled in place.
    QString text(size, Qt::Uninitialized);
    char16_t* out = reinterpret_cast<char16_t*>(text.data());
    const auto* p = reinterpret_cast<const unsigned char*>(data);
    for (qsizetype i = 0; i < size; ++i) {
        const unsigned char b = p[i];
        out[i] = (b >= 0x80 && b < 0xA0) ? kHighControls[b - 0x80] : char16_t(b);
    }
    return text;
}

bool encodeWindows1252(QStringView text, QByteArray& out)
{
    const qsizetype start = out.size();
    out.reserve(start + text.size());
    for (QChar c : text) {
        const int byte = windows1252Byte(c.unicode());
        if (byte < 0) {
            out.truncate(start);
            return false;
        }
        out.append(static_cast<char>(byte));
    }
    return true;
}

bool appendFileText(QStringView text, QByteArray& out)
{
    const qsizetype start = out.size();
    // Each character yields exactly one byte, so the room is made up front and shrunk back to
    // start on failure, leaving out as it was.
    out.resize(start + text.size());
    char* p = out.data() + start;
    for (const QChar c : text) {
        const char16_t unit = c.unicode();
        // Printable ASCII and tab are copied directly; every other unit below 0x20, line breaks
        // included, is refused.
        if (unit < 0x80 && (unit >= 0x20 || unit == u'\t')) {
            *p++ = static_cast<char>(unit);
            continue;
        }
        const int byte = unit < 0x20 ? -1 : windows1252Byte(unit);
        if (byte < 0) {
            out.resize(start);
            return false;
        }
        *p++ = static_cast<char>(byte);
    }
    return true;
}

bool fitsWindows1252(QStringView text)
{
    for (QChar c : text) {
        if (windows1252Byte(c.unicode()) < 0) {
            return false;
        }
    }
    return true;
}

bool fileCanCarry(QStringView value)
{
    for (QChar c : value) {
        if (c.unicode() < 0x20 && c != u'\t') {
            return false;
        }
    }
    return fitsWindows1252(value);
}

QString nameKey(QStringView name)
{
    QString key = name.toString();
    // Only A–Z fold; other letters compare exactly, so "É" and "é" stay different keys.
    for (QChar& c : key) {
        if (c >= u'A' && c <= u'Z') {
            c = QChar(c.unicode() + (u'a' - u'A'));
        }
    }
    return key;
}

quint64 nameKeyHash(QStringView name)
{
    // FNV-1a over the UTF-16 units of the compared form.
    quint64 hash = 14695981039346656037ULL;
    for (QChar c : name) {
        char16_t unit = c.unicode();
        // Folds as nameKey does, so names with equal keys hash alike; each unit is fed low byte
        // first, then high byte.
        if (unit >= u'A' && unit <= u'Z') {
            unit = char16_t(unit + (u'a' - u'A'));
        }
        hash = (hash ^ (unit & 0xFF)) * 1099511628211ULL;
        hash = (hash ^ (unit >> 8)) * 1099511628211ULL;
    }
    return hash;
}

bool fileCanCarryName(QStringView name)
{
    // The comparison ignores case, so "eof" and "Eof" are refused too.
    return !name.isEmpty() && name.compare(u"EOF", Qt::CaseInsensitive) != 0 && fileCanCarry(name);
}

} // namespace brackwen

/*
 * Models how the server reads account names. serverSectionName() turns a section header into the
 * name the server would take from it, serverRefusesName() and serverKeepsName() judge raw bytes,
 * and serverNameRefusal() says in words why a name cannot round-trip. Comparisons ignore ASCII
 * case, and a table built at compile time decides which characters are stripped.
 */
#include "exchange/ServerNames.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace brackwen {

namespace {

constexpr std::array<const char*, 7> kVerbs = {"ADD",    "ADDMD5", "BLOCKED", "HELP",
                                               "JAILED", "UNUSED", "UPDATE"};

// Characters the server removes from a name: control bytes, bytes from 0x7F
// up, and these.
constexpr char kStrippedFromNames[] = " !\"#$%&()*,/:;<=>?@[\\]^{|}~";

// Built at compile time: codes 0 to 0x1F, 0x7F and each listed character are marked, and the loop
// skips the string's closing NUL.
struct StrippedTable
{
    bool stripped[128] = {};
    constexpr StrippedTable()
    {
        for (int c = 0; c < 0x20; ++c) {
            stripped[c] = true;
        }
        stripped[0x7F] = true;
        for (const char c : kStrippedFromNames) {
            if (c != '\0') {
                stripped[static_cast<unsigned char>(c)] = true;
            }
        }
    }
};
constexpr StrippedTable kStripped;

bool isStrippedFromNames(char16_t c)
{
    // Codes from 0x80 up count as stripped without a look-up, so the table is only indexed below
    // 128.
    return c >= 0x80 || kStripped.stripped[c];
}

bool isBlank(char c)
{
    return c == ' ' || c == '\t';
}

// Whether two texts of plain ASCII are the same without regard to case.
bool sameNoCase(QByteArrayView text, QByteArrayView other)
{
    if (text.size() != other.size()) {
        return false;
    }
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c + ('a' - 'A')) : c; };
    return std::equal(text.begin(), text.end(), other.begin(),
                      [lower](char a, char b) { return lower(a) == lower(b); });
}

bool startsWithNoCase(QByteArrayView text, const char* prefix)
{
    const qsizetype length = qsizetype(std::strlen(prefix));
    // Compares only the first length bytes, so "eofx" starts with "EOF", and a text shorter than
    // the prefix never matches.
    return text.size() >= length && sameNoCase(text.first(length), QByteArrayView(prefix, length));
}

// Characters that end a section name.
bool endsName(char c)
{
    return c == '=' || c == ',' || isBlank(c);
}

} // namespace

QByteArray serverSectionName(QByteArrayView header)
{
    QByteArrayView text = header.sliced(1);
    const qsizetype close = text.indexOf(']');
    if (close >= 0) {
        text = text.first(close);
    }
    // The keyword counts only when a blank or tab follows it: "[ACCOUNT  Bob]" gives "Bob", while
    // "[ACCOUNTBob]" keeps "ACCOUNTBob".
    if (startsWithNoCase(text, "ACCOUNT") && text.size() > 7 && isBlank(text[7])) {
        text = text.sliced(7);
        while (!text.isEmpty() && isBlank(text.front())) {
            text = text.sliced(1);
        }
    }
    qsizetype end = 0;
    while (end < text.size() && !endsName(text[end])) {
        ++end;
    }
    QByteArray name;
    name.reserve(end);
    // The 29-character cap counts kept characters, not characters read: "[B!o!b]" loses both "!"
    // and gives "Bob".
    for (qsizetype i = 0; i < end && name.size() < kServerNameLength; ++i) {
        if (!isStrippedFromNames(static_cast<unsigned char>(text[i]))) {
            name.append(text[i]);
        }
    }
    return name;
}

bool serverHeaderEndsFile(QByteArrayView header)
{
    return startsWithNoCase(header.sliced(1), "EOF");
}

bool serverRefusesName(QByteArrayView name)
{
    // EOF and ACCOUNT are refused as prefixes but the verbs only as whole names, so "ADDX" passes
    // while "add" is refused.
    if (name.isEmpty() || startsWithNoCase(name, "EOF") || startsWithNoCase(name, "ACCOUNT")) {
        return true;
    }
    return std::any_of(kVerbs.begin(), kVerbs.end(),
                       [name](const char* verb) { return sameNoCase(name, verb); });
}

bool serverKeepsName(QByteArrayView name)
{
    if (name.isEmpty() || name.size() > kServerNameLength) {
        return false;
    }
    for (const char c : name) {
        if (isStrippedFromNames(static_cast<unsigned char>(c))) {
            return false;
        }
    }
    return !serverRefusesName(name);
}

std::optional<QString> serverNameRefusal(QStringView name)
{
    if (name.isEmpty()) {
        return QStringLiteral("the account has no name");
    }
    for (const QChar c : name) {
        // Any code from 0x7F up gets the ASCII reason before the stripped-character check sees it.
        if (c.unicode() >= 0x7F) {
            return QStringLiteral("the server keeps only ASCII characters in names");
        }
        if (isStrippedFromNames(c.unicode())) {
            // A space is named as "blank" in the message, since a bare space would not show.
            return c.unicode() < 0x20
                       ? QStringLiteral("the server removes control characters from names")
                       : QStringLiteral("the server removes the character \"%1\" from names")
                             .arg(c == u' ' ? QStringLiteral("blank") : QString(c));
        }
    }
    // Length is judged only after every character has passed, so a 30-character name containing
    // "/" reports the "/".
    if (name.size() > kServerNameLength) {
        return QStringLiteral("the server keeps at most %1 characters of a name")
            .arg(kServerNameLength);
    }
    // The name now has at most 29 characters, each below 0x7F, so it fits this buffer and
    // narrowing each one to char is exact.
    char ascii[kServerNameLength];
    for (qsizetype i = 0; i < name.size(); ++i) {
        ascii[i] = char(name[i].unicode());
    }
    const QByteArrayView bytes(ascii, name.size());
    if (startsWithNoCase(bytes, "EOF")) {
        return QStringLiteral("a name starting with EOF ends the server's account file");
    }
    if (serverRefusesName(bytes)) {
        return QStringLiteral("the server refuses names starting with ACCOUNT and the names of "
                              "its account commands");
    }
    return std::nullopt;
}

} // namespace brackwen

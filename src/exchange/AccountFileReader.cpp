/*
 * Splits the bytes of an account file into named sections of key values. The constructor skips a
 * UTF-8 byte order mark and picks one encoding for all decoding. next() pulls lines through
 * readLine, which advances m_pos and m_lineNumber. It keeps one open section, feeds its key lines
 * to applyKey, and hands the section back when a header of another name arrives, at [EOF], or at
 * the end of the bytes. Sections with an empty name are never returned; only their header lines
 * are kept.
 */
#include "exchange/AccountFileReader.h"

#include <QByteArrayView>
#include <algorithm>

namespace brackwen {

namespace {

bool isBlank(char c)
{
    // Only space and tab count as blanks, so other whitespace stays part of names and values.
    return c == ' ' || c == '\t';
}

enum class Key
{
    None,
    Password,
    Email,
    TagEmail,
    Plevel,
    Jail,
    Block,
    TotalConnectTime,
    LastConnectDate,
    LastIP,
    Lang
};

// The search compares bytes without regard to case, so "password" and "PASSWORD" both give
// Key::Password; any other name gives None.
Key keyByName(QByteArrayView name)
{
    struct Entry
    {
        const char* name;
        Key key;
    };
    static constexpr Entry kKeys[] = {
        {"PASSWORD", Key::Password},
        {"EMAIL", Key::Email},
        {"TAG.EMAIL", Key::TagEmail},
        {"PLEVEL", Key::Plevel},
        {"JAIL", Key::Jail},
        {"BLOCK", Key::Block},
        {"TOTALCONNECTTIME", Key::TotalConnectTime},
        {"LASTCONNECTDATE", Key::LastConnectDate},
        {"LASTIP", Key::LastIP},
        {"LANG", Key::Lang},
    };
    for (const Entry& entry : kKeys) {
        if (name.compare(QByteArrayView(entry.name), Qt::CaseInsensitive) == 0) {
            return entry.key;
        }
    }
    return Key::None;
}

} // namespace

AccountFileReader::AccountFileReader(QByteArray content) : m_content(std::move(content))
{
    m_pos = utf8BomLength(m_content.constData(), m_content.size());
    // The choice is made once for the whole file: a single invalid UTF-8 sequence anywhere makes
    // every line decode as Windows-1252.
    m_encoding = isValidUtf8(m_content.constData() + m_pos, m_content.size() - m_pos)
                     ? TextEncoding::Utf8
                     : TextEncoding::Windows1252;
}

// The line is a pointer into m_content, not a copy, and stays valid while m_content is unchanged.
bool AccountFileReader::readLine(const char*& line, qsizetype& length)
{
    const char* begin = m_content.constData();
    const char* end = begin + m_content.size();
    const char* p = begin + m_pos;
    if (p >= end) {
        return false;
    }
    const char* lineEnd = std::find_if(p, end, [](char c) { return c == '\r' || c == '\n'; });
    line = p;
    length = lineEnd - p;
    if (lineEnd < end) {
        ++lineEnd;
        // A CR directly followed by LF is consumed as one end. So "a\r\nb" gives two lines, while
        // "a\n\rb" gives three, the middle one empty.
        if (lineEnd[-1] == '\r' && lineEnd < end && *lineEnd == '\n') {
            ++lineEnd;
        }
    }
    m_pos = lineEnd - begin;
    ++m_lineNumber;
    return true;
}

QString AccountFileReader::decode(const char* data, qsizetype size) const
{
    return m_encoding == TextEncoding::Utf8 ? QString::fromUtf8(data, size)
                                            : decodeWindows1252(data, size);
}

void AccountFileReader::applyKey(AccountSection& section, const char* line, qsizetype length) const
{
    const char* p = line;
    const char* end = line + length;
    while (p < end && isBlank(*p)) {
        ++p;
    }
    const char* nameBegin = p;
    // The name ends at '=' or a blank, so "Password = x" and "Password=x" read alike.
    while (p < end && *p != '=' && !isBlank(*p)) {
        ++p;
    }
    const Key key = keyByName(QByteArrayView(nameBegin, p - nameBegin));
    if (key == Key::None) {
        return;
    }
    while (p < end && isBlank(*p)) {
        ++p;
    }
    // A known key without '=', such as "Password x", leaves the section unchanged.
    if (p == end || *p != '=') {
        return;
    }
    ++p;
    while (p < end && isBlank(*p)) {
        ++p;
    }
    while (end > p && isBlank(end[-1])) {
        --end;
    }
    // Quotes are removed only when both ends hold one and there are at least two bytes: a lone `"`
    // stays, and `""` becomes empty.
    if (end - p >= 2 && *p == '"' && end[-1] == '"') {
        ++p;
        --end;
    }
    QString value = decode(p, end - p);
    switch (key) {
    case Key::Password:
        section.password = std::move(value);
        break;
    case Key::Email:
        section.email = std::move(value);
        break;
    case Key::TagEmail:
        section.tagEmail = std::move(value);
        break;
    case Key::Plevel:
        section.plevel = std::move(value);
        break;
    case Key::Jail:
        // Once set, the flag stays set: a later "JAIL=0" does not clear it. An empty value also
        // sets it, because "" differs from "0".
        section.jailed = section.jailed || value != u"0";
        break;
    case Key::Block:
        section.blocked = section.blocked || value != u"0";
        break;
    case Key::TotalConnectTime:
        section.totalConnectTime = std::move(value);
        break;
    case Key::LastConnectDate:
        section.lastConnectDate = std::move(value);
        break;
    case Key::LastIP:
        section.lastIP = std::move(value);
        break;
    case Key::Lang:
        section.lang = std::move(value);
        break;
    case Key::None:
        break;
    }
}

std::optional<AccountSection> AccountFileReader::next()
{
    const char* line = nullptr;
    qsizetype length = 0;
    while (!m_finished && readLine(line, length)) {
        // "[]" passes this test and opens a section with an empty name.
        const bool header = length >= 2 && line[0] == '[' && line[length - 1] == ']';
        if (!header) {
            // Lines before the first header find no open section and are dropped. In names-only
            // mode, key lines are skipped.
            if (m_open && !m_namesOnly) {
                applyKey(*m_open, line, length);
            }
            continue;
        }
        QString name = decode(line + 1, length - 2);
        if (name.compare(u"EOF", Qt::CaseInsensitive) == 0) {
            m_finished = true;
            break;
        }
        // The comparison is exact, so "[Bob]" after "[bob]" starts a new section, while a repeated
        // "[bob]" keeps gathering into the open one.
        if (m_open && m_open->name == name) {
            continue;
        }
        // The new header becomes the open section before the previous one is returned, so the next
        // call continues gathering into it.
        std::optional<AccountSection> closed = std::move(m_open);
        m_open = AccountSection{};
        m_open->name = std::move(name);
        m_open->line = m_lineNumber;
        if (closed && !closed->name.isEmpty()) {
            return closed;
        }
        if (closed) {
            m_emptyNameLines.push_back(closed->line);
        }
    }
    // Reached at the end of the bytes or after [EOF]. Setting m_pos to the size makes position()
    // report the whole file read, and m_finished together with the reset m_open makes any later
    // call return nothing.
    m_finished = true;
    m_pos = m_content.size();
    std::optional<AccountSection> last = std::move(m_open);
    m_open.reset();
    if (last && !last->name.isEmpty()) {
        return last;
    }
    if (last) {
        m_emptyNameLines.push_back(last->line);
    }
    return std::nullopt;
}

} // namespace brackwen

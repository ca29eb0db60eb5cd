/*
 * Splits an account file into named sections, reading its source in growing pieces and decoding
 * keys as UTF-8 or Windows-1252. fill() keeps only the unread tail of the buffer, readLine() hands
 * out one line at a time as a pointer into that buffer, and next() sorts the lines into header and
 * key lines. next() gathers keys into the open section through applyKey() and returns that section
 * when the next distinct header closes it. At the end of the file readToEnd() consumes the rest of
 * the source, so the inspector sees every byte and position() reaches size().
 */
#include "exchange/AccountFileReader.h"

#include <QByteArrayView>
#include <algorithm>
#include <utility>

namespace brackwen {

namespace {

// Bytes read from the source at a time (more when a line is longer).
constexpr qsizetype kPieceSize = 256 * 1024;

bool isBlank(char c)
{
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

// Linear, case-insensitive lookup; any other name gives None, so its line is passed over.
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

AccountFileReader::AccountFileReader(QByteArray content)
{
    // The BOM is left out of the UTF-8 check, and the whole content decides the encoding once.
    const qsizetype bom = utf8BomLength(content.constData(), content.size());
    m_encoding = isValidUtf8(content.constData() + bom, content.size() - bom)
                     ? TextEncoding::Utf8
                     : TextEncoding::Windows1252;
    m_ownSource =
        std::make_unique<AccountFileSource>(AccountFileSource::fromBytes(std::move(content)));
    m_source = m_ownSource.get();
}

// The source is not owned and must outlive the reader.
AccountFileReader::AccountFileReader(AccountFileSource& source, TextEncoding encoding)
    : m_source(&source), m_encoding(encoding)
{
}

AccountFileReader::~AccountFileReader() = default;

bool AccountFileReader::fill()
{
    if (m_ended) {
        return false;
    }
    // The bytes already passed go; a line longer than the buffer grows it.
    if (m_start > 0) {
        m_buffer.remove(0, m_start);
        m_base += m_start;
        m_start = 0;
    }
    // room is at least one piece and at least what is kept, so a line longer than the buffer
    // doubles it: 300 KiB kept reads 300 KiB more.
    const qsizetype kept = m_buffer.size();
    const qsizetype room = std::max(kPieceSize, kept);
    m_buffer.resize(kept + room);
    const qsizetype n = m_source->read(m_buffer.data() + kept, room);
    m_buffer.resize(kept + n);
    if (n > 0 && m_inspector) {
        m_inspector(m_buffer.constData() + kept, n);
    }
    // A short read is taken as the end of the source.
    if (n < room) {
        m_ended = true;
    }
    if (!m_begun) {
        m_begun = true;
        // Only the very first piece can hold a BOM, so it is skipped once.
        m_start = utf8BomLength(m_buffer.constData(), m_buffer.size());
    }
    return n > 0;
}

void AccountFileReader::readToEnd()
{
    // Buffered bytes are counted into m_base before they are dropped, so position() stays right
    // while the rest is read only for the inspector.
    m_base += m_buffer.size();
    m_buffer.clear();
    m_start = 0;
    m_searched = 0;
    while (fill()) {
        m_base += m_buffer.size();
        m_buffer.clear();
    }
    m_begun = true;
}

bool AccountFileReader::readLine(const char*& line, qsizetype& length)
{
    for (;;) {
        const char* begin = m_buffer.constData() + m_start;
        const char* end = m_buffer.constData() + m_buffer.size();
        // The scan resumes at m_searched, so bytes already searched before a fill are not scanned
        // again.
        const char* lineEnd =
            std::find_if(begin + m_searched, end, [](char c) { return c == '\r' || c == '\n'; });
        // fill() may reallocate the buffer, so continue recomputes begin and end; once the source
        // has ended, an unterminated last line is returned as it stands.
        if (lineEnd == end && !m_ended) {
            m_searched = end - begin;
            fill();
            continue;
        }
        if (lineEnd < end && *lineEnd == '\r' && lineEnd + 1 == end && !m_ended) {
            // The LF of a CR LF may be in the next piece.
            m_searched = lineEnd - begin;
            fill();
            continue;
        }
        // Nothing left once the buffer is empty and the source has ended.
        if (begin == end) {
            return false;
        }
        line = begin;
        length = lineEnd - begin;
        if (lineEnd < end) {
            ++lineEnd;
            // CR LF counts as one end: "a\r\nb" gives "a" then "b", while "a\n\r" gives "a" then
            // an empty line.
            if (lineEnd[-1] == '\r' && lineEnd < end && *lineEnd == '\n') {
                ++lineEnd;
            }
        }
        // The returned pointer is valid only until the next fill().
        m_start = lineEnd - m_buffer.constData();
        m_searched = 0;
        ++m_lineNumber;
        return true;
    }
}

QString AccountFileReader::decode(const char* data, qsizetype size) const
{
    return m_encoding == TextEncoding::Utf8 ? QString::fromUtf8(data, size)
                                            : decodeWindows1252(data, size);
}

void AccountFileReader::applyKey(AccountSection& section, const char* line, qsizetype length) const
{
    // For example, `  Email = "x@y"  ` gives key Email and value x@y.
    const char* p = line;
    const char* end = line + length;
    while (p < end && isBlank(*p)) {
        ++p;
    }
    const char* nameBegin = p;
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
    if (p == end || *p != '=') {
        return;
    }
    ++p;
    while (p < end && isBlank(*p)) {
        ++p;
    }
    // Trailing blanks go before the quote check, so quotes followed by blanks are still removed.
    while (end > p && isBlank(end[-1])) {
        --end;
    }
    // The length test keeps a lone `"` as the value.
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
        // Once any value other than "0" is seen, the flag stays set; an empty value also sets it.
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

QString AccountFileReader::nameOf(const QByteArray& raw) const
{
    return m_namesOnly ? QString::fromLatin1(raw) : decode(raw.constData(), raw.size());
}

std::optional<AccountSection> AccountFileReader::next()
{
    const char* line = nullptr;
    qsizetype length = 0;
    while (!m_finished && readLine(line, length)) {
        // "[]" is a header with an empty name, while a lone "[" is a key line.
        const bool header = length >= 2 && line[0] == '[' && line[length - 1] == ']';
        if (!header) {
            if (m_open && !m_namesOnly) {
                // Key lines before the first header are dropped, since no section is open yet.
                applyKey(*m_open, line, length);
            }
            continue;
        }
        // Both encodings give the same text for the same bytes and agree on
        // ASCII, so names are compared by their bytes.
        const QByteArrayView name(line + 1, length - 2);
        if (name.compare(QByteArrayView("EOF"), Qt::CaseInsensitive) == 0) {
            m_finished = true;
            break;
        }
        // Names are compared byte for byte, so "[Bob]" right after "[bob]" opens a new section.
        if (m_open && QByteArrayView(m_openName) == name) {
            continue;
        }
        std::optional<AccountSection> closed = std::move(m_open);
        const QByteArray closedName = std::exchange(m_openName, name.toByteArray());
        m_open = AccountSection{};
        // The header's own line number, counted from 1 over every line read.
        m_open->line = m_lineNumber;
        if (closed && !closedName.isEmpty()) {
            closed->name = nameOf(closedName);
            return closed;
        }
        if (closed) {
            m_emptyNameLines.push_back(closed->line);
        }
    }
    if (!m_finished) {
        m_finished = true;
    }
    // The source is read to its end even after [EOF], so the inspector sees those bytes too.
    readToEnd();
    std::optional<AccountSection> last = std::move(m_open);
    // After the last section is handed out, later calls return nothing.
    m_open.reset();
    if (last && !m_openName.isEmpty()) {
        last->name = nameOf(m_openName);
        m_openName.clear();
        return last;
    }
    if (last) {
        m_emptyNameLines.push_back(last->line);
    }
    return std::nullopt;
}

} // namespace brackwen

/*
 * Turns an account file into calls on a Handler. readLine cuts the source into lines through a
 * growing buffer and keeps each line's absolute offset, and read sorts each line into header or
 * key. An unindented header starts a section, and the result of section() decides whether the key
 * lines after it reach key(). A header that ends the file stops the reading and records where that
 * header began.
 */
#include "sync/ServerFileReader.h"

#include "exchange/AccountFileSource.h"

#include <cstring>

namespace brackwen {

namespace {

// Bytes read from the source at a time (more when a line is longer).
constexpr qsizetype kPieceSize = 256 * 1024;

} // namespace

ServerFileReader::ServerFileReader(AccountFileSource& source) : m_source(source) {}

bool ServerFileReader::readLine(QByteArrayView& line, qint64& offset)
{
    qsizetype searched = 0;
    for (;;) {
        const char* begin = m_buffer.constData() + m_start;
        const qsizetype available = m_buffer.size() - m_start;
        // searched skips the bytes already scanned for a newline before a refill, so a long line
        // is not searched again from its start.
        const void* found = available > searched ? std::memchr(begin + searched, '\n',
                                                               std::size_t(available - searched))
                                                 : nullptr;
        if (found || m_ended) {
            if (available == 0) {
                return false;
            }
            // Once the source has ended, the rest of the buffer is a last line with no newline.
            const qsizetype length = found ? static_cast<const char*>(found) - begin : available;
            // The view points into m_buffer and holds only until the next call, which may move the
            // buffer.
            line = QByteArrayView(begin, length);
            offset = m_base + m_start;
            m_start += found ? length + 1 : length;
            return true;
        }
        searched = available;
        // Keep the unread bytes, and read the next piece behind them.
        m_buffer.remove(0, m_start);
        m_base += m_start;
        m_start = 0;
        const qsizetype kept = m_buffer.size();
        // The buffer grows by at least the bytes kept, so a line far longer than a piece takes few
        // reads.
        m_buffer.resize(kept + std::max(kPieceSize, kept));
        const qsizetype n = m_source.read(m_buffer.data() + kept, m_buffer.size() - kept);
        m_buffer.resize(kept + n);
        if (n == 0) {
            m_ended = true;
        }
    }
}

void ServerFileReader::read(Handler& handler)
{
    QByteArrayView raw;
    qint64 offset = 0;
    qsizetype lineNumber = 0;
    bool begun = false;  // a line starting with "[" has been read
    bool wanted = false; // the keys that follow belong to a wanted section
    QByteArray scratch;
    while (readLine(raw, offset)) {
        ++lineNumber;
        const QByteArrayView line = serverLineContent(raw);
        if (line.isEmpty()) {
            continue;
        }
        if (line[0] == '[') {
            // The header test looks at the raw line: only a "[" in its first column opens a
            // section.
            if (!raw.isEmpty() && raw[0] == '[') {
                begun = true;
                if (serverHeaderEndsFile(line)) {
                    m_endOffset = offset;
                    m_endedAtHeader = true;
                    return;
                }
                wanted = handler.section(serverSectionName(line), lineNumber);
            } else {
                // An indented header only ends the section before it.
                wanted = false;
            }
            continue;
        }
        // Keys before the first header, or in a section the handler refused, are passed over.
        if (!begun || !wanted) {
            continue;
        }
        const ServerKeyLine key = serverKeyLine(line, scratch);
        if (key.key == ServerKey::EndsSection) {
            wanted = false;
        } else if (key.key != ServerKey::Other) {
            handler.key(key.key, key.value);
        }
    }
    // Without an ending header, the reading ends after the last byte read from the source.
    m_endOffset = m_base + m_buffer.size();
}

} // namespace brackwen

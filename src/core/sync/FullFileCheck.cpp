/*
 * Reads a full file once, chunk by chunk, refusing it when it is empty, holds a NUL byte, has no
 * line feed or ends without one. The first line feed also fixes the line end the server writes.
 */
#include "sync/FullFileCheck.h"

#include "exchange/AccountFileSource.h"

#include <cstring>

namespace brackwen {

FullFileCheck checkFullFile(const AccountFileSource& source)
{
    FullFileCheck check;
    if (source.size() == 0) {
        check.refusal = QStringLiteral("it is empty, where a server writes at least its header");
        return check;
    }
    // A separate reader over the whole range, so source's own position stays where it was.
    AccountFileSource reader = source.range(0, source.size());
    QByteArray buffer(1024 * 1024, Qt::Uninitialized);
    bool lineFeed = false;
    bool lineEndKnown = false;
    char last = '\n'; // the last byte read so far
    for (;;) {
        const qsizetype n = reader.read(buffer.data(), buffer.size());
        if (n == 0) {
            break;
        }
        const char* data = buffer.constData();
        if (std::memchr(data, '\0', std::size_t(n)) != nullptr) {
            check.refusal = QStringLiteral("it holds binary data, not the text a server writes");
            return check;
        }
        if (const void* feed = std::memchr(data, '\n', std::size_t(n))) {
            if (!lineEndKnown) {
                const qsizetype at = static_cast<const char*>(feed) - data;
                // A line feed at a chunk's start looks back at the previous chunk's last byte:
                // "...\r" then "\n..." still gives "\r\n".
                const char before = at > 0 ? data[at - 1] : last;
                check.lineEnd = before == '\r' ? QByteArray("\r\n") : QByteArray("\n");
                lineEndKnown = true;
            }
            lineFeed = true;
        }
        // Kept across chunks for both the look-back above and the final line end check.
        last = data[n - 1];
    }
    if (!lineFeed) {
        check.refusal = QStringLiteral("it has no line feed at all (lines ended by a carriage "
                                       "return alone read as one line)");
    } else if (last != '\n') {
        check.refusal = QStringLiteral("its last line has no line end: the file was cut off");
    }
    return check;
}

} // namespace brackwen

/*
 * Opens an account file, or wraps bytes held in memory, and hands out its bytes in pieces on
 * request. Opening checks the path: it must exist, must not be a folder, and must be a regular
 * file. That last check uses fstat on the descriptor just opened, so the file checked is the file
 * later read. Reads use pread at the source's own offset, so each source made by range() reads its
 * own bytes on a duplicated descriptor without moving any other source's position.
 */
#include "exchange/AccountFileSource.h"

#include "exchange/ExchangeError.h"
#include "files/FileReplacement.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace brackwen {

namespace {

// Paths in messages use the platform's separators.
QString shown(const QString& path)
{
    return QDir::toNativeSeparators(path);
}

} // namespace

AccountFileSource::AccountFileSource(const QString& path) : m_path(path)
{
    const QFileInfo info(path);
    if (!info.exists()) {
        throw ExchangeError(
            QStringLiteral("The account file \"%1\" does not exist.").arg(shown(path)));
    }
    if (info.isDir()) {
        throw ExchangeError(
            QStringLiteral("\"%1\" is a folder, not an account file.").arg(shown(path)));
    }
    // Always throws; where a descriptor is already open, the caller closes it first.
    const auto cannotRead = [&path](int error) {
        throw ExchangeError(QStringLiteral("The account file \"%1\" cannot be read: %2.")
                                .arg(shown(path), systemErrorText(error)));
    };
    // Opened without waiting, so that a FIFO without a writer cannot block the
    // program; what it is decides before anything is read.
    m_fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (m_fd < 0) {
        cannotRead(errno);
    }
    struct stat status = {};
    if (::fstat(m_fd, &status) != 0) {
        const int error = errno;
        ::close(m_fd);
        cannotRead(error);
    }
    if (!S_ISREG(status.st_mode)) {
        ::close(m_fd);
        throw ExchangeError(
            QStringLiteral("\"%1\" is not an account file: it is not a regular file "
                           "but a FIFO, a device or a socket. Nothing was changed.")
                .arg(shown(path)));
    }
    // Only recorded here: read() does not stop at this size but where pread reports the end, so
    // growth after opening is still read.
    m_size = status.st_size;
}

// The descriptor's kind is not checked here as it is for a path; ownership passes from the handle
// to this source.
AccountFileSource::AccountFileSource(const QString& path, FileHandle file)
    : m_path(path), m_fd(file.release())
{
    struct stat status = {};
    if (::fstat(m_fd, &status) != 0) {
        const int error = errno;
        ::close(m_fd);
        m_fd = -1;
        throw ExchangeError(QStringLiteral("The account file \"%1\" cannot be read: %2.")
                                .arg(shown(path), systemErrorText(error)));
    }
    m_size = status.st_size;
}

// m_fd stays -1, which read(), range() and shownName() take as the sign of bytes in memory.
AccountFileSource AccountFileSource::fromBytes(QByteArray content)
{
    AccountFileSource source;
    source.m_size = content.size();
    source.m_content = std::move(content);
    return source;
}

AccountFileSource::~AccountFileSource()
{
    if (m_fd >= 0) {
        ::close(m_fd);
    }
}

AccountFileSource::AccountFileSource(AccountFileSource&& other) noexcept
    : m_path(std::move(other.m_path)), m_fd(other.m_fd), m_content(std::move(other.m_content)),
      m_size(other.m_size), m_begin(other.m_begin), m_offset(other.m_offset), m_end(other.m_end)
{
    // Only the new source closes the descriptor; the moved-from one is left holding none.
    other.m_fd = -1;
}

AccountFileSource AccountFileSource::range(qint64 begin, qint64 end) const
{
    if (m_fd < 0) {
        // An in-memory range is a new source of the slice, starting at 0; begin and end must lie
        // within the content.
        return fromBytes(m_content.sliced(begin, end - begin));
    }
    AccountFileSource part;
    part.m_path = m_path;
    // The duplicate shares the open file but not a position, since every read names its offset;
    // close-on-exec matches the original.
    part.m_fd = ::fcntl(m_fd, F_DUPFD_CLOEXEC, 0);
    if (part.m_fd < 0) {
        throw ExchangeError(QStringLiteral("The account file \"%1\" cannot be read: %2.")
                                .arg(shown(m_path), systemErrorText(errno)));
    }
    part.m_size = m_size;
    part.m_begin = begin;
    part.m_offset = begin;
    part.m_end = end;
    return part;
}

qsizetype AccountFileSource::read(char* data, qsizetype max)
{
    if (m_fd < 0) {
        // n goes negative once the offset is past the end, and the max() then returns 0; e.g. 10
        // bytes, offset 8, max 4 gives 2.
        const qsizetype n = qsizetype(std::min<qint64>(max, m_content.size() - m_offset));
        if (n > 0) {
            std::memcpy(data, m_content.constData() + m_offset, std::size_t(n));
            m_offset += n;
        }
        return std::max<qsizetype>(n, 0);
    }
    if (m_end >= 0) {
        // E.g. end 200, offset 190, max 64 reads 10; at or past the end it reads 0.
        max = qsizetype(std::clamp<qint64>(m_end - m_offset, 0, max));
    }
    qsizetype done = 0;
    // pread may return fewer bytes than asked, so it loops; EINTR is retried and 0 means the end
    // of the file.
    while (done < max) {
        const ssize_t n = ::pread(m_fd, data + done, std::size_t(max - done), m_offset);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            throw ExchangeError(QStringLiteral("The account file \"%1\" cannot be read: %2.")
                                    .arg(shown(m_path), systemErrorText(errno)));
        }
        if (n == 0) {
            break;
        }
        done += n;
        m_offset += n;
    }
    return done;
}

QString AccountFileSource::shownName() const
{
    return m_fd < 0 ? QStringLiteral("This") : u'"' + shown(m_path) + u'"';
}

} // namespace brackwen

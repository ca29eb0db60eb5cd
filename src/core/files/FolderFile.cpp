/*
 * Opens files in folders that other programs also write, without following links and without
 * waiting on special files, and reads, appends and syncs through raw descriptors. openFolderFile()
 * opens with O_NOFOLLOW and O_NONBLOCK, checks what the open descriptor is, clears O_NONBLOCK and
 * hands back a FileHandle, which closes the descriptor when dropped. readWhole() and
 * appendSynced() then work on that descriptor, and syncFolder() makes a new folder entry durable.
 * Each failure carries its errno, and a failed open also carries a sentence built from
 * fileKindText() or systemErrorText().
 */
#include "files/FolderFile.h"

#include "files/FileReplacement.h"

#include <QFile>
#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace brackwen {

QString fileKindText(mode_t mode)
{
    if (S_ISLNK(mode)) {
        return QStringLiteral("a symbolic link");
    }
    if (S_ISDIR(mode)) {
        return QStringLiteral("a folder");
    }
    if (S_ISFIFO(mode)) {
        return QStringLiteral("a named pipe (FIFO)");
    }
    if (S_ISCHR(mode)) {
        return QStringLiteral("a character device");
    }
    if (S_ISBLK(mode)) {
        return QStringLiteral("a block device");
    }
    if (S_ISSOCK(mode)) {
        return QStringLiteral("a socket");
    }
    return QStringLiteral("no regular file");
}

FileHandle::~FileHandle()
{
    if (m_fd >= 0) {
        ::close(m_fd);
    }
}

FileHandle& FileHandle::operator=(FileHandle&& other) noexcept
{
    // Without this check, assigning a handle to itself would close the descriptor it then keeps.
    if (this != &other) {
        if (m_fd >= 0) {
            ::close(m_fd);
        }
        m_fd = other.m_fd;
        other.m_fd = -1;
    }
    return *this;
}

// Once called, the caller owns the descriptor and must close it; this handle closes nothing.
int FileHandle::release()
{
    const int fd = m_fd;
    m_fd = -1;
    return fd;
}

bool FileRefusal::missing() const
{
    return error == ENOENT;
}

std::optional<FileHandle> openFolderFile(const QString& path, int flags, FileRefusal& refusal,
                                         struct stat* status, mode_t mode)
{
    const QByteArray name = QFile::encodeName(path);
    FileHandle file(::open(name.constData(), flags | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, mode));
    if (!file.isOpen()) {
        refusal.error = errno;
        struct stat link = {};
        // An error other than ELOOP may still come from a link, so lstat looks at the path itself;
        // either way the refusal is reported as ELOOP.
        if (refusal.error == ELOOP ||
            (::lstat(name.constData(), &link) == 0 && S_ISLNK(link.st_mode))) {
            refusal.error = ELOOP;
            refusal.reason = QStringLiteral("it is a symbolic link, which is not followed here");
        } else if (refusal.error == ENXIO) {
            // O_NONBLOCK for writing a FIFO that nobody reads.
            refusal.reason = QStringLiteral("it is a named pipe (FIFO), not a regular file");
        } else {
            refusal.reason = systemErrorText(refusal.error);
        }
        return std::nullopt;
    }
    struct stat info = {};
    // The kind is judged from the open descriptor, not the path, so a file swapped in after the
    // open cannot change what is checked.
    if (::fstat(file.fd(), &info) != 0) {
        refusal.error = errno;
        refusal.reason = systemErrorText(refusal.error);
        return std::nullopt;
    }
    if (!S_ISREG(info.st_mode)) {
        refusal.error = EINVAL;
        refusal.reason =
            QStringLiteral("it is %1, not a regular file").arg(fileKindText(info.st_mode));
        return std::nullopt;
    }
    // A regular file never blocks; its writes and reads go on as usual.
    const int current = ::fcntl(file.fd(), F_GETFL);
    if (current >= 0) {
        ::fcntl(file.fd(), F_SETFL, current & ~O_NONBLOCK);
    }
    if (status) {
        *status = info;
    }
    return file;
}

bool readWhole(int fd, QByteArray& into, int& error)
{
    into.clear();
    qint64 offset = 0;
    for (;;) {
        if (into.size() == offset) {
            // The buffer grows by 64 KiB plus half of what has been read: from 0 to 65536 bytes,
            // then, once those are full, to 65536 + 65536 + 32768 = 163840.
            into.resize(qsizetype(offset) + 64 * 1024 + qsizetype(offset) / 2);
        }
        // pread at an explicit offset reads from the start, whatever the descriptor's current
        // position.
        const ssize_t n =
            ::pread(fd, into.data() + offset, std::size_t(into.size() - offset), off_t(offset));
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            error = errno;
            into.clear();
            return false;
        }
        // A read of zero bytes is the end of the file; the buffer is then cut back to the bytes
        // actually read.
        if (n == 0) {
            break;
        }
        offset += n;
    }
    into.resize(qsizetype(offset));
    return true;
}

bool appendSynced(int fd, QByteArrayView bytes, int& error)
{
    qsizetype done = 0;
    while (done < bytes.size()) {
        // A short write goes on from where it stopped, and EINTR retries the same part.
        const ssize_t n = ::write(fd, bytes.data() + done, std::size_t(bytes.size() - done));
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            error = errno;
            return false;
        }
        done += n;
    }
    if (::fdatasync(fd) != 0) {
        error = errno;
        return false;
    }
    return true;
}

bool syncFolder(const QString& folder, int& error)
{
    FileHandle handle(
        ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!handle.isOpen() || ::fsync(handle.fd()) != 0) {
        error = errno;
        return false;
    }
    return true;
}

} // namespace brackwen

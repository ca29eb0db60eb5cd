#include "data/sqlite/SqliteFileCopy.h"

#include "data/DatabaseError.h"

#include <QFile>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace brackwen {

namespace {

constexpr std::size_t kBufferBytes = std::size_t(1) << 20;

// Copies the rest of from into to with read and write.
bool copyByReading(int from, int to)
{
    std::vector<char> buffer(kBufferBytes);
    for (;;) {
        const ssize_t n = ::read(from, buffer.data(), buffer.size());
        if (n == 0) {
            return true;
        }
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        for (ssize_t written = 0; written < n;) {
            const ssize_t m = ::write(to, buffer.data() + written, std::size_t(n - written));
            if (m < 0) {
                if (errno == EINTR) {
                    continue;
                }
                return false;
            }
            written += m;
        }
    }
}

// Copies every byte of from into to: in the kernel where it can (no copy
// through this process), else by reading. False with errno set on failure.
bool copyBytes(int from, int to)
{
    for (;;) {
        const ssize_t n = ::copy_file_range(from, nullptr, to, nullptr, kBufferBytes * 64, 0);
        if (n == 0) {
            return true;
        }
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            // A kernel or file system that cannot copy between these files.
            if (errno == EXDEV || errno == ENOSYS || errno == EOPNOTSUPP || errno == EINVAL) {
                return copyByReading(from, to);
            }
            return false;
        }
    }
}

} // namespace

std::unique_ptr<StagedFile> stageFileCopy(const OpenedFile& file, const QString& target)
{
    const auto cannot = [&](int error) {
        throw DatabaseError(
            DatabaseError::Code::Io,
            QStringLiteral("The database \"%1\" cannot be copied to \"%2\": %3.")
                .arg(file.path, target, QString::fromLocal8Bit(std::strerror(error))));
    };
    // What the rename at the end would meet is refused now, before the caller
    // changes anything: a folder cannot be replaced by a file.
    struct stat existing = {};
    if (::stat(QFile::encodeName(target).constData(), &existing) == 0 &&
        S_ISDIR(existing.st_mode)) {
        cannot(EISDIR);
    }
    const int source = ::open(QFile::encodeName(file.path).constData(), O_RDONLY | O_CLOEXEC);
    if (source < 0) {
        cannot(errno);
    }
    struct stat opened = {};
    if (::fstat(source, &opened) != 0) {
        const int error = errno;
        ::close(source);
        cannot(error);
    }
    if (file.inode != 0 &&
        (quint64(opened.st_dev) != file.device || quint64(opened.st_ino) != file.inode)) {
        ::close(source);
        throw DatabaseError(DatabaseError::Code::Replaced,
                            QStringLiteral("The database file \"%1\" was replaced by another "
                                           "file after it was opened, so no copy of it was made. "
                                           "Open the database again to work on the file now "
                                           "there.")
                                .arg(file.path));
    }
    auto copy = std::make_unique<StagedFile>(target);
    bool done = copy->create();
    int error = copy->error();
    if (done) {
        done = copyBytes(source, copy->descriptor()) &&
               ::fchmod(copy->descriptor(), opened.st_mode & 07777) == 0 &&
               ::fsync(copy->descriptor()) == 0;
        error = errno;
    }
    ::close(source);
    if (!done) {
        copy->discard();
        cannot(error);
    }
    return copy;
}

} // namespace brackwen

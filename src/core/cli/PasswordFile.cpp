#include "cli/PasswordFile.h"

#include "files/FileReplacement.h"

#include <QDir>
#include <QFile>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace brackwen {

namespace {

// More than any password; the rest of a larger file is not read.
constexpr qsizetype kLargestPassword = 4096;

} // namespace

bool readPasswordFile(const QString& path, QString& password, QString& error)
{
    const QString shown = QDir::toNativeSeparators(path);
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        error = QStringLiteral("The password file %1 (%2) cannot be read: %3.")
                    .arg(shown, QLatin1String(kPasswordFileVariable), systemErrorText(errno));
        return false;
    }
    struct stat info = {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        error = QStringLiteral("The password file %1 (%2) is not a regular file.")
                    .arg(shown, QLatin1String(kPasswordFileVariable));
        return false;
    }
    if ((info.st_mode & (S_IRWXG | S_IRWXO)) != 0) {
        ::close(fd);
        error = QStringLiteral("The password file %1 can be read by other users than its owner; "
                               "make it the owner's alone (chmod 600 %1).")
                    .arg(shown);
        return false;
    }
    QByteArray bytes(kLargestPassword, Qt::Uninitialized);
    qsizetype done = 0;
    for (;;) {
        const ssize_t n = ::read(fd, bytes.data() + done, std::size_t(bytes.size() - done));
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            break;
        }
        done += n;
        if (done == bytes.size()) {
            break;
        }
    }
    ::close(fd);
    bytes.truncate(done);
    const qsizetype end = bytes.indexOf('\n');
    if (end >= 0) {
        bytes.truncate(end);
    }
    if (bytes.endsWith('\r')) {
        bytes.chop(1);
    }
    password = QString::fromUtf8(bytes);
    bytes.fill('\0');
    return true;
}

} // namespace brackwen

#include "cli/PasswordFile.h"

#include "data/SecretMemory.h"
#include "files/FileReplacement.h"
#include "files/FolderFile.h"

#include <QDir>
#include <QFile>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace brackwen {

namespace {

// More than any password; the rest of a larger file is not read.
constexpr qsizetype kLargestPassword = 4096;

// The start of every message about the file: "The password file F (VARIABLE)".
QString fileNamed(const QString& path)
{
    return QStringLiteral("The password file %1 (%2)")
        .arg(QDir::toNativeSeparators(path), QLatin1String(kPasswordFileVariable));
}

QString notRegular(const QString& path, mode_t mode)
{
    if (S_ISLNK(mode)) {
        return QStringLiteral("%1 is a symbolic link, which is not followed: name the file it "
                              "leads to instead.")
            .arg(fileNamed(path));
    }
    return QStringLiteral("%1 is %2, not a regular file: put the password alone in a file.")
        .arg(fileNamed(path), fileKindText(mode));
}

// The login name of a user, or the user's number when it has none.
QString userName(uid_t uid)
{
    std::vector<char> buffer(16384);
    struct passwd entry = {};
    struct passwd* found = nullptr;
    if (::getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) == 0 && found &&
        found->pw_name) {
        return QString::fromLocal8Bit(found->pw_name);
    }
    return QString::number(uid);
}

// The reason a file may not hold the password, or nothing when it may.
QString refusalOf(const QString& path, const struct stat& info)
{
    const QString shown = QDir::toNativeSeparators(path);
    if (!S_ISREG(info.st_mode)) {
        return notRegular(path, info.st_mode);
    }
    // Another user could put a password of their choosing in the file; root,
    // who may change any file anyway, is no such other user.
    const uid_t self = ::geteuid();
    if (info.st_uid != self && info.st_uid != 0) {
        const QString owner = userName(info.st_uid);
        const QString user = userName(self);
        return QStringLiteral(
                   "%1 belongs to the user %2, not to %3, who runs the program: give it to "
                   "%3 (chown %3 %4).")
            .arg(fileNamed(path), owner, user, shown);
    }
    if ((info.st_mode & (S_IRWXG | S_IRWXO)) != 0) {
        return QStringLiteral("%1 has permissions for other users than its owner (mode %2): make "
                              "it the owner's alone (chmod 600 %3).")
            .arg(fileNamed(path), QString::number(info.st_mode & 07777, 8), shown);
    }
    return {};
}

} // namespace

bool readPasswordFile(const QString& path, QString& password, QString& error)
{
    const QByteArray name = QFile::encodeName(path);
    // Without following a link in the last place, and without waiting: a
    // named pipe opens at once, and is refused below as what it is.
    const int fd =
        ::open(name.constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) {
        const int reason = errno;
        struct stat info = {};
        if (::lstat(name.constData(), &info) == 0 && !S_ISREG(info.st_mode)) {
            error = notRegular(path, info.st_mode); // a link, or a socket, which cannot be opened
        } else {
            error = QStringLiteral("%1 cannot be read: %2.")
                        .arg(fileNamed(path), systemErrorText(reason));
        }
        return false;
    }
    struct stat info = {};
    if (::fstat(fd, &info) != 0) {
        const int reason = errno;
        ::close(fd);
        error =
            QStringLiteral("%1 cannot be read: %2.").arg(fileNamed(path), systemErrorText(reason));
        return false;
    }
    error = refusalOf(path, info);
    if (!error.isEmpty()) {
        ::close(fd);
        return false;
    }
    QByteArray bytes(kLargestPassword, '\0');
    qsizetype done = 0;
    int failure = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::read(fd, bytes.data() + done, std::size_t(bytes.size() - done));
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            failure = errno;
            break;
        }
        if (n == 0) {
            break;
        }
        done += n;
    }
    ::close(fd);
    if (failure != 0) {
        wipeSecret(bytes);
        error =
            QStringLiteral("%1 cannot be read: %2.").arg(fileNamed(path), systemErrorText(failure));
        return false;
    }
    const auto* end =
        static_cast<const char*>(std::memchr(bytes.constData(), '\n', std::size_t(done)));
    qsizetype length = end ? end - bytes.constData() : done;
    if (length > 0 && bytes.at(length - 1) == '\r') {
        --length;
    }
    password = QString::fromUtf8(bytes.constData(), length);
    wipeSecret(bytes);
    return true;
}

} // namespace brackwen

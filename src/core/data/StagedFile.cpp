#include "data/StagedFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace brackwen {

namespace {

// Attempts at a free name before giving up.
constexpr int kNameAttempts = 100;
// What follows the path in the name of a new file: ".partial-" and six letters or digits.
const QString kInfix = QStringLiteral(".partial-");
constexpr int kNameLetters = 6;

QString randomName(const QString& path)
{
    static const char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    QString name = path + kInfix;
    for (int i = 0; i < kNameLetters; ++i) {
        name +=
            QLatin1Char(kLetters[QRandomGenerator::global()->bounded(int(sizeof(kLetters) - 1))]);
    }
    return name;
}

bool isLetterOrDigit(QChar c)
{
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9');
}

QByteArray encoded(const QString& path)
{
    return QFile::encodeName(path);
}

QString folderOf(const QString& path)
{
    return QFileInfo(path).absolutePath();
}

// Whether a descriptor can be given a name through /proc (linkat needs it
// for a file made without one).
bool canNameDescriptors()
{
    return ::access("/proc/self/fd", X_OK) == 0;
}

} // namespace

bool syncFolder(const QString& folder)
{
    const int fd = ::open(encoded(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    const bool synced = ::fsync(fd) == 0;
    const int error = errno;
    ::close(fd);
    errno = error;
    return synced;
}

StagedFile::StagedFile(QString path) : m_path(std::move(path)) {}

StagedFile::~StagedFile()
{
    discard();
}

QString StagedFile::errorText() const
{
    return QString::fromLocal8Bit(std::strerror(m_error));
}

bool StagedFile::fail(int error)
{
    m_error = error;
    discard();
    return false;
}

bool StagedFile::create()
{
    discard();
    if (canNameDescriptors()) {
        m_fd =
            ::open(encoded(folderOf(m_path)).constData(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
        if (m_fd >= 0) {
            m_unnamed = true;
            // Held until the file is in place, so that no one takes it for a leftover
            // in the moment between its naming and its rename.
            ::flock(m_fd, LOCK_EX);
            return true;
        }
        // A file system without unnamed files (NFS, SMB) says so in one of these ways.
        if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) {
            return fail(errno);
        }
    }
    return createNamed();
}

bool StagedFile::createNamed()
{
    for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
        const QString name = randomName(m_path);
        const QByteArray bytes = encoded(name);
        const int fd = ::open(bytes.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd < 0) {
            if (errno == EEXIST) {
                continue;
            }
            return fail(errno);
        }
        // Locked while it is written; a name removed before the lock was taken
        // (by another writer's removal of leftovers) is given up for another.
        struct stat opened = {};
        struct stat named = {};
        if (::flock(fd, LOCK_EX) != 0 || ::fstat(fd, &opened) != 0 ||
            ::stat(bytes.constData(), &named) != 0 || opened.st_ino != named.st_ino ||
            opened.st_dev != named.st_dev) {
            ::close(fd);
            continue;
        }
        m_fd = fd;
        m_name = name;
        return true;
    }
    return fail(EEXIST);
}

bool StagedFile::place()
{
    if (m_fd < 0) {
        m_error = EBADF;
        return false;
    }
    if (::fsync(m_fd) != 0) {
        return fail(errno);
    }
    if (m_unnamed) {
        const QByteArray descriptor = QByteArray("/proc/self/fd/") + QByteArray::number(m_fd);
        for (int attempt = 0; attempt < kNameAttempts && m_name.isEmpty(); ++attempt) {
            const QString name = randomName(m_path);
            if (::linkat(AT_FDCWD, descriptor.constData(), AT_FDCWD, encoded(name).constData(),
                         AT_SYMLINK_FOLLOW) == 0) {
                m_name = name;
            } else if (errno != EEXIST) {
                return fail(errno);
            }
        }
        if (m_name.isEmpty()) {
            return fail(EEXIST);
        }
        m_unnamed = false;
    }
    if (::rename(encoded(m_name).constData(), encoded(m_path).constData()) != 0) {
        return fail(errno);
    }
    m_name.clear();
    ::close(m_fd);
    m_fd = -1;
    if (!syncFolder(folderOf(m_path))) {
        m_error = errno;
        return false;
    }
    return true;
}

void StagedFile::discard()
{
    if (!m_name.isEmpty()) {
        ::unlink(encoded(m_name).constData());
        m_name.clear();
    }
    if (m_fd >= 0) {
        ::close(m_fd);
        m_fd = -1;
    }
    m_unnamed = false;
}

void StagedFile::removeLeftovers(const QString& path)
{
    const QFileInfo target(path);
    const QString stem = target.fileName() + kInfix;
    const QDir folder = target.absoluteDir();
    const QStringList names =
        folder.entryList({stem + QStringLiteral("*")}, QDir::Files | QDir::Hidden | QDir::System);
    for (const QString& name : names) {
        if (name.size() != stem.size() + kNameLetters ||
            !std::all_of(name.cbegin() + stem.size(), name.cend(), isLetterOrDigit)) {
            continue;
        }
        const QByteArray bytes = encoded(folder.filePath(name));
        const int fd = ::open(bytes.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) {
            continue;
        }
        // A writer holds its file's lock until the file is in place: a file
        // whose lock is free was left by a writer that died.
        struct stat opened = {};
        struct stat named = {};
        if (::fstat(fd, &opened) == 0 && S_ISREG(opened.st_mode) && opened.st_uid == ::geteuid() &&
            ::flock(fd, LOCK_EX | LOCK_NB) == 0 && ::lstat(bytes.constData(), &named) == 0 &&
            named.st_ino == opened.st_ino && named.st_dev == opened.st_dev) {
            ::unlink(bytes.constData());
        }
        ::close(fd);
    }
}

} // namespace brackwen

#include "files/FileReplacement.h"

#include <QFile>
#include <QFileInfo>
#include <QStringList>
#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace brackwen {

namespace {

// As many links as the system follows in one path.
constexpr int kMostLinks = 40;

QString joined(const QString& folder, const QString& name)
{
    return folder == u'/' ? u'/' + name : folder + u'/' + name;
}

QString parentOf(const QString& folder)
{
    const qsizetype slash = folder.lastIndexOf(u'/');
    return slash <= 0 ? QStringLiteral("/") : folder.left(slash);
}

} // namespace

void ignoreFileSizeLimitSignal()
{
    std::signal(SIGXFSZ, SIG_IGN);
}

QString systemErrorText(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

std::optional<QString> followLinks(const QString& path, QString& refusal)
{
    // Each part of the path in turn, from the root: a link is replaced by
    // what it holds, so that every link on the way is judged, as the system
    // judges each link it follows. What follows a part that is not there is
    // taken as it stands.
    QStringList pending = QFileInfo(path).absoluteFilePath().split(u'/', Qt::SkipEmptyParts);
    QString current = QStringLiteral("/");
    int links = 0;
    while (!pending.isEmpty()) {
        const QString part = pending.takeFirst();
        if (part == u".") {
            continue;
        }
        if (part == u"..") {
            current = parentOf(current);
            continue;
        }
        const QString next = joined(current, part);
        const QByteArray name = QFile::encodeName(next);
        struct stat link = {};
        if (::lstat(name.constData(), &link) != 0 || !S_ISLNK(link.st_mode)) {
            current = next;
            continue;
        }
        if (++links > kMostLinks) {
            refusal = systemErrorText(ELOOP);
            return std::nullopt;
        }
        struct stat folder = {};
        if (::stat(QFile::encodeName(current).constData(), &folder) == 0 &&
            (folder.st_mode & S_ISVTX) != 0 && (folder.st_mode & S_IWOTH) != 0 &&
            link.st_uid != ::geteuid() && link.st_uid != folder.st_uid) {
            refusal = QStringLiteral("\"%1\" is a symbolic link that another user put into the "
                                     "shared folder \"%2\", which is not followed: it could lead "
                                     "to any of your files. Remove the link or choose another "
                                     "file")
                          .arg(next, current);
            return std::nullopt;
        }
        QByteArray held(std::max<qsizetype>(qsizetype(link.st_size) + 1, 4096), '\0');
        const ssize_t length = ::readlink(name.constData(), held.data(), std::size_t(held.size()));
        if (length < 0) {
            refusal = systemErrorText(errno);
            return std::nullopt;
        }
        const QString content = QFile::decodeName(held.left(length));
        if (content.startsWith(u'/')) {
            current = QStringLiteral("/");
        }
        pending = content.split(u'/', Qt::SkipEmptyParts) + pending;
    }
    return current;
}

FileReplacement::FileReplacement(QString path) : m_path(std::move(path)) {}

FileReplacement::~FileReplacement()
{
    cancel();
}

void FileReplacement::fail(int error)
{
    setErrorString(systemErrorText(error));
}

bool FileReplacement::create()
{
    QString refusal;
    const std::optional<QString> target = followLinks(m_path, refusal);
    if (!target) {
        setErrorString(refusal);
        return false;
    }
    m_path = *target;
    const QByteArray name = QFile::encodeName(m_path);
    struct stat existing = {};
    m_replacing = ::stat(name.constData(), &existing) == 0;
    if (m_replacing && S_ISDIR(existing.st_mode)) {
        setErrorString(QStringLiteral("it is a folder"));
        return false;
    }
    if (m_replacing && !S_ISREG(existing.st_mode)) {
        setErrorString(QStringLiteral("it is not a regular file (a FIFO, a device or a socket), "
                                      "which would be replaced by one"));
        return false;
    }
    m_mode = existing.st_mode & 07777;
    m_owner = existing.st_uid;
    m_group = existing.st_gid;
    // An export killed before it put its file in place may have left one
    // holding every account in clear.
    StagedFile::removeLeftovers(m_path);
    m_file.emplace(m_path);
    if (!m_file->create()) {
        fail(m_file->error());
        m_file.reset();
        return false;
    }
    return QIODevice::open(QIODevice::WriteOnly | QIODevice::Unbuffered);
}

qint64 FileReplacement::readData(char*, qint64)
{
    return -1;
}

qint64 FileReplacement::writeData(const char* data, qint64 size)
{
    if (!m_file) {
        return -1;
    }
    qint64 written = 0;
    while (written < size) {
        const ssize_t n =
            ::write(m_file->descriptor(), data + written, static_cast<std::size_t>(size - written));
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            fail(errno);
            return -1;
        }
        written += n;
    }
    return written;
}

bool FileReplacement::commit()
{
    if (!m_file) {
        return false;
    }
    const auto stop = [this](int error) {
        cancel();
        fail(error);
        return false;
    };
    const int fd = m_file->descriptor();
    if (m_replacing) {
        // The replaced file's owner and group where the program may set them
        // (only root may give a file away; a member of the group may keep it),
        // then its permission bits, which a change of owner may have cleared.
        if (::fchown(fd, m_owner, m_group) != 0) {
            [[maybe_unused]] const int ignored = ::fchown(fd, uid_t(-1), m_group);
        }
        if (::fchmod(fd, m_mode) != 0) {
            return stop(errno);
        }
    }
    if (!m_file->place()) {
        return stop(m_file->error());
    }
    m_file.reset();
    QIODevice::close();
    return true;
}

void FileReplacement::cancel()
{
    m_file.reset();
    if (isOpen()) {
        QIODevice::close();
    }
}

} // namespace brackwen

#include "exchange/FileReplacement.h"

#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace brackwen {

namespace {

// Attempts at a free name for the new file before giving up.
constexpr int kNameAttempts = 100;

QString temporaryName(const QString& target)
{
    static const char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    QString name = target + u'.';
    for (int i = 0; i < 6; ++i) {
        name +=
            QLatin1Char(kLetters[QRandomGenerator::global()->bounded(int(sizeof(kLetters) - 1))]);
    }
    return name;
}

// The file a path names once symbolic links are followed: the file it finally
// reaches, or for a link to a file not yet there, the link's own target.
QString followLinks(const QString& path)
{
    const QFileInfo info(path);
    if (!info.isSymLink()) {
        return path;
    }
    const QString canonical = info.canonicalFilePath();
    return canonical.isEmpty() ? info.symLinkTarget() : canonical;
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
    m_path = followLinks(m_path);
    const QByteArray target = QFile::encodeName(m_path);
    struct stat existing = {};
    const bool exists = ::stat(target.constData(), &existing) == 0;
    if (exists && S_ISDIR(existing.st_mode)) {
        setErrorString(QStringLiteral("it is a folder"));
        return false;
    }
    if (exists && !S_ISREG(existing.st_mode)) {
        setErrorString(QStringLiteral("it is not a regular file (a FIFO, a device or a socket), "
                                      "which would be replaced by one"));
        return false;
    }
    for (int attempt = 0; attempt < kNameAttempts && m_fd < 0; ++attempt) {
        m_temporary = temporaryName(m_path);
        m_fd = ::open(QFile::encodeName(m_temporary).constData(),
                      O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode_t(m_newFileMode));
        if (m_fd < 0 && errno != EEXIST) {
            break;
        }
    }
    if (m_fd < 0) {
        fail(errno);
        m_temporary.clear();
        return false;
    }
    if (exists) {
        // The replaced file's owner and group where the program may set them
        // (only root may give a file away; a member of the group may keep it),
        // then its permission bits, which a change of owner may have cleared.
        if (::fchown(m_fd, existing.st_uid, existing.st_gid) != 0) {
            [[maybe_unused]] const int ignored = ::fchown(m_fd, uid_t(-1), existing.st_gid);
        }
        if (::fchmod(m_fd, existing.st_mode & 07777) != 0) {
            fail(errno);
            cancel();
            return false;
        }
    }
    return QIODevice::open(QIODevice::WriteOnly | QIODevice::Unbuffered);
}

qint64 FileReplacement::readData(char*, qint64)
{
    return -1;
}

qint64 FileReplacement::writeData(const char* data, qint64 size)
{
    qint64 written = 0;
    while (written < size) {
        const ssize_t n = ::write(m_fd, data + written, static_cast<std::size_t>(size - written));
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
    if (m_fd < 0) {
        return false;
    }
    const auto stop = [this](int error) {
        fail(error);
        const QString reason = errorString();
        cancel();
        setErrorString(reason);
        return false;
    };
    if (::fsync(m_fd) != 0) {
        return stop(errno);
    }
    const int fd = m_fd;
    m_fd = -1;
    if (::close(fd) != 0) {
        return stop(errno);
    }
    if (::rename(QFile::encodeName(m_temporary).constData(),
                 QFile::encodeName(m_path).constData()) != 0) {
        return stop(errno);
    }
    m_temporary.clear();
    QIODevice::close();
    return true;
}

void FileReplacement::cancel()
{
    if (m_fd >= 0) {
        ::close(m_fd);
        m_fd = -1;
    }
    if (!m_temporary.isEmpty()) {
        ::unlink(QFile::encodeName(m_temporary).constData());
        m_temporary.clear();
    }
    if (isOpen()) {
        QIODevice::close();
    }
}

} // namespace brackwen

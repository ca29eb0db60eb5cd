#include "sync/FolderLock.h"

#include "exchange/ExchangeError.h"
#include "files/FileReplacement.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QThread>
#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace brackwen {

FolderLock::FolderLock(const QString& folder, int waitMilliseconds)
{
    const QString path = QDir(folder).filePath(fileName());
    const QByteArray name = QFile::encodeName(path);
    // The lock file holds nothing; another user who may read it may lock it too.
    m_fd = ::open(name.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (m_fd < 0 && errno == EACCES) {
        m_fd = ::open(name.constData(), O_RDONLY | O_CLOEXEC);
    }
    if (m_fd < 0) {
        throw ExchangeError(QStringLiteral("The lock file %1 could not be opened: %2.")
                                .arg(QDir::toNativeSeparators(path), systemErrorText(errno)));
    }
    QElapsedTimer waited;
    waited.start();
    while (::flock(m_fd, LOCK_EX | LOCK_NB) != 0) {
        const int error = errno;
        if (error != EWOULDBLOCK && error != EINTR) {
            ::close(m_fd);
            throw ExchangeError(QStringLiteral("The lock file %1 could not be locked: %2.")
                                    .arg(QDir::toNativeSeparators(path), systemErrorText(error)));
        }
        if (waited.elapsed() >= waitMilliseconds) {
            ::close(m_fd);
            throw ExchangeError(QStringLiteral("Another sync of the folder %1 is running (it "
                                               "holds %2); nothing was changed. Try again once "
                                               "it has ended.")
                                    .arg(QDir::toNativeSeparators(folder), fileName()));
        }
        QThread::msleep(50);
    }
}

FolderLock::~FolderLock()
{
    if (m_fd >= 0) {
        ::close(m_fd);
    }
}

} // namespace brackwen

/*
 * Takes an exclusive flock() on a lock file in the folder, polling until it is free or the wait
 * runs out, and keeps the descriptor open for the object's lifetime. The destructor closes it,
 * which drops the lock.
 */
#include "sync/FolderLock.h"

#include "exchange/ExchangeError.h"
#include "files/FileReplacement.h"
#include "files/FolderFile.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QThread>
#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace brackwen {

FolderLock::FolderLock(const QString& folder, int waitMilliseconds, Missing missing)
{
    const QString path = QDir(folder).filePath(fileName());
    // The lock file holds nothing; another user who may read it may lock it
    // too. A link or anything but a regular file in its place is refused.
    FileRefusal refusal;
    // The file is made only for Missing::Create.
    const int create = missing == Missing::Create ? O_CREAT : 0;
    std::optional<FileHandle> file = openFolderFile(path, O_RDWR | create, refusal, nullptr, 0644);
    // Without write permission the file is opened read-only; flock() works on a read-only
    // descriptor.
    if (!file && refusal.error == EACCES) {
        file = openFolderFile(path, O_RDONLY, refusal);
    }
    // With GoUnlocked a missing file leaves m_fd at -1, so held() is false.
    if (!file && missing == Missing::GoUnlocked && refusal.missing()) {
        return;
    }
    if (!file) {
        throw ExchangeError(QStringLiteral("The lock file %1 could not be opened: %2.")
                                .arg(QDir::toNativeSeparators(path), refusal.reason));
    }
    m_fd = file->release();
    QElapsedTimer waited;
    waited.start();
    // Non-blocking tries every 50 ms; an interrupted call is tried again.
    while (::flock(m_fd, LOCK_EX | LOCK_NB) != 0) {
        const int error = errno;
        if (error != EWOULDBLOCK && error != EINTR) {
            ::close(m_fd);
            throw ExchangeError(QStringLiteral("The lock file %1 could not be locked: %2.")
                                    .arg(QDir::toNativeSeparators(path), systemErrorText(error)));
        }
        // Past the wait the descriptor is closed and the run is refused.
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

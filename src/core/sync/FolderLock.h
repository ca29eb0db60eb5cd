#pragma once

#include <QString>

namespace brackwen {

// A lock in a folder that one process holds at a time: the file
// brackwen-sync.lock there, locked with flock(). The system lets go of it when
// its holder ends in any way, also when killed.
class FolderLock
{
public:
    // Takes the lock of folder, waiting up to waitMilliseconds while another
    // process holds it. Throws ExchangeError, naming the folder, when the lock
    // file cannot be opened or the lock stays taken.
    FolderLock(const QString& folder, int waitMilliseconds);
    ~FolderLock();
    FolderLock(const FolderLock&) = delete;
    FolderLock& operator=(const FolderLock&) = delete;

    static QString fileName() { return QStringLiteral("brackwen-sync.lock"); }

private:
    int m_fd = -1;
};

} // namespace brackwen

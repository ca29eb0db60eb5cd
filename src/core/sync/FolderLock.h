#pragma once

#include <QString>

namespace brackwen {

// A lock in a folder that one process holds at a time: the file
// brackwen-sync.lock there, locked with flock(). The system lets go of it when
// its holder ends in any way, also when killed.
class FolderLock
{
public:
    // Whether the lock file is made when missing: a run that changes nothing
    // (a dry run) leaves the folder as it is, and then locks only when the
    // file is there already.
    enum class Missing
    {
        Create,
        GoUnlocked,
    };

    // Takes the lock of folder, waiting up to waitMilliseconds while another
    // process holds it. Throws ExchangeError, naming the folder, when the lock
    // file cannot be opened or the lock stays taken.
    FolderLock(const QString& folder, int waitMilliseconds, Missing missing = Missing::Create);
    ~FolderLock();
    FolderLock(const FolderLock&) = delete;
    FolderLock& operator=(const FolderLock&) = delete;

    static QString fileName() { return QStringLiteral("brackwen-sync.lock"); }

    // False when the lock file was missing and left so: nothing is locked.
    bool held() const { return m_fd >= 0; }

private:
    int m_fd = -1;
};

} // namespace brackwen

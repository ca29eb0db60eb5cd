#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <optional>
#include <sys/stat.h>
#include <sys/types.h>

namespace brackwen {

// An open file descriptor, closed when dropped.
class FileHandle
{
public:
    FileHandle() = default;
    explicit FileHandle(int fd) : m_fd(fd) {}
    ~FileHandle();
    FileHandle(FileHandle&& other) noexcept : m_fd(other.m_fd) { other.m_fd = -1; }
    FileHandle& operator=(FileHandle&& other) noexcept;
    FileHandle(const FileHandle&) = delete;
    FileHandle& operator=(const FileHandle&) = delete;

    int fd() const { return m_fd; }
    bool isOpen() const { return m_fd >= 0; }
    // Gives the descriptor up without closing it.
    int release();

private:
    int m_fd = -1;
};

// What a file of this mode is, for messages: "a folder", "a named pipe
// (FIFO)", "a symbolic link", ...
QString fileKindText(mode_t mode);

// Why a file of a folder was not opened: the system's error (ENOENT for a
// file that is not there), and a sentence fit to follow "... because".
struct FileRefusal
{
    int error = 0;
    QString reason;

    bool missing() const;
};

// Opens a file of a folder that other users and programs write too, such as a
// game server's account folder. A symbolic link at the path is refused, not
// followed (it could lead anywhere, /etc/shadow as well as another user's
// file), and so is anything but a regular file: a FIFO, a device, a socket or
// a folder is refused at once and never waited on. flags are open()'s (the
// access mode, O_APPEND, O_CREAT | O_EXCL for a new file made with mode);
// status receives the opened file's fstat(). Gives nothing and fills refusal
// when the file cannot be had.
std::optional<FileHandle> openFolderFile(const QString& path, int flags, FileRefusal& refusal,
                                         struct stat* status = nullptr, mode_t mode = 0600);

// Reads the whole of an open file from its start. False (with the errno in
// error) when a read fails.
bool readWhole(int fd, QByteArray& into, int& error);

// Appends bytes to a file opened with O_APPEND in one write (continued only
// where the system took part of it) and syncs them to disk, so that another
// program appending at the same time never lands inside them. False (with the
// errno in error) when the write or the sync fails.
bool appendSynced(int fd, QByteArrayView bytes, int& error);

// Syncs a folder's entries to disk (after a file was made in it).
bool syncFolder(const QString& folder, int& error);

} // namespace brackwen

#pragma once

#include "files/FolderFile.h"

#include <QByteArray>
#include <QString>

namespace brackwen {

// The bytes of an account file, read in pieces from the start, as often as
// the import needs: a regular file, opened once (a file put in its place
// meanwhile is not seen), or bytes held in memory.
class AccountFileSource
{
public:
    // Opens the file at path for reading. Throws ExchangeError, naming the
    // path, when it does not exist, is a folder, is no regular file (a FIFO or
    // a device is refused before anything is read from it) or cannot be read.
    explicit AccountFileSource(const QString& path);
    // A regular file already opened (see openFolderFile()), read from its
    // start; path names it in messages.
    AccountFileSource(const QString& path, FileHandle file);
    // Bytes held in memory.
    static AccountFileSource fromBytes(QByteArray content);

    ~AccountFileSource();
    AccountFileSource(AccountFileSource&& other) noexcept;
    AccountFileSource& operator=(AccountFileSource&&) = delete;
    AccountFileSource(const AccountFileSource&) = delete;
    AccountFileSource& operator=(const AccountFileSource&) = delete;

    // Reads up to max bytes where the last read ended; fewer only at the end,
    // 0 there. Throws ExchangeError naming the system's reason.
    qsizetype read(char* data, qsizetype max);
    // Goes back to the first byte.
    void rewind() { m_offset = m_begin; }

    // Another reader of the bytes from begin up to end, on a descriptor of
    // its own, so that it can be read on another thread. Throws ExchangeError
    // when the descriptor cannot be had.
    AccountFileSource range(qint64 begin, qint64 end) const;
    // Where the next read starts.
    qint64 offset() const { return m_offset; }

    // The file's path; empty for bytes in memory.
    const QString& path() const { return m_path; }
    // The size when opened.
    qint64 size() const { return m_size; }

    // The file as messages name it: "\"PATH\"", or "This" for bytes in memory.
    QString shownName() const;

private:
    AccountFileSource() = default;

    QString m_path;
    int m_fd = -1;
    QByteArray m_content;
    qint64 m_size = 0;
    qint64 m_begin = 0;
    qint64 m_offset = 0;
    qint64 m_end = -1; // the end of a range; -1 reads to the end of the file
};

} // namespace brackwen

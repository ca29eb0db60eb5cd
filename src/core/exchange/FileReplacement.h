#pragma once

#include <QIODevice>
#include <QString>

namespace brackwen {

// Makes a write past the process's file-size limit fail with "File too large"
// instead of ending the process with SIGXFSZ. Called once at the start of each
// program; calling it again does no harm.
void ignoreFileSizeLimitSignal();

// The system's text for an errno value ("No space left on device").
QString systemErrorText(int error);

// A new file written beside its target and put in the target's place only by
// commit(), so that a reader of the target sees either the old file, whole, or
// the new one, whole.
//
// The target is the file a path names after symbolic links are followed. When
// it exists, the new file takes its permission bits and, where the program may
// set them, its owner and group. A failed write, sync or rename keeps the
// system's reason in errorString(); dropping the object without commit()
// removes the new file.
class FileReplacement : public QIODevice
{
public:
    explicit FileReplacement(QString path);
    ~FileReplacement() override;
    FileReplacement(const FileReplacement&) = delete;
    FileReplacement& operator=(const FileReplacement&) = delete;

    // The permission bits of the new file when there is no file to take them
    // from (before the process's umask; 0666 unless set).
    void setModeOfNewFile(unsigned mode) { m_newFileMode = mode; }

    // Creates the new file. Returns false (see errorString()) when it cannot.
    bool create();

    // Syncs the new file to disk and renames it over the target.
    bool commit();
    // Removes the new file; the target stays as it was.
    void cancel();

    bool isSequential() const override { return true; }

protected:
    qint64 readData(char* data, qint64 maxSize) override;
    qint64 writeData(const char* data, qint64 size) override;

private:
    void fail(int error);

    QString m_path; // the target, links followed
    QString m_temporary;
    int m_fd = -1;
    unsigned m_newFileMode = 0666;
};

} // namespace brackwen

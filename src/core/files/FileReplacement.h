#pragma once

#include "data/StagedFile.h"

#include <QIODevice>
#include <QString>
#include <optional>
#include <sys/types.h>

namespace brackwen {

// Makes a write past the process's file-size limit fail with "File too large"
// instead of ending the process with SIGXFSZ. Called once at the start of each
// program; calling it again does no harm.
void ignoreFileSizeLimitSignal();

// The system's text for an errno value ("No space left on device").
QString systemErrorText(int error);

// The file a path names once symbolic links are followed (for a link to a file
// not yet there, the file it would be), each link followed only as the
// system's protection of shared folders allows: a link in a sticky folder
// that every user may write (/tmp) is followed only when it belongs to this
// user or to the folder's owner, since another user's link there could lead
// to any of this user's files. Otherwise gives nothing and says why in refusal.
std::optional<QString> followLinks(const QString& path, QString& refusal);

// A new file written beside its target and put in the target's place only by
// commit(), so that a reader of the target sees either the old file, whole, or
// the new one, whole (see StagedFile).
//
// The target is the file a path names after symbolic links are followed
// (followLinks()). The new file is readable by its owner alone while it is
// written; when the target exists, it takes the target's permission bits and,
// where the program may set them, its owner and group, else it stays so. A new
// file left by an earlier writer that was killed is removed. A failed write,
// sync or rename keeps the system's reason in errorString(); dropping the
// object without commit() removes the new file.
class FileReplacement : public QIODevice
{
public:
    explicit FileReplacement(QString path);
    ~FileReplacement() override;
    FileReplacement(const FileReplacement&) = delete;
    FileReplacement& operator=(const FileReplacement&) = delete;

    // Creates the new file. Returns false (see errorString()) when it cannot.
    bool create();

    // Syncs the new file to disk, renames it over the target and syncs the folder.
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
    std::optional<StagedFile> m_file;
    // The target's mode, owner and group when it exists.
    bool m_replacing = false;
    mode_t m_mode = 0;
    uid_t m_owner = 0;
    gid_t m_group = 0;
};

} // namespace brackwen

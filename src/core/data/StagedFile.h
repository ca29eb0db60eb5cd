#pragma once

#include <QString>
#include <sys/types.h>

namespace brackwen {

// A new file that takes the place of a path only once it is complete, so that
// a reader of the path sees the old file or the new one, whole, and a power
// loss keeps one of them.
//
// The file is made in the path's folder, readable and writable by its owner
// alone, and without a name where the file system allows (Linux's O_TMPFILE):
// a process killed while writing it leaves nothing behind. Where it does not,
// the file has a name of its own beside the path (PATH.partial-XXXXXX) and
// holds a lock while it is written; removeLeftovers() removes such files
// that no living writer holds. place() syncs the file, gives it a name of
// its own, renames it over the path and syncs the folder. Dropped without
// place(), the file is removed.
class StagedFile
{
public:
    // path: the file to replace or create, symbolic links already followed.
    explicit StagedFile(QString path);
    ~StagedFile();
    StagedFile(const StagedFile&) = delete;
    StagedFile& operator=(const StagedFile&) = delete;

    // Makes the new file. False, with the system's reason in error(), when
    // it cannot be made.
    bool create();
    // The open file, to write into; -1 before create() and after place().
    int descriptor() const { return m_fd; }
    const QString& path() const { return m_path; }

    // Syncs the file to disk and puts it in the path's place, then syncs the
    // folder. False, with the reason in error(), when any step fails; the new
    // file is then gone and the path holds what it held.
    bool place();
    // Removes the new file; the path stays as it was.
    void discard();

    // The errno value of the last failure.
    int error() const { return m_error; }
    // Its text ("No space left on device").
    QString errorText() const;

    // Removes the files beside path that writers of path killed before they
    // put theirs in place left behind: files named as this class names them,
    // owned by this user, that no writer holds any more.
    static void removeLeftovers(const QString& path);

private:
    bool fail(int error);
    bool createNamed();

    QString m_path;
    QString m_name; // the new file's name while it has one
    int m_fd = -1;
    bool m_unnamed = false;
    int m_error = 0;
};

// Syncs a folder, so that a rename or a new name in it survives a power loss.
// Returns false with errno set when it fails.
bool syncFolder(const QString& folder);

} // namespace brackwen

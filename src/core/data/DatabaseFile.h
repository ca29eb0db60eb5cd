#pragma once

#include <QString>
#include <memory>

namespace brackwen {

class StagedFile;

// What only an account database kept in a file of its own offers: its path,
// whether another program replaced the file meanwhile, and copies of it. A
// server database has none of these (Database::file() gives nothing).
class DatabaseFile
{
public:
    virtual ~DatabaseFile() = default;

    // The path the file was opened by.
    virtual QString filePath() const = 0;
    // True when path names this file: the same file after links are followed,
    // also through another name (a symbolic or hard link).
    virtual bool usesFile(const QString& path) const = 0;
    // True when path names one of the files the database engine keeps beside
    // the database while it writes (NAME-journal, NAME-wal, NAME-shm), whether
    // it is there now or not.
    virtual bool isCompanion(const QString& path) const = 0;
    // True when the path no longer names the file that was opened: another
    // program moved, deleted or replaced it. Writes are refused then, and
    // only a new connection reaches the file now there.
    virtual bool fileReplaced() const = 0;
    // Whether the file is encrypted.
    virtual bool encrypted() const = 0;

    // Makes a copy of the whole database beside its file, as its path plus
    // suffix (replacing an older copy there), with the same encryption, and
    // returns where it is. Takes the database's read lock for the copy when
    // no transaction holds a lock already. Throws DatabaseError (Io) naming the
    // reason when the copy cannot be made, leaving no partial file behind,
    // (Replaced) when the file is no longer the one opened, and (Busy) when
    // another program holds the write lock beyond the wait.
    virtual QString copyBeside(const QString& suffix) const = 0;
    // The same copy, made inside the open transaction, which holds the write
    // lock and has changed nothing yet: the copy is the database as the
    // transaction found it. It takes the place of path plus suffix only by
    // its place(), to be called once the transaction has committed; dropped
    // without, it leaves no trace and an older copy as it was. Throws as
    // copyBeside() does, before anything is written.
    virtual std::unique_ptr<StagedFile> stageCopyBeside(const QString& suffix) const = 0;
    // Copies the whole database into a new file at path, encrypted with the
    // same key, and puts it in place (replacing an older file there) only once
    // the copy is complete. The copy gets the permission bits of the database
    // file. Throws as copyBeside() does.
    virtual void backupTo(const QString& path) const = 0;

protected:
    DatabaseFile() = default;
    DatabaseFile(const DatabaseFile&) = default;
    DatabaseFile& operator=(const DatabaseFile&) = default;
};

} // namespace brackwen

#pragma once

#include <QString>

namespace brackwen {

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
    // True when the path no longer names the file that was opened: another
    // program moved, deleted or replaced it. Writes are refused then, and
    // only a new connection reaches the file now there.
    virtual bool fileReplaced() const = 0;
    // Whether the file is encrypted.
    virtual bool encrypted() const = 0;

    // Makes a copy of the whole database beside its file, as its path plus
    // suffix (replacing an older copy there), with the same encryption, and
    // returns where it is. Throws DatabaseError (Io) naming the reason when the
    // copy cannot be made, leaving no partial file behind, and (Replaced) when
    // the file is no longer the one opened.
    virtual QString copyBeside(const QString& suffix) const = 0;
    // Copies the whole database into a new file at path, encrypted with the
    // same key, and puts it in place (replacing an older file there) only once
    // the copy is complete and readable. The copy gets the permission bits of
    // the database file. Throws DatabaseError (Io) naming the reason, leaving
    // no partial file behind.
    virtual void backupTo(const QString& path) const = 0;

protected:
    DatabaseFile() = default;
    DatabaseFile(const DatabaseFile&) = default;
    DatabaseFile& operator=(const DatabaseFile&) = default;
};

} // namespace brackwen

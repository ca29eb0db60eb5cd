#pragma once

#include "data/StagedFile.h"

#include <QString>
#include <memory>

namespace brackwen {

// The file a connection opened: its path, and its device and inode when they
// were known at the open (0 when not).
struct OpenedFile
{
    QString path;
    quint64 device = 0;
    quint64 inode = 0;
};

// Copies the bytes of an open database file into a new file that will take
// the place of target (see StagedFile), synced to disk and with the database
// file's permission bits. The caller holds a lock that keeps every other
// program from changing the file (its bytes are then one consistent state of
// the database, encrypted as it is) and puts the copy in place.
//
// Throws DatabaseError: Replaced when the path names another file than the one
// opened; Io naming the system's reason ("No space left on device", "Is a
// directory" for a folder at target) when the copy cannot be made, leaving no
// file behind.
std::unique_ptr<StagedFile> stageFileCopy(const OpenedFile& file, const QString& target);

} // namespace brackwen

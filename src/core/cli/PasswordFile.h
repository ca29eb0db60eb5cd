#pragma once

#include <QString>

namespace brackwen {

// The name of the environment variable that names a file holding the
// database password (for services, which are given no terminal).
inline const char* const kPasswordFileVariable = "BRACKWEN_DB_PASSWORD_FILE";

// Reads a database password from the file at path: its first line, without
// the line end. Refuses, with a one-line message naming the file (never the
// password) and saying how to put it right:
// - a symbolic link (the last part of the path is not followed), so that no
//   one who may change a link can point the program at another file;
// - anything but a regular file (a folder, a named pipe, a device, a socket),
//   at once: nothing waits for a writer at the other end of a pipe;
// - a file owned by neither the user the program runs as nor root;
// - a file with any permission for its group or other users;
// - a file that cannot be opened or read.
// The checks are made on the opened file itself, so that the file cannot be
// swapped between a check and the read. Returns false and sets error then.
bool readPasswordFile(const QString& path, QString& password, QString& error);

} // namespace brackwen

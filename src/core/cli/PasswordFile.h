#pragma once

#include <QString>

namespace brackwen {

// The name of the environment variable that names a file holding the
// database password (for services, which are given no terminal).
inline const char* const kPasswordFileVariable = "BRACKWEN_DB_PASSWORD_FILE";

// Reads a database password from the file at path: its first line, without
// the line end. Refuses, with a message naming the file (never the password),
// a file that cannot be read or that users other than its owner may read.
// Returns false and sets error then.
bool readPasswordFile(const QString& path, QString& password, QString& error);

} // namespace brackwen

#pragma once

#include <QString>

namespace brackwen {

// The chooser filter of the Open Database dialog's "..." and of File >
// "Open...": the account databases this program opens (SQLite files, and the
// copies an import leaves beside them) first, then Access databases (whose
// accounts are brought into a new account database), then every file.
inline const QString kDatabaseFileFilter =
    QStringLiteral("Account Database (*.db)|*.db;*.sqlite;*.sqlite3;*.before-import|"
                   "Microsoft Access Database (*.mdb)|*.mdb;*.accdb|All Files (*)|*");

} // namespace brackwen

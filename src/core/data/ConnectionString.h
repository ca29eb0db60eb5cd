#pragma once

#include <QString>
#include <optional>

namespace brackwen {

struct ConnectionSettings
{
    QString provider;
    QString dataSource;              // the database file's path
    std::optional<QString> password; // absent when no password key was given
};

// Builds "Provider=Microsoft.Jet.OLEDB.4.0;Data Source=<path>;Persist Security Info=False;"
// followed by "Jet OLEDB:Database Password=<password>" only for a non-empty password.
// A value that holds ';' or starts with a double quote or a blank is enclosed in
// double quotes with inner quotes doubled, so no typed text can add another key.
QString buildConnectionString(const QString& path, const QString& password);

// Parses a connection string built above (keys matched without regard to case).
ConnectionSettings parseConnectionString(const QString& connectionString);

} // namespace brackwen

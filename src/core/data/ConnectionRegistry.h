#pragma once

#include "data/ConnectionString.h"
#include "data/Database.h"

#include <QString>
#include <map>
#include <memory>

namespace brackwen {

// Hands out one open connection per database (file or server database), so that the data sources of
// the program share it. Holds the connections weakly: a file is closed when no
// source uses it any more.
class ConnectionRegistry
{
public:
    // Opens (or reuses) the database the settings name. A reused connection is
    // only handed out for the same password. Throws DatabaseError.
    std::shared_ptr<Database> acquire(const ConnectionSettings& settings);

    void setLocale(const QLocale& locale) { m_locale = locale; }

private:
    struct Entry
    {
        std::weak_ptr<Database> db;
        std::optional<QString> password;
    };
    std::map<QString, Entry> m_open; // by canonical path or server address
    QLocale m_locale; // the default locale: the system's unless the program sets another
};

} // namespace brackwen

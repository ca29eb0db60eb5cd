#pragma once

#include "data/ConnectionString.h"
#include "data/Session.h"

#include <QLocale>
#include <QString>
#include <map>
#include <memory>

namespace brackwen {

// Hands out the one session of each database (file or server database), so
// that every data source of the program goes through it. Holds the sessions
// weakly: a file is closed when no source uses it any more.
class SessionRegistry
{
public:
    // The session of the database the settings name: the one open, when the
    // same password opened it, else a new one. Throws DatabaseError.
    std::shared_ptr<Session> acquire(const ConnectionSettings& settings);

    void setLocale(const QLocale& locale) { m_locale = locale; }

private:
    struct Entry
    {
        std::weak_ptr<Session> session;
        std::optional<QString> password;
    };
    std::map<QString, Entry> m_open; // by canonical path or server address
    QLocale m_locale; // the default locale: the system's unless the program sets another
};

} // namespace brackwen

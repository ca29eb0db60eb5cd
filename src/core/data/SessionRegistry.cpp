#include "data/SessionRegistry.h"

#include "data/ServerAddress.h"

#include <QFileInfo>

namespace brackwen {

namespace {

// An empty password stands for none: such a file is not encrypted.
std::optional<QString> effectivePassword(const std::optional<QString>& password)
{
    if (password && password->isEmpty()) {
        return std::nullopt;
    }
    return password;
}

} // namespace

std::shared_ptr<Session> SessionRegistry::acquire(const ConnectionSettings& settings)
{
    const std::optional<QString> password = effectivePassword(settings.password);
    // One key per database: a file's canonical path, a server address in its
    // canonical form.
    const QString canonical = isServerName(settings.dataSource)
                                  ? serverAddressText(parseServerAddress(settings.dataSource))
                                  : QFileInfo(settings.dataSource).canonicalFilePath();

    // Forget the sessions that no source holds any more.
    for (auto it = m_open.begin(); it != m_open.end();) {
        it = it->second.session.expired() ? m_open.erase(it) : std::next(it);
    }
    if (!canonical.isEmpty()) {
        const auto found = m_open.find(canonical);
        if (found != m_open.end() && found->second.password == password) {
            if (std::shared_ptr<Session> session = found->second.session.lock()) {
                return session;
            }
        }
    }
    // A new session checks the file and the password.
    std::shared_ptr<Session> session = Session::open(settings.dataSource, password, m_locale);
    if (!canonical.isEmpty()) {
        m_open[canonical] = Entry{session, password};
    }
    return session;
}

} // namespace brackwen

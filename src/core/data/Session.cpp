/*
 * Builds sessions that keep the name, password and locale a connection was opened with, so a lost
 * or outdated connection can be opened again with the same settings. connection() and refresh()
 * swap in the new connection. The epoch advances when the table's columns differ or when the file
 * at the path was replaced. The destructor overwrites the kept password.
 */
#include "data/Session.h"

#include "data/DatabaseFile.h"

namespace brackwen {

namespace {

// Overwrites a secret's characters before they are freed.
void wipe(std::optional<QString>& secret)
{
    if (secret) {
        secret->fill(QChar(u'\0'));
        secret.reset();
    }
}

bool sameColumns(const std::vector<TableColumn>& a, const std::vector<TableColumn>& b)
{
    // Columns match only by name and kind, position by position, so a reordering counts as a
    // change.
    if (a.size() != b.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (a[i].name != b[i].name || a[i].kind != b[i].kind) {
            return false;
        }
    }
    return true;
}

} // namespace

Session::Session(std::shared_ptr<Database> connection, std::optional<QString> password,
                 QLocale locale)
    : m_connection(std::move(connection)), m_name(m_connection->name()),
      m_password(std::move(password)), m_locale(std::move(locale))
{
}

Session::~Session()
{
    wipe(m_password);
}

std::shared_ptr<Session> Session::open(const QString& name, const std::optional<QString>& password,
                                       const QLocale& locale)
{
    std::shared_ptr<Database> connection = Database::open(name, password);
    connection->setLocale(locale);
    std::shared_ptr<Session> session(new Session(std::move(connection), password, locale));
    // Reconnects use the name exactly as given, which may differ from what the connection's name()
    // reports for messages.
    session->m_name = name;
    return session;
}

std::shared_ptr<Session> Session::over(std::shared_ptr<Database> connection)
{
    QLocale locale = connection->locale();
    return std::shared_ptr<Session>(new Session(std::move(connection), std::nullopt, locale));
}

std::shared_ptr<Database> Session::openAgain() const
{
    std::shared_ptr<Database> connection = Database::open(m_name, m_password);
    connection->setLocale(m_locale);
    return connection;
}

void Session::replaceConnection(std::shared_ptr<Database> connection)
{
    // Rows read are packed by the columns of the table they came from: a
    // table whose columns changed meanwhile is a database of its own.
    const bool sameTable = sameColumns(connection->columns(), m_connection->columns());
    m_connection = std::move(connection);
    if (!sameTable) {
        ++m_epoch;
    }
}

std::shared_ptr<Database> Session::connection()
{
    if (!m_connection->healthy()) {
        replaceConnection(openAgain());
    }
    return m_connection;
}

bool Session::fileReplaced() const
{
    const DatabaseFile* file = m_connection->file();
    return file && file->fileReplaced();
}

void Session::refresh()
{
    // Here the epoch advances without comparing columns, unlike replaceConnection(). If
    // openAgain() throws, m_connection and the epoch stay as they were.
    if (fileReplaced()) {
        // The file now at the path, whatever it holds: every source moves
        // onto it together.
        m_connection = openAgain();
        ++m_epoch;
        return;
    }
    connection();
}

DatabaseError Session::outcomeUnknown(const DatabaseError& error)
{
    // The ConnectionLost code is kept, so callers that test for it still see a lost connection,
    // while the message says the write may have happened.
    return DatabaseError(DatabaseError::Code::ConnectionLost,
                         error.message() +
                             QStringLiteral(" It is not known whether the change was stored: "
                                            "look at the account again before you repeat it."));
}

} // namespace brackwen

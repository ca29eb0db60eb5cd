#pragma once

#include "data/Database.h"
#include "data/DatabaseError.h"

#include <QLocale>
#include <QString>
#include <memory>
#include <optional>
#include <type_traits>

namespace brackwen {

// The one owner of an open account database: everything the program does with
// it (the browser, the search results, export, import) reaches the connection
// through its session.
//
// The session knows whether its connection is healthy. A server connection
// that the server closed (a restart, an idle timeout, a read that was ended)
// is made anew the next time the connection is wanted, with the session
// settings again and none of the old prepared statements; a read that meets
// the loss is run once more on the new connection, and a write only when it
// is known not to have happened (the loss came before its commit was sent,
// so the server rolled it back). When the file under the session was moved,
// deleted or replaced, refresh() moves the session onto the file now at the
// path: every source that reads through the session then reads the new file,
// and rows read before belong to an earlier epoch.
class Session
{
public:
    // Opens the database name stands for: a file path or a server address,
    // with the file's or the server user's password. Throws DatabaseError.
    static std::shared_ptr<Session> open(const QString& name,
                                         const std::optional<QString>& password,
                                         const QLocale& locale = QLocale());
    // A session over a connection already open. It connects again by the
    // connection's name without a password, which serves a plain file or a
    // server user without one.
    static std::shared_ptr<Session> over(std::shared_ptr<Database> connection);

    ~Session();
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    // The database as messages name it.
    const QString& name() const { return m_connection->name(); }
    // The connection, healthy: a lost server connection is made anew first.
    // Throws DatabaseError when it cannot be.
    Database& database() { return *connection(); }
    std::shared_ptr<Database> connection();
    // The connection as it stands, lost or not, for what needs no new one.
    const std::shared_ptr<Database>& current() const { return m_connection; }

    // Counts the moves onto another file: rows read in an earlier epoch are
    // rows of a file that is no longer the database.
    quint64 epoch() const { return m_epoch; }
    // True when the path no longer names the file the session has open.
    bool fileReplaced() const;
    // Makes the session reach what its name names now: a lost server
    // connection is made anew, and a file that was replaced is opened again
    // at its path (the epoch advances). Throws DatabaseError when that cannot
    // be done; the session then stays as it was.
    void refresh();

    // Runs work(Database&) as a read: when the connection is lost meanwhile
    // (outside a transaction), connects again and runs it once more.
    template <typename Work> auto read(Work&& work) -> std::invoke_result_t<Work&, Database&>
    {
        for (int attempt = 1;; ++attempt) {
            Database& db = database();
            const bool retry = attempt == 1 && !db.inTransaction();
            try {
                return work(db);
            } catch (const DatabaseError& error) {
                if (!retry || error.code() != DatabaseError::Code::ConnectionLost) {
                    throw;
                }
            }
        }
    }

    // Runs work(Database&) in one transaction and commits it. When the
    // connection is lost before the commit is sent, the server has rolled the
    // transaction back: it connects again and runs the work once more. A loss
    // during the commit leaves unknown whether the work was stored: that is
    // thrown as such. Inside a transaction already open nothing is retried.
    template <typename Work> auto write(Work&& work) -> std::invoke_result_t<Work&, Database&>
    {
        using Result = std::invoke_result_t<Work&, Database&>;
        for (int attempt = 1;; ++attempt) {
            Database& db = database();
            const bool retry = attempt == 1 && !db.inTransaction();
            bool committing = false;
            try {
                Transaction transaction(db);
                if constexpr (std::is_void_v<Result>) {
                    work(db);
                    committing = true;
                    transaction.commit();
                    return;
                } else {
                    Result result = work(db);
                    committing = true;
                    transaction.commit();
                    return result;
                }
            } catch (const DatabaseError& error) {
                if (error.code() != DatabaseError::Code::ConnectionLost) {
                    throw;
                }
                if (committing) {
                    throw outcomeUnknown(error);
                }
                if (!retry) {
                    throw;
                }
            }
        }
    }

private:
    Session(std::shared_ptr<Database> connection, std::optional<QString> password, QLocale locale);

    // Opens the database by the session's name again.
    std::shared_ptr<Database> openAgain() const;
    // Takes a new connection in place of the old one.
    void replaceConnection(std::shared_ptr<Database> connection);
    static DatabaseError outcomeUnknown(const DatabaseError& error);

    std::shared_ptr<Database> m_connection;
    QString m_name; // as the connection was opened by (a path or server address)
    std::optional<QString> m_password;
    QLocale m_locale;
    quint64 m_epoch = 0;
};

} // namespace brackwen

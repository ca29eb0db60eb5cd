#pragma once

#include <QString>
#include <QStringList>
#include <memory>

namespace brackwen::test {

// The throwaway MariaDB server of a test run. ctest starts one for the whole
// run (tests/support/test-mariadb.sh, folder named by BRACKWEN_TEST_MARIADB);
// a test program run on its own starts one of its own and stops it at exit.
// A server that cannot start fails the test that asks for it.
class MariaDbServer
{
public:
    static MariaDbServer& shared();
    ~MariaDbServer();
    MariaDbServer(const MariaDbServer&) = delete;
    MariaDbServer& operator=(const MariaDbServer&) = delete;

    const QString& folder() const { return m_folder; }
    QString socket() const;
    int port() const { return m_port; }
    // The CA that signed the server's certificate, and one that signed nothing.
    QString caFile() const;
    QString otherCaFile() const;

    // Runs statements, one by one, as the server's administrator.
    void administer(const QStringList& statements);
    // The values of the first column of a query run as the administrator.
    QStringList valuesOf(const QString& query);
    // Closes on the server every connection to the named database, as the
    // server does to an idle one or at a restart; returns how many it closed.
    int dropConnectionsTo(const QString& database);
    // A text as an SQL string literal.
    static QString quoted(const QString& text);

    // A name for a new database, unique in the run.
    static QString uniqueName(const QString& stem);

private:
    explicit MariaDbServer(QString folder, bool own);
    void connectAdministrator();

    QString m_folder;
    bool m_own = false;
    int m_port = 0;
    struct Admin;
    std::unique_ptr<Admin> m_admin;
};

// A database of its own on the test server, dropped with the object; with a
// password, reached by a user of its own that has every right on it.
class ServerDatabase
{
public:
    explicit ServerDatabase(const std::optional<QString>& password = std::nullopt);
    ~ServerDatabase();
    ServerDatabase(const ServerDatabase&) = delete;
    ServerDatabase& operator=(const ServerDatabase&) = delete;

    const QString& name() const { return m_name; }
    const QString& user() const { return m_user; }
    // The address over the server's socket, for this database's user.
    QString address() const;
    // The address over the loopback port, with options ("tls=on&ssl-ca=...").
    QString tcpAddress(const QString& user, const QString& options = {}) const;
    // A user of its own with the given password and rights on table Accounts
    // ("SELECT" or "SELECT, INSERT, UPDATE, DELETE"); returns the user name.
    QString addUser(const QString& stem, const QString& password, const QString& rights);

private:
    QString m_name;
    QString m_user;
};

} // namespace brackwen::test

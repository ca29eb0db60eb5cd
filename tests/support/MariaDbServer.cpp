/*
 * Runs a throwaway MariaDB server for tests and gives each test a database of its own on it.
 * shared() either attaches to the server whose folder the environment names, if that folder holds
 * a socket file, or runs the start script on a per-process temporary folder and stops it again at
 * exit. The constructor reads the port from the folder's port file and opens one administrator
 * connection as root over the socket. administer, valuesOf and dropConnectionsTo all send their
 * SQL through that one connection. ServerDatabase creates a uniquely named database on the shared
 * server, and a user when given a password, and drops the database when destroyed.
 */
#include "support/MariaDbServer.h"

#include <QAtomicInt>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>
#include <mysql.h>
#include <stdexcept>
#include <unistd.h>

#ifndef BRACKWEN_TEST_MARIADB_SCRIPT
#error "BRACKWEN_TEST_MARIADB_SCRIPT names the script that starts the test server"
#endif

namespace brackwen::test {

namespace {

[[noreturn]] void cannot(const QString& what)
{
    // Every failure of the server support ends in this exception, with the prefix naming the test
    // server as its source.
    throw std::runtime_error(("Test MariaDB server: " + what).toStdString());
}

QString runScript(const QString& command, const QString& folder)
{
    QProcess process;
    // Merging stderr into stdout lets a failure message carry everything the script printed.
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(QStringLiteral("bash"),
                  {QStringLiteral(BRACKWEN_TEST_MARIADB_SCRIPT), command, folder});
    // A run that does not end within 120 seconds is treated like a nonzero exit, with whatever
    // output it has printed so far.
    if (!process.waitForFinished(120000) || process.exitCode() != 0) {
        cannot(QStringLiteral("\"%1\" failed: %2")
                   .arg(command, QString::fromLocal8Bit(process.readAll())));
    }
    return QString::fromLocal8Bit(process.readAll());
}

} // namespace

struct MariaDbServer::Admin
{
    MYSQL* mysql = nullptr;
    ~Admin()
    {
        // Stays null when construction throws before connecting; the destructor of MariaDbServer
        // resets this before the stop script runs.
        if (mysql) {
            mysql_close(mysql);
        }
    }
};

MariaDbServer& MariaDbServer::shared()
{
    // The lambda runs on the first call only; if it throws, the static stays uninitialised and the
    // next call tries again.
    static MariaDbServer* server = [] {
        const QString named = qEnvironmentVariable("BRACKWEN_TEST_MARIADB");
        // The socket file is taken as the sign that the run's server is up; without it this
        // program starts its own server, even if a folder was named.
        if (!named.isEmpty() && QFile::exists(named + QStringLiteral("/mysqld.sock"))) {
            return new MariaDbServer(named, false);
        }
        // No server of the run: start one for this program.
        const QString folder =
            QDir::temp().filePath(QStringLiteral("brackwen-mariadb-%1").arg(getpid()));
        runScript(QStringLiteral("start"), folder);
        auto* own = new MariaDbServer(folder, true);
        // Only an owned server is deleted, and so stopped, at exit; a server of the run is never
        // deleted by this program.
        std::atexit([] { delete &MariaDbServer::shared(); });
        return own;
    }();
    return *server;
}

MariaDbServer::MariaDbServer(QString folder, bool own)
    : m_folder(std::move(folder)), m_own(own), m_admin(std::make_unique<Admin>())
{
    QFile portFile(m_folder + QStringLiteral("/port"));
    if (!portFile.open(QIODevice::ReadOnly)) {
        cannot(QStringLiteral("no port file in %1").arg(m_folder));
    }
    // A port file that is not a number gives port 0.
    m_port = portFile.readAll().trimmed().toInt();
    connectAdministrator();
}

MariaDbServer::~MariaDbServer()
{
    m_admin.reset();
    if (m_own) {
        // Destructors must not throw, so a failed stop is ignored.
        try {
            runScript(QStringLiteral("stop"), m_folder);
        } catch (const std::exception&) {
        }
    }
}

void MariaDbServer::connectAdministrator()
{
    m_admin->mysql = mysql_init(nullptr);
    const QByteArray path = socket().toLocal8Bit();
    // Host "localhost" with a socket path connects over the Unix socket, as root with no password.
    if (!mysql_real_connect(m_admin->mysql, "localhost", "root", nullptr, nullptr, 0,
                            path.constData(), 0)) {
        cannot(QStringLiteral("the administrator cannot connect: %1")
                   .arg(QString::fromUtf8(mysql_error(m_admin->mysql))));
    }
}

QString MariaDbServer::socket() const
{
    return m_folder + QStringLiteral("/mysqld.sock");
}

QString MariaDbServer::caFile() const
{
    return m_folder + QStringLiteral("/tls/ca.pem");
}

QString MariaDbServer::otherCaFile() const
{
    return m_folder + QStringLiteral("/tls/other-ca.pem");
}

QString MariaDbServer::quoted(const QString& text)
{
    QString inner = text;
    // Backslashes and quotes are doubled, so it's becomes 'it''s' and a\b becomes 'a\\b'.
    inner.replace(QStringLiteral("\\"), QStringLiteral("\\\\"));
    inner.replace(QStringLiteral("'"), QStringLiteral("''"));
    return u'\'' + inner + u'\'';
}

void MariaDbServer::administer(const QStringList& statements)
{
    for (const QString& statement : statements) {
        const QByteArray utf8 = statement.toUtf8();
        // Stops at the first failing statement; the statements before it stay applied.
        if (mysql_real_query(m_admin->mysql, utf8.constData(), utf8.size()) != 0) {
            cannot(QStringLiteral("\"%1\" failed: %2")
                       .arg(statement, QString::fromUtf8(mysql_error(m_admin->mysql))));
        }
        // Reading and freeing any result set leaves the connection ready for the next statement.
        if (MYSQL_RES* result = mysql_store_result(m_admin->mysql)) {
            mysql_free_result(result);
        }
    }
}

QStringList MariaDbServer::valuesOf(const QString& query)
{
    const QByteArray utf8 = query.toUtf8();
    if (mysql_real_query(m_admin->mysql, utf8.constData(), utf8.size()) != 0) {
        cannot(QStringLiteral("\"%1\" failed: %2")
                   .arg(query, QString::fromUtf8(mysql_error(m_admin->mysql))));
    }
    QStringList values;
    if (MYSQL_RES* result = mysql_store_result(m_admin->mysql)) {
        while (MYSQL_ROW row = mysql_fetch_row(result)) {
            // Only the first column is read; SQL NULL becomes a null QString.
            values << (row[0] ? QString::fromUtf8(row[0]) : QString());
        }
        mysql_free_result(result);
    }
    return values;
}

int MariaDbServer::dropConnectionsTo(const QString& database)
{
    // Excludes the administrator's own connection.
    const QStringList ids = valuesOf(
        QStringLiteral("SELECT ID FROM information_schema.PROCESSLIST WHERE DB = %1 AND ID <> "
                       "CONNECTION_ID()")
            .arg(quoted(database)));
    for (const QString& id : ids) {
        // A connection that ended meanwhile is no longer there to close.
        const QByteArray kill = QStringLiteral("KILL CONNECTION %1").arg(id).toUtf8();
        // The result is ignored, so the count returned includes connections found but already
        // gone.
        mysql_real_query(m_admin->mysql, kill.constData(), kill.size());
    }
    return int(ids.size());
}

QString MariaDbServer::uniqueName(const QString& stem)
{
    static QAtomicInt counter;
    // Pid plus a per-process counter: accounts_4711_0, then accounts_4711_1. Relaxed order
    // suffices because only distinct values matter.
    return QStringLiteral("%1_%2_%3").arg(stem).arg(getpid()).arg(counter.fetchAndAddRelaxed(1));
}

ServerDatabase::ServerDatabase(const std::optional<QString>& password)
    : m_name(MariaDbServer::uniqueName(QStringLiteral("accounts"))), m_user(QStringLiteral("root"))
{
    MariaDbServer& server = MariaDbServer::shared();
    server.administer({QStringLiteral("CREATE DATABASE `%1`").arg(m_name)});
    // An empty password is treated like none, and the database is reached as root.
    if (password && !password->isEmpty()) {
        m_user = MariaDbServer::uniqueName(QStringLiteral("owner"));
        server.administer(
            {QStringLiteral("CREATE USER '%1'@'localhost' IDENTIFIED BY %2")
                 .arg(m_user, MariaDbServer::quoted(*password)),
             QStringLiteral("GRANT ALL ON `%1`.* TO '%2'@'localhost'").arg(m_name, m_user)});
    }
}

ServerDatabase::~ServerDatabase()
{
    // Swallowed, because a destructor must not throw.
    try {
        MariaDbServer::shared().administer(
            {QStringLiteral("DROP DATABASE IF EXISTS `%1`").arg(m_name)});
    } catch (const std::exception&) {
    }
}

QString ServerDatabase::address() const
{
    return QStringLiteral("mariadb://%1@localhost/%2?socket=%3")
        .arg(m_user, m_name, MariaDbServer::shared().socket());
}

QString ServerDatabase::tcpAddress(const QString& user, const QString& options) const
{
    QString text = QStringLiteral("mariadb://%1@127.0.0.1:%2/%3")
                       .arg(user)
                       .arg(MariaDbServer::shared().port())
                       .arg(m_name);
    if (!options.isEmpty()) {
        text += u'?' + options;
    }
    return text;
}

QString ServerDatabase::addUser(const QString& stem, const QString& password, const QString& rights)
{
    const QString user = MariaDbServer::uniqueName(stem);
    QStringList statements;
    for (const char* host : {"localhost", "127.0.0.1"}) {
        statements << QStringLiteral("CREATE USER '%1'@'%2' IDENTIFIED BY %3")
                          .arg(user, QLatin1String(host), MariaDbServer::quoted(password))
                   << QStringLiteral("GRANT %1 ON `%2`.`Accounts` TO '%3'@'%4'")
                          .arg(rights, m_name, user, QLatin1String(host));
    }
    MariaDbServer::shared().administer(statements);
    return user;
}

} // namespace brackwen::test

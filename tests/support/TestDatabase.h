#pragma once

#include "data/Database.h"
#include "support/MariaDbServer.h"
#include "support/QtPrinting.h"

#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QVariant>
#include <QVariantMap>
#include <memory>
#include <optional>
#include <vector>

namespace brackwen::test {

// Where a test database lives: an SQLite file, or a database on the test run's
// MariaDB server. Tables of cases run on both.
enum class Backend
{
    File,
    Server
};

// "File" or "Server", for the names of test cases.
const char* backendName(Backend backend);

// The backend of test databases that do not name one: the server when the
// environment variable BRACKWEN_TEST_BACKEND is "server", else a file. The
// data-layer, search and exchange test programs run once for each.
Backend defaultBackend();

// A read of the rows whose column holds the value (texts compared as the
// column compares them).
AccountQuery rowsWhere(const QString& column, const QVariant& value);
// A read of the rows for which the condition holds, in the order of the terms.
AccountQuery rowsWhere(const QString& column, Condition::Test test, const QVariant& value,
                       std::vector<SortTerm> order = {});
// Every row, in the order of the terms.
AccountQuery rowsOrderedBy(std::vector<SortTerm> order);

// One account to put into a test database: column name (any case) -> value.
// Columns left out are Null. Values go through the column conversion, so texts
// such as "5" or "2024/03/07 21:15:02" are stored as the number or date they read as.
using AccountRow = QVariantMap;

// A typical account: the given name, password and plevel, status Active, a
// sign-up and last-connect date, an IP and language. Age, Sex, ICQ and AOL are Null.
AccountRow accountRow(const QString& username, const QString& password = QStringLiteral("secret"),
                      int plevel = 1, int status = 1);

// An account database in a temporary folder (or, for the server backend, a
// database of its own on the test server) that is removed with the object:
//
//     TestDatabase db({accountRow("alice"), accountRow("bob", "pw", 4)});
//     source.setConnectionString(db.connectionString());
//
// IDs are given in row order from 1. Throws DatabaseError when the rows cannot
// be stored (a test then fails with the message).
class TestDatabase
{
public:
    explicit TestDatabase(const std::vector<AccountRow>& rows = {},
                          const std::optional<QString>& password = std::nullopt,
                          Backend backend = defaultBackend());

    Backend backend() const { return m_server ? Backend::Server : Backend::File; }
    // The server database behind a server-backend test database, else nothing.
    ServerDatabase* server() const { return m_server.get(); }
    // The database's name: the file's path, or the server address.
    const QString& path() const { return m_path; }
    const std::optional<QString>& password() const { return m_password; }
    // The connection string the Open Database dialog builds for this file.
    QString connectionString() const;
    // A folder for further files of the test (account files, other databases).
    QString folder() const { return m_dir.path(); }
    // The bytes of the database file, to show that a refusal left every byte;
    // empty for a server database, which has no file (rows() shows its content).
    QByteArray fileBytes() const;
    // The names of the files in that folder, but for the database file itself.
    QStringList filesBeside() const;
    // A path in that folder for a file that does not exist yet.
    QString filePath(const QString& name) const { return m_dir.filePath(name); }

    // A new connection of its own (not shared with any registry).
    std::shared_ptr<Database> open() const;
    // Adds one row; returns its ID.
    qint64 insert(const AccountRow& row) const;
    // Every row ordered by ID, as column name (as the file spells it) -> stored value.
    std::vector<QVariantMap> rows() const;
    int rowCount() const;

    // Adds a row to an open database; returns its ID.
    static qint64 insert(Database& db, const AccountRow& row);
    // Every row of an open database, as rows() gives them.
    static std::vector<QVariantMap> rows(Database& db);

private:
    QTemporaryDir m_dir;
    std::unique_ptr<ServerDatabase> m_server;
    QString m_path;
    std::optional<QString> m_password;
};

} // namespace brackwen::test

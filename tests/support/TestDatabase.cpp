/*
 * Sets up account databases for tests, either as an SQLite file in a temporary folder or on a test
 * MariaDB server, and reads them back as plain maps. The constructor picks the backend, creates
 * the schema through AccountHistory and stores any starting rows in one transaction. Inserts and
 * reads each go through a newly opened connection unless a caller hands in an open Database, in
 * which case the static overloads work on that connection. The free functions build AccountQuery
 * values and typical account rows for tests to reuse.
 */
#include "support/TestDatabase.h"

#include "data/ConnectionString.h"
#include "data/DatabaseError.h"
#include "history/AccountHistory.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>

namespace brackwen::test {

// Shorthand for an Equals test with no sort terms.
AccountQuery rowsWhere(const QString& column, const QVariant& value)
{
    return rowsWhere(column, Condition::Test::Equals, value);
}

AccountQuery rowsWhere(const QString& column, Condition::Test test, const QVariant& value,
                       std::vector<SortTerm> order)
{
    // One condition and the given sort terms; conditions combine nothing else here.
    return AccountQuery{{{column, test, value}}, std::move(order)};
}

AccountQuery rowsOrderedBy(std::vector<SortTerm> order)
{
    return AccountQuery{{}, std::move(order)};
}

const char* backendName(Backend backend)
{
    return backend == Backend::Server ? "Server" : "File";
}

Backend defaultBackend()
{
    // Read once per process through the static, so changing the variable after the first call has
    // no effect; any value other than "server" (ignoring case) gives a file.
    static const Backend backend =
        qEnvironmentVariable("BRACKWEN_TEST_BACKEND").compare(u"server", Qt::CaseInsensitive) == 0
            ? Backend::Server
            : Backend::File;
    return backend;
}

AccountRow accountRow(const QString& username, const QString& password, int plevel, int status)
{
    return {
        {QStringLiteral("Username"), username},
        {QStringLiteral("Password"), password},
        {QStringLiteral("Signdate"), QStringLiteral("2024-01-15 10:30:00")},
        {QStringLiteral("plevel"), plevel},
        {QStringLiteral("Email"), username + QStringLiteral("@example.org")},
        {QStringLiteral("ustatus"), status},
        {QStringLiteral("TotalConnectTime"), 120},
        {QStringLiteral("LastConnectDate"), QStringLiteral("2024-03-07 21:15:02")},
        {QStringLiteral("LastIP"), QStringLiteral("192.0.2.17")},
        {QStringLiteral("Lang"), QStringLiteral("ENU")},
    };
}

TestDatabase::TestDatabase(const std::vector<AccountRow>& rows,
                           const std::optional<QString>& password, Backend backend)
    : m_password(password)
{
    // The temporary folder is needed on both backends, since folder() and filePath() serve further
    // test files even when the database is on the server.
    if (!m_dir.isValid()) {
        throw DatabaseError(DatabaseError::Code::Io,
                            QStringLiteral("No temporary folder for the test database."));
    }
    if (backend == Backend::Server) {
        // For the server backend the "path" is the server database's address, and open() and
        // createDatabase use it just as they would a file path.
        m_server = std::make_unique<ServerDatabase>(password);
        m_path = m_server->address();
    } else {
        m_path = m_dir.filePath(QStringLiteral("accounts.db"));
    }
    // The schema is created before any rows go in, whether or not rows were given.
    AccountHistory::createDatabase(m_path, m_password);
    if (!rows.empty()) {
        const std::shared_ptr<Database> db = open();
        // All starting rows go in through one connection and are committed together, and IDs
        // follow the vector's order from 1.
        Transaction transaction(*db);
        for (const AccountRow& row : rows) {
            insert(*db, row);
        }
        transaction.commit();
    }
}

QByteArray TestDatabase::fileBytes() const
{
    // A server database has no file to read, so its bytes are empty rather than an error.
    if (m_server) {
        return {};
    }
    QFile file(m_path);
    if (!file.open(QIODevice::ReadOnly)) {
        throw DatabaseError(DatabaseError::Code::Io,
                            QStringLiteral("The test database file cannot be read."));
    }
    return file.readAll();
}

QStringList TestDatabase::filesBeside() const
{
    // Files only, sorted by name, so the list compares stably in expectations.
    QStringList files = QDir(m_dir.path()).entryList(QDir::Files, QDir::Name);
    files.removeAll(QFileInfo(m_path).fileName());
    return files;
}

QString TestDatabase::connectionString() const
{
    // A database without a password builds its string with an empty one.
    return buildConnectionString(m_path, m_password.value_or(QString()));
}

std::shared_ptr<Database> TestDatabase::open() const
{
    return Database::open(m_path, m_password);
}

qint64 TestDatabase::insert(const AccountRow& row) const
{
    // Opens a new connection for this single row; tests that add many rows can pass an open
    // Database to the static overload instead.
    return insert(*open(), row);
}

qint64 TestDatabase::insert(Database& db, const AccountRow& row)
{
    QStringList names;
    QStringList marks;
    QVariantList values;
    for (auto it = row.constBegin(); it != row.constEnd(); ++it) {
        // Column names in the row may be in any case; the index gives the spelling the database
        // uses, which is what gets quoted into the statement.
        const int index = db.columnIndex(it.key());
        // An unknown column throws rather than being dropped, so a misspelled key fails the test
        // instead of silently leaving the column Null.
        if (index < 0) {
            throw DatabaseError(DatabaseError::Code::UnknownColumn,
                                QStringLiteral("No column %1.").arg(it.key()));
        }
        names << u'"' + db.columns()[std::size_t(index)].name + u'"';
        marks << QStringLiteral("?");
        values << db.convertForColumn(index, it.value());
    }
    // An empty row cannot produce a column list, so the row is inserted with every column left to
    // its default, and that call's own ID is returned.
    if (names.isEmpty()) {
        return db.insertRow({});
    } else {
        // Values are bound as placeholders in the same order as the names; each has already gone
        // through the column conversion.
        db.execute(QStringLiteral("INSERT INTO Accounts (%1) VALUES (%2)")
                       .arg(names.join(u','), marks.join(u',')),
                   values);
    }
    return db.lastInsertId();
}

std::vector<QVariantMap> TestDatabase::rows() const
{
    return rows(*open());
}

std::vector<QVariantMap> TestDatabase::rows(Database& db)
{
    std::vector<QVariantMap> result;
    // Values arrive in SELECT * order and are named by position from columns(), so the map is only
    // right while the two orders match.
    db.execute(QStringLiteral("SELECT * FROM Accounts ORDER BY ID"), {},
               [&](const QVariantList& values) {
                   QVariantMap row;
                   for (qsizetype i = 0; i < values.size(); ++i) {
                       row.insert(db.columns()[std::size_t(i)].name, values[i]);
                   }
                   result.push_back(row);
               });
    return result;
}

int TestDatabase::rowCount() const
{
    // Counts by reading every row, which is enough for test-sized tables.
    return static_cast<int>(rows().size());
}

} // namespace brackwen::test

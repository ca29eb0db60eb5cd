#pragma once

#include "model/AccountColumns.h"

#include <QByteArray>
#include <QLocale>
#include <QString>
#include <QVariant>
#include <QVariantList>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace brackwen {

class DatabaseError;

// A column of table Accounts as the open file declares it.
struct TableColumn
{
    QString name; // as spelled in the file
    ColumnKind kind;
};

// One open account database file (SQLite through SQLCipher, encrypted when a
// password is given). Every statement binds its values. Throws DatabaseError.
class Database
{
public:
    ~Database();
    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;

    // Opens an existing account database and checks table Accounts and its
    // required columns.
    static std::shared_ptr<Database> open(const QString& path,
                                          const std::optional<QString>& password);

    // Creates a new, empty account database at path (which must not exist),
    // encrypted when a non-empty password is given. Its table has a unique index
    // on Username compared without regard to case, as the server compares names.
    static void create(const QString& path, const std::optional<QString>& password);

    const QString& path() const { return m_path; }
    bool encrypted() const { return m_encrypted; }

    // The columns of table Accounts, in table order.
    const std::vector<TableColumn>& columns() const { return m_columns; }
    // Index into columns() of a column named without regard to case, or -1.
    int columnIndex(QStringView name) const;

    // Locale for reading typed dates and numbers (the system's by default).
    void setLocale(const QLocale& locale) { m_locale = locale; }
    const QLocale& locale() const { return m_locale; }

    // Converts a value to what column index stores: number columns take numbers
    // (text must read as one, blanks around it allowed), date columns take dates
    // (stored as ISO text; text must read as a date, a number counts days from
    // 1899-12-30), an empty text becomes Null. Throws ConversionRefused naming
    // the column and the value.
    QVariant convertForColumn(int index, const QVariant& value) const;

    // Runs one statement with bound values; calls onRow for every result row.
    void execute(const QString& sql, const QVariantList& bound = {},
                 const std::function<void(const QVariantList& row)>& onRow = {});
    // Runs one query with bound values and hands the prepared statement to onRow
    // for every result row, for readers that copy the values themselves. onStart,
    // when given, sees the statement once before the first step (column names).
    // Statements are prepared once per text and kept for reuse.
    void query(const QString& sql, const QVariantList& bound,
               const std::function<void(sqlite3_stmt* statement)>& onRow,
               const std::function<void(sqlite3_stmt* statement)>& onStart = {});
    // Runs a script of statements without bound values (fixtures, sample data).
    void executeScript(const QString& sql);
    // The last inserted row's ID.
    qint64 lastInsertId() const;
    // Rows changed by the last INSERT, UPDATE or DELETE.
    int changes() const;

    // A condition that holds when column (a quoted name) holds exactly the value
    // bound to its one "?": Null matches Null, and text compares byte for byte,
    // also in a column that compares text without regard to case.
    QString sameValueCondition(const QString& column) const;

    // How long a statement waits for another program's lock before it fails
    // with DatabaseError::Code::Busy (a few seconds unless set).
    void setBusyTimeout(int milliseconds);

    // Reads column index of the current result row of statement as a value:
    // qlonglong, double, QString, QByteArray, or an invalid QVariant for Null.
    static QVariant columnValue(sqlite3_stmt* statement, int index);

    // The ID of an account whose Username equals name without regard to case,
    // other than the account besides (the one being edited), or nothing.
    std::optional<qint64> accountNamed(const QString& name,
                                       std::optional<qint64> besides = std::nullopt);

    // True when path names this database's own file: the same file after links
    // are followed, also through another name (a symbolic or hard link).
    bool usesFile(const QString& path) const;

    // Copies the whole database into a new file at path with the backup
    // interface, encrypted with the same key, and puts it in place (replacing
    // an older file there) only once the copy is complete and readable. The
    // copy gets the permission bits of the database file. Throws DatabaseError
    // (Io) naming the reason, leaving no partial file behind.
    void backupTo(const QString& path) const;

    // Makes the copy of the database beside its file as its path plus suffix
    // (see backupTo) and returns where it is.
    QString copyBeside(const QString& suffix) const;

    // True when error refused only the values of one write and the open
    // transaction goes on: a value the column conversion refused, or a
    // constraint the database holds (length, uniqueness, check). A failing disk,
    // a damaged file, or a write that made the engine roll back is not.
    bool refusedValuesOnly(const DatabaseError& error) const;

    // Transactions (nested calls count; only the outermost commits).
    void begin();
    void commit();
    void rollback();
    bool inTransaction() const { return m_transactionDepth > 0; }

    sqlite3* handle() const { return m_db; }

private:
    Database();
    struct Statements;
    class StatementLease;

    [[noreturn]] void fail(int code, const QString& what, const QString& sql) const;
    void checkTable();

    sqlite3* m_db = nullptr;
    QString m_path;
    bool m_encrypted = false;
    QByteArray m_key; // the key an encrypted database was opened with
    std::vector<TableColumn> m_columns;
    QLocale m_locale; // the default locale: the system's unless the program sets another
    int m_transactionDepth = 0;
    std::unique_ptr<Statements> m_statements;
};

// Rolls back unless committed.
class Transaction
{
public:
    explicit Transaction(Database& db) : m_db(db) { m_db.begin(); }
    ~Transaction()
    {
        if (!m_done) {
            try {
                m_db.rollback();
            } catch (...) {
            }
        }
    }
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;
    void commit()
    {
        m_db.commit();
        m_done = true;
    }

private:
    Database& m_db;
    bool m_done = false;
};

} // namespace brackwen

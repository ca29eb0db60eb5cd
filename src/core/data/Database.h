#pragma once

#include "data/AccountQuery.h"
#include "data/WriteHook.h"
#include "model/AccountColumns.h"

#include <QByteArrayView>
#include <QLocale>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantList>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace brackwen {

class DatabaseError;

// A column of table Accounts as the open database declares it.
struct TableColumn
{
    QString name; // as the database spells it
    ColumnKind kind;
};

// How a backend reads an AccountQuery: the statement to run with its bound
// values and, when not empty, the order the reader puts the rows in once they
// are read (the statement then has no ORDER BY of its own).
struct ReadPlan
{
    // A term of that order: a column as the rows name it, its direction, and
    // whether its texts compare with the letters A to Z folded to one case
    // (else byte by byte).
    struct SortAfter
    {
        QString column;
        bool descending = false;
        bool noCase = false;
    };

    QString sql;
    QVariantList bound;
    std::vector<SortAfter> sortAfter;
};

// How a value is bound to a statement's parameter.
enum class BoundKind
{
    Null,
    Integer, // whole numbers, as 64 bits (an unsigned one too large for them goes as Real)
    Real,
    Blob, // byte arrays
    Text, // anything else, in the backend's text form (dates as it stores them)
};
BoundKind boundKind(const QVariant& value);

// The kind of one value in a result row.
enum class ValueType
{
    Null,
    Integer,
    Real,
    Text,
    Blob
};

// One result row of a running query, as a backend hands it to a row handler.
// Valid only while the handler runs.
class RowReader
{
public:
    virtual ~RowReader() = default;

    virtual int columnCount() const = 0;
    virtual QString columnName(int index) const = 0;
    virtual ValueType type(int index) const = 0;
    virtual qint64 integer(int index) const = 0;
    virtual double real(int index) const = 0;
    // The UTF-8 bytes of a text, or the bytes of a blob.
    virtual QByteArrayView bytes(int index) const = 0;

    // The value as qlonglong, double, QString, QByteArray, or an invalid
    // QVariant for Null.
    QVariant value(int index) const;
};

class DatabaseFile;

// One open account database: the table Accounts with its columns, the
// statements that read and write it, and transactions. Two backends implement
// it: an SQLite file (encrypted with SQLCipher when it has a password) and a
// MariaDB server. Every statement binds its values. Callers write whole
// statements in the common dialect both understand (identifiers in double
// quotes); where the two differ (reading a query, looking names up, adding a
// row, locking a row for a write) the backend writes its own SQL. Throws
// DatabaseError.
class Database
{
public:
    virtual ~Database();
    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;

    // Opens the account database that name stands for: a file path, or a
    // server address "mariadb://USER@HOST[:PORT]/DATABASE[?...]". The password
    // is the file's database password or the server user's password.
    static std::shared_ptr<Database> open(const QString& name,
                                          const std::optional<QString>& password);

    // Creates an empty account database where name points: a new file (which
    // must not exist; encrypted when a non-empty password is given), or the
    // table Accounts in an existing server database that has none. The table
    // has a unique index on Username compared without regard to case, as the
    // game server compares names.
    static void create(const QString& name, const std::optional<QString>& password);

    // The question to ask before create() mends an open failure: a file that
    // does not exist, a server database without table Accounts. Nothing for
    // any other failure.
    static std::optional<QString> creationQuestion(const QString& name, const DatabaseError& error);

    // The database as messages name it: a file's path, or the server address
    // without any password.
    const QString& name() const { return m_name; }
    // Tells one database from another however it was named: a file by its
    // device and inode (links and other spellings of its path give the same),
    // a server database by server and database name.
    virtual QString identity() const = 0;
    // What a database kept in a file of its own offers beside this interface;
    // nothing for a server database.
    virtual DatabaseFile* file() { return nullptr; }
    const DatabaseFile* file() const { return const_cast<Database*>(this)->file(); }
    // False once the connection is known to be lost (the server closed it, or
    // a read was ended by closing it): nothing more can run on it, and a new
    // connection is needed.
    virtual bool healthy() const { return true; }
    // What the operator should know of the database, one sentence each (a
    // table that compares names otherwise than the game server, learnt when
    // opened; a table a layer above added at a write); nothing usually.
    const QStringList& notices() const { return m_notices; }
    void addNotice(const QString& notice) { m_notices << notice; }

    // What a layer above adds to the writes of this database, or nothing.
    // Opening a database gives it the hook of the maker set, if any; opening
    // and reading never run the hook.
    WriteHook* writeHook() const { return m_writeHook.get(); }
    void setWriteHook(std::shared_ptr<WriteHook> hook) { m_writeHook = std::move(hook); }
    using WriteHookMaker = std::function<std::shared_ptr<WriteHook>()>;
    // Sets what makes the hook of every database opened from now on: the
    // program sets it once as it starts, before it opens any database.
    static void setWriteHookMaker(WriteHookMaker maker);

    // The columns of table Accounts, in table order.
    const std::vector<TableColumn>& columns() const { return m_columns; }
    // Index into columns() of a column named without regard to case, or -1.
    int columnIndex(QStringView name) const;

    // Locale for reading typed dates and numbers (the system's by default).
    void setLocale(const QLocale& locale) { m_locale = locale; }
    const QLocale& locale() const { return m_locale; }

    // Converts a value to what column index stores: number columns take numbers
    // (text must read as one, blanks around it allowed), date columns take dates
    // (as ISO text "yyyy-MM-dd HH:mm:ss"; text must read as a date, a number
    // counts days from 1899-12-30), an empty text becomes Null. Throws
    // ConversionRefused naming the column and the value.
    QVariant convertForColumn(int index, const QVariant& value) const;

    using RowHandler = std::function<void(const RowReader& row)>;
    // Runs one statement that reads, with bound values, and hands every result
    // row to onRow. onStart, when given, sees the columns once before the first
    // row (names only; no values). Statements are prepared once per text and
    // kept for reuse; a handler may run further queries of its own.
    void query(const QString& sql, const QVariantList& bound, const RowHandler& onRow,
               const RowHandler& onStart = {})
    {
        run(sql, bound, onRow, onStart, RunMode::Read);
    }
    // Runs one statement that reads like query(), but hands the rows over as
    // the backend reads them, without holding the whole result first: memory
    // stays small however many rows there are. onRow must not run statements
    // on this database while the rows come. The file backend reads this way
    // anyway.
    void stream(const QString& sql, const QVariantList& bound, const RowHandler& onRow,
                const RowHandler& onStart = {})
    {
        run(sql, bound, onRow, onStart, RunMode::StreamedRead);
    }
    // Runs one statement that writes (or a read whose rows onRow takes as
    // lists of values).
    void execute(const QString& sql, const QVariantList& bound = {},
                 const std::function<void(const QVariantList& row)>& onRow = {});

    // How this backend reads a query: the statement, its bound values and any
    // sort it does itself once the rows are read. The statement reads the
    // columns named, in that order, or every column when none is; a sort done
    // after the read sorts by columns the read has, else the engine sorts.
    // Throws DatabaseError (QueryRefused) naming a column the table does not
    // have.
    virtual ReadPlan planRead(const AccountQuery& query, const QStringList& columns = {}) const;
    // How this backend reads one page of a query's rows: the engine sorts them
    // by the query's order (which should end with a column of unique values,
    // so that pages neither overlap nor leave rows out) and hands over at most
    // limit rows from offset on. The statement reads the columns named.
    ReadPlan planPage(const AccountQuery& query, const QStringList& columns, qint64 offset,
                      qint64 limit) const;
    // How this backend counts the rows the query's conditions select: a
    // statement that reads one row of one integer.
    ReadPlan planCount(const AccountQuery& query) const;
    // About how many rows table Accounts holds, learnt without reading it (0
    // when not known): for a progress bar and to make room before a read.
    virtual qint64 estimatedRowCount() = 0;
    // Steps of a file's engine between two calls of an interrupt check.
    static constexpr qint64 kFileStepsPerCheck = 1000;
    // While check is set, it is called every so often as statements of this
    // connection run (SQLite: before the first step and every
    // kFileStepsPerCheck steps of its engine; MariaDB: before the statement
    // and between fetched rows, which are then fetched from the server as they
    // are read, so that a row handler must run no statement of its own). When
    // it returns false, the statement stops and fails with
    // DatabaseError::Code::Cancelled; a server read stops on the server too
    // (its connection is closed, so healthy() turns false). An empty check
    // lets every statement run to its end.
    virtual void setInterruptCheck(std::function<bool()> check) = 0;
    // Runs statements without bound values, separated by ";" (fixtures, sample
    // data, transaction control).
    virtual void executeScript(const QString& sql) = 0;
    // The ID the database gave the row the last INSERT added.
    virtual qint64 lastInsertId() const = 0;
    // Rows the last INSERT, UPDATE or DELETE matched.
    virtual qint64 changes() const = 0;
    // How long a statement waits for another program's lock before it fails
    // with DatabaseError::Code::Busy (a few seconds unless set).
    virtual void setBusyTimeout(int milliseconds) = 0;
    // What ends a SELECT that locks the rows it reads until the transaction
    // ends (none where the transaction's own lock keeps other writers out).
    virtual QString rowLockClause() const { return {}; }

    // Transactions (nested calls count; only the outermost commits).
    void begin();
    void commit();
    void rollback();
    bool inTransaction() const { return m_transactionDepth > 0; }

    // What accountsNamed() reads of each account: its ID, ustatus and
    // Username, or those followed by every column of columns(), in order.
    enum class NamedRows
    {
        Keys,
        Whole,
    };
    // Hands onRow the accounts (columns ID, ustatus, Username, and with Whole
    // every column after them) whose Username equals any of names by the
    // database's comparison of names (ASCII letters without regard to case);
    // the index on names finds each.
    virtual void accountsNamed(const QStringList& names, const RowHandler& onRow,
                               NamedRows rows = NamedRows::Keys) = 0;
    // The ID of an account whose Username equals name by that comparison,
    // other than the account besides (the one being edited), or nothing.
    std::optional<qint64> accountNamed(const QString& name,
                                       std::optional<qint64> besides = std::nullopt);

    // Reads the given columns (by index into columns()) of the row with that
    // ID for a write: inside the open transaction, and so that no other
    // program can change the row until the transaction ends. onRow is not
    // called when there is no such row.
    void readForWrite(qint64 id, const std::vector<int>& columns, const RowHandler& onRow);
    // Values by index into columns(), already converted (convertForColumn()).
    using ColumnValues = std::vector<std::pair<int, QVariant>>;
    // Adds a row with the values given and every other column at its default;
    // returns the ID the database gave it.
    virtual qint64 insertRow(const ColumnValues& values) = 0;
    // Writes values into the row with that ID; returns the rows matched (0
    // when there is none).
    qint64 updateRow(qint64 id, const ColumnValues& values);
    // Deletes the row with that ID; returns the rows deleted.
    qint64 deleteRow(qint64 id);

    // One row for writeRows(): with an ID, the row of that ID gets the values
    // given and keeps its other columns; without one, a new row is added with
    // the values given and every other column at its default.
    struct RowWrite
    {
        std::optional<qint64> id;
        ColumnValues values;
    };
    // Writes many rows in as few round trips as the backend allows (the
    // server: one bulk statement for the updates and one for the new rows; a
    // file: a statement a row, which costs no round trip). A failure may leave
    // some of the rows written: run it inside a transaction or savepoint that
    // is rolled back then. Throws DatabaseError as a single write would.
    // When added is given, it receives the IDs the database gave the rows
    // added (in no particular order), as the inserts returned them.
    virtual void writeRows(const std::vector<RowWrite>& rows, std::vector<qint64>* added = nullptr);

    // True when error refused only the values of one write and the open
    // transaction goes on: a value the column conversion refused, or a
    // constraint the database holds (length, uniqueness, range). A failing
    // disk, a lost connection, a lock, or a write that made the engine roll
    // back is not.
    static bool refusedValuesOnly(const DatabaseError& error);

    // An identifier in double quotes, inner quotes doubled.
    static QString quotedIdentifier(const QString& name);

protected:
    explicit Database(QString name);

    // How a statement is run: a read (its rows held first where the backend
    // holds them), a read streamed row by row, or a write.
    enum class RunMode
    {
        Read,
        StreamedRead,
        Write,
    };
    virtual void run(const QString& sql, const QVariantList& bound, const RowHandler& onRow,
                     const RowHandler& onStart, RunMode mode) = 0;

    void setColumns(std::vector<TableColumn> columns) { m_columns = std::move(columns); }
    // Checks that the columns hold every required column of table Accounts.
    void checkRequiredColumns() const;
    // The statement that starts the outermost transaction.
    virtual QString beginStatement() const = 0;
    // Called once the outermost transaction has begun, and once it has
    // committed or rolled back: a backend may hold more of the database in
    // memory for the length of a transaction, and give it back after.
    virtual void transactionBegun() {}
    virtual void transactionEnded() {}
    // Runs before the outermost transaction begins and before it commits (and,
    // in a backend, before a write outside a transaction): throws DatabaseError
    // when what was opened can no longer take the writes meant for it. By
    // default it always can.
    virtual void checkBeforeWriting() const {}
    // Hands onRow the accounts (ID, ustatus, Username, and with Whole every
    // column) whose name, as the backend's expression compares it, is one of
    // names.
    void selectNamed(const QString& comparedName, const QStringList& names, const RowHandler& onRow,
                     NamedRows rows);
    // Adds a row with the values given (at least one) by the common statement;
    // returns its ID.
    qint64 insertValues(const ColumnValues& values);
    // The common dialect's statement of a read: SELECT of the columns named
    // (every column when none is) with a WHERE made of the query's conditions
    // and, with order, its ORDER BY.
    ReadPlan commonReadPlan(const AccountQuery& query, bool withOrder,
                            const QStringList& columns = {}) const;
    // The name of a column of table Accounts named in a query, as the table
    // spells it; throws QueryRefused for a column it does not have.
    virtual QString queriedColumn(const QString& column) const;
    // The query as this backend's engine reads it (a server database compares
    // names through a key of its own); the query itself by default.
    virtual AccountQuery engineQuery(const AccountQuery& query) const { return query; }

private:
    QString m_name;
    std::vector<TableColumn> m_columns;
    QLocale m_locale; // the default locale: the system's unless the program sets another
    int m_transactionDepth = 0;
    QStringList m_notices;
    std::shared_ptr<WriteHook> m_writeHook;
};

// Sets an interrupt check on a database for as long as it lives.
class InterruptScope
{
public:
    InterruptScope(Database& db, std::function<bool()> check) : m_db(db)
    {
        m_db.setInterruptCheck(std::move(check));
    }
    ~InterruptScope() { m_db.setInterruptCheck({}); }
    InterruptScope(const InterruptScope&) = delete;
    InterruptScope& operator=(const InterruptScope&) = delete;

private:
    Database& m_db;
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

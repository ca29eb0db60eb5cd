#include "data/sqlite/SqliteDatabase.h"

#include "data/DatabaseError.h"
#include "data/SecretMemory.h"
#include "data/StatementCache.h"
#include "data/sqlite/SqliteFileCopy.h"
#include "data/sqlite/SqliteRefusals.h"
#include "model/DateForms.h"
#include "model/NumberReading.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <limits>
#include <sqlcipher/sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>
#include <unordered_map>
#include <vector>

namespace brackwen {

namespace {

// A write that meets another program's lock waits this long before it is
// reported as busy.
constexpr int kBusyTimeoutMs = 5000;
// SQLCipher writes whole pages of 1024 bytes (or multiples); an encrypted file
// has no readable header, so its size is the only hint that it is one.
constexpr qint64 kCipherPageSize = 1024;

QString quotedPath(const QString& path)
{
    return u'"' + path + u'"';
}

QString sqliteReason(sqlite3* db)
{
    return db ? QString::fromUtf8(sqlite3_errmsg(db)) : QStringLiteral("out of memory");
}

// The first page of a Jet 3/4 (.mdb) or ACE (.accdb) file.
bool isAccessFile(const QByteArray& head)
{
    if (head.size() < 19 || !head.startsWith(QByteArray("\0\x01\0\0", 4))) {
        return false;
    }
    const QByteArray name = head.mid(4, 15);
    return name == "Standard Jet DB" || name == "Standard ACE DB";
}

bool isPlainSqliteFile(const QByteArray& head)
{
    return head.startsWith(QByteArray("SQLite format 3\0", 16));
}

void bindValue(sqlite3_stmt* statement, int index, const QVariant& value)
{
    switch (boundKind(value)) {
    case BoundKind::Null:
        sqlite3_bind_null(statement, index);
        return;
    case BoundKind::Integer:
        sqlite3_bind_int64(statement, index, value.toLongLong());
        return;
    case BoundKind::Real:
        sqlite3_bind_double(statement, index, value.toDouble());
        return;
    case BoundKind::Blob: {
        const QByteArray bytes = value.toByteArray();
        sqlite3_bind_blob(statement, index, bytes.constData(), static_cast<int>(bytes.size()),
                          SQLITE_TRANSIENT);
        return;
    }
    case BoundKind::Text:
        break;
    }
    QString text;
    if (value.typeId() == QMetaType::QDateTime) {
        text = storedDateText(value.toDateTime());
    } else if (value.typeId() == QMetaType::QDate) {
        text = storedDateText(QDateTime(value.toDate(), QTime(0, 0)));
    } else {
        text = value.toString();
    }
    const QByteArray utf8 = text.toUtf8();
    sqlite3_bind_text(statement, index, utf8.constData(), static_cast<int>(utf8.size()),
                      SQLITE_TRANSIENT);
}

} // namespace

struct FinalizeStatement
{
    void operator()(sqlite3_stmt* statement) const { sqlite3_finalize(statement); }
};

struct SqliteDatabase::Statements : StatementCache<sqlite3_stmt*, FinalizeStatement>
{
};

// A prepared statement borrowed from the cache for one run; reset on return.
class SqliteDatabase::StatementLease
{
public:
    StatementLease(const SqliteDatabase& db, const QString& sql, bool writes) : m_db(db)
    {
        m_entry = m_db.m_statements->borrow(sql);
        if (m_entry) {
            m_statement = m_entry->statement;
            return;
        }
        const QByteArray utf8 = sql.toUtf8();
        const char* tail = nullptr;
        const int rc = sqlite3_prepare_v2(m_db.m_db, utf8.constData(),
                                          static_cast<int>(utf8.size()), &m_statement, &tail);
        if (rc != SQLITE_OK || !m_statement) {
            sqlite3_finalize(m_statement);
            m_statement = nullptr;
            if (rc == SQLITE_OK) {
                m_db.fail(SQLITE_ERROR, QStringLiteral("the statement is empty"), !writes);
            }
            m_db.fail(rc, sqliteReason(m_db.m_db), !writes);
        }
        if (tail && QByteArray(tail).trimmed().size() > 0) {
            const bool reads = sqlite3_stmt_readonly(m_statement) != 0;
            sqlite3_finalize(m_statement);
            m_statement = nullptr;
            m_db.fail(SQLITE_ERROR, QStringLiteral("the text holds more than one statement"),
                      reads);
        }
        m_entry = m_db.m_statements->keep(sql, m_statement);
    }
    ~StatementLease()
    {
        if (m_entry) {
            sqlite3_reset(m_statement);
            sqlite3_clear_bindings(m_statement);
            Statements::giveBack(*m_entry);
        } else {
            sqlite3_finalize(m_statement);
        }
    }
    StatementLease(const StatementLease&) = delete;
    StatementLease& operator=(const StatementLease&) = delete;

    sqlite3_stmt* get() const { return m_statement; }

private:
    const SqliteDatabase& m_db;
    sqlite3_stmt* m_statement = nullptr;
    Statements::Entry* m_entry = nullptr;
};

// The current row of a stepping statement.
class SqliteDatabase::Reader final : public RowReader
{
public:
    explicit Reader(sqlite3_stmt* statement)
        : m_statement(statement), m_types(std::size_t(sqlite3_column_count(statement)), 0)
    {
    }

    // The statement stands on its next row.
    void nextRow() { std::fill(m_types.begin(), m_types.end(), 0); }

    int columnCount() const override { return sqlite3_column_count(m_statement); }
    QString columnName(int index) const override
    {
        return QString::fromUtf8(sqlite3_column_name(m_statement, index));
    }
    ValueType type(int index) const override
    {
        switch (storageClass(index)) {
        case SQLITE_INTEGER:
            return ValueType::Integer;
        case SQLITE_FLOAT:
            return ValueType::Real;
        case SQLITE_TEXT:
            return ValueType::Text;
        case SQLITE_BLOB:
            return ValueType::Blob;
        default:
            return ValueType::Null;
        }
    }
    qint64 integer(int index) const override { return sqlite3_column_int64(m_statement, index); }
    double real(int index) const override { return sqlite3_column_double(m_statement, index); }
    QByteArrayView bytes(int index) const override
    {
        // Text first, then its size: asking for the size first may convert twice.
        const void* data = storageClass(index) == SQLITE_BLOB
                               ? sqlite3_column_blob(m_statement, index)
                               : static_cast<const void*>(sqlite3_column_text(m_statement, index));
        return {static_cast<const char*>(data), sqlite3_column_bytes(m_statement, index)};
    }

private:
    // The value's storage class as the row holds it, asked once per row: a
    // value read as text may report another class afterwards.
    int storageClass(int index) const
    {
        int& known = m_types[std::size_t(index)];
        if (known == 0) {
            known = sqlite3_column_type(m_statement, index);
        }
        return known;
    }

    sqlite3_stmt* m_statement;
    mutable std::vector<int> m_types; // per column, 0 until asked on this row
};

SqliteDatabase::SqliteDatabase(const QString& path)
    : Database(path), m_path(path), m_statements(std::make_unique<Statements>())
{
}

SqliteDatabase::~SqliteDatabase()
{
    m_statements.reset();
    if (m_db) {
        sqlite3_close_v2(m_db);
    }
}

void SqliteDatabase::fail(int code, const QString& what, bool readOnly) const
{
    using Code = DatabaseError::Code;
    if (code == SQLITE_INTERRUPT) {
        throw DatabaseError(
            Code::Cancelled,
            QStringLiteral("Reading the database %1 was cancelled.").arg(quotedPath(m_path)));
    }
    if (code == SQLITE_BUSY || code == SQLITE_LOCKED) {
        throw DatabaseError(Code::Busy,
                            QStringLiteral("The database %1 is busy: another program is writing "
                                           "to it. Nothing was changed; try again in a moment.")
                                .arg(quotedPath(m_path)));
    }
    // The engine's own words never reach the operator.
    const QString reason = sqliteRefusalReason(code, what);
    if (readOnly) {
        throw DatabaseError(Code::QueryRefused,
                            QStringLiteral("The database %1 could not run the query: %2.")
                                .arg(quotedPath(m_path), reason));
    }
    // A constraint, a size or a type refused the values of one statement; the
    // transaction around it, if any, is still open.
    const bool valuesOnly =
        (code == SQLITE_CONSTRAINT || code == SQLITE_TOOBIG || code == SQLITE_MISMATCH) &&
        (!inTransaction() || sqlite3_get_autocommit(m_db) == 0);
    throw DatabaseError(
        valuesOnly ? Code::ValueRefused : Code::WriteRefused,
        QStringLiteral("The database %1 refused the change: %2.").arg(quotedPath(m_path), reason));
}

std::shared_ptr<SqliteDatabase> SqliteDatabase::open(const QString& path,
                                                     const std::optional<QString>& password)
{
    using Code = DatabaseError::Code;
    if (path.trimmed().isEmpty()) {
        throw DatabaseError(Code::EmptyPath,
                            QStringLiteral("No database file was named. Enter the path of an "
                                           "account database."));
    }
    const QFileInfo info(path);
    if (!info.exists()) {
        throw DatabaseError(
            Code::NoSuchFile,
            QStringLiteral("The database file %1 does not exist.").arg(quotedPath(path)));
    }
    if (info.isDir()) {
        throw DatabaseError(
            Code::NotADatabase,
            QStringLiteral("%1 is a folder, not an account database.").arg(quotedPath(path)));
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        throw DatabaseError(Code::Io, QStringLiteral("The database file %1 cannot be read: %2.")
                                          .arg(quotedPath(path), file.errorString()));
    }
    const QByteArray head = file.read(100);
    const qint64 size = file.size();
    file.close();

    if (isAccessFile(head)) {
        throw DatabaseError(
            Code::AccessDatabase,
            QStringLiteral("The file %1 is a Microsoft Access database. Access .mdb files cannot "
                           "be opened as they are: bring its accounts into a new account "
                           "database first (Open Database offers it; from the shell, "
                           "brackwen-cli copy OLD.mdb NEW.db).")
                .arg(quotedPath(path)));
    }
    const bool keyed = password.has_value() && !password->isEmpty();
    const bool plain = isPlainSqliteFile(head);
    const bool maybeEncrypted = size > 0 && size % kCipherPageSize == 0;
    const QString notADatabase =
        QStringLiteral("The file %1 is not an account database.").arg(quotedPath(path));
    if (size == 0 || (!plain && !maybeEncrypted)) {
        throw DatabaseError(Code::NotADatabase, notADatabase);
    }
    if (plain && keyed) {
        throw DatabaseError(Code::WrongPassword,
                            QStringLiteral("The database %1 is not protected by a password. Leave "
                                           "the password empty to open it.")
                                .arg(quotedPath(path)));
    }
    if (!plain && !keyed) {
        throw DatabaseError(Code::WrongPassword,
                            QStringLiteral("The database %1 is protected by a password, or it is "
                                           "not an account database. Enter its password.")
                                .arg(quotedPath(path)));
    }

    std::shared_ptr<SqliteDatabase> db(new SqliteDatabase(path));
    const int rc = sqlite3_open_v2(path.toUtf8().constData(), &db->m_db,
                                   SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr);
    if (rc != SQLITE_OK) {
        throw DatabaseError(Code::Io, QStringLiteral("The database %1 cannot be opened: %2.")
                                          .arg(quotedPath(path), sqliteReason(db->m_db)));
    }
    // The engine holds the file open from here on: this is the file it writes.
    struct stat opened = {};
    if (::stat(QFile::encodeName(path).constData(), &opened) == 0) {
        db->m_fileDevice = quint64(opened.st_dev);
        db->m_fileInode = quint64(opened.st_ino);
    }
    if (keyed) {
        // The engine keeps what it derives from the key; the key itself is
        // needed no longer (copies of the file are copies of its bytes).
        QByteArray key = password->toUtf8();
        sqlite3_key(db->m_db, key.constData(), static_cast<int>(key.size()));
        wipeSecret(key);
    }
    sqlite3_busy_timeout(db->m_db, kBusyTimeoutMs);
    sqlite3_extended_result_codes(db->m_db, 0);

    // Reading the schema is the first read of the file: it fails with NOTADB when
    // the key does not decrypt it.
    const int check =
        sqlite3_exec(db->m_db, "SELECT count(*) FROM sqlite_master", nullptr, nullptr, nullptr);
    if (check == SQLITE_NOTADB) {
        if (keyed) {
            throw DatabaseError(Code::WrongPassword,
                                QStringLiteral("The password for the database %1 is wrong, or the "
                                               "file is not an account database.")
                                    .arg(quotedPath(path)));
        }
        throw DatabaseError(Code::NotADatabase, notADatabase);
    }
    if (check != SQLITE_OK) {
        throw DatabaseError(Code::Io, QStringLiteral("The database %1 cannot be read: %2.")
                                          .arg(quotedPath(path), sqliteReason(db->m_db)));
    }
    db->m_encrypted = keyed;
    db->readTable();
    return db;
}

void SqliteDatabase::readTable()
{
    using Code = DatabaseError::Code;
    QString tableName;
    execute(QStringLiteral("SELECT name FROM sqlite_master WHERE type IN ('table', 'view') AND "
                           "name = ? COLLATE NOCASE"),
            {QStringLiteral("Accounts")},
            [&tableName](const QVariantList& row) { tableName = row.value(0).toString(); });
    if (tableName.isEmpty()) {
        throw DatabaseError(Code::NoAccountsTable,
                            QStringLiteral("The database %1 has no table Accounts, so it is not an "
                                           "account database.")
                                .arg(quotedPath(m_path)));
    }
    std::vector<TableColumn> columns;
    execute(QStringLiteral("PRAGMA table_info(%1)").arg(quotedIdentifier(tableName)), {},
            [&columns](const QVariantList& row) {
                columns.push_back(
                    {row.value(1).toString(), kindFromDeclaredType(row.value(2).toString())});
            });
    m_collations.clear();
    const QByteArray table = tableName.toUtf8();
    for (const TableColumn& column : columns) {
        const char* collation = nullptr;
        if (sqlite3_table_column_metadata(m_db, "main", table.constData(),
                                          column.name.toUtf8().constData(), nullptr, &collation,
                                          nullptr, nullptr, nullptr) == SQLITE_OK &&
            collation) {
            m_collations[column.name.toLower()] = QString::fromUtf8(collation).toUpper();
        }
    }
    setColumns(std::move(columns));
    checkRequiredColumns();
}

void SqliteDatabase::create(const QString& path, const std::optional<QString>& password)
{
    using Code = DatabaseError::Code;
    if (path.trimmed().isEmpty()) {
        throw DatabaseError(Code::EmptyPath,
                            QStringLiteral("No database file was named. Enter the path of the "
                                           "account database to create."));
    }
    if (QFileInfo::exists(path)) {
        throw DatabaseError(Code::CannotCreate,
                            QStringLiteral("The file %1 already exists; a new account database "
                                           "needs a name that is not in use.")
                                .arg(quotedPath(path)));
    }
    QStringList columns;
    for (const ColumnSpec& entry : accountColumns()) {
        QString column =
            quotedIdentifier(QLatin1String(entry.name)) + u' ' + QLatin1String(entry.sqlType);
        if (entry.column == AccountColumn::ID) {
            column += QStringLiteral(" PRIMARY KEY AUTOINCREMENT");
        }
        columns << column;
    }
    const QString script =
        QStringLiteral("BEGIN; CREATE TABLE Accounts (%1); "
                       "CREATE UNIQUE INDEX AccountsByUsername ON Accounts (Username COLLATE "
                       "NOCASE); COMMIT;")
            .arg(columns.join(QStringLiteral(", ")));

    // Every account's password goes into the file: it starts readable and
    // writable by its owner alone, whatever the umask (the engine's journal
    // beside it takes the same bits).
    const int fd =
        ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) {
        throw DatabaseError(
            Code::CannotCreate,
            QStringLiteral("The account database %1 cannot be created: %2.")
                .arg(quotedPath(path), QString::fromLocal8Bit(std::strerror(errno))));
    }
    ::close(fd);
    sqlite3* db = nullptr;
    int rc = sqlite3_open_v2(path.toUtf8().constData(), &db, SQLITE_OPEN_READWRITE, nullptr);
    if (rc == SQLITE_OK && password.has_value() && !password->isEmpty()) {
        QByteArray key = password->toUtf8();
        rc = sqlite3_key(db, key.constData(), static_cast<int>(key.size()));
        wipeSecret(key);
    }
    if (rc == SQLITE_OK) {
        rc = sqlite3_exec(db, script.toUtf8().constData(), nullptr, nullptr, nullptr);
    }
    if (rc != SQLITE_OK) {
        const QString reason = sqliteReason(db);
        sqlite3_close_v2(db);
        QFile::remove(path);
        throw DatabaseError(Code::CannotCreate,
                            QStringLiteral("The account database %1 cannot be created: %2.")
                                .arg(quotedPath(path), reason));
    }
    sqlite3_close_v2(db);
}

void SqliteDatabase::run(const QString& sql, const QVariantList& bound, const RowHandler& onRow,
                         const RowHandler& onStart, RunMode mode)
{
    StatementLease lease(*this, sql, mode == RunMode::Write);
    sqlite3_stmt* statement = lease.get();
    const bool readOnly = sqlite3_stmt_readonly(statement) != 0;
    const int parameters = sqlite3_bind_parameter_count(statement);
    if (parameters != bound.size()) {
        fail(SQLITE_RANGE,
             QStringLiteral("the statement takes %1 values but %2 were given")
                 .arg(parameters)
                 .arg(bound.size()),
             readOnly);
    }
    for (int i = 0; i < parameters; ++i) {
        bindValue(statement, i + 1, bound[i]);
    }
    if (m_interruptCheck && !m_interruptCheck()) {
        fail(SQLITE_INTERRUPT, QStringLiteral("interrupted"), readOnly);
    }
    if (sqlite3_get_autocommit(m_db) != 0 && !readOnly) {
        checkBeforeWriting(); // a write that commits on its own
    }
    Reader reader(statement);
    if (onStart) {
        onStart(reader);
    }
    for (;;) {
        const int rc = sqlite3_step(statement);
        if (rc == SQLITE_ROW) {
            reader.nextRow();
            if (onRow) {
                onRow(reader);
            }
            continue;
        }
        if (rc == SQLITE_DONE) {
            return;
        }
        // The reason of a failed step is reported by the reset.
        const int reason = sqlite3_reset(statement);
        fail(reason == SQLITE_OK ? rc : reason, sqliteReason(m_db), readOnly);
    }
}

void SqliteDatabase::executeScript(const QString& sql)
{
    char* message = nullptr;
    const int rc = sqlite3_exec(m_db, sql.toUtf8().constData(), nullptr, nullptr, &message);
    if (rc != SQLITE_OK) {
        const QString reason = message ? QString::fromUtf8(message) : sqliteReason(m_db);
        sqlite3_free(message);
        fail(rc, reason, false);
    }
}

qint64 SqliteDatabase::lastInsertId() const
{
    return sqlite3_last_insert_rowid(m_db);
}

qint64 SqliteDatabase::changes() const
{
    return sqlite3_changes(m_db);
}

void SqliteDatabase::setBusyTimeout(int milliseconds)
{
    sqlite3_busy_timeout(m_db, milliseconds);
}

int SqliteDatabase::onProgress(void* context)
{
    const auto* self = static_cast<const SqliteDatabase*>(context);
    try {
        return self->m_interruptCheck && !self->m_interruptCheck() ? 1 : 0;
    } catch (...) {
        return 1;
    }
}

void SqliteDatabase::setInterruptCheck(std::function<bool()> check)
{
    m_interruptCheck = std::move(check);
    if (m_interruptCheck) {
        sqlite3_progress_handler(m_db, int(kFileStepsPerCheck), &SqliteDatabase::onProgress, this);
    } else {
        sqlite3_progress_handler(m_db, 0, nullptr, nullptr);
    }
}

qint64 SqliteDatabase::estimatedRowCount()
{
    // A lookup of the table's last row, whatever its size.
    qint64 rows = 0;
    try {
        query(QStringLiteral("SELECT max(rowid) FROM Accounts"), {},
              [&rows](const RowReader& row) { rows = row.integer(0); });
    } catch (const DatabaseError&) {
        return 0; // a view or a table without row numbers
    }
    return std::max<qint64>(rows, 0);
}

ReadPlan SqliteDatabase::planRead(const AccountQuery& query, const QStringList& columns) const
{
    // Sorting the rows once they are read, in the table's order, is far faster
    // than letting the engine sort them in a temporary tree or walk an index
    // and fetch every row out of the table's order; the reader orders values
    // exactly as the engine does for the BINARY and NOCASE comparisons. An
    // order by ID is the table's own and stays with the engine, and so does
    // any order by a column the reader cannot compare the same way or the read
    // does not have.
    bool sortAfter = !query.order.empty();
    std::vector<ReadPlan::SortAfter> terms;
    for (const SortTerm& term : query.order) {
        const QString column = queriedColumn(term.column);
        const auto collation = m_collations.find(column.toLower());
        const QString kind = collation == m_collations.end() ? QString() : collation->second;
        if (column.compare(u"ID", Qt::CaseInsensitive) == 0 ||
            (kind != u"BINARY" && kind != u"NOCASE") ||
            (!columns.isEmpty() && !columns.contains(column, Qt::CaseInsensitive))) {
            sortAfter = false;
            break;
        }
        terms.push_back({column, term.descending, kind == u"NOCASE"});
    }
    ReadPlan plan = commonReadPlan(query, !sortAfter, columns);
    if (sortAfter) {
        plan.sortAfter = std::move(terms);
    }
    return plan;
}

void SqliteDatabase::accountsNamed(const QStringList& names, const RowHandler& onRow,
                                   NamedRows rows)
{
    // IN compares by the collation of its left side: NOCASE also on a table
    // whose Username compares with case; on the program's own tables that
    // matches the index, so each name is a lookup.
    selectNamed(QStringLiteral("\"Username\" COLLATE NOCASE"), names, onRow, rows);
}

qint64 SqliteDatabase::insertRow(const ColumnValues& values)
{
    if (!values.empty()) {
        return insertValues(values);
    }
    execute(QStringLiteral("INSERT INTO \"Accounts\" DEFAULT VALUES"));
    return lastInsertId();
}

QString SqliteDatabase::identity() const
{
    struct stat info
    {
    };
    if (::stat(QFile::encodeName(m_path).constData(), &info) != 0) {
        return QStringLiteral("file:") + QFileInfo(m_path).absoluteFilePath();
    }
    return QStringLiteral("file:%1:%2").arg(info.st_dev).arg(info.st_ino);
}

namespace {

// The page cache of a connection outside a transaction (the engine's
// default), and the most a transaction holds, in KiB.
constexpr qint64 kUsualCacheKib = 2000;
constexpr qint64 kTransactionCacheKib = 16 * 1024;

void setCacheKib(sqlite3* db, qint64 kib)
{
    // A negative size is in KiB; the setting cannot fail on an open connection.
    const QByteArray pragma = "PRAGMA cache_size = -" + QByteArray::number(kib);
    sqlite3_exec(db, pragma.constData(), nullptr, nullptr, nullptr);
}

} // namespace

void SqliteDatabase::transactionBegun()
{
    struct stat info
    {
    };
    const qint64 fileKib =
        ::stat(QFile::encodeName(m_path).constData(), &info) == 0 ? qint64(info.st_size) / 1024 : 0;
    const qint64 kib = std::clamp(fileKib + fileKib / 8, kUsualCacheKib, kTransactionCacheKib);
    if (kib > kUsualCacheKib) {
        setCacheKib(m_db, kib);
    }
}

void SqliteDatabase::transactionEnded()
{
    setCacheKib(m_db, kUsualCacheKib);
}

QString SqliteDatabase::beginStatement() const
{
    return QStringLiteral("BEGIN IMMEDIATE");
}

SqliteDatabase::FileAtPath SqliteDatabase::fileAtPath() const
{
    if (m_fileInode == 0) {
        return FileAtPath::Unknown; // it could not be looked at when it was opened
    }
    struct stat now = {};
    if (::stat(QFile::encodeName(m_path).constData(), &now) != 0) {
        return errno == ENOENT || errno == ENOTDIR ? FileAtPath::Gone : FileAtPath::Unknown;
    }
    return quint64(now.st_dev) == m_fileDevice && quint64(now.st_ino) == m_fileInode
               ? FileAtPath::Opened
               : FileAtPath::Replaced;
}

bool SqliteDatabase::fileReplaced() const
{
    const FileAtPath now = fileAtPath();
    return now == FileAtPath::Gone || now == FileAtPath::Replaced;
}

void SqliteDatabase::checkBeforeWriting() const
{
    using Code = DatabaseError::Code;
    // When the file cannot be looked at, the engine reports what keeps it from
    // writing.
    switch (fileAtPath()) {
    case FileAtPath::Opened:
    case FileAtPath::Unknown:
        return;
    case FileAtPath::Gone:
        throw DatabaseError(Code::Replaced,
                            QStringLiteral("The database file %1 was moved or deleted after it "
                                           "was opened, so nothing was stored. Open the database "
                                           "again where it is now.")
                                .arg(quotedPath(m_path)));
    case FileAtPath::Replaced:
        throw DatabaseError(Code::Replaced,
                            QStringLiteral("The database file %1 was replaced by another file "
                                           "after it was opened, so nothing was stored. Open the "
                                           "database again to work on the file now there.")
                                .arg(quotedPath(m_path)));
    }
}

bool SqliteDatabase::usesFile(const QString& path) const
{
    struct stat own = {};
    struct stat other = {};
    if (::stat(QFile::encodeName(m_path).constData(), &own) != 0 ||
        ::stat(QFile::encodeName(path).constData(), &other) != 0) {
        return false;
    }
    return own.st_dev == other.st_dev && own.st_ino == other.st_ino;
}

bool SqliteDatabase::isCompanion(const QString& path) const
{
    // The engine names its files after the path the database was opened by,
    // in the folder that path names.
    const QFileInfo own(m_path);
    const QFileInfo other(path);
    if (own.absoluteDir().canonicalPath() != other.absoluteDir().canonicalPath() ||
        own.absoluteDir().canonicalPath().isEmpty()) {
        return false;
    }
    for (const char* suffix : {"-journal", "-wal", "-shm"}) {
        if (other.fileName() == own.fileName() + QLatin1String(suffix)) {
            return true;
        }
    }
    return false;
}

std::unique_ptr<StagedFile> SqliteDatabase::stageCopy(const QString& target) const
{
    // A copy of a file nobody reads any more would take the place of an older
    // copy of the file that is there now.
    checkBeforeWriting();
    QString mode;
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(m_db, "PRAGMA journal_mode", -1, &statement, nullptr) == SQLITE_OK &&
        sqlite3_step(statement) == SQLITE_ROW) {
        mode = QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(statement, 0)));
    }
    sqlite3_finalize(statement);
    // In write-ahead-log mode the latest changes live in NAME-wal, which other
    // programs fold into the file at any time: the file's bytes are no copy.
    if (mode.compare(u"wal", Qt::CaseInsensitive) == 0) {
        throw DatabaseError(DatabaseError::Code::Io,
                            QStringLiteral("The database %1 cannot be copied to %2: it keeps its "
                                           "latest changes in a write-ahead log (journal mode "
                                           "WAL). Switch it to the rollback journal (PRAGMA "
                                           "journal_mode = DELETE, while no program has it "
                                           "open) and try again.")
                                .arg(quotedPath(m_path), quotedPath(target)));
    }
    return stageFileCopy({m_path, m_fileDevice, m_fileInode}, target);
}

void SqliteDatabase::copyTo(const QString& target) const
{
    // Without a transaction of its own the connection takes the read lock for
    // the copy: no other program can commit a change while it is held (and a
    // change another program left half-written is rolled back first).
    const bool locking = sqlite3_get_autocommit(m_db) != 0;
    if (locking) {
        const int rc = sqlite3_exec(m_db, "BEGIN; SELECT count(*) FROM sqlite_master", nullptr,
                                    nullptr, nullptr);
        if (rc != SQLITE_OK) {
            const QString reason = sqliteReason(m_db);
            sqlite3_exec(m_db, "ROLLBACK", nullptr, nullptr, nullptr);
            fail(rc, reason, true);
        }
    }
    std::unique_ptr<StagedFile> copy;
    try {
        copy = stageCopy(target);
    } catch (...) {
        if (locking) {
            sqlite3_exec(m_db, "ROLLBACK", nullptr, nullptr, nullptr);
        }
        throw;
    }
    if (locking) {
        sqlite3_exec(m_db, "ROLLBACK", nullptr, nullptr, nullptr);
    }
    if (!copy->place()) {
        throw DatabaseError(DatabaseError::Code::Io,
                            QStringLiteral("The database %1 cannot be copied to %2: %3.")
                                .arg(quotedPath(m_path), quotedPath(target), copy->errorText()));
    }
}

void SqliteDatabase::backupTo(const QString& path) const
{
    copyTo(path);
}

QString SqliteDatabase::copyBeside(const QString& suffix) const
{
    const QString path = m_path + suffix;
    copyTo(path);
    return path;
}

std::unique_ptr<StagedFile> SqliteDatabase::stageCopyBeside(const QString& suffix) const
{
    if (sqlite3_get_autocommit(m_db) != 0) {
        throw DatabaseError(DatabaseError::Code::Io,
                            QStringLiteral("The database %1 is copied before a change only "
                                           "inside the transaction of the change.")
                                .arg(quotedPath(m_path)));
    }
    return stageCopy(m_path + suffix);
}

} // namespace brackwen

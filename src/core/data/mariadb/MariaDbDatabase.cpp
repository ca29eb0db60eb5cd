#include "data/mariadb/MariaDbDatabase.h"

#include "data/DatabaseError.h"
#include "data/mariadb/MariaDbRefusals.h"
#include "data/mariadb/MariaDbStatements.h"

#include <QFileInfo>
#include <QScopeGuard>
#include <QSet>
#include <QStringList>
#include <algorithm>
#include <cstring>
#include <errmsg.h>
#include <mysql.h>
#include <mysqld_error.h>
#include <sys/socket.h>
#include <unordered_map>
#include <vector>

namespace brackwen {

namespace {

using Code = DatabaseError::Code;

constexpr unsigned int kConnectTimeoutSeconds = 15;
constexpr unsigned int kCommandTimeoutSeconds = 30;
// Where Debian keeps the system's trusted CA certificates.
const char* const kSystemCaFile = "/etc/ssl/certs/ca-certificates.crt";

QString quoted(const QString& text)
{
    return u'"' + text + u'"';
}

QString connectionReason(MYSQL* mysql)
{
    return QString::fromUtf8(mysql_error(mysql));
}

// The statement a server's refusal of a right names: its message begins with
// it ("SELECT command denied to user ...").
QString deniedCommand(const QString& reason)
{
    qsizetype end = 0;
    while (end < reason.size() && reason[end].isLetter()) {
        ++end;
    }
    return end > 0 ? reason.left(end).toUpper() : QStringLiteral("it needs");
}

// Overwrites a secret's bytes before they are freed.
void wipe(QByteArray& secret)
{
    if (!secret.isEmpty()) {
        volatile char* p = secret.data();
        for (qsizetype i = 0; i < secret.size(); ++i) {
            p[i] = 0;
        }
    }
}

// The collations of the names and e-mail addresses of a new table.
struct TextCollations
{
    QString username;
    QString email;
};

// A server's collation that compares text without regard to case but keeps
// accents apart, by the name INFORMATION_SCHEMA.COLLATIONS gives it (MariaDB
// 10.10 and later list the UCA 14 collations without their character set),
// and the name a column declares it by, best first.
struct CaseFoldingCollation
{
    const char* listed;
    const char* declared;
};
constexpr CaseFoldingCollation kCaseFoldingCollations[] = {
    {"uca1400_as_ci", "utf8mb4_uca1400_as_ci"},         // MariaDB 10.10 and later
    {"utf8mb4_uca1400_as_ci", "utf8mb4_uca1400_as_ci"}, // the same, listed by its full name
    {"utf8mb4_0900_as_ci", "utf8mb4_0900_as_ci"},       // MySQL 8
};

// The collations a new table on the server declares. Other programs (a
// registration page's WHERE Username = 'r39h') compare names by the column's
// collation, and the game server compares them without regard to case: where
// the server has one, names and addresses take a collation that folds case
// but keeps accents apart (r39h is R39h, Zoe is not Zoë). A server older than
// that (MariaDB before 10.10, MySQL 5.7) has no such collation: every one
// that folds case there folds accents too, and would make Zoe and Zoë one
// account to the other programs. There names stay exact (binary), as the game
// server keeps them, and addresses fold case and accents alike, as before.
// In every case this program compares names, and keeps them unique, through
// the name key.
TextCollations newTableCollations(Database& db)
{
    QVariantList listed;
    QString placeholders;
    for (const CaseFoldingCollation& collation : kCaseFoldingCollations) {
        listed << QString::fromLatin1(collation.listed);
        placeholders += placeholders.isEmpty() ? QStringLiteral("?") : QStringLiteral(", ?");
    }
    QStringList found;
    db.query(QStringLiteral("SELECT COLLATION_NAME FROM information_schema.COLLATIONS WHERE "
                            "COLLATION_NAME IN (%1)")
                 .arg(placeholders),
             listed, [&found](const RowReader& row) { found << row.value(0).toString(); });
    for (const CaseFoldingCollation& collation : kCaseFoldingCollations) {
        if (found.contains(QString::fromLatin1(collation.listed), Qt::CaseInsensitive)) {
            const QString declared = QString::fromLatin1(collation.declared);
            return {declared, declared};
        }
    }
    return {QStringLiteral("utf8mb4_nopad_bin"), QStringLiteral("utf8mb4_general_nopad_ci")};
}

// The declared type of each column of the table a CREATE TABLE gives it.
QString serverColumnType(const ColumnSpec& column, const TextCollations& collations)
{
    switch (column.column) {
    case AccountColumn::ID:
        return QStringLiteral("BIGINT NOT NULL AUTO_INCREMENT PRIMARY KEY");
    case AccountColumn::Username:
        // Kept as written; this program compares names through the name key.
        return QStringLiteral("VARCHAR(255) CHARACTER SET utf8mb4 COLLATE ") + collations.username;
    case AccountColumn::Email:
        return QStringLiteral("VARCHAR(255) CHARACTER SET utf8mb4 COLLATE ") + collations.email;
    default:
        break;
    }
    switch (column.kind) {
    case ColumnKind::Integer:
        return QStringLiteral("BIGINT");
    case ColumnKind::Real:
        return QStringLiteral("DOUBLE");
    case ColumnKind::Date:
        return QStringLiteral("DATETIME");
    case ColumnKind::Text:
        break;
    }
    return QStringLiteral("MEDIUMTEXT");
}

bool isIntegerField(enum_field_types type)
{
    switch (type) {
    case MYSQL_TYPE_TINY:
    case MYSQL_TYPE_SHORT:
    case MYSQL_TYPE_LONG:
    case MYSQL_TYPE_INT24:
    case MYSQL_TYPE_LONGLONG:
    case MYSQL_TYPE_YEAR:
        return true;
    default:
        return false;
    }
}

bool isRealField(enum_field_types type)
{
    return type == MYSQL_TYPE_FLOAT || type == MYSQL_TYPE_DOUBLE || type == MYSQL_TYPE_DECIMAL ||
           type == MYSQL_TYPE_NEWDECIMAL;
}

bool isDateField(enum_field_types type)
{
    return type == MYSQL_TYPE_DATE || type == MYSQL_TYPE_DATETIME || type == MYSQL_TYPE_TIMESTAMP ||
           type == MYSQL_TYPE_NEWDATE;
}

// The column of the tables this program makes that holds each name with the
// letters A to Z in lower case and every other character as it is: names are
// compared and kept unique through it, as the game server and a database
// file compare them (Muller and Müller are two names, Bob and bob one).
const QString kNameKey = QStringLiteral("UsernameKey");

// The server's expression of that key for the column Username.
QString nameKeyExpression()
{
    QString key = QStringLiteral("\"Username\"");
    for (char c = 'A'; c <= 'Z'; ++c) {
        key = QStringLiteral("REPLACE(%1, '%2', '%3')")
                  .arg(key, QChar::fromLatin1(c), QChar::fromLatin1(char(c - 'A' + 'a')));
    }
    return key;
}

// A name with the letters A to Z in lower case, as the name key holds it.
QString nameKeyOf(const QString& name)
{
    QString key = name;
    for (QChar& c : key) {
        if (c >= u'A' && c <= u'Z') {
            c = QChar(c.unicode() + (u'a' - u'A'));
        }
    }
    return key;
}

// Rows fetched between two looks at the interrupt check.
constexpr int kRowsBetweenChecks = 100;

// The binary character set: a column of bytes rather than text.
constexpr unsigned int kBinaryCharset = 63;

// Bytes a text buffer holds at first when rows are fetched one at a time.
constexpr unsigned long kStreamedTextRoom = 4096;

// One bound parameter and the storage its bind points to.
struct Parameter
{
    qint64 integer = 0;
    double real = 0;
    QByteArray bytes;
};

void bindParameter(MYSQL_BIND& bind, Parameter& storage, const QVariant& value)
{
    std::memset(&bind, 0, sizeof bind);
    switch (boundKind(value)) {
    case BoundKind::Null:
        bind.buffer_type = MYSQL_TYPE_NULL;
        return;
    case BoundKind::Integer:
        storage.integer = value.toLongLong();
        bind.buffer_type = MYSQL_TYPE_LONGLONG;
        bind.buffer = &storage.integer;
        return;
    case BoundKind::Real:
        storage.real = value.toDouble();
        bind.buffer_type = MYSQL_TYPE_DOUBLE;
        bind.buffer = &storage.real;
        return;
    case BoundKind::Blob:
        storage.bytes = value.toByteArray();
        bind.buffer_type = MYSQL_TYPE_BLOB;
        break;
    case BoundKind::Text:
        storage.bytes = parameterText(value);
        bind.buffer_type = MYSQL_TYPE_STRING;
        break;
    }
    bind.buffer = storage.bytes.data();
    bind.buffer_length = static_cast<unsigned long>(storage.bytes.size());
}

} // namespace

// The fetched row of a statement whose result is stored on this side, bound
// column by column to buffers of the right kind.
class MariaDbDatabase::Reader final : public RowReader
{
public:
    // With stored, the result is held on this side and each text buffer is
    // as long as the longest value; otherwise rows come one at a time and
    // buffers start at a moderate size, longer values being read again whole.
    Reader(MYSQL_RES* metadata, bool stored)
    {
        const unsigned int count = metadata ? mysql_num_fields(metadata) : 0;
        const MYSQL_FIELD* fields = metadata ? mysql_fetch_fields(metadata) : nullptr;
        m_columns.resize(count);
        m_binds.assign(count, MYSQL_BIND{});
        for (unsigned int i = 0; i < count; ++i) {
            Column& column = m_columns[i];
            MYSQL_BIND& bind = m_binds[i];
            const MYSQL_FIELD& field = fields[i];
            column.name = QString::fromUtf8(field.name, field.name_length);
            bind.is_null = &column.isNull;
            bind.length = &column.length;
            bind.error = &column.truncated;
            if (isIntegerField(field.type)) {
                column.type = ValueType::Integer;
                bind.buffer_type = MYSQL_TYPE_LONGLONG;
                bind.buffer = &column.integer;
                bind.is_unsigned = (field.flags & UNSIGNED_FLAG) != 0;
            } else if (isRealField(field.type)) {
                column.type = ValueType::Real;
                bind.buffer_type = MYSQL_TYPE_DOUBLE;
                bind.buffer = &column.real;
            } else if (isDateField(field.type)) {
                column.type = ValueType::Text;
                column.date = true;
                column.decimals = std::min(field.decimals, 6u);
                bind.buffer_type = MYSQL_TYPE_DATETIME;
                bind.buffer = &column.time;
                bind.buffer_length = sizeof column.time;
            } else {
                column.type = field.charsetnr == kBinaryCharset && field.type != MYSQL_TYPE_BIT
                                  ? ValueType::Blob
                                  : ValueType::Text;
                const unsigned long room =
                    stored ? field.max_length
                           : std::min<unsigned long>(field.length, kStreamedTextRoom);
                column.bytes.resize(qsizetype(room) + 1);
                bind.buffer_type = MYSQL_TYPE_STRING;
                bind.buffer = column.bytes.data();
                bind.buffer_length = static_cast<unsigned long>(column.bytes.size());
            }
        }
    }

    MYSQL_BIND* binds() { return m_binds.data(); }

    // Reads again, with room enough, each text the fetch had to cut short.
    bool fetchTruncated(MYSQL_STMT* statement)
    {
        for (unsigned int i = 0; i < m_columns.size(); ++i) {
            Column& column = m_columns[i];
            if (!column.truncated || column.date || column.type == ValueType::Integer ||
                column.type == ValueType::Real) {
                continue;
            }
            column.bytes.resize(std::max(qsizetype(column.length) + 1, column.bytes.size() * 2));
            MYSQL_BIND& bind = m_binds[i];
            bind.buffer = column.bytes.data();
            bind.buffer_length = static_cast<unsigned long>(column.bytes.size());
            if (mysql_stmt_fetch_column(statement, &bind, i, 0) != 0) {
                return false;
            }
            column.truncated = 0;
        }
        return mysql_stmt_bind_result(statement, m_binds.data()) == 0;
    }

    // Turns the fetched dates into their ISO text, exactly as the server
    // holds them: with the column's fractional digits, and a zero date as the
    // zeros it is.
    void finishRow()
    {
        for (Column& column : m_columns) {
            if (column.date && !column.isNull) {
                const MYSQL_TIME& t = column.time;
                int size = std::snprintf(column.dateText, sizeof column.dateText,
                                         "%04u-%02u-%02u %02u:%02u:%02u", t.year, t.month, t.day,
                                         t.hour, t.minute, t.second);
                if (column.decimals > 0) {
                    char fraction[8];
                    std::snprintf(fraction, sizeof fraction, "%06lu",
                                  static_cast<unsigned long>(t.second_part % 1000000));
                    column.dateText[size++] = '.';
                    std::memcpy(column.dateText + size, fraction, column.decimals);
                    size += int(column.decimals);
                }
                column.length = static_cast<unsigned long>(size);
            }
        }
    }

    int columnCount() const override { return static_cast<int>(m_columns.size()); }
    QString columnName(int index) const override { return at(index).name; }
    ValueType type(int index) const override
    {
        const Column& column = at(index);
        return column.isNull ? ValueType::Null : column.type;
    }
    qint64 integer(int index) const override
    {
        const Column& column = at(index);
        return column.type == ValueType::Real ? qint64(column.real) : column.integer;
    }
    double real(int index) const override
    {
        const Column& column = at(index);
        return column.type == ValueType::Integer ? double(column.integer) : column.real;
    }
    QByteArrayView bytes(int index) const override
    {
        const Column& column = at(index);
        if (column.date) {
            return {column.dateText, qsizetype(column.length)};
        }
        return {column.bytes.constData(), qsizetype(column.length)};
    }

private:
    struct Column
    {
        QString name;
        ValueType type = ValueType::Text;
        bool date = false;
        unsigned int decimals = 0; // a date's digits of a second
        my_bool isNull = 0;
        my_bool truncated = 0;
        unsigned long length = 0;
        qint64 integer = 0;
        double real = 0;
        MYSQL_TIME time{};
        char dateText[32] = {};
        QByteArray bytes;
    };

    const Column& at(int index) const { return m_columns[std::size_t(index)]; }

    std::vector<Column> m_columns;
    std::vector<MYSQL_BIND> m_binds;
};

MariaDbDatabase::MariaDbDatabase(const ServerAddress& address, MYSQL* connection)
    : Database(serverAddressText(address)), m_address(address), m_mysql(connection),
      m_statements(std::make_unique<Statements>())
{
}

MariaDbDatabase::~MariaDbDatabase()
{
    m_statements.reset();
    if (m_mysql) {
        mysql_close(m_mysql);
    }
}

MYSQL* MariaDbDatabase::connect(const ServerAddress& address,
                                const std::optional<QString>& password)
{
    const QString name = quoted(serverAddressText(address));
    MYSQL* mysql = mysql_init(nullptr);
    if (!mysql) {
        throw DatabaseError(Code::Io, QStringLiteral("The client library is out of memory."));
    }
    const auto close = [mysql] { mysql_close(mysql); };

    mysql_optionsv(mysql, MYSQL_OPT_CONNECT_TIMEOUT, &kConnectTimeoutSeconds);
    mysql_optionsv(mysql, MYSQL_OPT_READ_TIMEOUT, &kCommandTimeoutSeconds);
    mysql_optionsv(mysql, MYSQL_OPT_WRITE_TIMEOUT, &kCommandTimeoutSeconds);
    mysql_optionsv(mysql, MYSQL_SET_CHARSET_NAME, "utf8mb4");
    // Files are never read or written on the server's behalf.
    const unsigned int noLocalFiles = 0;
    mysql_optionsv(mysql, MYSQL_OPT_LOCAL_INFILE, &noLocalFiles);
    // A port means TCP, also to localhost (which the client library would
    // otherwise reach through its default socket, ignoring the port); a
    // socket means that socket. The address allows no other mix.
    if (!address.socket.isEmpty()) {
        const unsigned int protocol = MYSQL_PROTOCOL_SOCKET;
        mysql_optionsv(mysql, MYSQL_OPT_PROTOCOL, &protocol);
    } else if (address.port != 0) {
        const unsigned int protocol = MYSQL_PROTOCOL_TCP;
        mysql_optionsv(mysql, MYSQL_OPT_PROTOCOL, &protocol);
    }
    const bool tls = requiresTls(address);
    const QByteArray caFile =
        (address.sslCa.isEmpty() ? QString::fromLatin1(kSystemCaFile) : address.sslCa)
            .toLocal8Bit();
    if (tls) {
        if (!QFileInfo(QString::fromLocal8Bit(caFile)).isReadable()) {
            close();
            throw DatabaseError(Code::InsecureConnection,
                                QStringLiteral("No secure connection to %1 can be made: the CA "
                                               "certificate file \"%2\" cannot be read.")
                                    .arg(name, QString::fromLocal8Bit(caFile)));
        }
        const my_bool on = 1;
        mysql_optionsv(mysql, MYSQL_OPT_SSL_ENFORCE, &on);
        mysql_optionsv(mysql, MYSQL_OPT_SSL_VERIFY_SERVER_CERT, &on);
        mysql_optionsv(mysql, MYSQL_OPT_SSL_CA, caFile.constData());
    }

    // The client library takes the socket only for "localhost" as written.
    const QByteArray host =
        address.socket.isEmpty() ? address.host.toUtf8() : QByteArray("localhost");
    const QByteArray user = address.user.toUtf8();
    const QByteArray database = address.database.toUtf8();
    const QByteArray socket = address.socket.toLocal8Bit();
    QByteArray secret = password.value_or(QString()).toUtf8();
    MYSQL* connected =
        mysql_real_connect(mysql, host.constData(), user.constData(), secret.constData(),
                           database.constData(), static_cast<unsigned int>(address.port),
                           socket.isEmpty() ? nullptr : socket.constData(), CLIENT_FOUND_ROWS);
    wipe(secret);
    if (!connected) {
        const unsigned int code = mysql_errno(mysql);
        const QString reason = connectionReason(mysql);
        close();
        switch (code) {
        case ER_ACCESS_DENIED_ERROR:
        case ER_ACCESS_DENIED_NO_PASSWORD_ERROR:
            throw DatabaseError(Code::WrongPassword,
                                QStringLiteral("The server %1 refused the user \"%2\" or its "
                                               "password. Check both and try again.")
                                    .arg(name, address.user));
        case ER_BAD_DB_ERROR:
            throw DatabaseError(Code::NoSuchDatabase,
                                QStringLiteral("The server has no database \"%1\" (%2). Create "
                                               "it on the server, or check its name.")
                                    .arg(address.database, name));
        case ER_DBACCESS_DENIED_ERROR:
        case ER_HOST_NOT_PRIVILEGED:
            throw DatabaseError(Code::RightMissing,
                                QStringLiteral("The server %1 does not let the user \"%2\" use "
                                               "the database \"%3\" from here: %4.")
                                    .arg(name, address.user, address.database, reason));
        case CR_SSL_CONNECTION_ERROR:
            throw DatabaseError(Code::InsecureConnection,
                                QStringLiteral("No secure connection to %1 could be made, so "
                                               "none was made: %2. The server needs TLS with a "
                                               "certificate that the CA file trusts (name it "
                                               "with ?ssl-ca=PATH).")
                                    .arg(name, reason));
        default:
            break;
        }
        if (code >= CR_MIN_ERROR && code <= CR_MAX_ERROR) {
            if (tls && reason.contains(QLatin1String("TLS"), Qt::CaseInsensitive)) {
                throw DatabaseError(Code::InsecureConnection,
                                    QStringLiteral("No secure connection to %1 could be made, "
                                                   "so none was made: %2.")
                                        .arg(name, reason));
            }
            throw DatabaseError(
                Code::Unreachable,
                QStringLiteral("The server %1 does not answer: %2.").arg(name, reason));
        }
        throw DatabaseError(
            Code::Io,
            QStringLiteral("The server %1 refused the connection: %2.").arg(name, reason));
    }
    if (tls && !mysql_get_ssl_cipher(mysql)) {
        close();
        throw DatabaseError(Code::InsecureConnection,
                            QStringLiteral("The connection to %1 is not encrypted, so it was "
                                           "closed.")
                                .arg(name));
    }
    // Identifiers in double quotes; values that do not fit are refused, not
    // cut; a lock is waited for a few seconds; reads see committed rows.
    const QString setup[] = {
        QStringLiteral("SET SESSION sql_mode = 'ANSI_QUOTES,STRICT_ALL_TABLES,NO_ZERO_IN_DATE,"
                       "NO_ZERO_DATE,ERROR_FOR_DIVISION_BY_ZERO,NO_ENGINE_SUBSTITUTION', "
                       "SESSION innodb_lock_wait_timeout = %1, SESSION lock_wait_timeout = %1")
            .arg(kLockWaitSeconds),
        QStringLiteral("SET SESSION TRANSACTION ISOLATION LEVEL READ COMMITTED"),
        // Tells the history triggers that this program records its own writes.
        QStringLiteral("SET @brackwen_recording = 1"),
    };
    for (const QString& statement : setup) {
        const QByteArray utf8 = statement.toUtf8();
        if (mysql_real_query(mysql, utf8.constData(), utf8.size()) != 0) {
            const QString reason = connectionReason(mysql);
            close();
            throw DatabaseError(Code::Io, QStringLiteral("The server %1 refused the session "
                                                         "settings: %2.")
                                              .arg(name, reason));
        }
    }
    return mysql;
}

std::shared_ptr<MariaDbDatabase> MariaDbDatabase::open(const ServerAddress& address,
                                                       const std::optional<QString>& password)
{
    std::shared_ptr<MariaDbDatabase> db(new MariaDbDatabase(address, connect(address, password)));
    // A MariaDB server (not MySQL) runs a statement for many rows of values
    // at once; the extended capabilities are those above the first 32 bits.
    unsigned long extended = 0;
    if (mariadb_get_infov(db->m_mysql, MARIADB_CONNECTION_EXTENDED_SERVER_CAPABILITIES,
                          &extended) == 0) {
        db->m_bulk = (extended & (MARIADB_CLIENT_STMT_BULK_OPERATIONS >> 32)) != 0;
    }
    db->readTable();
    return db;
}

void MariaDbDatabase::readTable()
{
    std::vector<TableColumn> columns;
    QString nameCollation;
    m_nameKey = false;
    query(QStringLiteral("SELECT COLUMN_NAME, DATA_TYPE, IS_GENERATED, COLLATION_NAME FROM "
                         "information_schema.COLUMNS WHERE TABLE_SCHEMA = DATABASE() AND "
                         "TABLE_NAME = ? ORDER BY ORDINAL_POSITION"),
          {QStringLiteral("Accounts")}, [&](const RowReader& row) {
              const QString column = row.value(0).toString();
              // A column the server computes is never written: not one of the
              // table's columns for this program.
              if (row.value(2).toString().compare(u"ALWAYS", Qt::CaseInsensitive) == 0) {
                  m_nameKey = m_nameKey || column.compare(kNameKey, Qt::CaseInsensitive) == 0;
                  return;
              }
              if (column.compare(u"Username", Qt::CaseInsensitive) == 0) {
                  nameCollation = row.value(3).toString();
              }
              columns.push_back({column, kindFromDeclaredType(row.value(1).toString())});
          });
    if (columns.empty()) {
        // The server lists only tables the user may use: reading the table
        // tells a missing right from a missing table.
        try {
            query(QStringLiteral("SELECT * FROM \"Accounts\" LIMIT 0"), {}, {});
        } catch (const DatabaseError& error) {
            if (error.code() == Code::RightMissing || error.code() == Code::ConnectionLost) {
                throw;
            }
        }
        throw DatabaseError(
            Code::NoAccountsTable,
            QStringLiteral("The server database %1 has no table Accounts.").arg(quoted(name())));
    }
    setColumns(std::move(columns));
    checkRequiredColumns();
    if (!m_nameKey && !nameCollation.isEmpty() &&
        !nameCollation.endsWith(QLatin1String("_bin"), Qt::CaseInsensitive)) {
        addNotice(QStringLiteral("The table Accounts of %1 compares names with the collation "
                                 "%2, which takes names that differ in more than the case of "
                                 "the letters A to Z for the same name (Muller and Müller): "
                                 "such accounts cannot both be kept there, and an import "
                                 "skips the second. Tables this program makes compare names "
                                 "as the game server does.")
                      .arg(quoted(name()), nameCollation));
    }
}

void MariaDbDatabase::createTable(const ServerAddress& address,
                                  const std::optional<QString>& password)
{
    std::shared_ptr<MariaDbDatabase> db(new MariaDbDatabase(address, connect(address, password)));
    const TextCollations collations = newTableCollations(*db);
    QStringList columns;
    for (const ColumnSpec& entry : accountColumns()) {
        columns << quotedIdentifier(QLatin1String(entry.name)) + u' ' +
                       serverColumnType(entry, collations);
    }
    columns << QStringLiteral("%1 VARCHAR(255) CHARACTER SET utf8mb4 COLLATE utf8mb4_nopad_bin "
                              "AS (%2) PERSISTENT INVISIBLE")
                   .arg(quotedIdentifier(kNameKey), nameKeyExpression());
    columns
        << QStringLiteral("UNIQUE KEY \"AccountsByUsername\" (%1)").arg(quotedIdentifier(kNameKey));
    const QString create = QStringLiteral("CREATE TABLE \"Accounts\" (%1) ENGINE=InnoDB DEFAULT "
                                          "CHARSET=utf8mb4 COLLATE=utf8mb4_bin")
                               .arg(columns.join(QStringLiteral(", ")));
    try {
        db->executeScript(create);
    } catch (const DatabaseError& error) {
        QString message = error.message();
        if (error.code() == Code::RightMissing) {
            message = QStringLiteral("The table Accounts cannot be created in %1: the user \"%2\" "
                                     "lacks the right CREATE there. Ask the server's "
                                     "administrator to create it, or to grant that right.")
                          .arg(quoted(db->name()), address.user);
        }
        throw DatabaseError(Code::CannotCreate, message);
    }
}

QString MariaDbDatabase::identity() const
{
    return QStringLiteral("mariadb:%1:%2:%3/%4")
        .arg(m_address.host.toLower())
        .arg(m_address.port)
        .arg(m_address.socket, m_address.database);
}

QString MariaDbDatabase::tlsCipher() const
{
    const char* cipher = mysql_get_ssl_cipher(m_mysql);
    return cipher ? QString::fromLatin1(cipher) : QString();
}

void MariaDbDatabase::requireConnection() const
{
    if (m_broken) {
        throw DatabaseError(
            Code::ConnectionLost,
            QStringLiteral("The connection to the server %1 was lost.").arg(quoted(name())));
    }
}

void MariaDbDatabase::abandonConnection()
{
    m_broken = true;
    const my_socket socket = mysql_get_socket(m_mysql);
    if (socket != MARIADB_INVALID_SOCKET) {
        ::shutdown(socket, SHUT_RDWR);
    }
}

void MariaDbDatabase::fail(unsigned int code, const QString& reason, bool readOnly) const
{
    const QString name = quoted(this->name());
    // The server's own words never reach the operator.
    const QString said = mariaDbRefusalReason(code, reason);
    switch (code) {
    case ER_LOCK_WAIT_TIMEOUT:
    case ER_LOCK_DEADLOCK:
        throw DatabaseError(Code::Busy,
                            QStringLiteral("The database %1 is busy: another program is changing "
                                           "it and did not finish within %2 seconds. Try again "
                                           "in a moment.")
                                .arg(name)
                                .arg(m_lockWaitSeconds));
    case ER_TABLEACCESS_DENIED_ERROR:
    case ER_COLUMNACCESS_DENIED_ERROR:
    case ER_DBACCESS_DENIED_ERROR:
    case ER_SPECIFIC_ACCESS_DENIED_ERROR:
        throw DatabaseError(Code::RightMissing,
                            QStringLiteral("The server refused this: the user \"%1\" lacks the "
                                           "right %2 on table Accounts of %3. Ask the server's "
                                           "administrator for it.")
                                .arg(m_address.user, deniedCommand(reason), name));
    case ER_DUP_ENTRY:
    case ER_DATA_TOO_LONG:
    case ER_WARN_DATA_OUT_OF_RANGE:
    case ER_TRUNCATED_WRONG_VALUE:
    case ER_TRUNCATED_WRONG_VALUE_FOR_FIELD:
    case ER_BAD_NULL_ERROR:
        throw DatabaseError(
            Code::ValueRefused,
            QStringLiteral("The database %1 refused the change: %2.").arg(name, said));
    case CR_SERVER_GONE_ERROR:
    case CR_SERVER_LOST:
    case CR_SERVER_LOST_EXTENDED:
    case CR_CONNECTION_ERROR:
    case ER_CONNECTION_KILLED:
        m_broken = true;
        throw DatabaseError(
            Code::ConnectionLost,
            QStringLiteral("The connection to the server %1 was lost: %2.").arg(name, said));
    default:
        break;
    }
    if (readOnly) {
        throw DatabaseError(
            Code::QueryRefused,
            QStringLiteral("The database %1 could not run the query: %2.").arg(name, said));
    }
    throw DatabaseError(Code::WriteRefused,
                        QStringLiteral("The database %1 refused the change: %2.").arg(name, said));
}

void MariaDbDatabase::run(const QString& sql, const QVariantList& bound, const RowHandler& onRow,
                          const RowHandler& onStart, RunMode mode)
{
    requireConnection();
    if (m_streaming) {
        throw DatabaseError(Code::QueryRefused,
                            QStringLiteral("The database %1 could not run the query: another "
                                           "read is still being fetched on this connection.")
                                .arg(quoted(name())));
    }
    StatementLease lease(*this, sql, mode == RunMode::Write);
    MYSQL_STMT* statement = lease.get();
    // A statement with a result reads; its refusal is of the query.
    const bool readOnly = mysql_stmt_field_count(statement) > 0;
    const auto statementFailed = [&] {
        fail(mysql_stmt_errno(statement), QString::fromUtf8(mysql_stmt_error(statement)), readOnly);
    };
    const unsigned long parameters = mysql_stmt_param_count(statement);
    if (parameters != static_cast<unsigned long>(bound.size())) {
        fail(CR_PARAMS_NOT_BOUND,
             QStringLiteral("the statement takes %1 values but %2 were given")
                 .arg(parameters)
                 .arg(bound.size()),
             readOnly);
    }
    std::vector<MYSQL_BIND> binds(parameters);
    std::vector<Parameter> storage(parameters);
    for (unsigned long i = 0; i < parameters; ++i) {
        bindParameter(binds[i], storage[i], bound[qsizetype(i)]);
    }
    if (parameters > 0 && mysql_stmt_bind_param(statement, binds.data()) != 0) {
        statementFailed();
    }
    const auto interrupted = [this] { return m_interruptCheck && !m_interruptCheck(); };
    const auto cancelled = [this] {
        return DatabaseError(Code::Cancelled, QStringLiteral("Reading the database %1 was "
                                                             "cancelled.")
                                                  .arg(quoted(name())));
    };
    if (interrupted()) {
        throw cancelled();
    }
    if (mysql_stmt_execute(statement) != 0) {
        statementFailed();
    }
    MYSQL_RES* metadata = mysql_stmt_result_metadata(statement);
    if (!metadata) {
        m_changes = static_cast<qint64>(mysql_stmt_affected_rows(statement));
        m_lastInsertId = static_cast<qint64>(mysql_stmt_insert_id(statement));
        return;
    }
    const std::unique_ptr<MYSQL_RES, decltype(&mysql_free_result)> metadataOwner(
        metadata, &mysql_free_result);
    // Stored, the whole result is read to this side first, so that the
    // connection is free for statements a row handler runs. Otherwise, and
    // whenever the read may be interrupted, rows are fetched as they come (a
    // cancelled read stops between two of them); the lease lets go of the rows
    // not fetched when a handler throws or the read stops.
    const bool streamed = mode == RunMode::StreamedRead || static_cast<bool>(m_interruptCheck);
    if (!streamed && mysql_stmt_store_result(statement) != 0) {
        statementFailed();
    }
    struct Streaming
    {
        bool& flag;
        ~Streaming() { flag = false; }
    } streaming{m_streaming};
    m_streaming = streamed;
    Reader reader(metadata, !streamed);
    if (mysql_stmt_bind_result(statement, reader.binds()) != 0) {
        statementFailed();
    }
    if (onStart) {
        onStart(reader);
    }
    for (int fetched = 1;; ++fetched) {
        if (m_interruptCheck && fetched % kRowsBetweenChecks == 0 && interrupted()) {
            // Letting go of a result still coming would read every row
            // left first: the connection is closed instead, which ends the
            // read on the server too.
            abandonConnection();
            throw cancelled();
        }
        const int rc = mysql_stmt_fetch(statement);
        if (rc == MYSQL_NO_DATA) {
            break;
        }
        if (rc == MYSQL_DATA_TRUNCATED && !reader.fetchTruncated(statement)) {
            statementFailed();
        }
        if (rc == 1) {
            statementFailed();
        }
        reader.finishRow();
        if (onRow) {
            onRow(reader);
        }
    }
    m_changes = 0;
}

void MariaDbDatabase::executeScript(const QString& sql)
{
    requireConnection();
    // The server runs the statements of the text one after the other; this
    // connection takes several in one text only here.
    mysql_set_server_option(m_mysql, MYSQL_OPTION_MULTI_STATEMENTS_ON);
    const auto single = qScopeGuard(
        [this] { mysql_set_server_option(m_mysql, MYSQL_OPTION_MULTI_STATEMENTS_OFF); });
    const QByteArray utf8 = sql.toUtf8();
    if (mysql_real_query(m_mysql, utf8.constData(), static_cast<unsigned long>(utf8.size())) != 0) {
        fail(mysql_errno(m_mysql), connectionReason(m_mysql), false);
    }
    for (;;) {
        if (MYSQL_RES* result = mysql_store_result(m_mysql)) {
            mysql_free_result(result);
        }
        m_changes = static_cast<qint64>(mysql_affected_rows(m_mysql));
        const int next = mysql_next_result(m_mysql);
        if (next < 0) {
            return;
        }
        if (next > 0) {
            fail(mysql_errno(m_mysql), connectionReason(m_mysql), false);
        }
    }
}

void MariaDbDatabase::accountsNamed(const QStringList& names, const RowHandler& onRow,
                                    NamedRows rows)
{
    if (m_nameKey) {
        QStringList keys;
        for (const QString& name : names) {
            keys << nameKeyOf(name);
        }
        selectNamed(quotedIdentifier(kNameKey), keys, onRow, rows);
        return;
    }
    // A table of another making compares by its collation, which may take
    // more names for the same (accents, other letters): only the accounts
    // whose names are the same as the game server compares them are handed
    // on.
    QSet<QString> keys;
    for (const QString& name : names) {
        keys.insert(nameKeyOf(name));
    }
    selectNamed(
        QStringLiteral("\"Username\""), names,
        [&](const RowReader& row) {
            if (keys.contains(nameKeyOf(row.value(2).toString()))) {
                onRow(row);
            }
        },
        rows);
}

QString MariaDbDatabase::queriedColumn(const QString& column) const
{
    if (m_nameKey && column == kNameKey) {
        return kNameKey;
    }
    return Database::queriedColumn(column);
}

ReadPlan MariaDbDatabase::planRead(const AccountQuery& query, const QStringList& columns) const
{
    if (!m_nameKey) {
        return Database::planRead(query, columns);
    }
    return commonReadPlan(engineQuery(query), true, columns);
}

AccountQuery MariaDbDatabase::engineQuery(const AccountQuery& query) const
{
    if (!m_nameKey) {
        return query;
    }
    // Names are compared and sorted through their key, as a database file
    // compares them (NOCASE): the letters A to Z without regard to case.
    AccountQuery keyed = query;
    for (Condition& condition : keyed.conditions) {
        if (condition.column.compare(u"Username", Qt::CaseInsensitive) == 0 &&
            (condition.test == Condition::Test::Equals || condition.test == Condition::Test::Like ||
             condition.test == Condition::Test::Greater ||
             condition.test == Condition::Test::Less)) {
            condition.column = kNameKey;
            condition.value = nameKeyOf(condition.value.toString());
        }
    }
    for (SortTerm& term : keyed.order) {
        if (term.column.compare(u"Username", Qt::CaseInsensitive) == 0) {
            term.column = kNameKey;
        }
    }
    return keyed;
}

qint64 MariaDbDatabase::insertRow(const ColumnValues& values)
{
    if (!values.empty()) {
        return insertValues(values);
    }
    execute(QStringLiteral("INSERT INTO \"Accounts\" () VALUES ()"));
    return lastInsertId();
}

QString MariaDbDatabase::rowLockClause() const
{
    return QStringLiteral(" FOR UPDATE");
}

void MariaDbDatabase::setBusyTimeout(int milliseconds)
{
    // The server counts the wait in whole seconds.
    m_lockWaitSeconds = std::max(1, (milliseconds + 999) / 1000);
    executeScript(QStringLiteral("SET SESSION innodb_lock_wait_timeout = %1, SESSION "
                                 "lock_wait_timeout = %1")
                      .arg(m_lockWaitSeconds));
}

qint64 MariaDbDatabase::estimatedRowCount()
{
    qint64 rows = 0;
    try {
        query(QStringLiteral("SELECT TABLE_ROWS FROM information_schema.TABLES WHERE "
                             "TABLE_SCHEMA = DATABASE() AND TABLE_NAME = ?"),
              {QStringLiteral("Accounts")}, [&rows](const RowReader& row) {
                  if (row.type(0) == ValueType::Integer) {
                      rows = row.integer(0);
                  }
              });
    } catch (const DatabaseError&) {
        return 0;
    }
    return std::max<qint64>(rows, 0);
}

void MariaDbDatabase::setInterruptCheck(std::function<bool()> check)
{
    m_interruptCheck = std::move(check);
}

QString MariaDbDatabase::beginStatement() const
{
    return QStringLiteral("START TRANSACTION");
}

} // namespace brackwen

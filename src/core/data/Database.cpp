/*
 * Shared database layer behind the SQLite and MariaDB backends, chosen by whether the name is a
 * server name. It converts values to a column's kind and builds parameterised SQL for table
 * Accounts with quoted identifiers. Column names come only from m_columns, never from caller text.
 * Reads, counts, pages, inserts, updates and deletes go through run(), execute() and
 * executeScript(), with results from changes() or lastInsertId(). Transactions nest: the outer
 * level uses the engine's begin statement and COMMIT/ROLLBACK, inner levels use savepoints named
 * by depth.
 */
#include "data/Database.h"

#include "data/DatabaseError.h"
#include "data/ServerAddress.h"
#include "data/mariadb/MariaDbDatabase.h"
#include "data/sqlite/SqliteDatabase.h"
#include "model/DateForms.h"
#include "model/NumberReading.h"

#include <QDir>
#include <QStringList>
#include <algorithm>
#include <cmath>
#include <limits>

namespace brackwen {

namespace {

// A function-local static, so the one maker exists on first use and every later open() sees what
// setWriteHookMaker() stored.
Database::WriteHookMaker& writeHookMaker()
{
    static Database::WriteHookMaker maker;
    return maker;
}

// 2^63: the first double beyond a 64-bit integer.
constexpr double kTwoToThe63 = 9223372036854775808.0;

// Shortens long values for error text: a 100-character value becomes its first 57 characters plus
// "...", 60 in all.
QString valueForMessage(const QVariant& value)
{
    QString text = value.toString();
    if (text.size() > 60) {
        text = text.left(57) + QStringLiteral("...");
    }
    return text;
}

// Words for the refusal message; Text and any unlisted kind read "a text".
QString kindName(ColumnKind kind)
{
    switch (kind) {
    case ColumnKind::Integer:
        return QStringLiteral("a whole number");
    case ColumnKind::Real:
        return QStringLiteral("a number");
    case ColumnKind::Date:
        return QStringLiteral("a date");
    case ColumnKind::Text:
        break;
    }
    return QStringLiteral("a text");
}

} // namespace

// Maps the engine's value type to a QVariant. Integers become qlonglong, text is decoded from
// UTF-8, blobs are copied to a QByteArray, and Null gives an invalid QVariant.
QVariant RowReader::value(int index) const
{
    switch (type(index)) {
    case ValueType::Integer:
        return QVariant::fromValue<qlonglong>(integer(index));
    case ValueType::Real:
        return real(index);
    case ValueType::Text: {
        const QByteArrayView utf8 = bytes(index);
        return QString::fromUtf8(utf8.data(), utf8.size());
    }
    case ValueType::Blob:
        return bytes(index).toByteArray();
    case ValueType::Null:
        break;
    }
    return {};
}

Database::Database(QString name) : m_name(std::move(name)) {}

Database::~Database() = default;

std::shared_ptr<Database> Database::open(const QString& name,
                                         const std::optional<QString>& password)
{
    std::shared_ptr<Database> db;
    if (isServerName(name)) {
        db = MariaDbDatabase::open(parseServerAddress(name), password);
    } else {
        db = SqliteDatabase::open(name, password);
    }
    // The maker is called once per opened database, so each gets its own hook; an empty maker adds
    // none.
    if (const WriteHookMaker& maker = writeHookMaker()) {
        db->setWriteHook(maker());
    }
    return db;
}

void Database::setWriteHookMaker(WriteHookMaker maker)
{
    writeHookMaker() = std::move(maker);
}

void Database::create(const QString& name, const std::optional<QString>& password)
{
    if (isServerName(name)) {
        MariaDbDatabase::createTable(parseServerAddress(name), password);
    } else {
        SqliteDatabase::create(name, password);
    }
}

// A creation question is offered only for the error that means the target is absent:
// NoAccountsTable on a server, NoSuchFile for a file. Any other error gives nullopt, and nothing
// is offered.
std::optional<QString> Database::creationQuestion(const QString& name, const DatabaseError& error)
{
    if (isServerName(name)) {
        if (error.code() != DatabaseError::Code::NoAccountsTable) {
            return std::nullopt;
        }
        return QStringLiteral("The server database %1 has no table Accounts.")
                   .arg(serverAddressText(parseServerAddress(name))) +
               QStringLiteral("\r\nCreate an empty table Accounts there?");
    }
    if (error.code() != DatabaseError::Code::NoSuchFile) {
        return std::nullopt;
    }
    return QStringLiteral("The database %1 does not exist.").arg(QDir::toNativeSeparators(name)) +
           QStringLiteral("\r\nCreate a new, empty account database there?");
}

// Linear, case-insensitive search that returns the first match, or -1 when no column has the name.
int Database::columnIndex(QStringView name) const
{
    for (std::size_t i = 0; i < m_columns.size(); ++i) {
        if (name.compare(m_columns[i].name, Qt::CaseInsensitive) == 0) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

// Gathers every missing name so that one error lists them all. For example, two missing columns A
// and B read "lacks the columns A, B."
void Database::checkRequiredColumns() const
{
    QStringList missing;
    for (const ColumnSpec& entry : accountColumns()) {
        if (columnIndex(QString::fromLatin1(entry.name)) < 0) {
            missing << QLatin1String(entry.name);
        }
    }
    if (!missing.isEmpty()) {
        throw DatabaseError(DatabaseError::Code::MissingColumn,
                            QStringLiteral("Table Accounts of the database %1 lacks the column%2 "
                                           "%3.")
                                .arg(u'"' + m_name + u'"',
                                     missing.size() > 1 ? QStringLiteral("s") : QString(),
                                     missing.join(QStringLiteral(", "))));
    }
}

// Invalid or null gives Null. Unsigned values above 2^63-1, such as 2^63, cannot bind as signed
// 64-bit and become Real. Strings, dates and other types fall to Text.
BoundKind boundKind(const QVariant& value)
{
    if (!value.isValid() || value.isNull()) {
        return BoundKind::Null;
    }
    switch (value.typeId()) {
    case QMetaType::Bool:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Long:
    case QMetaType::LongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Char:
    case QMetaType::SChar:
    case QMetaType::UChar:
        return BoundKind::Integer;
    case QMetaType::ULongLong:
    case QMetaType::ULong:
        return value.toULongLong() <= static_cast<qulonglong>(std::numeric_limits<qlonglong>::max())
                   ? BoundKind::Integer
                   : BoundKind::Real;
    case QMetaType::Double:
    case QMetaType::Float:
        return BoundKind::Real;
    case QMetaType::QByteArray:
        return BoundKind::Blob;
    default:
        return BoundKind::Text;
    }
}

// Doubles inner quotes, so a"b becomes "a""b" and the name cannot close the identifier early.
QString Database::quotedIdentifier(const QString& name)
{
    QString inner = name;
    inner.replace(QStringLiteral("\""), QStringLiteral("\"\""));
    return u'"' + inner + u'"';
}

// The index is checked before the null test, so an unknown column throws even for a null value. A
// null value for a known column stays null.
QVariant Database::convertForColumn(int index, const QVariant& value) const
{
    if (index < 0 || index >= static_cast<int>(m_columns.size())) {
        throw DatabaseError(DatabaseError::Code::UnknownColumn,
                            QStringLiteral("Table Accounts has no such column."));
    }
    const TableColumn& column = m_columns[static_cast<std::size_t>(index)];
    if (!value.isValid() || value.isNull()) {
        return {};
    }
    // Declared as returning QVariant so each branch can write "return refuse();"; it always throws
    // ConversionRefused.
    const auto refuse = [&column, &value]() -> QVariant {
        throw DatabaseError(DatabaseError::Code::ConversionRefused,
                            QStringLiteral("Column %1 cannot hold the value \"%2\": it takes %3.")
                                .arg(column.name, valueForMessage(value), kindName(column.kind)));
    };
    const int type = value.typeId();
    const bool isText =
        type == QMetaType::QString || type == QMetaType::QByteArray || type == QMetaType::QChar;
    const bool isDate = type == QMetaType::QDateTime || type == QMetaType::QDate;

    switch (column.kind) {
    case ColumnKind::Integer: {
        // Whole numbers stay 64-bit integers all the way: never through a double.
        if (isText) {
            const QString text = value.toString();
            // Blank text means no value and is stored as null, not refused.
            if (text.trimmed().isEmpty()) {
                return {};
            }
            const WholeNumberReading read = readStrictWholeNumber(text, m_locale);
            if (read.outcome != WholeNumberReading::Outcome::Read) {
                return refuse();
            }
            return QVariant::fromValue<qlonglong>(read.value);
        }
        if (isDate) {
            return refuse();
        }
        // Values above 2^63-1 do not fit the signed column and are refused rather than wrapped.
        if (type == QMetaType::ULongLong || type == QMetaType::ULong) {
            const qulonglong number = value.toULongLong();
            if (number > static_cast<qulonglong>(std::numeric_limits<qlonglong>::max())) {
                return refuse();
            }
            return QVariant::fromValue<qlonglong>(static_cast<qlonglong>(number));
        }
        if (type == QMetaType::Double || type == QMetaType::Float) {
            // std::round rounds halves away from zero: 2.5 gives 3 and -2.5 gives -3. -2^63 is
            // exactly representable and kept, while 2^63 and above are refused.
            const double rounded = std::round(value.toDouble());
            if (!std::isfinite(rounded) || rounded >= kTwoToThe63 || rounded < -kTwoToThe63) {
                return refuse();
            }
            return QVariant::fromValue<qlonglong>(static_cast<qlonglong>(rounded));
        }
        // What is left (bool, the smaller integer types, other convertible types) goes through
        // toLongLong, and anything it cannot read is refused.
        bool ok = false;
        const qlonglong number = value.toLongLong(&ok);
        if (!ok) {
            return refuse();
        }
        return QVariant::fromValue<qlonglong>(number);
    }
    case ColumnKind::Real: {
        double number = 0;
        if (isText) {
            const QString text = value.toString();
            if (text.trimmed().isEmpty()) {
                return {};
            }
            const std::optional<double> read = readStrictNumber(text, m_locale);
            if (!read) {
                return refuse();
            }
            number = *read;
        } else if (isDate) {
            return refuse();
        } else {
            bool ok = false;
            number = value.toDouble(&ok);
            if (!ok) {
                return refuse();
            }
        }
        // Reached by every branch above, so NaN or infinity is refused whether it came from text
        // or from a number.
        if (!std::isfinite(number)) {
            return refuse();
        }
        return number;
    }
    case ColumnKind::Date: {
        if (isText) {
            const QString text = value.toString();
            if (text.trimmed().isEmpty()) {
                return {};
            }
            const std::optional<QDateTime> read = readDateText(text, m_locale);
            if (!read) {
                return refuse();
            }
            return storedDateText(*read);
        }
        if (type == QMetaType::QDateTime) {
            return storedDateText(value.toDateTime());
        }
        if (type == QMetaType::QDate) {
            // A bare date is stored as that day at midnight.
            return storedDateText(QDateTime(value.toDate(), QTime(0, 0)));
        }
        bool ok = false;
        const double days = value.toDouble(&ok);
        // Serial numbers beyond year 9999 (2958465) or before year 100 are not dates.
        if (!ok || !std::isfinite(days) || days < -657434.0 || days >= 2958466.0) {
            return refuse();
        }
        return storedDateText(dateFromSerial(days));
    }
    case ColumnKind::Text:
        break;
    }
    // Text columns keep strings as they are, write doubles through numberText and dates through
    // storedDateText, and take toString() for the rest.
    if (type == QMetaType::QString) {
        return value;
    }
    if (type == QMetaType::Double || type == QMetaType::Float) {
        return numberText(value.toDouble());
    }
    if (isDate) {
        return storedDateText(type == QMetaType::QDate ? QDateTime(value.toDate(), QTime(0, 0))
                                                       : value.toDateTime());
    }
    return value.toString();
}

// Takes column 0 of each row as the ID and keeps the first one that differs from besides. Passing
// besides lets a row's own ID be ignored.
std::optional<qint64> Database::accountNamed(const QString& name, std::optional<qint64> besides)
{
    std::optional<qint64> found;
    accountsNamed({name}, [&](const RowReader& row) {
        const qint64 id = row.integer(0);
        if (!found && (!besides || id != *besides)) {
            found = id;
        }
    });
    return found;
}

// Bad column indexes throw from at(). With no columns, only "ID" is selected, so the query still
// shows whether the row exists. rowLockClause() is appended after the WHERE.
void Database::readForWrite(qint64 id, const std::vector<int>& columns, const RowHandler& onRow)
{
    QStringList names;
    for (const int column : columns) {
        names << quotedIdentifier(m_columns.at(std::size_t(column)).name);
    }
    query(QStringLiteral("SELECT %1 FROM \"Accounts\" WHERE \"ID\" = ?%2")
              .arg(names.isEmpty() ? QStringLiteral("\"ID\"") : names.join(QStringLiteral(", ")),
                   rowLockClause()),
          {QVariant::fromValue<qlonglong>(id)}, onRow);
}

void Database::selectNamed(const QString& comparedName, const QStringList& names,
                           const RowHandler& onRow, NamedRows rows)
{
    // An empty list would give "IN ()", which is not valid SQL, so no query runs and onRow is
    // never called.
    if (names.isEmpty()) {
        return;
    }
    QVariantList bound;
    for (const QString& name : names) {
        bound << name;
    }
    QString columns = QStringLiteral("\"ID\", \"ustatus\", \"Username\"");
    if (rows == NamedRows::Whole) {
        for (const TableColumn& column : m_columns) {
            columns += QStringLiteral(", ") + quotedIdentifier(column.name);
        }
    }
    // One placeholder per name: three names give "IN (?, ?, ?)". In Whole mode every table column
    // follows the three leading ones.
    query(QStringLiteral("SELECT %1 FROM \"Accounts\" WHERE %2 IN (?%3)")
              .arg(columns, comparedName, QStringLiteral(", ?").repeated(names.size() - 1)),
          bound, onRow);
}

qint64 Database::insertValues(const ColumnValues& values)
{
    QStringList names;
    QVariantList bound;
    for (const auto& [column, value] : values) {
        names << quotedIdentifier(m_columns.at(std::size_t(column)).name);
        bound << value;
    }
    // Names and bound values are built in the same order, so each placeholder matches its column.
    // The new row's ID comes from lastInsertId().
    execute(QStringLiteral("INSERT INTO \"Accounts\" (%1) VALUES (?%2)")
                .arg(names.join(QStringLiteral(", ")),
                     QStringLiteral(", ?").repeated(names.size() - 1)),
            bound);
    return lastInsertId();
}

qint64 Database::updateRow(qint64 id, const ColumnValues& values)
{
    QStringList names;
    QVariantList bound;
    for (const auto& [column, value] : values) {
        names << quotedIdentifier(m_columns.at(std::size_t(column)).name);
        bound << value;
    }
    // An empty update runs no statement and reports 0 changed rows.
    if (names.isEmpty()) {
        return 0;
    }
    bound << QVariant::fromValue<qlonglong>(id);
    // The join plus the template's trailing " = ?" give, for two columns a and b, "SET a = ?, b =
    // ? WHERE"; the ID is bound last to match.
    execute(QStringLiteral("UPDATE \"Accounts\" SET %1 = ? WHERE \"ID\" = ?")
                .arg(names.join(QStringLiteral(" = ?, "))),
            bound);
    return changes();
}

qint64 Database::deleteRow(qint64 id)
{
    execute(QStringLiteral("DELETE FROM \"Accounts\" WHERE \"ID\" = ?"),
            {QVariant::fromValue<qlonglong>(id)});
    return changes();
}

// Returns the table's own spelling of the column, so caller text reaches SQL only as a name found
// in m_columns.
QString Database::queriedColumn(const QString& column) const
{
    const int index = columnIndex(column);
    if (index < 0) {
        throw DatabaseError(DatabaseError::Code::QueryRefused,
                            QStringLiteral("Table Accounts of the database %1 has no column "
                                           "\"%2\" to search or sort by.")
                                .arg(u'"' + m_name + u'"', column));
    }
    return m_columns[std::size_t(index)].name;
}

// No columns gives "SELECT *". Conditions are joined with AND and their values bound in the same
// order. For example, Equals on Username and Greater on ID give "WHERE "Username" = ? AND "ID" >
// ?".
ReadPlan Database::commonReadPlan(const AccountQuery& query, bool withOrder,
                                  const QStringList& columns) const
{
    ReadPlan plan;
    QStringList selected;
    for (const QString& column : columns) {
        selected << quotedIdentifier(queriedColumn(column));
    }
    plan.sql =
        QStringLiteral("SELECT %1 FROM \"Accounts\"")
            .arg(selected.isEmpty() ? QStringLiteral("*") : selected.join(QStringLiteral(", ")));
    QStringList conditions;
    for (const Condition& condition : query.conditions) {
        const QString column = quotedIdentifier(queriedColumn(condition.column));
        switch (condition.test) {
        case Condition::Test::Equals:
            conditions << column + QStringLiteral(" = ?");
            break;
        case Condition::Test::Like:
            conditions << column + QStringLiteral(" LIKE ?");
            break;
        case Condition::Test::Greater:
            conditions << column + QStringLiteral(" > ?");
            break;
        case Condition::Test::Less:
            conditions << column + QStringLiteral(" < ?");
            break;
        case Condition::Test::AnyBitSet:
            conditions << QStringLiteral("(%1 & ?) <> 0").arg(column);
            break;
        case Condition::Test::NoBitSet:
            conditions << QStringLiteral("(%1 & ?) = 0").arg(column);
            break;
        }
        plan.bound << condition.value;
    }
    if (!conditions.isEmpty()) {
        plan.sql += QStringLiteral(" WHERE ") + conditions.join(QStringLiteral(" AND "));
    }
    QStringList terms;
    for (const SortTerm& term : query.order) {
        // Checked also when the backend sorts the rows itself.
        const QString column = quotedIdentifier(queriedColumn(term.column));
        terms << (term.descending ? column + QStringLiteral(" DESC") : column);
    }
    if (withOrder && !terms.isEmpty()) {
        plan.sql += QStringLiteral(" ORDER BY ") + terms.join(QStringLiteral(", "));
    }
    return plan;
}

ReadPlan Database::planRead(const AccountQuery& query, const QStringList& columns) const
{
    return commonReadPlan(query, true, columns);
}

ReadPlan Database::planPage(const AccountQuery& query, const QStringList& columns, qint64 offset,
                            qint64 limit) const
{
    // Negative limit or offset is clamped to 0. LIMIT is bound before OFFSET, after the condition
    // values, to match the placeholder order.
    ReadPlan plan = commonReadPlan(engineQuery(query), true, columns);
    plan.sql += QStringLiteral(" LIMIT ? OFFSET ?");
    plan.bound << QVariant::fromValue<qlonglong>(std::max<qint64>(limit, 0))
               << QVariant::fromValue<qlonglong>(std::max<qint64>(offset, 0));
    return plan;
}

ReadPlan Database::planCount(const AccountQuery& query) const
{
    // A count needs no order, so the terms are dropped. No columns are passed, so the statement
    // starts with "SELECT *" and the replace below holds.
    AccountQuery unordered = engineQuery(query);
    unordered.order.clear();
    ReadPlan plan = commonReadPlan(unordered, false);
    // The common statement begins "SELECT * FROM"; the count reads the same rows.
    plan.sql.replace(0, QStringLiteral("SELECT *").size(), QStringLiteral("SELECT COUNT(*)"));
    return plan;
}

// Rows with an ID are updated and the rest inserted. Only inserted IDs are appended to added, in
// the order of those rows. No transaction is opened here.
void Database::writeRows(const std::vector<RowWrite>& rows, std::vector<qint64>* added)
{
    for (const RowWrite& row : rows) {
        if (row.id) {
            updateRow(*row.id, row.values);
        } else {
            const qint64 id = insertRow(row.values);
            if (added) {
                added->push_back(id);
            }
        }
    }
}

// True only for the two codes that come from a value being refused.
bool Database::refusedValuesOnly(const DatabaseError& error)
{
    return error.code() == DatabaseError::Code::ConversionRefused ||
           error.code() == DatabaseError::Code::ValueRefused;
}

// With onRow, rows run in Read mode and each is turned into a QVariantList through
// RowReader::value. Without it, the statement runs in Write mode.
void Database::execute(const QString& sql, const QVariantList& bound,
                       const std::function<void(const QVariantList& row)>& onRow)
{
    const auto handler = [&onRow](const RowReader& reader) {
        if (!onRow) {
            return;
        }
        const int count = reader.columnCount();
        QVariantList row;
        row.reserve(count);
        for (int i = 0; i < count; ++i) {
            row << reader.value(i);
        }
        onRow(row);
    };
    run(sql, bound, handler, {}, onRow ? RunMode::Read : RunMode::Write);
}

// Only the outer level runs checkBeforeWriting(), the hook and the engine's begin statement. A
// second begin() creates savepoint level1, a third creates level2.
void Database::begin()
{
    if (m_transactionDepth == 0) {
        checkBeforeWriting();
        if (m_writeHook) {
            m_writeHook->beforeTransaction(*this);
        }
        executeScript(beginStatement());
        transactionBegun();
    } else {
        executeScript(QStringLiteral("SAVEPOINT level%1").arg(m_transactionDepth));
    }
    ++m_transactionDepth;
}

// A commit at depth 0 does nothing. At depth 2 it releases level1, the savepoint that begin() made
// at depth 1. If COMMIT throws, the depth stays 1, so rollback() can still end the transaction.
void Database::commit()
{
    if (m_transactionDepth == 0) {
        return;
    }
    if (m_transactionDepth == 1) {
        checkBeforeWriting();
        executeScript(QStringLiteral("COMMIT"));
        transactionEnded();
    } else {
        executeScript(QStringLiteral("RELEASE SAVEPOINT level%1").arg(m_transactionDepth - 1));
    }
    --m_transactionDepth;
}

void Database::rollback()
{
    if (m_transactionDepth == 0) {
        return;
    }
    // Decremented before the statement, so a failing ROLLBACK still leaves the depth at 0.
    --m_transactionDepth;
    if (m_transactionDepth == 0) {
        // An interrupted write may have ended the transaction already (the
        // engine then rolled it back itself, and ROLLBACK fails): it is over
        // either way.
        try {
            executeScript(QStringLiteral("ROLLBACK"));
        } catch (...) {
            transactionEnded();
            throw;
        }
        transactionEnded();
    } else {
        // ROLLBACK TO undoes the work but keeps the savepoint, so it is released too. Going from
        // depth 2 to 1 rolls back and releases level1.
        executeScript(QStringLiteral("ROLLBACK TO SAVEPOINT level%1").arg(m_transactionDepth));
        executeScript(QStringLiteral("RELEASE SAVEPOINT level%1").arg(m_transactionDepth));
    }
}

} // namespace brackwen

// Many rows written in one round trip: the server's bulk execution of a
// prepared statement with arrays of values (array binding).
#include "data/mariadb/MariaDbDatabase.h"
#include "data/mariadb/MariaDbStatements.h"

#include <QScopeGuard>
#include <QStringList>
#include <algorithm>
#include <cstring>

namespace brackwen {

namespace {

// Rows, and values, of one INSERT ... RETURNING: well below the 65,535
// values a prepared statement takes.
constexpr std::size_t kRowsPerReturningInsert = 1000;
constexpr std::size_t kMostReturningValues = 30000;

} // namespace

// Rows are grouped by a key made of their sorted column numbers with 1 (update) or 0 (insert) in
// front, and groups run in the order their first row appears. A group of one row, a group without
// columns, or a server without bulk support goes through Database::writeRows. Inserts whose IDs
// are wanted go to insertReturning, and the rest go to executeBulk. IDs are appended to added
// group by group, so they follow group order rather than input order.
void MariaDbDatabase::writeRows(const std::vector<RowWrite>& rows, std::vector<qint64>* added)
{
    // Rows go to the server in groups of the same statement and the same
    // columns: a row never leaves a column of its statement out. (A value
    // marked to be ignored in a bulk UPDATE is not kept as it was by every
    // server: a date became "0000-00-00 00:00:00" and an address "".)
    std::vector<std::pair<std::vector<int>, std::vector<const RowWrite*>>> groups;
    for (const RowWrite& row : rows) {
        // An update with no values would change nothing and is dropped. An insert with no values
        // is kept: its key is {0}, and it later falls back to Database::writeRows.
        if (row.id && row.values.empty()) {
            continue;
        }
        std::vector<int> columns;
        for (const auto& entry : row.values) {
            columns.push_back(entry.first);
        }
        std::sort(columns.begin(), columns.end());
        // Example: an update of columns 5 and 3 gets key {1, 3, 5}, and an insert of the same
        // columns gets {0, 3, 5}, so the two never share a group.
        columns.insert(columns.begin(), row.id ? 1 : 0); // updates and inserts apart
        // Linear search: each row compares its key with every group found so far.
        const auto found =
            std::find_if(groups.begin(), groups.end(),
                         [&columns](const auto& group) { return group.first == columns; });
        if (found == groups.end()) {
            groups.push_back({std::move(columns), {&row}});
        } else {
            found->second.push_back(&row);
        }
    }
    for (const auto& [key, group] : groups) {
        const bool update = key.front() == 1;
        const std::vector<int> columns(key.begin() + 1, key.end());
        // Bulk execution pays off only for two or more rows with at least one column. The other
        // cases copy their rows and take the one-row path of the base class.
        if (!m_bulk || group.size() < 2 || columns.empty()) {
            std::vector<RowWrite> single;
            for (const RowWrite* row : group) {
                single.push_back(*row);
            }
            Database::writeRows(single, added);
            continue;
        }
        QStringList names;
        for (const int column : columns) {
            // Column numbers index this->columns(); at() throws for a number outside the table's
            // columns.
            names << quotedIdentifier(this->columns().at(std::size_t(column)).name);
        }
        // A bulk execution reports only one insert ID, so inserts whose IDs are wanted use INSERT
        // ... RETURNING.
        if (!update && added) {
            insertReturning(names, columns, group, *added);
            continue;
        }
        // Example with columns a and b: the update reads SET a = ?, b = ? WHERE "ID" = ? and the
        // insert reads (a, b) VALUES (?, ?). Both have one placeholder per name, plus the ID for
        // an update.
        const QString sql = update
                                ? QStringLiteral("UPDATE \"Accounts\" SET %1 = ? WHERE \"ID\" = ?")
                                      .arg(names.join(QStringLiteral(" = ?, ")))
                                : QStringLiteral("INSERT INTO \"Accounts\" (%1) VALUES (?%2)")
                                      .arg(names.join(QStringLiteral(", ")),
                                           QStringLiteral(", ?").repeated(names.size() - 1));
        std::vector<std::vector<BulkValue>> values;
        values.reserve(group.size());
        for (const RowWrite* row : group) {
            // A line has one slot per column, plus one for the ID in an update. lower_bound finds
            // each value's slot in the sorted column list, which holds it because the group's key
            // was built from the same columns.
            std::vector<BulkValue> line(columns.size() + (update ? 1 : 0));
            for (const auto& [column, value] : row->values) {
                const auto at = std::lower_bound(columns.begin(), columns.end(), column);
                line[std::size_t(at - columns.begin())] = value;
            }
            if (update) {
                // The ID goes last, matching the final placeholder of WHERE "ID" = ?.
                line.back() = QVariant::fromValue<qlonglong>(*row->id);
            }
            values.push_back(std::move(line));
        }
        executeBulk(sql, values);
    }
}

// Rows are sent in chunks of at most perStatement rows. Each chunk becomes one multi-row INSERT
// whose RETURNING rows feed added.
void MariaDbDatabase::insertReturning(const QStringList& names, const std::vector<int>& columns,
                                      const std::vector<const RowWrite*>& rows,
                                      std::vector<qint64>& added)
{
    // The IDs come back as the statement's rows; a bulk execution tells only
    // the first, and other sessions' rows may take the numbers between.
    const std::size_t perStatement = std::max<std::size_t>(
        1, std::min<std::size_t>(kRowsPerReturningInsert, kMostReturningValues / columns.size()));
    // One placeholder group per row: for three columns "(?, ?, ?)". writeRows passes only groups
    // with at least one column, so the division above and the repeat count stay valid.
    const QString group =
        QStringLiteral("(?%1)").arg(QStringLiteral(", ?").repeated(qsizetype(columns.size()) - 1));
    // Example: 12 columns give min(1000, 30000 / 12 = 2500) = 1000 rows per statement. 2500 rows
    // then run as statements of 1000, 1000 and 500.
    for (std::size_t from = 0; from < rows.size(); from += perStatement) {
        const std::size_t count = std::min(perStatement, rows.size() - from);
        QVariantList bound;
        bound.reserve(qsizetype(count * columns.size()));
        for (std::size_t r = from; r < from + count; ++r) {
            std::vector<QVariant> line(columns.size());
            for (const auto& [column, value] : rows[r]->values) {
                const auto at = std::lower_bound(columns.begin(), columns.end(), column);
                line[std::size_t(at - columns.begin())] = value;
            }
            for (QVariant& value : line) {
                bound << std::move(value);
            }
        }
        QStringList groups;
        for (std::size_t r = 0; r < count; ++r) {
            groups << group;
        }
        // Each row the server returns adds its ID to added, in the order the rows come back.
        execute(QStringLiteral("INSERT INTO \"Accounts\" (%1) VALUES %2 RETURNING \"ID\"")
                    .arg(names.join(QStringLiteral(", ")), groups.join(QStringLiteral(", "))),
                bound,
                [&added](const QVariantList& row) { added.push_back(row.value(0).toLongLong()); });
    }
}

// Binds one array per parameter, holding a value for every row, sets the statement's array size to
// the row count, and runs it once. m_changes and m_lastInsertId then come from that single
// execution.
void MariaDbDatabase::executeBulk(const QString& sql,
                                  const std::vector<std::vector<BulkValue>>& rows)
{
    StatementLease lease(*this, sql, true);
    MYSQL_STMT* statement = lease.get();
    const auto statementFailed = [&] {
        fail(mysql_stmt_errno(statement), QString::fromUtf8(mysql_stmt_error(statement)), false);
    };
    const unsigned long parameters = mysql_stmt_param_count(statement);
    // fail throws on every path, so rows.front() is never read for an empty row list.
    if (rows.empty() || parameters != rows.front().size()) {
        fail(CR_PARAMS_NOT_BOUND, QStringLiteral("the values do not fit the statement"), false);
    }
    // Column-wise arrays, one a parameter: numbers in arrays of their own,
    // texts as pointers with lengths; an indicator a row says what is sent.
    struct Values
    {
        std::vector<long long> integers;
        std::vector<double> reals;
        std::vector<QByteArray> texts;
        std::vector<char*> pointers;
        std::vector<unsigned long> lengths;
        std::vector<char> indicators;
    };
    const std::size_t count = rows.size();
    std::vector<Values> arrays(parameters);
    std::vector<MYSQL_BIND> binds(parameters);
    for (unsigned long p = 0; p < parameters; ++p) {
        // A parameter's array type is chosen from all its non-null values. All integral values
        // give LONGLONG, integral values mixed with doubles give DOUBLE, and anything else gives
        // STRING. Example: 3 and 2.5 are sent as doubles, 3 and "x" as text. A column with only
        // null or absent values stays LONGLONG and sends just its indicators.
        bool integers = true;
        bool numbers = true;
        for (const auto& row : rows) {
            const BulkValue& value = row[p];
            if (!value || value->isNull()) {
                continue;
            }
            const int type = value->typeId();
            const bool integer = type == QMetaType::LongLong || type == QMetaType::Int ||
                                 type == QMetaType::UInt || type == QMetaType::Long ||
                                 type == QMetaType::Bool || type == QMetaType::Short;
            integers = integers && integer;
            numbers = numbers && (integer || type == QMetaType::Double);
        }
        Values& column = arrays[p];
        MYSQL_BIND& bind = binds[p];
        std::memset(&bind, 0, sizeof bind);
        column.indicators.resize(count);
        if (integers) {
            column.integers.resize(count);
            bind.buffer_type = MYSQL_TYPE_LONGLONG;
            bind.buffer = column.integers.data();
        } else if (numbers) {
            column.reals.resize(count);
            bind.buffer_type = MYSQL_TYPE_DOUBLE;
            bind.buffer = column.reals.data();
        } else {
            column.texts.resize(count);
            column.pointers.resize(count);
            column.lengths.resize(count);
            bind.buffer_type = MYSQL_TYPE_STRING;
            // For a string array, buffer is an array of char pointers, one per row, with a
            // matching array of lengths.
            bind.buffer = column.pointers.data();
            bind.length = column.lengths.data();
        }
        // One indicator per row. resize left them zero, which sends the row's value as it is.
        bind.u.indicator = column.indicators.data();
        for (std::size_t r = 0; r < count; ++r) {
            const BulkValue& value = rows[r][p];
            if (!value) {
                // An absent value is ignored by the server, while a null one is sent as NULL.
                column.indicators[r] = STMT_INDICATOR_IGNORE;
            } else if (value->isNull()) {
                column.indicators[r] = STMT_INDICATOR_NULL;
            } else if (integers) {
                column.integers[r] = value->toLongLong();
            } else if (numbers) {
                column.reals[r] = value->toDouble();
            } else {
                // The text bytes live in column.texts until the execution. That vector is not
                // resized after this loop, so the stored pointers stay valid.
                column.texts[r] = parameterText(*value);
                column.pointers[r] = column.texts[r].data();
                column.lengths[r] = static_cast<unsigned long>(column.texts[r].size());
            }
        }
    }
    // The library reads count rows from every bound array.
    unsigned int size = static_cast<unsigned int>(count);
    mysql_stmt_attr_set(statement, STMT_ATTR_ARRAY_SIZE, &size);
    // The statement is kept for reuse: later runs of it are single again.
    const auto single = qScopeGuard([statement] {
        unsigned int none = 0;
        mysql_stmt_attr_set(statement, STMT_ATTR_ARRAY_SIZE, &none);
    });
    if (mysql_stmt_bind_param(statement, binds.data()) != 0 || mysql_stmt_execute(statement) != 0) {
        statementFailed();
    }
    // Affected rows are the total over all rows of the execution.
    m_changes = static_cast<qint64>(mysql_stmt_affected_rows(statement));
    m_lastInsertId = static_cast<qint64>(mysql_stmt_insert_id(statement));
}

} // namespace brackwen

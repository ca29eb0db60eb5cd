/*
 * Turns edits keyed by the set's column index into converted values of table Accounts and writes
 * them with an optimistic check. update() reads the stored row under a write lock inside a
 * transaction and compares the edited columns, byte for byte, with the rows that were read. It
 * writes only when all of them match, and otherwise throws WriteConflict. insert(), update() and
 * remove() each run in a transaction of their own and, when the database has a write hook, report
 * the affected ID to a watch. reread() and rereadAll() refresh a RowStore from the table, either
 * by ID or by one full scan.
 */
#include "data/RowWriter.h"

#include "data/Database.h"
#include "data/DatabaseError.h"

#include <QStringList>

namespace brackwen {

namespace {

using Code = DatabaseError::Code;

// Up to this many rows are read again one by one, by ID; above it one scan of
// the table is cheaper.
constexpr qsizetype kRereadByIdLimit = 1000;

// The watch of the database's hook for a write of that kind, or nothing.
std::unique_ptr<RowWatch> watchOf(Database& db, RowWriteKind kind)
{
    // With no hook there is no watch, so callers test the pointer before each before() or after()
    // call.
    WriteHook* hook = db.writeHook();
    return hook ? hook->watchRow(db, kind) : nullptr;
}

} // namespace

RowWriter::RowWriter(Database& db, const RecordColumns& columns) : m_db(db), m_columns(columns) {}

void RowWriter::requireId() const
{
    // Every public method checks this first, because each one addresses rows by the ID column; a
    // negative index means the set has none.
    if (m_columns.idColumn < 0) {
        throw DatabaseError(Code::WriteRefused,
                            QStringLiteral("These rows have no column ID, so they cannot be "
                                           "changed."));
    }
}

Database::ColumnValues RowWriter::tableValues(const Edits& edits) const
{
    // Converted in column order: a refused value names its column and nothing
    // is written.
    Database::ColumnValues values;
    for (const auto& [column, value] : edits) {
        const int table = m_columns.tableIndex[std::size_t(column)];
        // A set column with no table column (negative tableIndex) cannot be written. Throwing here
        // keeps the values one-to-one with the edits, and update() relies on that.
        if (table < 0) {
            throw DatabaseError(Code::WriteRefused,
                                QStringLiteral("Column %1 is not part of table Accounts and "
                                               "cannot be written.")
                                    .arg(m_columns.names[std::size_t(column)]));
        }
        values.emplace_back(table, m_db.convertForColumn(table, value));
    }
    return values;
}

void RowWriter::update(const RowStore& rows, qsizetype index, const Edits& edits)
{
    requireId();
    const Database::ColumnValues values = tableValues(edits);
    // values is empty only when edits is, because each edit either throws above or adds one value;
    // in that case nothing is read, locked or written.
    if (values.empty()) {
        return;
    }
    const qint64 id = rows.id(index);
    std::vector<int> setColumns;
    std::vector<int> tableColumns;
    // Pairs each edited set column with its table column in the same order, so position i of
    // stored matches setColumns[i]. For edits {2: a, 5: b}, stored column 0 is compared with set
    // column 2 and stored column 1 with set column 5.
    for (const auto& [column, value] : edits) {
        setColumns.push_back(column);
        tableColumns.push_back(m_columns.tableIndex[std::size_t(column)]);
    }

    Transaction transaction(m_db);
    const std::unique_ptr<RowWatch> watch = watchOf(m_db, RowWriteKind::Update);
    // The row as the table holds it now, locked against other writers, in the
    // same packed form as the rows read: equal bytes are equal values.
    RowStore stored;
    stored.reset(static_cast<int>(tableColumns.size()));
    m_db.readForWrite(id, tableColumns, [&](const RowReader& row) { stored.append(row, -1); });
    // No row came back for the ID, so the row was deleted after it was read; this throw comes
    // before commit() is reached.
    if (stored.size() == 0) {
        throw WriteConflict(Code::RowDeleted,
                            QStringLiteral("The account with ID %1 is no longer in the "
                                           "database: another program deleted it after it "
                                           "was read. Nothing was written.")
                                .arg(id),
                            id);
    }
    std::vector<ChangedColumn> differing;
    QStringList differingNames;
    for (std::size_t i = 0; i < setColumns.size(); ++i) {
        const int column = setColumns[i];
        // Only the edited columns are compared, so another program's change to a column not edited
        // here does not block the write.
        if (stored.columnBytes(0, int(i)) != rows.columnBytes(index, column)) {
            const QString& name = m_columns.names[std::size_t(column)];
            differing.push_back({name, rows.value(index, column), stored.value(0, int(i))});
            differingNames << name;
        }
    }
    if (!differing.empty()) {
        throw WriteConflict(Code::Conflict,
                            QStringLiteral("The account with ID %1 was changed by another "
                                           "program after it was read (%2). Nothing was "
                                           "written.")
                                .arg(id)
                                .arg(differingNames.join(QStringLiteral(", "))),
                            id, std::move(differing));
    }
    // The watch sees the ID before and after the change, both inside the transaction; the commit
    // comes last.
    if (watch) {
        watch->before(id);
    }
    m_db.updateRow(id, values);
    if (watch) {
        watch->after(id);
    }
    transaction.commit();
}

qint64 RowWriter::insert(const Edits& edits)
{
    requireId();
    const Database::ColumnValues values = tableValues(edits);
    Transaction transaction(m_db);
    const std::unique_ptr<RowWatch> watch = watchOf(m_db, RowWriteKind::Insert);
    const qint64 id = m_db.insertRow(values);
    // An inserted row has no ID until insertRow() returns, so its watch is told only afterwards.
    if (watch) {
        watch->after(id);
    }
    transaction.commit();
    return id;
}

void RowWriter::remove(qint64 id)
{
    requireId();
    Transaction transaction(m_db);
    const std::unique_ptr<RowWatch> watch = watchOf(m_db, RowWriteKind::Delete);
    if (watch) {
        watch->before(id);
    }
    m_db.deleteRow(id);
    if (watch) {
        watch->after(id);
    }
    transaction.commit();
}

bool RowWriter::reread(RowStore& rows, qsizetype index)
{
    requireId();
    bool found = false;
    // The row's ID is bound as a parameter. replace() runs for each row returned, and found stays
    // false when none is.
    m_db.query(
        QStringLiteral("SELECT %1 FROM \"Accounts\" WHERE %2 = ?")
            .arg(m_columns.selectList,
                 Database::quotedIdentifier(m_columns.names[std::size_t(m_columns.idColumn)])),
        {QVariant::fromValue<qlonglong>(rows.id(index))}, [&](const RowReader& row) {
            found = true;
            rows.replace(index, row);
        });
    return found;
}

std::vector<bool> RowWriter::rereadAll(RowStore& rows)
{
    requireId();
    std::vector<bool> present(std::size_t(rows.size()), false);
    // For example, a set of 1000 rows is reread with 1000 queries by ID, while 1001 rows take one
    // scan of the whole table.
    if (rows.size() <= kRereadByIdLimit) {
        for (qsizetype i = 0; i < rows.size(); ++i) {
            present[std::size_t(i)] = reread(rows, i);
        }
        return present;
    }
    // Rows come in the table's order, which is mostly the set's own: the row
    // after the last one found is tried first.
    qsizetype next = 0;
    const int idColumn = m_columns.idColumn;
    m_db.query(QStringLiteral("SELECT %1 FROM \"Accounts\"").arg(m_columns.selectList), {},
               [&](const RowReader& row) {
                   const qint64 id = row.integer(idColumn);
                   // Table rows whose ID the set lacks give index -1 and are skipped, and a set
                   // row that no table row matches keeps false in present. Example: with set IDs
                   // 5, 6, 9 and table rows 5, 6, 7, 9, rows 5 and 6 hit next, row 7 is not found,
                   // and row 9 is found by indexOfId.
                   const qsizetype index =
                       next < rows.size() && rows.id(next) == id ? next : rows.indexOfId(id);
                   if (index >= 0) {
                       rows.replace(index, row);
                       present[std::size_t(index)] = true;
                       next = index + 1;
                   }
               });
    return present;
}

} // namespace brackwen

#include "data/RecordSetLoader.h"

#include "data/Database.h"
#include "data/DatabaseError.h"
#include "data/RowLoader.h"

#include <QStringList>
#include <algorithm>
#include <functional>
#include <optional>
#include <thread>

namespace brackwen {

namespace {

using Code = DatabaseError::Code;

// A read of the whole table makes room for at most this many rows at once.
constexpr qint64 kMostRowsReserved = 16 * 1000 * 1000;
// A read of at least this many rows packs them on a second thread while it reads.
constexpr qint64 kRowsForAHelper = 20000;

DatabaseError cancelled()
{
    return DatabaseError(Code::Cancelled, QStringLiteral("Reading the accounts was cancelled."));
}

} // namespace

void RecordColumns::read(const Database& db, const RowReader& reader)
{
    QStringList list;
    const int n = reader.columnCount();
    for (int i = 0; i < n; ++i) {
        const QString name = reader.columnName(i);
        const int index = db.columnIndex(name);
        names.push_back(name);
        tableIndex.push_back(index);
        if (index >= 0 && idColumn < 0 && name.compare(u"ID", Qt::CaseInsensitive) == 0) {
            idColumn = i;
        }
        list << (index >= 0 ? Database::quotedIdentifier(db.columns()[std::size_t(index)].name)
                            : QStringLiteral("NULL"));
    }
    selectList = list.join(QStringLiteral(", "));
}

RecordColumns RecordColumns::ofTable(const Database& db)
{
    RecordColumns columns;
    QStringList list;
    for (const TableColumn& column : db.columns()) {
        if (columns.idColumn < 0 && column.name.compare(u"ID", Qt::CaseInsensitive) == 0) {
            columns.idColumn = columns.count();
        }
        columns.tableIndex.push_back(columns.count());
        columns.names.push_back(column.name);
        list << Database::quotedIdentifier(column.name);
    }
    columns.selectList = list.join(QStringLiteral(", "));
    return columns;
}

int RecordColumns::find(QStringView name) const
{
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (name.compare(names[i], Qt::CaseInsensitive) == 0) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

namespace {

// Runs the statement of a plan, handing start the columns before the first
// row and take every row. progress is told count() rows and may stop the
// read, as loadRecords() says.
void runRead(Database& db, const ReadPlan& plan, qint64 expected, const ReadProgress& progress,
             const Database::RowHandler& start, const Database::RowHandler& take,
             const std::function<qint64()>& count)
{
    const auto proceed = [&] { return !progress || progress(count(), expected); };
    if (!proceed()) {
        throw cancelled();
    }
    std::optional<InterruptScope> scope;
    if (progress) {
        scope.emplace(db, proceed);
    }
    db.query(plan.sql, plan.bound, take, start);
}

// Reads the rows of a plan into memory and sorts them as it says.
LoadedRecords readRecords(Database& db, const ReadPlan& plan, qint64 expected,
                          const ReadProgress& progress)
{
    LoadedRecords loaded;
    // Set once the columns are known; until finish() only the loader touches
    // the rows.
    std::optional<RowLoader> loader;
    runRead(
        db, plan, expected, progress,
        [&](const RowReader& row) {
            loaded.columns.read(db, row);
            loaded.rows.reset(row.columnCount());
            loaded.rows.reserve(std::min<qint64>(expected, kMostRowsReserved));
            loader.emplace(loaded.rows, loaded.columns.idColumn,
                           expected >= kRowsForAHelper && std::thread::hardware_concurrency() > 1);
        },
        [&](const RowReader& row) { loader->add(row); },
        [&] { return qint64(loader ? loader->count() : 0); });
    if (loader) {
        loader->finish();
    }
    loaded.rows.shrinkToFit();
    if (!plan.sortAfter.empty()) {
        std::vector<RowStore::SortKey> keys;
        for (const ReadPlan::SortAfter& term : plan.sortAfter) {
            const int column = loaded.columns.find(term.column);
            if (column < 0) {
                throw DatabaseError(Code::QueryRefused,
                                    QStringLiteral("The accounts cannot be sorted by %1: the "
                                                   "read has no such column.")
                                        .arg(term.column));
            }
            keys.push_back({column, term.descending, term.noCase});
        }
        loaded.rows.sortRows(keys);
    }
    return loaded;
}

// A read of the whole table knows about how many rows are coming.
qint64 expectedRows(Database& db, const AccountQuery& query)
{
    return query.conditions.empty() ? db.estimatedRowCount() : 0;
}

} // namespace

LoadedRecords loadRecords(Database& db, const AccountQuery& query, const ReadProgress& progress)
{
    const qint64 expected = expectedRows(db, query);
    return readRecords(db, db.planRead(query), expected, progress);
}

LoadedRecords loadRecordIds(Database& db, const AccountQuery& query, const ReadProgress& progress)
{
    LoadedRecords loaded;
    loaded.columns = RecordColumns::ofTable(db);
    if (loaded.columns.idColumn < 0) {
        return loadRecords(db, query, progress);
    }
    const QString& id = loaded.columns.names[std::size_t(loaded.columns.idColumn)];
    const qint64 expected = expectedRows(db, query);
    // Without an order the rows come in the table's order, which is the order
    // of their IDs: said outright, since the engine may read the IDs alone
    // from an index of another order.
    AccountQuery ordered = query;
    if (ordered.order.empty()) {
        ordered.order.push_back({id});
    }
    // The columns of the order come along for a sort after the read; when the
    // engine sorts, the ID alone is read.
    QStringList columns{id};
    for (const SortTerm& term : ordered.order) {
        if (!columns.contains(term.column, Qt::CaseInsensitive)) {
            columns << term.column;
        }
    }
    ReadPlan plan = db.planRead(ordered, columns);
    loaded.rows.reset(0);
    if (!plan.sortAfter.empty()) {
        // Rows equal in every term keep the table's order, however the engine
        // read them.
        plan.sortAfter.push_back({id, false, false});
        const LoadedRecords sorted = readRecords(db, plan, expected, progress);
        loaded.rows.reserve(sorted.rows.size());
        for (qsizetype i = 0; i < sorted.rows.size(); ++i) {
            loaded.rows.appendId(sorted.rows.id(i));
        }
        return loaded;
    }
    if (columns.size() > 1) {
        plan = db.planRead(ordered, {id});
    }
    loaded.rows.reserve(std::min<qint64>(expected, kMostRowsReserved));
    runRead(
        db, plan, expected, progress, {}, [&](const RowReader& row) { loaded.rows.append(row, 0); },
        [&] { return qint64(loaded.rows.size()); });
    loaded.rows.shrinkToFit();
    return loaded;
}

} // namespace brackwen

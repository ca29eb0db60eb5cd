#include "data/RecordSetLoader.h"

#include "data/Database.h"
#include "data/DatabaseError.h"
#include "data/RowLoader.h"

#include <QStringList>
#include <algorithm>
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

int RecordColumns::find(QStringView name) const
{
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (name.compare(names[i], Qt::CaseInsensitive) == 0) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

LoadedRecords loadRecords(Database& db, const AccountQuery& query, const ReadProgress& progress)
{
    LoadedRecords loaded;
    // A read of the whole table knows about how many rows are coming.
    const qint64 expected = query.conditions.empty() ? db.estimatedRowCount() : 0;
    const ReadPlan plan = db.planRead(query);
    // Set once the columns are known; until finish() only the loader touches
    // the rows.
    std::optional<RowLoader> loader;
    const auto proceed = [&] {
        return !progress || progress(qint64(loader ? loader->count() : 0), expected);
    };
    if (!proceed()) {
        throw cancelled();
    }
    {
        std::optional<InterruptScope> scope;
        if (progress) {
            scope.emplace(db, proceed);
        }
        db.query(
            plan.sql, plan.bound, [&](const RowReader& row) { loader->add(row); },
            [&](const RowReader& row) {
                loaded.columns.read(db, row);
                loaded.rows.reset(row.columnCount());
                loaded.rows.reserve(std::min<qint64>(expected, kMostRowsReserved));
                loader.emplace(loaded.rows, loaded.columns.idColumn,
                               expected >= kRowsForAHelper &&
                                   std::thread::hardware_concurrency() > 1);
            });
        if (loader) {
            loader->finish();
        }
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

} // namespace brackwen

/*
 * Undoes parts of an account's history: it works out the column values that reverse selected
 * records, names the columns whose later unselected changes those values would also reverse, adds
 * back an account that a delete record holds, builds a history filter from window texts, and reads
 * filtered records a page at a time. laterChangedColumns reuses putBackValues to learn which
 * columns it must check. restoreDeleted does its checks and its insert inside one session write.
 * HistoryPager keeps the time and record number of the last record it gave, and uses them as the
 * cursor for its next read.
 */
#include "history/HistoryPutBack.h"

#include "data/Database.h"
#include "data/DatabaseError.h"
#include "data/Session.h"
#include "history/ChangeRecorder.h"
#include "history/HistoryReport.h"

#include <algorithm>
#include <stdexcept>

namespace brackwen {

namespace {

using Code = DatabaseError::Code;

// Both putBackValues and restoreDeleted skip the ID by this case-free test, because the ID is
// never taken from a record's old values.
bool isId(const QString& column)
{
    return column.compare(u"ID", Qt::CaseInsensitive) == 0;
}

// Whether the account with that ID holds every value given (by column
// index, as converted for the column), the ID aside.
bool holdsRecordedValues(Database& db, qint64 id, const Database::ColumnValues& values)
{
    // The ID column is left out here and in the loop below, in the same order, so the reader's
    // positions line up with the remaining values.
    std::vector<int> columns;
    const int idColumn = db.columnIndex(u"ID");
    for (const auto& [column, value] : values) {
        if (column != idColumn) {
            columns.push_back(column);
        }
    }
    // This stays false when no account has that ID, because the callback then never runs.
    bool same = false;
    db.readForWrite(id, columns, [&](const RowReader& row) {
        same = true;
        std::size_t at = 0;
        for (const auto& [column, value] : values) {
            if (column == idColumn) {
                continue;
            }
            // at counts only the non-ID values, which matches the order of columns passed to
            // readForWrite.
            const QVariant stored = row.value(int(at++));
            // Both sides are compared as text, so the same value held in different variant types
            // counts as equal; a null only matches a null.
            if (stored.isNull() != value.isNull() ||
                (!value.isNull() && stored.toString() != value.toString())) {
                same = false;
            }
        }
    });
    return same;
}

} // namespace

std::vector<std::pair<QString, QVariant>> putBackValues(const std::vector<HistoryRecord>& selected)
{
    // Newest first: a later (older) record's old value takes the column's place.
    std::vector<std::pair<QString, QVariant>> values;
    // The sort works on pointers so the records are not copied.
    std::vector<const HistoryRecord*> oldestFirst;
    for (const HistoryRecord& record : selected) {
        oldestFirst.push_back(&record);
    }
    // The order is by changedAt text, with the record number breaking ties; the fixed-width
    // "yyyy-MM-dd HH:mm:ss.zzz" form sorts as time does.
    std::sort(oldestFirst.begin(), oldestFirst.end(),
              [](const HistoryRecord* a, const HistoryRecord* b) {
                  return a->changedAt != b->changedAt ? a->changedAt < b->changedAt : a->id < b->id;
              });
    // Going newest to oldest lets each older record overwrite. For example, take Email a→b at
    // 10:00 and b→c at 11:00: 11:00 first sets b, then 10:00 sets a, which is the value before
    // both.
    for (auto it = oldestFirst.rbegin(); it != oldestFirst.rend(); ++it) {
        for (const ColumnChange& change : (*it)->changes) {
            // A withheld password has no value to put back, so it adds no entry.
            if (change.valuesWithheld || isId(change.column)) {
                continue;
            }
            // Names match without case, so "email" and "Email" share one entry, which keeps the
            // spelling and place of the newest record that named it.
            const auto same = std::find_if(values.begin(), values.end(), [&](const auto& value) {
                return value.first.compare(change.column, Qt::CaseInsensitive) == 0;
            });
            if (same != values.end()) {
                // A kept Null becomes an invalid QVariant, so the column is put back empty.
                same->second = valueOfHistory(change.oldValue);
            } else {
                values.emplace_back(change.column, valueOfHistory(change.oldValue));
            }
        }
    }
    return values;
}

QStringList laterChangedColumns(const std::vector<HistoryRecord>& all,
                                const std::vector<HistoryRecord>& selected)
{
    // This is the same order as putBackValues uses, so "oldest" means the same record in both.
    const auto before = [](const HistoryRecord& a, const HistoryRecord& b) {
        return a.changedAt != b.changedAt ? a.changedAt < b.changedAt : a.id < b.id;
    };
    const auto changes = [](const HistoryRecord& record, const QString& column) {
        return std::any_of(record.changes.begin(), record.changes.end(),
                           [&column](const ColumnChange& change) {
                               return change.column.compare(column, Qt::CaseInsensitive) == 0;
                           });
    };
    QStringList later;
    // Only columns that have a put-back value are checked; withheld and ID columns never appear.
    for (const auto& [column, value] : putBackValues(selected)) {
        // The value comes from the oldest selected record that changed it.
        const HistoryRecord* from = nullptr;
        // This finds the oldest selected record touching the column, which is the one whose old
        // value putBackValues kept.
        for (const HistoryRecord& record : selected) {
            if (changes(record, column) && (!from || before(record, *from))) {
                from = &record;
            }
        }
        // Suppose a selected 10:00 record and an unselected 12:00 record both change Email; Email
        // is then listed, because putting 10:00's old value back also wipes out the 12:00 change.
        const bool undone =
            from && std::any_of(all.begin(), all.end(), [&](const HistoryRecord& r) {
                // Selection is matched by record number, so all and selected may hold separate
                // copies of the same record.
                const bool chosen =
                    std::any_of(selected.begin(), selected.end(),
                                [&r](const HistoryRecord& s) { return s.id == r.id; });
                return !chosen && before(*from, r) && changes(r, column);
            });
        if (undone) {
            later << column;
        }
    }
    return later;
}

RestoredAccount restoreDeleted(Session& session, const HistoryRecord& record)
{
    // The text must be exactly "delete"; any other record is refused before any write starts.
    if (record.how != u"delete") {
        throw DatabaseError(Code::WriteRefused,
                            QStringLiteral("Only a deleted account can be put back from here: "
                                           "choose a record whose \"How\" is delete."));
    }
    // The name check, the ID check and the insert all run in this one write, whose result is
    // returned.
    return session.write([&](Database& db) {
        RestoredAccount restored;
        Database::ColumnValues values;
        for (const ColumnChange& change : record.changes) {
            // A change to a column the database does not know (a negative index) is dropped.
            const int column = db.columnIndex(change.column);
            if (column < 0 || isId(change.column)) {
                continue;
            }
            if (change.valuesWithheld) {
                continue;
            }
            const QVariant value = valueOfHistory(change.oldValue);
            // Null old values are left out of the insert, and non-null ones are converted to the
            // column's kind first.
            if (!value.isNull()) {
                values.emplace_back(column, db.convertForColumn(column, value));
            }
        }
        bool idTaken = false;
        // No columns are read; the callback runs only if a row with the record's old ID exists
        // now.
        db.readForWrite(record.accountId, {}, [&idTaken](const RowReader&) { idTaken = true; });
        // The old ID is given only when it is free; otherwise the insert carries no ID and the new
        // one comes from insertRow.
        if (!idTaken) {
            values.emplace_back(db.columnIndex(u"ID"),
                                QVariant::fromValue<qlonglong>(record.accountId));
        }
        if (const std::optional<qint64> named = db.accountNamed(record.accountName)) {
            // The account of that name may be this very one, put back before.
            if (holdsRecordedValues(db, *named, values)) {
                restored.id = *named;
                restored.sameId = *named == record.accountId;
                restored.alreadyBack = true;
                return restored;
            }
            // Any other account holding the name stops the put back, and nothing is written.
            throw DatabaseError(Code::ValueRefused,
                                QStringLiteral("The account \"%1\" cannot be put back: another "
                                               "account has that name now. Rename that one "
                                               "first.")
                                    .arg(record.accountName));
        }
        // The recorder is made before the insert and is told the row's ID after it.
        ChangeRecorder recorder(db, QStringLiteral("window"));
        restored.id = db.insertRow(values);
        // When the old ID was free, the row was inserted under that ID, so that ID is reported.
        if (!idTaken) {
            restored.id = record.accountId;
        }
        recorder.after(restored.id);
        restored.sameId = !idTaken;
        return restored;
    });
}

HistoryFilter historyFilterOf(const QString& user, const QString& how, const QString& account,
                              const QString& since, const QString& until)
{
    HistoryFilter filter;
    filter.user = user.trimmed();
    filter.how = how.trimmed();
    filter.accountName = account.trimmed();
    // since takes a day's first moment and until its last, so an until day alone covers up to
    // 23:59:59.999 of that day.
    const std::pair<QString, bool> spans[] = {{since.trimmed(), false}, {until.trimmed(), true}};
    for (const auto& [text, endOfDay] : spans) {
        if (text.isEmpty()) {
            continue;
        }
        const auto time = historyDateArgument(text, endOfDay);
        // The message names the trimmed text, so the user sees exactly what was rejected.
        if (!time) {
            throw std::invalid_argument(
                QStringLiteral("\"%1\" is not a date: write it as yyyy-MM-dd, or "
                               "yyyy-MM-ddTHH:mm:ss (UTC).")
                    .arg(text)
                    .toStdString());
        }
        (endOfDay ? filter.until : filter.since) = time;
    }
    return filter;
}

HistoryPager::HistoryPager(std::shared_ptr<Session> session, HistoryFilter filter, int pageSize)
    : m_session(std::move(session)), m_filter(std::move(filter)), m_pageSize(pageSize)
{
}

std::vector<HistoryRecord> HistoryPager::next()
{
    // After a short page, no further read is made.
    if (m_atEnd) {
        return {};
    }
    std::vector<HistoryRecord> records = m_session->read([&](Database& db) {
        // The account of that name, as the command line's history finds it.
        AccountHistory::chooseAccount(db, m_filter);
        // The cursor is empty on the first call; later calls continue after the last record
        // already given.
        return AccountHistory::page(db, m_filter, m_pageSize, m_cursor);
    });
    // A last page that is exactly full is not seen as the end, so one more call reads an empty
    // page and then ends.
    if (records.size() < std::size_t(m_pageSize)) {
        m_atEnd = true;
    }
    if (!records.empty()) {
        // The cursor is the changedAt and record number of the last record, which is the same pair
        // the records are ordered by.
        m_cursor = HistoryCursor{records.back().changedAt, records.back().id};
    }
    return records;
}

} // namespace brackwen

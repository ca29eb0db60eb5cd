#include "data/RecordSet.h"

#include "data/DatabaseError.h"
#include "data/RowLoader.h"
#include "data/RowStore.h"

#include <QStringList>
#include <algorithm>
#include <thread>
#include <unordered_map>

namespace brackwen {

namespace {

using Code = DatabaseError::Code;

constexpr int kPageSize = 10;
// Up to this many rows Resync reads each row by its ID; above it one scan of the
// table is cheaper.
constexpr std::size_t kResyncByIdLimit = 1000;
// A read of the whole table makes room for at most this many rows at once.
constexpr qint64 kMostRowsReserved = 16 * 1000 * 1000;
// A read of at least this many rows packs them on a second thread while it reads.
constexpr qint64 kRowsForAHelper = 20000;

// Drops one trailing ';' and the blanks around it: the source text is the table
// part of a query and may end like a whole statement.
QString withoutTrailingSemicolon(const QString& text)
{
    QString result = text;
    while (!result.isEmpty() && result.back().isSpace()) {
        result.chop(1);
    }
    if (result.endsWith(u';')) {
        result.chop(1);
        while (!result.isEmpty() && result.back().isSpace()) {
            result.chop(1);
        }
    }
    return result;
}

// Reads "ID = <integer>" (blanks optional, key in any case).
std::optional<qint64> parseIdCriterion(const QString& criterion)
{
    const QString text = criterion.trimmed();
    if (!text.startsWith(QLatin1String("ID"), Qt::CaseInsensitive)) {
        return std::nullopt;
    }
    QStringView rest = QStringView(text).mid(2).trimmed();
    if (!rest.startsWith(u'=')) {
        return std::nullopt;
    }
    rest = rest.mid(1).trimmed();
    bool ok = false;
    const qint64 id = rest.toLongLong(&ok);
    if (!ok) {
        return std::nullopt;
    }
    return id;
}

// The columns of a record set, as the query that read it names them.
struct Columns
{
    std::vector<QString> names;  // the set's columns as the query names them
    std::vector<int> tableIndex; // index into db->columns(), or -1
    int idColumn = -1;
    QString selectList; // the set's columns for re-reading rows of table Accounts

    void read(const Database& db, const RowReader& reader)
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
};

DatabaseError cancelled()
{
    return DatabaseError(Code::Cancelled, QStringLiteral("Reading the accounts was cancelled."));
}

} // namespace

struct RecordSet::Impl
{
    std::shared_ptr<Database> db;
    bool open = false;
    Columns columns;
    RowStore rows;
    qsizetype pos = 0;                       // -1 before the first row, rows.size() past the last
    std::unordered_map<int, QVariant> edits; // pending edits of the current row by column
    bool adding = false;
    qsizetype positionBeforeAdd = 0;
    std::function<void()> handler;

    const std::vector<QString>& names() const { return columns.names; }
    int idColumn() const { return columns.idColumn; }

    qsizetype count() const { return rows.size(); }
    bool hasCurrent() const { return open && pos >= 0 && pos < count(); }

    void notify() const
    {
        if (handler) {
            handler();
        }
    }

    void requireOpen() const
    {
        if (!open) {
            throw DatabaseError(Code::NotOpen,
                                QStringLiteral("No account database is open: the record set is "
                                               "closed."));
        }
    }

    void requireCurrent() const
    {
        requireOpen();
        if (!hasCurrent()) {
            throw DatabaseError(Code::NoCurrentRow,
                                QStringLiteral("There is no current account: the record set is "
                                               "empty or stands before its first or after its "
                                               "last row."));
        }
    }

    int column(QStringView name) const
    {
        for (std::size_t i = 0; i < names().size(); ++i) {
            if (name.compare(names()[i], Qt::CaseInsensitive) == 0) {
                return static_cast<int>(i);
            }
        }
        throw DatabaseError(
            Code::UnknownColumn,
            QStringLiteral("Table Accounts has no column named \"%1\".").arg(name.toString()));
    }

    QString idName() const { return Database::quotedIdentifier(names()[std::size_t(idColumn())]); }

    void requireId() const
    {
        if (idColumn() < 0) {
            throw DatabaseError(Code::WriteRefused,
                                QStringLiteral("These rows have no column ID, so they cannot be "
                                               "changed."));
        }
    }

    // Runs handler on the row with the given ID as the table holds it now;
    // false when there is none.
    bool readStored(qint64 id, const std::function<void(const RowReader&)>& onRow) const
    {
        bool found = false;
        db->query(QStringLiteral("SELECT %1 FROM Accounts WHERE %2 = ?")
                      .arg(columns.selectList, idName()),
                  {QVariant::fromValue<qlonglong>(id)}, [&](const RowReader& row) {
                      found = true;
                      onRow(row);
                  });
        return found;
    }

    // Re-reads row at index from the table; false when it is no longer there.
    bool reread(qsizetype index)
    {
        return readStored(rows.id(index), [&](const RowReader& row) { rows.replace(index, row); });
    }

    // The condition that the stored row still holds, in the given columns, the
    // values read into row index; those values are appended to bound.
    QString unchangedCondition(const std::vector<int>& changed, qsizetype index,
                               QVariantList& bound) const
    {
        QStringList conditions;
        for (int c : changed) {
            const int table = columns.tableIndex[std::size_t(c)];
            conditions << db->sameValueCondition(
                Database::quotedIdentifier(db->columns()[std::size_t(table)].name));
            bound << rows.value(index, c);
        }
        return conditions.join(QStringLiteral(" AND "));
    }

    // Writes values into the given columns of the stored row at index, provided
    // that another program has not changed those columns since the row was
    // read: the update's criteria are the ID and the values read. When no row
    // matches, nothing is written and a WriteConflict says whether the row was
    // deleted or which of the columns hold other values now.
    void updateRow(qsizetype index, const std::vector<int>& changed, const QStringList& assigned,
                   const QVariantList& values)
    {
        const qint64 id = rows.id(index);
        QVariantList bound = values;
        bound << QVariant::fromValue<qlonglong>(id);
        const QString sql = QStringLiteral("UPDATE Accounts SET %1 = ? WHERE %2 = ? AND %3")
                                .arg(assigned.join(QStringLiteral(" = ?, ")), idName(),
                                     unchangedCondition(changed, index, bound));
        // A row changed and changed back between the write and the look at it
        // matches again: it is written then, a few times at most.
        constexpr int kAttempts = 3;
        for (int attempt = 1;; ++attempt) {
            db->execute(sql, bound);
            if (db->changes() > 0) {
                return;
            }
            RowStore stored;
            stored.reset(static_cast<int>(names().size()));
            if (!readStored(id, [&](const RowReader& row) { stored.append(row, idColumn()); })) {
                throw WriteConflict(Code::RowDeleted,
                                    QStringLiteral("The account with ID %1 is no longer in the "
                                                   "database: another program deleted it after it "
                                                   "was read. Nothing was written.")
                                        .arg(id),
                                    id);
            }
            std::vector<ChangedColumn> differing;
            QStringList differingNames;
            for (int c : changed) {
                if (stored.columnBytes(0, c) != rows.columnBytes(index, c)) {
                    differing.push_back(
                        {names()[std::size_t(c)], rows.value(index, c), stored.value(0, c)});
                    differingNames << names()[std::size_t(c)];
                }
            }
            if (!differing.empty() || attempt == kAttempts) {
                throw WriteConflict(Code::Conflict,
                                    QStringLiteral("The account with ID %1 was changed by another "
                                                   "program after it was read (%2). Nothing was "
                                                   "written.")
                                        .arg(id)
                                        .arg(differingNames.join(QStringLiteral(", "))),
                                    id, std::move(differing));
            }
        }
    }

    // Stores the pending edits (or the added row) of the current row.
    void store()
    {
        requireCurrent();
        if (!adding && edits.empty()) {
            return;
        }
        requireId();
        // Convert first, in column order: a refused value names its column and
        // nothing is written.
        std::vector<int> changed;
        for (const auto& [columnIndex, value] : edits) {
            changed.push_back(columnIndex);
        }
        std::sort(changed.begin(), changed.end());
        QStringList assigned;
        QVariantList values;
        for (int c : changed) {
            const int table = columns.tableIndex[std::size_t(c)];
            if (table < 0) {
                throw DatabaseError(Code::WriteRefused,
                                    QStringLiteral("Column %1 is not part of table Accounts and "
                                                   "cannot be written.")
                                        .arg(names()[std::size_t(c)]));
            }
            values << db->convertForColumn(table, edits.at(c));
            assigned << Database::quotedIdentifier(db->columns()[std::size_t(table)].name);
        }
        if (adding) {
            if (assigned.isEmpty()) {
                db->execute(db->insertDefaultRowStatement());
            } else {
                QStringList marks;
                for (qsizetype i = 0; i < assigned.size(); ++i) {
                    marks << QStringLiteral("?");
                }
                db->execute(
                    QStringLiteral("INSERT INTO Accounts (%1) VALUES (%2)")
                        .arg(assigned.join(QStringLiteral(", ")), marks.join(QStringLiteral(", "))),
                    values);
            }
            rows.setId(pos, db->lastInsertId());
        } else {
            updateRow(pos, changed, assigned, values);
        }
        adding = false;
        edits.clear();
        reread(pos);
    }

    // Makes newPos current, storing the pending edits first when the current row
    // changes. A failed store throws and leaves everything as it was.
    void moveTo(qsizetype newPos)
    {
        if (newPos != pos && hasCurrent()) {
            store();
        }
        pos = newPos;
        notify();
    }

    void clear()
    {
        open = false;
        columns = Columns();
        rows = RowStore();
        edits.clear();
        adding = false;
        pos = 0;
    }

    // Reads the rows of a source text on source beside the rows held, and
    // puts them in their place once all are read.
    void load(const std::shared_ptr<Database>& source, const QString& sourceText,
              const QVariantList& bound, const ReadProgress& progress)
    {
        Columns readColumns;
        RowStore readRows;
        // A read of the whole table knows about how many rows are coming.
        const QString text = withoutTrailingSemicolon(sourceText);
        const qint64 expected =
            text.trimmed().compare(QLatin1String("Accounts"), Qt::CaseInsensitive) == 0
                ? source->estimatedRowCount()
                : 0;
        const RecordSetRead read = source->recordSetRead(text);
        // Set once the columns are known; until finish() only the loader
        // touches readRows.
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
                scope.emplace(*source, proceed);
            }
            source->query(
                read.sql, bound, [&](const RowReader& row) { loader->add(row); },
                [&](const RowReader& row) {
                    readColumns.read(*source, row);
                    readRows.reset(row.columnCount());
                    readRows.reserve(std::min<qint64>(expected, kMostRowsReserved));
                    loader.emplace(readRows, readColumns.idColumn,
                                   expected >= kRowsForAHelper &&
                                       std::thread::hardware_concurrency() > 1);
                });
            if (loader) {
                loader->finish();
            }
        }
        readRows.shrinkToFit();
        if (!read.sortAfter.empty()) {
            std::vector<RowStore::SortKey> keys;
            for (const SortTerm& term : read.sortAfter) {
                const auto named =
                    std::find_if(readColumns.names.begin(), readColumns.names.end(),
                                 [&term](const QString& name) {
                                     return name.compare(term.column, Qt::CaseInsensitive) == 0;
                                 });
                if (named == readColumns.names.end()) {
                    throw DatabaseError(Code::QueryRefused,
                                        QStringLiteral("The accounts cannot be sorted by %1: the "
                                                       "read has no such column.")
                                            .arg(term.column));
                }
                keys.push_back(
                    {int(named - readColumns.names.begin()), term.descending, term.noCase});
            }
            readRows.sortRows(keys);
        }
        db = source;
        columns = std::move(readColumns);
        rows = std::move(readRows);
        edits.clear();
        adding = false;
        open = true;
        pos = 0;
    }

    void resyncAll()
    {
        std::vector<bool> present(std::size_t(count()), false);
        if (rows.size() <= qsizetype(kResyncByIdLimit)) {
            for (qsizetype i = 0; i < count(); ++i) {
                present[std::size_t(i)] = reread(i);
            }
        } else {
            // Rows come in the table's order, which is mostly the set's own:
            // the row after the last one found is tried first.
            qsizetype next = 0;
            db->query(QStringLiteral("SELECT %1 FROM Accounts").arg(columns.selectList), {},
                      [&](const RowReader& row) {
                          const qint64 id = row.integer(idColumn());
                          const qsizetype index =
                              next < count() && rows.id(next) == id ? next : rows.indexOfId(id);
                          if (index >= 0) {
                              rows.replace(index, row);
                              present[std::size_t(index)] = true;
                              next = index + 1;
                          }
                      });
        }
        // Drop the rows that are gone; the current row, or the next one that is
        // left when it is gone, stays current.
        qsizetype kept = 0;
        qsizetype newPos = pos < 0 ? pos : -2;
        for (qsizetype i = 0; i < count(); ++i) {
            if (newPos == -2 && i >= pos && present[std::size_t(i)]) {
                newPos = kept;
            }
            if (present[std::size_t(i)]) {
                ++kept;
            }
        }
        if (kept != count()) {
            rows.keepOnly(present);
        }
        pos = newPos == -2 ? kept : newPos;
    }
};

RecordSet::RecordSet() : d(std::make_unique<Impl>()) {}

RecordSet::~RecordSet() = default;

void RecordSet::open(std::shared_ptr<Database> db, const QString& sourceText,
                     const QVariantList& bound, const ReadProgress& progress)
{
    if (!db) {
        release();
        throw DatabaseError(Code::NotOpen, QStringLiteral("No account database is open."));
    }
    try {
        d->load(db, sourceText, bound, progress);
    } catch (const DatabaseError& error) {
        if (error.code() == Code::Cancelled) {
            throw;
        }
        d->clear();
        d->db = std::move(db);
        d->notify();
        throw;
    } catch (...) {
        d->clear();
        d->db = std::move(db);
        d->notify();
        throw;
    }
    d->notify();
}

void RecordSet::open(const QString& sourceText, const QVariantList& bound,
                     const ReadProgress& progress)
{
    if (!d->db) {
        throw DatabaseError(Code::NotOpen, QStringLiteral("No account database is open."));
    }
    open(d->db, sourceText, bound, progress);
}

void RecordSet::attach(std::shared_ptr<Database> db)
{
    close();
    d->db = std::move(db);
}

void RecordSet::close()
{
    if (!d->open) {
        return;
    }
    d->clear();
    d->notify();
}

void RecordSet::release()
{
    close();
    d->db.reset();
}

bool RecordSet::isOpen() const
{
    return d->open;
}

const std::shared_ptr<Database>& RecordSet::database() const
{
    return d->db;
}

void RecordSet::moveFirst()
{
    d->requireOpen();
    d->moveTo(0);
}

void RecordSet::moveNext()
{
    d->requireOpen();
    if (eof()) {
        throw DatabaseError(Code::NoCurrentRow,
                            QStringLiteral("There is no next account: the record set stands after "
                                           "its last row."));
    }
    d->moveTo(d->pos + 1);
}

void RecordSet::movePrevious()
{
    d->requireOpen();
    if (bof()) {
        throw DatabaseError(Code::NoCurrentRow,
                            QStringLiteral("There is no previous account: the record set stands "
                                           "before its first row."));
    }
    d->moveTo(d->pos - 1);
}

void RecordSet::moveLast()
{
    d->requireOpen();
    d->moveTo(d->count() - 1);
}

bool RecordSet::eof() const
{
    d->requireOpen();
    return d->count() == 0 || d->pos >= d->count();
}

bool RecordSet::bof() const
{
    d->requireOpen();
    return d->count() == 0 || d->pos < 0;
}

QVariant RecordSet::value(QStringView column) const
{
    d->requireCurrent();
    const int index = d->column(column);
    const auto edit = d->edits.find(index);
    if (edit != d->edits.end()) {
        return edit->second;
    }
    return d->rows.value(d->pos, index);
}

void RecordSet::setValue(QStringView column, const QVariant& value)
{
    d->requireCurrent();
    const int index = d->column(column);
    if (index == d->idColumn()) {
        // The database gives the ID; writing back the value it has is harmless.
        const QVariant current = d->rows.value(d->pos, index);
        if (value.toString().trimmed() == current.toString()) {
            return;
        }
        throw DatabaseError(Code::WriteRefused,
                            QStringLiteral("Column %1 is given by the database and cannot be "
                                           "changed.")
                                .arg(d->names()[std::size_t(index)]));
    }
    d->edits[index] = value;
}

bool RecordSet::hasPendingEdits() const
{
    return d->hasCurrent() && (d->adding || !d->edits.empty());
}

void RecordSet::cancelUpdate()
{
    d->requireOpen();
    d->edits.clear();
    if (d->adding) {
        d->adding = false;
        d->rows.erase(d->count() - 1);
        d->pos = std::min(d->positionBeforeAdd, d->count());
    }
    d->notify();
}

void RecordSet::addNew()
{
    d->requireOpen();
    if (d->hasCurrent()) {
        d->store();
    }
    d->positionBeforeAdd = d->pos;
    d->rows.appendNull();
    d->adding = true;
    d->pos = d->count() - 1;
    d->notify();
}

void RecordSet::update()
{
    d->requireCurrent();
    if (!hasPendingEdits()) {
        return;
    }
    d->store();
    d->notify();
}

bool RecordSet::rereadCurrent()
{
    d->requireCurrent();
    if (d->adding) {
        return true;
    }
    d->requireId();
    if (!d->reread(d->pos)) {
        return false;
    }
    d->notify();
    return true;
}

void RecordSet::addCurrentAsNew()
{
    d->requireCurrent();
    if (d->adding) {
        return;
    }
    // Every stored value the row had, but its ID, becomes an edit of the new row;
    // the pending edits are kept over them.
    for (std::size_t c = 0; c < d->names().size(); ++c) {
        const int column = static_cast<int>(c);
        if (column == d->idColumn() || d->columns.tableIndex[c] < 0 || d->edits.count(column) > 0) {
            continue;
        }
        QVariant value = d->rows.value(d->pos, column);
        if (!value.isNull()) {
            d->edits.emplace(column, std::move(value));
        }
    }
    d->rows.erase(d->pos);
    d->positionBeforeAdd = d->pos;
    d->rows.appendNull();
    d->adding = true;
    d->pos = d->count() - 1;
    d->notify();
}

void RecordSet::deleteCurrent()
{
    d->requireCurrent();
    if (!d->adding) {
        d->requireId();
        d->db->execute(QStringLiteral("DELETE FROM Accounts WHERE %1 = ?").arg(d->idName()),
                       {QVariant::fromValue<qlonglong>(d->rows.id(d->pos))});
    }
    d->adding = false;
    d->edits.clear();
    d->rows.erase(d->pos);
    // The row after the deleted one (or EOF) is current now.
    d->notify();
}

void RecordSet::resync()
{
    d->requireOpen();
    if (d->hasCurrent()) {
        d->store();
    }
    d->requireId();
    d->resyncAll();
    d->notify();
}

void RecordSet::find(const QString& criterion)
{
    d->requireOpen();
    const std::optional<qint64> id = parseIdCriterion(criterion);
    if (!id) {
        throw DatabaseError(Code::BadCriterion,
                            QStringLiteral("The search criterion \"%1\" is not understood: it must "
                                           "be \"ID = \" followed by a whole number.")
                                .arg(criterion));
    }
    // IDs are unique: the row with the ID is the match when it is not behind
    // the current row.
    const qsizetype index = d->rows.indexOfId(*id);
    d->moveTo(index >= std::max<qsizetype>(d->pos, 0) ? index : d->count());
}

int RecordSet::recordCount() const
{
    d->requireOpen();
    return static_cast<int>(d->count());
}

std::size_t RecordSet::bytesHeld() const
{
    return d->rows.bytesHeld();
}

int RecordSet::absolutePosition() const
{
    if (eof()) {
        return kPosEof;
    }
    if (bof()) {
        return kPosBof;
    }
    return static_cast<int>(d->pos + 1);
}

int RecordSet::absolutePage() const
{
    const int position = absolutePosition();
    if (position < 0) {
        return position;
    }
    return (position - 1) / kPageSize + 1;
}

void RecordSet::setCurrentChangedHandler(std::function<void()> handler)
{
    d->handler = std::move(handler);
}

} // namespace brackwen

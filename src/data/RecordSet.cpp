#include "data/RecordSet.h"

#include "data/DatabaseError.h"

#include <QStringList>
#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>
#include <unordered_map>

namespace brackwen {

namespace {

using Code = DatabaseError::Code;

constexpr int kPageSize = 10;
// Up to this many rows Resync reads each row by its ID; above it one scan of the
// table is cheaper.
constexpr std::size_t kResyncByIdLimit = 1000;

// Rows are held as one byte string each: per column a tag byte, then 8 bytes for
// a number or a 4-byte length and the UTF-8 bytes for a text or blob. This keeps
// 100,000 rows in a few tens of megabytes and needs no allocation per field.
enum Tag : char
{
    TagNull = 0,
    TagInteger = 1,
    TagReal = 2,
    TagText = 3,
    TagBlob = 4
};

template <typename T> void appendRaw(std::string& out, const T& value)
{
    out.append(reinterpret_cast<const char*>(&value), sizeof(T));
}

template <typename T> T readRaw(const char* p)
{
    T value;
    std::memcpy(&value, p, sizeof(T));
    return value;
}

void appendColumn(std::string& out, const RowReader& row, int index)
{
    switch (row.type(index)) {
    case ValueType::Integer:
        out.push_back(TagInteger);
        appendRaw<qint64>(out, row.integer(index));
        return;
    case ValueType::Real:
        out.push_back(TagReal);
        appendRaw<double>(out, row.real(index));
        return;
    case ValueType::Text:
    case ValueType::Blob: {
        const QByteArrayView bytes = row.bytes(index);
        const auto size = static_cast<quint32>(bytes.size());
        out.push_back(row.type(index) == ValueType::Text ? TagText : TagBlob);
        appendRaw<quint32>(out, size);
        out.append(bytes.data(), size);
        return;
    }
    case ValueType::Null:
        break;
    }
    out.push_back(TagNull);
}

const char* seekColumn(const std::string& data, int index)
{
    const char* p = data.data();
    for (int i = 0; i < index; ++i) {
        switch (*p) {
        case TagInteger:
        case TagReal:
            p += 1 + 8;
            break;
        case TagText:
        case TagBlob:
            p += 1 + 4 + readRaw<quint32>(p + 1);
            break;
        default:
            p += 1;
            break;
        }
    }
    return p;
}

// The encoded bytes of one column: equal bytes are exactly equal values.
std::string_view columnBytes(const std::string& data, int index)
{
    const char* p = seekColumn(data, index);
    const char* next = seekColumn(data, index + 1);
    return {p, std::size_t(next - p)};
}

QVariant decodeColumn(const std::string& data, int index)
{
    const char* p = seekColumn(data, index);
    switch (*p) {
    case TagInteger:
        return QVariant::fromValue<qlonglong>(readRaw<qint64>(p + 1));
    case TagReal:
        return readRaw<double>(p + 1);
    case TagText:
        return QString::fromUtf8(p + 5, static_cast<qsizetype>(readRaw<quint32>(p + 1)));
    case TagBlob:
        return QByteArray(p + 5, static_cast<qsizetype>(readRaw<quint32>(p + 1)));
    default:
        return {};
    }
}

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

} // namespace

struct RecordSet::Impl
{
    struct Row
    {
        qint64 id = 0;
        std::string data;
    };

    std::shared_ptr<Database> db;
    bool open = false;
    std::vector<QString> names;  // the set's columns as the query names them
    std::vector<int> tableIndex; // index into db->columns(), or -1
    int idColumn = -1;
    QString selectList; // the set's columns for re-reading rows of table Accounts
    std::vector<Row> rows;
    qsizetype pos = 0;                       // -1 before the first row, rows.size() past the last
    std::unordered_map<int, QVariant> edits; // pending edits of the current row by column
    bool adding = false;
    qsizetype positionBeforeAdd = 0;
    std::function<void()> handler;
    // Row index by ID for find(), built on first use and dropped whenever rows
    // are added, removed or re-read.
    mutable std::unordered_map<qint64, qsizetype> idIndex;
    mutable bool idIndexValid = false;

    void forgetIds() const
    {
        idIndexValid = false;
        idIndex.clear();
    }

    // Index of the stored row with the given ID, or -1.
    qsizetype indexOfId(qint64 id) const
    {
        if (!idIndexValid) {
            const qsizetype stored = adding ? count() - 1 : count();
            idIndex.reserve(std::size_t(stored));
            for (qsizetype i = 0; i < stored; ++i) {
                idIndex.emplace(rows[std::size_t(i)].id, i);
            }
            idIndexValid = true;
        }
        const auto found = idIndex.find(id);
        return found == idIndex.end() ? -1 : found->second;
    }

    qsizetype count() const { return static_cast<qsizetype>(rows.size()); }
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
        for (std::size_t i = 0; i < names.size(); ++i) {
            if (name.compare(names[i], Qt::CaseInsensitive) == 0) {
                return static_cast<int>(i);
            }
        }
        throw DatabaseError(
            Code::UnknownColumn,
            QStringLiteral("Table Accounts has no column named \"%1\".").arg(name.toString()));
    }

    Row readRow(const RowReader& reader, std::string& scratch) const
    {
        scratch.clear();
        const int n = static_cast<int>(names.size());
        for (int i = 0; i < n; ++i) {
            appendColumn(scratch, reader, i);
        }
        Row row;
        row.data = scratch; // an exact-size copy of the scratch buffer
        if (idColumn >= 0 && reader.type(idColumn) == ValueType::Integer) {
            row.id = reader.integer(idColumn);
        }
        return row;
    }

    Row nullRow() const
    {
        Row row;
        row.data.assign(names.size(), TagNull);
        return row;
    }

    void setColumns(const RowReader& reader)
    {
        names.clear();
        tableIndex.clear();
        idColumn = -1;
        QStringList list;
        const int n = reader.columnCount();
        for (int i = 0; i < n; ++i) {
            const QString name = reader.columnName(i);
            const int index = db->columnIndex(name);
            names.push_back(name);
            tableIndex.push_back(index);
            if (index >= 0 && idColumn < 0 && name.compare(u"ID", Qt::CaseInsensitive) == 0) {
                idColumn = i;
            }
            list << (index >= 0 ? Database::quotedIdentifier(db->columns()[std::size_t(index)].name)
                                : QStringLiteral("NULL"));
        }
        selectList = list.join(QStringLiteral(", "));
    }

    QString idName() const { return Database::quotedIdentifier(names[std::size_t(idColumn)]); }

    void requireId() const
    {
        if (idColumn < 0) {
            throw DatabaseError(Code::WriteRefused,
                                QStringLiteral("These rows have no column ID, so they cannot be "
                                               "changed."));
        }
    }

    // Re-reads row at index from the table; false when it is no longer there.
    bool reread(std::size_t index)
    {
        std::optional<Row> stored = readStored(rows[index].id);
        if (!stored) {
            return false;
        }
        rows[index] = std::move(*stored);
        return true;
    }

    // The condition that the stored row still holds, in the given columns, the
    // values read into row; those values are appended to bound.
    QString unchangedCondition(const std::vector<int>& columns, const Row& row,
                               QVariantList& bound) const
    {
        QStringList conditions;
        for (int c : columns) {
            const int index = tableIndex[std::size_t(c)];
            conditions << db->sameValueCondition(
                Database::quotedIdentifier(db->columns()[std::size_t(index)].name));
            bound << decodeColumn(row.data, c);
        }
        return conditions.join(QStringLiteral(" AND "));
    }

    // Writes values into the given columns of the stored row, provided that
    // another program has not changed those columns since the row was read:
    // the update's criteria are the ID and the values read. When no row
    // matches, nothing is written and a WriteConflict says whether the row was
    // deleted or which of the columns hold other values now.
    void updateRow(const Row& row, const std::vector<int>& columns, const QStringList& assigned,
                   const QVariantList& values)
    {
        QVariantList bound = values;
        bound << QVariant::fromValue<qlonglong>(row.id);
        const QString sql = QStringLiteral("UPDATE Accounts SET %1 = ? WHERE %2 = ? AND %3")
                                .arg(assigned.join(QStringLiteral(" = ?, ")), idName(),
                                     unchangedCondition(columns, row, bound));
        // A row changed and changed back between the write and the look at it
        // matches again: it is written then, a few times at most.
        constexpr int kAttempts = 3;
        for (int attempt = 1;; ++attempt) {
            db->execute(sql, bound);
            if (db->changes() > 0) {
                return;
            }
            std::optional<Row> stored = readStored(row.id);
            if (!stored) {
                throw WriteConflict(Code::RowDeleted,
                                    QStringLiteral("The account with ID %1 is no longer in the "
                                                   "database: another program deleted it after it "
                                                   "was read. Nothing was written.")
                                        .arg(row.id),
                                    row.id);
            }
            std::vector<ChangedColumn> changed;
            QStringList changedNames;
            for (int c : columns) {
                if (columnBytes(stored->data, c) != columnBytes(row.data, c)) {
                    changed.push_back({names[std::size_t(c)], decodeColumn(row.data, c),
                                       decodeColumn(stored->data, c)});
                    changedNames << names[std::size_t(c)];
                }
            }
            if (!changed.empty() || attempt == kAttempts) {
                throw WriteConflict(Code::Conflict,
                                    QStringLiteral("The account with ID %1 was changed by another "
                                                   "program after it was read (%2). Nothing was "
                                                   "written.")
                                        .arg(row.id)
                                        .arg(changedNames.join(QStringLiteral(", "))),
                                    row.id, std::move(changed));
            }
        }
    }

    // The row with the given ID as the table holds it now, or none.
    std::optional<Row> readStored(qint64 id) const
    {
        std::string scratch;
        std::optional<Row> found;
        db->query(QStringLiteral("SELECT %1 FROM Accounts WHERE %2 = ?").arg(selectList, idName()),
                  {QVariant::fromValue<qlonglong>(id)},
                  [&](const RowReader& row) { found = readRow(row, scratch); });
        return found;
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
        std::vector<int> columns;
        for (const auto& [columnIndex, value] : edits) {
            columns.push_back(columnIndex);
        }
        std::sort(columns.begin(), columns.end());
        QStringList assigned;
        QVariantList values;
        for (int c : columns) {
            const int index = tableIndex[std::size_t(c)];
            if (index < 0) {
                throw DatabaseError(Code::WriteRefused,
                                    QStringLiteral("Column %1 is not part of table Accounts and "
                                                   "cannot be written.")
                                        .arg(names[std::size_t(c)]));
            }
            values << db->convertForColumn(index, edits.at(c));
            assigned << Database::quotedIdentifier(db->columns()[std::size_t(index)].name);
        }
        auto& row = rows[std::size_t(pos)];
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
            row.id = db->lastInsertId();
            forgetIds();
        } else {
            updateRow(row, columns, assigned, values);
        }
        adding = false;
        edits.clear();
        reread(std::size_t(pos));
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
        forgetIds();
        rows.clear();
        rows.shrink_to_fit();
        edits.clear();
        adding = false;
        pos = 0;
    }

    void load(const QString& sourceText, const QVariantList& bound)
    {
        clear();
        std::string scratch;
        db->query(
            QStringLiteral("SELECT * FROM ") + withoutTrailingSemicolon(sourceText), bound,
            [&](const RowReader& row) { rows.push_back(readRow(row, scratch)); },
            [&](const RowReader& row) { setColumns(row); });
        rows.shrink_to_fit();
        open = true;
        pos = 0;
    }

    void resyncAll()
    {
        std::vector<bool> present(rows.size(), false);
        std::string scratch;
        if (rows.size() <= kResyncByIdLimit) {
            for (std::size_t i = 0; i < rows.size(); ++i) {
                present[i] = reread(i);
            }
        } else {
            std::unordered_map<qint64, std::size_t> byId;
            byId.reserve(rows.size());
            for (std::size_t i = 0; i < rows.size(); ++i) {
                byId.emplace(rows[i].id, i);
            }
            db->query(QStringLiteral("SELECT %1 FROM Accounts").arg(selectList), {},
                      [&](const RowReader& row) {
                          const auto found = byId.find(row.integer(idColumn));
                          if (found != byId.end()) {
                              rows[found->second] = readRow(row, scratch);
                              present[found->second] = true;
                          }
                      });
        }
        // Drop the rows that are gone; the current row, or the next one that is
        // left when it is gone, stays current.
        std::size_t kept = 0;
        qsizetype newPos = pos < 0 ? pos : -2;
        for (std::size_t i = 0; i < rows.size(); ++i) {
            if (newPos == -2 && qsizetype(i) >= pos && present[i]) {
                newPos = qsizetype(kept);
            }
            if (present[i]) {
                if (kept != i) {
                    rows[kept] = std::move(rows[i]);
                }
                ++kept;
            }
        }
        rows.resize(kept);
        forgetIds();
        pos = newPos == -2 ? qsizetype(kept) : newPos;
    }
};

RecordSet::RecordSet() : d(std::make_unique<Impl>()) {}

RecordSet::~RecordSet() = default;

void RecordSet::open(std::shared_ptr<Database> db, const QString& sourceText,
                     const QVariantList& bound)
{
    if (!db) {
        release();
        throw DatabaseError(Code::NotOpen, QStringLiteral("No account database is open."));
    }
    d->db = std::move(db);
    open(sourceText, bound);
}

void RecordSet::open(const QString& sourceText, const QVariantList& bound)
{
    if (!d->db) {
        throw DatabaseError(Code::NotOpen, QStringLiteral("No account database is open."));
    }
    try {
        d->load(sourceText, bound);
    } catch (...) {
        d->clear();
        d->notify();
        throw;
    }
    d->notify();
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
    return decodeColumn(d->rows[std::size_t(d->pos)].data, index);
}

void RecordSet::setValue(QStringView column, const QVariant& value)
{
    d->requireCurrent();
    const int index = d->column(column);
    if (index == d->idColumn) {
        // The database gives the ID; writing back the value it has is harmless.
        const QVariant current = decodeColumn(d->rows[std::size_t(d->pos)].data, index);
        if (value.toString().trimmed() == current.toString()) {
            return;
        }
        throw DatabaseError(Code::WriteRefused,
                            QStringLiteral("Column %1 is given by the database and cannot be "
                                           "changed.")
                                .arg(d->names[std::size_t(index)]));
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
        d->rows.pop_back();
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
    d->rows.push_back(d->nullRow());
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
    if (!d->reread(std::size_t(d->pos))) {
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
    const std::string data = d->rows[std::size_t(d->pos)].data;
    for (std::size_t c = 0; c < d->names.size(); ++c) {
        const int column = static_cast<int>(c);
        if (column == d->idColumn || d->tableIndex[c] < 0 || d->edits.count(column) > 0) {
            continue;
        }
        QVariant value = decodeColumn(data, column);
        if (!value.isNull()) {
            d->edits.emplace(column, std::move(value));
        }
    }
    d->rows.erase(d->rows.begin() + d->pos);
    d->forgetIds();
    d->positionBeforeAdd = d->pos;
    d->rows.push_back(d->nullRow());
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
                       {QVariant::fromValue<qlonglong>(d->rows[std::size_t(d->pos)].id)});
    }
    d->adding = false;
    d->edits.clear();
    d->rows.erase(d->rows.begin() + d->pos);
    d->forgetIds();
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
    const qsizetype index = d->indexOfId(*id);
    d->moveTo(index >= std::max<qsizetype>(d->pos, 0) ? index : d->count());
}

int RecordSet::recordCount() const
{
    d->requireOpen();
    return static_cast<int>(d->count());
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

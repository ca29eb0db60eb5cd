/*
 * Records in the account history the net change a write makes to table Accounts by comparing byte
 * images of its rows taken before and after the write. Images are kept end to end in m_images,
 * each found through an entry of m_before; readAfter() and recordHeld() read the rows again and
 * compare byte for byte, and record() splits differing images into cells and writes one
 * HistoryRecord through AccountHistory::append(). Whether anything is done is learnt once by
 * active(); with no history every method returns at once, except writeRows(), which still writes.
 * Calls pair before()/after(), beforeAll()/afterAll(), or run beginWrites(), writeRows() and
 * finish() in that order.
 */
#include "history/ChangeRecorder.h"

#include "data/Database.h"
#include "history/AccountHistory.h"
#include "history/HistoryHook.h"
#include "history/HistoryRecord.h"

#include <QStringDecoder>
#include <algorithm>
#include <cstring>
#include <optional>

namespace brackwen {

namespace {

// An image of a row: its columns one after the other, each a byte of its
// kind (ValueType) and then an integer or a real in its 8 bytes, or a text or
// blob as 4 bytes of length and its bytes. Equal bytes are exactly equal
// values.
struct Cell
{
    ValueType type = ValueType::Null;
    // Points into the image cellsOf() read, so a cell is good only while that string lives
    // unchanged.
    QByteArrayView bytes;
};

// Numbers go in as their 8 bytes in the machine's order, so equal images mean equal values; a Null
// adds only its kind. A row (7, "ab", Null) gives 9 + 7 + 1 = 17 bytes.
void appendImage(std::string& image, const RowReader& row)
{
    const int count = row.columnCount();
    for (int c = 0; c < count; ++c) {
        const ValueType type = row.type(c);
        image.push_back(char(type));
        switch (type) {
        case ValueType::Integer: {
            const qint64 number = row.integer(c);
            image.append(reinterpret_cast<const char*>(&number), sizeof number);
            break;
        }
        case ValueType::Real: {
            const double number = row.real(c);
            image.append(reinterpret_cast<const char*>(&number), sizeof number);
            break;
        }
        case ValueType::Text:
        case ValueType::Blob: {
            const QByteArrayView bytes = row.bytes(c);
            const quint32 size = quint32(bytes.size());
            image.append(reinterpret_cast<const char*>(&size), sizeof size);
            image.append(bytes.data(), bytes.size());
            break;
        }
        case ValueType::Null:
            break;
        }
    }
}

// Walks an image in the layout appendImage() wrote, so it is handed only images made here; the
// cells point into image, which must outlive them.
std::vector<Cell> cellsOf(std::string_view image)
{
    std::vector<Cell> cells;
    const char* p = image.data();
    const char* const end = p + image.size();
    while (p < end) {
        Cell cell;
        cell.type = ValueType(*p++);
        switch (cell.type) {
        case ValueType::Integer:
        case ValueType::Real:
            cell.bytes = QByteArrayView(p, 8);
            p += 8;
            break;
        case ValueType::Text:
        case ValueType::Blob: {
            quint32 size = 0;
            std::memcpy(&size, p, sizeof size);
            p += sizeof size;
            cell.bytes = QByteArrayView(p, qsizetype(size));
            p += size;
            break;
        }
        case ValueType::Null:
            break;
        }
        cells.push_back(cell);
    }
    return cells;
}

// Kind and bytes both count: an integer 1 and a real 1.0 differ, and so do a Null and an empty
// text, though both have no bytes.
bool sameCell(const Cell& a, const Cell& b)
{
    return a.type == b.type && a.bytes == b.bytes;
}

// A value as the history keeps it (HistoryRecord.h).
std::optional<QString> keptValue(const Cell& cell)
{
    // The prefix keeps the kind; a real is written with 17 significant digits, enough to give back
    // the same double, and a text that is not valid UTF-8 is kept as hex under "x:". A Null gives
    // no value at all.
    switch (cell.type) {
    case ValueType::Integer: {
        qint64 number = 0;
        std::memcpy(&number, cell.bytes.data(), sizeof number);
        return QStringLiteral("i:") + QString::number(number);
    }
    case ValueType::Real: {
        double number = 0;
        std::memcpy(&number, cell.bytes.data(), sizeof number);
        return QStringLiteral("r:") + QString::number(number, 'g', 17);
    }
    case ValueType::Text: {
        QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        const QString text = decoder(cell.bytes);
        if (!decoder.hasError()) {
            return QStringLiteral("t:") + text;
        }
        return QStringLiteral("x:") + QString::fromLatin1(cell.bytes.toByteArray().toHex());
    }
    case ValueType::Blob:
        return QStringLiteral("b:") + QString::fromLatin1(cell.bytes.toByteArray().toHex());
    case ValueType::Null:
        break;
    }
    return std::nullopt;
}

// A text is read as UTF-8 as it stands; anything else takes its kept value without the
// two-character prefix, so an integer 42 gives "i:42" and then "42", and a Null falls back to two
// spaces and so gives an empty name.
QString nameOf(const Cell& cell)
{
    if (cell.type == ValueType::Text) {
        return QString::fromUtf8(cell.bytes.data(), cell.bytes.size());
    }
    return keptValue(cell).value_or(QStringLiteral("  ")).mid(2);
}

// About the bytes of a typical account's image.
constexpr std::size_t kTypicalImageBytes = 160;

// The most rows room is made for before the read; beyond, the room grows.
constexpr qint64 kMostRowsReserved = 2 * 1000 * 1000;

const QString kAllRows = QStringLiteral("SELECT * FROM \"Accounts\"");
const QString kOneRow = QStringLiteral("SELECT * FROM \"Accounts\" WHERE \"ID\" = ?");

// Rows read by one statement of writeRows() and finish().
constexpr std::size_t kRowsPerRead = 500;

// count must be at least 1: with 3 the list is (?, ?, ?), one mark and two more.
QString rowsWithIds(std::size_t count)
{
    return QStringLiteral("SELECT * FROM \"Accounts\" WHERE \"ID\" IN (?%1)")
        .arg(QStringLiteral(", ?").repeated(qsizetype(count) - 1));
}

// Binds ids[from] up to ids[from + count - 1], in order, to the marks of rowsWithIds(count).
QVariantList boundIds(const std::vector<qint64>& ids, std::size_t from, std::size_t count)
{
    QVariantList bound;
    bound.reserve(qsizetype(count));
    for (std::size_t i = from; i < from + count; ++i) {
        bound << QVariant::fromValue<qlonglong>(ids[i]);
    }
    return bound;
}

} // namespace

// While a recorder lives, the hook's beforeTransaction() readies the table before each transaction
// begins.
ChangeRecorder::ChangeRecorder(Database& db, QString how) : m_db(db), m_how(std::move(how))
{
    if (HistoryHook* hook = HistoryHook::of(m_db)) {
        hook->expectRecorder();
    }
}

ChangeRecorder::~ChangeRecorder()
{
    if (HistoryHook* hook = HistoryHook::of(m_db)) {
        hook->recorderGone();
    }
}

bool ChangeRecorder::active()
{
    // Learnt once: a table created later in this recorder's life is not seen, and a recorder never
    // asked creates nothing.
    if (!m_learnt) {
        m_learnt = true;
        // A server ends the open transaction before it creates a table.
        m_active = m_db.inTransaction() && !m_db.file() ? AccountHistory::kept(m_db)
                                                        : AccountHistory::ready(m_db);
    }
    return m_active;
}

void ChangeRecorder::learnColumns(const RowReader& row)
{
    // The columns come from the first row read and stay; if no column is named ID, m_idColumn
    // stays -1 and every row is skipped.
    if (!m_columns.isEmpty()) {
        return;
    }
    for (int c = 0; c < row.columnCount(); ++c) {
        m_columns << row.columnName(c);
        if (m_columns.back().compare(u"ID", Qt::CaseInsensitive) == 0) {
            m_idColumn = c;
        } else if (m_columns.back().compare(u"Username", Qt::CaseInsensitive) == 0) {
            m_nameColumn = c;
        }
    }
}

// Rows whose ID is not an integer get no image. Entries are appended to any already held, so
// several before() calls add up.
void ChangeRecorder::readBefore(const QString& sql, const QVariantList& bound)
{
    m_db.stream(sql, bound, [&](const RowReader& row) {
        learnColumns(row);
        if (m_idColumn < 0 || row.type(m_idColumn) != ValueType::Integer) {
            return;
        }
        const qint64 id = row.integer(m_idColumn);
        const std::size_t offset = m_images.size();
        appendImage(m_images, row);
        // An ID not above the last one read marks the entries unsorted, so that beforeIndex()
        // sorts them once before it searches.
        if (!m_before.empty() && m_before.back().id >= id) {
            m_sorted = false;
        }
        m_before.push_back({id, offset, m_images.size() - offset});
    });
}

// Binary search over the entries sorted by ID; with entries 3, 8, 9, an ID 8 gives 1 and an ID 5
// gives -1.
std::ptrdiff_t ChangeRecorder::beforeIndex(qint64 id)
{
    if (!m_sorted) {
        std::stable_sort(m_before.begin(), m_before.end(),
                         [](const Before& a, const Before& b) { return a.id < b.id; });
        m_sorted = true;
    }
    const auto at =
        std::lower_bound(m_before.begin(), m_before.end(), id,
                         [](const Before& entry, qint64 key) { return entry.id < key; });
    return at != m_before.end() && at->id == id ? at - m_before.begin() : -1;
}

// A view into m_images, good until that string next grows or is cleared.
std::string_view ChangeRecorder::beforeImage(std::ptrdiff_t index) const
{
    const Before& entry = m_before[std::size_t(index)];
    return std::string_view(m_images).substr(entry.offset, entry.size);
}

// A row read now without an entry is collected as created (-1); an entry whose row is not read is
// collected as deleted (empty image).
std::vector<ChangeRecorder::Changed>
ChangeRecorder::readAfter(const QString& sql, const QVariantList& bound, std::optional<qint64> only)
{
    std::vector<Changed> changed;
    std::vector<bool> seen(m_before.size(), false);
    std::string image;
    // Rows come in ID order mostly, as they were read before: the entry after
    // the last one found is tried first.
    std::size_t next = 0;
    m_db.stream(sql, bound, [&](const RowReader& row) {
        learnColumns(row);
        if (m_idColumn < 0 || row.type(m_idColumn) != ValueType::Integer) {
            return;
        }
        const qint64 id = row.integer(m_idColumn);
        image.clear();
        appendImage(image, row);
        std::ptrdiff_t index = -1;
        // When IDs come in the order read before, the entry after the last match is that row's,
        // and no search is needed.
        if (next < m_before.size() && m_before[next].id == id) {
            index = std::ptrdiff_t(next);
        } else {
            index = beforeIndex(id);
        }
        if (index >= 0) {
            seen[std::size_t(index)] = true;
            next = std::size_t(index) + 1;
            if (beforeImage(index) == image) {
                return;
            }
        }
        changed.push_back({id, index, image});
    });
    for (std::size_t i = 0; i < m_before.size(); ++i) {
        // With only, a row the statement could not select (another ID held from before()) is not
        // taken as deleted.
        if (!seen[i] && (!only || m_before[i].id == *only)) {
            changed.push_back({m_before[i].id, std::ptrdiff_t(i), std::string()});
        }
    }
    return changed;
}

void ChangeRecorder::before(qint64 id)
{
    if (active()) {
        readBefore(kOneRow, {QVariant::fromValue<qlonglong>(id)});
    }
}

void ChangeRecorder::beforeAll()
{
    if (active()) {
        m_images.clear();
        m_before.clear();
        // An empty list is sorted.
        m_sorted = true;
        // Room for the rows at about the size of a typical account's image:
        // growing by doubling costs more than the read itself.
        // The estimate may be far above the rows there are (a file's is its
        // highest ID), so it is trusted only up to a few million rows.
        const std::size_t rows =
            std::size_t(std::clamp<qint64>(m_db.estimatedRowCount(), 0, kMostRowsReserved));
        m_before.reserve(rows);
        m_images.reserve(rows * kTypicalImageBytes);
        readBefore(kAllRows, {});
    }
}

void ChangeRecorder::after(qint64 id)
{
    if (active()) {
        // Passing the ID keeps the other entries of m_before from being recorded as deleted.
        recordChanged(readAfter(kOneRow, {QVariant::fromValue<qlonglong>(id)}, id));
    }
}

void ChangeRecorder::afterAll()
{
    if (!active()) {
        return;
    }
    recordChanged(readAfter(kAllRows, {}, std::nullopt));
    // Let go here, as recordChanged() has used the images.
    m_images.clear();
    m_before.clear();
}

void ChangeRecorder::beginWrites()
{
    if (!active()) {
        return;
    }
    // Drops whatever an earlier use of this recorder held, so every write starts from its own
    // rows.
    m_images.clear();
    m_before.clear();
    m_held.clear();
    m_added.clear();
    m_sorted = true;
}

void ChangeRecorder::writeRows(const std::vector<Database::RowWrite>& rows,
                               std::vector<qint64>* added)
{
    // Without a history the rows are written and nothing is read.
    if (!active()) {
        m_db.writeRows(rows, added);
        return;
    }
    std::vector<qint64> ids;
    for (const Database::RowWrite& row : rows) {
        // A row this write added is recorded as added, whatever was written
        // to it since.
        if (row.id && !m_held.contains(*row.id) && !m_added.contains(*row.id)) {
            ids.push_back(*row.id);
        }
    }
    // Sorted and made unique so that each read asks for distinct IDs, 500 at a time: 1,200 IDs
    // take reads of 500, 500 and 200.
    std::sort(ids.begin(), ids.end());
    ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
    for (std::size_t from = 0; from < ids.size(); from += kRowsPerRead) {
        const std::size_t count = std::min(kRowsPerRead, ids.size() - from);
        const std::size_t first = m_before.size();
        // Locked as they are read, so that another session changes none of
        // them before the write: the record holds this write's change alone.
        readBefore(rowsWithIds(count) + m_db.rowLockClause(), boundIds(ids, from, count));
        // Only the rows found are held; an ID with no row gets no entry.
        for (std::size_t i = first; i < m_before.size(); ++i) {
            m_held.emplace(m_before[i].id, i);
        }
    }
    // The rows added are known by the IDs their inserts returned, never by
    // a range: rows other sessions add meanwhile are theirs to record.
    std::vector<qint64> given;
    m_db.writeRows(rows, &given);
    m_added.insert(given.begin(), given.end());
    if (added) {
        added->insert(added->end(), given.begin(), given.end());
    }
    // Checked after the write, so the rows held are read back as this write left them; with the
    // default bound, images past 8 MiB are recorded and let go here.
    if (m_images.size() > m_mostHeldBytes) {
        recordHeld();
    }
}

void ChangeRecorder::finish()
{
    if (!active()) {
        return;
    }
    recordHeld();
    // Swapped with an empty string to give back its memory, which clear() keeps.
    std::string().swap(m_images);
    // The rows added, in pages by ID: each is recorded before the next page
    // is read, so no more than a page of them is held.
    std::vector<qint64> ids(m_added.begin(), m_added.end());
    std::sort(ids.begin(), ids.end());
    for (std::size_t from = 0; from < ids.size(); from += kRowsPerRead) {
        const std::size_t count = std::min(kRowsPerRead, ids.size() - from);
        std::vector<Changed> added;
        // An added row read now is recorded as created with its whole image; one deleted again
        // since is not read and gets no record.
        m_db.stream(rowsWithIds(count), boundIds(ids, from, count), [&](const RowReader& row) {
            learnColumns(row);
            if (m_idColumn < 0 || row.type(m_idColumn) != ValueType::Integer) {
                return;
            }
            Changed entry;
            entry.id = row.integer(m_idColumn);
            appendImage(entry.image, row);
            added.push_back(std::move(entry));
        });
        recordChanged(std::move(added));
    }
    m_added.clear();
}

void ChangeRecorder::recordHeld()
{
    std::vector<qint64> ids;
    ids.reserve(m_held.size());
    for (const auto& [id, index] : m_held) {
        ids.push_back(id);
    }
    std::sort(ids.begin(), ids.end());
    std::string image;
    for (std::size_t from = 0; from < ids.size(); from += kRowsPerRead) {
        const std::size_t count = std::min(kRowsPerRead, ids.size() - from);
        std::vector<Changed> changed;
        std::vector<bool> seen(count, false);
        m_db.stream(rowsWithIds(count), boundIds(ids, from, count), [&](const RowReader& row) {
            // Rows come only from IDs in m_held, which were read with an integer ID, so the column
            // is read as an integer without a check.
            const qint64 id = row.integer(m_idColumn);
            const auto at = m_held.find(id);
            if (at == m_held.end()) {
                return;
            }
            // The row's place in this page, found in the sorted IDs, marks it as read.
            const auto position = std::lower_bound(ids.begin() + std::ptrdiff_t(from),
                                                   ids.begin() + std::ptrdiff_t(from + count), id);
            seen[std::size_t(position - ids.begin()) - from] = true;
            image.clear();
            appendImage(image, row);
            if (beforeImage(std::ptrdiff_t(at->second)) != image) {
                changed.push_back({id, std::ptrdiff_t(at->second), image});
            }
        });
        for (std::size_t i = 0; i < count; ++i) {
            if (!seen[i]) {
                // A held row not read again was deleted by the write: it is recorded with its old
                // image only.
                changed.push_back({ids[from + i], std::ptrdiff_t(m_held[ids[from + i]]), {}});
            }
        }
        recordChanged(std::move(changed));
    }
    // Every entry is let go, so the offsets of the next rows start again at 0.
    m_images.clear();
    m_before.clear();
    m_held.clear();
    m_sorted = true;
}

// An image has at least a byte per column, so an empty one can only mean no row.
void ChangeRecorder::recordChanged(std::vector<Changed> changed)
{
    // In ID order, so that the records of one write come in the table's order.
    std::sort(changed.begin(), changed.end(),
              [](const Changed& a, const Changed& b) { return a.id < b.id; });
    for (const Changed& row : changed) {
        record(row.id, row.before >= 0 ? beforeImage(row.before) : std::string_view(),
               row.before >= 0, row.image, !row.image.empty());
    }
}

void ChangeRecorder::record(qint64 id, std::string_view oldImage, bool hadRow,
                            std::string_view newImage, bool hasRow)
{
    // No record when there was never a row, or when the row ends byte for byte as it began.
    if ((!hadRow && !hasRow) || (hadRow && hasRow && oldImage == newImage)) {
        return;
    }
    const std::vector<Cell> oldCells = hadRow ? cellsOf(oldImage) : std::vector<Cell>();
    const std::vector<Cell> newCells = hasRow ? cellsOf(newImage) : std::vector<Cell>();
    const Cell none;
    HistoryRecord record;
    record.how = m_how;
    record.accountId = id;
    for (int c = 0; c < m_columns.size(); ++c) {
        // A cell past the end of an image compares as a Null.
        const Cell& oldCell = std::size_t(c) < oldCells.size() ? oldCells[std::size_t(c)] : none;
        const Cell& newCell = std::size_t(c) < newCells.size() ? newCells[std::size_t(c)] : none;
        if (c == m_nameColumn) {
            // The name comes from the row as it is now, or as it was for a deleted account.
            record.accountName = nameOf(hasRow ? newCell : oldCell);
        }
        // The ID is the record's own; it is no change of the account.
        if (c == m_idColumn || sameCell(oldCell, newCell)) {
            continue;
        }
        ColumnChange change;
        change.column = m_columns[c];
        // A password column, however its case, is recorded as changed without its values.
        if (change.column.compare(u"Password", Qt::CaseInsensitive) == 0) {
            change.valuesWithheld = true;
        } else {
            change.oldValue = keptValue(oldCell);
            change.newValue = keptValue(newCell);
        }
        record.changes.push_back(std::move(change));
    }
    // An account whose only difference is its ID gets no record.
    if (record.changes.empty()) {
        return;
    }
    AccountHistory::append(m_db, record);
    ++m_recorded;
}

} // namespace brackwen

#include "history/ChangeRecorder.h"

#include "data/Database.h"
#include "history/AccountHistory.h"
#include "history/HistoryRecord.h"

#include <QStringDecoder>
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
    QByteArrayView bytes;
};

void appendImage(QByteArray& image, const RowReader& row)
{
    const int count = row.columnCount();
    for (int c = 0; c < count; ++c) {
        const ValueType type = row.type(c);
        image.append(char(type));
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

std::vector<Cell> cellsOf(const QByteArray& image)
{
    std::vector<Cell> cells;
    const char* p = image.constData();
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

bool sameCell(const Cell& a, const Cell& b)
{
    return a.type == b.type && a.bytes == b.bytes;
}

// A value as the history keeps it (HistoryRecord.h).
std::optional<QString> keptValue(const Cell& cell)
{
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

QString nameOf(const Cell& cell)
{
    if (cell.type == ValueType::Text) {
        return QString::fromUtf8(cell.bytes.data(), cell.bytes.size());
    }
    return keptValue(cell).value_or(QStringLiteral("  ")).mid(2);
}

const QString kAllRows = QStringLiteral("SELECT * FROM \"Accounts\"");
const QString kOneRow = QStringLiteral("SELECT * FROM \"Accounts\" WHERE \"ID\" = ?");

} // namespace

ChangeRecorder::ChangeRecorder(Database& db, QString how)
    : m_db(db), m_how(std::move(how)), m_active(db.keepsHistory())
{
}

ChangeRecorder::~ChangeRecorder() = default;

void ChangeRecorder::readRows(const QString& sql, const QVariantList& bound,
                              std::unordered_map<qint64, QByteArray>& rows)
{
    m_db.stream(sql, bound, [&](const RowReader& row) {
        if (m_columns.isEmpty()) {
            for (int c = 0; c < row.columnCount(); ++c) {
                m_columns << row.columnName(c);
                if (m_columns.back().compare(u"ID", Qt::CaseInsensitive) == 0) {
                    m_idColumn = c;
                } else if (m_columns.back().compare(u"Username", Qt::CaseInsensitive) == 0) {
                    m_nameColumn = c;
                }
            }
        }
        if (m_idColumn < 0 || row.type(m_idColumn) != ValueType::Integer) {
            return;
        }
        QByteArray image;
        appendImage(image, row);
        rows.insert_or_assign(row.integer(m_idColumn), std::move(image));
    });
}

void ChangeRecorder::before(qint64 id)
{
    if (m_active) {
        readRows(kOneRow, {QVariant::fromValue<qlonglong>(id)}, m_before);
    }
}

void ChangeRecorder::beforeAll()
{
    if (m_active) {
        m_before.clear();
        m_before.reserve(std::size_t(m_db.estimatedRowCount()));
        readRows(kAllRows, {}, m_before);
    }
}

void ChangeRecorder::after(qint64 id)
{
    if (!m_active) {
        return;
    }
    std::unordered_map<qint64, QByteArray> now;
    readRows(kOneRow, {QVariant::fromValue<qlonglong>(id)}, now);
    const auto old = m_before.find(id);
    const auto current = now.find(id);
    record(id, old == m_before.end() ? nullptr : &old->second,
           current == now.end() ? nullptr : &current->second);
    if (old != m_before.end()) {
        m_before.erase(old);
    }
}

void ChangeRecorder::afterAll()
{
    if (!m_active) {
        return;
    }
    std::unordered_map<qint64, QByteArray> now;
    now.reserve(m_before.size() + 16);
    readRows(kAllRows, {}, now);
    // In ID order, so that the records of one write come in the table's order.
    std::vector<qint64> ids;
    for (const auto& [id, image] : now) {
        const auto old = m_before.find(id);
        if (old == m_before.end() || old->second != image) {
            ids.push_back(id);
        }
    }
    for (const auto& [id, image] : m_before) {
        if (now.find(id) == now.end()) {
            ids.push_back(id);
        }
    }
    std::sort(ids.begin(), ids.end());
    for (const qint64 id : ids) {
        const auto old = m_before.find(id);
        const auto current = now.find(id);
        record(id, old == m_before.end() ? nullptr : &old->second,
               current == now.end() ? nullptr : &current->second);
    }
    m_before.clear();
}

void ChangeRecorder::record(qint64 id, const QByteArray* oldImage, const QByteArray* newImage)
{
    if ((!oldImage && !newImage) || (oldImage && newImage && *oldImage == *newImage)) {
        return;
    }
    const std::vector<Cell> oldCells = oldImage ? cellsOf(*oldImage) : std::vector<Cell>();
    const std::vector<Cell> newCells = newImage ? cellsOf(*newImage) : std::vector<Cell>();
    const Cell none;
    HistoryRecord record;
    record.how = m_how;
    record.accountId = id;
    for (int c = 0; c < m_columns.size(); ++c) {
        const Cell& oldCell = std::size_t(c) < oldCells.size() ? oldCells[std::size_t(c)] : none;
        const Cell& newCell = std::size_t(c) < newCells.size() ? newCells[std::size_t(c)] : none;
        if (c == m_nameColumn) {
            record.accountName = nameOf(newImage ? newCell : oldCell);
        }
        // The ID is the record's own; it is no change of the account.
        if (c == m_idColumn || sameCell(oldCell, newCell)) {
            continue;
        }
        ColumnChange change;
        change.column = m_columns[c];
        if (change.column.compare(u"Password", Qt::CaseInsensitive) == 0) {
            change.valuesWithheld = true;
        } else {
            change.oldValue = keptValue(oldCell);
            change.newValue = keptValue(newCell);
        }
        record.changes.push_back(std::move(change));
    }
    if (record.changes.empty()) {
        return;
    }
    AccountHistory::append(m_db, record);
    ++m_recorded;
}

} // namespace brackwen

#include "exchange/AccountCopier.h"

#include "data/Database.h"
#include "data/DatabaseError.h"
#include "data/DatabaseFile.h"
#include "exchange/AttachedCopy.h"
#include "exchange/ExchangeError.h"
#include "history/AccountHistory.h"
#include "history/ChangeRecorder.h"

#include <QDir>
#include <QFileInfo>
#include <QStringList>
#include <algorithm>
#include <future>
#include <optional>
#include <vector>

namespace brackwen {

namespace {

// Rows written by one INSERT: many rows a statement save the round trips to a
// server, and the statement texts stay few; but no more values than a file
// database binds to one statement (999).
constexpr int kRowsPerInsert = 100;
constexpr int kMostBoundValues = 999;
// Rows of one bulk statement to a server: their values travel in one packet,
// at the size of an account far below the server's max_allowed_packet (16 MB
// unless set lower).
constexpr int kRowsPerBulk = 2000;

QString quoted(const QString& name)
{
    return u'"' + name + u'"';
}

// What the pages of one account and its history record take in a file
// target, and the most page cache a copy into a file takes.
constexpr qint64 kCacheKibPerAccount = 2;
constexpr qint64 kMostCacheKib = 512 * 1024;

// A page cache for a file target large enough for the copy's transaction:
// its pages, of the rows, their indexes and the history's records, stay in
// memory until the commit writes them, instead of being written out (and
// encrypted) and read back again and again as the indexes grow in no order.
// The cache returns to its size before when the copy ends.
class CopyPageCache
{
public:
    CopyPageCache(Database& target, qint64 accounts) : m_target(target)
    {
        target.query(QStringLiteral("PRAGMA main.cache_size"), {},
                     [this](const RowReader& row) { m_before = row.integer(0); });
        const qint64 kib = std::min(accounts * kCacheKibPerAccount, kMostCacheKib);
        // A negative size counts kibibytes; the number is the program's own.
        if (m_before < 0 ? -m_before < kib : m_before * 1 < kib) {
            target.execute(QStringLiteral("PRAGMA main.cache_size = %1").arg(-kib));
            m_changed = true;
        }
    }
    ~CopyPageCache()
    {
        if (m_changed) {
            try {
                m_target.execute(QStringLiteral("PRAGMA main.cache_size = %1").arg(m_before));
            } catch (const DatabaseError&) {
                // The larger cache then stays with the connection, harmless.
            }
        }
    }
    CopyPageCache(const CopyPageCache&) = delete;
    CopyPageCache& operator=(const CopyPageCache&) = delete;

private:
    Database& m_target;
    qint64 m_before = 0;
    bool m_changed = false;
};

// A value of the source as a server's bulk statement takes it, where it is
// already what the target's column stores: a whole number for a number
// column, a stored date text for a date column, plain UTF-8 for a text column
// (its bytes sent as they are, never decoded and encoded again). Else nothing,
// and the value goes through Database::convertForColumn().
std::optional<QVariant> storedValue(const RowReader& row, int column, ColumnKind kind)
{
    const ValueType type = row.type(column);
    if (type == ValueType::Null) {
        return QVariant();
    }
    switch (kind) {
    case ColumnKind::Integer:
        if (type == ValueType::Integer) {
            return QVariant::fromValue<qlonglong>(row.integer(column));
        }
        break;
    case ColumnKind::Date:
        if (type == ValueType::Text && isStoredDateText(row.bytes(column))) {
            return QVariant(row.bytes(column).toByteArray());
        }
        break;
    case ColumnKind::Text:
        if (type == ValueType::Text && isPlainText(row.bytes(column))) {
            return QVariant(row.bytes(column).toByteArray());
        }
        break;
    case ColumnKind::Real:
        break;
    }
    return std::nullopt;
}

// The source as the copy's record names it: a file by its absolute path, a
// server by its address, which holds no password.
QString sourceName(Database& db)
{
    if (const DatabaseFile* file = db.file()) {
        return QDir::cleanPath(QFileInfo(file->filePath()).absoluteFilePath());
    }
    return db.name();
}

qint64 accountCount(Database& db)
{
    qint64 count = 0;
    db.query(QStringLiteral("SELECT COUNT(*) FROM Accounts"), {},
             [&count](const RowReader& row) { count = row.integer(0); });
    return count;
}

} // namespace

AccountCopier::AccountCopier(Database& source, Database& target)
    : m_source(source), m_target(target)
{
}

qint64 AccountCopier::run(bool replace)
{
    m_cancelled = false;
    if (m_source.identity() == m_target.identity()) {
        throw ExchangeError(QStringLiteral("%1 and %2 are the same database; nothing was copied.")
                                .arg(quoted(m_source.name()), quoted(m_target.name())));
    }
    // The columns both tables have, read from the source and written to the
    // target under the target's own spelling.
    Columns columns;
    for (const TableColumn& column : m_source.columns()) {
        const int index = m_target.columnIndex(column.name);
        if (index < 0) {
            continue;
        }
        if (column.name.compare(u"ID", Qt::CaseInsensitive) == 0) {
            columns.id = int(columns.targetIndex.size());
        }
        const TableColumn& written = m_target.columns()[std::size_t(index)];
        columns.read << Database::quotedIdentifier(column.name);
        columns.written << Database::quotedIdentifier(written.name);
        columns.targetIndex.push_back(index);
        columns.both.push_back({column.name, written.name, written.kind});
    }

    // From an unencrypted file into a file, the target's engine copies the
    // rows itself; the source is attached before the transaction begins.
    std::optional<AttachedCopy> attached;
    if (m_source.file() && !m_source.file()->encrypted() && m_target.file() &&
        !m_target.inTransaction() && columns.id >= 0) {
        attached.emplace(m_target, m_source.file()->filePath());
    }
    // Made before the transaction, so that it is given back after it ended.
    std::optional<CopyPageCache> cache;
    const auto growCache = [&] {
        if (m_target.file() && !cache) {
            cache.emplace(m_target, m_source.estimatedRowCount());
        }
    };
    // Made before the transaction, which then readies the history's table.
    ChangeRecorder recorder(m_target, QStringLiteral("copy"));
    Transaction transaction(m_target);
    const qint64 held = accountCount(m_target);
    if (held > 0) {
        if (!replace) {
            throw ExchangeError(QStringLiteral("%1 already holds %2 accounts; nothing was copied. "
                                               "Give --replace to replace them with the "
                                               "accounts of %3.")
                                    .arg(quoted(m_target.name()))
                                    .arg(held)
                                    .arg(quoted(m_source.name())));
        }
        // What the copy replaces is recorded account by account.
        recorder.beforeAll();
        m_target.execute(QStringLiteral("DELETE FROM Accounts"));
    }

    qint64 copied = 0;
    if (attached && attached->check(columns.both, false)) {
        // Rows the engine appends in order need no more cache than usual; the
        // history's records, in no order under its indexes, do.
        if (!attached->alike() || recorder.active()) {
            growCache();
        }
        const qint64 total = attached->rows();
        m_cancelled = !attached->copy([&](qint64 done) {
            copied = done;
            return !m_progress || m_progress(done, total);
        });
    } else {
        growCache();
        copied = copyRows(columns);
    }
    if (m_cancelled) {
        return 0; // the transaction rolls back
    }
    if (held > 0) {
        recorder.afterAll();
    } else if (recorder.active()) {
        // Into an empty table the copy brings the source's history as it is,
        // and one record of its own for all the accounts it brought.
        AccountHistory::copyRecords(m_source, m_target,
                                    attached ? AttachedCopy::schema() : QString());
        AccountHistory::recordCopy(m_target, sourceName(m_source), copied);
    }
    transaction.commit();
    return copied;
}

qint64 AccountCopier::copyRows(const Columns& columns)
{
    const int width = int(columns.targetIndex.size());
    const int idColumn = columns.id;
    const qint64 total = accountCount(m_source);
    // A server takes many rows by one bulk statement; a file takes a
    // multi-row INSERT of at most 999 values.
    const bool bulk = m_target.file() == nullptr;
    const int rowsPerInsert =
        bulk ? kRowsPerBulk : std::clamp(kMostBoundValues / std::max(width, 1), 1, kRowsPerInsert);
    const QString group = u'(' + QStringLiteral("?, ").repeated(width - 1) + QStringLiteral("?)");
    const auto insertText = [&](int rows) {
        QStringList groups;
        for (int i = 0; i < rows; ++i) {
            groups << group;
        }
        return QStringLiteral("INSERT INTO Accounts (%1) VALUES %2")
            .arg(columns.written.join(QStringLiteral(", ")), groups.join(QStringLiteral(", ")));
    };
    QVariantList batch;
    std::vector<Database::RowWrite> bulkRows;
    if (bulk) {
        bulkRows.reserve(std::size_t(rowsPerInsert));
    } else {
        batch.reserve(width * rowsPerInsert);
    }
    qint64 copied = 0;
    // A server's bulk statement runs on a thread of its own while the next
    // rows are read and converted here: the server's work and the program's
    // go on side by side. One statement at a time is under way; its failure
    // is thrown by the next flush or at the end. Nothing here touches the
    // target's connection meanwhile but its column list and conversion, which
    // a write leaves alone.
    std::future<void> writing;
    const auto finishWriting = [&writing] {
        if (writing.valid()) {
            writing.get();
        }
    };
    const auto flush = [&] {
        if (!batch.isEmpty()) {
            m_target.execute(insertText(int(batch.size() / width)), batch);
            batch.clear();
        }
        if (!bulkRows.empty()) {
            finishWriting();
            writing = std::async(std::launch::async,
                                 [this, rows = std::move(bulkRows)] { m_target.writeRows(rows); });
            bulkRows = {};
            bulkRows.reserve(std::size_t(rowsPerInsert));
        }
    };
    m_source.query(
        QStringLiteral("SELECT %1 FROM Accounts ORDER BY %2")
            .arg(columns.read.join(QStringLiteral(", ")),
                 idColumn >= 0 ? columns.read[idColumn] : columns.read.front()),
        {}, [&](const RowReader& row) {
            if (m_cancelled) {
                return;
            }
            Database::RowWrite write;
            if (bulk) {
                write.values.reserve(std::size_t(width));
            }
            for (int i = 0; i < width; ++i) {
                const int index = columns.targetIndex[std::size_t(i)];
                try {
                    if (bulk) {
                        std::optional<QVariant> stored =
                            storedValue(row, i, m_target.columns()[std::size_t(index)].kind);
                        write.values.emplace_back(
                            index, stored ? std::move(*stored)
                                          : m_target.convertForColumn(index, row.value(i)));
                    } else {
                        batch << m_target.convertForColumn(index, row.value(i));
                    }
                } catch (const DatabaseError& error) {
                    throw DatabaseError(
                        error.code(), QStringLiteral("The account with ID %1 cannot be copied: %2")
                                          .arg(idColumn >= 0 ? row.value(idColumn).toString()
                                                             : QStringLiteral("?"),
                                               error.message()));
                }
            }
            if (bulk) {
                bulkRows.push_back(std::move(write));
            }
            if (batch.size() >= width * rowsPerInsert ||
                bulkRows.size() >= std::size_t(rowsPerInsert)) {
                flush();
            }
            ++copied;
            if (m_progress && !m_progress(copied, total)) {
                m_cancelled = true;
            }
        });
    if (!m_cancelled) {
        flush();
        finishWriting();
    } else if (writing.valid()) {
        writing.wait(); // the transaction rolls back: its failure does not matter
    }
    return copied;
}

} // namespace brackwen

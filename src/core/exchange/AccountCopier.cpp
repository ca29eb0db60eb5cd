#include "exchange/AccountCopier.h"

#include "data/Database.h"
#include "data/DatabaseError.h"
#include "exchange/ExchangeError.h"
#include "history/ChangeRecorder.h"

#include <QStringList>
#include <algorithm>
#include <vector>

namespace brackwen {

namespace {

// Rows written by one INSERT: many rows a statement save the round trips to a
// server, and the statement texts stay few; but no more values than a file
// database binds to one statement (999).
constexpr int kRowsPerInsert = 100;
constexpr int kMostBoundValues = 999;

QString quoted(const QString& name)
{
    return u'"' + name + u'"';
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
    QStringList read;
    QStringList written;
    std::vector<int> targetIndex;
    int idColumn = -1;
    for (const TableColumn& column : m_source.columns()) {
        const int index = m_target.columnIndex(column.name);
        if (index < 0) {
            continue;
        }
        if (column.name.compare(u"ID", Qt::CaseInsensitive) == 0) {
            idColumn = int(targetIndex.size());
        }
        read << Database::quotedIdentifier(column.name);
        written << Database::quotedIdentifier(m_target.columns()[std::size_t(index)].name);
        targetIndex.push_back(index);
    }
    const int width = int(targetIndex.size());
    const QString group = u'(' + QStringLiteral("?, ").repeated(width - 1) + QStringLiteral("?)");
    const auto insertText = [&](int rows) {
        QStringList groups;
        for (int i = 0; i < rows; ++i) {
            groups << group;
        }
        return QStringLiteral("INSERT INTO Accounts (%1) VALUES %2")
            .arg(written.join(QStringLiteral(", ")), groups.join(QStringLiteral(", ")));
    };

    const qint64 total = accountCount(m_source);
    Transaction transaction(m_target);
    ChangeRecorder recorder(m_target, QStringLiteral("copy"));
    recorder.beforeAll();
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
        m_target.execute(QStringLiteral("DELETE FROM Accounts"));
    }

    const int rowsPerInsert = std::clamp(kMostBoundValues / std::max(width, 1), 1, kRowsPerInsert);
    QVariantList batch;
    batch.reserve(width * rowsPerInsert);
    qint64 copied = 0;
    const auto flush = [&] {
        if (!batch.isEmpty()) {
            m_target.execute(insertText(int(batch.size() / width)), batch);
            batch.clear();
        }
    };
    m_source.query(
        QStringLiteral("SELECT %1 FROM Accounts ORDER BY %2")
            .arg(read.join(QStringLiteral(", ")), idColumn >= 0 ? read[idColumn] : read.front()),
        {}, [&](const RowReader& row) {
            if (m_cancelled) {
                return;
            }
            for (int i = 0; i < width; ++i) {
                try {
                    batch << m_target.convertForColumn(targetIndex[std::size_t(i)], row.value(i));
                } catch (const DatabaseError& error) {
                    throw DatabaseError(
                        error.code(), QStringLiteral("The account with ID %1 cannot be copied: %2")
                                          .arg(idColumn >= 0 ? row.value(idColumn).toString()
                                                             : QStringLiteral("?"),
                                               error.message()));
                }
            }
            if (batch.size() >= width * rowsPerInsert) {
                flush();
            }
            ++copied;
            if (m_progress && !m_progress(copied, total)) {
                m_cancelled = true;
            }
        });
    if (m_cancelled) {
        return 0; // the transaction rolls back
    }
    flush();
    recorder.afterAll();
    transaction.commit();
    return copied;
}

} // namespace brackwen

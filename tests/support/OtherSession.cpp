/*
 * Plays a second client that writes to the same database on a background thread while the program
 * under test works, then checks how both sets of writes were recorded. The constructor opens its
 * own connection, start() runs the writes, and stop() (also called by the destructor) joins the
 * thread. The thread records inserted and changed IDs under m_mutex and counts writes for
 * awaitWrites to poll. expectEachWriteRecordedOnceByItsAuthor reads the history afterwards and
 * matches every record to one writer.
 */
#include "support/OtherSession.h"

#include "data/Database.h"
#include "data/DatabaseError.h"
#include "support/HistoryRecords.h"
#include "support/TestDatabase.h"

#include <QElapsedTimer>
#include <QThread>
#include <gtest/gtest.h>
#include <map>

namespace brackwen::test {

namespace {

bool createsAccount(const HistoryRecord& record)
{
    // Only the first Username change decides: a creation is one with no old value.
    for (const ColumnChange& change : record.changes) {
        if (change.column.compare(u"Username", Qt::CaseInsensitive) == 0) {
            return !change.oldValue.has_value();
        }
    }
    return false;
}

bool changesColumn(const HistoryRecord& record, const QString& column)
{
    for (const ColumnChange& change : record.changes) {
        if (change.column.compare(column, Qt::CaseInsensitive) == 0) {
            return true;
        }
    }
    return false;
}

} // namespace

OtherSession::OtherSession(const TestDatabase& db, std::vector<qint64> toChange)
    : m_db(db.open()), m_toChange(std::move(toChange))
{
    // Not this program: its writes are the triggers' to record.
    m_db->executeScript(QStringLiteral("SET @brackwen_recording = NULL"));
    // It waits for the rows the program's transaction holds.
    m_db->setBusyTimeout(60000);
}

OtherSession::~OtherSession()
{
    stop();
}

void OtherSession::start(int inserts)
{
    // The thread uses this object, which stop() in the destructor keeps alive until the thread
    // ends.
    m_thread = std::thread([this, inserts] {
        try {
            for (int i = 0; i < inserts; ++i) {
                m_db->execute(QStringLiteral("INSERT INTO Accounts (Username, Password, Email) "
                                             "VALUES (?, ?, ?)"),
                              {QStringLiteral("other%1").arg(i), QStringLiteral("pw-Other"),
                               QStringLiteral("other%1@example.org").arg(i)});
                {
                    const std::lock_guard lock(m_mutex);
                    m_inserted << m_db->lastInsertId();
                }
                // The i-th insert is followed by an update of the i-th ID: with two IDs and five
                // inserts, only the first two inserts are followed by updates.
                if (std::size_t(i) < m_toChange.size()) {
                    const qint64 id = m_toChange[std::size_t(i)];
                    m_db->execute(QStringLiteral("UPDATE Accounts SET Email = ? WHERE ID = ?"),
                                  {QStringLiteral("web%1@example.org").arg(i),
                                   QVariant::fromValue<qlonglong>(id)});
                    const std::lock_guard lock(m_mutex);
                    m_changed << id;
                }
                // Counts loop passes, each an insert plus any update.
                ++m_writes;
            }
        } catch (const DatabaseError& error) {
            // A DatabaseError ends the loop, skipping the remaining inserts, and keeps its message
            // for failure().
            const std::lock_guard lock(m_mutex);
            m_failure = error.message();
        }
    });
}

void OtherSession::awaitWrites(int count) const
{
    QElapsedTimer timer;
    timer.start();
    // Gives up after about 3 seconds without reporting it; callers see the shortfall in what was
    // inserted or changed.
    while (m_writes < count && timer.elapsed() < 3000) {
        QThread::msleep(5);
    }
}

void OtherSession::stop()
{
    if (m_thread.joinable()) {
        m_thread.join();
    }
}

QSet<qint64> OtherSession::inserted() const
{
    const std::lock_guard lock(m_mutex);
    return m_inserted;
}

QSet<qint64> OtherSession::changed() const
{
    const std::lock_guard lock(m_mutex);
    return m_changed;
}

QString OtherSession::failure() const
{
    const std::lock_guard lock(m_mutex);
    return m_failure;
}

// Checks that every write was recorded once, by its author: the other
// session's by the triggers, this program's by itself as how.
void expectEachWriteRecordedOnceByItsAuthor(const TestDatabase& db, const OtherSession& other,
                                            const QString& how, const QSet<qint64>& ours)
{
    EXPECT_TRUE(other.failure().isEmpty()) << other.failure().toStdString();
    std::map<qint64, int> otherCreated;
    std::map<qint64, int> ourCreated;
    std::map<qint64, int> otherChanged;
    for (const HistoryRecord& record : historyRecords(*db.open())) {
        // Records made by the triggers are only counted; their how needs no check.
        if (record.how == u"other program") {
            if (createsAccount(record)) {
                ++otherCreated[record.accountId];
            } else if (changesColumn(record, QStringLiteral("Email"))) {
                ++otherChanged[record.accountId];
            }
            continue;
        }
        // Every record not made by the triggers must be this program's.
        EXPECT_TRUE(record.how.startsWith(how)) << record.how.toStdString();
        if (createsAccount(record)) {
            ++ourCreated[record.accountId];
            EXPECT_FALSE(other.inserted().contains(record.accountId))
                << "the other session's account " << record.accountId << " credited to "
                << how.toStdString();
        }
        // The other session's change of an Email is its own, never part
        // of this program's record of the account.
        EXPECT_FALSE(changesColumn(record, QStringLiteral("Email")) &&
                     other.changed().contains(record.accountId))
            << "account " << record.accountId;
    }
    for (const qint64 id : other.inserted()) {
        EXPECT_EQ(otherCreated[id], 1) << "the other session's account " << id;
    }
    for (const qint64 id : other.changed()) {
        EXPECT_EQ(otherChanged[id], 1) << "the other session's change of account " << id;
    }
    for (const qint64 id : ours) {
        EXPECT_EQ(ourCreated[id], 1) << "account " << id << " created by " << how.toStdString();
    }
    // The reverse check: the program created no account that the test did not expect.
    for (const auto& [id, count] : ourCreated) {
        EXPECT_TRUE(ours.contains(id)) << "account " << id;
    }
}

// The IDs of the accounts whose names start with prefix.
QSet<qint64> idsNamed(const TestDatabase& db, const QString& prefix)
{
    QSet<qint64> ids;
    for (const QVariantMap& row : db.rows()) {
        // Takes the rows from db.rows(), matching the prefix case-sensitively.
        if (row.value(QStringLiteral("Username")).toString().startsWith(prefix)) {
            ids << row.value(QStringLiteral("ID")).toLongLong();
        }
    }
    return ids;
}

} // namespace brackwen::test

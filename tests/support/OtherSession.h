#pragma once

#include "history/HistoryRecord.h"

#include <QSet>
#include <QString>
#include <atomic>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace brackwen {
class Database;
}

namespace brackwen::test {

class TestDatabase;

// Another program's session on the same server database, writing while this
// program's write runs: it adds accounts of its own ("other0", "other1", ...)
// and changes the Email of accounts that are there, each write committed at
// once, on a thread of its own. Its writes are the triggers' to record.
class OtherSession
{
public:
    OtherSession(const TestDatabase& db, std::vector<qint64> toChange);
    ~OtherSession();
    OtherSession(const OtherSession&) = delete;
    OtherSession& operator=(const OtherSession&) = delete;

    // Starts the writes: inserts accounts, each followed by a change of the
    // next account to change while there is one.
    void start(int inserts);
    // Waits until the session made count writes, or a few seconds passed
    // (it may be waiting for the program's rows).
    void awaitWrites(int count) const;
    // Waits for the last write.
    void stop();

    QSet<qint64> inserted() const;
    QSet<qint64> changed() const;
    QString failure() const;

private:
    std::shared_ptr<Database> m_db;
    std::vector<qint64> m_toChange;
    std::thread m_thread;
    std::atomic<int> m_writes = 0;
    mutable std::mutex m_mutex;
    QSet<qint64> m_inserted;
    QSet<qint64> m_changed;
    QString m_failure;
};

// Checks that every write was recorded once, by its author: the other
// session's by the triggers, this program's by itself, its How starting with
// how; ours are the accounts this program created.
void expectEachWriteRecordedOnceByItsAuthor(const TestDatabase& db, const OtherSession& other,
                                            const QString& how, const QSet<qint64>& ours);

// The IDs of the accounts whose names start with prefix.
QSet<qint64> idsNamed(const TestDatabase& db, const QString& prefix);

} // namespace brackwen::test

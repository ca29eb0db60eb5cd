/*
 * Fills a RowStore either directly on the calling thread or, with a helper, by encoding rows into
 * batches that a second thread appends while the reader goes on. Full batches wait in a queue
 * capped at kMostWaiting, and emptied batches return through a spare queue so their memory is
 * reused. One mutex and one condition variable guard both queues and the closed, dropping and
 * failure flags. A helper failure is kept and rethrown on the reading thread at the next handover
 * or in finish().
 */
#include "data/RowLoader.h"

#include <atomic>

namespace brackwen {

namespace {

// Summed over every loader; relaxed ordering suffices since only the total is read.
std::atomic<qint64> g_helperBatches{0};

// A batch is handed over once its rows take this many bytes.
constexpr std::size_t kBatchBytes = std::size_t(128) << 10;
// At most this many batches wait for the helper; the reader then waits.
constexpr std::size_t kMostWaiting = 32;

} // namespace

qint64 RowLoader::helperBatches()
{
    return g_helperBatches.load(std::memory_order_relaxed);
}

RowLoader::RowLoader(RowStore& store, int idColumn, bool withHelper)
    : m_store(store), m_idColumn(idColumn)
{
    if (withHelper) {
        m_helper = std::thread([this] { helperLoop(); });
    }
}

RowLoader::~RowLoader()
{
    if (m_helper.joinable()) {
        {
            const std::lock_guard lock(m_mutex);
            m_closed = true;
            // Dropping makes the helper return without storing queued batches, so destruction does
            // not wait on them.
            m_dropping = true;
        }
        m_changed.notify_all();
        m_helper.join();
    }
}

void RowLoader::add(const RowReader& row)
{
    if (!m_helper.joinable()) {
        m_store.append(row, m_idColumn);
        ++m_count;
        return;
    }
    RowStore::encode(m_batch, row, m_store.columnCount(), m_idColumn);
    ++m_count;
    if (m_batch.used >= kBatchBytes) {
        handOver();
    }
}

void RowLoader::handOver()
{
    std::unique_lock lock(m_mutex);
    // With 32 batches waiting the reader blocks, holding batch memory near 32 × 128 KiB = 4 MiB; a
    // helper failure also wakes it.
    m_changed.wait(lock, [this] { return m_full.size() < kMostWaiting || m_failure; });
    if (m_failure) {
        std::rethrow_exception(m_failure);
    }
    m_full.push_back(std::move(m_batch));
    if (m_spare.empty()) {
        m_batch = RowStore::Batch();
    } else {
        m_batch = std::move(m_spare.front());
        m_spare.pop_front();
    }
    lock.unlock();
    m_changed.notify_all();
}

void RowLoader::finish()
{
    if (!m_helper.joinable()) {
        return;
    }
    // The partly filled last batch goes over before closing, so every row taken is stored.
    if (m_batch.size() > 0) {
        handOver();
    }
    {
        const std::lock_guard lock(m_mutex);
        m_closed = true;
    }
    m_changed.notify_all();
    m_helper.join();
    if (m_failure) {
        std::rethrow_exception(m_failure);
    }
}

void RowLoader::helperLoop()
{
    for (;;) {
        RowStore::Batch batch;
        {
            std::unique_lock lock(m_mutex);
            m_changed.wait(lock, [this] { return !m_full.empty() || m_closed; });
            if (m_dropping || m_full.empty()) {
                return;
            }
            batch = std::move(m_full.front());
            m_full.pop_front();
        }
        // Wakes a reader blocked on a full queue.
        m_changed.notify_all();
        try {
            m_store.append(batch);
        } catch (...) {
            const std::lock_guard lock(m_mutex);
            m_failure = std::current_exception();
            m_changed.notify_all();
            return;
        }
        g_helperBatches.fetch_add(1, std::memory_order_relaxed);
        batch.clear();
        const std::lock_guard lock(m_mutex);
        m_spare.push_back(std::move(batch));
    }
}

} // namespace brackwen

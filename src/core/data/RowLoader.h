#pragma once

#include "data/RowStore.h"

#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <thread>

namespace brackwen {

// Fills a RowStore with the rows of a read as they come. With a helper, the
// rows are encoded on the reading thread into small batches, and a second
// thread copies the batches into the store: the store's large, fresh memory is
// written while the database engine reads on. The store must not be touched
// by anyone else from the first add() until finish() has returned or the
// loader is gone.
class RowLoader
{
public:
    RowLoader(RowStore& store, int idColumn, bool withHelper);
    // Stops the helper; rows not yet in the store are dropped.
    ~RowLoader();
    RowLoader(const RowLoader&) = delete;
    RowLoader& operator=(const RowLoader&) = delete;

    // Takes the row the reader stands on.
    void add(const RowReader& row);
    // Puts every row taken into the store and waits until it is there; throws
    // what the helper met (memory running out).
    void finish();
    // The rows taken so far.
    qsizetype count() const { return m_count; }

    // The batches helpers have put into stores since the program started: a
    // figure for benchmarks and tests, which tell from it that a read used a
    // helper.
    static qint64 helperBatches();

private:
    void handOver();
    void helperLoop();

    RowStore& m_store;
    int m_idColumn;
    qsizetype m_count = 0;
    RowStore::Batch m_batch;

    std::thread m_helper;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::deque<RowStore::Batch> m_full;  // batches waiting for the helper
    std::deque<RowStore::Batch> m_spare; // emptied batches, their room kept
    bool m_closed = false;
    bool m_dropping = false;
    std::exception_ptr m_failure;
};

} // namespace brackwen

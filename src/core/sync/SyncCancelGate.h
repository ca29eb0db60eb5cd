#pragma once

#include "sync/SyncEngine.h"

#include <functional>

namespace brackwen {

// Thrown by a SyncCancelGate to end a sync the operator cancelled.
struct SyncCancelled
{
};

// The step hook of a sync the operator may cancel (SyncEngine::setStepHook()).
// At each step it asks whether to go on. Until the database has committed, a
// cancel ends the sync there (throwing SyncCancelled), and nothing is changed.
// From the commit on a cancel is passed over: what the database took stays
// taken, so the sync finishes, also a run again after a file changed
// meanwhile, and reports what it did.
class SyncCancelGate
{
public:
    // goOn is asked at every step; false once the operator cancelled.
    explicit SyncCancelGate(std::function<bool()> goOn) : m_goOn(std::move(goOn)) {}

    void operator()(SyncStep step);

    // Whether the database has committed the sync's writes.
    bool committed() const { return m_committed; }

private:
    std::function<bool()> m_goOn;
    bool m_committed = false;
};

} // namespace brackwen

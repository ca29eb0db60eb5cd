#include "sync/SyncCancelGate.h"

namespace brackwen {

void SyncCancelGate::operator()(SyncStep step)
{
    if (step == SyncStep::Committed) {
        m_committed = true;
    }
    // Asked at every step, also once cancelled or committed: the asking is
    // what keeps a progress dialog's window alive.
    const bool goOn = m_goOn();
    if (!goOn && !m_committed) {
        throw SyncCancelled();
    }
}

} // namespace brackwen

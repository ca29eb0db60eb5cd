#include "model/AccountStatus.h"

namespace brackwen {

std::uint8_t composeStatus(const StatusTicks& ticks)
{
    if (ticks.inactive) {
        return AccountStatus::Inactive;
    }
    unsigned status = ticks.active ? AccountStatus::Active : 0u;
    if (ticks.jailed) {
        status |= AccountStatus::Jailed;
    }
    if (ticks.blocked) {
        status |= AccountStatus::Blocked;
    }
    if (ticks.frozen) {
        status |= AccountStatus::Frozen;
        status &= ~unsigned{AccountStatus::Active};
    }
    return static_cast<std::uint8_t>(status);
}

} // namespace brackwen

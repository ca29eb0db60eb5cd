#pragma once

#include <QString>
#include <QtGlobal>
#include <cstdint>

namespace brackwen {

// The bits of column ustatus. Inactive is the value 0, not a bit.
namespace AccountStatus {
inline constexpr std::uint8_t Inactive = 0;
inline constexpr std::uint8_t Active = 1;
inline constexpr std::uint8_t Jailed = 2;
inline constexpr std::uint8_t Blocked = 4;
inline constexpr std::uint8_t Frozen = 8;
} // namespace AccountStatus

// Which boxes of the status dialog are ticked.
struct StatusTicks
{
    bool inactive = false;
    bool active = false;
    bool jailed = false;
    bool blocked = false;
    bool frozen = false;
};

// Composes the status number from the ticks: Inactive wins over everything,
// and Frozen clears Active.
std::uint8_t composeStatus(const StatusTicks& ticks);

// A status in the words of the status dialog's boxes: "Inactive" for 0, else
// the boxes its bits tick, in the order of the bits ("Active, Jailed"); bits
// no box stands for follow as their number.
QString statusWords(qint64 status);

} // namespace brackwen

/*
 * Converts between the ticked boxes of the status dialog and the packed ustatus number, and turns
 * a number back into the names of its boxes. composeStatus sets one bit per ticked box and
 * statusWords takes those same AccountStatus bits apart again.
 */
#include "model/AccountStatus.h"

#include <QStringList>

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
        // Frozen and Active cannot both remain: ticks for active and frozen give 1 | 8 = 9, and
        // clearing 1 leaves 8.
        status &= ~unsigned{AccountStatus::Active};
    }
    return static_cast<std::uint8_t>(status);
}

QString statusWords(qint64 status)
{
    if (status == AccountStatus::Inactive) {
        return QStringLiteral("Inactive");
    }
    // A negative status is shown as its number and is not split into boxes.
    if (status < 0) {
        return QString::number(status);
    }
    const std::pair<std::uint8_t, const char*> boxes[] = {
        {AccountStatus::Active, "Active"},
        {AccountStatus::Jailed, "Jailed"},
        {AccountStatus::Blocked, "Blocked"},
        {AccountStatus::Frozen, "Frozen"},
    };
    QStringList words;
    qint64 rest = status;
    for (const auto& [bit, word] : boxes) {
        if (rest & bit) {
            words << QLatin1String(word);
            rest &= ~qint64(bit);
        }
    }
    // Bits that no box stands for are left in rest, so a status of 17 gives "Active, 16".
    if (rest != 0) {
        words << QString::number(rest);
    }
    return words.join(QStringLiteral(", "));
}

} // namespace brackwen

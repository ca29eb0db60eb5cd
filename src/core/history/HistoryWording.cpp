/*
 * Words history values and changes for the windows: a column by its field label, the status column
 * by the status words, and any other value as shownHistoryValue shows it.
 */
#include "history/HistoryWording.h"

#include "model/AccountStatus.h"
#include "model/FieldLabels.h"

#include <QStringList>

namespace brackwen {

QString historyValueWording(const QString& column, const std::optional<QString>& kept)
{
    // Only ustatus, in any case, with a kept value that reads as a whole number is put into status
    // words; "i:3" gives statusWords(3), and anything else falls through.
    if (kept && column.compare(u"ustatus", Qt::CaseInsensitive) == 0) {
        bool whole = false;
        const qint64 status = valueOfHistory(kept).toLongLong(&whole);
        if (whole) {
            return statusWords(status);
        }
    }
    return shownHistoryValue(kept);
}

QString changeWording(const ColumnChange& change)
{
    const QString label = fieldLabel(change.column);
    if (change.valuesWithheld) {
        return label + QStringLiteral(": changed");
    }
    // The old and new values are joined by a right arrow, U+2192.
    return QStringLiteral("%1: %2 %3 %4")
        .arg(label, historyValueWording(change.column, change.oldValue), QString(QChar(0x2192)),
             historyValueWording(change.column, change.newValue));
}

QString changesWording(const HistoryRecord& record, const QString& sep)
{
    QStringList parts;
    for (const ColumnChange& change : record.changes) {
        parts << changeWording(change);
    }
    // A record with no changes gives an empty string.
    return parts.join(sep);
}

} // namespace brackwen

/*
 * Builds the text of a sync's report from a SyncResult: syncCountsText() gives the counts,
 * syncSummaryText() wraps them in a sentence, and syncReportLines() joins the lines filtered by
 * kind, then the result's notices, then the summary.
 */
#include "sync/SyncReport.h"

#include "sync/SyncEngine.h"

namespace brackwen {

QString syncCountsText(const SyncResult& result)
{
    // The first count is result.sectionsSent; every other count is the number of report lines of
    // one kind.
    return QStringLiteral("%1 to the server, %2 from the server, %3 new, %4 conflicts, %5 "
                          "pending, %6 gone, %7 refused (%8 accounts)")
        .arg(result.sectionsSent)
        .arg(result.count(SyncLineKind::FromServer))
        .arg(result.count(SyncLineKind::New))
        .arg(result.count(SyncLineKind::Conflict))
        .arg(result.count(SyncLineKind::Pending))
        .arg(result.count(SyncLineKind::Gone))
        .arg(result.count(SyncLineKind::Refused))
        .arg(result.accounts);
}

QString syncSummaryText(const SyncResult& result)
{
    // A held sync reports only its notices, joined by single spaces, and no counts.
    if (result.held) {
        return result.notices.join(u' ');
    }
    return (result.dryRun ? QStringLiteral("Dry run, nothing was changed: the sync would make ")
                          : QStringLiteral("Synchronised: ")) +
           syncCountsText(result) + u'.';
}

QStringList syncLineTexts(const SyncResult& result, std::optional<SyncLineKind> kind)
{
    QStringList lines;
    for (const SyncLine& line : result.lines) {
        if (!kind || line.kind == *kind) {
            lines << syncLineText(line);
        }
    }
    return lines;
}

QStringList syncReportLines(const SyncResult& result, std::optional<SyncLineKind> kind)
{
    QStringList lines = syncLineTexts(result, kind);
    lines << result.notices;
    // A held result already listed its notices just above, and its summary would only repeat them.
    if (!result.held) {
        lines << syncSummaryText(result);
    }
    return lines;
}

} // namespace brackwen

#pragma once

#include <QString>
#include <QStringList>

namespace brackwen {

struct SyncResult;

// The counts of a sync, as its summary and the watch line give them: "1 to
// the server, 0 from the server, ... 0 refused (3 accounts)".
QString syncCountsText(const SyncResult& result);

// The summary that ends a sync's report: "Synchronised: <counts>." or, for a
// dry run, "Dry run, nothing was changed: the sync would make <counts>.".
QString syncSummaryText(const SyncResult& result);

// A sync's report as the command line prints it: one line per account and
// value (syncLineText()), then the summary.
QStringList syncReportLines(const SyncResult& result);

} // namespace brackwen

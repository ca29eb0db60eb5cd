#pragma once

#include "sync/AccountMerge.h"

#include <QString>
#include <QStringList>
#include <optional>

namespace brackwen {

struct SyncResult;

// The counts of a sync, as its summary and the watch line give them: "1 to
// the server, 0 from the server, ... 0 refused (3 accounts)". The first is
// the accounts whose sections went (or would go) to the server's changes
// file, the others the report lines of each kind.
QString syncCountsText(const SyncResult& result);

// The summary that ends a sync's report: "Synchronised: <counts>." or, for a
// dry run, "Dry run, nothing was changed: the sync would make <counts>.".
QString syncSummaryText(const SyncResult& result);

// The report lines of one kind (of every kind without one), one per account
// and value (syncLineText()), in the order of the report.
QStringList syncLineTexts(const SyncResult& result,
                          std::optional<SyncLineKind> kind = std::nullopt);

// A sync's report as the command line prints it: one line per account and
// value (syncLineText()), then the summary; with a kind, only the lines of
// that kind before the summary.
QStringList syncReportLines(const SyncResult& result,
                            std::optional<SyncLineKind> kind = std::nullopt);

} // namespace brackwen

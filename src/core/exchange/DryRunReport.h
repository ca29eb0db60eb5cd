#pragma once

#include <QString>
#include <QStringList>

namespace brackwen {

struct ImportResult;

// What a dry run of an import would do, one line per account: "create NAME",
// "update ID n (NAME)", "inactive ID n (NAME)" for an account the file does
// not name, "skip NAME (line n): reason", "merge NAME (line n): reason".
QStringList dryRunLines(const ImportResult& result);

// The line that sums a dry run up: "Dry run, nothing was changed: the import
// would create 1, update 1, mark 1 Inactive (not named by the file), skip 0 and
// merge 0 accounts."
QString dryRunSummary(const ImportResult& result);

} // namespace brackwen

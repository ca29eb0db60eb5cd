#pragma once

#include "history/HistoryRecord.h"

#include <QString>
#include <optional>

namespace brackwen {

// The history as the windows word it: each column by the label of its field
// in the main window, the status by the words of the status dialog.

// A value of a column as kept in the history, in words: a status as
// "Active, Jailed", nothing as "(empty)", anything else as it is.
QString historyValueWording(const QString& column, const std::optional<QString>& kept);

// One change: "Status: Active → Active, Jailed", "Password: changed".
QString changeWording(const ColumnChange& change);

// Every change of a record, separated by sep ("; " on one line).
QString changesWording(const HistoryRecord& record, const QString& sep = QStringLiteral("; "));

} // namespace brackwen

#pragma once

#include <QString>

namespace brackwen {

// The operator's words for why SQLite refused a statement, given its result
// code and its own text ("UNIQUE constraint failed: Accounts.Username"): what
// happened and what to do, with columns named as the main window's fields
// name them. A rule the table's owner wrote (a trigger's RAISE text) is quoted
// as written; the program's own texts pass unchanged.
QString sqliteRefusalReason(int code, const QString& engineText);

} // namespace brackwen

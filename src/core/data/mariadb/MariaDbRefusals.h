#pragma once

#include <QString>

namespace brackwen {

// The operator's words for why a MariaDB server refused a statement, given the
// error number and the server's own text ("Duplicate entry 'bob' for key
// 'AccountsByUsername'", "Data too long for column 'Lang' at row 1"): what
// happened and what to do, with columns named as the main window's fields
// name them. A rule the table's owner wrote (a trigger's SIGNAL text) is
// quoted as written; the program's own texts pass unchanged.
QString mariaDbRefusalReason(unsigned int code, const QString& serverText);

} // namespace brackwen

#pragma once

#include "support/JetFileWriter.h"

#include <QString>
#include <QVariant>
#include <QVariantMap>
#include <vector>

namespace brackwen {

class Database;

namespace test {

// The accounts of the cases: every column Null, every text empty, ASCII and
// non-ASCII texts, dates before 1900 and with times of day, 0, negative
// numbers and the limits of each type, 255-character texts; then plain
// accounts up to count.
JetTable accountCases(JetVersion version, int count);

// What an account database holds of a row of accountCases() (or of any row
// of the fifteen columns in their order), column name -> value as text
// ("yyyy-MM-dd HH:mm:ss" for dates), Null as an invalid QVariant.
QVariantMap expectedAccount(const std::vector<JetValue>& row);

// The rows of a database in that form, by ID.
std::vector<QVariantMap> storedAccounts(Database& db);

} // namespace test
} // namespace brackwen

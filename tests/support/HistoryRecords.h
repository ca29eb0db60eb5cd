#pragma once

#include "history/HistoryRecord.h"

#include <vector>

namespace brackwen {
class Database;
}

namespace brackwen::test {

// Every record of the account history of db, newest first (none when it has
// no table yet).
std::vector<HistoryRecord> historyRecords(Database& db);

} // namespace brackwen::test

#include "support/HistoryRecords.h"

#include "history/AccountHistory.h"

namespace brackwen::test {

std::vector<HistoryRecord> historyRecords(Database& db)
{
    std::vector<HistoryRecord> records;
    if (!AccountHistory::kept(db)) {
        return records; // no write has recorded anything yet
    }
    AccountHistory::each(db, {}, [&records](const HistoryRecord& r) { records.push_back(r); });
    return records;
}

} // namespace brackwen::test

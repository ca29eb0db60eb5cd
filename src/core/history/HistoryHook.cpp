#include "history/HistoryHook.h"

#include "data/Database.h"
#include "history/AccountHistory.h"
#include "history/ChangeRecorder.h"

namespace brackwen {

HistoryHook* HistoryHook::of(const Database& db)
{
    return dynamic_cast<HistoryHook*>(db.writeHook());
}

void HistoryHook::beforeTransaction(Database& db)
{
    // Creating the table runs a transaction of its own.
    if (m_recorders <= 0 || m_preparing) {
        return;
    }
    m_preparing = true;
    AccountHistory::ready(db);
    m_preparing = false;
}

void HistoryHook::beforeRowWrite(Database& db)
{
    if (!db.inTransaction()) {
        AccountHistory::ready(db);
    }
}

std::unique_ptr<RowWatch> HistoryHook::watchRow(Database& db, RowWriteKind kind)
{
    switch (kind) {
    case RowWriteKind::Insert:
        return std::make_unique<ChangeRecorder>(db, QStringLiteral("create"));
    case RowWriteKind::Delete:
        // The whole row is recorded as it was, so that it can be put back.
        return std::make_unique<ChangeRecorder>(db, QStringLiteral("delete"));
    case RowWriteKind::Update:
        break;
    }
    return std::make_unique<ChangeRecorder>(db, QStringLiteral("window"));
}

} // namespace brackwen

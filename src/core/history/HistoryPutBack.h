#pragma once

#include "history/AccountHistory.h"
#include "history/HistoryRecord.h"

#include <QString>
#include <QStringList>
#include <QVariant>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace brackwen {

class Session;

// The values that put an account back as it was before the selected records
// of its history: each column's old value from the oldest record that changed
// it, by column name. The ID, and a password (never recorded with its value),
// are left out.
std::vector<std::pair<QString, QVariant>> putBackValues(const std::vector<HistoryRecord>& selected);

// The columns of putBackValues(selected) that a record of all (the
// account's history) changed after the selected record whose old value the
// column takes, without being selected itself: putting the values back
// undoes those later changes too. In the order of the values.
QStringList laterChangedColumns(const std::vector<HistoryRecord>& all,
                                const std::vector<HistoryRecord>& selected);

// An account a "delete" record put back.
struct RestoredAccount
{
    qint64 id = 0;
    bool sameId = false; // it has its old ID again (else a new one)
    // It was back already: an account of its name holds every value the
    // record kept (a second put back of the same record); nothing was written.
    bool alreadyBack = false;
};

// Adds the account a "delete" record holds again, with its recorded values,
// under its old ID where no account has it now, in one write recorded as
// "window". Throws DatabaseError: WriteRefused for a record of anything but a
// delete, ValueRefused when another account took its name meanwhile, and as
// any write.
RestoredAccount restoreDeleted(Session& session, const HistoryRecord& record);

// The filter the texts of the Recent Changes window give: a user, a kind of
// write, an account name (each empty for any) and a time span in UTC
// ("yyyy-MM-dd" or an ISO date and time; empty for no limit). Throws
// std::invalid_argument naming a date it cannot read.
HistoryFilter historyFilterOf(const QString& user, const QString& how, const QString& account,
                              const QString& since, const QString& until);

// Reads the records a filter selects a page at a time, newest first, without
// reading the rest: each next() goes on after the last record it gave.
class HistoryPager
{
public:
    HistoryPager(std::shared_ptr<Session> session, HistoryFilter filter, int pageSize = 200);

    // The next page; empty at the end. Throws DatabaseError.
    std::vector<HistoryRecord> next();
    // True once a page came back short: there is nothing more.
    bool atEnd() const { return m_atEnd; }

private:
    std::shared_ptr<Session> m_session;
    HistoryFilter m_filter;
    int m_pageSize;
    std::optional<HistoryCursor> m_cursor;
    bool m_atEnd = false;
};

} // namespace brackwen

/*
 * Reads a filtered, sorted list of accounts from the database a page at a time. query() adds the
 * sort terms to the filter's conditions; count() and page() run it through the database's count
 * and page plans, and position() counts the rows sorted ahead of one account. The filter, sort and
 * now are fixed at construction, so every call on one list sees the same conditions. page() relies
 * on the total the caller got from count().
 */
#include "query/AccountList.h"

#include "data/Database.h"

#include <algorithm>

namespace brackwen {

namespace {

const QStringList& readColumns()
{
    // The order of these columns is the order listedOf() reads them by index, 0 for ID to 8 for
    // Signdate; a change here must be made there too.
    static const QStringList columns = {
        QStringLiteral("ID"),       QStringLiteral("Username"),
        QStringLiteral("Plevel"),   QStringLiteral("ustatus"),
        QStringLiteral("Email"),    QStringLiteral("LastConnectDate"),
        QStringLiteral("LastIP"),   QStringLiteral("TotalConnectTime"),
        QStringLiteral("Signdate"),
    };
    return columns;
}

ListedAccount listedOf(const RowReader& row)
{
    ListedAccount account;
    account.id = row.integer(0);
    account.name = row.value(1).toString();
    account.level = row.value(2);
    account.status = row.value(3);
    account.email = row.value(4);
    account.lastConnected = row.value(5);
    account.lastIp = row.value(6);
    account.playTime = row.value(7);
    account.signedUp = row.value(8);
    return account;
}

} // namespace

QString tableColumnOf(ListColumn column)
{
    switch (column) {
    case ListColumn::Name:
        return QStringLiteral("Username");
    case ListColumn::Level:
        return QStringLiteral("Plevel");
    case ListColumn::Status:
        return QStringLiteral("ustatus");
    case ListColumn::Email:
        return QStringLiteral("Email");
    case ListColumn::LastConnected:
        return QStringLiteral("LastConnectDate");
    case ListColumn::LastIP:
        return QStringLiteral("LastIP");
    case ListColumn::PlayTime:
        return QStringLiteral("TotalConnectTime");
    case ListColumn::SignedUp:
        return QStringLiteral("Signdate");
    case ListColumn::ID:
        break;
    }
    // ID, and any value outside the enumerators, maps to the ID column.
    return QStringLiteral("ID");
}

QVariant ListedAccount::value(ListColumn column) const
{
    switch (column) {
    case ListColumn::Name:
        return name;
    case ListColumn::Level:
        return level;
    case ListColumn::Status:
        return status;
    case ListColumn::Email:
        return email;
    case ListColumn::LastConnected:
        return lastConnected;
    case ListColumn::LastIP:
        return lastIp;
    case ListColumn::PlayTime:
        return playTime;
    case ListColumn::SignedUp:
        return signedUp;
    case ListColumn::ID:
        break;
    }
    // ID, like any value outside the enumerators, returns the account's ID wrapped as a qlonglong.
    return QVariant::fromValue<qlonglong>(id);
}

AccountList::AccountList(AccountFilter filter, ListColumn sort, bool descending, QDateTime now)
    : m_filter(std::move(filter)), m_sort(sort), m_descending(descending), m_now(std::move(now))
{
}

AccountQuery AccountList::query() const
{
    AccountQuery query = m_filter.query(m_now);
    // Sorting by ID adds no term here, since the ID term below then orders alone; descending by
    // Level gives Plevel descending, then ID descending.
    if (m_sort != ListColumn::ID) {
        query.order.push_back({tableColumnOf(m_sort), m_descending});
    }
    // Names are unique (the table's unique index on them), so an order by
    // name needs no ID after it, and the engine then walks that index rather
    // than sorting every row (a server would).
    if (m_sort != ListColumn::Name) {
        query.order.push_back({QStringLiteral("ID"), m_descending});
    }
    return query;
}

qint64 AccountList::count(Database& db) const
{
    const ReadPlan plan = db.planCount(query());
    qint64 count = 0;
    // The callback keeps the first column of the row read; with no row the count stays 0.
    db.query(plan.sql, plan.bound, [&count](const RowReader& row) { count = row.integer(0); });
    return count;
}

std::vector<ListedAccount> AccountList::page(Database& db, qint64 offset, int limit,
                                             qint64 total) const
{
    std::vector<ListedAccount> rows;
    // A negative offset is read as 0; a limit of 0 or less, or an offset at or beyond total, gives
    // an empty page.
    offset = std::max<qint64>(offset, 0);
    if (limit <= 0 || offset >= total) {
        return rows;
    }
    // Total 100, offset 90, limit 20: end is 100, the page holds 10 rows, and since 90 > 0 it is
    // read from the end, skipping 0 rows. Offset 10 gives end 30; 10 > 70 fails, so 10 rows are
    // skipped from the start.
    const qint64 end = std::min<qint64>(offset + limit, total);
    AccountQuery read = query();
    // A page in the second half is read from the end, in the reverse order:
    // the engine then skips the rows after it rather than the rows before.
    const bool fromEnd = offset > total - end;
    qint64 skip = offset;
    if (fromEnd) {
        // Flipping every term, the ID term too, reverses the whole order, so the page's rows
        // arrive last first and are put right by the reverse below.
        for (SortTerm& term : read.order) {
            term.descending = !term.descending;
        }
        skip = total - end;
    }
    const ReadPlan plan = db.planPage(read, readColumns(), skip, end - offset);
    rows.reserve(std::size_t(end - offset));
    db.query(plan.sql, plan.bound,
             [&rows](const RowReader& row) { rows.push_back(listedOf(row)); });
    if (fromEnd) {
        std::reverse(rows.begin(), rows.end());
    }
    return rows;
}

std::optional<qint64> AccountList::position(Database& db, qint64 id) const
{
    using Test = Condition::Test;
    const QVariant key = QVariant::fromValue<qlonglong>(id);
    // First confirms the account is in the list by reading it under the list's conditions plus its
    // ID; this also yields its value in the sorted column.
    AccountQuery one = query();
    one.conditions.push_back({QStringLiteral("ID"), Test::Equals, key});
    const ReadPlan plan = db.planPage(one, readColumns(), 0, 1);
    std::optional<ListedAccount> found;
    db.query(plan.sql, plan.bound, [&found](const RowReader& row) { found = listedOf(row); });
    if (!found) {
        return std::nullopt;
    }
    // Counts the rows the filter selects that also meet the given conditions; a count needs no
    // sort terms.
    const auto counted = [&](std::vector<Condition> conditions) {
        AccountQuery before = m_filter.query(m_now);
        before.conditions.insert(before.conditions.end(), conditions.begin(), conditions.end());
        const ReadPlan count = db.planCount(before);
        qint64 rows = 0;
        db.query(count.sql, count.bound, [&rows](const RowReader& row) { rows = row.integer(0); });
        return rows;
    };
    // In descending order the rows ahead are the larger ones, so earlier becomes Greater.
    const Test earlier = m_descending ? Test::Greater : Test::Less;
    if (m_sort == ListColumn::ID) {
        return counted({{QStringLiteral("ID"), earlier, key}});
    }
    const QVariant value = found->value(m_sort);
    // A Null value in the sorted column gives nothing, leaving the caller to find the account
    // among the rows it has read.
    if (!value.isValid()) {
        return std::nullopt;
    }
    // Rows sorted before it: a smaller value, or the same value and a smaller ID.
    const QString column = tableColumnOf(m_sort);
    // Ascending by Level, for account 50 with level 3: the rows with Plevel < 3, plus the rows
    // with Plevel = 3 and ID < 50, which matches the ID tie-break in query().
    return counted({{column, earlier, value}}) +
           counted({{column, Test::Equals, value}, {QStringLiteral("ID"), earlier, key}});
}

} // namespace brackwen

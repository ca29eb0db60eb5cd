#pragma once

#include "query/AccountFilter.h"

#include <QDateTime>
#include <QVariant>
#include <optional>
#include <vector>

namespace brackwen {

class Database;

// The columns of the account list, in the order it shows them.
enum class ListColumn
{
    Name,
    Level,
    Status,
    Email,
    LastConnected,
    LastIP,
    PlayTime,
    SignedUp,
    ID,
};
inline constexpr int kListColumnCount = 9;

// The column of table Accounts a list column shows.
QString tableColumnOf(ListColumn column);

// One account as the list shows it: the values as the table holds them
// (Null as an invalid QVariant).
struct ListedAccount
{
    qint64 id = 0;
    QString name;
    QVariant level;
    QVariant status;
    QVariant email;
    QVariant lastConnected;
    QVariant lastIp;
    QVariant playTime;
    QVariant signedUp;

    QVariant value(ListColumn column) const;
};

// The accounts a filter selects, in one order, read a page at a time: the
// database sorts and counts them, and only the rows of a page are carried
// into the program, so that the first rows and the last are read as quickly
// at a million accounts as at ten. Ties in the sorted column are broken by ID,
// so pages never overlap (names have none: they are unique).
class AccountList
{
public:
    AccountList(AccountFilter filter = {}, ListColumn sort = ListColumn::ID,
                bool descending = false, QDateTime now = QDateTime::currentDateTime());

    const AccountFilter& filter() const { return m_filter; }
    ListColumn sortColumn() const { return m_sort; }
    bool descending() const { return m_descending; }
    const QDateTime& now() const { return m_now; }

    // The read of the list's accounts, in its order.
    AccountQuery query() const;
    // How many accounts the filter selects. Throws DatabaseError.
    qint64 count(Database& db) const;
    // The accounts at positions offset to offset + limit - 1 of the list
    // (fewer at its end). total, the count, lets a page near the end be read
    // from the end backwards, which the engine finds as quickly as the first
    // page. Throws DatabaseError.
    std::vector<ListedAccount> page(Database& db, qint64 offset, int limit, qint64 total) const;
    // Where the account with that ID stands in the list (0 first), or nothing
    // when the filter does not select it, or when its value in the sorted
    // column is Null (it is then looked for among the rows read). Counted by
    // the database, without reading the rows before it. Throws DatabaseError.
    std::optional<qint64> position(Database& db, qint64 id) const;

private:
    AccountFilter m_filter;
    ListColumn m_sort;
    bool m_descending;
    QDateTime m_now;
};

} // namespace brackwen

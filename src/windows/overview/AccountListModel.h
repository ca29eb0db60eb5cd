#pragma once

#include "query/AccountList.h"

#include <QAbstractTableModel>
#include <QLocale>
#include <list>
#include <memory>
#include <optional>
#include <unordered_map>

namespace brackwen {

class Session;

// The account list's rows for a table view: the count comes from the
// database, and the rows are read a page at a time as the view asks for them.
// Only the pages last asked for are kept, so memory stays bounded however
// many accounts there are. A failed read leaves its rows empty and is kept in
// lastError() for the window to show.
class AccountListModel : public QAbstractTableModel
{
    Q_OBJECT

public:
    static constexpr int kPageSize = 200;
    static constexpr std::size_t kPagesKept = 40;

    AccountListModel(std::shared_ptr<Session> session, QLocale locale, QObject* parent = nullptr);

    // Reads the count of the list again and drops every page read; the view
    // is reset. Throws DatabaseError.
    void setList(AccountList list);
    const AccountList& list() const { return m_list; }
    // Accounts the list shows, and accounts in the table.
    qint64 total() const { return m_total; }
    qint64 everyAccount() const { return m_every; }

    // The account in that row, read when needed; nothing when it cannot be.
    std::optional<ListedAccount> account(int row) const;
    // The row of the account with that ID: among the pages held, else counted
    // by the database; nothing when the list does not show it.
    std::optional<int> rowOf(qint64 id);
    // Reads the page that holds the account with that ID again, when held.
    void refreshAccount(qint64 id);

    // The message of the last failed read, once; empty when none failed since.
    QString takeError();

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    void sort(int column, Qt::SortOrder order) override;

Q_SIGNALS:
    // A read failed; the message is in lastError().
    void readFailed();

private:
    // The page of that number, read when it is not held.
    const std::vector<ListedAccount>* page(qint64 number) const;

    std::shared_ptr<Session> m_session;
    QLocale m_locale;
    AccountList m_list;
    qint64 m_total = 0;
    qint64 m_every = 0;
    // Pages held, by number, and their numbers, last used first.
    mutable std::unordered_map<qint64, std::vector<ListedAccount>> m_pages;
    mutable std::list<qint64> m_used;
    mutable QString m_lastError;
    bool m_loaded = false; // setList() has read the list once
};

} // namespace brackwen

/*
 * Serves an account list to a table view, reading rows from the database one page at a time.
 * setList() resets the model and reads two counts: the rows the list shows and the accounts in the
 * whole table. data() then reaches rows through account(), which has page() fetch kPageSize rows
 * on demand and hold at most kPagesKept pages, evicting the least recently used one. A failed read
 * is stored in m_lastError and announced through readFailed, and the window collects the text with
 * takeError(). sort() rebuilds the list with the new order and reads it again.
 */
#include "overview/AccountListModel.h"

#include "data/DatabaseError.h"
#include "data/Session.h"
#include "overview/AccountListTexts.h"

#include <QTimer>
#include <algorithm>
#include <limits>
#include <utility>

namespace brackwen {

AccountListModel::AccountListModel(std::shared_ptr<Session> session, QLocale locale,
                                   QObject* parent)
    : QAbstractTableModel(parent), m_session(std::move(session)), m_locale(std::move(locale))
{
}

void AccountListModel::setList(AccountList list)
{
    // endResetModel() is reached on both the normal and the throwing path, so the view is never
    // left inside a reset.
    beginResetModel();
    m_pages.clear();
    m_used.clear();
    m_list = std::move(list);
    m_loaded = true;
    try {
        m_session->read([this](Database& db) {
            m_total = m_list.count(db);
            // With no filter the two counts are equal, so the second count query is skipped.
            m_every = m_list.filter().isEmpty() ? m_total : AccountList().count(db);
        });
    } catch (...) {
        // With the count unknown the view is given zero rows, so it asks for no pages of a list
        // that could not be read.
        m_total = 0;
        endResetModel();
        throw;
    }
    endResetModel();
}

const std::vector<ListedAccount>* AccountListModel::page(qint64 number) const
{
    const auto held = m_pages.find(number);
    if (held != m_pages.end()) {
        // Moving the number to the front of m_used marks it most recently used; the back of m_used
        // is what gets evicted.
        m_used.remove(number);
        m_used.push_front(number);
        return &held->second;
    }
    try {
        // The page number becomes an offset: page 3 asks for up to 200 rows starting at row 600.
        std::vector<ListedAccount> rows = m_session->read(
            [&](Database& db) { return m_list.page(db, number * kPageSize, kPageSize, m_total); });
        // A page is evicted before the new one is inserted, so at most 40 pages (8,000 rows) are
        // ever held.
        if (m_used.size() >= kPagesKept) {
            m_pages.erase(m_used.back());
            m_used.pop_back();
        }
        m_used.push_front(number);
        return &m_pages.emplace(number, std::move(rows)).first->second;
    } catch (const DatabaseError& error) {
        // Only the first failure since the last takeError() schedules a notice, so many failing
        // rows in one paint queue a single readFailed.
        if (m_lastError.isEmpty()) {
            m_lastError = error.message();
            // Told once the view has finished painting, never from inside it.
            QTimer::singleShot(0, const_cast<AccountListModel*>(this),
                               &AccountListModel::readFailed);
        }
        // A null page makes account() return nothing, and data() then shows an empty cell.
        return nullptr;
    }
}

std::optional<ListedAccount> AccountListModel::account(int row) const
{
    if (row < 0 || row >= m_total) {
        return std::nullopt;
    }
    // Row 450 is on page 2 (450 / 200) at offset 50 (450 % 200).
    const std::vector<ListedAccount>* rows = page(row / kPageSize);
    const std::size_t at = std::size_t(row % kPageSize);
    // A page can come back shorter than kPageSize, for example when rows went away after the count
    // was read.
    if (!rows || at >= rows->size()) {
        return std::nullopt;
    }
    return (*rows)[at];
}

std::optional<int> AccountListModel::rowOf(qint64 id)
{
    // The held pages are searched first, which finds the row without a database query.
    for (const auto& [number, rows] : m_pages) {
        for (std::size_t i = 0; i < rows.size(); ++i) {
            if (rows[i].id == id) {
                return int(number * kPageSize + qint64(i));
            }
        }
    }
    try {
        const std::optional<qint64> position =
            m_session->read([&](Database& db) { return m_list.position(db, id); });
        // The position from the database is accepted only if it lies within the count and the row
        // read there really has this ID.
        if (position && *position < m_total) {
            const std::optional<ListedAccount> there = account(int(*position));
            if (there && there->id == id) {
                return int(*position);
            }
        }
    } catch (const DatabaseError& error) {
        // Unlike page(), this emits no readFailed; the message waits until takeError() is called.
        m_lastError = error.message();
    }
    return std::nullopt;
}

void AccountListModel::refreshAccount(qint64 id)
{
    for (auto& [number, rows] : m_pages) {
        const auto found = std::find_if(rows.begin(), rows.end(),
                                        [id](const ListedAccount& a) { return a.id == id; });
        if (found != rows.end()) {
            // Dropping the page makes the next data() call read it again. The dataChanged range
            // covers that page's rows: page 1 with a total of 350 gives rows 200 to 349.
            const qint64 first = number * kPageSize;
            m_pages.erase(number);
            m_used.remove(number);
            Q_EMIT dataChanged(
                index(int(first), 0),
                index(int(std::min(first + kPageSize, m_total) - 1), kListColumnCount - 1));
            // Only the first held page that contains the ID is dropped.
            return;
        }
    }
}

QString AccountListModel::takeError()
{
    // Returning the message also empties it, so the next failure can schedule a notice again.
    return std::exchange(m_lastError, QString());
}

int AccountListModel::rowCount(const QModelIndex& parent) const
{
    // Qt counts rows as int, so a larger total is capped at the int maximum.
    return parent.isValid() ? 0 : int(std::min<qint64>(m_total, std::numeric_limits<int>::max()));
}

int AccountListModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : kListColumnCount;
}

QVariant AccountListModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() ||
        (role != Qt::DisplayRole && role != Qt::ToolTipRole && role != Qt::TextAlignmentRole)) {
        return {};
    }
    const auto column = ListColumn(index.column());
    if (role == Qt::TextAlignmentRole) {
        // Alignment depends only on the column, so it is answered without reading any page.
        const bool number = column == ListColumn::ID || column == ListColumn::PlayTime;
        return QVariant::fromValue(Qt::Alignment(number ? Qt::AlignRight : Qt::AlignLeft) |
                                   Qt::AlignVCenter);
    }
    const std::optional<ListedAccount> row = account(index.row());
    return row ? listText(*row, column, m_locale) : QString();
}

QVariant AccountListModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (role != Qt::DisplayRole) {
        return {};
    }
    if (orientation == Qt::Vertical) {
        // The vertical header shows 1-based row numbers.
        return section + 1;
    }
    return listColumnCaption(ListColumn(section));
}

void AccountListModel::sort(int column, Qt::SortOrder order)
{
    if (column < 0 || column >= kListColumnCount) {
        return;
    }
    const bool descending = order == Qt::DescendingOrder;
    // An unchanged order leaves the list as it is, so no count is read again.
    if (m_list.sortColumn() == ListColumn(column) && m_list.descending() == descending) {
        return;
    }
    if (!m_loaded) {
        // The view sets its order before the list is first read.
        m_list = AccountList(m_list.filter(), ListColumn(column), descending, m_list.now());
        // Only the order is recorded here; no database read happens until setList() is first
        // called.
        return;
    }
    try {
        // setList() throws on a failed read; the message is kept and readFailed is emitted at
        // once, without the timer that page() uses.
        setList(AccountList(m_list.filter(), ListColumn(column), order == Qt::DescendingOrder,
                            m_list.now()));
    } catch (const DatabaseError& error) {
        m_lastError = error.message();
        Q_EMIT readFailed();
    }
}

} // namespace brackwen

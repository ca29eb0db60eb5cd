#pragma once

#include "overview/BulkAction.h"
#include "platform/WindowDialogs.h"
#include "query/AccountFilter.h"

#include <QDialog>
#include <QLocale>
#include <functional>
#include <memory>

class QCheckBox;
class QComboBox;
class QDateEdit;
class QLabel;
class QLayout;
class QLineEdit;
class QPushButton;
class QSpinBox;
class QTableView;
class QTimer;

namespace brackwen {

class AccountListModel;
class Clock;
class DataSource;
class Session;

// View > "Account List": every account of the open database in a table that
// reads its rows a page at a time as they scroll into view, sorted by any
// column (a click on its header) and narrowed by a filter as one types.
// Selecting a row shows its account in the main window, and the main window's
// moves select their row. Actions on the selection (or on every account the
// filter shows) run in one transaction with progress and Cancel.
class FrmAccountList : public QDialog
{
    Q_OBJECT

public:
    // browser: the main window's source, whose moves the list follows and
    // whose rows are read again after an action.
    FrmAccountList(DialogService& dialogs, DataSource& browser, const Clock& clock, QLocale locale,
                   QWidget* parent = nullptr);
    ~FrmAccountList() override;

    AccountListModel& model() { return *m_model; }
    QTableView& table() { return *m_table; }
    // What to run before an action changes accounts (the main window stores
    // its edits); false stops the action.
    void setBeforeAction(std::function<bool()> before) { m_beforeAction = std::move(before); }

    // The filter the boxes make.
    AccountFilter filter() const;
    // Reads the list again with the filter of the boxes.
    void applyFilter();
    // Reads the list again (F5): the count, the rows, and the selection kept.
    void refresh();
    // Runs an action on the selected rows, or on every account the filter
    // shows when "All that the filter shows" is ticked: asks once, then runs
    // it with progress; accounts changed meanwhile are listed with the choice
    // to apply the action to them anyway.
    void runAction(const BulkAction& action);
    // Selects the row of the account with that ID, when the list shows it.
    void selectAccount(qint64 id);
    // The IDs of the selected rows, in row order.
    std::vector<qint64> selectedIds() const;
    // The status line: the database and "312 of 50,000 accounts".
    QString statusText() const;

Q_SIGNALS:
    // The operator chose the row of this account.
    void accountChosen(qint64 id);

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    // The rows of the filter box and the ready filters.
    QLayout* buildFilters();
    void buildActions();
    // Follows the main window to its current account, and shows its values
    // as it has them now.
    void followBrowser();
    void updateStatus();
    void showReadError();
    // Reads the rows of the list again after an action: the main window's too.
    void afterChange();
    void saveLayout() const;
    void restoreLayout();

    WindowDialogs m_dialogs;
    DataSource& m_browser;
    const Clock& m_clock;
    QLocale m_locale;
    std::shared_ptr<Session> m_session;
    std::function<bool()> m_beforeAction;
    bool m_following = false;

    AccountListModel* m_model = nullptr;
    QComboBox* m_field = nullptr;
    QLineEdit* m_text = nullptr;
    QTimer* m_typing = nullptr;
    QCheckBox* m_active = nullptr;
    QCheckBox* m_inactive = nullptr;
    QCheckBox* m_jailed = nullptr;
    QCheckBox* m_blocked = nullptr;
    QCheckBox* m_staff = nullptr;
    QCheckBox* m_notSeen = nullptr;
    QSpinBox* m_days = nullptr;
    QCheckBox* m_signedUp = nullptr;
    QDateEdit* m_since = nullptr;
    QTableView* m_table = nullptr;
    QCheckBox* m_allShown = nullptr;
    QPushButton* m_actions = nullptr;
    QPushButton* m_refresh = nullptr;
    QPushButton* m_close = nullptr;
    QLabel* m_path = nullptr;
    QLabel* m_count = nullptr;
};

} // namespace brackwen

#pragma once

#include "platform/WindowDialogs.h"

#include <QDialog>
#include <memory>

class QComboBox;
class QLineEdit;
class QPushButton;

namespace brackwen {

class HistoryPager;
class HistoryTable;
class Session;

// File > "Recent Changes...": the records of every account, newest first,
// filtered by user, kind of write, account name and time span, read a page at
// a time ("More"). A deleted account can be put back from its "delete" record.
class FrmRecentChanges : public QDialog
{
    Q_OBJECT

public:
    FrmRecentChanges(DialogService& dialogs, std::shared_ptr<Session> session,
                     QWidget* parent = nullptr);
    ~FrmRecentChanges() override;

    HistoryTable& table() { return *m_table; }
    // Reads the first page the filters select.
    void showChanges();
    // Reads the next page.
    void more();
    // Puts back the account of the selected "delete" record.
    void restore();

Q_SIGNALS:
    // An account was put back: the browser may read it.
    void accountRestored(qint64 id);

private:
    QLineEdit* addFilter(const char* name, const char* caption, int row);

    WindowDialogs m_dialogs;
    std::shared_ptr<Session> m_session;
    std::unique_ptr<HistoryPager> m_pager;
    QLineEdit* m_user = nullptr;
    QComboBox* m_how = nullptr;
    QLineEdit* m_account = nullptr;
    QLineEdit* m_since = nullptr;
    QLineEdit* m_until = nullptr;
    QPushButton* m_show = nullptr;
    HistoryTable* m_table = nullptr;
    QPushButton* m_more = nullptr;
    QPushButton* m_restore = nullptr;
    QPushButton* m_close = nullptr;
};

} // namespace brackwen

#pragma once

#include "platform/WindowDialogs.h"

#include <QDialog>
#include <QVariant>
#include <memory>
#include <utility>
#include <vector>

class QPushButton;

namespace brackwen {

class HistoryTable;
class Session;

// File > "History..." (Ctrl+Shift+H): the records of the account on screen, newest first.
// "Put Back" hands the old values of the selected records to the main window,
// which writes them through its Save (checks, conflict question, a record of
// its own).
class FrmHistory : public QDialog
{
    Q_OBJECT

public:
    FrmHistory(DialogService& dialogs, std::shared_ptr<Session> session, qint64 accountId,
               const QString& accountName, QWidget* parent = nullptr);

    // Reads the account's records again.
    void reload();
    HistoryTable& table() { return *m_table; }

Q_SIGNALS:
    // The values that put the account with that ID back, by column name.
    void putBackRequested(qint64 accountId,
                          const std::vector<std::pair<QString, QVariant>>& values);

private:
    void putBack();

    WindowDialogs m_dialogs;
    std::shared_ptr<Session> m_session;
    qint64 m_accountId;
    HistoryTable* m_table = nullptr;
    QPushButton* m_putBack = nullptr;
    QPushButton* m_close = nullptr;
};

} // namespace brackwen

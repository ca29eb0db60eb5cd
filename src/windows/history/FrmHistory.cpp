/*
 * Shows one account's history records, newest first, and lets the operator undo chosen changes.
 * reload reads every page of a HistoryPager filtered to m_accountId into the HistoryTable; it runs
 * once at construction and again after each Put Back. putBack never writes the database itself. It
 * turns the selected records into column values, warns when unselected later records touched the
 * same columns, and emits putBackRequested for the main window to save.
 */
#include "history/FrmHistory.h"

#include "data/Session.h"
#include "history/HistoryPutBack.h"
#include "history/HistoryTable.h"
#include "model/FieldLabels.h"
#include "model/MessageStyle.h"
#include "platform/FailureMessages.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace brackwen {

// m_dialogs wraps the shared DialogService together with this window.
FrmHistory::FrmHistory(DialogService& dialogs, std::shared_ptr<Session> session, qint64 accountId,
                       const QString& accountName, QWidget* parent)
    : QDialog(parent), m_dialogs(dialogs, this), m_session(std::move(session)),
      m_accountId(accountId)
{
    setObjectName(QStringLiteral("FrmHistory"));
    setWindowTitle(QStringLiteral("History of %1 (ID %2)").arg(accountName).arg(accountId));
    auto* layout = new QVBoxLayout(this);
    auto* label = new QLabel(QStringLiteral("&Changes, newest first:"), this);
    m_table = new HistoryTable(this);
    m_table->setObjectName(QStringLiteral("LstHistory"));
    // The buddy lets Alt+C move the focus to the table.
    label->setBuddy(m_table);
    layout->addWidget(label);
    layout->addWidget(m_table);
    auto* buttons = new QHBoxLayout;
    m_putBack = new QPushButton(QStringLiteral("&Put Back"), this);
    m_putBack->setObjectName(QStringLiteral("CmdPutBack"));
    m_putBack->setToolTip(QStringLiteral("Writes the values the selected changes replaced back "
                                         "into the account, and nothing else"));
    m_close = new QPushButton(QStringLiteral("&Close"), this);
    m_close->setObjectName(QStringLiteral("CmdClose"));
    buttons->addStretch();
    buttons->addWidget(m_putBack);
    buttons->addWidget(m_close);
    layout->addLayout(buttons);
    setTabOrder(m_table, m_putBack);
    setTabOrder(m_putBack, m_close);
    connect(m_putBack, &QPushButton::clicked, this, &FrmHistory::putBack);
    connect(m_close, &QPushButton::clicked, this, &QDialog::close);
    resize(760, 360);
    // The constructor fills the table here, so the dialog opens with the account's records already
    // shown.
    reload();
}

void FrmHistory::reload()
{
    // The table is cleared before the read, so a read that fails on the first page leaves it empty
    // and Put Back disabled.
    m_table->clearRecords();
    runGuarded(m_dialogs, QStringLiteral("The history of the account could not be read."), [&] {
        HistoryFilter filter;
        filter.accountId = m_accountId;
        HistoryPager pager(m_session, filter);
        // Every page is read, down to the last, in one go; there is no More button here.
        while (!pager.atEnd()) {
            m_table->appendRecords(pager.next());
        }
    });
    // Put Back is disabled only when no record was read at all.
    m_putBack->setEnabled(!m_table->records().empty());
}

void FrmHistory::putBack()
{
    const std::vector<HistoryRecord> selected = m_table->selectedRecords();
    if (selected.empty()) {
        m_dialogs.message(QStringLiteral("Select the changes to undo first."),
                          MessageStyle::Information, kProgramTitle);
        return;
    }
    const auto values = putBackValues(selected);
    // This case arises, for example, when every selected record is a password change, whose value
    // is never recorded.
    if (values.empty()) {
        m_dialogs.message(QStringLiteral("The selected changes hold no value to put back (a "
                                         "password is never recorded with its value)."),
                          MessageStyle::Information, kProgramTitle);
        return;
    }
    // laterChangedColumns gets the whole list as well as the selection, so it can find unselected
    // records that changed a selected column again.
    const QStringList later = laterChangedColumns(m_table->records(), selected);
    if (!later.isEmpty()) {
        QStringList labels;
        for (const QString& column : later) {
            // Column names are turned into field labels for the question, e.g. a list of two
            // columns gives "A, B".
            labels << fieldLabel(column);
        }
        const QString question =
            QStringLiteral("Later changes that are not selected changed %1 again. Putting the "
                           "values back undoes those changes too.\r\n\r\nPut the values back "
                           "anyway?")
                .arg(labels.join(QStringLiteral(", ")));
        // DefaultButton2 makes No the default, and any answer but Yes leaves the account
        // untouched.
        if (m_dialogs.message(question,
                              MessageStyle::Exclamation + MessageStyle::YesNo +
                                  MessageStyle::DefaultButton2,
                              kProgramTitle) != MessageAnswer::Yes) {
            return;
        }
    }
    Q_EMIT putBackRequested(m_accountId, values);
    // The table is reloaded after the emit. With a direct connection, the receiver has finished
    // its save by then, so its write can already be in the table.
    reload();
}

} // namespace brackwen

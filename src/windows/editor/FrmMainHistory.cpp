// The main window's history commands: the account's own history, the recent
// changes of every account, and putting values back through Save.
#include "data/DataSource.h"
#include "data/Database.h"
#include "data/RecordSet.h"
#include "data/Session.h"
#include "editor/EditConflicts.h"
#include "editor/FieldBinding.h"
#include "editor/FrmMain.h"
#include "history/AccountHistory.h"
#include "history/FrmHistory.h"
#include "history/FrmRecentChanges.h"
#include "model/MessageStyle.h"
#include "overview/FrmAccountList.h"
#include "platform/FailureMessages.h"

namespace brackwen {

namespace {

// Shown by showHistory and showRecentChanges whenever AccountHistory::kept reports the table
// absent.
const QString kNoHistory =
    QStringLiteral("This database keeps no history of its accounts yet: it has no table "
                   "AccountHistory that you may read. The first change of an account made by a "
                   "user who may create tables adds it.");

} // namespace

FrmHistory* FrmMain::historyDialog() const
{
    return m_historyDialog;
}

FrmRecentChanges* FrmMain::recentChangesDialog() const
{
    return m_recentChanges;
}

// Each pointer is a QPointer, so a window already closed and deleted reads as null and is skipped.
void FrmMain::closeHistoryWindows()
{
    if (m_historyDialog) {
        m_historyDialog->close();
    }
    if (m_recentChanges) {
        m_recentChanges->close();
    }
    // The account list shows the same database.
    if (m_accountList) {
        m_accountList->close();
    }
    closeStatistics();
}

// Needs an open set, a current row and a session. The reads run guarded: a failure has already
// been shown when runGuarded returns false, so the method just returns.
void FrmMain::showHistory()
{
    RecordSet& rs = m_browser.recordset();
    if (!rs.isOpen() || !m_binding->onRow() || !rs.session()) {
        m_dialogs.message(QStringLiteral("There is no account on screen to show the history of."),
                          MessageStyle::Information, kProgramTitle);
        return;
    }
    qint64 id = 0;
    QString name;
    bool stored = false;
    bool keeps = false;
    if (!runGuarded(m_dialogs, QStringLiteral("The history could not be shown."), [&] {
            const QVariant value = rs.value(u"ID");
            // A row added by Create New has a null ID until stored; then stored stays false and
            // the operator is told it has no history.
            stored = value.isValid() && !value.isNull();
            id = value.toLongLong();
            name = rs.value(u"Username").toString();
            keeps = AccountHistory::kept(rs.session()->database());
        })) {
        return;
    }
    if (!stored) {
        m_dialogs.message(QStringLiteral("The account on screen has not been saved yet, so it has "
                                         "no history."),
                          MessageStyle::Information, kProgramTitle);
        return;
    }
    if (!keeps) {
        m_dialogs.message(kNoHistory, MessageStyle::Information, kProgramTitle);
        return;
    }
    // Only one history window at a time: one still open is closed, which deletes it, before the
    // new one for the current account replaces the pointer.
    if (m_historyDialog) {
        m_historyDialog->close();
    }
    m_historyDialog = new FrmHistory(m_dialogs, rs.session(), id, name, this);
    m_historyDialog->setAttribute(Qt::WA_DeleteOnClose);
    // The window asks for values back by account ID; putBack checks that ID against the row still
    // on screen.
    connect(m_historyDialog, &FrmHistory::putBackRequested, this, &FrmMain::putBack);
    m_historyDialog->show();
}

void FrmMain::showRecentChanges()
{
    RecordSet& rs = m_browser.recordset();
    bool keeps = false;
    // Without a session the guarded read is skipped and "No database is open" is shown. A guarded
    // failure has already shown its own message, so it only returns.
    if (!rs.session() ||
        !runGuarded(m_dialogs, QStringLiteral("The recent changes could not be shown."),
                    [&] { keeps = AccountHistory::kept(rs.session()->database()); })) {
        if (!rs.session()) {
            m_dialogs.message(QStringLiteral("No database is open."), MessageStyle::Information,
                              kProgramTitle);
        }
        return;
    }
    if (!keeps) {
        m_dialogs.message(kNoHistory, MessageStyle::Information, kProgramTitle);
        return;
    }
    if (m_recentChanges) {
        m_recentChanges->close();
    }
    m_recentChanges = new FrmRecentChanges(m_dialogs, rs.session(), this);
    m_recentChanges->setAttribute(Qt::WA_DeleteOnClose);
    m_recentChanges->show();
}

void FrmMain::putBack(qint64 accountId, const std::vector<std::pair<QString, QVariant>>& values)
{
    RecordSet& rs = m_browser.recordset();
    bool onAccount = false;
    runGuarded(m_dialogs, QStringLiteral("The values could not be put back."), [&] {
        // The comparison is guarded because reading the ID of the current row may throw.
        onAccount = rs.isOpen() && m_binding->onRow() && rs.value(u"ID").toLongLong() == accountId;
    });
    if (!onAccount) {
        m_dialogs.message(QStringLiteral("The account with ID %1 is no longer on screen. Move "
                                         "back to it, then put the values back.")
                              .arg(accountId),
                          MessageStyle::Information, kProgramTitle);
        return;
    }
    // What the operator typed and did not save is neither written with the
    // values nor lost without a word.
    if (hasEdits()) {
        // The third button (Cancel) is the default, so Enter leaves the account and its edits
        // untouched. After Yes, edits still pending mean Save refused them or the operator kept
        // editing, so nothing is put back.
        const MessageAnswer answer = m_dialogs.message(
            QStringLiteral("The account on screen has changes that are not saved.\r\nSave them "
                           "before the values are put back? No discards them."),
            MessageStyle::Exclamation + MessageStyle::YesNoCancel + MessageStyle::DefaultButton3,
            kProgramTitle);
        if (answer == MessageAnswer::Yes) {
            save();
            if (hasEdits()) {
                return; // the save was refused, or the operator kept editing
            }
        } else if (answer == MessageAnswer::No) {
            discardEdits();
        } else {
            return;
        }
    }
    // Exactly the chosen values, through the record set's conflict check:
    // none of Save's checks or defaults.
    QStringList unknown;
    // The count is taken before the write, so tellNotices reports only the notices this write
    // adds.
    const qsizetype told = noticeCount();
    runGuarded(m_dialogs, QStringLiteral("The values could not be put back."), [&] {
        const Database& db = rs.session()->database();
        for (const auto& [column, value] : values) {
            // Columns the table no longer has are collected for one message at the end; every
            // other value is set straight into the row, bypassing the fields.
            if (db.columnIndex(column) < 0) {
                unknown << column;
            } else {
                rs.setValue(column, value);
            }
        }
        // When the operator keeps editing after a conflict, the set values are cancelled, so the
        // row does not keep them as unsaved edits.
        if (storeEditsAsking(rs, m_dialogs) == EditsOutcome::KeptEditing) {
            rs.cancelUpdate();
        }
    });
    // Still pending here means the guarded write failed after setting values; discarding drops
    // them and shows the row as stored.
    if (rs.hasPendingEdits()) {
        // A write that failed leaves nothing of the values on screen.
        discardEdits();
    }
    // The values went into the row, not the fields, so the fields are refreshed to show what the
    // row now holds.
    m_binding->showCurrentRow();
    tellNotices(told);
    if (!unknown.isEmpty()) {
        m_dialogs.message(QStringLiteral("The table has no column %1 any more, so those values "
                                         "were not put back.")
                              .arg(unknown.join(QStringLiteral(", "))),
                          MessageStyle::Information, kProgramTitle);
    }
}

} // namespace brackwen

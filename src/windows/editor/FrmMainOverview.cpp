// The main window's side of the account list: opening it, and showing the
// account the list chose.
#include "data/DataSource.h"
#include "data/DatabaseError.h"
#include "editor/FrmMain.h"
#include "model/MessageStyle.h"
#include "overview/FrmAccountList.h"
#include "platform/FailureMessages.h"

namespace brackwen {

FrmAccountList* FrmMain::accountList() const
{
    return m_accountList;
}

// Keeps at most one account list: an existing one is brought to the front; otherwise an open
// session is needed, and a new list is made that is deleted when it closes.
void FrmMain::showAccountList()
{
    if (m_accountList) {
        m_accountList->raise();
        m_accountList->activateWindow();
        return;
    }
    if (!m_browser.recordset().session()) {
        m_dialogs.message(QStringLiteral("No database is open."), MessageStyle::Information,
                          kProgramTitle);
        return;
    }
    m_accountList = new FrmAccountList(m_dialogs, m_browser, m_clock, m_locale, this);
    m_accountList->setAttribute(Qt::WA_DeleteOnClose);
    // Before the list acts, it asks the main window to store the account on screen, and it
    // receives storeBeforeMoving's result.
    m_accountList->setBeforeAction([this] { return storeBeforeMoving(); });
    connect(m_accountList, &FrmAccountList::accountChosen, this, &FrmMain::showAccount);
    m_accountList->show();
}

// Moves the main recordset to the account with this ID and returns whether it was found; it
// returns false at once without an open recordset or when storing the current account fails.
bool FrmMain::showAccount(qint64 id)
{
    RecordSet& rs = m_browser.recordset();
    if (!rs.isOpen() || !storeBeforeMoving()) {
        return false;
    }
    bool found = false;
    runGuarded(m_dialogs, QStringLiteral("The account could not be shown."), [&] {
        m_browser.moveQuietly([&] {
            // The search starts from the first row; when the ID is not there the recordset ends at
            // EOF and is put back on the first row, so a record still shows.
            rs.moveFirst();
            rs.findId(id);
            found = !rs.eof();
            if (!found) {
                rs.moveFirst();
            }
        });
    });
    if (!found) {
        m_dialogs.message(QStringLiteral("The account with ID %1 is not among the accounts this "
                                         "window read; press F5 in the list, or open the "
                                         "database again.")
                              .arg(id),
                          MessageStyle::Information, kProgramTitle);
    }
    return found;
}

} // namespace brackwen

// The main window's View > "Statistics".
#include "data/DataSource.h"
#include "data/RecordSet.h"
#include "editor/FrmMain.h"
#include "model/MessageStyle.h"
#include "overview/FrmStatistics.h"

namespace brackwen {

FrmStatistics* FrmMain::statisticsWindow() const
{
    return m_statistics;
}

void FrmMain::closeStatistics()
{
    if (m_statistics) {
        // The window deletes itself on close, because showStatistics sets WA_DeleteOnClose.
        m_statistics->close();
    }
}

// Each call shows a fresh statistics window on the current session and closes any earlier one
// first; refresh runs after show, so the window is already visible while it fills.
void FrmMain::showStatistics()
{
    RecordSet& rs = m_browser.recordset();
    if (!rs.session()) {
        m_dialogs.message(QStringLiteral("No database is open."), MessageStyle::Information,
                          kProgramTitle);
        return;
    }
    closeStatistics();
    m_statistics = new FrmStatistics(m_dialogs, rs.session(), m_clock, m_locale, this);
    m_statistics->setAttribute(Qt::WA_DeleteOnClose);
    m_statistics->show();
    m_statistics->refresh();
}

} // namespace brackwen

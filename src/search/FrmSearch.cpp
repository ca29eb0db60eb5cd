/*
 * Sets up the search window: it keeps references to the dialog service and to the browser and
 * results sources, and sets its object name and title.
 */
#include "search/FrmSearch.h"

namespace brackwen {

FrmSearch::FrmSearch(DialogService& dialogs, DataSource& browser, DataSource& results,
                     QWidget* parent)
    : QWidget(parent), m_dialogs(dialogs), m_browser(browser), m_results(results)
{
    setObjectName(QStringLiteral("FrmSearch"));
    setWindowTitle(QStringLiteral("Search For Accounts"));
}

FrmSearch::~FrmSearch() = default;

} // namespace brackwen

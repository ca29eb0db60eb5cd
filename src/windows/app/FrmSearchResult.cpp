#include "app/FrmSearchResult.h"

#include "data/DataSource.h"

namespace brackwen {

FrmSearchResult::FrmSearchResult(SessionRegistry& registry, QWidget* parent)
    : QWidget(parent), m_results(new DataSource(registry, this))
{
    setObjectName(QStringLiteral("FrmSearchResult"));
    m_results->setObjectName(QStringLiteral("ResultsSource"));
    // Never shown, so it never keeps the program running.
    setAttribute(Qt::WA_QuitOnClose, false);
}

FrmSearchResult::~FrmSearchResult() = default;

} // namespace brackwen

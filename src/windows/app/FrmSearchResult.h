#pragma once

#include <QWidget>

namespace brackwen {

class SessionRegistry;
class DataSource;

// The hidden window that hosts ResultsSource, the data source of searches. It is
// never shown; it lives beside the main window and closes after it.
class FrmSearchResult : public QWidget
{
    Q_OBJECT

public:
    explicit FrmSearchResult(SessionRegistry& registry, QWidget* parent = nullptr);
    ~FrmSearchResult() override;

    DataSource& resultsSource() { return *m_results; }

private:
    DataSource* m_results = nullptr;
};

} // namespace brackwen

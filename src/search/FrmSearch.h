#pragma once

#include <QWidget>

namespace brackwen {

class DataSource;
class DialogService;

// The search dialog: builds a query from the operator's choices, runs it on the
// results source and moves the browser to the first hit; "Find Next" steps on.
class FrmSearch : public QWidget
{
    Q_OBJECT

public:
    FrmSearch(DialogService& dialogs, DataSource& browser, DataSource& results,
              QWidget* parent = nullptr);
    ~FrmSearch() override;

private:
    DialogService& m_dialogs;
    DataSource& m_browser;
    DataSource& m_results;
};

} // namespace brackwen

#pragma once

#include "platform/WindowDialogs.h"
#include "query/QueryBuilder.h"
#include "query/SearchRunner.h"

#include <QWidget>
#include <functional>

class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;

namespace brackwen {

class DataSource;

// The search dialog: builds a query from the operator's choices, runs it on the
// results source and moves the browser to the first hit; "Find Next" steps on.
// Its buttons hide it and keep its values; its close box destroys it.
class FrmSearch : public QWidget
{
    Q_OBJECT

public:
    FrmSearch(DialogService& dialogs, DataSource& browser, DataSource& results,
              QWidget* parent = nullptr);
    ~FrmSearch() override;

    // The dialog's five values. A list whose text was typed over counts as
    // having no entry chosen.
    SearchChoices choices() const;

    // Called before a hit is shown in the browser, which moves it off the
    // account it shows: stores that account's edits. False: the browser stays.
    void setBeforeShowingHit(std::function<bool()> check) { m_beforeShowingHit = std::move(check); }

private:
    void buildControls();
    void arrangeTabOrder();
    void find();
    void findNext();
    void reportShown(SearchRunner::Shown shown);

    WindowDialogs m_dialogs;
    SearchRunner m_runner;
    std::function<bool()> m_beforeShowingHit;

    QGroupBox* m_frame1 = nullptr;
    QGroupBox* m_frame2 = nullptr;
    QGroupBox* m_frame3 = nullptr;
    QLabel* m_label1 = nullptr;
    QLabel* m_label2 = nullptr;
    QLineEdit* m_keyword = nullptr;
    QComboBox* m_method = nullptr;
    QRadioButton* m_precise = nullptr;
    QRadioButton* m_alike = nullptr;
    QComboBox* m_sort = nullptr;
    QRadioButton* m_increasing = nullptr;
    QRadioButton* m_decreasing = nullptr;
    QPushButton* m_find = nullptr;
    QPushButton* m_findNext = nullptr;
    QPushButton* m_cancel = nullptr;
};

} // namespace brackwen

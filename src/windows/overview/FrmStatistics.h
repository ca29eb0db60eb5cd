#pragma once

#include "overview/AccountStatistics.h"
#include "platform/WindowDialogs.h"

#include <QDialog>
#include <QLocale>
#include <memory>
#include <optional>
#include <vector>

class QChartView;
class QLabel;
class QPushButton;
class QTabWidget;

namespace brackwen {

class Clock;
class Session;

// View > "Statistics": the counts an operator asks for at the top (accounts,
// active, seen in the last 7, 30 and 90 days, new this week, blocked, jailed)
// and a chart a tab of the accounts by status, by level, signed up per month,
// last connected per month and by play time, all counted on the backend
// (readAccountStatistics()). The counting runs on the window thread under a
// progress dialog with Cancel, which appears when it takes longer than half a
// second; a Cancel keeps the figures shown before.
//
// Keys: F5 counts again, Ctrl+C copies the numbers as tab-separated text,
// Ctrl+S saves the chart on show as a PNG image, Ctrl+Tab and Ctrl+PgDown step
// through the charts, Escape closes.
class FrmStatistics : public QDialog
{
    Q_OBJECT

public:
    FrmStatistics(DialogService& dialogs, std::shared_ptr<Session> session, const Clock& clock,
                  QLocale locale, QWidget* parent = nullptr);
    ~FrmStatistics() override;

    // Counts again and shows the new figures. False when the count failed or
    // was cancelled (a failure is shown).
    bool refresh();
    // Puts the numbers on the clipboard as statisticsText() gives them.
    void copyNumbers();
    // Saves the chart of the tab on show as a PNG image, at the path the
    // chooser names (".png" added to a name without an extension).
    void saveChart();

    // The figures on show, nothing before the first count succeeded.
    const std::optional<AccountStatistics>& statistics() const { return m_statistics; }
    // The tab widget of the charts and one chart view per tab.
    QTabWidget* tabs() const { return m_tabs; }
    QChartView* chartView(int tab) const;

    // The months the per-month charts show, ending with the current one.
    static constexpr int kMonthsShown = 24;

private:
    void showStatistics();
    QLabel* addHead(const char* name, const QString& caption, int row, int column);

    WindowDialogs m_dialogs;
    std::shared_ptr<Session> m_session;
    const Clock& m_clock;
    QLocale m_locale;
    std::optional<AccountStatistics> m_statistics;

    std::vector<QLabel*> m_heads;
    QTabWidget* m_tabs = nullptr;
    std::vector<QChartView*> m_charts;
    QLabel* m_statusLine = nullptr;
    QPushButton* m_refresh = nullptr;
    QPushButton* m_copy = nullptr;
    QPushButton* m_save = nullptr;
    QPushButton* m_close = nullptr;
};

} // namespace brackwen

/*
 * Builds the statistics window, a grid of eight headline figures above five tabbed chart views,
 * and fills both from one AccountStatistics read through the session. refresh() runs
 * readAccountStatistics() inside the session's read under a ProgressDialog, whose report() answer
 * lets the count stop early. A successful count alone replaces m_statistics and calls
 * showStatistics(), which writes the figures and swaps a new chart into every view; a cancel or
 * failure leaves the previous figures and charts on show. copyNumbers() and saveChart() work from
 * m_statistics and the current tab, so both refuse until a count has succeeded.
 */
#include "overview/FrmStatistics.h"

#include "data/Database.h"
#include "data/DatabaseError.h"
#include "data/Session.h"
#include "model/Clock.h"
#include "model/MessageStyle.h"
#include "platform/FailureMessages.h"
#include "platform/ProgressDialog.h"

#include <QApplication>
#include <QBarCategoryAxis>
#include <QBarSeries>
#include <QBarSet>
#include <QChart>
#include <QChartView>
#include <QClipboard>
#include <QColor>
#include <QFileInfo>
#include <QFont>
#include <QFontMetrics>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeySequence>
#include <QLabel>
#include <QPieSeries>
#include <QPieSlice>
#include <QPixmap>
#include <QPushButton>
#include <QShortcut>
#include <QTabWidget>
#include <QVBoxLayout>
#include <QValueAxis>
#include <algorithm>

namespace brackwen {

namespace {

// Index of each headline figure: the caption table in the constructor, the values array in
// showStatistics() and the grid position all follow this order, and HeadCount sizes them, so a new
// head needs every one of these lists extended.
enum Head
{
    Total,
    Active,
    Seen7,
    Seen30,
    Seen90,
    NewThisWeek,
    Blocked,
    Jailed,
    HeadCount
};

// One bar of a bar chart: its axis label and its height in accounts.
struct Bar
{
    QString category;
    qint64 accounts;
};

// A chart of one bar a category.
QChart* barChart(const QString& title, const std::vector<Bar>& bars, int labelAngle = 0)
{
    auto* chart = new QChart;
    chart->setTitle(title);
    chart->setAnimationOptions(QChart::NoAnimation);
    chart->legend()->hide();
    // The single set takes the bars' heights in the order of bars, matching the category labels
    // appended beside them, so bar i sits over label i.
    auto* set = new QBarSet(QStringLiteral("Accounts"));
    QStringList categories;
    // The tallest bar decides the value axis range below.
    qint64 highest = 0;
    for (const Bar& bar : bars) {
        *set << double(bar.accounts);
        categories << bar.category;
        highest = std::max(highest, bar.accounts);
    }
    auto* series = new QBarSeries;
    series->append(set);
    chart->addSeries(series);
    auto* x = new QBarCategoryAxis;
    x->append(categories);
    // labelAngle is 0 for the level and play-time charts and -90 for the per-month charts, whose
    // labels stand vertically.
    x->setLabelsAngle(labelAngle);
    chart->addAxis(x, Qt::AlignBottom);
    series->attachAxis(x);
    auto* y = new QValueAxis;
    y->setLabelFormat(QStringLiteral("%.0f"));
    // Whole numbers on the axis.
    if (highest < 10) {
        // Below ten the axis runs to highest+1 with one tick per whole number, so the %.0f labels
        // never repeat: highest 3 gives range 0-4 and 5 ticks at 0, 1, 2, 3, 4; an empty or
        // all-zero chart gives 0-1 with 2 ticks.
        y->setRange(0, double(highest + 1));
        y->setTickCount(int(highest) + 2);
    } else {
        // From ten up the range gets 10% headroom over the tallest bar (500 gives 550) and
        // applyNiceNumbers() then rounds the range and tick count to round steps.
        y->setRange(0, double(highest) * 1.1);
        y->applyNiceNumbers();
    }
    chart->addAxis(y, Qt::AlignLeft);
    series->attachAxis(y);
    return chart;
}

// A pie with one slice per byStatus entry, in its order, each labelled with the status and its
// count.
QChart* statusChart(const AccountStatistics& statistics)
{
    auto* chart = new QChart;
    chart->setTitle(QStringLiteral("Accounts by status"));
    chart->setAnimationOptions(QChart::NoAnimation);
    chart->legend()->setAlignment(Qt::AlignRight);
    auto* series = new QPieSeries;
    const int count = int(statistics.byStatus.size());
    for (int i = 0; i < count; ++i) {
        const ValueCount& status = statistics.byStatus[std::size_t(i)];
        QPieSlice* slice = series->append(
            QStringLiteral("%1 (%2)").arg(statusLabel(status.value)).arg(status.accounts),
            double(status.accounts));
        // The labels show only in the legend; the colour set next spaces hues evenly from 200, so
        // with 5 statuses the slices get 200, 272, 344, 56 and 128.
        slice->setLabelVisible(false);
        // Hues around the circle, so that neighbouring slices differ.
        slice->setColor(QColor::fromHsv((i * 360 / std::max(count, 1) + 200) % 360, 150, 215));
    }
    chart->addSeries(series);
    return chart;
}

// A band of play time as short as the chart's axis needs it: "0-1 h",
// "1-10 h", ..., "1000+ h" (the axis reads its labels as rich text, so no "<").
QString playTimeAxisLabel(int band)
{
    // Band 0 runs from zero to the first bound, the last band is open-ended from the last bound,
    // and any band b between runs from bound b-1 to bound b.
    if (band == 0) {
        return QStringLiteral("0-%1 h").arg(kPlayTimeBandHours.front());
    }
    if (band == kPlayTimeBandCount - 1) {
        return QStringLiteral("%1+ h").arg(kPlayTimeBandHours.back());
    }
    return QStringLiteral("%1-%2 h")
        .arg(kPlayTimeBandHours[std::size_t(band - 1)])
        .arg(kPlayTimeBandHours[std::size_t(band)]);
}

// One bar per month that monthsEndingWith() picks for today and kMonthsShown, labelled with the
// locale's short month name and two-digit year.
std::vector<Bar> monthBars(const std::vector<MonthCount>& months, QDate today,
                           const QLocale& locale)
{
    std::vector<Bar> bars;
    for (const MonthCount& month : monthsEndingWith(months, today, FrmStatistics::kMonthsShown)) {
        bars.push_back({locale.toString(month.month, QStringLiteral("MMM yy")), month.accounts});
    }
    return bars;
}

} // namespace

// m_dialogs wraps the service with this window as owner, so the boxes and choosers it opens appear
// over the statistics window.
FrmStatistics::FrmStatistics(DialogService& dialogs, std::shared_ptr<Session> session,
                             const Clock& clock, QLocale locale, QWidget* parent)
    : QDialog(parent), m_dialogs(dialogs, this), m_session(std::move(session)), m_clock(clock),
      m_locale(std::move(locale))
{
    setObjectName(QStringLiteral("FrmStatistics"));
    setWindowTitle(QStringLiteral("Statistics"));
    setSizeGripEnabled(true);
    resize(820, 620);

    auto* layout = new QVBoxLayout(this);
    auto* heads = new QGridLayout;
    layout->addLayout(heads);
    // Sized up front so that the loop below can store each value label at its Head index.
    m_heads.resize(HeadCount);
    // Object name and caption of each head, in Head order; the object name goes on the value
    // label, so a lookup by name finds the figure, not its caption.
    const std::pair<const char*, const char*> captions[] = {
        {"LblTotal", "Accounts:"},
        {"LblActive", "Active:"},
        {"LblSeen7", "Seen in the last 7 days:"},
        {"LblSeen30", "Seen in the last 30 days:"},
        {"LblSeen90", "Seen in the last 90 days:"},
        {"LblNewThisWeek", "New this week:"},
        {"LblBlocked", "Blocked:"},
        {"LblJailed", "Jailed:"},
    };
    for (int head = 0; head < HeadCount; ++head) {
        auto* caption = new QLabel(QString::fromLatin1(captions[head].second), this);
        // The constructor counts nothing: every figure reads "-" until the first successful
        // refresh().
        auto* value = new QLabel(QStringLiteral("-"), this);
        value->setObjectName(QString::fromLatin1(captions[head].first));
        value->setTextInteractionFlags(Qt::TextSelectableByMouse);
        QFont bold = value->font();
        bold.setBold(true);
        bold.setPointSizeF(bold.pointSizeF() * 1.3);
        value->setFont(bold);
        // The width of "0,000,000" in the enlarged bold font is reserved, so the grid does not
        // shift as figures grow after a refresh.
        value->setMinimumWidth(QFontMetrics(bold).horizontalAdvance(QStringLiteral("0,000,000")));
        // Four heads a row, each taking two columns, the caption right-aligned and then its value:
        // head 5 (NewThisWeek) lands in row 1, columns 2 and 3.
        heads->addWidget(caption, head / 4, (head % 4) * 2, Qt::AlignRight);
        heads->addWidget(value, head / 4, (head % 4) * 2 + 1, Qt::AlignLeft);
        m_heads[std::size_t(head)] = value;
    }

    m_tabs = new QTabWidget(this);
    m_tabs->setObjectName(QStringLiteral("TabCharts"));
    // Tab order must match the charts array in showStatistics(), which gives view i the chart at
    // index i.
    const char* const tabCaptions[] = {"&Status", "&Level", "Sign-&ups", "Last S&een",
                                       "&Play Time"};
    for (const char* caption : tabCaptions) {
        auto* view = new QChartView(m_tabs);
        view->setRenderHint(QPainter::Antialiasing);
        view->setFocusPolicy(Qt::StrongFocus);
        m_tabs->addTab(view, QString::fromLatin1(caption));
        m_charts.push_back(view);
    }
    layout->addWidget(m_tabs, 1);

    m_statusLine = new QLabel(this);
    m_statusLine->setObjectName(QStringLiteral("LblStatus"));
    layout->addWidget(m_statusLine);

    auto* buttons = new QHBoxLayout;
    layout->addLayout(buttons);
    const auto button = [&](const char* name, const char* caption) {
        auto* b = new QPushButton(QString::fromLatin1(caption), this);
        b->setObjectName(QString::fromLatin1(name));
        // With autoDefault off, no button becomes the dialog's default just by taking focus, so
        // Enter presses none of them.
        b->setAutoDefault(false);
        buttons->addWidget(b);
        return b;
    };
    m_refresh = button("CmdRefresh", "&Refresh");
    m_copy = button("CmdCopy", "&Copy Numbers");
    m_save = button("CmdSaveChart", "Save Chart as P&NG...");
    buttons->addStretch(1);
    m_close = button("CmdClose", "Close");
    connect(m_refresh, &QPushButton::clicked, this, [this] { refresh(); });
    connect(m_copy, &QPushButton::clicked, this, &FrmStatistics::copyNumbers);
    connect(m_save, &QPushButton::clicked, this, &FrmStatistics::saveChart);
    connect(m_close, &QPushButton::clicked, this, &QWidget::close);
    const auto shortcut = [this](const QKeySequence& keys, auto slot) {
        auto* s = new QShortcut(keys, this);
        connect(s, &QShortcut::activated, this, slot);
    };
    // F5, Ctrl+C and Ctrl+S run the same members as the Refresh, Copy and Save buttons.
    shortcut(QKeySequence(Qt::Key_F5), [this] { refresh(); });
    shortcut(QKeySequence::Copy, [this] { copyNumbers(); });
    shortcut(QKeySequence::Save, [this] { saveChart(); });
    m_tabs->setFocus();
}

FrmStatistics::~FrmStatistics() = default;

QChartView* FrmStatistics::chartView(int tab) const
{
    // Any index out of range, such as the -1 that currentIndex() gives when there is no tab,
    // yields null, which saveChart() checks.
    return tab >= 0 && tab < int(m_charts.size()) ? m_charts[std::size_t(tab)] : nullptr;
}

bool FrmStatistics::refresh()
{
    // The lead line of any failure other than a cancel, shown by runGuarded() above the error's
    // text.
    const QString lead = QStringLiteral("The statistics could not be counted.");
    if (!m_session) {
        m_dialogs.message(QStringLiteral("No database is open."), MessageStyle::Information,
                          kProgramTitle);
        return false;
    }
    std::optional<AccountStatistics> counted;
    bool cancelled = false;
    {
        // The progress dialog lives only inside this block, so its input block and busy cursor
        // have ended before the new figures are shown.
        ProgressDialog progress(this, QStringLiteral("Counting the accounts..."));
        runGuarded(m_dialogs, lead, [&] {
            try {
                // The callback returns report()'s answer, false once Cancel was pressed. A
                // DatabaseError with code Cancelled is caught here and marks the cancel, so no
                // failure box appears for it; any other error is rethrown to runGuarded(), which
                // shows it and returns false.
                counted = m_session->read([&](Database& db) {
                    return readAccountStatistics(
                        db, {m_clock, m_locale.firstDayOfWeek()},
                        [&](qint64 done, qint64 total) { return progress.report(done, total); });
                });
            } catch (const DatabaseError& error) {
                if (error.code() != DatabaseError::Code::Cancelled) {
                    throw;
                }
                cancelled = true;
            }
        });
    }
    // counted is empty after a failure (already shown) or a cancel; only a cancel changes the
    // status line, and m_statistics keeps the figures of the last successful count.
    if (!counted) {
        if (cancelled) {
            m_statusLine->setText(m_statistics ? QStringLiteral("Counting cancelled: the figures "
                                                                "shown are those counted before.")
                                               : QStringLiteral("Counting cancelled."));
        }
        return false;
    }
    m_statistics = std::move(counted);
    showStatistics();
    return true;
}

void FrmStatistics::showStatistics()
{
    // Precondition: m_statistics holds a value, which refresh() sets just before calling this.
    const AccountStatistics& s = *m_statistics;
    // In Head order, so values[head] belongs to the label stored at m_heads[head].
    const qint64 values[HeadCount] = {s.total,  s.active,      s.seen7,   s.seen30,
                                      s.seen90, s.newThisWeek, s.blocked, s.jailed};
    for (int head = 0; head < HeadCount; ++head) {
        // Formatted by the window's locale, with its group separators: 12345 reads "12,345" in an
        // English locale.
        m_heads[std::size_t(head)]->setText(m_locale.toString(values[head]));
    }

    std::vector<Bar> levels;
    for (const ValueCount& level : s.byLevel) {
        levels.push_back({levelLabel(level.value), level.accounts});
    }
    std::vector<Bar> played;
    for (int band = 0; band < kPlayTimeBandCount; ++band) {
        played.push_back({playTimeAxisLabel(band), s.playTime[std::size_t(band)]});
    }
    const QDate today = m_clock.today();
    // One chart per tab, in the order of tabCaptions in the constructor.
    QChart* const charts[] = {
        statusChart(s),
        barChart(QStringLiteral("Accounts by level"), levels),
        barChart(QStringLiteral("Sign-ups per month"), monthBars(s.signUps, today, m_locale), -90),
        barChart(QStringLiteral("Accounts by the month they last connected in"),
                 monthBars(s.lastSeen, today, m_locale), -90),
        barChart(QStringLiteral("Accounts by play time"), played),
    };
    // setChart() hands the new chart to the view but does not delete the previous one, so the old
    // chart is deleted after the swap, never before, while the view still shows it.
    for (std::size_t i = 0; i < m_charts.size(); ++i) {
        QChart* old = m_charts[i]->chart();
        m_charts[i]->setChart(charts[i]);
        delete old;
    }
    // Names the session's database and the time the figures were counted.
    m_statusLine->setText(
        QStringLiteral("%1, counted at %2.")
            .arg(m_session->name(), m_locale.toString(m_clock.now().time(), QLocale::ShortFormat)));
}

void FrmStatistics::copyNumbers()
{
    // Nothing has been counted yet, so there is nothing to copy.
    if (!m_statistics) {
        m_dialogs.message(QStringLiteral("There are no figures to copy yet: press Refresh."),
                          MessageStyle::Information, kProgramTitle);
        return;
    }
    QApplication::clipboard()->setText(statisticsText(*m_statistics));
    m_statusLine->setText(QStringLiteral("The numbers are on the clipboard."));
}

void FrmStatistics::saveChart()
{
    QChartView* view = chartView(m_tabs->currentIndex());
    // Needs both figures and a chart view for the current tab, so saving before the first
    // successful count is refused.
    if (!m_statistics || !view) {
        m_dialogs.message(QStringLiteral("There is no chart to save yet: press Refresh."),
                          MessageStyle::Information, kProgramTitle);
        return;
    }
    std::optional<QString> path =
        m_dialogs.chooseSaveFile(QStringLiteral("PNG Image (*.png)|*.png"));
    // The chooser was cancelled: nothing is written and no message follows.
    if (!path) {
        return;
    }
    // "chart" becomes "chart.png"; a name with any suffix, such as "chart.old", is kept as typed
    // and still written as PNG, since the format is given explicitly.
    if (QFileInfo(*path).suffix().isEmpty()) {
        *path += QStringLiteral(".png");
    }
    // grab() renders the view at its size on screen.
    if (!view->grab().save(*path, "PNG")) {
        showFailure(m_dialogs, QStringLiteral("The chart could not be saved."),
                    QStringLiteral("The file %1 cannot be written.").arg(u'"' + *path + u'"'));
        return;
    }
    m_statusLine->setText(QStringLiteral("The chart was saved as %1.").arg(*path));
}

} // namespace brackwen

/*
 * Drives the statistics window through its tests. Each fixture opens a test database, wraps it in
 * a session and builds FrmStatistics with a scripted dialog service and a fixed clock, then calls
 * refresh before anything is read. Counts are checked through named labels, and charts through the
 * chart view of each tab. Copy, save and refresh are driven by key presses on the window. Queued
 * answers in the scripted dialog service stand in for file choosers and message boxes, so they
 * must be in place before the call that asks for them. The last test reaches the window from the
 * main editor's menu and checks that closing it deletes it.
 */
#include "data/DataSource.h"
#include "data/Session.h"
#include "data/SessionRegistry.h"
#include "editor/FrmMain.h"
#include "model/Clock.h"
#include "model/MessageStyle.h"
#include "overview/FrmStatistics.h"
#include "support/ScriptedDialogService.h"
#include "support/TestDatabase.h"

#include <QAction>
#include <QApplication>
#include <QBarSeries>
#include <QBarSet>
#include <QChart>
#include <QChartView>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QPieSeries>
#include <QPointer>
#include <QTabWidget>
#include <QTest>
#include <gtest/gtest.h>

using namespace brackwen;
using namespace brackwen::test;

namespace {

// Three accounts: two Active players seen this month, one Blocked GM.
std::vector<AccountRow> threeAccounts()
{
    AccountRow gm = accountRow(QStringLiteral("carol"), QStringLiteral("pw"), 4, 4);
    gm[QStringLiteral("TotalConnectTime")] = 90000;
    return {accountRow(QStringLiteral("alice")), accountRow(QStringLiteral("bob")), gm};
}

class StatisticsWindow : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The locale is fixed to US English so numbers and labels read the same on any machine,
        // and the clock is fixed so the last-seen counts and the range of months do not move
        // between runs.
        m_window =
            std::make_unique<FrmStatistics>(m_dialogs, Session::over(m_db.open()), m_clock,
                                            QLocale(QLocale::English, QLocale::UnitedStates));
        m_window->show();
        // A fatal failure here stops the test before its body runs, since every check reads what
        // refresh loaded.
        ASSERT_TRUE(m_window->refresh());
    }

    QString head(const char* name) const
    {
        auto* label = m_window->findChild<QLabel*>(QString::fromLatin1(name));
        // When no label has that name, it returns a text that names it instead of dereferencing
        // null, so a renamed label shows in the failure message rather than crashing the run.
        return label ? label->text() : QStringLiteral("(no label %1)").arg(QLatin1String(name));
    }

    // Declared before m_window, so these are destroyed after it: members go in reverse order, and
    // the window never outlives the database, dialogs or clock it was given.
    TestDatabase m_db{threeAccounts()};
    ScriptedDialogService m_dialogs;
    FixedClock m_clock{QDateTime(QDate(2024, 3, 20), QTime(10, 0))};
    std::unique_ptr<FrmStatistics> m_window;
};

TEST_F(StatisticsWindow, ShowsTheCountsAtTheTopAndAChartATab)
{
    EXPECT_EQ(head("LblTotal"), QStringLiteral("3"));
    EXPECT_EQ(head("LblActive"), QStringLiteral("2"));
    EXPECT_EQ(head("LblBlocked"), QStringLiteral("1"));
    EXPECT_EQ(head("LblJailed"), QStringLiteral("0"));
    EXPECT_EQ(head("LblSeen30"), QStringLiteral("3")); // last connected 2024-03-07
    EXPECT_EQ(head("LblSeen7"), QStringLiteral("0"));

    // Tab 0 holds the status pie, tab 2 the sign-ups bars and tab 4 the play-time chart, as the
    // screenshot test below names them.
    ASSERT_EQ(m_window->tabs()->count(), 5);
    auto* pie = qobject_cast<QPieSeries*>(m_window->chartView(0)->chart()->series().value(0));
    ASSERT_NE(pie, nullptr);
    // Two slices, not three: the Jailed status, with a count of 0, gets no slice.
    ASSERT_EQ(pie->count(), 2);
    EXPECT_EQ(pie->slices().at(0)->label(), QStringLiteral("Active (2)"));
    EXPECT_EQ(pie->slices().at(1)->label(), QStringLiteral("Blocked (1)"));

    // Sign-ups per month: 24 months ending with March 2024; all three in January.
    auto* bars = qobject_cast<QBarSeries*>(m_window->chartView(2)->chart()->series().value(0));
    ASSERT_NE(bars, nullptr);
    QBarSet* set = bars->barSets().value(0);
    ASSERT_EQ(set->count(), FrmStatistics::kMonthsShown);
    // The last bar is the clock's month, so index kMonthsShown - 1 is that month and kMonthsShown
    // - 3 is two months earlier, the month holding all three sign-ups.
    EXPECT_EQ(set->at(FrmStatistics::kMonthsShown - 3), 3.0);
    // A sum of 3 shows that no other month got a count.
    EXPECT_EQ(set->sum(), 3.0);
}

TEST_F(StatisticsWindow, CopiesTheNumbersAsTabSeparatedText)
{
    // Cleared first so that text left by another test cannot pass the check.
    QApplication::clipboard()->clear();
    QTest::keyClick(m_window.get(), Qt::Key_C, Qt::ControlModifier);
    // Compared with the formatting function the window uses, while the next line checks the first
    // line on its own: a label, a tab, the count and a newline.
    EXPECT_EQ(QApplication::clipboard()->text(), statisticsText(*m_window->statistics()));
    EXPECT_TRUE(QApplication::clipboard()->text().startsWith(QStringLiteral("Accounts\t3\n")));
}

TEST_F(StatisticsWindow, SavesTheChartOnShowAsAPngImage)
{
    m_window->tabs()->setCurrentIndex(4);
    // The typed name has no extension, and the load below adds ".png", so saving appends it.
    const QString typed = m_db.filePath(QStringLiteral("play-time"));
    m_dialogs.queueFile(typed);
    QTest::keyClick(m_window.get(), Qt::Key_S, Qt::ControlModifier);
    ASSERT_EQ(m_dialogs.choosers().size(), 1u);
    EXPECT_TRUE(m_dialogs.choosers().front().save);
    EXPECT_TRUE(m_dialogs.messages().empty());
    QImage image;
    ASSERT_TRUE(image.load(typed + QStringLiteral(".png"), "PNG"));
    // The image is the chart view's size in device pixels, so on a high-density screen it is
    // larger than the widget's logical size.
    EXPECT_EQ(image.size(), m_window->chartView(4)->size() * m_window->devicePixelRatio());
}

TEST_F(StatisticsWindow, ACancelledChooserSavesNothingAndAnUnwritablePathIsReported)
{
    // A nullopt answer acts as a cancelled chooser.
    m_dialogs.queueFile(std::nullopt);
    m_window->saveChart();
    EXPECT_TRUE(m_dialogs.messages().empty());
    EXPECT_TRUE(m_db.filesBeside().filter(QStringLiteral(".png")).isEmpty());

    // The folder does not exist, so writing fails and the error text must name the path.
    const QString nowhere = m_db.filePath(QStringLiteral("no-such-folder/chart.png"));
    m_dialogs.queueFile(nowhere);
    m_window->saveChart();
    ASSERT_EQ(m_dialogs.messages().size(), 1u);
    // Only the icon bits of the style are compared, which leaves buttons and other flags free.
    EXPECT_EQ(m_dialogs.messages().front().style & MessageStyle::IconMask, MessageStyle::Critical);
    EXPECT_TRUE(m_dialogs.messages().front().text.contains(nowhere));
}

TEST_F(StatisticsWindow, RefreshShowsWhatAnotherProgramAddedMeanwhile)
{
    // Written straight to the database, past the window, so it only shows after the F5 refresh.
    m_db.insert(accountRow(QStringLiteral("dave"), QStringLiteral("pw"), 1, 2));
    QTest::keyClick(m_window.get(), Qt::Key_F5);
    EXPECT_EQ(head("LblTotal"), QStringLiteral("4"));
    EXPECT_EQ(head("LblJailed"), QStringLiteral("1"));
}

// The sample accounts counted and drawn; with BRACKWEN_SCREENSHOT_DIR set, the
// pictures of the window for the documentation.
TEST(StatisticsOfTheSample, FillsEveryChartAndTheCounts)
{
    // On a file, the database bears the sample's name, which the window shows.
    TestDatabase db;
    std::shared_ptr<Database> connection = db.open();
    // With a file backend, a fresh file replaces the default connection; other backends keep the
    // connection from open.
    if (db.backend() == Backend::File) {
        const QString path = db.filePath(QStringLiteral("sample-accounts.db"));
        Database::create(path, std::nullopt);
        connection = Database::open(path, std::nullopt);
    }
    // BRACKWEN_SAMPLE_SQL must be defined by the build as the path of the sample script.
    QFile sample(QStringLiteral(BRACKWEN_SAMPLE_SQL));
    ASSERT_TRUE(sample.open(QIODevice::ReadOnly));
    connection->executeScript(QString::fromUtf8(sample.readAll()));
    ScriptedDialogService dialogs;
    // A fixed clock keeps the date-based charts the same on each run.
    FixedClock clock(QDateTime(QDate(2026, 12, 14), QTime(12, 0)));
    FrmStatistics window(dialogs, Session::over(connection), clock, QLocale());
    // A fixed size gives the pictures the same dimensions on each run.
    window.resize(900, 640);
    window.show();
    ASSERT_TRUE(window.refresh());
    EXPECT_EQ(window.statistics()->total, 31);
    for (int tab = 0; tab < window.tabs()->count(); ++tab) {
        ASSERT_EQ(window.chartView(tab)->chart()->series().size(), 1) << tab;
    }
    const QString folder = qEnvironmentVariable("BRACKWEN_SCREENSHOT_DIR");
    for (const auto& [tab, name] :
         {std::pair{0, "statistics-status.png"}, std::pair{1, "statistics-level.png"},
          std::pair{2, "statistics-sign-ups.png"}, std::pair{3, "statistics-last-seen.png"},
          std::pair{4, "statistics-play-time.png"}}) {
        window.tabs()->setCurrentIndex(tab);
        // Lets the switched tab lay out and paint before it is grabbed.
        QApplication::processEvents();
        const QPixmap picture = window.grab();
        EXPECT_EQ(picture.size(), window.size());
        // When the variable is unset, the pictures are only checked and never written.
        if (!folder.isEmpty()) {
            EXPECT_TRUE(picture.save(QDir(folder).filePath(QString::fromLatin1(name))));
        }
    }
    EXPECT_TRUE(dialogs.messages().empty());
}

TEST(StatisticsMenu, ViewStatisticsOpensTheFiguresOfTheOpenDatabaseAndASwitchClosesThem)
{
    TestDatabase db(threeAccounts());
    ScriptedDialogService dialogs;
    FixedClock clock(QDateTime(QDate(2024, 3, 20), QTime(10, 0)));
    SessionRegistry registry;
    DataSource browser(registry);
    browser.setConnectionString(db.connectionString());
    browser.setRecordSource(QStringLiteral("Accounts"));
    browser.setCommandType(DataSource::kCommandTable);
    browser.refresh();
    FrmMain window(dialogs, browser, clock, QLocale());
    // The window lives on the stack, so deleting it on close would free memory it does not own.
    window.setAttribute(Qt::WA_DeleteOnClose, false);
    window.show();

    auto* entry = window.findChild<QAction*>(QStringLiteral("MnuViewStatistics"));
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->text(), QStringLiteral("Statistics"));
    entry->trigger();
    // A QPointer becomes null once the statistics window is deleted, and the end of the test
    // relies on that.
    QPointer<FrmStatistics> statistics = window.statisticsWindow();
    ASSERT_FALSE(statistics.isNull());
    EXPECT_TRUE(statistics->isVisible());
    ASSERT_TRUE(statistics->statistics().has_value());
    EXPECT_EQ(statistics->statistics()->total, 3);

    window.closeHistoryWindows();
    // The close is followed by a deferred deletion, so posted DeferredDelete events are flushed
    // before the pointer is checked.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(statistics.isNull());
}

} // namespace

#include "MainWindowFixture.h"
#include "support/ExchangeTestFiles.h"
#include "support/ProgressCanceller.h"
#include "support/SyncTestBed.h"
#include "sync/FrmSyncReport.h"

#include <QAbstractItemModel>
#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QListView>
#include <QPixmap>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

namespace brackwen::test {
namespace {

// A main window on a database kept in step with a stand-in server: alice
// (Player) and bob (GM) were made in the game and reached the database by a
// first sync. The window shows bob.
class MainWindowSync : public MainWindowFixture
{
protected:
    void SetUp() override
    {
        // The folders remembered go to settings of the test's own.
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, m_settings.path());
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, m_settings.path());
        server().command(QStringLiteral(".ACCOUNT ADD alice alicepw"));
        server().command(QStringLiteral(".ACCOUNT ADD bob bobpw"));
        server().command(QStringLiteral(".ACCOUNT bob PLEVEL 4"));
        server().save();
        m_bed.sync();
        const SyncResult settled = m_bed.sync();
        ASSERT_TRUE(settled.lines.empty()) << linesOf(settled);
        settle();
        openWindowOn(m_bed.database().connectionString());
        browse("MoveNext");
        ASSERT_EQ(text("TxtUsername"), "bob");
    }

    SphereServer& server() { return m_bed.server(); }
    QString folder() { return server().folder(); }

    // The server saved a while ago: the sync finds its full file quiet and
    // reads it at once.
    void settle()
    {
        QFile full(server().fullPath());
        ASSERT_TRUE(full.open(QIODevice::ReadWrite));
        ASSERT_TRUE(full.setFileTime(QDateTime::currentDateTime().addSecs(-10),
                                     QFileDevice::FileModificationTime));
    }

    // A game master makes carol in the game, and the world is saved.
    void carolMadeInTheGame()
    {
        server().command(QStringLiteral(".ACCOUNT ADD carol carolpw"));
        server().save();
        settle();
    }

    // File > "Synchronise with Server..." with the chooser answered; the
    // dry run's report it opened, if any.
    FrmSyncReport* synchronise(const std::optional<QString>& chosen)
    {
        m_dialogs.queueFile(chosen);
        auto* entry = m_window->findChild<QAction*>(QStringLiteral("MnuFileSynchronise"));
        EXPECT_NE(entry, nullptr);
        if (!entry) {
            return nullptr;
        }
        entry->trigger();
        return report(FrmSyncReport::Stage::DryRun);
    }

    // The report of the stage over the window, if one is open.
    FrmSyncReport* report(FrmSyncReport::Stage stage) const
    {
        for (auto* shown :
             m_window->findChildren<FrmSyncReport*>(QStringLiteral("FrmSyncReport"))) {
            if (shown->stage() == stage && shown->isVisible()) {
                return shown;
            }
        }
        return nullptr;
    }

    // Presses a button of a report, by name, and waits until it has gone.
    void press(FrmSyncReport* shown, const char* name)
    {
        QPushButton* pressed = buttonOf(shown, name);
        ASSERT_NE(pressed, nullptr) << name;
        QSignalSpy destroyed(shown, &QObject::destroyed);
        QTest::mouseClick(pressed, Qt::LeftButton);
        EXPECT_TRUE(QTest::qWaitFor([&] { return destroyed.count() == 1; }));
    }

    // Runs the sync from its dry run's report and waits for what it shows:
    // the report of its result, or a message.
    FrmSyncReport* synchroniseFrom(FrmSyncReport* dryRun)
    {
        press(dryRun, "Synchronise");
        FrmSyncReport* result = nullptr;
        EXPECT_TRUE(QTest::qWaitFor([&] {
            result = report(FrmSyncReport::Stage::Result);
            return result != nullptr || !m_dialogs.messages().empty();
        }));
        return result;
    }

    static QPushButton* buttonOf(FrmSyncReport* shown, const char* name)
    {
        return shown->findChild<QPushButton*>(QString::fromLatin1(name));
    }

    static QString summaryOf(FrmSyncReport* shown)
    {
        return shown->findChild<QLabel*>(QStringLiteral("Summary"))->text();
    }

    // The lines the report's list holds, in their order.
    static QStringList listed(FrmSyncReport* shown)
    {
        const QAbstractItemModel* model =
            shown->findChild<QListView*>(QStringLiteral("LstLines"))->model();
        QStringList lines;
        for (int row = 0; row < model->rowCount(); ++row) {
            lines << model->index(row, 0).data().toString();
        }
        return lines;
    }

    QTemporaryDir m_settings;
    SyncTestBed m_bed;
};

// The dry run is shown over a window that takes no input meanwhile: its
// summary, and its lines as the command line prints them. Cancel leaves the
// database and the server's files as they were.
TEST_F(MainWindowSync, ShowsTheDryRunAndCancelChangesNothing)
{
    carolMadeInTheGame();
    const QString table = m_bed.table();
    const QByteArray changes = m_bed.changes();

    FrmSyncReport* preview = synchronise(folder());
    ASSERT_NE(preview, nullptr);
    ASSERT_EQ(m_dialogs.choosers().size(), 1u);
    EXPECT_TRUE(m_dialogs.choosers()[0].folder);
    EXPECT_EQ(preview->windowModality(), Qt::WindowModal);
    EXPECT_EQ(preview->windowTitle(), "Synchronise with Server");
    EXPECT_EQ(summaryOf(preview), "Dry run, nothing was changed: the sync would make 0 to the "
                                  "server, 0 from the server, 1 new, 0 conflicts, 0 pending, 0 "
                                  "gone, 0 refused (2 accounts).");
    EXPECT_EQ(listed(preview), QStringList{"new carol: from the server"});
    EXPECT_TRUE(buttonOf(preview, "Synchronise")->isDefault());
    EXPECT_EQ(preview->focusWidget(), buttonOf(preview, "Synchronise"));
    EXPECT_TRUE(m_dialogs.messages().empty());

    press(preview, "Cancel");
    EXPECT_EQ(m_bed.table(), table);
    EXPECT_EQ(m_bed.changes(), changes);
    EXPECT_TRUE(m_dialogs.messages().empty());
    EXPECT_EQ(text("TxtUsername"), "bob");
}

// Synchronise sends a staff edit made on screen (stored first, as before an
// import) to the changes file, brings an account made in the game into the
// database and the browser, stays on the account shown, and shows its
// result in a report of its own.
TEST_F(MainWindowSync, SynchroniseSendsStaffEditsAndBringsGameAccounts)
{
    carolMadeInTheGame();
    field("TxtPlevel")->setText(QStringLiteral("5"));

    FrmSyncReport* preview = synchronise(folder());
    ASSERT_NE(preview, nullptr);
    const QStringList dryRun = listed(preview);
    EXPECT_EQ(dryRun,
              (QStringList{"to-server bob plevel: Dev (was GM)", "new carol: from the server"}));
    EXPECT_EQ(m_bed.row(QStringLiteral("bob")).value(QStringLiteral("plevel")).toInt(), 5);
    FrmSyncReport* result = synchroniseFrom(preview);
    ASSERT_NE(result, nullptr);

    EXPECT_TRUE(m_bed.changes().contains("[bob]\nPLEVEL=Dev\nPASSWORD="))
        << m_bed.changes().constData();
    EXPECT_FALSE(m_bed.row(QStringLiteral("carol")).isEmpty());
    EXPECT_TRUE(m_dialogs.messages().empty());
    EXPECT_EQ(summaryOf(result),
              "Synchronised: 1 to the server, 0 from the server, 1 new, 0 conflicts, 0 pending, 0 "
              "gone, 0 refused (2 accounts).");
    EXPECT_EQ(listed(result), dryRun);
    EXPECT_EQ(buttonOf(result, "Synchronise"), nullptr);
    EXPECT_TRUE(buttonOf(result, "Close")->isDefault());
    press(result, "Close");
    EXPECT_EQ(text("TxtUsername"), "bob");
    EXPECT_EQ(text("TxtPlevel"), "5");
    browse("MoveLast");
    EXPECT_EQ(text("TxtUsername"), "carol");

    // The edit waits for the server's next save; a sync meanwhile says so.
    preview = synchronise(folder());
    ASSERT_NE(preview, nullptr);
    result = synchroniseFrom(preview);
    ASSERT_NE(result, nullptr);
    EXPECT_EQ(listed(result),
              QStringList{"pending bob plevel: sent, waiting for the server's next save"});
    // Esc closes it.
    QSignalSpy closed(result, &QObject::destroyed);
    QTest::keyClick(result, Qt::Key_Escape);
    EXPECT_TRUE(QTest::qWaitFor([&] { return closed.count() == 1; }));
    server().save();
    settle();
    preview = synchronise(folder());
    ASSERT_NE(preview, nullptr);
    EXPECT_EQ(synchroniseFrom(preview), nullptr);
    ASSERT_EQ(m_dialogs.messages().size(), 1u);
    EXPECT_EQ(m_dialogs.messages()[0].text,
              "Nothing to do: the database and the server's account files agree (3 accounts).");
}

// A conflict is listed with how it was settled, and the summary says that it
// needs a look.
TEST_F(MainWindowSync, ConflictsAreListedWithTheirSettlement)
{
    server().command(QStringLiteral(".ACCOUNT bob PLEVEL 6"));
    server().save();
    settle();
    field("TxtPlevel")->setText(QStringLiteral("5"));

    FrmSyncReport* preview = synchronise(folder());
    ASSERT_NE(preview, nullptr);
    FrmSyncReport* result = synchroniseFrom(preview);
    ASSERT_NE(result, nullptr);
    EXPECT_TRUE(summaryOf(result).contains("need a look")) << summaryOf(result).toStdString();
    ASSERT_EQ(listed(result).size(), 1);
    EXPECT_TRUE(listed(result)[0].startsWith("conflict bob plevel: "))
        << listed(result)[0].toStdString();
}

// Cancel in the progress of the sync ends it before the commit: nothing is
// changed, and the operator is told so.
TEST_F(MainWindowSync, CancelDuringTheSyncChangesNothing)
{
    carolMadeInTheGame();
    field("TxtPlevel")->setText(QStringLiteral("5"));
    FrmSyncReport* preview = synchronise(folder());
    ASSERT_NE(preview, nullptr);
    const QString table = m_bed.table();
    const QByteArray changes = m_bed.changes();

    ProgressCanceller canceller;
    EXPECT_EQ(synchroniseFrom(preview), nullptr);

    EXPECT_TRUE(canceller.cancelled());
    EXPECT_EQ(m_bed.table(), table);
    EXPECT_EQ(m_bed.changes(), changes);
    ASSERT_EQ(m_dialogs.messages().size(), 1u);
    EXPECT_EQ(m_dialogs.messages()[0].text, "The sync was cancelled. Nothing was changed.");
    EXPECT_EQ(text("TxtUsername"), "bob");
}

// The folder chosen is offered first the next time, for the same database;
// a cancelled chooser, and Esc in the dry run's report, do nothing.
TEST_F(MainWindowSync, TheFolderIsRemembered)
{
    EXPECT_EQ(synchronise(std::nullopt), nullptr);
    FrmSyncReport* preview = synchronise(folder());
    ASSERT_NE(preview, nullptr);
    // Esc cancels.
    QSignalSpy destroyed(preview, &QObject::destroyed);
    QTest::keyClick(preview, Qt::Key_Escape);
    EXPECT_TRUE(QTest::qWaitFor([&] { return destroyed.count() == 1; }));
    EXPECT_EQ(synchronise(std::nullopt), nullptr);

    ASSERT_EQ(m_dialogs.choosers().size(), 3u);
    EXPECT_EQ(m_dialogs.choosers()[0].start, "");
    EXPECT_EQ(m_dialogs.choosers()[2].start, folder());
    EXPECT_TRUE(m_dialogs.messages().empty());
}

// A report of more lines than its list shows at once holds every line, in a
// dialog that fits a 1366 by 768 screen. "Show" narrows the list to a kind;
// "Copy" and "Save..." give the lines shown and the summary, as text.
TEST_F(MainWindowSync, TheReportListsEveryLineAndCopiesAndSavesWhatItShows)
{
    for (int i = 0; i < 80; ++i) {
        server().command(
            QStringLiteral(".ACCOUNT ADD player%1 pw%1").arg(i, 2, 10, QLatin1Char('0')));
    }
    server().save();
    settle();
    field("TxtPlevel")->setText(QStringLiteral("5"));

    FrmSyncReport* preview = synchronise(folder());
    ASSERT_NE(preview, nullptr);
    const QStringList lines = listed(preview);
    ASSERT_EQ(lines.size(), 81);
    EXPECT_EQ(lines.front(), "to-server bob plevel: Dev (was GM)");
    EXPECT_EQ(lines.back(), "new player79: from the server");
    auto* list = preview->findChild<QListView*>(QStringLiteral("LstLines"));
    EXPECT_GT(list->verticalScrollBar()->maximum(), 0);
    EXPECT_EQ(preview->findChild<QLabel*>(QStringLiteral("LblLines"))->text(), "&Lines: 81 of 81");

    // Fits the screen, on the offscreen platform as on a laptop's.
    EXPECT_LE(preview->width(), 900);
    EXPECT_LE(preview->height(), 600);
    EXPECT_TRUE(preview->screen()->availableGeometry().contains(preview->frameGeometry()));
    const QSize laptop = FrmSyncReport::openingSize(QRect(0, 0, 1366, 728));
    EXPECT_LE(laptop.width(), 900);
    EXPECT_LE(laptop.height(), 600);
    const QSize small = FrmSyncReport::openingSize(QRect(0, 0, 800, 480));
    EXPECT_LE(small.height(), 480 - 60);

    const QPixmap picture = preview->grab();
    EXPECT_EQ(picture.size(), preview->size());
    // Set BRACKWEN_SCREENSHOT_DIR to keep a picture of the report.
    const QString pictures = qEnvironmentVariable("BRACKWEN_SCREENSHOT_DIR");
    if (!pictures.isEmpty()) {
        EXPECT_TRUE(picture.save(QDir(pictures).filePath(QStringLiteral("sync-report.png"))));
    }

    // Copy: every line, then the summary.
    const QString summary = summaryOf(preview);
    QTest::mouseClick(buttonOf(preview, "Copy"), Qt::LeftButton);
    EXPECT_EQ(QApplication::clipboard()->text(), lines.join(u'\n') + u'\n' + summary + u'\n');

    // Show: the lines of one kind; Copy and Save give those alone.
    auto* show = preview->findChild<QComboBox*>(QStringLiteral("CboShow"));
    ASSERT_EQ(show->count(), 8);
    EXPECT_EQ(show->itemText(0), "All (81)");
    show->setCurrentIndex(show->findText(QStringLiteral("to-server (1)")));
    EXPECT_EQ(listed(preview), QStringList{"to-server bob plevel: Dev (was GM)"});
    EXPECT_EQ(preview->findChild<QLabel*>(QStringLiteral("LblLines"))->text(), "&Lines: 1 of 81");
    const QString shown = "to-server bob plevel: Dev (was GM)\n" + summary + u'\n';
    QTest::mouseClick(buttonOf(preview, "Copy"), Qt::LeftButton);
    EXPECT_EQ(QApplication::clipboard()->text(), shown);

    const QString saved = QDir(m_settings.path()).filePath(QStringLiteral("report.txt"));
    m_dialogs.queueFile(saved);
    QTest::mouseClick(buttonOf(preview, "Save"), Qt::LeftButton);
    ASSERT_EQ(m_dialogs.choosers().size(), 2u);
    EXPECT_TRUE(m_dialogs.choosers()[1].save);
    EXPECT_EQ(m_dialogs.choosers()[1].owner, preview);
    EXPECT_EQ(QString::fromUtf8(readFile(saved)), shown);
    show->setCurrentIndex(0);
    m_dialogs.queueFile(saved);
    QTest::mouseClick(buttonOf(preview, "Save"), Qt::LeftButton);
    EXPECT_EQ(QString::fromUtf8(readFile(saved)), lines.join(u'\n') + u'\n' + summary + u'\n');

    // A file that cannot be written is named in a message; the report stays.
    m_dialogs.queueFile(QDir(m_settings.path()).filePath(QStringLiteral("no/such/report.txt")));
    QTest::mouseClick(buttonOf(preview, "Save"), Qt::LeftButton);
    ASSERT_EQ(m_dialogs.messages().size(), 1u);
    EXPECT_EQ(m_dialogs.messages()[0].style, MessageStyle::Critical);
    EXPECT_TRUE(m_dialogs.messages()[0].text.startsWith("The report could not be saved to "))
        << m_dialogs.messages()[0].text.toStdString();
    EXPECT_TRUE(preview->isVisible());
}

// The report is worked by the keyboard alone: access keys reach "Show" and
// the list, Tab goes down the dialog and along the buttons.
TEST_F(MainWindowSync, TheReportIsWorkedByTheKeyboard)
{
    carolMadeInTheGame();
    FrmSyncReport* preview = synchronise(folder());
    ASSERT_NE(preview, nullptr);
    preview->activateWindow();
    ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::activeWindow() == preview; }));
    auto* show = preview->findChild<QComboBox*>(QStringLiteral("CboShow"));
    auto* list = preview->findChild<QListView*>(QStringLiteral("LstLines"));
    EXPECT_EQ(QApplication::focusWidget(), buttonOf(preview, "Synchronise"));
    QTest::keyClick(preview, Qt::Key_H, Qt::AltModifier);
    EXPECT_EQ(QApplication::focusWidget(), show);
    QTest::keyClick(preview, Qt::Key_L, Qt::AltModifier);
    EXPECT_EQ(QApplication::focusWidget(), list);
    const std::vector<QWidget*> order{buttonOf(preview, "Copy"), buttonOf(preview, "Save"),
                                      buttonOf(preview, "Synchronise"), buttonOf(preview, "Cancel"),
                                      show};
    for (QWidget* next : order) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        EXPECT_EQ(QApplication::focusWidget(), next)
            << QApplication::focusWidget()->objectName().toStdString();
    }
}

// A folder without the server's full file is refused with a message and not
// remembered.
TEST_F(MainWindowSync, AFolderWithoutTheFullFileIsRefused)
{
    const QString empty = QDir(m_settings.path()).filePath(QStringLiteral("empty"));
    ASSERT_TRUE(QDir().mkpath(empty));

    EXPECT_EQ(synchronise(empty), nullptr);
    ASSERT_EQ(m_dialogs.messages().size(), 1u);
    EXPECT_EQ(m_dialogs.messages()[0].style, MessageStyle::Critical);
    EXPECT_TRUE(m_dialogs.messages()[0].text.startsWith(
        QStringLiteral("The folder %1 holds no sphereaccu.scp").arg(empty)))
        << m_dialogs.messages()[0].text.toStdString();
    EXPECT_EQ(synchronise(std::nullopt), nullptr);
    EXPECT_EQ(m_dialogs.choosers().back().start, "");
}

// Edits the store refuses keep the command from starting: the operator is
// told why, and the edits stay on screen.
TEST_F(MainWindowSync, EditsThatCannotBeStoredStopIt)
{
    field("TxtUsername")->setText(QString());
    EXPECT_EQ(synchronise(folder()), nullptr);
    EXPECT_TRUE(m_dialogs.choosers().empty());
    ASSERT_EQ(m_dialogs.messages().size(), 1u);
    EXPECT_EQ(text("TxtUsername"), "");
    EXPECT_EQ(m_bed.row(QStringLiteral("bob")).value(QStringLiteral("Username")).toString(), "bob");
}

} // namespace
} // namespace brackwen::test

#include "MainWindowFixture.h"
#include "editor/FrmSyncPreview.h"
#include "support/ProgressCanceller.h"
#include "support/SyncTestBed.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QPlainTextEdit>
#include <QPushButton>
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
    // preview it opened, if any.
    FrmSyncPreview* synchronise(const std::optional<QString>& chosen)
    {
        m_dialogs.queueFile(chosen);
        auto* entry = m_window->findChild<QAction*>(QStringLiteral("MnuFileSynchronise"));
        EXPECT_NE(entry, nullptr);
        if (!entry) {
            return nullptr;
        }
        entry->trigger();
        return m_window->findChild<FrmSyncPreview*>(QStringLiteral("FrmSyncPreview"));
    }

    // Presses a button of the preview and waits until it has gone.
    void press(FrmSyncPreview* preview, QPushButton* button)
    {
        QSignalSpy destroyed(preview, &QObject::destroyed);
        QTest::mouseClick(button, Qt::LeftButton);
        EXPECT_TRUE(QTest::qWaitFor([&] { return destroyed.count() == 1; }));
    }

    QTemporaryDir m_settings;
    SyncTestBed m_bed;
};

// The dry run is shown as the command line prints it, over a window that
// takes no input meanwhile; Cancel leaves the database and the server's
// files as they were.
TEST_F(MainWindowSync, ShowsTheDryRunAndCancelChangesNothing)
{
    carolMadeInTheGame();
    const QString table = m_bed.table();
    const QByteArray changes = m_bed.changes();

    FrmSyncPreview* preview = synchronise(folder());
    ASSERT_NE(preview, nullptr);
    ASSERT_EQ(m_dialogs.choosers().size(), 1u);
    EXPECT_TRUE(m_dialogs.choosers()[0].folder);
    EXPECT_TRUE(preview->isVisible());
    EXPECT_EQ(preview->windowModality(), Qt::WindowModal);
    EXPECT_EQ(preview->windowTitle(), "Synchronise with Server");
    EXPECT_EQ(preview->text(), "new carol: from the server\n"
                               "Dry run, nothing was changed: the sync would make 0 to the "
                               "server, 0 from the server, 1 new, 0 conflicts, 0 pending, 0 gone, "
                               "0 refused (2 accounts).");
    EXPECT_TRUE(preview->synchroniseButton()->isDefault());
    EXPECT_EQ(preview->focusWidget(), preview->synchroniseButton());
    EXPECT_TRUE(m_dialogs.messages().empty());

    press(preview, preview->cancelButton());
    EXPECT_EQ(m_bed.table(), table);
    EXPECT_EQ(m_bed.changes(), changes);
    EXPECT_TRUE(m_dialogs.messages().empty());
    EXPECT_EQ(text("TxtUsername"), "bob");
}

// Synchronise sends a staff edit made on screen (stored first, as before an
// import) to the changes file, brings an account made in the game into the
// database and the browser, and stays on the account shown.
TEST_F(MainWindowSync, SynchroniseSendsStaffEditsAndBringsGameAccounts)
{
    carolMadeInTheGame();
    field("TxtPlevel")->setText(QStringLiteral("5"));

    FrmSyncPreview* preview = synchronise(folder());
    ASSERT_NE(preview, nullptr);
    EXPECT_TRUE(preview->text().startsWith("to-server bob plevel: Dev (was GM)\n"
                                           "new carol: from the server\n"))
        << preview->text().toStdString();
    EXPECT_EQ(m_bed.row(QStringLiteral("bob")).value(QStringLiteral("plevel")).toInt(), 5);
    press(preview, preview->synchroniseButton());

    EXPECT_TRUE(m_bed.changes().contains("[bob]\nPLEVEL=Dev\nPASSWORD="))
        << m_bed.changes().constData();
    EXPECT_FALSE(m_bed.row(QStringLiteral("carol")).isEmpty());
    ASSERT_EQ(m_dialogs.messages().size(), 1u);
    EXPECT_EQ(m_dialogs.messages()[0].text,
              "Synchronised: 1 to the server, 0 from the server, 1 new, 0 conflicts, 0 pending, 0 "
              "gone, 0 refused (2 accounts).");
    EXPECT_EQ(m_dialogs.messages()[0].style, MessageStyle::Information);
    EXPECT_EQ(text("TxtUsername"), "bob");
    EXPECT_EQ(text("TxtPlevel"), "5");
    browse("MoveLast");
    EXPECT_EQ(text("TxtUsername"), "carol");

    // The edit waits for the server's next save; a sync meanwhile says so.
    m_dialogs.clear();
    preview = synchronise(folder());
    ASSERT_NE(preview, nullptr);
    press(preview, preview->synchroniseButton());
    ASSERT_EQ(m_dialogs.messages().size(), 1u);
    EXPECT_TRUE(m_dialogs.messages()[0].text.endsWith(
        "Pending until the server's next world save:\r\n"
        "pending bob plevel: sent, waiting for the server's next save"))
        << m_dialogs.messages()[0].text.toStdString();
    server().save();
    settle();
    m_dialogs.clear();
    preview = synchronise(folder());
    ASSERT_NE(preview, nullptr);
    press(preview, preview->synchroniseButton());
    ASSERT_EQ(m_dialogs.messages().size(), 1u);
    EXPECT_EQ(m_dialogs.messages()[0].text,
              "Nothing to do: the database and the server's account files agree (3 accounts).");
}

// A conflict is listed with how it was settled, as a warning.
TEST_F(MainWindowSync, ConflictsAreListedWithTheirSettlement)
{
    server().command(QStringLiteral(".ACCOUNT bob PLEVEL 6"));
    server().save();
    settle();
    field("TxtPlevel")->setText(QStringLiteral("5"));

    FrmSyncPreview* preview = synchronise(folder());
    ASSERT_NE(preview, nullptr);
    press(preview, preview->synchroniseButton());
    ASSERT_EQ(m_dialogs.messages().size(), 1u);
    EXPECT_EQ(m_dialogs.messages()[0].style, MessageStyle::Exclamation);
    EXPECT_TRUE(m_dialogs.messages()[0].text.contains(
        "\r\n\r\nConflicts, settled as each line says:\r\nconflict bob plevel: "))
        << m_dialogs.messages()[0].text.toStdString();
}

// Cancel in the progress of the sync ends it before the commit: nothing is
// changed, and the operator is told so.
TEST_F(MainWindowSync, CancelDuringTheSyncChangesNothing)
{
    carolMadeInTheGame();
    field("TxtPlevel")->setText(QStringLiteral("5"));
    FrmSyncPreview* preview = synchronise(folder());
    ASSERT_NE(preview, nullptr);
    const QString table = m_bed.table();
    const QByteArray changes = m_bed.changes();

    ProgressCanceller canceller;
    press(preview, preview->synchroniseButton());

    EXPECT_TRUE(canceller.cancelled());
    EXPECT_EQ(m_bed.table(), table);
    EXPECT_EQ(m_bed.changes(), changes);
    ASSERT_EQ(m_dialogs.messages().size(), 1u);
    EXPECT_EQ(m_dialogs.messages()[0].text, "The sync was cancelled. Nothing was changed.");
    EXPECT_EQ(text("TxtUsername"), "bob");
}

// The folder chosen is offered first the next time, for the same database;
// a cancelled chooser, and Esc in the preview, do nothing.
TEST_F(MainWindowSync, TheFolderIsRemembered)
{
    EXPECT_EQ(synchronise(std::nullopt), nullptr);
    FrmSyncPreview* preview = synchronise(folder());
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

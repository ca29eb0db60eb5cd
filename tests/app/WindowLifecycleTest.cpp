#include "AppFixture.h"
#include "app/FrmSearchResult.h"
#include "data/DataSource.h"
#include "editor/FrmSetStatus.h"
#include "search/FrmSearch.h"

#include <QApplication>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <functional>

namespace brackwen::test {
namespace {

constexpr int kEnded = 0;
constexpr int kStillRunning = 99;

// Runs the program's event loop after action; tells whether the program ended
// (its last window closed) or was still running a moment later.
int runProgram(const std::function<void()>& action)
{
    QTimer::singleShot(0, qApp, action);
    // A timer of its own, gone with this call, so that it never ends a later loop.
    QTimer guard;
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, [] { QCoreApplication::exit(kStillRunning); });
    guard.start(500);
    return QApplication::exec();
}

std::vector<AccountRow> accounts(std::initializer_list<const char*> names)
{
    std::vector<AccountRow> rows;
    for (const char* name : names) {
        rows.push_back(accountRow(QString::fromLatin1(name)));
    }
    return rows;
}

// Calls back when a widget is hidden.
class HideRecorder : public QObject
{
public:
    HideRecorder(QWidget* widget, std::function<void()> onHide) : m_onHide(std::move(onHide))
    {
        widget->installEventFilter(this);
    }
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Hide) {
            m_onHide();
        }
        return false;
    }

private:
    std::function<void()> m_onHide;
};

class Lifecycle : public AppFixture
{
protected:
    void clickMain(const char* name)
    {
        QTest::mouseClick(mainWindow()->findChild<QPushButton*>(QString::fromLatin1(name)),
                          Qt::LeftButton);
    }
};

TEST_F(Lifecycle, CancelAtStartEndsTheProgram)
{
    const int result = runProgram([this] { dialogButton("Cmdcancel")->click(); });
    EXPECT_EQ(result, kEnded);
    EXPECT_EQ(dialog(), nullptr);
}

// From the main window "Cancel" closes that dialog only; the edits stay.
TEST_F(Lifecycle, CancelFromTheMenuClosesOnlyTheDialog)
{
    TestDatabase db(accounts({"alice", "bob"}));
    openDatabase(db);
    mainWindow()->findChild<QLineEdit*>(QStringLiteral("TxtEmail"))->setText("edited@x.org");
    fileOpen(std::nullopt);
    ASSERT_NE(dialog(), nullptr);

    const int result = runProgram([this] { dialogButton("Cmdcancel")->click(); });

    EXPECT_EQ(result, kStillRunning);
    EXPECT_EQ(dialog(), nullptr);
    ASSERT_NE(mainWindow(), nullptr);
    EXPECT_TRUE(mainWindow()->isVisible());
    EXPECT_EQ(mainText("TxtEmail"), "edited@x.org");
}

// File "Open..." creates the dialog with the chosen path; while it is open it is
// reused: the path replaced, the typed password kept; a cancelled chooser shows
// it unchanged.
TEST_F(Lifecycle, FileOpenReusesAnOpenDialog)
{
    TestDatabase db(accounts({"alice"}));
    openDatabase(db);
    ASSERT_EQ(dialog(), nullptr);

    fileOpen(QStringLiteral("/data/first.db"));
    FrmOpenDB* first = dialog();
    ASSERT_NE(first, nullptr);
    EXPECT_TRUE(first->isVisible());
    EXPECT_EQ(dialogField("Dbpath")->text(), "/data/first.db");
    EXPECT_EQ(dialogField("Dbpass")->text(), "");
    dialogField("Dbpass")->setText(QStringLiteral("typed"));

    fileOpen(QStringLiteral("/data/second.db"));
    EXPECT_EQ(dialog(), first);
    EXPECT_EQ(dialogField("Dbpath")->text(), "/data/second.db");
    EXPECT_EQ(dialogField("Dbpass")->text(), "typed");

    fileOpen(std::nullopt);
    EXPECT_EQ(dialog(), first);
    EXPECT_TRUE(first->isVisible());
    EXPECT_EQ(dialogField("Dbpath")->text(), "/data/second.db");
    ASSERT_EQ(m_dialogs.choosers().size(), 3u);
    EXPECT_EQ(m_dialogs.choosers().back().filter,
              "Account Database (*.db)|*.db;*.sqlite;*.sqlite3;*.before-import|"
              "Microsoft Access Database (*.mdb)|*.mdb;*.accdb|All Files (*)|*");

    // Closed by its close box, the next one starts afresh.
    first->close();
    settle();
    fileOpen(std::nullopt);
    ASSERT_NE(dialog(), nullptr);
    EXPECT_EQ(dialogField("Dbpath")->text(), "");
    EXPECT_EQ(dialogField("Dbpass")->text(), "");
}

// File "Open..." switches both sources; the same main window shows the new
// database's first row.
TEST_F(Lifecycle, SwitchingDatabasesFromTheMenu)
{
    TestDatabase first(accounts({"alice", "bob"}));
    TestDatabase second(accounts({"xavier", "yvonne", "zoe"}), QStringLiteral("pw2"));
    openDatabase(first);
    FrmMain* window = mainWindow();
    QTest::mouseClick(window->findChild<QToolButton*>(QStringLiteral("MoveNext")), Qt::LeftButton);

    fileOpen(second.path());
    dialogField("Dbpass")->setText(QStringLiteral("pw2"));
    QTest::mouseClick(dialogButton("CmdOpen"), Qt::LeftButton);
    settle();

    EXPECT_TRUE(m_dialogs.messages().empty());
    EXPECT_EQ(mainWindow(), window);
    EXPECT_EQ(dialog(), nullptr);
    EXPECT_EQ(mainText("TxtUsername"), "xavier");
    EXPECT_EQ(m_app->browserSource().recordset().recordCount(), 3);
    EXPECT_EQ(m_app->resultsSource()->connectionString(), second.connectionString());
    expectResultsUnreadBesideTheBrowser();
}

// Switching stores the account being edited first, as a move would. An edit
// the database refuses is asked about: No (the default) keeps the main window
// where it is with the edit; once corrected, the edit is stored and the
// window switches.
TEST_F(Lifecycle, SwitchingStoresTheEditFirst)
{
    TestDatabase first(accounts({"alice"}));
    TestDatabase second(accounts({"bob"}));
    openDatabase(first);
    auto* email = mainWindow()->findChild<QLineEdit*>(QStringLiteral("TxtEmail"));
    auto* plevel = mainWindow()->findChild<QLineEdit*>(QStringLiteral("TxtPlevel"));

    plevel->setText(QStringLiteral("not a number"));
    fileOpen(second.path());
    QTest::mouseClick(dialogButton("CmdOpen"), Qt::LeftButton);
    settle();
    ASSERT_EQ(m_dialogs.messages().size(), 1u);
    const auto& question = m_dialogs.messages().front();
    EXPECT_EQ(question.style, 48 + 4 + 256);
    EXPECT_TRUE(question.text.contains(QLatin1String("not a number")));
    EXPECT_TRUE(question.text.contains(QLatin1String("Open the other database anyway")));
    EXPECT_EQ(mainText("TxtUsername"), "alice");
    EXPECT_EQ(mainText("TxtPlevel"), "not a number");
    ASSERT_NE(dialog(), nullptr);

    plevel->setText(QStringLiteral("3"));
    email->setText(QStringLiteral("alice@new.example.org"));
    QTest::mouseClick(dialogButton("CmdOpen"), Qt::LeftButton);
    settle();
    EXPECT_EQ(m_dialogs.messages().size(), 1u);
    EXPECT_EQ(mainText("TxtUsername"), "bob");
    EXPECT_EQ(first.rows().front().value(QStringLiteral("Email")).toString(),
              "alice@new.example.org");
}

// Edits that cannot be stored never trap the operator: Yes to the question
// drops them and opens the other database.
TEST_F(Lifecycle, SwitchingCanDiscardEditsThatCannotBeStored)
{
    TestDatabase first(accounts({"alice"}));
    TestDatabase second(accounts({"bob"}));
    openDatabase(first);
    mainWindow()->findChild<QLineEdit*>(QStringLiteral("TxtPlevel"))->setText("not a number");
    mainWindow()->findChild<QLineEdit*>(QStringLiteral("TxtEmail"))->setText("lost@example.org");

    fileOpen(second.path());
    m_dialogs.queueAnswer(MessageAnswer::Yes);
    QTest::mouseClick(dialogButton("CmdOpen"), Qt::LeftButton);
    settle();

    EXPECT_EQ(m_dialogs.messages().size(), 1u);
    EXPECT_EQ(dialog(), nullptr);
    EXPECT_EQ(mainText("TxtUsername"), "bob");
    EXPECT_EQ(first.rows().front().value(QStringLiteral("Email")).toString(), "alice@example.org");
}

// After a failed Restock no row is current: the fields take no typing, show
// the hint to press "Create New", and another database opens without a word.
TEST_F(Lifecycle, AfterAFailedRestockAnotherDatabaseOpens)
{
    TestDatabase first(accounts({"alice"}));
    TestDatabase second(accounts({"bob"}));
    openDatabase(first);
    m_app->browserSource().setConnectionString(QStringLiteral("Data Source=") +
                                               first.filePath(QStringLiteral("gone.db")) + u';');
    clickMain("CmdRestock");
    ASSERT_EQ(m_dialogs.messages().size(), 1u);
    EXPECT_EQ(m_dialogs.messages().front().style, 16);

    auto* username = mainWindow()->findChild<QLineEdit*>(QStringLiteral("TxtUsername"));
    EXPECT_TRUE(username->isReadOnly());
    EXPECT_TRUE(username->placeholderText().contains(QLatin1String("\"Create New\"")));
    QTest::keyClicks(username, QStringLiteral("x"));
    EXPECT_EQ(username->text(), "");

    m_dialogs.clear();
    fileOpen(second.path());
    QTest::mouseClick(dialogButton("CmdOpen"), Qt::LeftButton);
    settle();
    EXPECT_TRUE(m_dialogs.messages().empty());
    EXPECT_EQ(dialog(), nullptr);
    EXPECT_EQ(mainText("TxtUsername"), "bob");
    EXPECT_FALSE(username->isReadOnly());
    EXPECT_TRUE(username->placeholderText().isEmpty());
}

// Exit with both dialogs open closes the status dialog, the main window, the
// search dialog and the results host, in that order, and ends the program.
TEST_F(Lifecycle, ClosingOrderWithBothDialogsOpen)
{
    TestDatabase db(accounts({"alice"}));
    openDatabase(db);
    clickMain("CmdSetStatus");
    clickMain("CmdSearch");
    ASSERT_NE(m_app->statusDialog(), nullptr);
    ASSERT_NE(m_app->searchDialog(), nullptr);
    EXPECT_TRUE(m_app->searchDialog()->isVisible());

    // The dialogs and the host are recorded when destroyed, the main window when
    // it closes (it is destroyed a moment later).
    std::vector<QString> order;
    for (QObject* window : std::initializer_list<QObject*>{
             m_app->statusDialog(), m_app->searchDialog(), m_app->resultsHost()}) {
        const QString name = window->objectName();
        QObject::connect(window, &QObject::destroyed, [&order, name] { order.push_back(name); });
    }
    HideRecorder mainClosing(mainWindow(),
                             [&order] { order.push_back(QStringLiteral("FrmMain")); });

    const int result = runProgram([this] { clickMain("CmdExit"); });

    EXPECT_EQ(result, kEnded);
    EXPECT_EQ(order,
              (std::vector<QString>{"FrmSetStatus", "FrmMain", "FrmSearch", "FrmSearchResult"}));
    EXPECT_EQ(mainWindow(), nullptr);
    EXPECT_EQ(m_app->resultsSource(), nullptr);
}

// An Open Database dialog shown from the menu outlives the main window and keeps
// the program running; its "Open" makes a new main window.
TEST_F(Lifecycle, OpenDatabaseDialogOutlivesTheMainWindow)
{
    TestDatabase first(accounts({"alice"}));
    TestDatabase second(accounts({"bob"}));
    openDatabase(first);
    fileOpen(second.path());

    const int result = runProgram([this] { clickMain("CmdExit"); });

    EXPECT_EQ(result, kStillRunning);
    EXPECT_EQ(mainWindow(), nullptr);
    ASSERT_NE(dialog(), nullptr);
    EXPECT_TRUE(dialog()->isVisible());

    QTest::mouseClick(dialogButton("CmdOpen"), Qt::LeftButton);
    settle();
    ASSERT_NE(mainWindow(), nullptr);
    EXPECT_EQ(mainText("TxtUsername"), "bob");
    ASSERT_NE(m_app->resultsSource(), nullptr);
    expectResultsUnreadBesideTheBrowser();
    EXPECT_TRUE(m_dialogs.messages().empty());
}

// "&Search" shows one search dialog, raised again on the next press.
TEST_F(Lifecycle, SearchDialogCreatedOnceAndModeless)
{
    TestDatabase db(accounts({"alice"}));
    openDatabase(db);
    clickMain("CmdSearch");
    FrmSearch* search = m_app->searchDialog();
    ASSERT_NE(search, nullptr);
    EXPECT_TRUE(search->isVisible());
    EXPECT_FALSE(search->isModal());
    search->hide();
    clickMain("CmdSearch");
    EXPECT_EQ(m_app->searchDialog(), search);
    EXPECT_TRUE(search->isVisible());
}

} // namespace
} // namespace brackwen::test

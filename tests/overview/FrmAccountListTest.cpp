// The account list beside the main window: opening, the status line, the
// filter, following the main window both ways, a Save, F5, and actions.
#include "overview/FrmAccountList.h"

#include "data/DataSource.h"
#include "editor/MainWindowFixture.h"
#include "overview/AccountListModel.h"

#include <QAction>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QTableView>
#include <QTest>

using namespace brackwen;
using namespace brackwen::test;

namespace {

// The main window is on three accounts, alice, bob and carol with IDs 1 to 3, and the dialogs
// answer from a queue.
class AccountListWindow : public MainWindowFixture
{
protected:
    FrmAccountList* openList()
    {
        // The list opens from the View menu entry, which must carry Ctrl+L; the window then holds
        // the opened list.
        auto* entry = m_window->findChild<QAction*>(QStringLiteral("MnuViewAccountList"));
        EXPECT_NE(entry, nullptr);
        EXPECT_EQ(entry->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_L));
        entry->trigger();
        FrmAccountList* list = m_window->accountList();
        EXPECT_NE(list, nullptr);
        return list;
    }

    // The text of a cell of the list.
    static QString cell(FrmAccountList* list, int row, ListColumn column)
    {
        return list->model().index(row, int(column)).data().toString();
    }

    static int currentRow(FrmAccountList* list)
    {
        // The row of the current index, which follows the main window's account.
        return list->table().selectionModel()->currentIndex().row();
    }

    static void selectRows(FrmAccountList* list, std::initializer_list<int> rows)
    {
        QItemSelection selection;
        for (const int row : rows) {
            // Each row is selected across all its columns, and ClearAndSelect drops whatever was
            // selected before.
            selection.select(list->model().index(row, 0),
                             list->model().index(row, kListColumnCount - 1));
        }
        list->table().selectionModel()->select(selection, QItemSelectionModel::ClearAndSelect);
    }
};

TEST_F(AccountListWindow, ShowsEveryAccountWithTheDatabaseAndTheCount)
{
    FrmAccountList* list = openList();
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->model().rowCount(), 3);
    EXPECT_EQ(cell(list, 1, ListColumn::Name), QStringLiteral("bob"));
    // Cells show text: the level as its name, the status as its bits joined, play time as hours
    // and minutes.
    EXPECT_EQ(cell(list, 1, ListColumn::Level), QStringLiteral("GM"));
    EXPECT_EQ(cell(list, 2, ListColumn::Status), QStringLiteral("Active, Jailed"));
    EXPECT_EQ(cell(list, 0, ListColumn::PlayTime), QStringLiteral("2 h 00 min"));
    EXPECT_TRUE(list->statusText().contains(m_db->path()));
    // The status line names the database path and ends with shown of total.
    EXPECT_TRUE(list->statusText().endsWith(QLatin1String("3 of 3 accounts")));
    // The list starts on the main window's account.
    EXPECT_EQ(currentRow(list), 0);
}

TEST_F(AccountListWindow, FilterNarrowsAsOneTypesAndReadyFiltersCombine)
{
    FrmAccountList* list = openList();
    auto* text = list->findChild<QLineEdit*>(QStringLiteral("TxtFilter"));
    ASSERT_NE(text, nullptr);
    QTest::keyClicks(text, QStringLiteral("B"));
    // Typing narrows after a delay, so the wait allows up to 2000 ms; B matches only bob.
    EXPECT_TRUE(QTest::qWaitFor([&] { return list->model().rowCount() == 1; }, 2000));
    EXPECT_EQ(cell(list, 0, ListColumn::Name), QStringLiteral("bob"));
    EXPECT_TRUE(list->statusText().endsWith(QLatin1String("1 of 3 accounts")));
    // Enter narrows at once and presses no button.
    text->setText(QStringLiteral("c"));
    QTest::keyClick(text, Qt::Key_Return);
    EXPECT_EQ(list->model().rowCount(), 1);
    EXPECT_TRUE(m_dialogs.messages().empty());
    EXPECT_TRUE(list->isVisible());
    text->clear();
    // The checkboxes combine with each other: staff leaves bob and carol, and jailed as well
    // leaves only carol.
    list->applyFilter();
    list->findChild<QCheckBox*>(QStringLiteral("ChkStaff"))->setChecked(true);
    EXPECT_EQ(list->model().rowCount(), 2);
    list->findChild<QCheckBox*>(QStringLiteral("ChkJailed"))->setChecked(true);
    ASSERT_EQ(list->model().rowCount(), 1);
    EXPECT_EQ(cell(list, 0, ListColumn::Name), QStringLiteral("carol"));
}

TEST_F(AccountListWindow, FollowsTheMainWindowAndTheMainWindowFollowsIt)
{
    FrmAccountList* list = openList();
    // Level descending orders bob, carol, alice, so rows no longer match IDs; MoveFirst to alice
    // must land on row 2.
    list->table().sortByColumn(int(ListColumn::Level), Qt::DescendingOrder);
    EXPECT_EQ(cell(list, 0, ListColumn::Name), QStringLiteral("bob"));
    // bob (GM), carol (Counsel), alice (Player).
    list->table().selectRow(1);
    EXPECT_EQ(text("TxtUsername"), QStringLiteral("carol"));
    browse("MoveFirst");
    EXPECT_EQ(currentRow(list), 2);
    // A Save in the main window shows in the row.
    field("TxtEmail")->setText(QStringLiteral("alice@example.net"));
    click("CmdUpdate");
    // After Update in the main window, alice's new email shows in her row without a refresh.
    EXPECT_EQ(cell(list, 2, ListColumn::Email), QStringLiteral("alice@example.net"));
}

TEST_F(AccountListWindow, RefreshShowsAnotherProgramsChangeAndKeepsTheSelection)
{
    FrmAccountList* list = openList();
    list->table().selectRow(1);
    // Another connection changes bob's email and adds dave behind the list's back.
    m_db->open()->execute(QStringLiteral("UPDATE \"Accounts\" SET \"Email\" = 'b@example.net' "
                                         "WHERE \"ID\" = 2"));
    m_db->insert(accountRow(QStringLiteral("dave")));
    // F5 reaches the table only once the list is the active window.
    list->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(list));
    QTest::keyClick(&list->table(), Qt::Key_F5);
    EXPECT_EQ(list->model().rowCount(), 4);
    EXPECT_EQ(cell(list, 1, ListColumn::Email), QStringLiteral("b@example.net"));
    // After the refresh the selection and current row stay on bob, ID 2, at row 1.
    EXPECT_EQ(list->selectedIds(), std::vector<qint64>{2});
    EXPECT_EQ(currentRow(list), 1);
}

TEST_F(AccountListWindow, BlocksTheSelectionAfterOneQuestionAndListsAChangeMeanwhile)
{
    FrmAccountList* list = openList();
    selectRows(list, {0, 1});
    EXPECT_EQ(cell(list, 1, ListColumn::Status), QStringLiteral("Active"));
    // Another program jails bob after the list showed him.
    m_db->open()->execute(
        QStringLiteral("UPDATE \"Accounts\" SET \"ustatus\" = 3 WHERE \"ID\" = 2"));
    // The answers are taken in order: yes to the count question, then no to the question listing
    // bob's change.
    m_dialogs.queueAnswer(MessageAnswer::Yes); // Block 2 accounts?
    m_dialogs.queueAnswer(MessageAnswer::No);  // leave bob out
    list->runAction({BulkAction::Kind::Block, 0});
    ASSERT_GE(m_dialogs.messages().size(), 3u);
    EXPECT_EQ(m_dialogs.messages()[0].text, QStringLiteral("Block 2 accounts?"));
    EXPECT_TRUE(m_dialogs.messages()[1].text.contains(QLatin1String("bob (ID 2)")));
    // alice goes from 1 to 5 with the block bit; bob keeps the jailed 3 another program wrote.
    EXPECT_EQ(stored(1, "ustatus").toLongLong(), 5);
    EXPECT_EQ(stored(2, "ustatus").toLongLong(), 3);
    // The main window shows the result.
    EXPECT_EQ(text("Txtustatus"), QStringLiteral("5"));
    EXPECT_EQ(cell(list, 0, ListColumn::Status), QStringLiteral("Active, Blocked"));
}

TEST_F(AccountListWindow, ActsOnEveryAccountTheFilterShows)
{
    FrmAccountList* list = openList();
    list->findChild<QCheckBox*>(QStringLiteral("ChkStaff"))->setChecked(true);
    auto* all = list->findChild<QCheckBox*>(QStringLiteral("ChkAllShown"));
    // The checkbox text carries the filter's count, 2, and an & that marks its shortcut letter.
    EXPECT_EQ(all->text(), QStringLiteral("A&ll 2 that the filter shows"));
    all->setChecked(true);
    m_dialogs.queueAnswer(MessageAnswer::Yes);
    list->runAction({BulkAction::Kind::SetLevel, 1});
    EXPECT_EQ(m_dialogs.messages().front().text, QStringLiteral("Set Level 1 for 2 accounts?"));
    EXPECT_EQ(stored(2, "plevel").toLongLong(), 1);
    EXPECT_EQ(stored(3, "plevel").toLongLong(), 1);
    // Level 1 takes bob and carol out of the staff filter, so the refreshed list is empty.
    EXPECT_EQ(list->model().rowCount(), 0);
}

// A picture of the list on the sample database for the documentation,
// written when BRACKWEN_SCREENSHOTS names a folder.
TEST_F(AccountListWindow, Screenshot)
{
    // The window and browser are dropped before the database they use is replaced by one filled
    // from the sample SQL.
    m_window.reset();
    m_browser.reset();
    m_db = std::make_unique<TestDatabase>();
    QFile sample(QStringLiteral(BRACKWEN_SAMPLE_SQL));
    ASSERT_TRUE(sample.open(QIODevice::ReadOnly));
    m_db->open()->executeScript(QString::fromUtf8(sample.readAll()));
    openWindowOn(m_db->connectionString());
    FrmAccountList* list = openList();
    // A set size, the active filter, a level sort and a three-row selection make up the picture.
    list->resize(1040, 430);
    list->findChild<QCheckBox*>(QStringLiteral("ChkActive"))->setChecked(true);
    list->table().sortByColumn(int(ListColumn::Level), Qt::DescendingOrder);
    list->table().resizeColumnsToContents();
    selectRows(list, {2, 3, 4});
    const QPixmap picture = list->grab();
    EXPECT_FALSE(picture.isNull());
    const QString folder = qEnvironmentVariable("BRACKWEN_SCREENSHOTS");
    // The grab is checked on every run; the file is written only when the variable names a folder.
    if (!folder.isEmpty()) {
        EXPECT_TRUE(picture.save(QDir(folder).filePath(QStringLiteral("account-list.png"))));
    }
}

} // namespace

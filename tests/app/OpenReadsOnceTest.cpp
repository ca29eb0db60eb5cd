#include "AppFixture.h"
#include "data/DataSource.h"
#include "search/FrmSearch.h"
#include "support/ProgressCanceller.h"

#include <QTest>
#include <QToolButton>

namespace brackwen::test {
namespace {

std::vector<AccountRow> accounts(std::initializer_list<const char*> names)
{
    std::vector<AccountRow> rows;
    for (const char* name : names) {
        rows.push_back(accountRow(QString::fromLatin1(name)));
    }
    return rows;
}

class OpenReadsOnce : public AppFixture
{
protected:
    void clickMain(const char* name)
    {
        QTest::mouseClick(mainWindow()->findChild<QPushButton*>(QString::fromLatin1(name)),
                          Qt::LeftButton);
    }
    void clickSearch(const char* name)
    {
        ASSERT_NE(m_app->searchDialog(), nullptr);
        QTest::mouseClick(m_app->searchDialog()->findChild<QPushButton*>(QString::fromLatin1(name)),
                          Qt::LeftButton);
    }
};

// Open leaves the results unread; "Find Next" before any search reads every
// account into them and steps through all of them from the second on.
TEST_F(OpenReadsOnce, FindNextBeforeAnySearchStepsThroughEveryAccount)
{
    TestDatabase db(accounts({"alice", "bob", "carol"}));
    openDatabase(db);
    expectResultsUnreadBesideTheBrowser();

    clickMain("CmdSearch");
    QStringList shown;
    for (int i = 0; i < 4; ++i) {
        clickSearch("CmdFindNext");
        shown << mainText("TxtUsername");
    }
    EXPECT_EQ(shown, QStringList({"bob", "carol", "alice", "bob"}));
    EXPECT_TRUE(m_dialogs.messages().empty());
    EXPECT_FALSE(m_app->resultsSource()->readPending());
    EXPECT_EQ(m_app->resultsSource()->recordset().recordCount(), 3);
}

// Cancel in the progress of the first Open: no main window, the dialog stays
// with its texts, nothing is said.
TEST_F(OpenReadsOnce, ACancelledFirstOpenLeavesTheDialog)
{
    TestDatabase db(accounts({"alice", "bob"}), QStringLiteral("pw"));
    ProgressCanceller canceller;
    openWith(db.path(), QStringLiteral("pw"));

    EXPECT_TRUE(canceller.cancelled());
    EXPECT_TRUE(m_dialogs.messages().empty());
    EXPECT_EQ(mainWindow(), nullptr);
    ASSERT_NE(dialog(), nullptr);
    EXPECT_TRUE(dialog()->isVisible());
    EXPECT_EQ(dialogField("Dbpath")->text(), db.path());
    EXPECT_EQ(dialogField("Dbpass")->text(), "pw");
    EXPECT_FALSE(m_app->browserSource().recordset().isOpen());

    // Opening again works as ever.
    QTest::mouseClick(dialogButton("CmdOpen"), Qt::LeftButton);
    settle();
    ASSERT_NE(mainWindow(), nullptr);
    EXPECT_EQ(mainText("TxtUsername"), "alice");
}

// Cancel in the progress of File "Open...": the main window stays on the
// database, the account and the edit it showed; both sources are as they were.
TEST_F(OpenReadsOnce, ACancelledOpenFromTheMenuKeepsTheDatabaseShown)
{
    TestDatabase first(accounts({"alice", "bob"}));
    TestDatabase second(accounts({"xavier", "yvonne", "zoe"}));
    openDatabase(first);
    QTest::mouseClick(mainWindow()->findChild<QToolButton*>(QStringLiteral("MoveNext")),
                      Qt::LeftButton);
    mainWindow()->findChild<QLineEdit*>(QStringLiteral("TxtEmail"))->setText("bob@new.org");
    const std::shared_ptr<Database> shown = m_app->browserSource().recordset().database();

    fileOpen(second.path());
    ProgressCanceller canceller;
    openWith(second.path());

    EXPECT_TRUE(canceller.cancelled());
    EXPECT_TRUE(m_dialogs.messages().empty());
    ASSERT_NE(dialog(), nullptr);
    EXPECT_EQ(dialogField("Dbpath")->text(), second.path());
    EXPECT_EQ(mainText("TxtUsername"), "bob");
    EXPECT_EQ(mainText("TxtEmail"), "bob@new.org");
    const DataSource& browser = m_app->browserSource();
    EXPECT_EQ(browser.connectionString(), first.connectionString());
    EXPECT_EQ(browser.recordset().database(), shown);
    EXPECT_EQ(browser.recordset().recordCount(), 2);
    EXPECT_EQ(browser.recordset().absolutePosition(), 2);
    expectResultsUnreadBesideTheBrowser();
}

} // namespace
} // namespace brackwen::test

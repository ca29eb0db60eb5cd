#include "AppFixture.h"
#include "data/Database.h"
#include "query/QueryBuilder.h"
#include "search/FrmSearch.h"

#include <QComboBox>
#include <QTest>

namespace brackwen::test {
namespace {

using SearchLeavesTheAccount = AppFixture;

// A hit shown in the main window moves the browser off the account on screen:
// its edits are stored first, and when another program changed the account
// meanwhile the operator is asked. Cancel keeps the account and its edits on
// screen; Yes stores them and shows the hit.
TEST_F(SearchLeavesTheAccount, AChangedAccountIsAskedAboutBeforeTheHitIsShown)
{
    TestDatabase db({accountRow(QStringLiteral("alice")), accountRow(QStringLiteral("bob"))});
    openDatabase(db);
    mainWindow()->findChild<QLineEdit*>(QStringLiteral("TxtEmail"))->setText("mine@example.org");
    db.open()->execute(QStringLiteral("UPDATE Accounts SET Email = 'x@example.org' WHERE ID = 1"));

    QTest::mouseClick(mainWindow()->findChild<QPushButton*>(QStringLiteral("CmdSearch")),
                      Qt::LeftButton);
    FrmSearch* search = m_app->searchDialog();
    ASSERT_NE(search, nullptr);
    search->findChild<QLineEdit*>(QStringLiteral("Txtkeyword"))->setText(QStringLiteral("bob"));
    search->findChild<QComboBox*>(QStringLiteral("cbomethod"))->setCurrentIndex(QueryBuilder::Name);
    m_dialogs.queueAnswer(MessageAnswer::Ok); // the number of hits
    m_dialogs.queueAnswer(MessageAnswer::Cancel);
    search->findChild<QPushButton*>(QStringLiteral("cmdfind"))->click();

    ASSERT_EQ(m_dialogs.messages().size(), 2u);
    const auto& question = m_dialogs.messages().back();
    EXPECT_TRUE(
        question.text.contains(QLatin1String("was changed by another program after it was shown")));
    EXPECT_EQ(question.owner, mainWindow());
    EXPECT_EQ(mainText("TxtUsername"), "alice");
    EXPECT_EQ(mainText("TxtEmail"), "mine@example.org");
    EXPECT_EQ(db.rows().front().value(QStringLiteral("Email")).toString(), "x@example.org");

    m_dialogs.queueAnswer(MessageAnswer::Yes);
    search->findChild<QPushButton*>(QStringLiteral("CmdFindNext"))->click();
    EXPECT_EQ(m_dialogs.messages().size(), 3u);
    EXPECT_EQ(mainText("TxtUsername"), "bob");
    EXPECT_EQ(db.rows().front().value(QStringLiteral("Email")).toString(), "mine@example.org");
}

} // namespace
} // namespace brackwen::test

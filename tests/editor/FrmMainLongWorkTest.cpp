#include "MainWindowFixture.h"
#include "support/ProgressCanceller.h"

#include <QAction>
#include <QFile>
#include <QTest>
#include <QTimer>

namespace brackwen::test {
namespace {

constexpr int kAccounts = 10;

// An export or import too short for its progress dialog to appear owns the
// program all the same: clicks and keys that come while it runs (here from a
// timer that fires at the work's first look at the window system) do nothing.
class MainWindowLongWork : public MainWindowFixture
{
protected:
    void SetUp() override
    {
        std::vector<AccountRow> rows;
        for (int i = 1; i <= kAccounts; ++i) {
            rows.push_back(accountRow(QStringLiteral("user%1").arg(i)));
        }
        openWindow(rows);
        browse("MoveNext");
        m_window->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(m_window.get()));
    }

    // Clicks the browser bar, Delete and Save, types into a field and presses
    // a browser key, as soon as the window system is looked at.
    void pressWhileWorking()
    {
        QTimer::singleShot(0, m_window.get(), [this] {
            ++m_pressed;
            browse("MoveFirst");
            browse("MoveLast");
            click("CmdDel");
            QTest::keyClicks(field("TxtEmail"), QStringLiteral("typed"));
            click("CmdUpdate");
            QTest::keyClick(field("TxtEmail"), Qt::Key_Home, Qt::ControlModifier);
        });
    }

    void trigger(const char* action)
    {
        m_window->findChild<QAction*>(QString::fromLatin1(action))->trigger();
    }

    int m_pressed = 0;
};

TEST_F(MainWindowLongWork, ClicksDuringAnExportDoNothing)
{
    const QString path = m_db->filePath(QStringLiteral("out.scp"));
    m_dialogs.queueFile(path);
    pressWhileWorking();

    trigger("MnuFileOutput");

    EXPECT_EQ(m_pressed, 1);
    EXPECT_TRUE(m_dialogs.messages().empty());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray written = file.readAll();
    for (int i = 1; i <= kAccounts; ++i) {
        EXPECT_TRUE(written.contains(QStringLiteral("[user%1]\r\n").arg(i).toLatin1())) << i;
    }
    EXPECT_EQ(written.count("Password="), kAccounts);
    EXPECT_EQ(m_db->rowCount(), kAccounts);
    EXPECT_EQ(text("txtID"), QString::number(kAccounts)); // the export's last row
    EXPECT_EQ(text("TxtEmail"), "user10@example.org");
    // Once the export is over, the window takes clicks again.
    browse("MoveFirst");
    EXPECT_EQ(text("txtID"), "1");
}

TEST_F(MainWindowLongWork, ClicksDuringAnImportDoNothing)
{
    const QString path = m_db->filePath(QStringLiteral("in.scp"));
    {
        QByteArray content;
        for (int i = 1; i <= kAccounts; ++i) {
            content += QStringLiteral("[user%1]\r\nPASSWORD=imported%1\r\n").arg(i).toLatin1();
        }
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(content);
    }
    m_dialogs.queueFile(path);
    pressWhileWorking();

    trigger("MnuFileInput");

    EXPECT_EQ(m_pressed, 1);
    EXPECT_TRUE(m_dialogs.messages().empty());
    ASSERT_EQ(m_db->rowCount(), kAccounts);
    for (int i = 1; i <= kAccounts; ++i) {
        EXPECT_EQ(stored(i, "Password").toString(), QStringLiteral("imported%1").arg(i));
        EXPECT_EQ(stored(i, "Email").toString(), QStringLiteral("user%1@example.org").arg(i));
    }
    EXPECT_EQ(text("txtID"), "1"); // the import shows the first row
    EXPECT_EQ(text("TxtEmail"), "user1@example.org");
}

// Cancel in the progress of Restock: the accounts, the account shown and the
// edits on screen stay as they were, and nothing more is said.
TEST_F(MainWindowLongWork, ACancelledRestockKeepsTheAccountsAndTheEdits)
{
    m_db->insert(accountRow(QStringLiteral("user11")));
    field("TxtEmail")->setText(QStringLiteral("edited@example.org"));
    m_dialogs.queueAnswer(MessageAnswer::Yes); // discard them and read again
    ProgressCanceller canceller;

    click("CmdRestock");

    EXPECT_TRUE(canceller.cancelled());
    EXPECT_EQ(m_dialogs.messages().size(), 1u); // the question alone
    EXPECT_EQ(text("txtID"), "2");
    EXPECT_EQ(text("TxtEmail"), "edited@example.org");
    EXPECT_EQ(m_browser->recordset().recordCount(), kAccounts);

    // Not cancelled, Restock reads the accounts again.
    m_dialogs.queueAnswer(MessageAnswer::Yes);
    click("CmdRestock");
    EXPECT_EQ(m_browser->recordset().recordCount(), kAccounts + 1);
    EXPECT_EQ(text("txtID"), "1");
    EXPECT_EQ(stored(2, "Email").toString(), "user2@example.org");
}

} // namespace
} // namespace brackwen::test

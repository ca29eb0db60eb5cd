#include "history/FrmHistory.h"

#include "MainWindowFixture.h"
#include "data/Database.h"
#include "history/FrmRecentChanges.h"
#include "history/HistoryTable.h"
#include "support/HistoryRecords.h"

namespace brackwen::test {
namespace {

constexpr int kConflictStyle = 48 + 3 + 512; // warning, Yes/No/Cancel, Cancel the default

class HistoryWindows : public MainWindowFixture
{
protected:
    // Saves a new e-mail for the account on screen (alice).
    void saveEmail(const QString& email)
    {
        field("TxtEmail")->setText(email);
        click("CmdUpdate");
    }

    std::vector<HistoryRecord> records() const { return historyRecords(*m_db->open()); }

    // Selects the line of the table with that record ID.
    static void select(HistoryTable& table, qint64 id)
    {
        for (int i = 0; i < table.topLevelItemCount(); ++i) {
            if (table.records()[std::size_t(i)].id == id) {
                table.topLevelItem(i)->setSelected(true);
            }
        }
    }
};

// Put Back writes the value the selected change replaced through Save, and is
// itself recorded as a change made in the window.
TEST_F(HistoryWindows, PutBackWritesTheOldValueThroughSave)
{
    const QString before = stored(1, QStringLiteral("Email")).toString();
    saveEmail(QStringLiteral("typo@example.org"));
    ASSERT_EQ(records().size(), 1u);

    m_window->showHistory();
    FrmHistory* history = m_window->historyDialog();
    ASSERT_NE(history, nullptr);
    ASSERT_EQ(history->table().topLevelItemCount(), 1);
    select(history->table(), records().front().id);
    history->findChild<QPushButton*>(QStringLiteral("CmdPutBack"))->click();

    EXPECT_TRUE(m_dialogs.messages().empty());
    EXPECT_EQ(stored(1, QStringLiteral("Email")).toString(), before);
    EXPECT_EQ(text("TxtEmail"), before);
    const std::vector<HistoryRecord> after = records();
    ASSERT_EQ(after.size(), 2u);
    EXPECT_EQ(after[0].how, "window");
    EXPECT_EQ(after[0].changes.at(0).newValue, QStringLiteral("t:") + before);
    EXPECT_EQ(history->table().topLevelItemCount(), 2);
}

// When another program changed the account after it was shown, Put Back asks
// as Save does; Yes writes the old value over the other program's.
TEST_F(HistoryWindows, PutBackThroughAConflictAsks)
{
    const QString before = stored(1, QStringLiteral("Email")).toString();
    saveEmail(QStringLiteral("typo@example.org"));
    m_window->showHistory();
    FrmHistory* history = m_window->historyDialog();
    ASSERT_NE(history, nullptr);
    m_db->open()->execute(
        QStringLiteral("UPDATE Accounts SET Email = 'web@example.org' WHERE ID = 1"));
    select(history->table(), records().front().id);
    m_dialogs.queueAnswer(MessageAnswer::Yes);
    history->findChild<QPushButton*>(QStringLiteral("CmdPutBack"))->click();

    ASSERT_EQ(m_dialogs.messages().size(), 1u);
    EXPECT_EQ(m_dialogs.messages().front().style, kConflictStyle);
    EXPECT_EQ(stored(1, QStringLiteral("Email")).toString(), before);
}

// A deleted account is put back from Recent Changes with its old ID and its
// recorded values.
TEST_F(HistoryWindows, RecentChangesPutsBackADeletedAccount)
{
    click("CmdDel");
    ASSERT_EQ(m_db->rowCount(), 2);
    m_window->showRecentChanges();
    FrmRecentChanges* recent = m_window->recentChangesDialog();
    ASSERT_NE(recent, nullptr);
    ASSERT_EQ(recent->table().topLevelItemCount(), 1);
    EXPECT_EQ(recent->table().records().front().how, "delete");
    select(recent->table(), records().front().id);
    recent->findChild<QPushButton*>(QStringLiteral("CmdRestore"))->click();

    ASSERT_EQ(m_dialogs.messages().size(), 1u);
    EXPECT_TRUE(m_dialogs.messages().front().text.contains(QLatin1String("old ID 1")))
        << m_dialogs.messages().front().text.toStdString();
    EXPECT_EQ(stored(1, QStringLiteral("Username")).toString(), "alice");
    EXPECT_EQ(records().front().how, "window");
}

} // namespace
} // namespace brackwen::test

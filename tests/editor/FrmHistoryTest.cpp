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

// Put Back writes exactly the values the selected change replaced, none of
// Save's defaults (the sign-up date Save stamped goes back to empty), and is
// itself recorded as a change made in the window.
TEST_F(HistoryWindows, PutBackWritesExactlyTheValuesTheChangeReplaced)
{
    // An account without a sign-up date, which Save stamps.
    std::vector<AccountRow> rows = threeAccounts();
    rows[0].remove(QStringLiteral("Signdate"));
    openWindow(rows);
    const QString before = stored(1, QStringLiteral("Email")).toString();
    ASSERT_TRUE(stored(1, QStringLiteral("Signdate")).isNull());
    saveEmail(QStringLiteral("typo@example.org"));
    ASSERT_EQ(records().size(), 1u);
    ASSERT_FALSE(stored(1, QStringLiteral("Signdate")).isNull());

    m_window->showHistory();
    FrmHistory* history = m_window->historyDialog();
    ASSERT_NE(history, nullptr);
    ASSERT_EQ(history->table().topLevelItemCount(), 1);
    select(history->table(), records().front().id);
    history->findChild<QPushButton*>(QStringLiteral("CmdPutBack"))->click();

    EXPECT_TRUE(m_dialogs.messages().empty());
    EXPECT_EQ(stored(1, QStringLiteral("Email")).toString(), before);
    EXPECT_TRUE(stored(1, QStringLiteral("Signdate")).isNull());
    EXPECT_EQ(text("TxtEmail"), before);
    const std::vector<HistoryRecord> after = records();
    ASSERT_EQ(after.size(), 2u);
    EXPECT_EQ(after[0].how, "window");
    ASSERT_EQ(after[0].changes.size(), after[1].changes.size());
    for (std::size_t i = 0; i < after[0].changes.size(); ++i) {
        EXPECT_EQ(after[0].changes[i].column, after[1].changes[i].column);
        EXPECT_EQ(after[0].changes[i].newValue, after[1].changes[i].oldValue);
    }
    EXPECT_EQ(history->table().topLevelItemCount(), 2);
}

// An edit typed on screen and not saved is never written with the values put
// back: Put Back asks first; No drops it, Cancel puts nothing back, Yes saves
// it as a change of its own.
TEST_F(HistoryWindows, PutBackAsksAboutAnUnsavedEditAndNeverWritesItWithTheValues)
{
    const QString before = stored(1, QStringLiteral("Email")).toString();
    saveEmail(QStringLiteral("typo@example.org"));
    const qint64 typo = records().front().id;
    m_window->showHistory();
    FrmHistory* history = m_window->historyDialog();
    ASSERT_NE(history, nullptr);
    QPushButton* putBack = history->findChild<QPushButton*>(QStringLiteral("CmdPutBack"));

    field("txtlang")->setText(QStringLiteral("DEU"));
    select(history->table(), typo);
    m_dialogs.queueAnswer(MessageAnswer::Cancel);
    putBack->click();
    ASSERT_EQ(m_dialogs.messages().size(), 1u);
    EXPECT_TRUE(m_dialogs.messages().back().text.contains(QLatin1String("not saved")));
    EXPECT_EQ(stored(1, QStringLiteral("Email")).toString(), "typo@example.org");
    EXPECT_EQ(records().size(), 1u);
    EXPECT_EQ(text("txtlang"), "DEU");

    select(history->table(), typo);
    m_dialogs.queueAnswer(MessageAnswer::No);
    putBack->click();
    EXPECT_EQ(m_dialogs.messages().size(), 2u);
    EXPECT_EQ(stored(1, QStringLiteral("Email")).toString(), before);
    EXPECT_NE(stored(1, QStringLiteral("Lang")).toString(), "DEU");
    EXPECT_NE(text("txtlang"), "DEU");
    ASSERT_EQ(records().size(), 2u);
    for (const ColumnChange& change : records().front().changes) {
        EXPECT_NE(change.column, QStringLiteral("Lang"));
    }

    field("txtlang")->setText(QStringLiteral("FRA"));
    select(history->table(), records().front().id);
    m_dialogs.queueAnswer(MessageAnswer::Yes);
    putBack->click();
    EXPECT_EQ(stored(1, QStringLiteral("Lang")).toString(), "FRA");
    EXPECT_EQ(stored(1, QStringLiteral("Email")).toString(), "typo@example.org");
    const std::vector<HistoryRecord> after = records();
    ASSERT_EQ(after.size(), 4u);
    // The save of the edit, then the values put back, each a record.
    ASSERT_EQ(after[0].changes.size(), 1u);
    EXPECT_EQ(after[0].changes[0].column, QStringLiteral("Email"));
}

// Putting back an older change whose column a later change, not selected,
// changed again says so and asks; No writes nothing.
TEST_F(HistoryWindows, PutBackOfAChangeALaterOneOverwroteAsks)
{
    const QString before = stored(1, QStringLiteral("Email")).toString();
    saveEmail(QStringLiteral("first@example.org"));
    const qint64 first = records().front().id;
    saveEmail(QStringLiteral("second@example.org"));
    m_window->showHistory();
    FrmHistory* history = m_window->historyDialog();
    ASSERT_NE(history, nullptr);
    QPushButton* putBack = history->findChild<QPushButton*>(QStringLiteral("CmdPutBack"));

    select(history->table(), first);
    m_dialogs.queueAnswer(MessageAnswer::No);
    putBack->click();
    ASSERT_EQ(m_dialogs.messages().size(), 1u);
    EXPECT_TRUE(m_dialogs.messages().back().text.contains(QLatin1String("Email")))
        << m_dialogs.messages().back().text.toStdString();
    EXPECT_EQ(stored(1, QStringLiteral("Email")).toString(), "second@example.org");
    EXPECT_EQ(records().size(), 2u);

    select(history->table(), first);
    m_dialogs.queueAnswer(MessageAnswer::Yes);
    putBack->click();
    EXPECT_EQ(stored(1, QStringLiteral("Email")).toString(), before);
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

// The first save to a database without the history's table adds the table
// and says so once, as the command line does.
TEST_F(HistoryWindows, TheFirstSaveWithoutTheTableSaysItWasAdded)
{
    m_db->open()->executeScript(QStringLiteral("DROP TABLE IF EXISTS AccountHistory"));
    saveEmail(QStringLiteral("new@example.org"));
    ASSERT_EQ(m_dialogs.messages().size(), 1u);
    EXPECT_TRUE(m_dialogs.messages().front().text.contains(QLatin1String("AccountHistory")))
        << m_dialogs.messages().front().text.toStdString();
    EXPECT_EQ(records().size(), 1u);

    saveEmail(QStringLiteral("newer@example.org"));
    EXPECT_EQ(m_dialogs.messages().size(), 1u);
    EXPECT_EQ(records().size(), 2u);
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

    // The same record again finds its account back already.
    select(recent->table(), records().back().id);
    ASSERT_EQ(recent->table().selectedRecords().size(), 1u);
    ASSERT_EQ(recent->table().selectedRecords().front().how, "delete");
    recent->findChild<QPushButton*>(QStringLiteral("CmdRestore"))->click();
    ASSERT_EQ(m_dialogs.messages().size(), 2u);
    EXPECT_TRUE(m_dialogs.messages().back().text.contains(QLatin1String("back already")))
        << m_dialogs.messages().back().text.toStdString();
    EXPECT_EQ(m_db->rowCount(), 3);
}

} // namespace
} // namespace brackwen::test

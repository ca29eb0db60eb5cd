#include "MainWindowFixture.h"
#include "model/SaveChecks.h"

#include <QAction>
#include <QTest>

namespace brackwen::test {
namespace {

using MainWindowSave = MainWindowFixture;

// A new account saved with only the required texts gets every default and its
// ID, stays current, and is stored.
TEST_F(MainWindowSave, NewAccountGetsDefaultsAndAnId)
{
    click("CmdAddNew");
    field("TxtUsername")->setText(QStringLiteral("erin"));
    field("TxtPassword")->setText(QStringLiteral("erin-pw"));
    field("TxtEmail")->setText(QStringLiteral("erin@example.org"));

    click("CmdUpdate");

    EXPECT_TRUE(m_dialogs.messages().empty());
    EXPECT_EQ(text("txtID"), "4");
    EXPECT_EQ(text("TxtSignupDate"), "12/13/2026");
    EXPECT_EQ(text("txtlastconnectdate"), "12/13/2026");
    EXPECT_EQ(text("txtlastip"), "127.0.0.1");
    EXPECT_EQ(text("txtlang"), "ENU");
    EXPECT_EQ(text("txtage"), "14");
    ASSERT_EQ(m_db->rowCount(), 4);
    EXPECT_EQ(stored(4, "Username").toString(), "erin");
    EXPECT_EQ(stored(4, "Signdate").toString(), "2026-12-13 00:00:00");
    EXPECT_EQ(stored(4, "LastIP").toString(), "127.0.0.1");
    EXPECT_EQ(stored(4, "Lang").toString(), "ENU");
    EXPECT_EQ(stored(4, "Age").toLongLong(), 14);
}

// Save stores the current row and re-reads every row without moving.
TEST_F(MainWindowSave, StoresAndStaysOnTheRow)
{
    browse("MoveNext");
    field("TxtEmail")->setText(QStringLiteral("robert@example.org"));
    // Changed behind the window's back: Save's re-read shows it.
    m_db->open()->execute(QStringLiteral("UPDATE Accounts SET Lang = ? WHERE ID = 3"),
                          {QStringLiteral("DEU")});

    click("CmdUpdate");

    EXPECT_TRUE(m_dialogs.messages().empty());
    EXPECT_EQ(text("txtID"), "2");
    EXPECT_EQ(stored(2, "Email").toString(), "robert@example.org");
    EXPECT_EQ(stored(2, "Age").toLongLong(), 14);
    browse("MoveNext");
    EXPECT_EQ(text("txtlang"), "DEU");
}

// A stop shows its message and stores nothing; the sign-up date stays rewritten
// on screen and reaches the row with the next move.
TEST_F(MainWindowSave, RefusedPlevelStoresNothing)
{
    field("TxtSignupDate")->setText(QStringLiteral("2025-06-01 08:00:00"));
    field("TxtPlevel")->setText(QStringLiteral("300"));
    field("txtlastip")->clear();

    click("CmdUpdate");

    ASSERT_EQ(m_dialogs.messages().size(), 1u);
    EXPECT_EQ(m_dialogs.messages().front().text, plevelMessage().text);
    EXPECT_EQ(m_dialogs.messages().front().style, 64);
    EXPECT_EQ(text("TxtSignupDate"), "6/1/2025 8:00:00 AM");
    EXPECT_EQ(text("txtlastip"), "");
    EXPECT_EQ(stored(1, "plevel").toLongLong(), 1);
    EXPECT_EQ(stored(1, "Signdate").toString(), "2024-01-15 10:30:00");

    field("TxtPlevel")->setText(QStringLiteral("3"));
    browse("MoveNext");
    EXPECT_EQ(stored(1, "Signdate").toString(), "2025-06-01 08:00:00");
}

// The age check: a non-numeric age is refused before
// anything is written, an empty one becomes 14.
TEST_F(MainWindowSave, AgeThatIsNotANumberIsRefused)
{
    field("txtage")->setText(QStringLiteral("old"));
    field("txtlang")->clear();

    click("CmdUpdate");

    ASSERT_EQ(m_dialogs.messages().size(), 1u);
    EXPECT_EQ(m_dialogs.messages().front().text, ageMessage().text);
    EXPECT_EQ(m_dialogs.messages().front().style, 64);
    EXPECT_EQ(m_dialogs.messages().front().title, QStringLiteral("Brackwen Account Management"));
    EXPECT_EQ(text("txtlang"), "");
    EXPECT_FALSE(stored(1, "Age").isValid());
    EXPECT_EQ(stored(1, "Lang").toString(), "ENU");
}

// A name another account holds in any case is refused, as the server would
// keep only one of them; nothing is stored and the fields stay as typed.
TEST_F(MainWindowSave, UsernameAnotherAccountHoldsInAnyCaseIsRefused)
{
    browse("MoveNext"); // bob
    field("TxtUsername")->setText(QStringLiteral("ALICE"));
    field("txtlang")->setText(QStringLiteral("DEU"));

    click("CmdUpdate");

    ASSERT_EQ(m_dialogs.messages().size(), 1u);
    EXPECT_EQ(m_dialogs.messages().front().text, usernameTakenMessage(1).text);
    EXPECT_EQ(m_dialogs.messages().front().style, 64);
    EXPECT_EQ(text("TxtUsername"), "ALICE");
    EXPECT_EQ(stored(2, "Username").toString(), "bob");
    EXPECT_EQ(stored(2, "Lang").toString(), "ENU");

    // The account's own name in another case is its own.
    field("TxtUsername")->setText(QStringLiteral("Bob"));
    click("CmdUpdate");
    EXPECT_EQ(m_dialogs.messages().size(), 1u);
    EXPECT_EQ(stored(2, "Username").toString(), "Bob");
}

// Text an account file cannot carry is refused before anything is stored.
TEST_F(MainWindowSave, TextAnAccountFileCannotCarryIsRefused)
{
    field("txtlastip")->setText(QStringLiteral("10.0.0.1\x0b"));

    click("CmdUpdate");

    ASSERT_EQ(m_dialogs.messages().size(), 1u);
    EXPECT_EQ(m_dialogs.messages().front().text, fileTextMessage(QStringLiteral("Last IP")).text);
    EXPECT_EQ(stored(1, "LastIP").toString(), "192.0.2.17");
}

// File "Save Changes" is Save; File "Exit" closes the window like "&Exit".
TEST_F(MainWindowSave, FileMenuSaveAndExitWork)
{
    field("TxtPassword")->setText(QStringLiteral("abc"));
    m_window->findChild<QAction*>(QStringLiteral("MnuFileSave"))->trigger();
    ASSERT_EQ(m_dialogs.messages().size(), 1u);
    EXPECT_EQ(m_dialogs.messages().front().text, passwordMessage().text);

    field("TxtPassword")->setText(QStringLiteral("abcd"));
    m_window->findChild<QAction*>(QStringLiteral("MnuFileSave"))->trigger();
    EXPECT_EQ(m_dialogs.messages().size(), 1u);
    EXPECT_EQ(stored(1, "Password").toString(), "abcd");

    m_window->findChild<QAction*>(QStringLiteral("MnuFileExit"))->trigger();
    EXPECT_FALSE(m_window->isVisible());
}

// A date from before 1950 is shown with its four-digit year, so that storing
// the row (Save rewrites the sign-up date from its field) keeps its century.
TEST_F(MainWindowSave, AnUntouchedOldDateKeepsItsCentury)
{
    AccountRow row = accountRow(QStringLiteral("elder"));
    row.insert(QStringLiteral("Signdate"), QStringLiteral("1940-01-01 00:00:00"));
    row.insert(QStringLiteral("LastConnectDate"), QStringLiteral("1949-12-31 23:00:00"));
    openWindow({row});
    EXPECT_EQ(text("TxtSignupDate"), "1/1/1940");
    EXPECT_EQ(text("txtlastconnectdate"), "12/31/1949 11:00:00 PM");

    field("TxtEmail")->setText(QStringLiteral("elder@example.org"));
    click("CmdUpdate");

    EXPECT_TRUE(m_dialogs.messages().empty());
    EXPECT_EQ(stored(1, "Signdate").toString(), "1940-01-01 00:00:00");
    EXPECT_EQ(stored(1, "LastConnectDate").toString(), "1949-12-31 23:00:00");
    EXPECT_EQ(text("TxtSignupDate"), "1/1/1940");
}

// Dates typed as people write them are stored.
TEST_F(MainWindowSave, TypedDatesAreStored)
{
    field("TxtSignupDate")->setText(QStringLiteral("12/13/2026"));
    field("txtlastconnectdate")->setText(QStringLiteral("12/14/2026 21:05"));
    click("CmdUpdate");
    EXPECT_TRUE(m_dialogs.messages().empty());
    EXPECT_EQ(stored(1, "Signdate").toString(), "2026-12-13 00:00:00");
    EXPECT_EQ(stored(1, "LastConnectDate").toString(), "2026-12-14 21:05:00");
    EXPECT_EQ(text("txtlastconnectdate"), "12/14/2026 9:05:00 PM");
}

// Dates in ISO form are stored in any locale, the C locale included, and what
// Save shows in their fields is saved again as it stands.
TEST_F(MainWindowSave, IsoDatesAreStoredInTheCLocale)
{
    const QLocale before;
    QLocale::setDefault(QLocale::c());
    m_registry.setLocale(QLocale::c());
    openWindow(threeAccounts());
    QLocale::setDefault(before);

    field("TxtSignupDate")->setText(QStringLiteral("2026-12-13"));
    field("txtlastconnectdate")->setText(QStringLiteral("2026-12-14 21:05"));
    click("CmdUpdate");
    EXPECT_TRUE(m_dialogs.messages().empty()) << m_dialogs.messages().front().text.toStdString();
    EXPECT_EQ(stored(1, "Signdate").toString(), "2026-12-13 00:00:00");
    EXPECT_EQ(stored(1, "LastConnectDate").toString(), "2026-12-14 21:05:00");
    EXPECT_EQ(text("TxtSignupDate"), "13 Dec 2026");

    field("TxtEmail")->setText(QStringLiteral("again@example.org"));
    click("CmdUpdate");
    EXPECT_TRUE(m_dialogs.messages().empty());
    EXPECT_EQ(stored(1, "Signdate").toString(), "2026-12-13 00:00:00");
    EXPECT_EQ(stored(1, "Email").toString(), "again@example.org");
}

} // namespace
} // namespace brackwen::test

/*
 * Tests how the main window binds account rows to its fields: what each field shows, how typed or
 * code-set edits reach the stored row, and how the browser bar, Create New, Delete, Restock and
 * the password toggle change what is shown. Tests that do not call openWindow use the rows the
 * fixture opened, with the account with ID 1 (alice) on screen. stored(id, column) reads the
 * database, so it shows what was actually written. m_dialogs records every message, and most tests
 * end by checking that none was shown.
 */
#include "MainWindowFixture.h"

#include <QAction>
#include <QLineEdit>
#include <QTest>

namespace brackwen::test {
namespace {

using MainWindowBinding = MainWindowFixture;

TEST_F(MainWindowBinding, ShowsTheFirstRowInEveryField)
{
    EXPECT_EQ(text("txtID"), "1");
    EXPECT_EQ(text("TxtUsername"), "alice");
    EXPECT_EQ(text("TxtPassword"), "secret");
    // Dates show as month/day/year with a 12-hour clock and seconds.
    EXPECT_EQ(text("TxtSignupDate"), "1/15/2024 10:30:00 AM");
    EXPECT_EQ(text("TxtPlevel"), "1");
    EXPECT_EQ(text("TxtEmail"), "alice@example.org");
    EXPECT_EQ(text("Txtustatus"), "1");
    EXPECT_EQ(text("txttotalconnecttime"), "120");
    EXPECT_EQ(text("txtlastconnectdate"), "3/7/2024 9:15:02 PM");
    EXPECT_EQ(text("txtlastip"), "192.0.2.17");
    EXPECT_EQ(text("txtlang"), "ENU");
    // Null columns show empty.
    EXPECT_EQ(text("txtage"), "");
    EXPECT_EQ(text("txticq"), "");
    EXPECT_EQ(text("txtaol"), "");
    // A null Sex selects no gender item, so the index is -1.
    EXPECT_EQ(gender()->currentIndex(), -1);
    // The ID field is disabled, so the operator cannot edit the key.
    EXPECT_FALSE(field("txtID")->isEnabled());
}

// cboGender shows the item whose text equals the stored value, and no item for
// anything else.
TEST_F(MainWindowBinding, GenderShowsOnlyExactItems)
{
    // Matching is exact and case-sensitive: "male" finds no item, and null and empty values select
    // nothing.
    const struct
    {
        QVariant sex;
        int index;
    } cases[] = {{QStringLiteral("Male"), 0},
                 {QStringLiteral("Female"), 1},
                 {QStringLiteral("male"), -1},
                 {QStringLiteral("Other"), -1},
                 {QVariant(), -1},
                 {QStringLiteral(""), -1}};
    std::vector<AccountRow> rows;
    for (const auto& c : cases) {
        // Names are unique in a new database.
        AccountRow row = accountRow(QStringLiteral("user%1").arg(rows.size()));
        row.insert(QStringLiteral("Sex"), c.sex);
        rows.push_back(row);
    }
    // openWindow replaces the fixture's rows with these six and shows the first.
    openWindow(rows);
    for (const auto& c : cases) {
        // Streaming the Sex value names the failing case in the output.
        EXPECT_EQ(gender()->currentIndex(), c.index) << c.sex.toString().toStdString();
        // The last MoveNext stays on the last row, as BrowserBarMovesAndStaysAtBothEnds checks.
        browse("MoveNext");
    }
    EXPECT_TRUE(m_dialogs.messages().empty());
}

// Numbers show as plain decimals, whatever the column's declared kind.
TEST_F(MainWindowBinding, NumbersShowAsPlainDecimals)
{
    AccountRow row = accountRow(QStringLiteral("dave"));
    row.insert(QStringLiteral("Age"), 42);
    row.insert(QStringLiteral("TotalConnectTime"), 1000000);
    row.insert(QStringLiteral("ICQ"), 123456789);
    openWindow({row});
    EXPECT_EQ(text("txtage"), "42");
    EXPECT_EQ(text("txttotalconnecttime"), "1000000");
    EXPECT_EQ(text("txticq"), "123456789");
}

// A value longer than its field shows its beginning, on every row shown.
TEST_F(MainWindowBinding, ALongValueShowsItsBeginning)
{
    const QString email = QStringLiteral("a.very.long.address.of.a.player.who.likes.long.names") +
                          QStringLiteral("@mail.example.org");
    AccountRow first = accountRow(QStringLiteral("erin"));
    first.insert(QStringLiteral("Email"), email);
    AccountRow second = accountRow(QStringLiteral("frank"));
    second.insert(QStringLiteral("Email"), QStringLiteral("x") + email);
    openWindow({first, second});
    // ASSERT because the lines below dereference the field.
    auto* field = qobject_cast<QLineEdit*>(this->field("TxtEmail"));
    ASSERT_NE(field, nullptr);
    EXPECT_EQ(field->text(), email);
    // A cursor at 0 keeps the beginning of the text visible.
    EXPECT_EQ(field->cursorPosition(), 0);
    browse("MoveNext");
    EXPECT_EQ(field->cursorPosition(), 0);
}

// Typed text and text set by code both reach the row, stored on leaving it.
TEST_F(MainWindowBinding, EditsReachTheRowWhenTheBrowserLeavesIt)
{
    // selectAll makes the typed text replace the old e-mail instead of adding to it.
    field("TxtEmail")->selectAll();
    QTest::keyClicks(field("TxtEmail"), QStringLiteral("new@example.org"));
    field("txtage")->setText(QStringLiteral("33"));
    gender()->setCurrentIndex(1);
    field("txtlastconnectdate")->setText(QStringLiteral("12/24/26 6:00:00 PM"));

    // Leaving row 1 is what stores the edits; nothing is written before this.
    browse("MoveNext");

    EXPECT_EQ(text("txtID"), "2");
    EXPECT_EQ(stored(1, "Email").toString(), "new@example.org");
    EXPECT_EQ(stored(1, "Age").toLongLong(), 33);
    EXPECT_EQ(stored(1, "Sex").toString(), "Female");
    EXPECT_EQ(stored(1, "LastConnectDate").toString(), "2026-12-24 18:00:00");
    EXPECT_TRUE(m_dialogs.messages().empty());

    // Coming back shows the values read from the stored row.
    browse("MovePrevious");
    EXPECT_EQ(text("TxtEmail"), "new@example.org");
    EXPECT_EQ(gender()->currentIndex(), 1);
}

// Each move of the browser bar, and the ends where it stays.
TEST_F(MainWindowBinding, BrowserBarMovesAndStaysAtBothEnds)
{
    const struct
    {
        const char* button;
        const char* id;
    } steps[] = {
        {"MovePrevious", "1"},                                        // already at the first row
        {"MoveNext", "2"},     {"MoveNext", "3"},  {"MoveNext", "3"}, // already at the last row
        {"MovePrevious", "2"}, {"MoveFirst", "1"}, {"MoveLast", "3"},
        {"MoveLast", "3"},     {"MoveFirst", "1"}, {"MoveFirst", "1"},
    };
    for (const auto& step : steps) {
        browse(step.button);
        EXPECT_EQ(text("txtID"), step.id) << step.button;
        // A non-empty name shows a row was loaded, not a cleared form.
        EXPECT_EQ(text("TxtUsername").isEmpty(), false) << step.button;
    }
    EXPECT_TRUE(m_dialogs.messages().empty());
}

// Create New clears the fields but adds no row: the count stays 3 until the browser leaves the new
// row, which then gets ID 4.
TEST_F(MainWindowBinding, CreateNewThenMoveStoresTheRowWithAnId)
{
    browse("MoveLast");
    click("CmdAddNew");
    for (const char* name : {"txtID", "TxtUsername", "TxtPassword", "TxtSignupDate", "TxtEmail",
                             "txtlang", "txtage"}) {
        EXPECT_EQ(text(name), "") << name;
    }
    QTest::keyClicks(field("TxtUsername"), QStringLiteral("erin"));
    QTest::keyClicks(field("TxtPlevel"), QStringLiteral("2"));
    EXPECT_EQ(m_db->rowCount(), 3);

    browse("MoveFirst");
    // ASSERT because stored(4, ...) needs the fourth row to exist.
    ASSERT_EQ(m_db->rowCount(), 4);
    EXPECT_EQ(stored(4, "Username").toString(), "erin");
    EXPECT_EQ(stored(4, "plevel").toLongLong(), 2);

    browse("MoveLast");
    EXPECT_EQ(text("txtID"), "4");
    EXPECT_EQ(text("TxtUsername"), "erin");
    EXPECT_TRUE(m_dialogs.messages().empty());
}

TEST_F(MainWindowBinding, DeleteRemovesTheRowAtOnceAndShowsTheFirst)
{
    browse("MoveNext");
    // From row 2 (bob), Delete removes the row at once, with no move, and shows ID 1.
    click("CmdDel");
    EXPECT_EQ(m_db->rowCount(), 2);
    EXPECT_EQ(text("txtID"), "1");
    // The window's record set drops the row too, not only the table.
    EXPECT_EQ(m_browser->recordset().recordCount(), 2);
    for (const QVariantMap& row : m_db->rows()) {
        EXPECT_NE(row.value(QStringLiteral("Username")).toString(), "bob");
    }
    EXPECT_TRUE(m_dialogs.messages().empty());
}

TEST_F(MainWindowBinding, RestockReadsTheRowsAgainAndShowsTheFirst)
{
    browse("MoveLast");
    // This insert goes straight to the database, so the record set does not see it until Restock
    // reads the rows again.
    m_db->insert(accountRow(QStringLiteral("frank")));
    click("CmdRestock");
    EXPECT_EQ(text("txtID"), "1");
    EXPECT_EQ(m_browser->recordset().recordCount(), 4);
    browse("MoveLast");
    EXPECT_EQ(text("TxtUsername"), "frank");
}

// The password is masked; the toggle in the field shows it, and a new row is
// masked again.
TEST_F(MainWindowBinding, PasswordMaskedWithToggle)
{
    QLineEdit* password = field("TxtPassword");
    // The toggle may be a child object or only one of the field's actions, so both places are
    // searched.
    auto* toggle = password->findChild<QAction*>(QStringLiteral("ShowPassword"));
    if (!toggle) {
        const auto actions = password->actions();
        for (QAction* a : actions) {
            if (a->objectName() == QLatin1String("ShowPassword")) {
                toggle = a;
            }
        }
    }
    ASSERT_NE(toggle, nullptr);
    EXPECT_EQ(password->echoMode(), QLineEdit::Password);
    toggle->trigger();
    EXPECT_EQ(password->echoMode(), QLineEdit::Normal);
    // Moving to another row masks the password again and unchecks the toggle.
    browse("MoveNext");
    EXPECT_EQ(password->echoMode(), QLineEdit::Password);
    EXPECT_FALSE(toggle->isChecked());
}

} // namespace
} // namespace brackwen::test

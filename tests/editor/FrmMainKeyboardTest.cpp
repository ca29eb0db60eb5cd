#include "MainWindowFixture.h"

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QMenuBar>
#include <QTest>
#include <ostream>

namespace brackwen::test {
namespace {

// The main window worked from the keyboard, as the active window with the
// focus in a field.
class MainWindowKeyboard : public MainWindowFixture
{
protected:
    void SetUp() override
    {
        MainWindowFixture::SetUp();
        m_window->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(m_window.get()));
        field("TxtEmail")->setFocus();
    }

    QMenu* fileMenu() const { return m_window->findChild<QMenu*>(QStringLiteral("MnuFile")); }
};

struct BrowseKey
{
    const char* name;
    Qt::Key key;
    const char* button; // the browser bar button the key presses
    const char* id;     // the account shown afterwards, starting from the second
};

void PrintTo(const BrowseKey& c, std::ostream* os)
{
    *os << c.name;
}

class BrowserBarKeys : public MainWindowKeyboard, public ::testing::WithParamInterface<BrowseKey>
{
};

// Each browser bar move has a key that works while a field has the focus, and
// the button's tooltip names it.
TEST_P(BrowserBarKeys, MoveTheBrowserFromAField)
{
    const BrowseKey& c = GetParam();
    browse("MoveNext");
    QLineEdit* email = field("TxtEmail");
    email->setFocus();

    QTest::keyClick(email, c.key, Qt::ControlModifier);

    EXPECT_EQ(text("txtID"), c.id);
    EXPECT_TRUE(m_dialogs.messages().empty());
    auto* button = m_window->findChild<QToolButton*>(QString::fromLatin1(c.button));
    ASSERT_NE(button, nullptr);
    EXPECT_TRUE(button->toolTip().endsWith(QStringLiteral("(%1)").arg(QString::fromLatin1(c.name))))
        << button->toolTip().toStdString();
    // The tooltip also says where the browser stands now.
    EXPECT_TRUE(button->toolTip().startsWith(
        QStringLiteral("Account %1 of 3\n").arg(QString::fromLatin1(c.id))))
        << button->toolTip().toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    Keys, BrowserBarKeys,
    ::testing::Values(BrowseKey{"Ctrl+Home", Qt::Key_Home, "MoveFirst", "1"},
                      BrowseKey{"Ctrl+PgUp", Qt::Key_PageUp, "MovePrevious", "1"},
                      BrowseKey{"Ctrl+PgDown", Qt::Key_PageDown, "MoveNext", "3"},
                      BrowseKey{"Ctrl+End", Qt::Key_End, "MoveLast", "3"}));

// A key move stores the edits like a click does.
TEST_F(MainWindowKeyboard, AKeyMoveStoresTheEdits)
{
    QLineEdit* email = field("TxtEmail");
    email->selectAll();
    QTest::keyClicks(email, QStringLiteral("keys@example.org"));
    QTest::keyClick(email, Qt::Key_End, Qt::ControlModifier);
    EXPECT_EQ(text("txtID"), "3");
    EXPECT_EQ(stored(1, "Email").toString(), "keys@example.org");
}

struct MenuKey
{
    const char* name;
    Qt::Key key;
    Qt::KeyboardModifiers modifiers;
};

void PrintTo(const MenuKey& c, std::ostream* os)
{
    *os << c.name;
}

class FileMenuKeys : public MainWindowKeyboard, public ::testing::WithParamInterface<MenuKey>
{
};

// "File" carries its access key: Alt+F in a field opens the menu instead of
// typing "f", and so does F10.
TEST_P(FileMenuKeys, OpenTheFileMenuFromAField)
{
    const MenuKey& c = GetParam();
    EXPECT_EQ(fileMenu()->title(), "&File");
    QTest::keyClick(field("TxtEmail"), c.key, c.modifiers);
    EXPECT_TRUE(QTest::qWaitFor([this] { return fileMenu()->isVisible(); }));
    EXPECT_EQ(text("TxtEmail"), "alice@example.org");
}

INSTANTIATE_TEST_SUITE_P(Keys, FileMenuKeys,
                         ::testing::Values(MenuKey{"Alt+F", Qt::Key_F, Qt::AltModifier},
                                           MenuKey{"F10", Qt::Key_F10, Qt::NoModifier}));

// The password's reveal toggle has a key, named in its tooltip.
TEST_F(MainWindowKeyboard, RevealTogglesWithItsKey)
{
    QLineEdit* password = field("TxtPassword");
    QAction* toggle = nullptr;
    for (QAction* action : password->actions()) {
        if (action->objectName() == QLatin1String("ShowPassword")) {
            toggle = action;
        }
    }
    ASSERT_NE(toggle, nullptr);
    EXPECT_EQ(toggle->toolTip(), "Show password (Ctrl+H)");
    password->setFocus();
    QTest::keyClick(password, Qt::Key_H, Qt::ControlModifier);
    EXPECT_EQ(password->echoMode(), QLineEdit::Normal);
    EXPECT_EQ(password->text(), "secret");
    QTest::keyClick(password, Qt::Key_H, Qt::ControlModifier);
    EXPECT_EQ(password->echoMode(), QLineEdit::Password);
}

// "Create New" puts the focus in the name field, ready for typing.
TEST_F(MainWindowKeyboard, CreateNewFocusesTheUsername)
{
    click("CmdAddNew");
    EXPECT_EQ(QApplication::focusWidget(), field("TxtUsername"));
    QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("typed"));
    EXPECT_EQ(text("TxtUsername"), "typed");
}

// Every message box opens over the window that asked.
TEST_F(MainWindowKeyboard, MessagesOpenOverTheWindow)
{
    field("TxtPassword")->setText(QStringLiteral("abc"));
    click("CmdUpdate");
    ASSERT_EQ(m_dialogs.messages().size(), 1u);
    EXPECT_EQ(m_dialogs.messages().front().owner, m_window.get());
    m_window->findChild<QAction*>(QStringLiteral("MnuFileOutput"))->trigger();
    ASSERT_EQ(m_dialogs.choosers().size(), 1u);
    EXPECT_EQ(m_dialogs.choosers().front().owner, m_window.get());
}

// Ctrl+S saves, as File > "Save Changes" does (the menu shows the key beside
// it), also while a field has the cursor: with Save's checks.
TEST_F(MainWindowKeyboard, CtrlSSaves)
{
    QLineEdit* email = field("TxtEmail");
    email->setText(QStringLiteral("new@example.org"));
    QTest::keyClick(email, Qt::Key_S, Qt::ControlModifier);
    EXPECT_TRUE(m_dialogs.messages().empty());
    EXPECT_EQ(stored(1, "Email").toString(), "new@example.org");

    field("TxtPassword")->setText(QStringLiteral("abc"));
    email->setText(QStringLiteral("other@example.org"));
    QTest::keyClick(email, Qt::Key_S, Qt::ControlModifier);
    ASSERT_EQ(m_dialogs.messages().size(), 1u);
    EXPECT_EQ(m_dialogs.messages().front().text, "Incorrect or unsafe password. Please retry.");
    EXPECT_EQ(stored(1, "Email").toString(), "new@example.org");
}

// The browser buttons' tooltips say where the browser stands.
TEST_F(MainWindowKeyboard, BrowserTooltipsSayWhereTheBrowserStands)
{
    const auto tooltips = [this] {
        QStringList firstLines;
        for (const char* name : {"MoveFirst", "MovePrevious", "MoveNext", "MoveLast"}) {
            auto* button = m_window->findChild<QToolButton*>(QString::fromLatin1(name));
            firstLines << (button ? button->toolTip().section(u'\n', 0, 0) : QString());
        }
        firstLines.removeDuplicates();
        return firstLines;
    };
    EXPECT_EQ(tooltips(), QStringList{"Account 1 of 3"});
    browse("MoveLast");
    EXPECT_EQ(tooltips(), QStringList{"Account 3 of 3"});
    click("CmdAddNew");
    EXPECT_EQ(tooltips(), QStringList{"New account, not stored yet"});

    openWindow({});
    EXPECT_EQ(tooltips(), QStringList{"No accounts"});
}

} // namespace
} // namespace brackwen::test

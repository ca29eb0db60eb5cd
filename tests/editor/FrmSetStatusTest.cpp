#include "editor/FrmSetStatus.h"

#include "MainWindowFixture.h"

#include <QApplication>
#include <QCheckBox>
#include <QSignalSpy>
#include <QTest>

namespace brackwen::test {
namespace {

class StatusDialog : public MainWindowFixture
{
protected:
    FrmSetStatus* open()
    {
        click("CmdSetStatus");
        FrmSetStatus* dialog = m_window->statusDialog();
        EXPECT_NE(dialog, nullptr);
        EXPECT_TRUE(dialog && dialog->isVisible());
        return dialog;
    }
    static QCheckBox* box(FrmSetStatus* dialog, int index)
    {
        auto* b = dialog->findChild<QCheckBox*>(QStringLiteral("AccFlags_%1").arg(index));
        EXPECT_NE(b, nullptr) << index;
        return b;
    }
    static void tick(FrmSetStatus* dialog, const std::vector<int>& indexes)
    {
        for (int index : indexes) {
            QTest::mouseClick(box(dialog, index), Qt::LeftButton, {}, QPoint(5, 5));
        }
    }
    static void press(FrmSetStatus* dialog, const char* name)
    {
        QTest::mouseClick(dialog->findChild<QPushButton*>(QString::fromLatin1(name)),
                          Qt::LeftButton);
    }
};

// Every box of the array carries its index and caption.
TEST_F(StatusDialog, BoxesIndexedByTheirBit)
{
    FrmSetStatus* dialog = open();
    const struct
    {
        int index;
        const char* caption;
    } boxes[] = {{0, "Inactive"}, {1, "Active"}, {2, "Jailed"}, {4, "Blocked"}, {8, "Frozen"}};
    for (const auto& b : boxes) {
        QCheckBox* check = box(dialog, b.index);
        ASSERT_NE(check, nullptr);
        EXPECT_EQ(check->text(), QString::fromLatin1(b.caption));
        EXPECT_EQ(check->property("index").toInt(), b.index);
        EXPECT_FALSE(check->isChecked());
    }
    EXPECT_EQ(dialog->windowTitle(), "User Status Setting");
    EXPECT_TRUE(dialog->windowFlags().testFlag(Qt::Tool));
}

struct TickCase
{
    std::vector<int> ticked;
    const char* status;
};

void PrintTo(const TickCase& c, std::ostream* os)
{
    *os << "ticks";
    for (int flag : c.ticked) {
        *os << ' ' << flag;
    }
    if (c.ticked.empty()) {
        *os << " none";
    }
}

class StatusCombinations : public StatusDialog, public ::testing::WithParamInterface<TickCase>
{
};

TEST_P(StatusCombinations, SetFlagWritesTheComposedStatusAndHides)
{
    FrmSetStatus* dialog = open();
    tick(dialog, GetParam().ticked);
    press(dialog, "Set");
    EXPECT_EQ(text("Txtustatus"), GetParam().status);
    EXPECT_FALSE(dialog->isVisible());
    // It went into the row: the next move stores it.
    browse("MoveNext");
    EXPECT_EQ(stored(1, "ustatus").toString(), GetParam().status);
}

INSTANTIATE_TEST_SUITE_P(Ticks, StatusCombinations,
                         ::testing::Values(TickCase{{}, "0"}, TickCase{{1}, "1"},
                                           TickCase{{0, 1, 2, 4, 8}, "0"}, TickCase{{0, 4}, "0"},
                                           TickCase{{1, 8}, "8"}, TickCase{{1, 2, 4}, "7"},
                                           TickCase{{2, 4, 8}, "14"}, TickCase{{1, 2, 4, 8}, "14"},
                                           TickCase{{2}, "2"}, TickCase{{1, 4}, "5"},
                                           TickCase{{4, 8}, "12"}, TickCase{{2, 8}, "10"}));

// With no account on screen (an empty database) "..." opens nothing: a status
// composed then would wait in the field and go into the next new account.
TEST_F(StatusDialog, WithNoAccountOnScreenOpensNothing)
{
    openWindow({});
    click("CmdSetStatus");
    const FrmSetStatus* dialog = m_window->statusDialog();
    EXPECT_TRUE(dialog == nullptr || !dialog->isVisible());
    EXPECT_EQ(text("Txtustatus"), "");
    click("CmdAddNew");
    EXPECT_EQ(text("Txtustatus"), "");
}

// A dialog left open while the account went away (a Restock of a table
// another program emptied) sets nothing, and nothing reaches the next new
// account.
TEST_F(StatusDialog, LeftOpenWhileTheAccountWentAwaySetsNothing)
{
    FrmSetStatus* dialog = open();
    tick(dialog, {2});
    m_db->open()->execute(QStringLiteral("DELETE FROM Accounts"));
    click("CmdRestock");
    ASSERT_EQ(text("txtID"), "");
    press(dialog, "Set");
    EXPECT_EQ(text("Txtustatus"), "");
    click("CmdAddNew");
    EXPECT_EQ(text("Txtustatus"), "");
}

TEST_F(StatusDialog, CancelHidesAndLeavesTheStatus)
{
    FrmSetStatus* dialog = open();
    tick(dialog, {2});
    press(dialog, "Cancel");
    EXPECT_FALSE(dialog->isVisible());
    EXPECT_EQ(text("Txtustatus"), "1");
}

// Hidden by its buttons it keeps its ticks, whatever row is shown next; its close
// box destroys it and the next one starts unticked.
TEST_F(StatusDialog, TicksKeptAcrossHideAndLostByTheCloseBox)
{
    FrmSetStatus* dialog = open();
    tick(dialog, {1, 4});
    press(dialog, "Set");
    browse("MoveLast");

    EXPECT_EQ(open(), dialog);
    EXPECT_TRUE(box(dialog, 1)->isChecked());
    EXPECT_TRUE(box(dialog, 4)->isChecked());
    EXPECT_EQ(text("Txtustatus"), "3"); // the row's own status; the dialog does not read it

    QSignalSpy destroyed(dialog, &QObject::destroyed);
    dialog->close();
    ASSERT_TRUE(QTest::qWaitFor([&] { return destroyed.count() == 1; }));
    EXPECT_EQ(m_window->statusDialog(), nullptr);

    FrmSetStatus* fresh = open();
    for (int index : FrmSetStatus::kIndexes) {
        EXPECT_FALSE(box(fresh, index)->isChecked()) << index;
    }
}

// "..." leaves the focus in the status field; the main window stays usable.
TEST_F(StatusDialog, OpensWithoutBlockingAndFocusesTheStatusField)
{
    m_window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(m_window.get()));
    FrmSetStatus* dialog = open();
    EXPECT_FALSE(dialog->isModal());
    EXPECT_TRUE(field("Txtustatus")->hasFocus());
    browse("MoveNext");
    EXPECT_EQ(text("txtID"), "2");
}

// Turning to the dialog, the keyboard is on its first box (Frozen, the first of
// its tab order); after Set Flag or Cancel the next showing starts there again.
TEST_F(StatusDialog, PutsTheFocusOnItsFirstBox)
{
    m_window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(m_window.get()));
    FrmSetStatus* dialog = open();
    EXPECT_TRUE(field("Txtustatus")->hasFocus());
    EXPECT_EQ(dialog->focusWidget(), box(dialog, 8));

    dialog->activateWindow();
    // A tool window counts as active with its owner: wait for the dialog itself.
    ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::activeWindow() == dialog; }));
    EXPECT_TRUE(box(dialog, 8)->hasFocus());
    QTest::keyClick(box(dialog, 8), Qt::Key_Space);
    EXPECT_TRUE(box(dialog, 8)->isChecked());
    QTest::keyClick(box(dialog, 8), Qt::Key_Tab);
    EXPECT_TRUE(box(dialog, 1)->hasFocus());

    press(dialog, "Cancel");
    m_window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(m_window.get()));
    open();
    EXPECT_EQ(dialog->focusWidget(), box(dialog, 8));
}

// The main window's closing destroys the dialog with its ticks.
TEST_F(StatusDialog, DestroyedWhenTheMainWindowCloses)
{
    FrmSetStatus* dialog = open();
    QSignalSpy destroyed(dialog, &QObject::destroyed);
    m_window->close();
    EXPECT_EQ(destroyed.count(), 1);
}

} // namespace
} // namespace brackwen::test

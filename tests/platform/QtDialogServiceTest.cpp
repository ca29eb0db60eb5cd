/*
 * Tests QtDialogService, which turns pipe-separated file filters into Qt's form and shows message
 * boxes and file choosers. Message calls and choosers block until the dialog closes. Each test
 * therefore first queues a handler with whenModalShows, which waits for the modal widget inside
 * the dialog's own event loop, records what it shows and then clicks a button, accepts or rejects.
 * Parametrised tables pair each style code with the icon, buttons and default button it must
 * produce and the answer returned.
 */
#include "platform/QtDialogService.h"

#include "platform/WindowDialogs.h"

#include <QAbstractButton>
#include <QApplication>
#include <QFileDialog>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <functional>
#include <gtest/gtest.h>
#include <ostream>

namespace brackwen {
namespace {

// Runs handle on the modal dialog that the next call opens.
void whenModalShows(std::function<void(QWidget*)> handle)
{
    // A zero-delay timer only fires once an event loop spins, and here that loop is the one the
    // blocking call below starts for its modal dialog.
    QTimer::singleShot(0, qApp, [handle = std::move(handle)] {
        QWidget* modal = nullptr;
        const bool shown =
            QTest::qWaitFor([&] { return (modal = QApplication::activeModalWidget()) != nullptr; });
        ASSERT_TRUE(shown);
        handle(modal);
    });
}

// Each pair is a description and then patterns. Patterns split on ';' are listed as written, then
// in lower case and in upper case, with repeats skipped, so "*.Mdb" gives "*.Mdb *.mdb *.MDB".
// Both "*.*" and "*" become "*". The generated list replaces the description's parentheses or is
// appended, and pairs join with ";;".
TEST(QtDialogServiceFilter, ConvertsToQtFilters)
{
    const struct
    {
        const char* filter;
        const char* qt;
    } cases[] = {
        {"Microsoft Access Database (*.Mdb)|*.Mdb|All Files (*.*)|*.*",
         "Microsoft Access Database (*.Mdb *.mdb *.MDB);;All Files (*)"},
        {"Account Database (*.db)|*.db;*.sqlite;*.sqlite3;*.before-import|All Files (*)|*",
         "Account Database (*.db *.DB *.sqlite *.SQLITE *.sqlite3 *.SQLITE3 *.before-import "
         "*.BEFORE-IMPORT);;All Files (*)"},
        {"SPHERE Account File (*.SCP)|*.scp", "SPHERE Account File (*.scp *.SCP)"},
        {"Logs|*.txt;*.log", "Logs (*.txt *.TXT *.log *.LOG)"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(QtDialogService::qtFilter(QString::fromLatin1(c.filter)),
                  QString::fromLatin1(c.qt));
    }
}

struct MessageCase
{
    int style;
    QMessageBox::Icon icon;
    QMessageBox::StandardButtons buttons;
    QMessageBox::StandardButton press;
    MessageAnswer answer;
};

// gtest prints a case with this in failure output, and the pressed button shows as its enum key
// name, read from QMessageBox's meta-object.
void PrintTo(const MessageCase& c, std::ostream* os)
{
    *os << "style " << c.style << ", pressing "
        << QMessageBox::staticMetaObject
               .enumerator(QMessageBox::staticMetaObject.indexOfEnumerator("StandardButton"))
               .valueToKey(c.press);
}

class QtDialogServiceMessage : public ::testing::TestWithParam<MessageCase>
{
};

// The style code picks icon and buttons; the pressed button is the answer; lines
// joined by CR LF show as lines.
TEST_P(QtDialogServiceMessage, IconButtonsAndAnswer)
{
    const MessageCase c = GetParam();
    QString title;
    QString text;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QMessageBox::StandardButtons buttons;
    whenModalShows([&](QWidget* modal) {
        auto* box = qobject_cast<QMessageBox*>(modal);
        ASSERT_NE(box, nullptr);
        title = box->windowTitle();
        text = box->text();
        icon = box->icon();
        buttons = box->standardButtons();
        // Clicking closes the box and lets message return, so every reading is taken before it.
        box->button(c.press)->click();
    });
    QtDialogService dialogs;
    const MessageAnswer answer = dialogs.message(
        QStringLiteral("First line.\r\nSecond line."), c.style,
        c.style == 0 ? std::nullopt : std::optional(QStringLiteral("Brackwen Account Management")));
    EXPECT_EQ(answer, c.answer);
    EXPECT_EQ(icon, c.icon);
    EXPECT_EQ(buttons, c.buttons);
    EXPECT_EQ(text, "First line.\nSecond line.");
    EXPECT_EQ(title, c.style == 0 ? "BrackwenAccount10" : "Brackwen Account Management");
}

// The table pairs 16 with Critical, 64 with Information, 65 with Information over Ok and Cancel,
// and 36 with Question over Yes and No, pressed both ways so each answer is seen.
INSTANTIATE_TEST_SUITE_P(
    Styles, QtDialogServiceMessage,
    ::testing::Values(
        MessageCase{0, QMessageBox::NoIcon, QMessageBox::Ok, QMessageBox::Ok, MessageAnswer::Ok},
        MessageCase{16, QMessageBox::Critical, QMessageBox::Ok, QMessageBox::Ok, MessageAnswer::Ok},
        MessageCase{64, QMessageBox::Information, QMessageBox::Ok, QMessageBox::Ok,
                    MessageAnswer::Ok},
        MessageCase{65, QMessageBox::Information, QMessageBox::Ok | QMessageBox::Cancel,
                    QMessageBox::Cancel, MessageAnswer::Cancel},
        MessageCase{36, QMessageBox::Question, QMessageBox::Yes | QMessageBox::No, QMessageBox::No,
                    MessageAnswer::No},
        MessageCase{36, QMessageBox::Question, QMessageBox::Yes | QMessageBox::No, QMessageBox::Yes,
                    MessageAnswer::Yes}));

struct DefaultCase
{
    const char* name;
    int style;
    QMessageBox::StandardButton enter; // the button Enter presses
};

void PrintTo(const DefaultCase& c, std::ostream* os)
{
    *os << c.name;
}

class QtDialogServiceDefault : public ::testing::TestWithParam<DefaultCase>
{
};

// The style names the default button: a question that would drop the
// operator's edits has No, a conflict question Cancel.
TEST_P(QtDialogServiceDefault, EnterPressesTheStylesDefaultButton)
{
    const DefaultCase& c = GetParam();
    QMessageBox::StandardButton pressed = QMessageBox::NoButton;
    whenModalShows([&](QWidget* modal) {
        auto* box = qobject_cast<QMessageBox*>(modal);
        ASSERT_NE(box, nullptr);
        ASSERT_NE(box->defaultButton(), nullptr);
        // The default button is read as a standard button and clicked, which is what Enter would
        // do.
        pressed = box->standardButton(box->defaultButton());
        box->defaultButton()->click();
    });
    QtDialogService dialogs;
    const MessageAnswer answer = dialogs.message(QStringLiteral("Discard?"), c.style);
    EXPECT_EQ(pressed, c.enter);
    // defaultAnswer must agree with the real box, so code that assumes Enter gets the same answer
    // as the dialog.
    EXPECT_EQ(answer, defaultAnswer(c.style));
}

// Adding 256 to a style moves the default to the second button and adding 512 to the third;
// without either, the first button is the default.
INSTANTIATE_TEST_SUITE_P(
    Styles, QtDialogServiceDefault,
    ::testing::Values(DefaultCase{"OkCancel", 65, QMessageBox::Ok},
                      DefaultCase{"YesNo", 36, QMessageBox::Yes},
                      DefaultCase{"YesNoSecond", 36 + 256, QMessageBox::No},
                      DefaultCase{"YesNoCancelThird", 48 + 3 + 512, QMessageBox::Cancel},
                      DefaultCase{"YesNoCancelSecond", 48 + 3 + 256, QMessageBox::No}));

// A box opens over the window that asked, not in the middle of the screen.
TEST(QtDialogServiceOwner, BoxOpensOverTheWindowThatAsked)
{
    QWidget window;
    // The window is placed and shown first, and exposure is awaited, so its geometry is final when
    // the box centres over it.
    window.setGeometry(10, 10, 300, 200);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    QWidget* parent = nullptr;
    QPoint centre;
    whenModalShows([&](QWidget* modal) {
        parent = modal->parentWidget();
        centre = modal->geometry().center();
        static_cast<QMessageBox*>(modal)->button(QMessageBox::Ok)->click();
    });
    QtDialogService dialogs;
    // WindowDialogs passes the window as owner on each call it forwards to the service.
    WindowDialogs own(dialogs, &window);
    own.message(QStringLiteral("Over the window."), 64, kProgramTitle);
    EXPECT_EQ(parent, &window);
    // Centred over the window, give or take the frame.
    EXPECT_LE((centre - window.geometry().center()).manhattanLength(), 40)
        << centre.x() << "," << centre.y();
}

// A cancelled chooser gives no value; a chosen file its full path.
TEST(QtDialogServiceChooser, CancelAndChoice)
{
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("accounts.scp"));
    QtDialogService dialogs;

    whenModalShows([](QWidget* modal) {
        auto* chooser = qobject_cast<QFileDialog*>(modal);
        ASSERT_NE(chooser, nullptr);
        // Rejecting stands for Cancel, after which the chooser returns nullopt.
        chooser->reject();
    });
    EXPECT_EQ(dialogs.chooseOpenFile(QStringLiteral("SPHERE Account File (*.SCP)|*.scp")),
              std::nullopt);

    QString filter;
    whenModalShows([&](QWidget* modal) {
        auto* chooser = qobject_cast<QFileDialog*>(modal);
        ASSERT_NE(chooser, nullptr);
        // The selected name filter shows that the converted filter text reached the chooser.
        filter = chooser->selectedNameFilter();
        chooser->selectFile(path);
        static_cast<QDialog*>(chooser)->accept();
    });
    EXPECT_EQ(dialogs.chooseSaveFile(QStringLiteral("SPHERE Account File (*.SCP)|*.scp")), path);
    EXPECT_EQ(filter, "SPHERE Account File (*.scp *.SCP)");
}

} // namespace
} // namespace brackwen

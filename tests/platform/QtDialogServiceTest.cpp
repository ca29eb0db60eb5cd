#include "platform/QtDialogService.h"

#include <QAbstractButton>
#include <QApplication>
#include <QFileDialog>
#include <QMessageBox>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <functional>
#include <gtest/gtest.h>

namespace brackwen {
namespace {

// Runs handle on the modal dialog that the next call opens.
void whenModalShows(std::function<void(QWidget*)> handle)
{
    QTimer::singleShot(0, qApp, [handle = std::move(handle)] {
        QWidget* modal = nullptr;
        const bool shown =
            QTest::qWaitFor([&] { return (modal = QApplication::activeModalWidget()) != nullptr; });
        ASSERT_TRUE(shown);
        handle(modal);
    });
}

TEST(QtDialogServiceFilter, ConvertsToQtFilters)
{
    const struct
    {
        const char* filter;
        const char* qt;
    } cases[] = {
        {"Microsoft Access Database (*.Mdb)|*.Mdb|All Files (*.*)|*.*",
         "Microsoft Access Database (*.Mdb *.mdb *.MDB);;All Files (*)"},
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

// A cancelled chooser gives no value; a chosen file its full path.
TEST(QtDialogServiceChooser, CancelAndChoice)
{
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("accounts.scp"));
    QtDialogService dialogs;

    whenModalShows([](QWidget* modal) {
        auto* chooser = qobject_cast<QFileDialog*>(modal);
        ASSERT_NE(chooser, nullptr);
        chooser->reject();
    });
    EXPECT_EQ(dialogs.chooseOpenFile(QStringLiteral("SPHERE Account File (*.SCP)|*.scp")),
              std::nullopt);

    QString filter;
    whenModalShows([&](QWidget* modal) {
        auto* chooser = qobject_cast<QFileDialog*>(modal);
        ASSERT_NE(chooser, nullptr);
        filter = chooser->selectedNameFilter();
        chooser->selectFile(path);
        static_cast<QDialog*>(chooser)->accept();
    });
    EXPECT_EQ(dialogs.chooseSaveFile(QStringLiteral("SPHERE Account File (*.SCP)|*.scp")), path);
    EXPECT_EQ(filter, "SPHERE Account File (*.scp *.SCP)");
}

} // namespace
} // namespace brackwen

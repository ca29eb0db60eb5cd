/*
 * Checks FrmSearch's look and window behaviour on a dialog built over data sources with no
 * database. It covers where each control sits (in twips converted through Twips), its caption and
 * frame, the window's flags and fixed size, and the initial choices. It also checks tab order,
 * access keys, that captions and list entries fit, and that closing deletes the dialog.
 * kPlacements holds each control's expected place, and textOf reads a caption whatever kind of
 * control holds it.
 */
#include "search/FrmSearch.h"

#include "platform/Twips.h"
#include "support/ScriptedDialogService.h"
#include "support/SearchDatabase.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QEvent>
#include <QGroupBox>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QStyleOptionComboBox>
#include <QTest>
#include <gtest/gtest.h>
#include <tuple>

using namespace brackwen;
using namespace brackwen::test;

namespace {

// Finds a named child of the dialog. A missing name is reported, and null is returned.
template <typename T> T* child(QWidget* dialog, const char* name)
{
    T* widget = dialog->findChild<T*>(QString::fromLatin1(name));
    EXPECT_NE(widget, nullptr) << name;
    return widget;
}

// Dialogs made without a database: for the layout.
class SearchLayout : public ::testing::Test
{
protected:
    // Declared in the order they are needed: the sources need the registry, and the dialog needs
    // all three.
    ScriptedDialogService m_dialogs;
    SessionRegistry m_registry;
    DataSource m_browser{m_registry};
    DataSource m_results{m_registry};
    FrmSearch m_dialog{m_dialogs, m_browser, m_results};
};

// A control's object name, its parent's object name, its place and size in twips, and its caption.
struct Placement
{
    const char* name;
    const char* parent;
    int left, top, width, height;
    const char* text;
};

// Frames sit on the dialog and other controls sit inside their frames, so left and top are
// relative to the parent.
const Placement kPlacements[] = {
    {"Frame1", "FrmSearch", 120, 120, 5295, 1335, "Create Query"},
    {"Txtkeyword", "Frame1", 1560, 360, 3495, 285, ""},
    {"cbomethod", "Frame1", 1560, 840, 3495, 315, ""},
    {"Frame2", "FrmSearch", 120, 1560, 2055, 1215, "Search Accuracy"},
    {"optprecise", "Frame2", 120, 360, 975, 255, "Precise "},
    {"optalike", "Frame2", 120, 720, 1695, 255, "Show Alike Results"},
    {"Frame3", "FrmSearch", 2280, 1560, 3135, 1215, "Sort Method"},
    {"cbosort", "Frame3", 120, 360, 2775, 315, ""},
    {"optinc", "Frame3", 120, 840, 1215, 255, "Increasingly"},
    {"optdesc", "Frame3", 1680, 840, 1215, 255, "Decreasingly"},
    {"cmdfind", "FrmSearch", 120, 2880, 1695, 375, "&Find"},
    {"CmdFindNext", "FrmSearch", 1920, 2880, 1695, 375, "Find &Next"},
    {"cmdcancel", "FrmSearch", 3720, 2880, 1695, 375, "Cancel"},
};

// Reads a frame's title, a button's caption, an edit field's text or a list's current text. Any
// other widget gives an empty string.
QString textOf(QWidget* widget)
{
    if (auto* box = qobject_cast<QGroupBox*>(widget)) {
        return box->title();
    }
    if (auto* button = qobject_cast<QAbstractButton*>(widget)) {
        return button->text();
    }
    if (auto* edit = qobject_cast<QLineEdit*>(widget)) {
        return edit->text();
    }
    if (auto* list = qobject_cast<QComboBox*>(widget)) {
        return list->currentText();
    }
    return {};
}

TEST_F(SearchLayout, PlacesEveryControlInItsFrameWithItsCaption)
{
    EXPECT_EQ(m_dialog.windowTitle(), "Search For Accounts");
    for (const Placement& p : kPlacements) {
        SCOPED_TRACE(p.name);
        QWidget* widget = child<QWidget>(&m_dialog, p.name);
        ASSERT_NE(widget, nullptr);
        EXPECT_EQ(widget->parentWidget()->objectName(), p.parent);
        // The expected pixel geometry is converted from the twips by Twips::rect.
        const QRect expected = Twips::rect(p.left, p.top, p.width, p.height);
        EXPECT_EQ(widget->pos(), expected.topLeft());
        EXPECT_EQ(widget->height(), expected.height());
        // Option buttons may grow to the right to fit their caption in the platform's font.
        if (qobject_cast<QRadioButton*>(widget)) {
            EXPECT_GE(widget->width(), expected.width());
        } else {
            EXPECT_EQ(widget->width(), expected.width());
        }
        EXPECT_EQ(textOf(widget), p.text);
    }
    // The labels are not in kPlacements, so they are checked here to be in Frame1 and placed in
    // the loop below.
    for (const char* name : {"Label1", "Label2"}) {
        auto* label = child<QLabel>(&m_dialog, name);
        ASSERT_NE(label, nullptr);
        EXPECT_EQ(label->parentWidget()->objectName(), "Frame1");
    }
    // The labels stand on their fields' rows, right-aligned, and end a gap of
    // 60 twips before the fields they name.
    for (const auto& [name, caption, field, top] :
         {std::tuple{"Label1", "Enter Keyword:", "Txtkeyword", 360},
          std::tuple{"Label2", "Find By:", "cbomethod", 840}}) {
        auto* label = child<QLabel>(&m_dialog, name);
        EXPECT_EQ(label->text(), caption);
        EXPECT_EQ(label->y(), Twips::px(top)) << name;
        // right() + 1 is the first pixel after the label, since QRect::right is inclusive. It must
        // fall 60 twips left of the field.
        EXPECT_EQ(label->geometry().right() + 1,
                  child<QWidget>(&m_dialog, field)->x() - Twips::px(60))
            << name;
        EXPECT_TRUE(label->alignment() & Qt::AlignRight) << name;
        // Right-aligned labels still start at least 60 twips inside the frame.
        EXPECT_GE(label->x(), Twips::px(60)) << name;
    }
}

TEST_F(SearchLayout, IsAFixedToolWindowWithACloseBoxOnly)
{
    EXPECT_TRUE(m_dialog.isWindow());
    EXPECT_EQ(m_dialog.windowType(), Qt::Tool);
    const Qt::WindowFlags flags = m_dialog.windowFlags();
    EXPECT_TRUE(flags & Qt::WindowCloseButtonHint);
    EXPECT_FALSE(flags & Qt::WindowMinimizeButtonHint);
    EXPECT_FALSE(flags & Qt::WindowMaximizeButtonHint);
    // The minimum and maximum sizes are equal, so the dialog cannot be resized.
    EXPECT_EQ(m_dialog.minimumSize(), Twips::size(5505, 3390));
    EXPECT_EQ(m_dialog.maximumSize(), Twips::size(5505, 3390));
    // WA_DeleteOnClose makes closing delete the dialog, as CloseBoxDestroysTheDialog checks.
    EXPECT_TRUE(m_dialog.testAttribute(Qt::WA_DeleteOnClose));
    EXPECT_FALSE(m_dialog.windowIcon().isNull());

    // Centred on the screen.
    const QPoint offset = m_dialog.geometry().center() -
                          QGuiApplication::primaryScreen()->availableGeometry().center();
    // Allows two pixels of rounding between the dialog's centre and the centre of the screen's
    // available area.
    EXPECT_LE(offset.manhattanLength(), 2);

    // Esc is no answer: the dialog stays.
    m_dialog.show();
    // Esc pressed on the dialog and Esc pressed in the keyword field both leave it shown.
    QTest::keyClick(&m_dialog, Qt::Key_Escape);
    QTest::keyClick(child<QLineEdit>(&m_dialog, "Txtkeyword"), Qt::Key_Escape);
    EXPECT_TRUE(m_dialog.isVisible());
}

TEST_F(SearchLayout, StartsWithItsInitialValuesAndTheKeywordFocused)
{
    const SearchChoices choices = m_dialog.choices();
    EXPECT_EQ(choices.keyword, QString());
    // A value of -1 means nothing is selected in the method or sort list.
    EXPECT_EQ(choices.method, -1);
    EXPECT_FALSE(choices.alike);
    EXPECT_EQ(choices.sort, -1);
    EXPECT_FALSE(choices.descending);
    EXPECT_TRUE(child<QRadioButton>(&m_dialog, "optprecise")->isChecked());
    EXPECT_TRUE(child<QRadioButton>(&m_dialog, "optinc")->isChecked());
    EXPECT_EQ(m_dialog.focusWidget(), child<QWidget>(&m_dialog, "Txtkeyword"));

    auto* methods = child<QComboBox>(&m_dialog, "cbomethod");
    auto* sorts = child<QComboBox>(&m_dialog, "cbosort");
    // Both lists are editable, so text can be typed over them.
    EXPECT_TRUE(methods->isEditable());
    EXPECT_TRUE(sorts->isEditable());
    // There are nine methods and six sorts, and the last entry of each is checked by its text.
    EXPECT_EQ(methods->count(), 9);
    EXPECT_EQ(sorts->count(), 6);
    EXPECT_EQ(methods->itemText(8), "Frozen Accounts");
    EXPECT_EQ(sorts->itemText(5), "By Last Connect Date");
}

TEST_F(SearchLayout, TabsInTheDialogsOrderAndOffersItsAccessKeys)
{
    // cmdcancel comes before CmdFindNext in the tab order, although CmdFindNext lies between
    // cmdfind and cmdcancel on screen.
    const QStringList expected = {"Txtkeyword", "cbomethod",  "optprecise", "optalike",
                                  "cbosort",    "optinc",     "optdesc",    "cmdfind",
                                  "cmdcancel",  "CmdFindNext"};
    QStringList order;
    QWidget* widget = child<QWidget>(&m_dialog, "Txtkeyword");
    // Walks the focus chain from the keyword field, keeping only the listed controls, until it
    // returns to the start. The cap of 20 ends the loop if it never returns.
    do {
        if (expected.contains(widget->objectName())) {
            order << widget->objectName();
        }
        widget = widget->nextInFocusChain();
    } while (widget != child<QWidget>(&m_dialog, "Txtkeyword") && order.size() < 20);
    EXPECT_EQ(order, expected);

    // The "&" in the captions gives the access keys Alt+F and Alt+N.
    EXPECT_EQ(child<QPushButton>(&m_dialog, "cmdfind")->shortcut(),
              QKeySequence(Qt::ALT | Qt::Key_F));
    EXPECT_EQ(child<QPushButton>(&m_dialog, "CmdFindNext")->shortcut(),
              QKeySequence(Qt::ALT | Qt::Key_N));
    for (QPushButton* button : m_dialog.findChildren<QPushButton*>()) {
        EXPECT_FALSE(button->isDefault()) << button->objectName().toStdString();
        EXPECT_FALSE(button->autoDefault()) << button->objectName().toStdString();
    }
}

TEST_F(SearchLayout, EveryCaptionFitsItsBox)
{
    m_dialog.show();
    for (auto* button : m_dialog.findChildren<QAbstractButton*>()) {
        EXPECT_LE(button->sizeHint().width(), button->width())
            << button->objectName().toStdString();
        // Allows four pixels of slack in height for a button's preferred size.
        EXPECT_LE(button->sizeHint().height(), button->height() + 4)
            << button->objectName().toStdString();
    }
    for (auto* box : m_dialog.findChildren<QGroupBox*>()) {
        EXPECT_LE(box->minimumSizeHint().width(), box->width()) << box->objectName().toStdString();
    }
    // The labels end before the fields they name and inside their frame.
    for (const auto& [label, field] :
         {std::pair{"Label1", "Txtkeyword"}, {"Label2", "cbomethod"}}) {
        auto* text = child<QLabel>(&m_dialog, label);
        EXPECT_GE(text->width(), text->fontMetrics().horizontalAdvance(text->text())) << label;
        EXPECT_LT(text->geometry().right(), child<QWidget>(&m_dialog, field)->x()) << label;
        // Labels must also end inside their frame's height.
        EXPECT_LE(text->geometry().bottom(), text->parentWidget()->height()) << label;
    }
    // Every list entry fits the list's text field.
    for (auto* list : m_dialog.findChildren<QComboBox*>()) {
        // The edit field is measured as for an editable list, which both lists are.
        QStyleOptionComboBox option;
        option.initFrom(list);
        option.editable = true;
        const QRect field = list->style()->subControlRect(QStyle::CC_ComboBox, &option,
                                                          QStyle::SC_ComboBoxEditField, list);
        for (int i = 0; i < list->count(); ++i) {
            EXPECT_LE(list->fontMetrics().horizontalAdvance(list->itemText(i)), field.width())
                << list->itemText(i).toStdString();
        }
    }
    // Every named control lies inside its frame or window.
    for (auto* widget : m_dialog.findChildren<QWidget*>()) {
        // Unnamed widgets and Qt's internal ones, whose names start with "qt_", are skipped.
        if (!widget->objectName().isEmpty() && !widget->objectName().startsWith("qt_")) {
            EXPECT_TRUE(widget->parentWidget()->rect().contains(widget->geometry()))
                << widget->objectName().toStdString();
        }
    }

    // The grabbed picture must match the dialog's size.
    const QPixmap picture = m_dialog.grab();
    EXPECT_EQ(picture.size(), m_dialog.size());
    // Set BRACKWEN_SCREENSHOT_DIR to keep a picture of the dialog.
    const QString folder = qEnvironmentVariable("BRACKWEN_SCREENSHOT_DIR");
    if (!folder.isEmpty()) {
        EXPECT_TRUE(picture.save(QDir(folder).filePath(QStringLiteral("search-dialog.png"))));
    }
}

TEST_F(SearchLayout, CloseBoxDestroysTheDialog)
{
    // A separate dialog is made because the fixture's member is not heap-allocated. The QPointer
    // becomes null once the object is destroyed.
    QPointer<FrmSearch> dialog = new FrmSearch(m_dialogs, m_browser, m_results);
    dialog->show();
    dialog->close();
    // Close only posts the deletion, and sending the deferred deletes carries it out before the
    // check.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(dialog.isNull());
}

} // namespace

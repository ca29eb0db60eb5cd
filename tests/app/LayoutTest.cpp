/*
 * Checks the windows' geometry and captions against the fonts and style actually in use. Texts
 * must fit and controls must stay inside their parents and apart, and captions must keep a gap
 * from their fields. Tab orders, titles, fixed sizes, buttons and the File menu are checked as
 * well. The measuring helpers work on any window. The Layout fixture opens a two-account database
 * and clicks "..." so the main window and the status dialog both exist. The last test grabs
 * pictures of three windows and saves them only when an environment variable names a folder.
 */
#include "AppFixture.h"
#include "editor/FrmSetStatus.h"
#include "platform/Twips.h"
#include "search/FrmSearch.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QGroupBox>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QStyle>
#include <QStyleOptionGroupBox>
#include <QTest>
#include <QToolButton>

namespace brackwen::test {
namespace {

QString withoutAccessKey(QString text)
{
    // "&&" is a literal ampersand, so it is parked as \x01 while single access-key ampersands are
    // removed, then put back: "Save && &Quit" becomes "Save & Quit".
    text.replace(QStringLiteral("&&"), QStringLiteral("\x01"));
    text.remove(u'&');
    text.replace(u'\x01', u'&');
    return text;
}

// The room a button's frame and a check box's indicator take beside the text.
int decorationWidth(const QAbstractButton* button)
{
    const QStyle* style = button->style();
    if (qobject_cast<const QCheckBox*>(button)) {
        // A check box needs its indicator plus the spacing before the label. Every other button
        // needs its frame width twice, once for each side.
        return style->pixelMetric(QStyle::PM_IndicatorWidth, nullptr, button) +
               style->pixelMetric(QStyle::PM_CheckBoxLabelSpacing, nullptr, button);
    }
    return 2 * style->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, button);
}

int groupTitleBottom(const QGroupBox* frame)
{
    // The option is filled the way the group box paints itself, so the label rectangle is where
    // the style really draws the title. bottom() is the last pixel row of that title.
    QStyleOptionGroupBox option;
    option.initFrom(frame);
    option.text = frame->title();
    option.subControls = QStyle::SC_GroupBoxLabel | QStyle::SC_GroupBoxFrame;
    option.lineWidth = 1;
    return frame->style()
        ->subControlRect(QStyle::CC_GroupBox, &option, QStyle::SC_GroupBoxLabel, frame)
        .bottom();
}

// No caption of the window is clipped: every label's, button's and frame's text
// fits its box with the window's font; and no control overlaps another, or the
// caption of its frame, or leaves its parent.
void expectCaptionsFit(QWidget* window)
{
    SCOPED_TRACE(window->objectName().toStdString());
    for (const QLabel* label : window->findChildren<QLabel*>()) {
        const QFontMetrics metrics(label->font());
        const QString text = withoutAccessKey(label->text());
        // contentsRect() leaves out the label's frame and margins, so the text must fit inside
        // those.
        EXPECT_LE(metrics.horizontalAdvance(text), label->contentsRect().width())
            << text.toStdString();
        EXPECT_LE(metrics.height(), label->contentsRect().height()) << text.toStdString();
    }
    for (const QAbstractButton* button : window->findChildren<QAbstractButton*>()) {
        const auto* tool = qobject_cast<const QToolButton*>(button);
        // Only icon-only tool buttons that really have an icon are skipped; one without an icon is
        // still checked for its text.
        if (tool && tool->toolButtonStyle() == Qt::ToolButtonIconOnly && !tool->icon().isNull()) {
            continue; // shows its icon, not its text
        }
        const QFontMetrics metrics(button->font());
        const QString text = withoutAccessKey(button->text());
        EXPECT_LE(metrics.horizontalAdvance(text) + decorationWidth(button), button->width())
            << text.toStdString();
        EXPECT_LE(metrics.height(), button->height()) << text.toStdString();
    }
    for (const QGroupBox* frame : window->findChildren<QGroupBox*>()) {
        const QFontMetrics metrics(frame->font());
        // Two average character widths are allowed beside the title text.
        EXPECT_LE(metrics.horizontalAdvance(frame->title()) + metrics.averageCharWidth() * 2,
                  frame->width())
            << frame->title().toStdString();
        const int titleBottom = groupTitleBottom(frame);
        for (const QWidget* child : frame->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
            // Direct children must start strictly below the title's last pixel row.
            EXPECT_GT(child->y(), titleBottom) << child->objectName().toStdString();
        }
    }
    // Siblings never overlap, but for the "..." buttons that lie on their fields.
    for (const QWidget* parent : window->findChildren<QWidget*>()) {
        const auto children = parent->findChildren<QWidget*>(Qt::FindDirectChildrenOnly);
        for (const QWidget* a : children) {
            // Child windows and hidden widgets are skipped. isVisibleTo(window) judges visibility
            // relative to the window, so the check also works on a window that was never shown.
            if (a->isWindow() || !a->isVisibleTo(window)) {
                continue;
            }
            EXPECT_TRUE(parent->rect().contains(a->geometry()))
                << a->objectName().toStdString() << " leaves "
                << parent->objectName().toStdString();
            for (const QWidget* b : children) {
                // Comparing pointers with a >= b checks each pair once and never a widget against
                // itself. Unnamed widgets are skipped as pair members but are still checked for
                // leaving their parent.
                if (a >= b || b->isWindow() || !b->isVisibleTo(window) ||
                    a->objectName().isEmpty() || b->objectName().isEmpty()) {
                    continue;
                }
                const bool overlay = a->objectName() == QLatin1String("CmdSetStatus") ||
                                     b->objectName() == QLatin1String("CmdSetStatus") ||
                                     a->objectName() == QLatin1String("ShowOpen") ||
                                     b->objectName() == QLatin1String("ShowOpen");
                if (!overlay) {
                    EXPECT_FALSE(a->geometry().intersects(b->geometry()))
                        << a->objectName().toStdString() << " overlaps "
                        << b->objectName().toStdString();
                }
            }
        }
    }
}

// Where a label draws its text, in its parent's coordinates.
QRect drawnText(const QLabel* label)
{
    // itemTextRect() places the text inside the contents by the label's alignment, so a
    // right-aligned caption is measured where its text sits, not across the whole label. Moving it
    // by pos() puts it in the parent coordinates that sibling geometry() uses.
    const QRect inLabel = label->style()->itemTextRect(
        label->fontMetrics(), label->contentsRect(), static_cast<int>(label->alignment()),
        label->isEnabled(), withoutAccessKey(label->text()));
    return inLabel.translated(label->pos());
}

// The smallest gap in pixels kept between a caption and a control beside it.
constexpr int kCaptionGap = 4;

// Every label's text keeps a visible gap from the controls on its row, on
// either side: a caption never touches the field it names.
void expectCaptionsKeepAGap(QWidget* window)
{
    SCOPED_TRACE(window->objectName().toStdString());
    for (const QLabel* label : window->findChildren<QLabel*>()) {
        if (!label->isVisibleTo(window) || label->text().isEmpty()) {
            continue;
        }
        const QRect text = drawnText(label);
        const auto siblings =
            label->parentWidget()->findChildren<QWidget*>(Qt::FindDirectChildrenOnly);
        for (const QWidget* control : siblings) {
            if (control == label || qobject_cast<const QLabel*>(control) ||
                !control->isVisibleTo(window) || control->isWindow()) {
                continue;
            }
            const QRect box = control->geometry();
            // A control whose box shares no pixel row with the text counts as being on another
            // row.
            if (box.bottom() < text.top() || box.top() > text.bottom()) {
                continue; // another row
            }
            // right() is the last pixel inside the rectangle, hence the -1. Text ending at x 99
            // and a box starting at x 104 gives a gap of 4, which just passes. Horizontal overlap
            // gives a negative gap and fails.
            const int gap = box.left() > text.right() ? box.left() - text.right() - 1
                                                      : text.left() - box.right() - 1;
            EXPECT_GE(gap, kCaptionGap) << '"' << label->text().toStdString() << "\" and "
                                        << control->objectName().toStdString();
        }
    }
}

// The widgets Tab visits from first, in order, by object name.
std::vector<QString> tabOrder(QWidget* first)
{
    std::vector<QString> names;
    QWidget* w = first;
    // Walks the focus chain once around, from first back to first or until it ends. It keeps only
    // enabled, visible, Tab-focusable widgets of first's window, so first itself is listed only if
    // it qualifies.
    do {
        if (w->isEnabled() && w->isVisibleTo(first->window()) &&
            (w->focusPolicy() & Qt::TabFocus) && w->window() == first->window()) {
            names.push_back(w->objectName());
        }
        w = w->nextInFocusChain();
    } while (w && w != first);
    return names;
}

std::vector<QString> names(std::initializer_list<const char*> list)
{
    std::vector<QString> out;
    for (const char* n : list) {
        out.push_back(QString::fromLatin1(n));
    }
    return out;
}

class Layout : public AppFixture
{
protected:
    // The first account has Age, Sex and ICQ filled in and the second only the defaults. Clicking
    // "..." shows the status dialog that later checks read from m_app.
    void openAll()
    {
        std::vector<AccountRow> rows;
        AccountRow row = accountRow(QStringLiteral("Morgana"), QStringLiteral("m0rg4na!"), 4, 3);
        row.insert(QStringLiteral("Age"), 27);
        row.insert(QStringLiteral("Sex"), QStringLiteral("Female"));
        row.insert(QStringLiteral("ICQ"), QStringLiteral("123456789"));
        rows.push_back(row);
        rows.push_back(accountRow(QStringLiteral("Lancelot")));
        m_db = std::make_unique<TestDatabase>(rows);
        openDatabase(*m_db);
        QTest::mouseClick(mainWindow()->findChild<QPushButton*>(QStringLiteral("CmdSetStatus")),
                          Qt::LeftButton);
    }
    std::unique_ptr<TestDatabase> m_db;
};

TEST_F(Layout, CaptionsFitInEveryWindow)
{
    ASSERT_NE(dialog(), nullptr);
    expectCaptionsFit(dialog());
    openAll();
    expectCaptionsFit(mainWindow());
    ASSERT_NE(m_app->statusDialog(), nullptr);
    expectCaptionsFit(m_app->statusDialog());
}

TEST_F(Layout, CaptionsKeepAGapFromTheirControls)
{
    ASSERT_NE(dialog(), nullptr);
    expectCaptionsKeepAGap(dialog());
    openAll();
    expectCaptionsKeepAGap(mainWindow());
    ASSERT_NE(m_app->statusDialog(), nullptr);
    expectCaptionsKeepAGap(m_app->statusDialog());
    QTest::mouseClick(mainWindow()->findChild<QPushButton*>(QStringLiteral("CmdSearch")),
                      Qt::LeftButton);
    ASSERT_NE(m_app->searchDialog(), nullptr);
    expectCaptionsKeepAGap(m_app->searchDialog());
}

TEST_F(Layout, TabOrders)
{
    EXPECT_EQ(tabOrder(dialogField("Dbpath")),
              names({"Dbpath", "Dbpass", "CmdOpen", "Cmdcancel", "ShowOpen"}));
    openAll();
    EXPECT_EQ(tabOrder(mainWindow()->findChild<QWidget*>(QStringLiteral("TxtUsername"))),
              names({"TxtUsername",
                     "TxtPassword",
                     "TxtSignupDate",
                     "TxtPlevel",
                     "TxtEmail",
                     "Txtustatus",
                     "txttotalconnecttime",
                     "txtlastconnectdate",
                     "txtlastip",
                     "txtlang",
                     "txtage",
                     "txticq",
                     "txtaol",
                     "CmdUpdate",
                     "CmdRestock",
                     "CmdSearch",
                     "CmdExit",
                     "CmdAddNew",
                     "CmdDel",
                     "cboGender",
                     "CmdSetStatus"}));
    // The walk starts at flag 8, so the expected order runs 8, 1, 2, 4, 0 and then the Set and
    // Cancel buttons.
    EXPECT_EQ(tabOrder(m_app->statusDialog()->flag(8)),
              names({"AccFlags_8", "AccFlags_1", "AccFlags_2", "AccFlags_4", "AccFlags_0", "Set",
                     "Cancel"}));
}

TEST_F(Layout, WindowsCaptionsAndBorders)
{
    openAll();
    const struct
    {
        QWidget* window;
        const char* title;
        QSize client;
        bool tool;
    } windows[] = {
        {mainWindow()->centralWidget(), "Brackwen Account Management", Twips::size(7260, 4845),
         false},
        {m_app->statusDialog(), "User Status Setting", Twips::size(3375, 2190), true},
    };
    // For the main window the size is checked on its central widget. Each top-level window must be
    // fixed in size, have a close button but no minimise or maximise button, and only the status
    // dialog is a tool window.
    for (const auto& w : windows) {
        QWidget* top = w.window->window();
        EXPECT_EQ(top->windowTitle(), QString::fromLatin1(w.title));
        EXPECT_EQ(w.window->size(), w.client) << w.title;
        EXPECT_EQ(top->minimumSize(), top->maximumSize()) << w.title;
        EXPECT_FALSE(top->windowFlags() & Qt::WindowMinimizeButtonHint) << w.title;
        EXPECT_FALSE(top->windowFlags() & Qt::WindowMaximizeButtonHint) << w.title;
        EXPECT_TRUE(top->windowFlags() & Qt::WindowCloseButtonHint) << w.title;
        EXPECT_EQ(top->windowType() == Qt::Tool, w.tool) << w.title;
    }
    EXPECT_FALSE(mainWindow()->windowIcon().isNull());

    const struct
    {
        const char* name;
        const char* caption;
    } buttons[] = {{"CmdUpdate", "&Save"}, {"CmdRestock", "&Restock"}, {"CmdAddNew", "Create New"},
                   {"CmdDel", "Delete"},   {"CmdSearch", "&Search"},   {"CmdExit", "&Exit"},
                   {"CmdSetStatus", "..."}};
    for (const auto& b : buttons) {
        auto* button = mainWindow()->findChild<QPushButton*>(QString::fromLatin1(b.name));
        ASSERT_NE(button, nullptr) << b.name;
        EXPECT_EQ(button->text(), QString::fromLatin1(b.caption));
        // No main-window button may be the default button, so Enter presses none of them.
        EXPECT_FALSE(button->isDefault()) << b.name;
    }
    auto* bar = mainWindow()->findChild<QWidget*>(QStringLiteral("ADODB"));
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(bar->findChild<QLabel*>()->text(), "Database Browser");
    EXPECT_EQ(bar->findChildren<QToolButton*>().size(), 4);
    auto* gender = mainWindow()->findChild<QComboBox*>(QStringLiteral("cboGender"));
    ASSERT_NE(gender, nullptr);
    EXPECT_FALSE(gender->isEditable());
    ASSERT_EQ(gender->count(), 2);
    EXPECT_EQ(gender->itemText(0), "Male");
    EXPECT_EQ(gender->itemText(1), "Female");
}

TEST_F(Layout, FileMenuEntriesInOrder)
{
    openAll();
    auto* menu = mainWindow()->findChild<QMenu*>(QStringLiteral("MnuFile"));
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(menu->title(), "&File");
    // "Save Changes" shows Ctrl+S beside it; "Preview Import..." follows the
    // import, and the sync with a server's account folder comes after them;
    // the history of the account on screen shows Ctrl+Shift+H.
    const struct
    {
        const char* name;
        const char* caption; // nullptr: a separator
        // An empty text gives an empty QKeySequence, so entries without a shortcut must have none.
        const char* shortcut = "";
    } entries[] = {{"MnuFileOpen", "Open..."},
                   {"MnuFileSave", "Save Changes", "Ctrl+S"},
                   {"hy1", nullptr},
                   {"MnuFileOutput", "Export Account File"},
                   {"MnuFileInput", "Import Account File"},
                   {"MnuFileInputPreview", "Preview Import..."},
                   {"MnuFileSynchronise", "&Synchronise with Server..."},
                   {"hy3", nullptr},
                   {"MnuFileHistory", "History...", "Ctrl+Shift+H"},
                   {"MnuFileRecentChanges", "Recent Changes..."},
                   {"hy2", nullptr},
                   {"MnuFileExit", "Exit"}};
    const QList<QAction*> actions = menu->actions();
    // The count is asserted first so the loop below cannot index past the actions.
    ASSERT_EQ(actions.size(), static_cast<qsizetype>(std::size(entries)));
    for (std::size_t i = 0; i < std::size(entries); ++i) {
        const QAction* action = actions.at(static_cast<qsizetype>(i));
        EXPECT_EQ(action->objectName(), QString::fromLatin1(entries[i].name));
        EXPECT_EQ(action->isSeparator(), entries[i].caption == nullptr);
        if (entries[i].caption) {
            EXPECT_EQ(action->text(), QString::fromLatin1(entries[i].caption));
        }
        EXPECT_EQ(action->shortcut(), QKeySequence(QString::fromLatin1(entries[i].shortcut)));
    }
}

// Pictures of the three windows for the documentation, written when
// BRACKWEN_SCREENSHOTS names a folder.
TEST_F(Layout, Screenshots)
{
    // The pictures are grabbed on every run so the grabbing itself is tested; they are saved only
    // when the folder is set.
    const QString folder = qEnvironmentVariable("BRACKWEN_SCREENSHOTS");
    dialogField("Dbpath")->setText(QStringLiteral("/srv/sphere/accounts.db"));
    dialogField("Dbpass")->setText(QStringLiteral("secret"));
    const QPixmap openDatabase = dialog()->grab();
    openAll();
    // Checking flags 1 and 2 makes the status picture show some flags set.
    m_app->statusDialog()->flag(1)->setChecked(true);
    m_app->statusDialog()->flag(2)->setChecked(true);
    const QPixmap main = mainWindow()->grab();
    const QPixmap status = m_app->statusDialog()->grab();
    for (const QPixmap* picture : {&openDatabase, &main, &status}) {
        EXPECT_FALSE(picture->isNull());
    }
    if (!folder.isEmpty()) {
        EXPECT_TRUE(openDatabase.save(QDir(folder).filePath(QStringLiteral("open-database.png"))));
        EXPECT_TRUE(main.save(QDir(folder).filePath(QStringLiteral("main-window.png"))));
        EXPECT_TRUE(status.save(QDir(folder).filePath(QStringLiteral("status-dialog.png"))));
    }
}

} // namespace
} // namespace brackwen::test

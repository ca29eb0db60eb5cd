/*
 * Builds the main window's controls: three group boxes of account fields, user fields and command
 * buttons, the File and View menus, and the tab order. Places are given in twips and turned into
 * pixels by Twips, so each constant here is a twip count. addField and addButton each make one
 * control inside a frame. The build functions call them, store the results in members, connect
 * buttons and menu entries to FrmMain's commands and tie the fields to record field names through
 * m_binding. arrangeTabOrder reads the members that the three frame builders set, so it has to run
 * after all of them.
 */
#include "editor/FieldBinding.h"
#include "editor/FrmMain.h"
#include "editor/FrmSetStatus.h"
#include "platform/Twips.h"
#include "platform/WindowIcons.h"

#include <QAction>
#include <QComboBox>
#include <QGroupBox>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>

// The controls of the main window, their places and their keys.

namespace brackwen {

namespace {

// Frame1: fields at left 1920, 1935 wide; labels end 150 twips before them.
constexpr int kAccountFieldLeft = 1920;
// The field's right edge is 1920 + 1935 = 3855 twips, inside the 4095 twip frame width; the status
// button is aligned to that edge.
constexpr int kAccountFieldWidth = 1935;
// Derived from the field's left edge, so moving the fields keeps the 150 twip gap: 1920 - 150 =
// 1770.
constexpr int kAccountLabelRight = kAccountFieldLeft - 150;
// Frame2: fields at left 1080, 1335 wide; labels end at 810.
constexpr int kUserFieldLeft = 1080;
constexpr int kUserFieldWidth = 1335;
// Fixed rather than derived: 810 leaves a 270 twip gap before the fields at 1080, which end at
// 1080 + 1335 = 2415 inside the 2775 twip frame.
constexpr int kUserLabelRight = 810;

// Height of each line edit; account rows are 360 twips apart, leaving 75 twips between fields.
constexpr int kFieldHeight = 285;
// Kept below kFieldHeight so the vertical offset computed in addField stays positive.
constexpr int kLabelHeight = 195;
// Every label starts here, so its width is labelRight - 60, for example 1710 twips in the account
// frame and 750 in the user frame.
constexpr int kLabelLeft = 60;

} // namespace

// Creates a right-aligned caption and a line edit at one row of the frame, both owned by the
// frame; the field is named name and the label Label_<name>.
QLineEdit* FrmMain::addField(QGroupBox* frame, const char* name, const char* caption, int top,
                             int fieldLeft, int fieldWidth, int labelRight)
{
    auto* label = new QLabel(QString::fromLatin1(caption), frame);
    label->setObjectName(QStringLiteral("Label_%1").arg(QLatin1String(name)));
    label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    // The label is shifted (285 - 195) / 2 = 45 twips below the field's top, so it is centred on
    // the field's height.
    label->setGeometry(Twips::rect(kLabelLeft, top + (kFieldHeight - kLabelHeight) / 2,
                                   labelRight - kLabelLeft, kLabelHeight));
    auto* field = new QLineEdit(frame);
    field->setObjectName(QString::fromLatin1(name));
    field->setGeometry(Twips::rect(fieldLeft, top, fieldWidth, kFieldHeight));
    // Tying the label to the field as its buddy is what lets buildUserFrame find the gender label
    // later and move it to the combo box.
    label->setBuddy(field);
    return field;
}

// Frame1 at the left of the window holds eleven rows of account fields: the ID is read-only, the
// password can be masked, and the status field carries a button that opens the status dialog.
void FrmMain::buildAccountFrame(QWidget* central)
{
    auto* frame = new QGroupBox(QStringLiteral("Account Information"), central);
    frame->setObjectName(QStringLiteral("Frame1"));
    // At 4335 twips tall the frame fits eleven rows of 360 starting at 240; the last row, row 10,
    // starts at 3840 and ends at 4125.
    frame->setGeometry(Twips::rect(120, 0, 4095, 4335));

    // Row tops are 240 + 360 * row; for example row 6 (Status) starts at 2400.
    const auto field = [&](const char* name, const char* caption, int row) {
        return addField(frame, name, caption, 240 + 360 * row, kAccountFieldLeft,
                        kAccountFieldWidth, kAccountLabelRight);
    };
    m_id = field("txtID", "ID:", 0);
    m_username = field("TxtUsername", "Username:", 1);
    m_password = field("TxtPassword", "Password:", 2);
    m_signupDate = field("TxtSignupDate", "Sign Up Date:", 3);
    m_plevel = field("TxtPlevel", "Plevel:", 4);
    m_email = field("TxtEmail", "Email:", 5);
    m_status = field("Txtustatus", "Status:", 6);
    m_totalConnectTime = field("txttotalconnecttime", "Total Connected Time:", 7);
    m_lastConnectDate = field("txtlastconnectdate", "Last Connect Date:", 8);
    m_lastIp = field("txtlastip", "Last IP:", 9);
    m_lang = field("txtlang", "Language", 10);
    // The username field alone is 255 twips high instead of 285; its width is kept.
    m_username->resize(m_username->width(), Twips::px(255));

    // Shown, never edited or focused.
    m_id->setEnabled(false);
    // With no focus policy the ID field is also left out of arrangeTabOrder's list.
    m_id->setFocusPolicy(Qt::NoFocus);

    // The password is masked; the eye in the field shows it while it is edited.
    m_password->setEchoMode(QLineEdit::Password);
    // The action sits inside the password field at its trailing end; the field's echo mode follows
    // the action's checked state through the toggled connection below.
    m_showPassword = m_password->addAction(revealIcon(), QLineEdit::TrailingPosition);
    m_showPassword->setObjectName(QStringLiteral("ShowPassword"));
    m_showPassword->setCheckable(true);
    m_showPassword->setText(QStringLiteral("Show password"));
    // Its key works anywhere in the window; the tooltip names it.
    m_showPassword->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_H));
    m_showPassword->setShortcutContext(Qt::WindowShortcut);
    // The tooltip text is built from the shortcut itself, so changing the key also changes the
    // tooltip; NativeText gives the platform's spelling of the key.
    m_showPassword->setToolTip(
        QStringLiteral("Show password (%1)")
            .arg(m_showPassword->shortcut().toString(QKeySequence::NativeText)));
    // The action starts unchecked, which matches the Password echo mode set above; checking it
    // shows the text and unchecking masks it again.
    connect(m_showPassword, &QAction::toggled, this, [this](bool shown) {
        m_password->setEchoMode(shown ? QLineEdit::Normal : QLineEdit::Password);
    });

    // "..." lies on the right end of the status field.
    m_setStatus = new QPushButton(QStringLiteral("..."), frame);
    m_setStatus->setObjectName(QStringLiteral("CmdSetStatus"));
    // The status row starts at 2400 twips; left 3600 plus width 255 ends at 3855, the status
    // field's right edge, so the button covers the field's last 255 twips.
    m_setStatus->setGeometry(Twips::rect(3600, 2400, 255, 285));
    m_setStatus->setAutoDefault(false);
    // Keeps the button stacked over the status field it overlaps.
    m_setStatus->raise();
    // Reserves the button's pixel width at the field's right end, so typed text does not run under
    // the button.
    m_status->setTextMargins(0, 0, m_setStatus->width(), 0);
    connect(m_setStatus, &QPushButton::clicked, this, &FrmMain::showStatusDialog);

    // Each widget is tied to a record field by name; the ID goes through bindDisplay, while the
    // editable fields use bindText.
    m_binding->bindDisplay(m_id, QStringLiteral("ID"));
    m_binding->bindText(m_username, QStringLiteral("Username"));
    m_binding->bindText(m_password, QStringLiteral("Password"));
    m_binding->bindText(m_signupDate, QStringLiteral("Signdate"));
    m_binding->bindText(m_plevel, QStringLiteral("plevel"));
    m_binding->bindText(m_email, QStringLiteral("Email"));
    m_binding->bindText(m_status, QStringLiteral("ustatus"));
    m_binding->bindText(m_totalConnectTime, QStringLiteral("TotalConnectTime"));
    m_binding->bindText(m_lastConnectDate, QStringLiteral("LastConnectDate"));
    m_binding->bindText(m_lastIp, QStringLiteral("LastIP"));
    m_binding->bindText(m_lang, QStringLiteral("Lang"));
}

// Frame2 at the top right holds age, gender, ICQ and AOL, with the gender turned into a drop-down
// list.
void FrmMain::buildUserFrame(QWidget* central)
{
    auto* frame = new QGroupBox(QStringLiteral("User Information"), central);
    frame->setObjectName(QStringLiteral("Frame2"));
    // Starts at 4320 twips, 105 twips past Frame1's right edge at 120 + 4095 = 4215.
    frame->setGeometry(Twips::rect(4320, 0, 2775, 1935));

    const auto field = [&](const char* name, const char* caption, int top) {
        return addField(frame, name, caption, top, kUserFieldLeft, kUserFieldWidth,
                        kUserLabelRight);
    };
    m_age = field("txtage", "Age:", 360);
    // A placeholder line edit: it gives the gender label its place and buddy, and then the combo
    // box below replaces it.
    auto* genderField = field("cboGender", "Gender:", 720);
    m_icq = field("txticq", "ICQ:", 1080);
    m_aol = field("txtaol", "AOL:", 1440);

    // The gender is a list without typing: put it where the placeholder field is.
    m_gender = new QComboBox(frame);
    m_gender->addItems({QStringLiteral("Male"), QStringLiteral("Female")});
    // Takes the placeholder's pixel position and width, but is 315 twips high.
    m_gender->setGeometry(genderField->x(), genderField->y(), genderField->width(), Twips::px(315));
    // Index -1 means no entry is selected, so the list starts with no choice shown.
    m_gender->setCurrentIndex(-1);
    // Moves the buddy from the placeholder to the combo box before the placeholder is deleted, so
    // the Gender: label refers to the combo box.
    for (auto* label : frame->findChildren<QLabel*>()) {
        if (label->buddy() == genderField) {
            label->setBuddy(m_gender);
        }
    }
    delete genderField;
    // Named only after the placeholder, which had the same name, is gone, so a lookup by cboGender
    // finds the combo box alone.
    m_gender->setObjectName(QStringLiteral("cboGender"));

    m_binding->bindText(m_age, QStringLiteral("Age"));
    // The gender is bound with bindChoice to the Sex field, as a list choice rather than text.
    m_binding->bindChoice(m_gender, QStringLiteral("Sex"));
    m_binding->bindText(m_icq, QStringLiteral("ICQ"));
    m_binding->bindText(m_aol, QStringLiteral("AOL"));
}

// Makes a command button of fixed size, 1095 by 375 twips, at the given place in the frame, with
// the given object name, and not auto-default.
QPushButton* FrmMain::addButton(QGroupBox* frame, const char* name, const char* caption, int left,
                                int top)
{
    auto* button = new QPushButton(QString::fromLatin1(caption), frame);
    button->setObjectName(QString::fromLatin1(name));
    button->setGeometry(Twips::rect(left, top, 1095, 375));
    button->setAutoDefault(false);
    return button;
}

// Frame3 sits below Frame2 and holds six buttons in two columns, each wired to a FrmMain command;
// Exit closes the window.
void FrmMain::buildOptionsFrame(QWidget* central)
{
    auto* frame = new QGroupBox(QStringLiteral("Options"), central);
    frame->setObjectName(QStringLiteral("Frame3"));
    // Starts at 2400 and is 1935 tall, so its bottom at 4335 lines up with the bottom of Frame1.
    frame->setGeometry(Twips::rect(4320, 2400, 2775, 1935));

    // Columns at 240 and 1440 twips, rows at 360, 840 and 1320; the right column ends at 1440 +
    // 1095 = 2535, inside the 2775 twip frame width.
    m_save = addButton(frame, "CmdUpdate", "&Save", 240, 360);
    m_restock = addButton(frame, "CmdRestock", "&Restock", 1440, 360);
    m_addNew = addButton(frame, "CmdAddNew", "Create New", 240, 840);
    m_delete = addButton(frame, "CmdDel", "Delete", 1440, 840);
    m_search = addButton(frame, "CmdSearch", "&Search", 240, 1320);
    m_exit = addButton(frame, "CmdExit", "&Exit", 1440, 1320);

    connect(m_save, &QPushButton::clicked, this, &FrmMain::save);
    connect(m_restock, &QPushButton::clicked, this, &FrmMain::restock);
    connect(m_addNew, &QPushButton::clicked, this, &FrmMain::createNew);
    connect(m_delete, &QPushButton::clicked, this, &FrmMain::deleteCurrent);
    connect(m_search, &QPushButton::clicked, this, &FrmMain::searchRequested);
    connect(m_exit, &QPushButton::clicked, this, &QWidget::close);
}

// Builds the File and View menus with their object names, shortcuts and connections; the F10
// action belongs to the window itself, not to a menu.
void FrmMain::buildMenu()
{
    // Alt+F opens the menu, and so does F10, as on other desktops.
    QMenu* file = menuBar()->addMenu(QStringLiteral("&File"));
    file->setObjectName(QStringLiteral("MnuFile"));
    // Shown in no menu; adding it to the window with addAction is what makes its shortcut active.
    auto* openMenu = new QAction(this);
    openMenu->setObjectName(QStringLiteral("OpenMenuBar"));
    openMenu->setShortcut(QKeySequence(Qt::Key_F10));
    openMenu->setShortcutContext(Qt::WindowShortcut);
    addAction(openMenu);
    connect(openMenu, &QAction::triggered, this,
            [this, file] { menuBar()->setActiveAction(file->menuAction()); });
    // Adds an entry to File with the given object name and caption; the caller connects or
    // configures the returned action.
    const auto entry = [&](const char* name, const char* caption) {
        QAction* action = file->addAction(QString::fromLatin1(caption));
        action->setObjectName(QString::fromLatin1(name));
        return action;
    };
    connect(entry("MnuFileOpen", "Open..."), &QAction::triggered, this, &FrmMain::openDatabase);
    // Ctrl+S saves, as in other programs; the menu shows the key beside the entry.
    QAction* save = entry("MnuFileSave", "Save Changes");
    save->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_S));
    save->setShortcutContext(Qt::WindowShortcut);
    // Runs the same FrmMain::save that the Save button runs.
    connect(save, &QAction::triggered, this, &FrmMain::save);
    file->addSeparator()->setObjectName(QStringLiteral("hy1"));
    connect(entry("MnuFileOutput", "Export Account File"), &QAction::triggered, this,
            &FrmMain::exportAccounts);
    connect(entry("MnuFileInput", "Import Account File"), &QAction::triggered, this,
            &FrmMain::importAccounts);
    connect(entry("MnuFileInputPreview", "Preview Import..."), &QAction::triggered, this,
            &FrmMain::previewImport);
    connect(entry("MnuFileSynchronise", "&Synchronise with Server..."), &QAction::triggered, this,
            &FrmMain::synchronise);
    file->addSeparator()->setObjectName(QStringLiteral("hy3"));
    // Ctrl+Shift+H: the history of the account on screen (Ctrl+H shows the password).
    QAction* history = entry("MnuFileHistory", "History...");
    history->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_H));
    history->setShortcutContext(Qt::WindowShortcut);
    connect(history, &QAction::triggered, this, &FrmMain::showHistory);
    connect(entry("MnuFileRecentChanges", "Recent Changes..."), &QAction::triggered, this,
            &FrmMain::showRecentChanges);
    file->addSeparator()->setObjectName(QStringLiteral("hy2"));
    // Like the Exit button, this closes the main window through QWidget::close.
    connect(entry("MnuFileExit", "Exit"), &QAction::triggered, this, &QWidget::close);

    QMenu* view = menuBar()->addMenu(QStringLiteral("&View"));
    view->setObjectName(QStringLiteral("MnuView"));
    QAction* list = view->addAction(QStringLiteral("Account List"));
    list->setObjectName(QStringLiteral("MnuViewAccountList"));
    // Ctrl+L opens the account list, or brings it to the front when it is already open, from
    // anywhere in the window.
    list->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_L));
    list->setShortcutContext(Qt::WindowShortcut);
    connect(list, &QAction::triggered, this, &FrmMain::showAccountList);
    QAction* statistics = view->addAction(QStringLiteral("Statistics"));
    statistics->setObjectName(QStringLiteral("MnuViewStatistics"));
    connect(statistics, &QAction::triggered, this, &FrmMain::showStatistics);
}

// Chains the editable fields, then the buttons, then the gender list and the status button into
// one Tab sequence, and starts the focus in Username.
void FrmMain::arrangeTabOrder()
{
    // The ID field is absent because it takes no focus; the gender list and the status button come
    // last, after the buttons, not beside their rows.
    QWidget* const order[] = {m_username,
                              m_password,
                              m_signupDate,
                              m_plevel,
                              m_email,
                              m_status,
                              m_totalConnectTime,
                              m_lastConnectDate,
                              m_lastIp,
                              m_lang,
                              m_age,
                              m_icq,
                              m_aol,
                              m_save,
                              m_restock,
                              m_search,
                              m_exit,
                              m_addNew,
                              m_delete,
                              m_gender,
                              m_setStatus};
    // Each call links one widget to the next: the 21 widgets give 20 links, from Username to the
    // status button.
    for (std::size_t i = 0; i + 1 < std::size(order); ++i) {
        QWidget::setTabOrder(order[i], order[i + 1]);
    }
    m_username->setFocus();
}

} // namespace brackwen

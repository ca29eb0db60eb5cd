/*
 * Builds the account editor's main window: three frames of fields and buttons, a File menu and a
 * browser bar. The fields are tied to columns of the current row through a FieldBinding. The
 * browser bar, buttons and menu entries run their work inside runGuarded, which is given a failure
 * text for each action. Before the window moves to another row, saves, adds a row or runs an
 * export or import, it calls storePending, so the typed text reaches the current row first.
 * Closing also stores the edits, or asks before discarding them, then closes the status dialog and
 * emits closed().
 */
#include "editor/FrmMain.h"

#include "editor/BrowserBar.h"
#include "editor/FieldBinding.h"
#include "editor/FileExchangeCommands.h"
#include "editor/FrmSetStatus.h"
#include "editor/SaveChecks.h"
#include "editor/WindowIcons.h"
#include "model/Clock.h"
#include "platform/DataSource.h"
#include "platform/DatabaseError.h"
#include "platform/DialogService.h"
#include "platform/FailureMessages.h"
#include "platform/Twips.h"

#include <QAction>
#include <QCloseEvent>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QPushButton>

namespace brackwen {

namespace {

// File filter handed to DialogService::chooseOpenFile by openDatabase; its parts are separated by
// '|'.
const QString kAccessFilter =
    QStringLiteral("Microsoft Access Database (*.Mdb)|*.Mdb|All Files (*.*)|*.*");

// Frame1: fields at left 1920, 1935 wide; labels end 150 twips before them.
constexpr int kAccountFieldLeft = 1920;
constexpr int kAccountFieldWidth = 1935;
// Works out to 1770, so an account label runs from kLabelLeft 60 to 1770 and is 1710 wide.
constexpr int kAccountLabelRight = kAccountFieldLeft - 150;
// Frame2: fields at left 1080, 1335 wide; labels end at 810.
constexpr int kUserFieldLeft = 1080;
constexpr int kUserFieldWidth = 1335;
// User labels are 810 - 60 = 750 wide and end 270 before their fields at 1080.
constexpr int kUserLabelRight = 810;

// A label is 90 shorter than its field, so addField moves it down by half that (45) to centre it
// on the field.
constexpr int kFieldHeight = 285;
constexpr int kLabelHeight = 195;
constexpr int kLabelLeft = 60;

} // namespace

// The binding is made before the frames because each build function binds its fields as it makes
// them.
FrmMain::FrmMain(DialogService& dialogs, DataSource& browser, const Clock& clock, QLocale locale,
                 QWidget* parent)
    : QMainWindow(parent), m_dialogs(dialogs), m_browser(browser), m_clock(clock),
      m_locale(std::move(locale))
{
    setObjectName(QStringLiteral("FrmMain"));
    setWindowTitle(QStringLiteral("Brackwen Account Management"));
    setWindowIcon(programIcon());
    // Fixed single border with a close box and no minimise or maximise box.
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
    // Accepting the close event in closeEvent therefore also deletes the window.
    setAttribute(Qt::WA_DeleteOnClose);

    auto* central = new QWidget(this);
    central->setObjectName(QStringLiteral("Client"));
    // The browser bar at top 4515 and 330 high fills the last strip of this 4845-high area.
    central->setFixedSize(Twips::size(7260, 4845));
    setCentralWidget(central);

    m_binding = new FieldBinding(m_browser, m_locale, this);
    buildAccountFrame(central);
    buildUserFrame(central);
    buildOptionsFrame(central);

    m_browserBar = new BrowserBar(QStringLiteral("Database Browser"), central);
    m_browserBar->setObjectName(QStringLiteral("ADODB"));
    m_browserBar->setGeometry(Twips::rect(0, 4515, 7260, 330));
    connect(m_browserBar, &BrowserBar::moveFirstRequested, this, &FrmMain::moveFirst);
    connect(m_browserBar, &BrowserBar::movePreviousRequested, this, &FrmMain::movePrevious);
    connect(m_browserBar, &BrowserBar::moveNextRequested, this, &FrmMain::moveNext);
    connect(m_browserBar, &BrowserBar::moveLastRequested, this, &FrmMain::moveLast);

    buildMenu();
    arrangeTabOrder();
    // The window gets the central area's size plus the menu bar height, so the user can't resize
    // it.
    setFixedSize(central->width(), central->height() + menuBar()->sizeHint().height());

    // A newly shown row starts masked again.
    connect(m_binding, &FieldBinding::rowShown, this,
            [this] { m_showPassword->setChecked(false); });
    // Connected above so that filling the first row also unchecks the show-password action.
    m_binding->showCurrentRow();
}

FrmMain::~FrmMain() = default;

// Returns the dialog made by showStatusDialog, or whatever m_statusDialog holds before it is first
// opened.
FrmSetStatus* FrmMain::statusDialog() const
{
    return m_statusDialog;
}

// Places a right-aligned caption and its line edit on one row of a frame and returns the edit.
// Example: top 1320 with the account values gives the label (60, 1365, 1710, 195) and the field
// (1920, 1320, 1935, 285). The buddy link lets a mnemonic in the caption focus the field.
QLineEdit* FrmMain::addField(QGroupBox* frame, const char* name, const char* caption, int top,
                             int fieldLeft, int fieldWidth, int labelRight)
{
    auto* label = new QLabel(QString::fromLatin1(caption), frame);
    label->setObjectName(QStringLiteral("Label_%1").arg(QLatin1String(name)));
    label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    label->setGeometry(Twips::rect(kLabelLeft, top + (kFieldHeight - kLabelHeight) / 2,
                                   labelRight - kLabelLeft, kLabelHeight));
    auto* field = new QLineEdit(frame);
    field->setObjectName(QString::fromLatin1(name));
    field->setGeometry(Twips::rect(fieldLeft, top, fieldWidth, kFieldHeight));
    label->setBuddy(field);
    return field;
}

void FrmMain::buildAccountFrame(QWidget* central)
{
    auto* frame = new QGroupBox(QStringLiteral("Account Information"), central);
    frame->setObjectName(QStringLiteral("Frame1"));
    frame->setGeometry(Twips::rect(120, 0, 4095, 4335));

    // Rows are 360 apart from 240, so row 6 (status) has top 2400 and row 10 has top 3840, ending
    // at 4125 inside the frame's 4335.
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
    // The username field is 255 high, not the 285 the other fields have.
    m_username->resize(m_username->width(), Twips::px(255));

    // Shown, never edited or focused.
    m_id->setEnabled(false);
    m_id->setFocusPolicy(Qt::NoFocus);

    // The password is masked; the eye in the field shows it while it is edited.
    m_password->setEchoMode(QLineEdit::Password);
    // The action sits inside the password field and its toggle switches the echo mode. A newly
    // shown row unchecks it again through the rowShown connection in the constructor.
    m_showPassword = m_password->addAction(revealIcon(), QLineEdit::TrailingPosition);
    m_showPassword->setObjectName(QStringLiteral("ShowPassword"));
    m_showPassword->setCheckable(true);
    m_showPassword->setToolTip(QStringLiteral("Show password"));
    m_showPassword->setText(QStringLiteral("Show password"));
    connect(m_showPassword, &QAction::toggled, this, [this](bool shown) {
        m_password->setEchoMode(shown ? QLineEdit::Normal : QLineEdit::Password);
    });

    // "..." lies on the right end of the status field.
    m_setStatus = new QPushButton(QStringLiteral("..."), frame);
    m_setStatus->setObjectName(QStringLiteral("CmdSetStatus"));
    // Placed over the right end of the status field: row 6 has top 2400, and 3600 + 255 = 3855 =
    // 1920 + 1935, the field's right edge.
    m_setStatus->setGeometry(Twips::rect(3600, 2400, 255, 285));
    m_setStatus->setAutoDefault(false);
    // Raised so the button is drawn over the field it overlaps and gets its clicks.
    m_setStatus->raise();
    // The right margin equals the button width, so the typed status text stops before the button.
    m_status->setTextMargins(0, 0, m_setStatus->width(), 0);
    connect(m_setStatus, &QPushButton::clicked, this, &FrmMain::showStatusDialog);

    // The ID uses bindDisplay and the other fields use bindText, so the ID is only shown.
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

void FrmMain::buildUserFrame(QWidget* central)
{
    auto* frame = new QGroupBox(QStringLiteral("User Information"), central);
    frame->setObjectName(QStringLiteral("Frame2"));
    frame->setGeometry(Twips::rect(4320, 0, 2775, 1935));

    // Here the third value is the absolute top of the row, not a row index.
    const auto field = [&](const char* name, const char* caption, int top) {
        return addField(frame, name, caption, top, kUserFieldLeft, kUserFieldWidth,
                        kUserLabelRight);
    };
    m_age = field("txtage", "Age:", 360);
    // A placeholder edit made only to get the standard position and label for the gender list.
    auto* genderField = field("cboGender", "Gender:", 720);
    m_icq = field("txticq", "ICQ:", 1080);
    m_aol = field("txtaol", "AOL:", 1440);

    // The gender is a list without typing: put it where the placeholder field is.
    m_gender = new QComboBox(frame);
    m_gender->addItems({QStringLiteral("Male"), QStringLiteral("Female")});
    m_gender->setGeometry(genderField->x(), genderField->y(), genderField->width(), Twips::px(315));
    // An index of -1 leaves the list blank until the binding or the user picks an entry.
    m_gender->setCurrentIndex(-1);
    // The placeholder's label is pointed at the combo box, so its mnemonic focuses the list.
    for (auto* label : frame->findChildren<QLabel*>()) {
        if (label->buddy() == genderField) {
            label->setBuddy(m_gender);
        }
    }
    delete genderField;
    // The name is given only after the placeholder is deleted, so just one child of the frame
    // carries it.
    m_gender->setObjectName(QStringLiteral("cboGender"));

    m_binding->bindText(m_age, QStringLiteral("Age"));
    // Gender uses bindChoice because its value comes from the combo box, not from a line edit.
    m_binding->bindChoice(m_gender, QStringLiteral("Sex"));
    m_binding->bindText(m_icq, QStringLiteral("ICQ"));
    m_binding->bindText(m_aol, QStringLiteral("AOL"));
}

// Every option button is 1095 by 375. The buttons are placed in two columns at 240 and 1440 and in
// rows at 360, 840 and 1320.
QPushButton* FrmMain::addButton(QGroupBox* frame, const char* name, const char* caption, int left,
                                int top)
{
    auto* button = new QPushButton(QString::fromLatin1(caption), frame);
    button->setObjectName(QString::fromLatin1(name));
    button->setGeometry(Twips::rect(left, top, 1095, 375));
    // Turned off so that focus on a button doesn't make it the default that Enter presses.
    button->setAutoDefault(false);
    return button;
}

void FrmMain::buildOptionsFrame(QWidget* central)
{
    auto* frame = new QGroupBox(QStringLiteral("Options"), central);
    frame->setObjectName(QStringLiteral("Frame3"));
    frame->setGeometry(Twips::rect(4320, 2400, 2775, 1935));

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
    // Search only re-emits searchRequested; whatever receives that signal does the search.
    connect(m_search, &QPushButton::clicked, this, &FrmMain::searchRequested);
    connect(m_exit, &QPushButton::clicked, this, &QWidget::close);
}

void FrmMain::buildMenu()
{
    // Every menu entry is a named action in the one File menu, and its triggered signal is wired
    // at the point it is added.
    QMenu* file = menuBar()->addMenu(QStringLiteral("File"));
    file->setObjectName(QStringLiteral("MnuFile"));
    const auto entry = [&](const char* name, const char* caption) {
        QAction* action = file->addAction(QString::fromLatin1(caption));
        action->setObjectName(QString::fromLatin1(name));
        return action;
    };
    connect(entry("MnuFileOpen", "Open..."), &QAction::triggered, this, &FrmMain::openDatabase);
    // Runs the same slot as the Save button, so it goes through the same checks.
    connect(entry("MnuFileSave", "Save Changes"), &QAction::triggered, this, &FrmMain::save);
    file->addSeparator()->setObjectName(QStringLiteral("hy1"));
    connect(entry("MnuFileOutput", "Export Account File"), &QAction::triggered, this,
            &FrmMain::exportAccounts);
    connect(entry("MnuFileInput", "Import Account File"), &QAction::triggered, this,
            &FrmMain::importAccounts);
    file->addSeparator()->setObjectName(QStringLiteral("hy2"));
    // Uses close(), like the Exit button, so closeEvent stores or discards the edits first.
    connect(entry("MnuFileExit", "Exit"), &QAction::triggered, this, &QWidget::close);
}

void FrmMain::arrangeTabOrder()
{
    // Each neighbouring pair is linked in turn: 21 widgets give 20 setTabOrder calls. The ID field
    // is left out because it takes no focus.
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
    for (std::size_t i = 0; i + 1 < std::size(order); ++i) {
        QWidget::setTabOrder(order[i], order[i + 1]);
    }
    m_username->setFocus();
}

// Shared step for all four browser-bar moves. An open set that is at end of file and has zero rows
// only gets a hint and stays put. Otherwise the typed text is stored into the current row before
// the move lambda leaves it. Anything the set throws ends up with runGuarded and its message.
template <typename Move> void FrmMain::browse(Move&& move)
{
    runGuarded(m_dialogs, QStringLiteral("Could not move to another account."), [&] {
        RecordSet& rs = m_browser.recordset();
        if (rs.isOpen() && rs.eof() && rs.recordCount() == 0) {
            m_dialogs.message(QStringLiteral("There are no accounts in this database yet.") +
                                  QStringLiteral("\r\nUse \"Create New\" to add one."),
                              MessageStyle::Information, kProgramTitle);
            return;
        }
        m_binding->storePending();
        move(rs);
    });
}

void FrmMain::moveFirst()
{
    browse([](RecordSet& rs) { rs.moveFirst(); });
}

void FrmMain::movePrevious()
{
    // At the first row the browser stays there.
    browse([](RecordSet& rs) {
        rs.movePrevious();
        if (rs.bof()) {
            rs.moveFirst();
        }
    });
}

void FrmMain::moveNext()
{
    // At the last row the browser stays there.
    browse([](RecordSet& rs) {
        rs.moveNext();
        if (rs.eof()) {
            rs.moveLast();
        }
    });
}

void FrmMain::moveLast()
{
    browse([](RecordSet& rs) { rs.moveLast(); });
}

void FrmMain::save()
{
    // These nine texts are the input to checkSave. The outcome may rewrite some of them, such as
    // normalised dates, and may carry a refusal.
    const SaveFields before{m_password->text(),
                            m_signupDate->text(),
                            m_plevel->text(),
                            m_email->text(),
                            m_totalConnectTime->text(),
                            m_lastConnectDate->text(),
                            m_lastIp->text(),
                            m_lang->text(),
                            m_age->text()};
    const SaveOutcome outcome = checkSave(before, m_clock, m_locale);

    // Texts the checks changed go into the fields, and through them into the row.
    const std::pair<QLineEdit*, QString SaveFields::*> fields[] = {
        {m_signupDate, &SaveFields::signupDate},
        {m_lastConnectDate, &SaveFields::lastConnectDate},
        {m_lastIp, &SaveFields::lastIp},
        {m_lang, &SaveFields::lang},
        {m_age, &SaveFields::age}};
    // Only the five fields listed above are written back, and only when the check changed the
    // text. That keeps unchanged fields untouched.
    for (const auto& [field, member] : fields) {
        if (outcome.fields.*member != before.*member) {
            field->setText(outcome.fields.*member);
        }
    }
    // checkFileText runs only when checkSave raised no refusal, so at most one message is shown
    // before the save is abandoned.
    std::optional<SaveMessage> refusal = outcome.refusal;
    if (!refusal) {
        refusal = checkFileText({m_username->text(), m_password->text(), m_plevel->text(),
                                 m_email->text(), m_totalConnectTime->text(),
                                 m_lastConnectDate->text(), m_lastIp->text(), m_lang->text()});
    }
    if (refusal) {
        m_dialogs.message(refusal->text, refusal->style, refusal->title);
        return;
    }
    runGuarded(m_dialogs, QStringLiteral("The account could not be saved."), [&] {
        m_binding->storePending();
        RecordSet& rs = m_browser.recordset();
        // Names are unique without regard to case, as the server compares them.
        const QVariant id = rs.value(u"ID");
        // A new row has a null ID, so nullopt is passed and any account with that name counts as a
        // clash. For a stored row the row's own ID is passed. With no database behind the set, the
        // check is skipped.
        const std::optional<qint64> other =
            rs.database() ? rs.database()->accountNamed(
                                m_username->text(),
                                id.isNull() ? std::nullopt : std::optional(id.toLongLong()))
                          : std::nullopt;
        if (other) {
            const SaveMessage taken = usernameTakenMessage(*other);
            m_dialogs.message(taken.text, taken.style, taken.title);
            return;
        }
        // update writes the row, and resync then reads it back from the source.
        rs.update();
        rs.resync();
    });
}

void FrmMain::restock()
{
    // Re-reads all accounts through the browser; the failure text covers only this refresh.
    runGuarded(m_dialogs, QStringLiteral("The accounts could not be read again."),
               [&] { m_browser.refresh(); });
}

void FrmMain::createNew()
{
    runGuarded(m_dialogs, QStringLiteral("No new account could be created."), [&] {
        // Pending text is stored into the current row before addNew moves to a blank one, so it is
        // not lost.
        m_binding->storePending();
        m_browser.recordset().addNew();
    });
}

void FrmMain::deleteCurrent()
{
    runGuarded(m_dialogs, QStringLiteral("The account could not be deleted."), [&] {
        // No storePending runs first, and the refresh afterwards reloads the rows without the
        // deleted one.
        m_browser.recordset().deleteCurrent();
        m_browser.refresh();
    });
}

void FrmMain::showStatusDialog()
{
    // The status field gets focus first, and the dialog is shown without taking that focus away.
    m_status->setFocus();
    // The dialog is made once and kept. Later clicks show and raise the same one, and each
    // statusSet signal replaces the status field's text.
    if (!m_statusDialog) {
        m_statusDialog = new FrmSetStatus(this);
        // Shown beside the main window without taking the focus from the field.
        m_statusDialog->setAttribute(Qt::WA_ShowWithoutActivating);
        connect(m_statusDialog, &FrmSetStatus::statusSet, m_status, &QLineEdit::setText);
    }
    m_statusDialog->show();
    m_statusDialog->raise();
}

void FrmMain::openDatabase()
{
    const std::optional<QString> path = m_dialogs.chooseOpenFile(kAccessFilter);
    // A cancelled choice is sent as false with an empty path; whatever receives the signal opens
    // the database.
    Q_EMIT openDatabaseRequested(path.has_value(), path.value_or(QString()));
}

void FrmMain::exportAccounts()
{
    // stored becomes true only when storePending returns inside runGuarded. Otherwise the export
    // command is not run.
    bool stored = false;
    runGuarded(m_dialogs, QStringLiteral("The accounts could not be exported."), [&] {
        m_binding->storePending();
        stored = true;
    });
    if (stored) {
        exportAccountFileCommand(this, m_dialogs, m_browser);
    }
}

void FrmMain::importAccounts()
{
    // Same pattern as exportAccounts: the import runs only after the pending text has been stored.
    bool stored = false;
    runGuarded(m_dialogs, QStringLiteral("The account file could not be imported."), [&] {
        m_binding->storePending();
        stored = true;
    });
    if (stored) {
        importAccountFileCommand(this, m_dialogs, m_browser);
    }
}

// Can throw. storeBeforeClosing relies on that, because it catches the failure of either step.
// update runs only on an open set that has pending edits.
void FrmMain::storeEdits()
{
    m_binding->storePending();
    RecordSet& rs = m_browser.recordset();
    if (rs.isOpen() && rs.hasPendingEdits()) {
        rs.update();
    }
}

// Returns false to keep the window open. It does so only when storing fails and the user doesn't
// answer Yes to discarding the changes. On Yes, the row's edits are cancelled before true is
// returned.
bool FrmMain::storeBeforeClosing()
{
    // Closing leaves the account on screen.
    try {
        storeEdits();
        return true;
    } catch (const std::exception& error) {
        // The same catch takes failures from storePending and from update, and shows their text to
        // the user.
        const QString cause = errorText(error);
        const QString question =
            QStringLiteral("The account being edited could not be stored.") +
            QStringLiteral("\r\n") + cause + QStringLiteral("\r\n\r\n") +
            QStringLiteral("Close anyway and discard the changes to this account?");
        if (m_dialogs.message(question, MessageStyle::Exclamation + MessageStyle::YesNo,
                              kProgramTitle) != MessageAnswer::Yes) {
            return false;
        }
        try {
            if (m_browser.recordset().isOpen()) {
                m_browser.recordset().cancelUpdate();
            }
        } catch (const DatabaseError&) {
            // Nothing left to discard.
        }
        return true;
    }
}

void FrmMain::closeEvent(QCloseEvent* event)
{
    // A false answer ignores the event, so the window and its edits stay as they were.
    if (!storeBeforeClosing()) {
        event->ignore();
        return;
    }
    // The closing order: the status dialog (with its ticks), this window, then
    // through closed() the search dialog and the results host.
    if (m_statusDialog) {
        m_statusDialog->close();
        // Deleted here, and not left to the parent, so that it goes before this window is hidden
        // and before closed() is emitted.
        delete m_statusDialog;
    }
    // With WA_DeleteOnClose set, the accepted event leads to deleting this window. It is hidden
    // now, and closed() lets receivers take down the windows they own.
    event->accept();
    hide();
    Q_EMIT closed();
}

} // namespace brackwen

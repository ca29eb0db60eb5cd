#include "editor/FrmMain.h"

#include "data/DataSource.h"
#include "data/Database.h"
#include "data/DatabaseError.h"
#include "data/Session.h"
#include "editor/BrowserBar.h"
#include "editor/EditConflicts.h"
#include "editor/FieldBinding.h"
#include "editor/FrmSetStatus.h"
#include "exchange/FileExchangeCommands.h"
#include "exchange/FrmImportPreview.h"
#include "model/Clock.h"
#include "model/SaveChecks.h"
#include "platform/DialogService.h"
#include "platform/FailureMessages.h"
#include "platform/FileFilters.h"
#include "platform/ProgressDialog.h"
#include "platform/Twips.h"
#include "platform/WindowIcons.h"
#include "sync/FrmSyncReport.h"
#include "sync/ServerSyncCommands.h"

#include <QAction>
#include <QCloseEvent>
#include <QLineEdit>
#include <QMenuBar>

namespace brackwen {

namespace {

const QString kLineBreak = QStringLiteral("\r\n");

// Shown in the empty fields while no account is current.
const QString kNoAccountHint = QStringLiteral("Press \"Create New\"");

// A question whose Yes drops what the operator typed: No is the default button.
constexpr int kDiscardQuestion =
    MessageStyle::Exclamation + MessageStyle::YesNo + MessageStyle::DefaultButton2;

} // namespace

FrmMain::FrmMain(DialogService& dialogs, DataSource& browser, const Clock& clock, QLocale locale,
                 QWidget* parent)
    : QMainWindow(parent), m_dialogs(dialogs, this), m_browser(browser), m_clock(clock),
      m_locale(std::move(locale))
{
    setObjectName(QStringLiteral("FrmMain"));
    setWindowTitle(QStringLiteral("Brackwen Account Management"));
    setWindowIcon(programIcon());
    // Fixed single border with a close box and no minimise or maximise box.
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
    setAttribute(Qt::WA_DeleteOnClose);

    auto* central = new QWidget(this);
    central->setObjectName(QStringLiteral("Client"));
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
    for (QLineEdit* field : findChildren<QLineEdit*>()) {
        m_browserBar->takeKeysFrom(field);
    }

    buildMenu();
    arrangeTabOrder();
    setFixedSize(central->width(), central->height() + menuBar()->sizeHint().height());

    connect(m_binding, &FieldBinding::rowShown, this, [this] {
        // A newly shown row starts masked again.
        m_showPassword->setChecked(false);
        m_username->setPlaceholderText(m_binding->onRow() ? QString() : kNoAccountHint);
        m_browserBar->setPosition(browserPosition());
    });
    m_binding->showCurrentRow();
}

FrmMain::~FrmMain() = default;

QString FrmMain::browserPosition() const
{
    try {
        const RecordSet& rs = m_browser.recordset();
        if (!rs.isOpen()) {
            return {};
        }
        if (rs.recordCount() == 0) {
            return QStringLiteral("No accounts");
        }
        if (!m_binding->onRow()) {
            return {};
        }
        if (rs.value(u"ID").isNull()) {
            return QStringLiteral("New account, not stored yet");
        }
        return QStringLiteral("Account %1 of %2").arg(rs.absolutePosition()).arg(rs.recordCount());
    } catch (const std::exception&) {
        return {};
    }
}

FrmSetStatus* FrmMain::statusDialog() const
{
    return m_statusDialog;
}

AccountTexts FrmMain::fieldTexts() const
{
    return {m_username->text(),
            m_password->text(),
            m_signupDate->text(),
            m_plevel->text(),
            m_email->text(),
            m_totalConnectTime->text(),
            m_lastConnectDate->text(),
            m_lastIp->text(),
            m_lang->text(),
            m_age->text()};
}

std::optional<qint64> FrmMain::otherAccountNamed(const QString& name)
{
    RecordSet& rs = m_browser.recordset();
    if (!rs.session()) {
        return std::nullopt;
    }
    const QVariant id = rs.value(u"ID");
    const std::optional<qint64> besides =
        id.isNull() ? std::nullopt : std::optional(id.toLongLong());
    return rs.session()->read([&](Database& db) { return db.accountNamed(name, besides); });
}

EditsOutcome FrmMain::storeEdits(bool checked)
{
    m_binding->storePending();
    RecordSet& rs = m_browser.recordset();
    if (!checked && rs.isOpen() && rs.hasPendingEdits()) {
        const std::optional<SaveMessage> refusal = checkStore(
            fieldTexts(), [this](const QString& name) { return otherAccountNamed(name); });
        if (refusal) {
            throw StoreRefused(*refusal);
        }
    }
    return storeEditsAsking(rs, m_dialogs);
}

bool FrmMain::storeOrSayWhy()
{
    try {
        return storeEdits() != EditsOutcome::KeptEditing;
    } catch (const StoreRefused& refused) {
        const SaveMessage& why = refused.message();
        m_dialogs.message(why.text, why.style, why.title);
        return false;
    }
}

bool FrmMain::hasEdits() const
{
    const RecordSet& rs = m_browser.recordset();
    return m_binding->hasUnstoredEdits() || (rs.isOpen() && rs.hasPendingEdits());
}

void FrmMain::discardEdits()
{
    try {
        if (m_browser.recordset().isOpen()) {
            m_browser.recordset().cancelUpdate();
        }
    } catch (const DatabaseError&) {
        // Nothing left to discard in the row.
    }
    // The field texts the row refused go as well.
    m_binding->showCurrentRow();
}

bool FrmMain::storeBeforeMoving()
{
    bool stored = false;
    runGuarded(m_dialogs, QStringLiteral("The account being edited could not be stored."),
               [&] { stored = storeOrSayWhy(); });
    return stored;
}

bool FrmMain::leaveAccount(const QString& action)
{
    try {
        return storeEdits() != EditsOutcome::KeptEditing;
    } catch (const std::exception& error) {
        const QString question = QStringLiteral("The account being edited could not be stored.") +
                                 kLineBreak + errorText(error) + kLineBreak + kLineBreak + action +
                                 QStringLiteral(" and discard the changes to this account?");
        if (m_dialogs.message(question, kDiscardQuestion, kProgramTitle) != MessageAnswer::Yes) {
            return false;
        }
        discardEdits();
        return true;
    }
}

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
        if (!storeOrSayWhy()) {
            return;
        }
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
    RecordSet& rs = m_browser.recordset();
    if (rs.isOpen() && !m_binding->onRow()) {
        m_dialogs.message(QStringLiteral("There is no account on screen to save.") + kLineBreak +
                              QStringLiteral("Press \"Create New\" to add one."),
                          MessageStyle::Information, kProgramTitle);
        return;
    }
    // Every check runs first: a refusal writes into the fields only what
    // Save's own checks leave there (the sign-up date), and the defaults are
    // written only once every check has passed.
    const AccountTexts typed = fieldTexts();
    const SaveFields before = typed.saveFields();
    SaveOutcome plan;
    const bool planned =
        runGuarded(m_dialogs, QStringLiteral("The account could not be saved."), [&] {
            plan = planSave(typed, m_clock, m_locale,
                            [this](const QString& name) { return otherAccountNamed(name); });
        });
    if (!planned) {
        return;
    }
    // Texts the checks changed go into the fields, and through them into the row.
    const std::pair<QLineEdit*, QString SaveFields::*> fields[] = {
        {m_signupDate, &SaveFields::signupDate},
        {m_lastConnectDate, &SaveFields::lastConnectDate},
        {m_lastIp, &SaveFields::lastIp},
        {m_lang, &SaveFields::lang},
        {m_age, &SaveFields::age}};
    for (const auto& [field, member] : fields) {
        if (plan.fields.*member != before.*member) {
            field->setText(plan.fields.*member);
        }
    }
    if (plan.refusal) {
        m_dialogs.message(plan.refusal->text, plan.refusal->style, plan.refusal->title);
        return;
    }
    // Every check has passed: store the row, then read every row again.
    const qsizetype told = noticeCount();
    runGuarded(m_dialogs, QStringLiteral("The account could not be saved."), [&] {
        if (storeEdits(true) == EditsOutcome::KeptEditing) {
            return;
        }
        rs.resync();
    });
    tellNotices(told);
}

qsizetype FrmMain::noticeCount() const
{
    const RecordSet& rs = m_browser.recordset();
    return rs.session() ? rs.session()->database().notices().size() : 0;
}

void FrmMain::tellNotices(qsizetype from)
{
    // What a write learnt of the database (a table it added), as the
    // command line tells it after its report.
    const RecordSet& rs = m_browser.recordset();
    if (!rs.session()) {
        return;
    }
    const QStringList notices = rs.session()->database().notices();
    for (qsizetype i = from; i < notices.size(); ++i) {
        m_dialogs.message(notices.at(i), MessageStyle::Information, kProgramTitle);
    }
}

void FrmMain::restock()
{
    if (hasEdits()) {
        const QString question =
            QStringLiteral("The changes to this account have not been saved.") + kLineBreak +
            QStringLiteral("Discard them and read the accounts again?");
        if (m_dialogs.message(question, kDiscardQuestion, kProgramTitle) != MessageAnswer::Yes) {
            return;
        }
    }
    // Reading the rows again drops the edits of the row; a cancelled read
    // leaves the rows and the edits as they were.
    runGuarded(m_dialogs, QStringLiteral("The accounts could not be read again."), [&] {
        ProgressDialog progress(this, QStringLiteral("Reading the accounts again..."));
        const qint64 expected =
            m_browser.recordset().isOpen() ? m_browser.recordset().recordCount() : 0;
        try {
            m_browser.refresh([&](qint64 done, qint64) { return progress.report(done, expected); });
        } catch (const DatabaseError& error) {
            if (error.code() != DatabaseError::Code::Cancelled) {
                throw;
            }
        }
    });
}

void FrmMain::createNew()
{
    const bool created =
        runGuarded(m_dialogs, QStringLiteral("No new account could be created."), [&] {
            // Texts set into the empty fields while no account was shown (the status
            // dialog's) go into the new account.
            std::vector<std::pair<QLineEdit*, QString>> carried;
            if (m_binding->onRow()) {
                if (!storeOrSayWhy()) {
                    return;
                }
            } else {
                carried = m_binding->unstoredTexts();
            }
            m_browser.recordset().addNew();
            for (const auto& [field, text] : carried) {
                field->setText(text);
            }
        });
    if (created) {
        m_username->setFocus();
    }
}

void FrmMain::deleteCurrent()
{
    runGuarded(m_dialogs, QStringLiteral("The account could not be deleted."), [&] {
        m_browser.recordset().deleteCurrent();
        m_browser.refresh();
    });
}

void FrmMain::showStatusDialog()
{
    // With no account on screen there is no status to set: the composed
    // number would wait in the field for the next new account.
    if (!m_binding->onRow()) {
        return;
    }
    m_status->setFocus();
    if (!m_statusDialog) {
        m_statusDialog = new FrmSetStatus(this);
        // Shown beside the main window without taking the focus from the field.
        m_statusDialog->setAttribute(Qt::WA_ShowWithoutActivating);
        // A dialog left open while the account went away (a Restock of an
        // emptied table) sets nothing.
        connect(m_statusDialog, &FrmSetStatus::statusSet, this, [this](const QString& status) {
            if (m_binding->onRow()) {
                m_status->setText(status);
            }
        });
    }
    m_statusDialog->show();
    m_statusDialog->raise();
}

void FrmMain::openDatabase()
{
    const std::optional<QString> path = m_dialogs.chooseOpenFile(kDatabaseFileFilter);
    Q_EMIT openDatabaseRequested(path.has_value(), path.value_or(QString()));
}

void FrmMain::exportAccounts()
{
    if (storeBeforeMoving()) {
        exportAccountFileCommand(this, m_dialogs, m_browser);
    }
}

void FrmMain::importAccounts()
{
    if (storeBeforeMoving()) {
        importAccountFileCommand(this, m_dialogs, m_browser);
    }
}

void FrmMain::previewImport()
{
    // A dry run changes nothing: the account on screen and its edits stay.
    if (const std::optional<ImportPreview> preview =
            previewImportCommand(this, m_dialogs, m_browser)) {
        auto* window = new FrmImportPreview(*preview, this);
        window->show();
    }
}

void FrmMain::synchronise()
{
    // The sync writes the database: the edits on screen are stored first.
    if (!storeBeforeMoving()) {
        return;
    }
    const std::optional<SyncPreview> preview = previewSyncCommand(this, m_dialogs, m_browser);
    if (!preview) {
        return;
    }
    // The report keeps the window from input until it is answered. The sync
    // runs once the report has closed, from the event loop.
    auto* window = new FrmSyncReport(FrmSyncReport::Stage::DryRun, preview->folder, preview->result,
                                     m_dialogs, this);
    connect(
        window, &QDialog::accepted, this,
        [this, folder = preview->folder] {
            synchroniseCommand(this, m_dialogs, m_browser, folder);
        },
        Qt::QueuedConnection);
    window->open();
}

void FrmMain::closeEvent(QCloseEvent* event)
{
    // Closing leaves the account on screen.
    if (!leaveAccount(QStringLiteral("Close anyway"))) {
        event->ignore();
        return;
    }
    // The closing order: the status dialog (with its ticks), this window, then
    // through closed() the search dialog and the results host.
    if (m_statusDialog) {
        m_statusDialog->close();
        delete m_statusDialog;
    }
    // The history windows show this window's database: they close with it.
    closeHistoryWindows();
    event->accept();
    hide();
    Q_EMIT closed();
}

} // namespace brackwen

#include "app/Application.h"

#include "app/FrmOpenDB.h"
#include "app/FrmSearchResult.h"
#include "data/ConnectionString.h"
#include "data/DataSource.h"
#include "data/Database.h"
#include "data/DatabaseError.h"
#include "data/access/AccessReader.h"
#include "editor/FieldBinding.h"
#include "editor/FrmMain.h"
#include "editor/FrmSetStatus.h"
#include "exchange/AccessBringOver.h"
#include "history/AccountHistory.h"
#include "platform/DialogService.h"
#include "platform/FailureMessages.h"
#include "platform/ProgressDialog.h"
#include "platform/WindowDialogs.h"
#include "search/FrmSearch.h"

#include <QCoreApplication>

namespace brackwen {

Application::Application(DialogService& dialogs, const Clock& clock, QLocale locale,
                         QObject* parent)
    : QObject(parent), m_dialogs(dialogs), m_clock(clock), m_locale(std::move(locale))
{
    m_registry.setLocale(m_locale);
    m_browser = new DataSource(m_registry, this);
    m_browser->setObjectName(QStringLiteral("BrowserSource"));
}

Application::~Application()
{
    // Windows first: they refer to the data sources and the registry.
    delete m_search;
    delete m_main;
    delete m_resultsHost;
    delete m_openDialog;
}

void Application::start()
{
    FrmOpenDB* dialog = createOpenDialog();
    dialog->show();
}

FrmOpenDB* Application::createOpenDialog()
{
    auto* dialog = new FrmOpenDB(m_dialogs);
    m_openDialog = dialog;
    connect(dialog, &FrmOpenDB::openRequested, this,
            [this, dialog](const QString& path, const QString& password) {
                if (openDatabase(path, password)) {
                    dialog->close();
                }
            });
    connect(dialog, &FrmOpenDB::cancelRequested, this,
            [this, dialog] { cancelOpenDialog(dialog); });
    return dialog;
}

void Application::cancelOpenDialog(FrmOpenDB* dialog)
{
    // From the main window only the dialog goes; without one the program ends.
    const bool last = m_main.isNull();
    dialog->close();
    if (last) {
        QCoreApplication::quit();
    }
}

void Application::showOpenDatabase(const std::optional<QString>& path)
{
    FrmOpenDB* dialog = m_openDialog ? m_openDialog.data() : createOpenDialog();
    if (path) {
        dialog->setPath(*path);
    }
    dialog->show();
    dialog->raise();
    dialog->activateWindow();
}

DataSource* Application::resultsSource() const
{
    return m_resultsHost ? &m_resultsHost->resultsSource() : nullptr;
}

FrmOpenDB* Application::openDatabaseDialog() const
{
    return m_openDialog;
}

FrmMain* Application::mainWindow() const
{
    return m_main;
}

FrmSearch* Application::searchDialog() const
{
    return m_search;
}

FrmSearchResult* Application::resultsHost() const
{
    return m_resultsHost;
}

FrmSetStatus* Application::statusDialog() const
{
    return m_main ? m_main->statusDialog() : nullptr;
}

bool Application::createDatabase(DialogService& dialogs, const QString& name,
                                 const std::optional<QString>& password, const QString& question)
{
    if (dialogs.message(question, MessageStyle::Question + MessageStyle::YesNo, kProgramTitle) !=
        MessageAnswer::Yes) {
        return false;
    }
    AccountHistory::createDatabase(name, password);
    return true;
}

bool Application::openDatabase(const QString& path, const QString& password)
{
    // What this asks or reports opens over the Open Database dialog, whose
    // "Open" this is.
    WindowDialogs dialogs(m_dialogs, m_openDialog);
    // An Access file is brought into a new account database, which then opens.
    if (AccessReader::isAccessFile(path)) {
        const std::optional<BroughtOver> made =
            bringOverAccessFile(dialogs, m_openDialog, path, password);
        if (!made) {
            return false;
        }
        if (m_openDialog) {
            m_openDialog->setPath(made->path);
        }
        return openDatabase(made->path, made->password);
    }
    const QString lead = QStringLiteral("The database could not be opened.");
    const QString connectionString = buildConnectionString(path, password);
    const ConnectionSettings settings = parseConnectionString(connectionString);

    // Acquire the database's session before touching either source, so that
    // a failure leaves the main window on the database it had; a session open
    // already reaches the database as it is now (a lost server connection
    // made anew, a replaced file opened again). Held until both sources share
    // it.
    std::shared_ptr<Session> session;
    try {
        try {
            session = m_registry.acquire(settings);
            session->refresh();
        } catch (const DatabaseError& error) {
            // A file that does not exist yet, a server database without the
            // table: offered to be made, then opened.
            const std::optional<QString> question =
                Database::creationQuestion(settings.dataSource, error);
            if (!question) {
                throw;
            }
            if (!createDatabase(dialogs, settings.dataSource, settings.password, *question)) {
                return false;
            }
            session = m_registry.acquire(settings);
        }
    } catch (const std::exception& error) {
        showFailure(dialogs, lead, errorText(error));
        return false;
    }

    // The account being edited is stored first, as a move of the browser would
    // store it; when it cannot be, the operator may discard its edits or stay.
    if (m_main && !m_main->leaveAccount(QStringLiteral("Open the other database anyway"))) {
        return false;
    }
    // The history windows show the database being left.
    if (m_main) {
        m_main->closeHistoryWindows();
    }

    if (!m_resultsHost) {
        m_resultsHost = new FrmSearchResult(m_registry);
    }
    DataSource& results = m_resultsHost->resultsSource();
    const QString previous = m_browser->connectionString();
    try {
        // The rows are read once, into the browser; a search reads its own.
        ProgressDialog progress(m_openDialog, QStringLiteral("Opening the database..."));
        openDataSources(
            *m_browser, results, connectionString,
            [&progress](qint64 done, qint64 total) { return progress.report(done, total); });
    } catch (const DatabaseError& error) {
        if (error.code() == DatabaseError::Code::Cancelled) {
            // Both sources are as they were; the dialog stays with its texts.
            return false;
        }
        showFailure(dialogs, lead, error.message());
        // Back to the database the main window had, when there was one.
        if (!previous.isEmpty()) {
            try {
                openDataSources(*m_browser, results, previous);
            } catch (const DatabaseError&) {
                // The sources stay closed; the main window reports that on use.
            }
        }
        return false;
    }

    if (!m_main) {
        m_main = new FrmMain(m_dialogs, *m_browser, m_clock, m_locale);
        connect(m_main, &FrmMain::openDatabaseRequested, this,
                [this](bool chosen, const QString& chosenPath) {
                    showOpenDatabase(chosen ? std::optional<QString>(chosenPath) : std::nullopt);
                });
        connect(m_main, &FrmMain::searchRequested, this, &Application::showSearch);
        connect(m_main, &FrmMain::closed, this, &Application::mainWindowClosed);
    }
    m_main->show();
    m_main->raise();
    m_main->activateWindow();
    // What the operator should know of the database, once it is shown.
    for (const QString& notice : session->database().notices()) {
        WindowDialogs(m_dialogs, m_main).message(notice, MessageStyle::Information, kProgramTitle);
    }
    return true;
}

void Application::showSearch()
{
    if (!m_search) {
        DataSource* results = resultsSource();
        if (!results) {
            return;
        }
        m_search = new FrmSearch(m_dialogs, *m_browser, *results);
        // A hit shown in the browser leaves the account on screen.
        m_search->setBeforeShowingHit([this] { return !m_main || m_main->storeBeforeMoving(); });
    }
    m_search->show();
    m_search->raise();
    m_search->activateWindow();
}

void Application::mainWindowClosed()
{
    if (m_search) {
        m_search->close();
        delete m_search;
    }
    delete m_resultsHost;
    // Release the database file; a new "Open" connects again.
    m_browser->recordset().close();
}

} // namespace brackwen

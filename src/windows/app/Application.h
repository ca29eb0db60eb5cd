#pragma once

#include "data/SessionRegistry.h"

#include <QLocale>
#include <QObject>
#include <QPointer>
#include <optional>

namespace brackwen {

class Clock;
class DataSource;
class DialogService;
class FrmMain;
class FrmOpenDB;
class FrmSearch;
class FrmSearchResult;
class FrmSetStatus;

// The program: owns the connection registry, BrowserSource and the windows, each
// created on first use and reached through this object.
//
// start() shows the Open Database dialog alone. Its "Open" acquires the database
// first, so that a failure is shown and changes nothing; a path that does not
// exist may become a new, empty account database, and a server database
// without table Accounts may get an empty one. Then BrowserSource reads the
// accounts (with a progress dialog whose Cancel leaves everything as it was)
// and ResultsSource is connected to be read by the first search, the main
// window is shown and the dialog goes. "Cancel" closes the dialog; with no main window that ends
// the program. Closing the main window closes the status dialog, the main window, the search dialog
// and the host of ResultsSource, in that order; an Open Database dialog that is showing stays.
class Application : public QObject
{
    Q_OBJECT

public:
    Application(DialogService& dialogs, const Clock& clock, QLocale locale,
                QObject* parent = nullptr);
    ~Application() override;

    void start();

    // File > "Open...": shows the Open Database dialog, creating it when it is
    // not open; a chosen path replaces the one in the dialog.
    void showOpenDatabase(const std::optional<QString>& path);

    // Connects both data sources to the database that path and password name.
    // Returns false after showing why it could not.
    bool openDatabase(const QString& path, const QString& password);

    // The search dialog, created on first use, shown and raised.
    void showSearch();

    DataSource& browserSource() { return *m_browser; }
    // ResultsSource, while its host window exists.
    DataSource* resultsSource() const;
    SessionRegistry& registry() { return m_registry; }
    FrmOpenDB* openDatabaseDialog() const;
    FrmMain* mainWindow() const;
    FrmSetStatus* statusDialog() const;
    FrmSearch* searchDialog() const;
    FrmSearchResult* resultsHost() const;

private:
    FrmOpenDB* createOpenDialog();
    void cancelOpenDialog(FrmOpenDB* dialog);
    // Closes the main window's companions once it has closed.
    void mainWindowClosed();
    // Asks question; on Yes creates the database name stands for.
    bool createDatabase(DialogService& dialogs, const QString& name,
                        const std::optional<QString>& password, const QString& question);

    DialogService& m_dialogs;
    const Clock& m_clock;
    QLocale m_locale;
    SessionRegistry m_registry;
    DataSource* m_browser = nullptr;
    QPointer<FrmOpenDB> m_openDialog;
    QPointer<FrmMain> m_main;
    QPointer<FrmSearch> m_search;
    QPointer<FrmSearchResult> m_resultsHost;
};

} // namespace brackwen

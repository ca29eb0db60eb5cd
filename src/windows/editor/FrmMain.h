#pragma once

#include "platform/WindowDialogs.h"

#include <QLocale>
#include <QMainWindow>
#include <QPointer>
#include <QVariant>
#include <optional>
#include <utility>
#include <vector>

class QAction;
class QComboBox;
class QGroupBox;
class QLineEdit;
class QMenu;
class QPushButton;

namespace brackwen {

class BrowserBar;
class Clock;
class DataSource;
class DatabaseError;
class FieldBinding;
struct AccountTexts;
enum class EditsOutcome;
class FrmSetStatus;
class FrmHistory;
class FrmRecentChanges;
class FrmAccountList;
class FrmStatistics;

// The main window: one account at a time in fields bound to the current row of
// the browser source, the record browser bar, the six option buttons and the
// File menu. Every record-set call of a handler is guarded: a failure is shown
// as a message and leaves the fields and the current row as they were.
//
// Whatever leaves the account on screen (Save, the browser bar, Create New,
// export, import, a sync with the server, a search, closing, switching databases) stores its edits
// first; when another program changed or deleted the account meanwhile the
// operator is asked (storeEditsAsking()), and edits are never dropped without
// a question. Message boxes open over this window.
//
// The window reaches the rest of the program through its signals: the search
// dialog and the Open Database dialog belong to the application.
class FrmMain : public QMainWindow
{
    Q_OBJECT

public:
    FrmMain(DialogService& dialogs, DataSource& browser, const Clock& clock, QLocale locale,
            QWidget* parent = nullptr);
    ~FrmMain() override;

    DataSource& browser() { return m_browser; }
    FieldBinding& binding() { return *m_binding; }
    // Stores the edits of the account on screen before something moves the
    // browser off it (a search): a conflict is asked about, any other failure
    // shown. False: the browser must stay on the account.
    bool storeBeforeMoving();
    // Stores the edits of the account on screen before the window closes or
    // the database changes. When they cannot be stored, asks whether to
    // "<action> and discard the changes to this account?" (No the default).
    // False: the window stays on the account with its edits.
    bool leaveAccount(const QString& action);
    // The status dialog while it exists.
    FrmSetStatus* statusDialog() const;

    // The actions of the buttons and menu entries.
    void save();
    void restock();
    void createNew();
    void deleteCurrent();
    void moveFirst();
    void movePrevious();
    void moveNext();
    void moveLast();
    void showStatusDialog();
    void openDatabase();
    void exportAccounts();
    void importAccounts();
    void previewImport();
    void synchronise();
    // File > "History..." (Ctrl+Shift+H): the records of the account on screen.
    void showHistory();
    // File > "Recent Changes...": the records of every account.
    void showRecentChanges();
    // Enters the values into the fields of the account with that ID, which
    // must be on screen, and saves them as Save does.
    void putBack(qint64 accountId, const std::vector<std::pair<QString, QVariant>>& values);
    // View > "Statistics": the counts and charts of the open database.
    void showStatistics();
    // Closes the history windows and the statistics, which show the open
    // database (they close themselves for good).
    void closeHistoryWindows();
    // The history windows while they exist.
    FrmHistory* historyDialog() const;
    FrmRecentChanges* recentChangesDialog() const;
    // View > "Account List" (Ctrl+L): the list of every account beside this
    // window, which follows it and which it follows.
    void showAccountList();
    FrmAccountList* accountList() const;
    // Shows the account with that ID, storing the edits of the one on screen
    // first; false when it could not be shown.
    bool showAccount(qint64 id);
    FrmStatistics* statisticsWindow() const;

Q_SIGNALS:
    // File > "Open...": the chooser's answer (chosen false after a cancel).
    void openDatabaseRequested(bool chosen, const QString& path);
    // "&Search".
    void searchRequested();
    // The window has closed (the status dialog with it); the companions it does
    // not own, the search dialog and the results host, close next.
    void closed();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    // Closes the statistics window while it exists.
    void closeStatistics();
    // Stores the edits of the account on screen (the field texts the record set
    // refused first), asking about conflicts. The checks of every store run
    // first, unless checked says Save has run them: a refusal is thrown as
    // StoreRefused. Throws DatabaseError.
    EditsOutcome storeEdits(bool checked = false);
    // Stores the edits, showing a refusal of the store's checks as their own
    // message. False: the browser must stay on the account.
    bool storeOrSayWhy();
    // The texts of the fields a store examines.
    AccountTexts fieldTexts() const;
    // Another account holding name, the one on screen aside. Throws DatabaseError.
    std::optional<qint64> otherAccountNamed(const QString& name);
    // Drops the edits of the account on screen and shows it as read.
    void discardEdits();
    // Pending edits of the account on screen, in the fields or in the row.
    bool hasEdits() const;
    // The notices the database holds, and telling those from the first new one.
    qsizetype noticeCount() const;
    void tellNotices(qsizetype from);
    void buildAccountFrame(QWidget* central);
    void buildUserFrame(QWidget* central);
    void buildOptionsFrame(QWidget* central);
    void buildMenu();
    void arrangeTabOrder();
    QLineEdit* addField(QGroupBox* frame, const char* name, const char* caption, int top,
                        int fieldLeft, int fieldWidth, int labelRight);
    QPushButton* addButton(QGroupBox* frame, const char* name, const char* caption, int left,
                           int top);
    // Where the browser stands, for the browser bar's tooltips: "Account 3 of
    // 31", empty while no account is shown.
    QString browserPosition() const;
    // Moves the browser; an empty table or a closed set is reported.
    template <typename Move> void browse(Move&& move);

    WindowDialogs m_dialogs;
    DataSource& m_browser;
    const Clock& m_clock;
    QLocale m_locale;
    FieldBinding* m_binding = nullptr;
    QPointer<FrmSetStatus> m_statusDialog;
    QPointer<FrmHistory> m_historyDialog;
    QPointer<FrmRecentChanges> m_recentChanges;
    QPointer<FrmAccountList> m_accountList;
    QPointer<FrmStatistics> m_statistics;

    QLineEdit* m_id = nullptr;
    QLineEdit* m_username = nullptr;
    QLineEdit* m_password = nullptr;
    QAction* m_showPassword = nullptr;
    QLineEdit* m_signupDate = nullptr;
    QLineEdit* m_plevel = nullptr;
    QLineEdit* m_email = nullptr;
    QLineEdit* m_status = nullptr;
    QLineEdit* m_totalConnectTime = nullptr;
    QLineEdit* m_lastConnectDate = nullptr;
    QLineEdit* m_lastIp = nullptr;
    QLineEdit* m_lang = nullptr;
    QLineEdit* m_age = nullptr;
    QComboBox* m_gender = nullptr;
    QLineEdit* m_icq = nullptr;
    QLineEdit* m_aol = nullptr;
    QPushButton* m_setStatus = nullptr;
    QPushButton* m_save = nullptr;
    QPushButton* m_restock = nullptr;
    QPushButton* m_addNew = nullptr;
    QPushButton* m_delete = nullptr;
    QPushButton* m_search = nullptr;
    QPushButton* m_exit = nullptr;
    BrowserBar* m_browserBar = nullptr;
};

} // namespace brackwen

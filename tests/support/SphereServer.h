#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <optional>
#include <vector>

namespace brackwen::test {

// A stand-in for a running SPHERE server's account handling, written from the
// description of how the server keeps its account files (and on purpose not
// from the program's own reader): the accounts in memory, the full file
// sphereaccu.scp and the changes file sphereacct.scp in one folder.
//
// - start() reads the full file and then the changes file on top (which it
//   does not empty), dropping every block as the server does at a start;
// - save() reads the changes file and applies its sections, writes the full
//   file anew (the old one kept as a backup), and empties the changes file
//   to the server's three comment lines; its three steps can also be run one
//   by one, so that a test can write the changes file between them;
// - a player's session and a game master's ".ACCOUNT" command change the
//   accounts in memory, which the full file shows after the next save.
class SphereServer
{
public:
    struct Account
    {
        QString name;
        QString password;
        int plevel = 1;
        bool jailed = false;
        bool blocked = false;
        qint64 totalConnectTime = 0;
        qint64 lastConnectTime = 0;
        QDateTime firstConnectDate;
        QDateTime lastConnectDate;
        QString firstIP;
        QString lastIP;
        QString lang;
    };

    struct Settings
    {
        bool md5Passwords = false; // Md5Passwords=1 in sphere.ini
        bool crlf = false;         // a Windows server writes CR LF
    };

    explicit SphereServer(QString folder);
    SphereServer(QString folder, Settings settings);

    const QString& folder() const { return m_folder; }
    QString fullPath() const;
    QString changesPath() const;

    // Starts (or restarts) the server: memory is read afresh from the files.
    void start();
    // A world save: the three steps below in order.
    void save();
    void saveStepApplyChanges();
    void saveStepWriteFull();
    void saveStepEmptyChanges();

    // A player's session: a login from ip with the client's language, then a
    // logout after minutes.
    void play(const QString& name, qint64 minutes, const QString& ip,
              const QString& lang = QStringLiteral("ENU"));
    // A game master's command, such as ".ACCOUNT bob JAIL 1" or
    // ".ACCOUNT bob PLEVEL 4" (BLOCK, JAIL, PLEVEL, PASSWORD, DELETE, ADD).
    void command(const QString& text);

    // Another program (a registration page) appending to the changes file.
    void appendToChanges(const QByteArray& text) const;

    // The account in memory, or nothing.
    std::optional<Account> account(const QString& name) const;
    int accountCount() const { return int(m_accounts.size()); }
    // Every account in memory, in the order the full file lists them.
    const std::vector<Account>& accounts() const { return m_accounts; }

    // The accounts as a program reading the two files sees them, memory left
    // alone: the full file (its blocks kept, as they stand in it) with the
    // changes file's sections applied on top as the next save applies them.
    std::vector<Account> view() const;

    // The time sessions are stamped with.
    void setNow(const QDateTime& now) { m_now = now; }

private:
    enum class Reading
    {
        FullAtStart,
        FullViewed, // read by another program: its blocks stand
        ChangesAtStart,
        ChangesAtSave
    };
    void readFile(const QString& path, Reading reading);
    void applyKey(Account& account, const QString& key, const QString& value, Reading reading);
    Account* find(const QString& name);
    QString storedPassword(const QString& value) const;

    QString m_folder;
    Settings m_settings;
    std::vector<Account> m_accounts;
    QDateTime m_now{QDate(2026, 12, 13), QTime(20, 0)};
    int m_backups = 0;
};

} // namespace brackwen::test

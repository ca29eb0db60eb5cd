#pragma once

#include "data/DataSource.h"
#include "data/SessionRegistry.h"
#include "support/TestDatabase.h"

#include <QStringList>
#include <QVariant>
#include <vector>

namespace brackwen::test {

// One account row as the search tests need it; columns left invalid are Null.
struct SearchAccount
{
    QString username;
    QVariant email;
    QVariant status;
    QVariant connectTime;
    QVariant lastConnect; // ISO date text
};

// A temporary account database (TestDatabase) with the two data sources of the program,
// "BrowserSource" and "ResultsSource", both refreshed on table Accounts.
class SearchDatabase
{
public:
    explicit SearchDatabase(const std::vector<SearchAccount>& accounts,
                            const std::optional<QString>& password = std::nullopt);

    DataSource& browser() { return m_browser; }
    DataSource& results() { return m_results; }
    // The database itself, to change it behind the sources.
    TestDatabase& file() { return m_file; }
    // Leaves the results as Open does: connected to the database, unread.
    void leaveResultsUnread() { m_results.connectUnread(); }

    // The ID the database gave the account with this name.
    qint64 idOf(const QString& username);
    // The user name on the browser's current row ("<none>" when there is none).
    QString browserName();
    // The user name on the results' current row ("<none>" when there is none).
    QString resultName();
    // Every user name the results hold, in their order; leaves them on their first row.
    QStringList resultNames();
    // A column of the stored row (read from the file, not from a record set).
    QVariant storedValue(const QString& username, const QString& column);

private:
    TestDatabase m_file;
    SessionRegistry m_registry;
    DataSource m_browser{m_registry};
    DataSource m_results{m_registry};
};

} // namespace brackwen::test

/*
 * Builds a temporary account database from SearchAccount rows and opens the browser and results
 * sources on its Accounts table, with the results borrowing rows from the browser. The helpers
 * read the sources' current rows, or read the stored rows through a fresh connection, so a test
 * can compare what is shown with what was written.
 */
#include "support/SearchDatabase.h"

#include "data/Database.h"

namespace brackwen::test {

namespace {

QString nameOn(DataSource& source)
{
    RecordSet& set = source.recordset();
    if (!set.isOpen() || set.eof() || set.bof()) {
        return QStringLiteral("<none>");
    }
    return set.value(u"Username").toString();
}

std::vector<AccountRow> rowsOf(const std::vector<SearchAccount>& accounts)
{
    std::vector<AccountRow> rows;
    for (const SearchAccount& account : accounts) {
        // Username and a fixed Password go into every row; the four optional columns are added
        // only when valid, so an invalid one is left out and stays Null.
        AccountRow row{{QStringLiteral("Username"), account.username},
                       {QStringLiteral("Password"), QStringLiteral("secret")}};
        const std::pair<const char*, QVariant> optional[] = {
            {"Email", account.email},
            {"ustatus", account.status},
            {"TotalConnectTime", account.connectTime},
            {"LastConnectDate", account.lastConnect}};
        for (const auto& [column, value] : optional) {
            if (value.isValid()) {
                row.insert(QString::fromLatin1(column), value);
            }
        }
        rows.push_back(row);
    }
    return rows;
}

} // namespace

SearchDatabase::SearchDatabase(const std::vector<SearchAccount>& accounts,
                               const std::optional<QString>& password)
    : m_file(rowsOf(accounts), password)
{
    m_browser.setObjectName(QStringLiteral("BrowserSource"));
    m_results.setObjectName(QStringLiteral("ResultsSource"));
    // As Open leaves them: the results take their values from the browser.
    m_results.setRowLender(&m_browser);
    for (DataSource* source : {&m_browser, &m_results}) {
        source->setConnectionString(m_file.connectionString());
        source->setRecordSource(QStringLiteral("Accounts"));
        source->setCommandType(DataSource::kCommandTable);
        source->refresh();
    }
}

qint64 SearchDatabase::idOf(const QString& username)
{
    return storedValue(username, QStringLiteral("ID")).toLongLong();
}

QString SearchDatabase::browserName()
{
    return nameOn(m_browser);
}

QString SearchDatabase::resultName()
{
    return nameOn(m_results);
}

QStringList SearchDatabase::resultNames()
{
    QStringList names;
    RecordSet& set = m_results.recordset();
    // The walk moves the results' current row; moveFirst afterwards leaves them on the first row,
    // not on the row they were on.
    for (set.moveFirst(); !set.eof(); set.moveNext()) {
        names.append(set.value(u"Username").toString());
    }
    set.moveFirst();
    return names;
}

QVariant SearchDatabase::storedValue(const QString& username, const QString& column)
{
    // Read through a connection of its own, so that only what was written counts.
    const std::shared_ptr<Database> db = m_file.open();
    // Stays invalid when no row has that name, which idOf turns into 0; when several rows match,
    // each one overwrites it and the last wins.
    QVariant value;
    db->execute(QStringLiteral("SELECT %1 FROM Accounts WHERE Username = ?").arg(column),
                {username}, [&](const QVariantList& row) { value = row.value(0); });
    return value;
}

} // namespace brackwen::test

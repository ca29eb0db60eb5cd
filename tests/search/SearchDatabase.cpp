/*
 * Builds a small account database in a temporary folder for search tests and opens two data
 * sources on its Accounts table. The constructor fills the table in one transaction, then points
 * both sources at it and refreshes them. The other methods read the current name of either source,
 * every name in the results, or a value read straight from the file.
 */
#include "search/SearchDatabase.h"

#include "platform/ConnectionString.h"
#include "platform/Database.h"

#include <gtest/gtest.h>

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

} // namespace

SearchDatabase::SearchDatabase(const std::vector<SearchAccount>& accounts,
                               const std::optional<QString>& password)
    : m_path(m_dir.filePath(QStringLiteral("accounts.db"))), m_password(password)
{
    EXPECT_TRUE(m_dir.isValid());
    Database::create(m_path, password);
    {
        const std::shared_ptr<Database> db = Database::open(m_path, password);
        Transaction transaction(*db);
        for (const SearchAccount& account : accounts) {
            db->execute(QStringLiteral("INSERT INTO Accounts (Username, Password, Email, ustatus, "
                                       "TotalConnectTime, LastConnectDate) "
                                       "VALUES (?, 'secret', ?, ?, ?, ?)"),
                        {account.username, account.email, account.status, account.connectTime,
                         account.lastConnect});
        }
        transaction.commit();
    }
    const QString connection = buildConnectionString(m_path, password.value_or(QString()));
    m_browser.setObjectName(QStringLiteral("BrowserSource"));
    m_results.setObjectName(QStringLiteral("ResultsSource"));
    for (DataSource* source : {&m_browser, &m_results}) {
        source->setConnectionString(connection);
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
    // Walks every row, then rewinds so that the current record is the first again for resultName.
    for (set.moveFirst(); !set.eof(); set.moveNext()) {
        names.append(set.value(u"Username").toString());
    }
    set.moveFirst();
    return names;
}

QVariant SearchDatabase::storedValue(const QString& username, const QString& column)
{
    // Read through a connection of its own, so that only what was written counts.
    const std::shared_ptr<Database> db = Database::open(m_path, m_password);
    QVariant value;
    // Only the username is bound; the column name is spliced into the SQL. Each matching row
    // overwrites value, so the last one wins. No match leaves an invalid QVariant, which idOf
    // turns into 0.
    db->execute(QStringLiteral("SELECT %1 FROM Accounts WHERE Username = ?").arg(column),
                {username}, [&](const QVariantList& row) { value = row.value(0); });
    return value;
}

} // namespace brackwen::test

/*
 * Connects a DataSource to a database and fills its record set. session() checks that the source
 * is the table Accounts and asks the registry for a session from the parsed connection string.
 * refresh() refreshes that session before reading, while read() reuses the session the record set
 * already has. connectUnread() only attaches the session and sets m_readPending until the record
 * set opens. A Cancelled read keeps the record set; any other failure releases it.
 */
#include "data/DataSource.h"

#include "data/ConnectionString.h"
#include "data/DatabaseError.h"
#include "data/SessionRegistry.h"

#include <QScopeGuard>
#include <QSignalBlocker>

namespace brackwen {

DataSource::DataSource(SessionRegistry& registry, QObject* parent)
    : QObject(parent), m_registry(registry)
{
    // The record set reports row moves through this handler, which turns them into the Qt signal
    // and clears the unread flag once rows are open.
    m_recordset.setCurrentChangedHandler([this]() {
        if (m_recordset.isOpen()) {
            m_readPending = false;
        }
        Q_EMIT currentRowChanged();
    });
}

DataSource::~DataSource()
{
    // The handler captures this, so it is dropped before the members and the QObject base are torn
    // down.
    m_recordset.setCurrentChangedHandler({});
}

void DataSource::setRowLender(DataSource* lender)
{
    // Drops the watch on the previous lender, so that lender's later destruction cannot clear a
    // newer lender.
    disconnect(m_lenderGone);
    m_recordset.setLender(lender ? &lender->recordset() : nullptr);
    if (lender) {
        m_lenderGone =
            connect(lender, &QObject::destroyed, this, [this] { m_recordset.setLender(nullptr); });
    }
}

void DataSource::setConnectionString(const QString& connectionString)
{
    m_connectionString = connectionString;
}

std::shared_ptr<Session> DataSource::session()
{
    // The record source names the table the source reads whole.
    if (m_commandType != kCommandTable ||
        m_recordSource.trimmed().compare(QLatin1String("Accounts"), Qt::CaseInsensitive) != 0) {
        // Both the command type and the trimmed, case-insensitive name are checked, so "accounts"
        // with table type passes and a query type does not.
        throw DatabaseError(DatabaseError::Code::QueryRefused,
                            QStringLiteral("Only the table Accounts can be the record source of "
                                           "a data source."));
    }
    return m_registry.acquire(parseConnectionString(m_connectionString));
}

void DataSource::refresh(const ReadProgress& progress)
{
    std::shared_ptr<Session> current;
    try {
        current = session();
        current->refresh();
    } catch (...) {
        // Failures from session() or its refresh come before any read, so the record set is
        // released in every case, Cancelled included.
        m_recordset.release();
        throw;
    }
    readThrough(std::move(current), progress);
}

void DataSource::read(const ReadProgress& progress)
{
    const std::shared_ptr<Session>& current = m_recordset.session();
    // With no session yet there is nothing to reuse, so this falls back to a full refresh.
    if (!current) {
        refresh(progress);
        return;
    }
    readThrough(current, progress);
}

void DataSource::readThrough(std::shared_ptr<Session> through, const ReadProgress& progress)
{
    try {
        m_recordset.open(std::move(through), AccountQuery::all(), progress);
    } catch (const DatabaseError& error) {
        // A cancelled read keeps the record set as it was; every other failure leaves the source
        // closed.
        if (error.code() != DatabaseError::Code::Cancelled) {
            m_recordset.release();
        }
        throw;
    } catch (...) {
        m_recordset.release();
        throw;
    }
}

void DataSource::connectUnread()
{
    try {
        m_recordset.attach(session());
    } catch (...) {
        m_recordset.release();
        throw;
    }
    // Set only after attach succeeded, so a failed connect never reports a pending read.
    m_readPending = true;
}

void openDataSources(DataSource& browser, DataSource& results, const QString& connectionString,
                     const ReadProgress& progress)
{
    const QString kRecordSource = QStringLiteral("Accounts");
    // Saved so that a cancel can put back the browser's earlier settings.
    const QString previousConnection = browser.connectionString();
    const QString previousSource = browser.recordSource();
    const int previousType = browser.commandType();
    browser.setConnectionString(connectionString);
    browser.setRecordSource(kRecordSource);
    browser.setCommandType(DataSource::kCommandTable);
    try {
        browser.refresh(progress);
    } catch (const DatabaseError& error) {
        // Only a cancel restores the settings. Other failures keep the new ones, and refresh() has
        // already released the record set.
        if (error.code() == DatabaseError::Code::Cancelled) {
            browser.setConnectionString(previousConnection);
            browser.setRecordSource(previousSource);
            browser.setCommandType(previousType);
        }
        throw;
    }
    // The results are configured only after the browser read succeeded, and the lender is set
    // before they connect.
    results.setConnectionString(connectionString);
    results.setRecordSource(kRecordSource);
    results.setCommandType(DataSource::kCommandTable);
    results.setRowLender(&browser);
    results.connectUnread();
}

void DataSource::moveQuietly(const std::function<void()>& work)
{
    // The blocker goes first, then the listeners hear of the row once.
    const auto tell = qScopeGuard([this] { Q_EMIT currentRowChanged(); });
    const QSignalBlocker quiet(this);
    // If work throws, the guard still emits after the blocker has unblocked, so listeners learn of
    // the final row.
    work();
}

} // namespace brackwen

/*
 * Ties a RecordSet to a Qt signal and opens it from a connection string. refresh parses the
 * string, takes a database from the registry and opens the record source as a table. Each change
 * of the current row is passed on as currentRowChanged, and moveQuietly holds that signal back
 * during a long walk, sending it once at the end.
 */
#include "data/DataSource.h"

#include "data/ConnectionRegistry.h"
#include "data/ConnectionString.h"
#include "data/DatabaseError.h"

#include <QScopeGuard>
#include <QSignalBlocker>

namespace brackwen {

DataSource::DataSource(ConnectionRegistry& registry, QObject* parent)
    : QObject(parent), m_registry(registry)
{
    m_recordset.setCurrentChangedHandler([this]() { Q_EMIT currentRowChanged(); });
}

DataSource::~DataSource()
{
    // Cleared first, so no later notification from the record set reaches this object while it is
    // being destroyed.
    m_recordset.setCurrentChangedHandler({});
}

void DataSource::setConnectionString(const QString& connectionString)
{
    m_connectionString = connectionString;
}

void DataSource::refresh()
{
    try {
        if (m_commandType != kCommandTable) {
            throw DatabaseError(DatabaseError::Code::QueryRefused,
                                QStringLiteral("Only a table can be the record source of a data "
                                               "source."));
        }
        const ConnectionSettings settings = parseConnectionString(m_connectionString);
        std::shared_ptr<Database> db = m_registry.acquire(settings);
        m_recordset.open(std::move(db), m_recordSource);
    } catch (...) {
        // Any failure, including the command-type refusal, releases the record set and its
        // database before rethrowing.
        m_recordset.release();
        throw;
    }
}

void DataSource::moveQuietly(const std::function<void()>& work)
{
    // The blocker goes first, then the listeners hear of the row once.
    const auto tell = qScopeGuard([this] { Q_EMIT currentRowChanged(); });
    const QSignalBlocker quiet(this);
    work();
}

} // namespace brackwen

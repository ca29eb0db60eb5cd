#pragma once

#include "data/RecordSet.h"

#include <QObject>
#include <QString>
#include <functional>

namespace brackwen {

class ConnectionRegistry;

// A named source of rows (BrowserSource, ResultsSource): connection string,
// record source and command type, and the record set they give. Tells
// listeners whenever its current row changes.
class DataSource : public QObject
{
    Q_OBJECT

public:
    static constexpr int kCommandTable = 2;

    DataSource(ConnectionRegistry& registry, QObject* parent = nullptr);
    ~DataSource() override;

    void setConnectionString(const QString& connectionString);
    const QString& connectionString() const { return m_connectionString; }
    void setRecordSource(const QString& recordSource) { m_recordSource = recordSource; }
    const QString& recordSource() const { return m_recordSource; }
    void setCommandType(int commandType) { m_commandType = commandType; }
    int commandType() const { return m_commandType; }

    // Connects with the current settings, opens the record source and makes the
    // first row current. Throws DatabaseError; on failure the source is left
    // without an open record set.
    void refresh();

    RecordSet& recordset() { return m_recordset; }
    const RecordSet& recordset() const { return m_recordset; }

    // Runs work that moves the record set over many rows (an export's walk)
    // without telling listeners of each row it passes; they are told once,
    // when the work ends (also by an exception), of the row it ends on.
    void moveQuietly(const std::function<void()>& work);

Q_SIGNALS:
    void currentRowChanged();

private:
    ConnectionRegistry& m_registry;
    QString m_connectionString;
    QString m_recordSource;
    int m_commandType = kCommandTable;
    RecordSet m_recordset;
};

} // namespace brackwen

#pragma once

#include "data/RecordSet.h"

#include <QMetaObject>
#include <QObject>
#include <QString>
#include <functional>

namespace brackwen {

class SessionRegistry;

// A named source of rows (BrowserSource, ResultsSource): connection string,
// record source and command type, and the record set they give. Tells
// listeners whenever its current row changes.
class DataSource : public QObject
{
    Q_OBJECT

public:
    static constexpr int kCommandTable = 2;

    DataSource(SessionRegistry& registry, QObject* parent = nullptr);
    ~DataSource() override;

    void setConnectionString(const QString& connectionString);
    const QString& connectionString() const { return m_connectionString; }
    void setRecordSource(const QString& recordSource) { m_recordSource = recordSource; }
    const QString& recordSource() const { return m_recordSource; }
    void setCommandType(int commandType) { m_commandType = commandType; }
    int commandType() const { return m_commandType; }

    // Connects with the current settings, opens the record source and makes the
    // first row current. The session of the database is refreshed first (a
    // lost server connection made anew, a replaced file opened again at its
    // path), so that every source then reads the database as it is now.
    // Throws DatabaseError. progress, when given, is told how many rows have
    // been read and may stop the read: then the refresh fails with
    // DatabaseError::Code::Cancelled and leaves the source as it was. Any
    // other failure leaves the source without an open record set.
    void refresh(const ReadProgress& progress = {});
    // Reads the record source again through the session the source has,
    // without refreshing it; otherwise as refresh().
    void read(const ReadProgress& progress = {});
    // Connects with the current settings but reads nothing: the record set is
    // closed on the session until refresh(), read() or a search opens it, and
    // readPending() says so meanwhile. Throws DatabaseError.
    void connectUnread();
    // True from connectUnread() until the record set is opened, and while the
    // rows it holds were read from a file that is no longer the database.
    bool readPending() const
    {
        return (m_readPending && !m_recordset.isOpen()) || m_recordset.isStale();
    }

    // From the next read on, the source holds only the IDs of the rows it
    // reads and takes their other values from lender's rows, or from the
    // database where lender does not hold them (RecordSet::setLender()), until
    // lender is destroyed; nullptr: whole rows again.
    void setRowLender(DataSource* lender);

    RecordSet& recordset() { return m_recordset; }
    const RecordSet& recordset() const { return m_recordset; }

    // Runs work that moves the record set over many rows (an export's walk)
    // without telling listeners of each row it passes; they are told once,
    // when the work ends (also by an exception), of the row it ends on.
    void moveQuietly(const std::function<void()>& work);

Q_SIGNALS:
    void currentRowChanged();

private:
    // The session of the database the settings name. Throws DatabaseError.
    std::shared_ptr<Session> session();
    void readThrough(std::shared_ptr<Session> session, const ReadProgress& progress);

    SessionRegistry& m_registry;
    QString m_connectionString;
    QString m_recordSource;
    int m_commandType = kCommandTable;
    RecordSet m_recordset;
    bool m_readPending = false;
    QMetaObject::Connection m_lenderGone;
};

// Connects BrowserSource and ResultsSource to the database a connection string
// names, as the Open Database dialog does: both on the record source
// "Accounts", command type table. The browser reads every account, first row
// current; the results are connected unread, so that Open reads the table
// once: a search opens them on its query, and Find Next before any search
// reads every account into them. The results hold the IDs of their rows only
// and take the values from the browser's rows (setRowLender()). Throws DatabaseError. A cancel of
// the read (progress) leaves both sources as they were, settings included; any other failure leaves
// the browser without an open record set.
void openDataSources(DataSource& browser, DataSource& results, const QString& connectionString,
                     const ReadProgress& progress = {});

} // namespace brackwen

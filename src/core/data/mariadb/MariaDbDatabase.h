#pragma once

#include "data/Database.h"
#include "data/ServerAddress.h"

#include <functional>
#include <memory>

struct st_mysql;

namespace brackwen {

// An account database on a MariaDB server, reached through the
// MariaDB C client library. Every statement is a prepared statement with its
// values bound. The session reads identifiers in double quotes (ANSI_QUOTES),
// refuses values that do not fit their column instead of cutting them
// (strict mode), reads committed rows, and gives up a lock wait after a few
// seconds. Connections to any host but the local socket or loopback use TLS
// and verify the server's certificate, unless the address turns TLS off.
class MariaDbDatabase final : public Database
{
public:
    ~MariaDbDatabase() override;

    // Connects and checks table Accounts and its required columns. Each failure
    // has a code of its own: the server does not answer, no secure connection,
    // user or password refused, no such database, no table Accounts (which
    // createTable() can mend), a missing column, a missing right.
    static std::shared_ptr<MariaDbDatabase> open(const ServerAddress& address,
                                                 const std::optional<QString>& password);

    // Creates an empty table Accounts in the server database, which must have none.
    static void createTable(const ServerAddress& address, const std::optional<QString>& password);

    // Seconds a statement waits for a lock another connection holds, unless
    // setBusyTimeout() says otherwise.
    static constexpr int kLockWaitSeconds = 5;

    const ServerAddress& address() const { return m_address; }
    QString identity() const override;
    // The TLS cipher of the connection, empty when it is not encrypted.
    QString tlsCipher() const;
    // Whether writeRows() sends its rows in bulk (a MariaDB server does; a
    // MySQL server gets a statement a row).
    bool writesInBulk() const { return m_bulk; }

    // One bulk execution (array binding) for the updates and one for the new
    // rows, when the server supports it; a column a row leaves is ignored in
    // an update and at its default in a new row.
    // The rows added go by bulk execution too, unless their IDs are wanted:
    // then by INSERT ... RETURNING of many rows a statement.
    void writeRows(const std::vector<RowWrite>& rows,
                   std::vector<qint64>* added = nullptr) override;
    void executeScript(const QString& sql) override;
    qint64 lastInsertId() const override { return m_lastInsertId; }
    qint64 changes() const override { return m_changes; }
    void setBusyTimeout(int milliseconds) override;
    void setInterruptCheck(std::function<bool()> check) override;
    // The server's own estimate of the table's rows.
    qint64 estimatedRowCount() override;
    void accountsNamed(const QStringList& names, const RowHandler& onRow, NamedRows rows) override;
    qint64 insertRow(const ColumnValues& values) override;
    bool healthy() const override { return !m_broken; }
    // Names compared through the name key on tables this program makes.
    ReadPlan planRead(const AccountQuery& query, const QStringList& columns = {}) const override;
    // The row read for a write stays locked against other writers until the
    // transaction ends.
    QString rowLockClause() const override;

protected:
    // A read is fetched row by row from the server when streamed, and also
    // while an interrupt check is set; otherwise its whole result is held
    // first, so that a row handler may run statements of its own.
    void run(const QString& sql, const QVariantList& bound, const RowHandler& onRow,
             const RowHandler& onStart, RunMode mode) override;
    QString beginStatement() const override;
    // The table's columns, and its name key where it has one.
    QString queriedColumn(const QString& column) const override;
    AccountQuery engineQuery(const AccountQuery& query) const override;

private:
    MariaDbDatabase(const ServerAddress& address, st_mysql* connection);
    struct Statements;
    class StatementLease;
    class Reader;
    // A value of a bulk execution: given, or left (ignored in an update, the
    // column's default in a new row).
    using BulkValue = std::optional<QVariant>;

    static st_mysql* connect(const ServerAddress& address, const std::optional<QString>& password);
    // Runs sql once for every row of values (one array of values a parameter)
    // in one bulk execution.
    void executeBulk(const QString& sql, const std::vector<std::vector<BulkValue>>& rows);
    // Adds rows that write the columns given (by index, ascending; their
    // quoted names beside), many a statement, and collects the IDs given.
    void insertReturning(const QStringList& names, const std::vector<int>& columns,
                         const std::vector<const RowWrite*>& rows, std::vector<qint64>& added);
    void readTable();
    // readOnly: the statement only reads (a refusal is then of the query).
    [[noreturn]] void fail(unsigned int code, const QString& reason, bool readOnly) const;
    // Throws ConnectionLost once the connection is known to be lost.
    void requireConnection() const;
    // Closes the connection under a read still coming, so that the server
    // stops sending; nothing more runs on it.
    void abandonConnection();

    ServerAddress m_address;
    st_mysql* m_mysql = nullptr;
    std::unique_ptr<Statements> m_statements;
    qint64 m_lastInsertId = 0;
    qint64 m_changes = 0;
    int m_lockWaitSeconds = kLockWaitSeconds;
    std::function<bool()> m_interruptCheck;
    bool m_streaming = false;      // a result is being fetched from the server row by row
    bool m_bulk = false;           // whether the server runs bulk executions
    mutable bool m_broken = false; // the connection is lost
    bool m_nameKey = false;        // the table has the name key of the tables this program makes
};

} // namespace brackwen

#pragma once

#include "data/Database.h"
#include "data/DatabaseFile.h"

#include <functional>
#include <memory>
#include <unordered_map>

struct sqlite3;
struct sqlite3_stmt;

namespace brackwen {

// An account database in an SQLite file, encrypted with SQLCipher when it has
// a password. Dates are stored as ISO text so that they sort right.
class SqliteDatabase final : public Database, public DatabaseFile
{
public:
    ~SqliteDatabase() override;

    // Opens an existing account database file and checks table Accounts and
    // its required columns. Each failure has a code of its own: no such file,
    // not a database (an Access file named as such), wrong or missing password,
    // no table Accounts, a missing column.
    static std::shared_ptr<SqliteDatabase> open(const QString& path,
                                                const std::optional<QString>& password);

    // Creates a new, empty account database at path (which must not exist),
    // encrypted when a non-empty password is given, readable and writable by
    // its owner alone.
    static void create(const QString& path, const std::optional<QString>& password);

    DatabaseFile* file() override { return this; }
    QString filePath() const override { return m_path; }
    bool usesFile(const QString& path) const override;
    bool isCompanion(const QString& path) const override;
    QString copyBeside(const QString& suffix) const override;
    std::unique_ptr<StagedFile> stageCopyBeside(const QString& suffix) const override;
    void backupTo(const QString& path) const override;
    bool fileReplaced() const override;
    bool encrypted() const override { return m_encrypted; }
    QString identity() const override;

    void executeScript(const QString& sql) override;
    qint64 lastInsertId() const override;
    qint64 changes() const override;
    void setBusyTimeout(int milliseconds) override;
    void setInterruptCheck(std::function<bool()> check) override;
    // The largest row number: the row count when no row was ever deleted.
    qint64 estimatedRowCount() override;
    // The common statement, but for a sort by columns that compare as BINARY
    // or NOCASE: those rows are read in the table's order and sorted once
    // read, far faster than the engine's sort.
    ReadPlan planRead(const AccountQuery& query, const QStringList& columns = {}) const override;
    void accountsNamed(const QStringList& names, const RowHandler& onRow, NamedRows rows) override;
    qint64 insertRow(const ColumnValues& values) override;

protected:
    void run(const QString& sql, const QVariantList& bound, const RowHandler& onRow,
             const RowHandler& onStart, RunMode mode) override;
    QString beginStatement() const override;
    // A transaction holds up to 16 MiB of the file's pages in
    // memory, so that a write of many rows reads (and decrypts) each page
    // once; the cache is back at its usual size once it ends.
    void transactionBegun() override;
    void transactionEnded() override;
    // Refuses (Replaced) once the path no longer names the file that was
    // opened: another program moved, deleted or replaced it, and writes would
    // go to a file nobody reads any more.
    void checkBeforeWriting() const override;

private:
    explicit SqliteDatabase(const QString& path);
    struct Statements;
    class StatementLease;
    class Reader;

    // readOnly: the statement only reads (a refusal is then of the query).
    [[noreturn]] void fail(int code, const QString& what, bool readOnly) const;
    // Whether the path still names the file that was opened.
    enum class FileAtPath
    {
        Opened,
        Gone,     // nothing there any more: moved or deleted
        Replaced, // another file
        Unknown,  // it cannot be looked at
    };
    FileAtPath fileAtPath() const;
    // A copy of the file into a new file for target, made while a lock keeps
    // other programs from changing it (see stageFileCopy()). Refused for a
    // database in write-ahead-log mode, whose file alone is not the database.
    std::unique_ptr<StagedFile> stageCopy(const QString& target) const;
    // Makes a copy for target under the database's read lock (when the
    // connection holds no lock already) and puts it in place.
    void copyTo(const QString& target) const;
    void readTable();
    static int onProgress(void* context);

    sqlite3* m_db = nullptr;
    QString m_path;
    // The device and inode of the file as it was opened.
    quint64 m_fileDevice = 0;
    quint64 m_fileInode = 0;
    bool m_encrypted = false;
    // Each column's collation, upper case, by the column's name in lower case.
    std::unordered_map<QString, QString> m_collations;
    std::unique_ptr<Statements> m_statements;
    std::function<bool()> m_interruptCheck;
};

} // namespace brackwen

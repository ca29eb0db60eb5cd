#pragma once

#include "data/Database.h"

#include <QStringList>
#include <functional>
#include <memory>
#include <unordered_map>

struct sqlite3;
struct sqlite3_stmt;

namespace brackwen {

// An account database in an SQLite file, encrypted with SQLCipher when it has
// a password. Dates are stored as ISO text so that they sort right.
class SqliteDatabase final : public Database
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
    // encrypted when a non-empty password is given.
    static void create(const QString& path, const std::optional<QString>& password);

    QString filePath() const override { return m_path; }
    bool usesFile(const QString& path) const override;
    std::optional<QString> copyBeside(const QString& suffix) const override;
    // Copies the whole database into a new file at path with the backup
    // interface, encrypted with the same key, and puts it in place (replacing
    // an older file there) only once the copy is complete and readable. The
    // copy gets the permission bits of the database file. Throws DatabaseError
    // (Io) naming the reason, leaving no partial file behind.
    void backupTo(const QString& path) const;
    QString identity() const override;
    bool fileReplaced() const override;
    bool encrypted() const { return m_encrypted; }

    void query(const QString& sql, const QVariantList& bound, const RowHandler& onRow,
               const RowHandler& onStart = {}) override;
    void executeScript(const QString& sql) override;
    qint64 lastInsertId() const override;
    qint64 changes() const override;
    QString sameValueCondition(const QString& quotedColumn) const override;
    QString sameNameCondition(const QString& quotedColumn) const override;
    QString anyNameCondition(const QString& quotedColumn, int count) const override;
    QString insertDefaultRowStatement() const override;
    void setBusyTimeout(int milliseconds) override;
    void setInterruptCheck(std::function<bool()> check) override;
    // The largest row number: the row count when no row was ever deleted.
    qint64 estimatedRowCount() override;
    // "SELECT * FROM " + source text; when the engine would sort the whole
    // table by walking an index and fetching each row out of the table's
    // order, the sort terms are written so that it reads the rows in the
    // table's order and sorts them once instead.
    QString recordSetQuery(const QString& sourceText) override;
    // A read of table Accounts, narrowed by a WHERE or not, sorted by plain
    // columns that the engine would sort in a temporary tree or by walking an
    // index: the rows are read in the table's order and sorted once read, far
    // faster. Any other read is recordSetQuery().
    RecordSetRead recordSetRead(const QString& sourceText) override;

protected:
    QString beginStatement() const override;
    // Refuses (Replaced) once the path no longer names the file that was
    // opened: another program moved, deleted or replaced it, and writes would
    // go to a file nobody reads any more.
    void checkBeforeWriting() const override;

private:
    explicit SqliteDatabase(const QString& path);
    struct Statements;
    class StatementLease;
    class Reader;

    [[noreturn]] void fail(int code, const QString& what, const QString& sql) const;
    // Whether the path still names the file that was opened.
    enum class FileAtPath
    {
        Opened,
        Gone,     // nothing there any more: moved or deleted
        Replaced, // another file
        Unknown,  // it cannot be looked at
    };
    FileAtPath fileAtPath() const;
    void readTable();
    // True when the plan of a statement walks an index through the whole table.
    bool walksIndex(const QString& sql);
    // The details of a statement's plan (empty when it cannot be prepared).
    QStringList planOf(const QString& sql);
    static int onProgress(void* context);

    sqlite3* m_db = nullptr;
    QString m_path;
    // The device and inode of the file as it was opened.
    quint64 m_fileDevice = 0;
    quint64 m_fileInode = 0;
    bool m_encrypted = false;
    QByteArray m_key; // the key an encrypted database was opened with; never shown
    // Each column's collation, upper case, by the column's name in lower case.
    std::unordered_map<QString, QString> m_collations;
    std::unique_ptr<Statements> m_statements;
    std::function<bool()> m_interruptCheck;
};

} // namespace brackwen

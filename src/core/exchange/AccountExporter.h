#pragma once

#include "exchange/Progress.h"

#include <QString>
#include <memory>

namespace brackwen {

class Database;
class RecordSet;

// Writes every account of a database to an account file.
//
// Two ways to read the accounts: walking a record set as the record browser
// would (first row, each next row, and back one row at the end, so that the
// set stands on its last row), or reading table Accounts straight from the
// database, writing each account as its row arrives, so that the rows are
// never all held at once. Both write the same bytes for the same rows.
//
// Values are written in their file text: dates in the server's form
// "yyyy/MM/dd HH:mm:ss", numbers as plain decimal numerals, Null as nothing.
// The file is written to a temporary file beside the target and put in its
// place only when complete, so a failed or cancelled export leaves an existing
// file as it was; the new file keeps the old one's permission bits, and its
// owner and group where the program may set them. A new file is readable and
// writable by its owner alone, as is the file while it is written.
//
// Refused before anything is written: a target that is the open database
// itself (by any name or link) or one of the files its engine keeps beside it
// (NAME-journal, NAME-wal, NAME-shm), a folder, anything but a regular file (a
// FIFO or device would be replaced by a file), and a target reached through
// another user's symbolic link in a shared folder such as /tmp. Refused after the walk, with a
// list: accounts holding text the file cannot carry, accounts without a name,
// and names that differ only in case, which the server would keep as one.
class AccountExporter
{
public:
    // Walks rows, which stand on their last row afterwards.
    AccountExporter(RecordSet& rows, QString path);
    // Reads table Accounts of db row by row.
    AccountExporter(std::shared_ptr<Database> db, QString path);

    // Called after each row with (rows written, row count); returning false
    // cancels the export.
    void setProgress(ProgressCallback progress) { m_progress = std::move(progress); }

    // Returns true when the file was written, false when cancelled. Throws
    // ExchangeError when the file cannot be written (naming the system's reason,
    // such as "No space left on device") or the accounts are refused (then
    // nothing is written), and DatabaseError when the rows cannot be read.
    bool run();

    // Accounts written by the last run.
    qint64 written() const { return m_written; }

private:
    class Output;

    bool walk(Output& output);
    bool read(Output& output);

    RecordSet* m_rows = nullptr;
    std::shared_ptr<Database> m_db;
    QString m_path;
    ProgressCallback m_progress;
    qint64 m_written = 0;
};

} // namespace brackwen

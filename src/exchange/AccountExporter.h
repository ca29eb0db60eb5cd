#pragma once

#include "exchange/Progress.h"

#include <QString>

namespace brackwen {

class RecordSet;

// Writes every row of a record set to an account file.
//
// The rows are walked as the record browser would walk them: first row, each
// next row, and back one row at the end, so the set stands on its last row.
// Values are written in their file text: dates in the server's form
// "yyyy/MM/dd HH:mm:ss", numbers as plain decimal numerals, Null as nothing.
// The file is written to a temporary file beside the target and put in its
// place only when complete, so a failed or cancelled export leaves an existing
// file as it was.
class AccountExporter
{
public:
    AccountExporter(RecordSet& rows, QString path);

    // Called after each row with (rows written, row count); returning false
    // cancels the export.
    void setProgress(ProgressCallback progress) { m_progress = std::move(progress); }

    // Returns true when the file was written, false when cancelled. Throws
    // ExchangeError when the file cannot be written or an account holds text the
    // file cannot carry (then nothing is written), and DatabaseError when the
    // rows cannot be read.
    bool run();

    // Accounts written by the last run.
    qint64 written() const { return m_written; }

private:
    RecordSet& m_rows;
    QString m_path;
    ProgressCallback m_progress;
    qint64 m_written = 0;
};

} // namespace brackwen

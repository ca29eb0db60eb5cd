#pragma once

#include "exchange/AccountSection.h"
#include "exchange/Progress.h"

#include <QByteArray>
#include <QString>
#include <memory>
#include <vector>

namespace brackwen {

class Database;

// An account the import passed over because the database refused its values.
struct SkippedAccount
{
    QString name;
    qsizetype line = 0; // line of its section header
    QString reason;
};

struct ImportResult
{
    qint64 stored = 0;
    std::vector<SkippedAccount> skipped;
    bool cancelled = false;
};

// Merges an account file into table Accounts, all in one transaction.
//
// Every account is first marked Inactive (ustatus 0). Then each section of the
// file creates or updates the account of its name (found by the database's own
// comparison of names, with the name bound as a value). A key the section leaves
// out writes the import's default (password " ", plevel 1, total connect time,
// last connect date, last IP and language 0), as the server leaves out exactly
// those keys that hold their default; a key given with no value leaves the
// column as it is; e-mail is written only when given (EMAIL, else TAG.EMAIL).
// PLEVEL may be a level's name (Guest 0 ... Owner 7). The account ends with
// status Active (1), plus Jailed (2) and Blocked (4) from its section's flags.
//
// A section whose values the database refuses is skipped and reported; any
// other failure, and a cancel, roll the whole import back.
class AccountImporter
{
public:
    explicit AccountImporter(std::shared_ptr<Database> db);

    // Called after each section with (bytes read, file size); returning false
    // cancels the import.
    void setProgress(ProgressCallback progress) { m_progress = std::move(progress); }

    // Reads and imports the file at path. Throws ExchangeError, before anything
    // changes, when the file is missing, a folder, unreadable or not text; throws
    // DatabaseError (after rolling back) when the database fails.
    ImportResult importFile(const QString& path);

    // Imports the bytes of an account file (which must be text).
    ImportResult importContent(QByteArray content);

    // The bytes of the account file at path, refused with an ExchangeError
    // naming the path and the reason when they cannot be read or are not text.
    static QByteArray readAccountFile(const QString& path);

private:
    void store(const AccountSection& section);

    std::shared_ptr<Database> m_db;
    ProgressCallback m_progress;
};

} // namespace brackwen

#pragma once

#include "data/Database.h"
#include "exchange/AccountSection.h"
#include "exchange/Progress.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <memory>
#include <vector>

namespace brackwen {

class AccountFileScan;
class AccountFileSource;

// An account section the import passed over: the database refused its values,
// it holds text an account file cannot carry, it has no name, or (for a merged
// name) the file names the account again later.
struct SkippedAccount
{
    QString name;
    qsizetype line = 0; // line of its section header
    QString reason;
};

struct ImportResult
{
    qint64 stored = 0;  // accounts created or updated
    qint64 created = 0; // of those, accounts added
    qint64 updated = 0; // of those, accounts that were there already
    std::vector<SkippedAccount> skipped;
    // Sections passed over because a later section names the same account (in
    // any case); the later one is stored.
    std::vector<SkippedAccount> merged;
    // Accounts the import did not store (the file does not name them, or their
    // sections were skipped), which end Inactive.
    qint64 markedInactive = 0;
    // Where the copy of the database from before the import is; empty when none
    // was made (a dry run, or a database without a file of its own).
    QString copyPath;
    // Why the copy, once made, could not be put in its place after the import
    // had committed (rare: a folder put there meanwhile, a failing disk);
    // empty when it was, or when none was made.
    QString copyFailure;
    bool cancelled = false;
    bool dryRun = false;

    // A dry run also names the accounts: each as "ID n (name)" for the ones the
    // database holds, and by name for those it would add.
    QStringList createdNames;
    QStringList updatedNames;
    QStringList inactiveNames;
};

// Merges an account file into table Accounts, all in one transaction.
//
// The file is read twice, in pieces, never held whole: first for what it is
// (text within the size limit, its encoding) and the names it holds, then for
// the values. A file that names no account is refused before anything
// changes. Then the database is copied beside itself (NAME.before-import,
// replacing an older copy), and only when that copy is complete does the
// import change anything. A file that changes between the two readings rolls
// the import back.
//
// Every account is first marked Inactive (ustatus 0). Then each section of the
// file creates or updates the account of its name (found by the name without
// regard to case, bound as a value). A key the section leaves out writes the
// import's default (password " ", plevel 1, total connect time 0; last
// connect date, last IP and language empty, as the server leaves them out
// while they are unknown); a key given with no value leaves the column as it
// is; e-mail is written only when given (EMAIL, else TAG.EMAIL). PLEVEL may be
// a level's name (Guest 0 ... Owner 7). The account ends with status Active
// (1), plus Jailed (2) and Blocked (4) from its section's flags. Sections are
// stored many at a time: their accounts looked up with one statement, then
// written with as few as the database allows.
//
// A section is skipped and reported when it has no name, holds text that an
// export could not write back (a control character, a character outside
// Windows-1252), gives a PLEVEL outside 0 to 7 (the server reads any level
// above 7 as Owner), or has values the database refuses; a section whose account
// the file names again later (in any case) is merged into the later one. When
// no section at all can be stored, the whole import rolls back. Any other
// failure, and a cancel, roll the whole import back too.
class AccountImporter
{
public:
    explicit AccountImporter(std::shared_ptr<Database> db);
    ~AccountImporter();

    // Called after each section with (bytes read, file size); returning false
    // cancels the import.
    void setProgress(ProgressCallback progress) { m_progress = std::move(progress); }

    // A dry run does everything but keep it: no copy is made, the transaction
    // is rolled back, and the result names the accounts it would change.
    void setDryRun(bool dryRun) { m_dryRun = dryRun; }

    // Reads and imports the file at path. Throws ExchangeError, before anything
    // changes, when the file is missing, no regular file, unreadable, too large,
    // not text, or names no account, when the copy cannot be made, and (after
    // rolling back) when no section could be stored or the file changed while
    // it was read; throws DatabaseError (after rolling back) when the database
    // fails.
    ImportResult importFile(const QString& path);

    // Imports the bytes of an account file (which must be text).
    ImportResult importContent(QByteArray content);

    // Imports a file already opened and read once (AccountFileScan::of), as
    // importFile() does; scan must be of file.
    ImportResult importScanned(AccountFileSource& file, const AccountFileScan& scan);

    // The suffix of the copy made beside the database before an import.
    static QString copySuffix() { return QStringLiteral(".before-import"); }

private:
    struct Pending;
    struct Run;

    // The values a section writes, converted for their columns; throws
    // DatabaseError (ConversionRefused) naming a value a column refuses.
    Pending prepare(const AccountSection& section) const;
    // Stores the pending sections; those the database refuses are skipped.
    // An account whose row holds the section's values already is not
    // written again.
    void storeBatch(std::vector<Pending>& batch, Run& run, ImportResult& result);
    // Stores one section alone, looking its account up by the database's own
    // comparison of names; skipped when the database refuses it.
    void storeOne(const Pending& account, Run& run, ImportResult& result);
    // Marks Inactive every account the table held before the import that the
    // import did not store.
    void markUnstoredInactive(Run& run);
    // Adds the write of account (to the row found, or a new row) to writes.
    void addWrite(const Pending& account, const std::optional<qint64>& id,
                  const QVariant& storedName, const QVariant& storedStatus,
                  std::vector<Database::RowWrite>& writes) const;
    void count(const Pending& account, const std::optional<qint64>& id, ImportResult& result) const;

    std::shared_ptr<Database> m_db;
    ProgressCallback m_progress;
    bool m_dryRun = false;
};

// The first limit accounts of a list as "name (line n): reason", then
// "... and N more." when there are more.
QStringList listedAccounts(const std::vector<SkippedAccount>& accounts, std::size_t limit = 20);

} // namespace brackwen

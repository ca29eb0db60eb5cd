#pragma once

#include "exchange/Progress.h"
#include "model/AccountColumns.h"

#include <QLocale>
#include <QString>
#include <QStringList>
#include <array>
#include <optional>
#include <vector>

namespace brackwen {

class AccessReader;
class Database;

// An account of the Access file that was not brought over, and why.
struct AccessRefusal
{
    QString id;     // the account's ID as the file holds it ("(none)" for Null)
    QString name;   // its name, when it has one
    QString column; // the column whose value is refused; empty for the account as a whole
    QString reason;
};

// What bringing an Access file over did (or, for a dry run, would do).
struct AccessCopyReport
{
    qint64 read = 0;      // accounts the file holds
    qint64 copied = 0;    // accounts brought over
    qint64 converted = 0; // values that changed their type on the way (a number kept as text, ...)
    qint64 emptied = 0;   // the old import's placeholders ("0", 1899-12-30) stored empty
    std::vector<AccessRefusal> refused;
    QStringList leftBehind; // columns of the file's table that are not account columns
    bool cancelled = false; // nothing was written
};

// Brings the accounts of table Accounts of an Access file into an account
// database, keeping each account's ID. Columns are matched by name without
// regard to case; every value is converted to what its column holds where
// that is exact (a whole number kept as text or as a Double, a date kept as
// text in a form the program reads), and otherwise the account is refused
// whole. An account without a name, or with the name of an earlier account
// (without regard to case), is refused too; the rest come over. The old
// import's placeholders (LastIP or Lang "0", LastConnectDate 1899-12-30) are
// stored empty. The write is one transaction: a failure or a cancel leaves
// the target as it was.
class AccessCopier
{
public:
    // Throws ExchangeError naming the account columns the file's table lacks.
    explicit AccessCopier(AccessReader& reader);

    // Called as accounts are read with (accounts read, accounts in the file);
    // returning false cancels.
    void setProgress(ProgressCallback progress) { m_progress = std::move(progress); }
    // The locale of dates kept as text (the system's by default).
    void setLocale(const QLocale& locale) { m_locale = locale; }

    // Reads and checks every account, writing nothing.
    AccessCopyReport dryRun();
    // Copies into target, in one transaction, with one record in its
    // history. A target that holds accounts is refused (ExchangeError,
    // nothing changed) unless replace is set; then they are deleted first.
    // Throws ExchangeError for a damaged file, DatabaseError when the target
    // fails; the target is then as it was.
    AccessCopyReport copyInto(Database& target, bool replace);
    // Copies into a new account database file at path, which must not exist
    // (encrypted when password is not empty): the file is made beside path
    // under a name of its own and renamed to path only once it is complete,
    // so that a failure or a cancel leaves no file at path.
    AccessCopyReport copyIntoNewFile(const QString& path, const std::optional<QString>& password);

private:
    AccessCopyReport run(Database* target, bool replace);

    AccessReader& m_reader;
    ProgressCallback m_progress;
    QLocale m_locale;
    // The place of each account column among the file's columns.
    std::array<int, kAccountColumnCount> m_source{};
    QStringList m_leftBehind;
};

// The report as lines for the operator: the summary first, then each account
// refused (at most listed of them, then how many more), then the columns
// left behind.
QStringList accessReportLines(const AccessCopyReport& report, bool dryRun, std::size_t listed = 20);

} // namespace brackwen

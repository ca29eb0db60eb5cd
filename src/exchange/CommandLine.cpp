/*
 * Implements the brackwen-cli program. runCommandLine answers help and version itself; otherwise
 * parse turns the words into an Arguments record, and the command goes to runExport or runImport.
 * Both commands open the database through openDatabase, which takes the password from
 * CommandLineIo and asks for it at most once. runImport reads the account file before it opens the
 * database, and on a dry run it hands its result to printDryRun instead of reporting. Every
 * ExchangeError, DatabaseError or other standard exception thrown below ends in fail, which writes
 * one line on err and returns the exit code.
 */
#include "exchange/CommandLine.h"

#include "BrackwenVersion.h"
#include "exchange/AccountExporter.h"
#include "exchange/AccountImporter.h"
#include "exchange/ExchangeError.h"
#include "platform/Database.h"
#include "platform/DatabaseError.h"
#include "platform/RecordSet.h"

#include <QDir>
#include <QFileInfo>

namespace brackwen {

namespace {

// Written on err when the arguments are wrong, and on out, ahead of kHelp, for help.
const char* const kUsage = "Usage: brackwen-cli export DATABASE FILE\n"
                           "       brackwen-cli import DATABASE FILE\n"
                           "       brackwen-cli import --dry-run DATABASE FILE\n"
                           "       brackwen-cli --help\n"
                           "       brackwen-cli --version\n"
                           "       (--verbose may follow export or import)\n";

// Printed only for help; the exit codes it lists are those of ExitCode.
const char* const kHelp =
    "Moves accounts between a Brackwen account database and a SPHERE account file.\n"
    "\n"
    "  export DATABASE FILE  write every account of DATABASE to the account file FILE\n"
    "                        (replaced only once it is complete, keeping its permissions);\n"
    "                        refused when FILE is the database itself, a folder, a FIFO\n"
    "                        or a device, or when accounts have no name, names differing\n"
    "                        only in case, or text the file cannot carry\n"
    "  import DATABASE FILE  copy DATABASE to DATABASE.before-import, then mark every\n"
    "                        account Inactive and create or update the accounts that\n"
    "                        FILE names, all in one transaction; a file that names no\n"
    "                        account, or none that can be stored, changes nothing\n"
    "  --dry-run             (import) print what the import would do: the accounts it\n"
    "                        would create, update, mark Inactive (not named by FILE) and\n"
    "                        skip with the reason, one per line, then a summary; nothing\n"
    "                        is changed and no copy is made\n"
    "  --verbose             also report on standard error what was done and where the\n"
    "                        copy from before the import is\n"
    "  --help                show this text\n"
    "  --version             show the program's version\n"
    "\n"
    "The password of an encrypted database is taken from the environment variable\n"
    "BRACKWEN_DB_PASSWORD or, when that is not set and standard input is a terminal,\n"
    "asked for without echo. It is never given on the command line.\n"
    "\n"
    "Exit codes: 0 done; 1 failed, nothing changed; 2 wrong arguments;\n"
    "3 imported, but some accounts were skipped or merged (listed on standard error,\n"
    "with where the copy from before the import is). A dry run exits as the import\n"
    "would.\n";

// How many accounts a line on standard error names before it only counts the rest.
constexpr std::size_t kListedAccounts = 20;

// The arguments after the command word: its options and the two paths.
struct Arguments
{
    // Either "export" or "import", as parse never builds a record for any other word.
    QString command;
    QString database;
    QString file;
    bool dryRun = false;
    bool verbose = false;
};

// Returns nullopt, which the caller turns into the usage text and exit code 2, when the first word
// is neither export nor import, when an unknown "--" option appears, or when there are not exactly
// two paths. Options may stand anywhere after the command word: "import a.db --verbose f.txt"
// gives database a.db, file f.txt and verbose.
std::optional<Arguments> parse(const QStringList& arguments)
{
    if (arguments.isEmpty() || (arguments[0] != u"export" && arguments[0] != u"import")) {
        return std::nullopt;
    }
    Arguments parsed;
    parsed.command = arguments[0];
    QStringList paths;
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        const QString& argument = arguments[i];
        if (argument == u"--verbose") {
            parsed.verbose = true;
        } else if (argument == u"--dry-run" && parsed.command == u"import") {
            parsed.dryRun = true;
        } else if (argument.startsWith(u"--")) {
            return std::nullopt;
        } else {
            paths << argument;
        }
    }
    // One path or three paths both end in the usage text.
    if (paths.size() != 2) {
        return std::nullopt;
    }
    parsed.database = paths[0];
    parsed.file = paths[1];
    return parsed;
}

// Messages may span lines; the program reports each on one line.
QString oneLine(const QString& message)
{
    QString text = message;
    // "\r\n" is replaced before a lone '\n' so that a CRLF line end becomes one blank; replacing
    // '\n' first would leave a stray '\r' in the line.
    text.replace(QStringLiteral("\r\n"), QStringLiteral(" "));
    text.replace(u'\n', u' ');
    return text;
}

// The default code is Failure; runImport passes SomeSkipped, so a partly successful import is
// still reported here as one line on err.
int fail(CommandLineIo& io, const QString& reason, int code = ExitCode::Failure)
{
    io.err << "brackwen-cli: " << oneLine(reason) << Qt::endl;
    return code;
}

std::shared_ptr<Database> openDatabase(const QString& path, CommandLineIo& io)
{
    // An empty environment variable counts as unset, so it does not stop the prompt.
    std::optional<QString> password = io.environmentPassword;
    if (password && password->isEmpty()) {
        password.reset();
    }
    try {
        return Database::open(path, password);
    } catch (const DatabaseError& error) {
        // The error is rethrown unless the password was wrong, none was given and someone can be
        // asked. A wrong password taken from the environment is therefore reported, not prompted
        // for.
        if (error.code() != DatabaseError::Code::WrongPassword || password || !io.askPassword) {
            throw;
        }
    }
    // The database is encrypted and no password was given: ask for it once.
    const std::optional<QString> typed = io.askPassword();
    // askPassword gives nullopt when nobody can be asked or nothing was entered.
    if (!typed) {
        throw ExchangeError(QStringLiteral("The database is encrypted and no password was given."));
    }
    // A wrong typed password is not retried; its DatabaseError reaches runCommandLine and exits
    // with Failure.
    return Database::open(path, *typed);
}

int runExport(const Arguments& arguments, CommandLineIo& io)
{
    const std::shared_ptr<Database> db = openDatabase(arguments.database, io);
    RecordSet rows;
    rows.open(db, QStringLiteral("Accounts"));
    AccountExporter exporter(rows, arguments.file);
    exporter.run();
    // The report goes on err, so out stays empty on success, as the header promises.
    if (arguments.verbose) {
        io.err << "brackwen-cli: wrote " << exporter.written() << " accounts to " << arguments.file
               << Qt::endl;
    }
    return ExitCode::Success;
}

// "a (line 2: reason); b (line 4: reason)", the first accounts of a list.
QString joined(const std::vector<SkippedAccount>& accounts)
{
    QStringList parts;
    // Lists at most kListedAccounts entries. For example, 25 skipped accounts give 20 "name (line
    // n: reason)" parts followed by "... and 5 more".
    for (std::size_t i = 0; i < accounts.size() && i < kListedAccounts; ++i) {
        const SkippedAccount& account = accounts[i];
        parts << QStringLiteral("%1 (line %2: %3)")
                     .arg(account.name, QString::number(account.line), account.reason);
    }
    if (accounts.size() > kListedAccounts) {
        parts << QStringLiteral("... and %1 more").arg(accounts.size() - kListedAccounts);
    }
    return parts.join(QStringLiteral("; "));
}

QString copyNote(const ImportResult& result)
{
    // The path is made absolute and shown with native separators, so that the user can find the
    // copy from any working folder.
    return QStringLiteral("the database as it was before the import is in %1")
        .arg(QDir::toNativeSeparators(QFileInfo(result.copyPath).absoluteFilePath()));
}

// Writes each account on its own line of out, prefixed by create, update, inactive, skip or merge,
// then one summary line. It returns the exit code the real import would give: 3 when anything
// would be skipped or merged.
int printDryRun(const ImportResult& result, CommandLineIo& io)
{
    const auto print = [&io](const char* what, const QStringList& accounts) {
        for (const QString& account : accounts) {
            io.out << what << ' ' << account << '\n';
        }
    };
    print("create", result.createdNames);
    print("update", result.updatedNames);
    print("inactive", result.inactiveNames);
    print("skip", listedAccounts(result.skipped, result.skipped.size()));
    print("merge", listedAccounts(result.merged, result.merged.size()));
    io.out << "Dry run, nothing was changed: the import would create " << result.created
           << ", update " << result.updated << ", mark " << result.markedInactive
           << " Inactive (not named by the file), skip " << result.skipped.size() << " and merge "
           << result.merged.size() << " accounts.\n";
    io.out.flush();
    return result.skipped.empty() && result.merged.empty() ? ExitCode::Success
                                                           : ExitCode::SomeSkipped;
}

int runImport(const Arguments& arguments, CommandLineIo& io)
{
    // The file is read first, so that a missing or unreadable file is reported
    // without asking for a password.
    QByteArray content = AccountImporter::readAccountFile(arguments.file);
    // The database is opened only after readAccountFile has accepted the file, so a bad file fails
    // with exit code 1 before any password is asked for.
    AccountImporter importer(openDatabase(arguments.database, io));
    importer.setDryRun(arguments.dryRun);
    const ImportResult result = importer.importContent(std::move(content));
    if (arguments.dryRun) {
        return printDryRun(result, io);
    }
    // A clean import succeeds quietly; with --verbose it reports the counts and where the copy is.
    if (result.skipped.empty() && result.merged.empty()) {
        if (arguments.verbose) {
            io.err << "brackwen-cli: imported " << result.stored << " accounts (" << result.created
                   << " created, " << result.updated << " updated); " << result.markedInactive
                   << " accounts not named by the file are Inactive; " << copyNote(result)
                   << Qt::endl;
        }
        return ExitCode::Success;
    }
    QString message = QStringLiteral("imported %1 accounts").arg(result.stored);
    if (!result.skipped.empty()) {
        message += QStringLiteral(", skipped %1: %2")
                       .arg(QString::number(result.skipped.size()), joined(result.skipped));
    }
    if (!result.merged.empty()) {
        message += QStringLiteral("; merged %1: %2")
                       .arg(QString::number(result.merged.size()), joined(result.merged));
    }
    return fail(io, message + QStringLiteral("; ") + copyNote(result), ExitCode::SomeSkipped);
}

} // namespace

int runCommandLine(const QStringList& arguments, CommandLineIo& io)
{
    // Help is recognised only as the only argument, in any of three spellings. With more words,
    // "--help" reaches parse, which answers with the usage text and exit code 2.
    if (arguments.size() == 1 &&
        (arguments[0] == u"--help" || arguments[0] == u"-h" || arguments[0] == u"help")) {
        io.out << kUsage << "\n" << kHelp;
        io.out.flush();
        return ExitCode::Success;
    }
    if (arguments.size() == 1 && arguments[0] == u"--version") {
        io.out << "brackwen-cli " << kVersion << "\n";
        io.out.flush();
        return ExitCode::Success;
    }
    const std::optional<Arguments> parsed = parse(arguments);
    if (!parsed) {
        io.err << kUsage;
        io.err.flush();
        return ExitCode::Usage;
    }
    try {
        // Each kind of error becomes one line on err with exit code 1. The last handler takes any
        // other standard exception, decoding its what() text in the local 8-bit encoding.
        return parsed->command == u"export" ? runExport(*parsed, io) : runImport(*parsed, io);
    } catch (const ExchangeError& error) {
        return fail(io, error.message());
    } catch (const DatabaseError& error) {
        return fail(io, error.message());
    } catch (const std::exception& error) {
        return fail(io, QString::fromLocal8Bit(error.what()));
    }
}

} // namespace brackwen

#include "cli/CommandLine.h"

#include "BrackwenVersion.h"
#include "cli/SyncCommand.h"
#include "data/Database.h"
#include "data/DatabaseError.h"
#include "exchange/AccountCopier.h"
#include "exchange/AccountExporter.h"
#include "exchange/AccountFileScan.h"
#include "exchange/AccountFileSource.h"
#include "exchange/AccountImporter.h"
#include "exchange/ExchangeError.h"

#include <QDir>
#include <QFileInfo>

namespace brackwen {

namespace {

const char* const kUsage = "Usage: brackwen-cli export DATABASE FILE\n"
                           "       brackwen-cli import DATABASE FILE\n"
                           "       brackwen-cli import --dry-run DATABASE FILE\n"
                           "       brackwen-cli copy SOURCE TARGET [--replace]\n"
                           "       brackwen-cli sync DATABASE FOLDER [--prefer database|server] "
                           "[--dry-run]\n"
                           "       brackwen-cli sync --watch DATABASE FOLDER [--interval SECONDS]\n"
                           "       brackwen-cli --help\n"
                           "       brackwen-cli --version\n"
                           "       (--verbose may follow export or import)\n";

const char* const kHelp =
    "Moves accounts between a Brackwen account database and a SPHERE account file,\n"
    "and between two account databases.\n"
    "\n"
    "A DATABASE is an account database file, or a database on a MariaDB server:\n"
    "mariadb://USER@HOST[:PORT]/NAME (options: ?socket=PATH, ?ssl-ca=PATH, ?tls=off).\n"
    "\n"
    "  export DATABASE FILE  write every account of DATABASE to the account file FILE\n"
    "                        (replaced only once it is complete, keeping its permissions);\n"
    "                        refused when FILE is the database itself, a folder, a FIFO\n"
    "                        or a device, or when accounts have no name, names differing\n"
    "                        only in case, or text the file cannot carry\n"
    "  import DATABASE FILE  copy a DATABASE file to DATABASE.before-import, then mark\n"
    "                        every account Inactive and create or update the accounts that\n"
    "                        FILE names, all in one transaction; a file that names no\n"
    "                        account, or none that can be stored, changes nothing\n"
    "  --dry-run             (import) print what the import would do: the accounts it\n"
    "                        would create, update, mark Inactive (not named by FILE) and\n"
    "                        skip with the reason, one per line, then a summary; nothing\n"
    "                        is changed and no copy is made\n"
    "  --verbose             also report on standard error what was done and where the\n"
    "                        copy from before the import is\n"
    "  copy SOURCE TARGET    copy every account of SOURCE into TARGET, keeping IDs and\n"
    "                        every column, in one transaction; a TARGET file that does\n"
    "                        not exist, or a server database without the table, is\n"
    "                        created. A TARGET that holds accounts is refused unless\n"
    "    --replace           is given: then its accounts are replaced\n"
    "  sync DATABASE FOLDER  bring DATABASE and the running server whose account folder\n"
    "                        is FOLDER in step: the server's sphereaccu.scp with the\n"
    "                        sections waiting in sphereacct.scp is merged with the\n"
    "                        database three ways (the last sync's values are kept in\n"
    "                        the database's table BrackwenSync); play values come from\n"
    "                        the server, staff values go both ways, blocks are the\n"
    "                        database's; what goes to the server is added to\n"
    "                        sphereacct.scp, keeping what other programs left there.\n"
    "                        Prints one line per account and value, then a summary\n"
    "    --prefer SIDE       which side's value settles a conflict: database (the\n"
    "                        default) or server\n"
    "    --dry-run           print what the sync would do; change nothing\n"
    "    --watch             sync at every save of the server and every interval\n"
    "                        until SIGTERM, one line per sync on standard error\n"
    "    --interval SECONDS  (watch) seconds between syncs without a save (60)\n"
    "  --help                show this text\n"
    "  --version             show the program's version\n"
    "\n"
    "The password of an encrypted database file, or of the server user, is taken\n"
    "from the environment variable BRACKWEN_DB_PASSWORD (for copy,\n"
    "BRACKWEN_SOURCE_PASSWORD and BRACKWEN_TARGET_PASSWORD take its place for their\n"
    "database) or, when that is not set and standard input is a terminal, asked for\n"
    "without echo. It is never given on the command line.\n"
    "\n"
    "Exit codes: 0 done; 1 failed, nothing changed; 2 wrong arguments;\n"
    "3 imported, but some accounts were skipped or merged (listed on standard error,\n"
    "with where the copy from before the import is), or synchronised with conflicts\n"
    "or refusals listed. A dry run exits as the import or sync would.\n";

// How many accounts a line on standard error names before it only counts the rest.
constexpr std::size_t kListedAccounts = 20;

// The arguments after the command word: its options and the two paths.
struct Arguments
{
    QString command;
    QString database;
    QString file;
    bool dryRun = false;
    bool verbose = false;
};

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
    text.replace(QStringLiteral("\r\n"), QStringLiteral(" "));
    text.replace(u'\n', u' ');
    return text;
}

int fail(CommandLineIo& io, const QString& reason, int code = ExitCode::Failure)
{
    io.err << "brackwen-cli: " << oneLine(reason) << Qt::endl;
    return code;
}

// Opens the database name stands for with the given password, asking for one
// at the terminal when the database wants one and none was given. With create,
// a file that does not exist or a server database without the table is made.
std::shared_ptr<Database> openNamed(const QString& name, std::optional<QString> password,
                                    CommandLineIo& io, bool create = false)
{
    if (password && password->isEmpty()) {
        password.reset();
    }
    for (;;) {
        try {
            return Database::open(name, password);
        } catch (const DatabaseError& error) {
            if (create && Database::creationQuestion(name, error)) {
                Database::create(name, password);
                create = false;
                continue;
            }
            if (error.code() != DatabaseError::Code::WrongPassword || password || !io.askPassword) {
                throw;
            }
        }
        // The database wants a password and none was given: ask for it once.
        password = io.askPassword(name);
        if (!password) {
            throw ExchangeError(
                QStringLiteral("The database %1 needs a password and none was given.").arg(name));
        }
    }
}

std::shared_ptr<Database> openDatabase(const QString& path, CommandLineIo& io)
{
    return openNamed(path, io.environmentPassword, io);
}

struct CopyArguments
{
    QString source;
    QString target;
    bool replace = false;
};

// "SOURCE TARGET" with "--replace" anywhere among them, or nothing.
std::optional<CopyArguments> copyArguments(const QStringList& arguments)
{
    CopyArguments copy;
    QStringList names;
    for (const QString& argument : arguments) {
        if (argument == u"--replace" && !copy.replace) {
            copy.replace = true;
        } else if (argument.startsWith(u'-')) {
            return std::nullopt;
        } else {
            names << argument;
        }
    }
    if (names.size() != 2) {
        return std::nullopt;
    }
    copy.source = names[0];
    copy.target = names[1];
    return copy;
}

int runCopy(const CopyArguments& copy, CommandLineIo& io)
{
    const auto source =
        openNamed(copy.source, io.sourcePassword ? io.sourcePassword : io.environmentPassword, io);
    const auto target = openNamed(
        copy.target, io.targetPassword ? io.targetPassword : io.environmentPassword, io, true);
    AccountCopier copier(*source, *target);
    copier.run(copy.replace);
    return ExitCode::Success;
}

int runExport(const Arguments& arguments, CommandLineIo& io)
{
    // The accounts go to the file as they are read, never held all at once.
    AccountExporter exporter(openDatabase(arguments.database, io), arguments.file);
    exporter.run();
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
    if (result.copyPath.isEmpty()) {
        return QStringLiteral("no copy of a server database is made (its backups are the "
                              "server's, such as mariadb-dump)");
    }
    return QStringLiteral("the database as it was before the import is in %1")
        .arg(QDir::toNativeSeparators(QFileInfo(result.copyPath).absoluteFilePath()));
}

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
    // The file is read once first, so that a missing, unreadable or binary file
    // is reported without asking for a password.
    AccountFileSource file(arguments.file);
    const AccountFileScan scan = AccountFileScan::of(file);
    AccountImporter importer(openDatabase(arguments.database, io));
    importer.setDryRun(arguments.dryRun);
    const ImportResult result = importer.importScanned(file, scan);
    if (arguments.dryRun) {
        return printDryRun(result, io);
    }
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
    const std::optional<CopyArguments> copy = !arguments.isEmpty() && arguments[0] == u"copy"
                                                  ? copyArguments(arguments.mid(1))
                                                  : std::nullopt;
    const std::optional<SyncArguments> sync = !arguments.isEmpty() && arguments[0] == u"sync"
                                                  ? parseSyncArguments(arguments.mid(1))
                                                  : std::nullopt;
    const std::optional<Arguments> parsed = copy || sync ? std::nullopt : parse(arguments);
    if (!copy && !parsed && !sync) {
        io.err << kUsage;
        io.err.flush();
        return ExitCode::Usage;
    }
    try {
        if (sync) {
            return runSync(*sync, io,
                           [&io](const QString& name) { return openDatabase(name, io); });
        }
        if (copy) {
            return runCopy(*copy, io);
        }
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

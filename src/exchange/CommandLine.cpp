#include "exchange/CommandLine.h"

#include "BrackwenVersion.h"
#include "data/Database.h"
#include "data/DatabaseError.h"
#include "data/RecordSet.h"
#include "exchange/AccountCopier.h"
#include "exchange/AccountExporter.h"
#include "exchange/AccountImporter.h"
#include "exchange/ExchangeError.h"

namespace brackwen {

namespace {

const char* const kUsage = "Usage: brackwen-cli export DATABASE FILE\n"
                           "       brackwen-cli import DATABASE FILE\n"
                           "       brackwen-cli copy SOURCE TARGET [--replace]\n"
                           "       brackwen-cli --help\n"
                           "       brackwen-cli --version\n";

const char* const kHelp =
    "Moves accounts between a Brackwen account database and a SPHERE account file,\n"
    "and between two account databases.\n"
    "\n"
    "A DATABASE is an account database file, or a database on a MariaDB server:\n"
    "mariadb://USER@HOST[:PORT]/NAME (options: ?socket=PATH, ?ssl-ca=PATH, ?tls=off).\n"
    "\n"
    "  export DATABASE FILE  write every account of DATABASE to the account file FILE\n"
    "                        (replaced only once it is complete)\n"
    "  import DATABASE FILE  mark every account of DATABASE Inactive, then create or\n"
    "                        update the accounts that FILE names, all in one transaction\n"
    "  copy SOURCE TARGET    copy every account of SOURCE into TARGET, keeping IDs and\n"
    "                        every column, in one transaction; a TARGET file that does\n"
    "                        not exist, or a server database without the table, is\n"
    "                        created. A TARGET that holds accounts is refused unless\n"
    "    --replace           is given: then its accounts are replaced\n"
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
    "3 imported, but some accounts were skipped (listed on standard error).\n";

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

int runExport(const QString& databasePath, const QString& filePath, CommandLineIo& io)
{
    const std::shared_ptr<Database> db = openDatabase(databasePath, io);
    RecordSet rows;
    rows.open(db, QStringLiteral("Accounts"));
    AccountExporter exporter(rows, filePath);
    exporter.run();
    return ExitCode::Success;
}

int runImport(const QString& databasePath, const QString& filePath, CommandLineIo& io)
{
    // The file is read first, so that a missing or unreadable file is reported
    // without asking for a password.
    QByteArray content = AccountImporter::readAccountFile(filePath);
    AccountImporter importer(openDatabase(databasePath, io));
    const ImportResult result = importer.importContent(std::move(content));
    if (result.skipped.empty()) {
        return ExitCode::Success;
    }
    QStringList skipped;
    for (const SkippedAccount& account : result.skipped) {
        skipped << QStringLiteral("%1 (line %2: %3)")
                       .arg(account.name)
                       .arg(account.line)
                       .arg(account.reason);
    }
    return fail(io,
                QStringLiteral("imported %1 accounts, skipped %2: %3")
                    .arg(result.stored)
                    .arg(result.skipped.size())
                    .arg(skipped.join(QStringLiteral("; "))),
                ExitCode::SomeSkipped);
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
    const bool known =
        !arguments.isEmpty() && (arguments[0] == u"export" || arguments[0] == u"import");
    if (!copy && (!known || arguments.size() != 3)) {
        io.err << kUsage;
        io.err.flush();
        return ExitCode::Usage;
    }
    try {
        if (copy) {
            return runCopy(*copy, io);
        }
        return arguments[0] == u"export" ? runExport(arguments[1], arguments[2], io)
                                         : runImport(arguments[1], arguments[2], io);
    } catch (const ExchangeError& error) {
        return fail(io, error.message());
    } catch (const DatabaseError& error) {
        return fail(io, error.message());
    } catch (const std::exception& error) {
        return fail(io, QString::fromLocal8Bit(error.what()));
    }
}

} // namespace brackwen

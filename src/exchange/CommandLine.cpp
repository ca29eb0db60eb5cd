#include "exchange/CommandLine.h"

#include "BrackwenVersion.h"
#include "data/Database.h"
#include "data/DatabaseError.h"
#include "data/RecordSet.h"
#include "exchange/AccountExporter.h"
#include "exchange/AccountImporter.h"
#include "exchange/ExchangeError.h"

namespace brackwen {

namespace {

const char* const kUsage = "Usage: brackwen-cli export DATABASE FILE\n"
                           "       brackwen-cli import DATABASE FILE\n"
                           "       brackwen-cli --help\n"
                           "       brackwen-cli --version\n";

const char* const kHelp =
    "Moves accounts between a Brackwen account database and a SPHERE account file.\n"
    "\n"
    "  export DATABASE FILE  write every account of DATABASE to the account file FILE\n"
    "                        (replaced only once it is complete)\n"
    "  import DATABASE FILE  mark every account of DATABASE Inactive, then create or\n"
    "                        update the accounts that FILE names, all in one transaction\n"
    "  --help                show this text\n"
    "  --version             show the program's version\n"
    "\n"
    "The password of an encrypted database is taken from the environment variable\n"
    "BRACKWEN_DB_PASSWORD or, when that is not set and standard input is a terminal,\n"
    "asked for without echo. It is never given on the command line.\n"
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

std::shared_ptr<Database> openDatabase(const QString& path, CommandLineIo& io)
{
    std::optional<QString> password = io.environmentPassword;
    if (password && password->isEmpty()) {
        password.reset();
    }
    try {
        return Database::open(path, password);
    } catch (const DatabaseError& error) {
        if (error.code() != DatabaseError::Code::WrongPassword || password || !io.askPassword) {
            throw;
        }
    }
    // The database is encrypted and no password was given: ask for it once.
    const std::optional<QString> typed = io.askPassword();
    if (!typed) {
        throw ExchangeError(QStringLiteral("The database is encrypted and no password was given."));
    }
    return Database::open(path, *typed);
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
    const bool known =
        !arguments.isEmpty() && (arguments[0] == u"export" || arguments[0] == u"import");
    if (!known || arguments.size() != 3) {
        io.err << kUsage;
        io.err.flush();
        return ExitCode::Usage;
    }
    try {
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

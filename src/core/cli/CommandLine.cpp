/*
 * Runs one parsed command of brackwen-cli and turns its outcome into lines on out or err and an
 * exit code. runCommandLine parses the arguments, answers help, version and usage mistakes itself,
 * and otherwise dispatches to copy, export, import, history, sync or set. Errors thrown along the
 * way are caught there, so each failure ends as one line on err with exit code 1. Databases are
 * opened with a PasswordSource built by passwordFrom, and their notices are printed as they open;
 * reportLater prints only the notices that a later write added.
 */
#include "cli/CommandLine.h"

#include "BrackwenVersion.h"
#include "cli/AccessCommand.h"
#include "cli/CommandLineSyntax.h"
#include "cli/DatabasePassword.h"
#include "cli/SetCommand.h"
#include "cli/SyncCommand.h"
#include "data/Database.h"
#include "data/DatabaseError.h"
#include "data/access/AccessReader.h"
#include "exchange/AccountCopier.h"
#include "exchange/AccountExporter.h"
#include "exchange/AccountFileScan.h"
#include "exchange/AccountFileSource.h"
#include "exchange/AccountImporter.h"
#include "exchange/DryRunReport.h"
#include "exchange/ExchangeError.h"
#include "history/AccountHistory.h"
#include "history/HistoryReport.h"

#include <QDir>
#include <QFileInfo>

namespace brackwen {

namespace {

// How many accounts a line on standard error names before it only counts the rest.
constexpr std::size_t kListedAccounts = 20;

// Messages may span lines; the program reports each on one line.
QString oneLine(const QString& message)
{
    QString text = message;
    // "\r\n" is replaced first so that a Windows line break becomes one blank rather than two:
    // "a\r\nb" gives "a b".
    text.replace(QStringLiteral("\r\n"), QStringLiteral(" "));
    text.replace(u'\n', u' ');
    return text;
}

// The default code is Failure (1); callers that report a usage mistake or skipped accounts pass
// Usage or SomeSkipped.
int fail(CommandLineIo& io, const QString& reason, int code = ExitCode::Failure)
{
    io.err << "brackwen-cli: " << oneLine(reason) << Qt::endl;
    return code;
}

// The password of a database: BRACKWEN_DB_PASSWORD, or for copy the
// variable of the source or the target when it is set.
PasswordSource passwordFrom(const std::optional<QString>& own, const char* ownVariable,
                            CommandLineIo& io)
{
    // Three cases: if own is set, it is used under its own variable's name; if neither own nor the
    // environment password is set, own's name goes with no value and askPassword decides; if only
    // the environment password is set, it is used. For example, copy with only
    // BRACKWEN_DB_PASSWORD set uses it for both source and target.
    const bool ownSet = own.has_value() || !io.environmentPassword;
    if (ownSet) {
        return {QString::fromLatin1(ownVariable), own, io.askPassword};
    }
    // Messages name environmentPasswordName when it is set, else BRACKWEN_DB_PASSWORD.
    return {io.environmentPasswordName.isEmpty() ? QString::fromLatin1(kPasswordVariable)
                                                 : io.environmentPasswordName,
            io.environmentPassword, io.askPassword};
}

// Tells what the operator should know of a database just opened.
std::shared_ptr<Database> reported(std::shared_ptr<Database> db, CommandLineIo& io)
{
    for (const QString& notice : db->notices()) {
        io.err << "brackwen-cli: note: " << notice << Qt::endl;
    }
    return db;
}

// Tells what the operator should know of a database that a write learnt,
// the notices after the first from of them.
void reportLater(const Database& db, qsizetype from, CommandLineIo& io)
{
    // from is the count taken before the write: with 2 notices before and 3 after, only the third
    // is printed.
    for (qsizetype i = from; i < db.notices().size(); ++i) {
        io.err << "brackwen-cli: note: " << db.notices().at(i) << Qt::endl;
    }
}

std::shared_ptr<Database> openDatabase(const QString& path, CommandLineIo& io)
{
    // Giving no own password makes passwordFrom use BRACKWEN_DB_PASSWORD when set, else the
    // terminal prompt.
    return reported(openWithPassword(path, passwordFrom(std::nullopt, kPasswordVariable, io)), io);
}

int runCopy(const ParsedArguments& arguments, CommandLineIo& io)
{
    // An Access source is read by runAccessCopy itself, so only the target gets a PasswordSource
    // here.
    if (AccessReader::isAccessFile(arguments.first)) {
        const PasswordSource target = passwordFrom(io.targetPassword, kTargetPasswordVariable, io);
        // The lambda holds target by reference; it is called only inside runAccessCopy, while
        // target still exists. target.value also becomes the password of a new TARGET file.
        return runAccessCopy(
            arguments, io,
            [&](const QString& name) { return reported(openWithPassword(name, target, true), io); },
            target.value);
    }
    // --dry-run for copy is refused with exit code 2 unless the source is an Access file, and this
    // happens before any password is asked.
    if (arguments.dryRun) {
        return fail(io,
                    QStringLiteral("--dry-run is taken by copy only from an Access file; %1 is "
                                   "none.")
                        .arg(u'"' + QDir::toNativeSeparators(arguments.first) + u'"'),
                    ExitCode::Usage);
    }
    // The source is opened before the target, so when both passwords must be typed, the source's
    // is asked first.
    const auto source =
        reported(openWithPassword(arguments.first,
                                  passwordFrom(io.sourcePassword, kSourcePasswordVariable, io)),
                 io);
    const auto target = reported(
        openWithPassword(arguments.second,
                         passwordFrom(io.targetPassword, kTargetPasswordVariable, io), true),
        io);
    // The target's notices from opening were already printed by reported, so counting them here
    // lets reportLater print only those that the copy adds.
    const qsizetype told = target->notices().size();
    AccountCopier copier(*source, *target);
    copier.run(arguments.replace);
    reportLater(*target, told, io);
    return ExitCode::Success;
}

int runExport(const ParsedArguments& arguments, CommandLineIo& io)
{
    // The accounts go to the file as they are read, never held all at once.
    AccountExporter exporter(openDatabase(arguments.first, io), arguments.second);
    exporter.run();
    if (arguments.verbose) {
        io.err << "brackwen-cli: wrote " << exporter.written() << " accounts to "
               << arguments.second << Qt::endl;
    }
    return ExitCode::Success;
}

// "a (line 2: reason); b (line 4: reason)", the first accounts of a list.
QString joined(const std::vector<SkippedAccount>& accounts)
{
    QStringList parts;
    // At most kListedAccounts are named: 25 skipped accounts give 20 entries and then "... and 5
    // more".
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
    // A failure to put the copy in place takes precedence; an empty copyPath without a failure
    // means a server database, of which no copy is made.
    if (!result.copyFailure.isEmpty()) {
        return oneLine(result.copyFailure);
    }
    if (result.copyPath.isEmpty()) {
        return QStringLiteral("no copy of a server database is made (its backups are the "
                              "server's, such as mariadb-dump)");
    }
    return QStringLiteral("the database as it was before the import is in %1")
        .arg(QDir::toNativeSeparators(QFileInfo(result.copyPath).absoluteFilePath()));
}

int printDryRun(const ImportResult& result, CommandLineIo& io)
{
    for (const QString& line : dryRunLines(result)) {
        io.out << line << '\n';
    }
    io.out << dryRunSummary(result) << '\n';
    io.out.flush();
    // A dry run exits as the import would: 3 when any account would be skipped or merged, else 0.
    return result.skipped.empty() && result.merged.empty() ? ExitCode::Success
                                                           : ExitCode::SomeSkipped;
}

int runImport(const ParsedArguments& arguments, CommandLineIo& io)
{
    // The file is read once first, so that a missing, unreadable or binary file
    // is reported without asking for a password.
    AccountFileSource file(arguments.second);
    const AccountFileScan scan = AccountFileScan::of(file);
    const std::shared_ptr<Database> db = openDatabase(arguments.first, io);
    const qsizetype told = db->notices().size();
    AccountImporter importer(db);
    importer.setDryRun(arguments.dryRun);
    const ImportResult result = importer.importScanned(file, scan);
    reportLater(*db, told, io);
    if (arguments.dryRun) {
        return printDryRun(result, io);
    }
    // Silent success needs no skipped, no merged and no copy failure; anything else gives one line
    // on err, with the counts, the lists and the copy note, and exit code 3.
    if (result.skipped.empty() && result.merged.empty() && result.copyFailure.isEmpty()) {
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

// "history": the records, newest first, in the form asked for; or removes old
// ones (--prune DAYS); or adds the triggers of a server database.
int runHistory(const ParsedArguments& arguments, CommandLineIo& io)
{
    const QMap<QString, QString>& values = arguments.values;
    const bool pruning = values.contains(QStringLiteral("prune"));
    const bool listing =
        values.contains(QStringLiteral("account")) || values.contains(QStringLiteral("user")) ||
        values.contains(QStringLiteral("since")) || values.contains(QStringLiteral("until")) ||
        values.contains(QStringLiteral("format"));
    // At most one of three modes is allowed: pruning, enabling triggers, or listing with the
    // filter and format options. For example, --prune 30 with --user is refused with exit code 2.
    if ((pruning && arguments.enableTriggers) ||
        (listing && (pruning || arguments.enableTriggers))) {
        return fail(io,
                    QStringLiteral("history takes --prune, --enable-triggers or the options "
                                   "that choose records, one of them at a time"),
                    ExitCode::Usage);
    }
    // DAYS, the dates and the format are all checked before openDatabase, so a mistyped option
    // never leads to a password prompt.
    int days = 0;
    if (pruning) {
        bool ok = false;
        days = values.value(QStringLiteral("prune")).toInt(&ok);
        if (!ok || days < 0) {
            return fail(io,
                        QStringLiteral("--prune takes a number of days (0 or more), not \"%1\"")
                            .arg(values.value(QStringLiteral("prune"))),
                        ExitCode::Usage);
        }
    }
    HistoryFilter filter;
    // --since takes the start of its day and --until the end (endOfDay true), so a plain date
    // given to --until covers that whole day.
    for (const auto& [option, endOfDay] :
         {std::pair{QStringLiteral("since"), false}, std::pair{QStringLiteral("until"), true}}) {
        if (values.contains(option)) {
            const auto date = historyDateArgument(values.value(option), endOfDay);
            if (!date) {
                return fail(io,
                            QStringLiteral("--%1 takes a date in UTC, yyyy-MM-dd or "
                                           "yyyy-MM-ddTHH:mm:ss, not \"%2\"")
                                .arg(option, values.value(option)),
                            ExitCode::Usage);
            }
            (endOfDay ? filter.until : filter.since) = date;
        }
    }
    // Without --format the report is text.
    const auto format =
        historyFormatNamed(values.value(QStringLiteral("format"), QStringLiteral("text")));
    if (!format) {
        return fail(io,
                    QStringLiteral("--format takes text, csv or json, not \"%1\"")
                        .arg(values.value(QStringLiteral("format"))),
                    ExitCode::Usage);
    }
    // Empty when --user is not given.
    filter.user = values.value(QStringLiteral("user"));

    const std::shared_ptr<Database> db = openDatabase(arguments.first, io);
    // Enabling triggers returns before the AccountHistory::kept check, so it works on a database
    // with no history table yet.
    if (arguments.enableTriggers) {
        AccountHistory::enableTriggers(*db);
        io.err << "brackwen-cli: writes by other programs to " << db->name()
               << " are recorded from now on" << Qt::endl;
        return ExitCode::Success;
    }
    if (!AccountHistory::kept(*db)) {
        // Nothing is recorded yet; reading adds no table.
        io.err << "brackwen-cli: note: " << db->name()
               << " has no table AccountHistory yet: no change of an account has been recorded. "
                  "The first change made by a user who may create tables adds it."
               << Qt::endl;
        if (pruning) {
            io.out << "Removed 0 records older than " << days << " days.\n";
            io.out.flush();
            return ExitCode::Success;
        }
        // Even with no table, the listing goes through begin and end, so the output still has the
        // framing of the chosen format.
        HistoryReport report(io.out, *format);
        report.begin();
        report.end();
        return ExitCode::Success;
    }
    if (pruning) {
        const qint64 removed = AccountHistory::prune(*db, days);
        io.out << "Removed " << removed << " records older than " << days << " days.\n";
        io.out.flush();
        return ExitCode::Success;
    }
    if (values.contains(QStringLiteral("account"))) {
        // The account of that name now, else the records kept under that name
        // (an account deleted since).
        filter.accountName = values.value(QStringLiteral("account"));
        AccountHistory::chooseAccount(*db, filter);
    }
    HistoryReport report(io.out, *format);
    report.begin();
    AccountHistory::each(*db, filter,
                         [&report](const HistoryRecord& record) { report.record(record); });
    report.end();
    return ExitCode::Success;
}

} // namespace

int runCommandLine(const QStringList& arguments, CommandLineIo& io)
{
    AccountHistory::plugIn();
    const ParsedArguments parsed = parseArguments(arguments);
    // Only Run goes on to a command; the other actions print and return here, outside the try
    // block.
    switch (parsed.action) {
    case ParsedArguments::Action::Overview:
        io.out << overviewHelp();
        io.out.flush();
        return ExitCode::Success;
    case ParsedArguments::Action::CommandHelp:
        io.out << commandHelp(parsed.command);
        io.out.flush();
        return ExitCode::Success;
    case ParsedArguments::Action::Version:
        io.out << "brackwen-cli " << kVersion << "\n";
        io.out.flush();
        return ExitCode::Success;
    case ParsedArguments::Action::Wrong:
        io.err << usageText() << "\nbrackwen-cli: " << parsed.problem << "\n";
        io.err.flush();
        return ExitCode::Usage;
    case ParsedArguments::Action::Run:
        break;
    }
    try {
        // sync and set are given openDatabase as a callable, so they open their database with the
        // same password rules and notices as export and import.
        if (parsed.command == u"sync") {
            return runSync(syncArgumentsOf(parsed), io,
                           [&io](const QString& name) { return openDatabase(name, io); });
        }
        if (parsed.command == u"copy") {
            return runCopy(parsed, io);
        }
        if (parsed.command == u"history") {
            return runHistory(parsed, io);
        }
        if (parsed.command == u"set") {
            const auto set = setArgumentsOf(parsed);
            // setArgumentsOf gives either a problem text or SetArguments; a problem is reported
            // like a parse mistake, as the usage text plus one line, with exit code 2.
            if (const QString* problem = std::get_if<QString>(&set)) {
                io.err << usageText() << "\nbrackwen-cli: " << *problem << "\n";
                io.err.flush();
                return ExitCode::Usage;
            }
            return runSet(std::get<SetArguments>(set), io,
                          [&io](const QString& name) { return openDatabase(name, io); });
        }
        // parseArguments yields Run only for a command in kCommands, so a command that gets this
        // far and is not export is import.
        return parsed.command == u"export" ? runExport(parsed, io) : runImport(parsed, io);
    } catch (const ExchangeError& error) {
        return fail(io, error.message());
    } catch (const DatabaseError& error) {
        return fail(io, error.message());
    } catch (const std::exception& error) {
        return fail(io, QString::fromLocal8Bit(error.what()));
    }
}

} // namespace brackwen

/*
 * Turns a parsed "set" command line into a filter, one bulk action and a dry-run flag, then
 * applies that action to the accounts the filter selects. setArgumentsOf checks the options in a
 * fixed order and returns the first problem as a one-line message instead of arguments. runSet
 * opens the database and hands the action and the filter's query to a BulkRunner, labelled with
 * the text how() rebuilds. It then prints the listed changes, which are listed only on a dry run,
 * and a summary.
 */
#include "cli/SetCommand.h"

#include "cli/CommandLine.h"
#include "cli/CommandLineSyntax.h"
#include "data/Database.h"

#include <QDateTime>

namespace brackwen {

namespace {

// The action options, each with what it does.
struct ActionOption
{
    const char* name;
    BulkAction::Kind kind;
};

// Sets the order in which both the parser and how() look at action options, so an error naming
// several actions lists them in this order.
constexpr ActionOption kActions[] = {
    {"block", BulkAction::Kind::Block},    {"unblock", BulkAction::Kind::Unblock},
    {"jail", BulkAction::Kind::Jail},      {"release", BulkAction::Kind::Release},
    {"level", BulkAction::Kind::SetLevel}, {"inactive", BulkAction::Kind::MarkInactive},
};

// A count in the locale's digits ("50,000").
QString counted(qint64 count)
{
    // Uses the default locale, so the grouping separator follows whatever locale the program has
    // set.
    return QLocale().toString(count);
}

} // namespace

// Rebuilds a canonical command line from the parsed arguments: the filter's own options, then the
// one matching action, with its number after it for --level (for example "--level 5"), whatever
// order the user typed them in.
QString SetArguments::how() const
{
    QStringList words{QStringLiteral("set")};
    words << filter.options();
    for (const ActionOption& option : kActions) {
        if (option.kind == action.kind) {
            words << QStringLiteral("--") + QLatin1String(option.name);
            if (action.kind == BulkAction::Kind::SetLevel) {
                words << QString::number(action.level);
            }
        }
    }
    return words.join(u' ');
}

std::variant<SetArguments, QString> setArgumentsOf(const ParsedArguments& parsed)
{
    const QMap<QString, QString>& values = parsed.values;
    SetArguments arguments;
    arguments.database = parsed.first;
    arguments.dryRun = values.contains(QStringLiteral("dry-run"));

    QStringList actions;
    for (const ActionOption& option : kActions) {
        if (values.contains(QLatin1String(option.name))) {
            actions << QStringLiteral("--") + QLatin1String(option.name);
            // Keeps the kind of the last action found; this only matters when exactly one was
            // given, because more than one is refused below.
            arguments.action.kind = option.kind;
        }
    }
    if (actions.isEmpty()) {
        return QStringLiteral("set needs one action: --block, --unblock, --jail, --release, "
                              "--level N or --inactive");
    }
    if (actions.size() > 1) {
        return QStringLiteral("set takes one action at a time, but %1 were given")
            .arg(actions.join(QStringLiteral(", ")));
    }
    if (arguments.action.kind == BulkAction::Kind::SetLevel) {
        bool number = false;
        const QString text = values.value(QStringLiteral("level"));
        // toInt reports failure for empty or non-numeric text, so a bare "--level" is refused
        // along with "--level 300"; 0 and 255 both pass.
        arguments.action.level = text.toInt(&number);
        if (!number || arguments.action.level < 0 || arguments.action.level > 255) {
            return QStringLiteral("--level takes a number from 0 to 255, not \"%1\"").arg(text);
        }
    }

    AccountFilter& filter = arguments.filter;
    filter.name = values.value(QStringLiteral("name"));
    filter.email = values.value(QStringLiteral("email"));
    filter.ipPrefix = values.value(QStringLiteral("ip"));
    // An option that is present but has empty text is an error, not an absent filter.
    for (const char* option : {"name", "email", "ip"}) {
        if (values.contains(QLatin1String(option)) &&
            values.value(QLatin1String(option)).isEmpty()) {
            return QStringLiteral("--%1 takes a pattern that is not empty")
                .arg(QLatin1String(option));
        }
    }
    if (values.contains(QStringLiteral("status"))) {
        const QString word = values.value(QStringLiteral("status"));
        const auto status = statusOfWord(word);
        if (!status) {
            return QStringLiteral("--status takes active, inactive, jailed or blocked, not \"%1\"")
                .arg(word);
        }
        // Adds at most one status, even though statuses is a list.
        filter.statuses.push_back(*status);
    }
    filter.staff = values.contains(QStringLiteral("staff"));
    if (values.contains(QStringLiteral("not-seen-for"))) {
        bool number = false;
        const QString text = values.value(QStringLiteral("not-seen-for"));
        const int days = text.toInt(&number);
        // Zero days is accepted; negative counts and non-numbers are refused.
        if (!number || days < 0) {
            return QStringLiteral("--not-seen-for takes a number of days (0 or more), not \"%1\"")
                .arg(text);
        }
        filter.notSeenForDays = days;
    }
    if (values.contains(QStringLiteral("signed-up-since"))) {
        const QString text = values.value(QStringLiteral("signed-up-since"));
        const QDate date = QDate::fromString(text, Qt::ISODate);
        if (!date.isValid()) {
            return QStringLiteral("--signed-up-since takes a date as yyyy-MM-dd, not \"%1\"")
                .arg(text);
        }
        filter.signedUpSince = date;
    }
    // An action with no filter at all is refused, so selecting every account has to be asked for
    // explicitly.
    if (filter.isEmpty()) {
        return QStringLiteral("set needs at least one filter (--name '*' selects every account)");
    }
    return arguments;
}

int runSet(const SetArguments& arguments, CommandLineIo& io, const DatabaseOpener& open)
{
    const std::shared_ptr<Database> db = open(arguments.database);
    BulkRunner runner(*db, arguments.how());
    runner.setDryRun(arguments.dryRun);
    // Only a dry run lists its changes, so a real run prints just the summary.
    runner.setListChanges(arguments.dryRun);
    BulkTarget target;
    // Passes the current time so that relative filters, such as days not seen, are measured from
    // now.
    target.selection = arguments.filter.query(QDateTime::currentDateTime());
    const BulkResult result = runner.run(arguments.action, target);
    const QString column = arguments.action.column();
    for (const BulkChange& change : result.changes) {
        io.out << change.name << ' ' << column << ": "
               << (change.before.isValid() ? change.before.toString() : QStringLiteral("Null"))
               << " -> " << change.after.toString() << '\n';
    }
    // For a dry run with 3 of 10 selected accounts changing and 7 unchanged, this prints "3 of 10
    // selected accounts would change; 7 already so; nothing was changed."
    io.out << QStringLiteral("%1 of %2 selected accounts %3; %4 already so%5.")
                  .arg(counted(result.changed), counted(result.selected),
                       arguments.dryRun ? QStringLiteral("would change")
                                        : QStringLiteral("changed"),
                       counted(result.unchanged),
                       arguments.dryRun ? QStringLiteral("; nothing was changed") : QString())
           << '\n';
    io.out.flush();
    // Returns Success whenever it gets this far; no other exit code comes from this function.
    return ExitCode::Success;
}

} // namespace brackwen

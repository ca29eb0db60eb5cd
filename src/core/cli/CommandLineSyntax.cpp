/*
 * Turns the program's arguments into ParsedArguments and builds the help texts, both from the same
 * two tables: kOptions describes each option for the commands that take it, and kCommands gives
 * each command's operands, options and description. parseArguments reads only the options before
 * the command word. parseCommand then runs a second QCommandLineParser that knows just that
 * command's options, so an option is accepted only after a command that takes it. A refusal
 * becomes ParsedArguments carrying a one-line problem, worded by optionProblem or the checks in
 * parseCommand. overviewHelp and commandHelp format the same tables, wrapped to kWidth columns by
 * wrapped and entry.
 */
#include "cli/CommandLineSyntax.h"

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <algorithm>
#include <array>

namespace brackwen {

namespace {

// Width of the help text.
constexpr qsizetype kWidth = 79;

// One row of the option table; the same name may appear in several rows when commands give it
// different meanings, as "dry-run" does.
struct KnownOption
{
    const char* name;  // without dashes
    const char* value; // the value's name ("SIDE"); nullptr for an option without one
    // The names of the commands that take this row, joined by ", "; optionOf splits the text on
    // that separator, and overviewHelp prints it in parentheses.
    const char* commands;
    const char* description;
};

// An option that two commands take with different meanings has an entry for each.
constexpr std::array<KnownOption, 30> kOptions = {{
    {"dry-run", nullptr, "import",
     "print what the import would do: the accounts it would create, update, mark Inactive "
     "(not named by FILE), skip with the reason, or merge, one per line, then a summary; "
     "nothing is changed and no copy is made"},
    {"verbose", nullptr, "export, import",
     "also report on standard error what was done, and where the copy from before an "
     "import is"},
    {"replace", nullptr, "copy", "replace the accounts TARGET already holds"},
    {"dry-run", nullptr, "copy",
     "(SOURCE an Access file) print what bringing it over would do: the accounts it would "
     "bring, the values converted, the accounts refused with the reason, the columns left "
     "behind; nothing is written"},
    {"dry-run", nullptr, "sync",
     "print what the sync would do, one line per account and value, then a summary; nothing "
     "is changed on either side"},
    {"prefer", "SIDE", "sync",
     "which side's value settles a conflict: database (the default) or server"},
    {"watch", nullptr, "sync",
     "sync at every save of the server and every interval until SIGTERM or SIGINT, one line "
     "per sync on standard error"},
    {"accept-gone", nullptr, "sync",
     "mark Inactive the accounts the server no longer has even when far more are gone at once "
     "than a server loses in play (by default such a sync changes nothing and ends with exit "
     "code 3, as a server that lost its world or has not loaded it yet would)"},
    {"interval", "SECONDS", "sync",
     "(with --watch) seconds between syncs without a save of the server: 1 to 86400, 60 when "
     "not given"},
    {"account", "NAME", "history", "only the records of the account of that name"},
    {"user", "USER", "history", "only the records of changes that user made"},
    {"since", "DATE", "history",
     "only records from DATE on (UTC, yyyy-MM-dd or yyyy-MM-ddTHH:mm:ss)"},
    {"until", "DATE", "history", "only records up to DATE (UTC; a day counts to its end)"},
    {"format", "FORMAT", "history",
     "text (the default, for people), csv (with a header line) or json (an array of objects)"},
    {"prune", "DAYS", "history", "remove the records older than DAYS days and say how many"},
    {"enable-triggers", nullptr, "history",
     "(server databases) add triggers that record writes by other programs too; needs the "
     "right TRIGGER"},
    {"name", "PATTERN", "set",
     "only accounts whose name begins with PATTERN, or matches it where it holds * (any "
     "characters) or ? (one character); letters compare without regard to case"},
    {"email", "PATTERN", "set",
     "only accounts whose e-mail address contains PATTERN, or matches it where it holds * or ?"},
    {"ip", "PREFIX", "set", "only accounts whose last IP address begins with PREFIX"},
    {"status", "STATUS", "set",
     "only accounts that are active, inactive (without the Active bit), jailed or blocked "
     "(Blocked or Frozen)"},
    {"staff", nullptr, "set", "only accounts of level 2 (Counsel) or higher"},
    {"not-seen-for", "DAYS", "set", "only accounts last connected more than DAYS days ago"},
    {"signed-up-since", "DATE", "set", "only accounts signed up on DATE (yyyy-MM-dd) or later"},
    {"block", nullptr, "set", "block the accounts (sets the Blocked bit)"},
    {"unblock", nullptr, "set", "unblock the accounts (clears the Blocked bit)"},
    {"jail", nullptr, "set", "jail the accounts (sets the Jailed bit)"},
    {"release", nullptr, "set", "release the accounts from jail (clears the Jailed bit)"},
    {"level", "N", "set", "set the accounts' privilege level to N (0 to 255)"},
    {"inactive", nullptr, "set",
     "mark the accounts Inactive: clears the Active bit only, so that a blocked or jailed "
     "account stays so"},
    {"dry-run", nullptr, "set",
     "print the accounts the action would change, one per line, then a summary; nothing is "
     "changed"},
}};

// One command, with its operands, its options and its help text.
struct KnownCommand
{
    const char* name;
    // Operand names separated by single blanks; parseCommand counts them to know how many
    // positional arguments are needed, and synopsis prints them as they stand.
    const char* operands;                // "DATABASE FILE"
    // Fourteen slots hold the longest list, that of set; shorter lists are padded with nullptr,
    // which every loop over this array skips.
    std::array<const char*, 14> options; // names; nullptr where there is none
    const char* description;
};

// The order here is the order of the commands in the overview help and in commandNames.
constexpr std::array<KnownCommand, 6> kCommands = {{
    {"export",
     "DATABASE FILE",
     {"verbose", nullptr, nullptr, nullptr},
     "Writes every account of DATABASE to the account file FILE, in the server's own form. "
     "FILE is replaced only once it is complete, keeping its permissions (a new file is its "
     "owner's alone); empty values write no line. Refused, with nothing written: FILE being "
     "the database itself or its journal, a folder, a FIFO or a device, or another user's "
     "link in a shared folder; "
     "accounts without a name, names that differ only in case, or text the file cannot "
     "carry, listed by account."},
    {"import",
     "DATABASE FILE",
     {"dry-run", "verbose", nullptr, nullptr},
     "Copies a DATABASE file as it finds it (put in place as DATABASE.before-import once the "
     "import commits), then marks every account Inactive and creates or updates the accounts "
     "that FILE names, all in one transaction. A file that names no account, or none that can "
     "be stored, changes nothing; accounts whose values the database refuses, or whose PLEVEL "
     "is outside 0 to 7, are skipped and listed (exit code 3)."},
    {"copy",
     "SOURCE TARGET",
     {"replace", "dry-run", nullptr, nullptr},
     "Copies every account of SOURCE into TARGET, keeping IDs and every column, in one "
     "transaction. A TARGET file that does not exist, or a server database without the "
     "table, is created. A TARGET that holds accounts is refused unless --replace is given. "
     "SOURCE may be an Access database (.mdb, Jet 3 or Jet 4; .accdb where it can be read), "
     "which is only read: its table Accounts comes over with IDs kept, values converted where "
     "that is exact; accounts without a name, with the name of an earlier account (without "
     "regard to case) or with a value that cannot be converted are refused and listed (exit "
     "code 3). A new TARGET file appears only once it is complete; Ctrl+C leaves none."},
    {"sync",
     "DATABASE FOLDER",
     {"dry-run", "prefer", "accept-gone", "watch", "interval"},
     "Brings DATABASE and the running server whose account folder is FOLDER in step. The "
     "server's sphereaccu.scp with the sections still waiting in sphereacct.scp is merged with "
     "the database three ways, against the values of the last sync (kept in the database's "
     "table BrackwenSync): play values come from the server, staff values go both ways, blocks "
     "are the database's, values the server does not keep stay in the database. What goes to "
     "the server is added to sphereacct.scp, keeping what other programs left there. Prints one "
     "line per account and value, then a summary; conflicts and refusals are listed (exit code "
     "3). A full file that is not what a server writes is refused (exit code 1); one that lost "
     "far more accounts at once than a server loses in play changes nothing (exit code 3) "
     "unless --accept-gone is given."},
    {"history",
     "DATABASE",
     {"account", "user", "since", "until", "format", "prune", "enable-triggers"},
     "Prints the history of the accounts of DATABASE, newest first: when (UTC), who, how "
     "(window, import FILE, sync FOLDER, copy, create, delete, other program), the account, "
     "and each changed column's old and new value (a password only as changed). --prune DAYS "
     "removes old records instead; --enable-triggers makes a server database record other "
     "programs' writes."},
    {"set",
     "DATABASE",
     {"name", "email", "ip", "status", "staff", "not-seen-for", "signed-up-since", "block",
      "unblock", "jail", "release", "level", "inactive", "dry-run"},
     "Applies one action (--block, --unblock, --jail, --release, --level N or --inactive) to "
     "every account of DATABASE that all the filters given select (at least one; --name '*' "
     "selects every account), in one transaction. Each changed account gets one record in the "
     "history, as set with the options given. Prints how many accounts were selected, changed "
     "and already so."},
}};

// Printed ahead of every usage mistake and at the top of the overview help.
const char* const kUsage = "Usage: brackwen-cli export DATABASE FILE\n"
                           "       brackwen-cli import DATABASE FILE\n"
                           "       brackwen-cli import --dry-run DATABASE FILE\n"
                           "       brackwen-cli copy SOURCE TARGET [--replace] [--dry-run]\n"
                           "       brackwen-cli sync DATABASE FOLDER [--prefer database|server] "
                           "[--dry-run]\n"
                           "       brackwen-cli sync --watch DATABASE FOLDER [--interval SECONDS]\n"
                           "       brackwen-cli history DATABASE [--account NAME] [--user USER]\n"
                           "                    [--since DATE] [--until DATE] [--format FORMAT]\n"
                           "       brackwen-cli history --prune DAYS DATABASE\n"
                           "       brackwen-cli history --enable-triggers DATABASE\n"
                           "       brackwen-cli set DATABASE [FILTERS] --block|--unblock|--jail|\n"
                           "                    --release|--level N|--inactive [--dry-run]\n"
                           "       brackwen-cli COMMAND --help\n"
                           "       brackwen-cli --help\n"
                           "       brackwen-cli --version\n"
                           "       (--verbose may follow export or import)\n";

const char* const kSummary = "Moves accounts between a Brackwen account database and a SPHERE "
                             "account file, and between two account databases.";

const char* const kDatabases =
    "A DATABASE (also SOURCE and TARGET) is an account database file, or a database on a "
    "MariaDB server: mariadb://USER@HOST[:PORT]/NAME (options: ?socket=PATH, ?ssl-ca=PATH, "
    "?tls=off).";

const char* const kPassword =
    "The password of an encrypted database file, or of the server user, is taken from the "
    "environment variable BRACKWEN_DB_PASSWORD (for copy, BRACKWEN_SOURCE_PASSWORD and "
    "BRACKWEN_TARGET_PASSWORD take its place for their database) or, when that is not set and "
    "standard input is a terminal, asked for without echo. It is never given on the command "
    "line. A service, which has no terminal, may name a file holding the password, readable by "
    "its owner alone, in BRACKWEN_DB_PASSWORD_FILE.";

const char* const kExitCodes =
    "Exit codes: 0 done; 1 failed, nothing changed; 2 wrong arguments; 3 imported, but some "
    "accounts were skipped or merged, or the copy from before the import could not be put in "
    "place (listed on standard error, with where the copy from before the import is), or "
    "synchronised with conflicts or refusals (listed). A dry run exits as the import or the sync "
    "would.";

// Linear search with an exact, case-sensitive match; nullptr for a name that is not a command.
const KnownCommand* commandNamed(const QString& name)
{
    for (const KnownCommand& command : kCommands) {
        if (name == QLatin1String(command.name)) {
            return &command;
        }
    }
    return nullptr;
}

// The entry of an option as command takes it.
const KnownOption& optionOf(const char* name, const KnownCommand& command)
{
    // The commands text is split on each call; for "dry-run" and copy, the import row is passed
    // over and the copy row returned.
    for (const KnownOption& option : kOptions) {
        const QStringList commands =
            QString::fromLatin1(option.commands).split(QStringLiteral(", "));
        if (qstrcmp(option.name, name) == 0 && commands.contains(QLatin1String(command.name))) {
            return option;
        }
    }
    // When no row matches, the first row is returned; every caller passes a name taken from the
    // command's own option list.
    return kOptions.front();
}

// The commands that take an option: "import, sync".
QString commandsTaking(const QString& name)
{
    // For "dry-run" this gives "import, copy, sync, set"; a name that no row has gives an empty
    // text, which optionProblem takes to mean that no command knows the option.
    QStringList commands;
    for (const KnownOption& option : kOptions) {
        if (name == QLatin1String(option.name)) {
            commands << QLatin1String(option.commands);
        }
    }
    return commands.join(QStringLiteral(", "));
}

// "--prefer SIDE", or "--watch".
QString optionWithValue(const KnownOption& option)
{
    QString text = QStringLiteral("--") + QLatin1String(option.name);
    if (option.value) {
        text += u' ' + QLatin1String(option.value);
    }
    return text;
}

// text broken into lines of at most kWidth characters, each after indent blanks.
QString wrapped(const QString& text, qsizetype indent)
{
    const QString margin(indent, u' ');
    QString out;
    QString line;
    for (const QString& word : text.split(u' ', Qt::SkipEmptyParts)) {
        // Greedy filling: a word joins the current line only if the margin, the line, a blank and
        // the word fit in kWidth. With indent 6, a 70-character line and a 3-character word, 6 +
        // 70 + 1 + 3 = 80 > 79, so the line is written out first. A word longer than the width is
        // put alone on a line, never split.
        if (!line.isEmpty() && margin.size() + line.size() + 1 + word.size() > kWidth) {
            out += margin + line + u'\n';
            line.clear();
        }
        line += line.isEmpty() ? word : u' ' + word;
    }
    // The last line is always written, so an empty text still gives one line of blanks ending in a
    // newline.
    return out + margin + line + u'\n';
}

// A named entry with its description beside it, continued below it.
QString entry(const QString& name, const QString& description)
{
    // Descriptions begin at column 16 and their continuation lines are indented to it.
    constexpr qsizetype kColumn = 16;
    const QString head = QStringLiteral("  ") + name;
    const QString body = wrapped(description, kColumn);
    // A short name shares the first line: "  --dry-run" is 11 characters, so 11 of the 16 margin
    // blanks are cut and the description still starts at column 16. A name of 15 or more
    // characters, such as "  --signed-up-since DATE", gets a line of its own, with the description
    // below it.
    if (head.size() < kColumn - 1) {
        return head + body.mid(head.size());
    }
    return head + u'\n' + body;
}

// "export [--verbose] DATABASE FILE": the command with its options and names.
QString synopsis(const KnownCommand& command)
{
    QString text = QLatin1String(command.name);
    for (const char* option : command.options) {
        if (option) {
            text += QStringLiteral(" [%1]").arg(optionWithValue(optionOf(option, command)));
        }
    }
    return text + u' ' + QLatin1String(command.operands);
}

// Added to both parsers, so -h and --help work both before a command and after it.
QCommandLineOption helpOption()
{
    return QCommandLineOption(QStringList{QStringLiteral("h"), QStringLiteral("help")});
}

// Only problem is set; action and the other fields keep the defaults of ParsedArguments.
ParsedArguments wrong(const QString& problem)
{
    ParsedArguments parsed;
    parsed.problem = problem;
    return parsed;
}

// The argument as typed that stands for the unknown option name.
QString typedOption(const QStringList& arguments, const QString& name)
{
    // The parser reports "-verbse" and "--verbse" by the same name; this finds which form was
    // typed, so the message quotes it, e.g. "-verbse=1" is quoted as "-verbse". When nothing
    // matches, "--" is assumed.
    for (const QString& argument : arguments) {
        for (const QString& dashes : {QStringLiteral("--"), QStringLiteral("-")}) {
            if (argument == dashes + name || argument.startsWith(dashes + name + u'=')) {
                return dashes + name;
            }
        }
    }
    return QStringLiteral("--") + name;
}

// What is wrong with the options, once the parser refused them.
QString optionProblem(const QCommandLineParser& parser, const QStringList& arguments,
                      const KnownCommand* command)
{
    const QStringList unknown = parser.unknownOptionNames();
    if (unknown.isEmpty()) {
        // A known option given a value ("--verbose=yes").
        for (const QString& argument : arguments) {
            // For example, "--verbose=yes" is reported as "the option "--verbose" takes no value";
            // only the part before '=' is quoted.
            if (argument.startsWith(u'-') && argument.contains(u'=')) {
                return QStringLiteral("the option \"%1\" takes no value")
                    .arg(argument.section(u'=', 0, 0));
            }
        }
        // Any other refusal of known options is left to the parser's own text.
        return parser.errorText();
    }
    const QString& name = unknown.front();
    const QString typed = typedOption(arguments, name);
    // Any unknown option beginning with "pass" gets the password hint; only the option's name is
    // quoted, never its value.
    if (name == u"password" || name.startsWith(QLatin1String("pass"))) {
        return QStringLiteral("unknown option \"%1\": a password is never given on the command "
                              "line; set BRACKWEN_DB_PASSWORD, or run from a terminal to be asked")
            .arg(typed);
    }
    const QString owners = commandsTaking(name);
    // An option that some command takes: "--replace copy a b" is told that it belongs after its
    // command (copy), and "import --replace" that import takes no "--replace" (it is for copy).
    if (!owners.isEmpty()) {
        if (!command) {
            return QStringLiteral("the option \"%1\" belongs after its command (%2)")
                .arg(typed, owners);
        }
        return QStringLiteral("%1 takes no option \"%2\" (it is for %3)")
            .arg(QLatin1String(command->name), typed, owners);
    }
    if (command) {
        return QStringLiteral("unknown option \"%1\" for %2")
            .arg(typed, QLatin1String(command->name));
    }
    return QStringLiteral("unknown option \"%1\"").arg(typed);
}

ParsedArguments parseCommand(const KnownCommand& command, const QStringList& arguments)
{
    QCommandLineParser parser;
    // Single-dash words are read as long options, so "-verbose" means the same as "--verbose".
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    parser.addOption(helpOption());
    // Only this command's options are registered, so any other option is unknown to this parser,
    // and optionProblem explains it.
    for (const char* option : command.options) {
        if (option) {
            const KnownOption& known = optionOf(option, command);
            parser.addOption(known.value ? QCommandLineOption(QLatin1String(option), QString(),
                                                              QLatin1String(known.value))
                                         : QCommandLineOption(QLatin1String(option)));
        }
    }
    ParsedArguments parsed;
    parsed.command = QLatin1String(command.name);
    // A program name is put first because QCommandLineParser::parse skips the first element of its
    // list.
    if (!parser.parse(QStringList{QStringLiteral("brackwen-cli")} + arguments)) {
        return wrong(optionProblem(parser, arguments, &command));
    }
    // --help is answered before the operands are counted, so "import --help" works without
    // DATABASE and FILE.
    if (parser.isSet(QStringLiteral("help"))) {
        parsed.action = ParsedArguments::Action::CommandHelp;
        return parsed;
    }
    // optionNames lists an option once for each time it is given, so a count above one finds, for
    // example, --prefer given twice.
    const QStringList named = parser.optionNames();
    for (const QString& name : named) {
        if (named.count(name) > 1) {
            return wrong(QStringLiteral("the option \"%1\" is given twice")
                             .arg(typedOption(arguments, name)));
        }
    }
    const QStringList operands = QLatin1String(command.operands).toString().split(u' ');
    const QStringList given = parser.positionalArguments();
    // For example, "import db" gives "import needs DATABASE and FILE, but FILE is missing".
    if (given.size() < operands.size()) {
        const QStringList missing = operands.mid(given.size());
        return wrong(
            QStringLiteral("%1 needs %2, but %3 missing")
                .arg(QLatin1String(command.name), operands.join(QStringLiteral(" and ")),
                     missing.join(QStringLiteral(" and ")) +
                         (missing.size() > 1 ? QStringLiteral(" are") : QStringLiteral(" is"))));
    }
    if (given.size() > operands.size()) {
        // The extra words are not repeated: one of them may be a password.
        return wrong(QStringLiteral("%1 takes %2 only, but %3 arguments were given (a password is "
                                    "never given on the command line)")
                         .arg(QLatin1String(command.name), operands.join(QStringLiteral(" and ")))
                         .arg(given.size()));
    }
    parsed.action = ParsedArguments::Action::Run;
    parsed.first = given[0];
    // value(1) is empty for history and set, which take DATABASE only.
    parsed.second = given.value(1);
    // An option that is not in the command's own list is false without asking the parser, which
    // knows only the options registered for this command.
    const auto chosen = [&](const char* name) {
        return std::any_of(command.options.begin(), command.options.end(),
                           [name](const char* own) { return own && qstrcmp(own, name) == 0; }) &&
               parser.isSet(QLatin1String(name));
    };
    parsed.dryRun = chosen("dry-run");
    parsed.verbose = chosen("verbose");
    parsed.replace = chosen("replace");
    parsed.watch = chosen("watch");
    parsed.acceptGone = chosen("accept-gone");
    parsed.enableTriggers = chosen("enable-triggers");
    // Only history and set carry their options in values; the other commands use the flags and
    // fields set just above.
    if (qstrcmp(command.name, "history") == 0 || qstrcmp(command.name, "set") == 0) {
        for (const char* option : command.options) {
            // Options without a value count for set only (its filters and action).
            const bool valued = option && optionOf(option, command).value;
            // For example, set --staff stores "staff" with an empty value, while history
            // --enable-triggers is stored only in enableTriggers.
            if (option && parser.isSet(QLatin1String(option)) &&
                (valued || qstrcmp(command.name, "set") == 0)) {
                parsed.values.insert(QLatin1String(option),
                                     valued ? parser.value(QLatin1String(option)) : QString());
            }
        }
    }
    // --prefer is checked only when given; otherwise prefer keeps its default.
    if (chosen("prefer")) {
        parsed.prefer = parser.value(QStringLiteral("prefer"));
        if (parsed.prefer != u"database" && parsed.prefer != u"server") {
            return wrong(
                QStringLiteral("--prefer takes database or server, not \"%1\"").arg(parsed.prefer));
        }
    }
    // --interval without --watch is refused even when its value is a valid number; with --watch,
    // only a whole number from 1 to 86400 passes.
    if (chosen("interval")) {
        if (!parsed.watch) {
            return wrong(QStringLiteral("--interval belongs to --watch"));
        }
        bool number = false;
        parsed.intervalSeconds = parser.value(QStringLiteral("interval")).toInt(&number);
        if (!number || parsed.intervalSeconds < 1 || parsed.intervalSeconds > 86400) {
            return wrong(QStringLiteral("--interval takes a number of seconds from 1 to 86400"));
        }
    }
    // --watch and --dry-run are checked together last, after each option has passed its own
    // checks.
    if (parsed.watch && parsed.dryRun) {
        return wrong(QStringLiteral("--watch and --dry-run cannot be given together"));
    }
    return parsed;
}

// An empty name asks for the overview, an unknown name is a mistake, and a known name asks for
// that command's help.
ParsedArguments helpFor(const QString& name)
{
    if (name.isEmpty()) {
        ParsedArguments parsed;
        parsed.action = ParsedArguments::Action::Overview;
        return parsed;
    }
    if (!commandNamed(name)) {
        return wrong(QStringLiteral("unknown command \"%1\"").arg(name));
    }
    ParsedArguments parsed;
    parsed.action = ParsedArguments::Action::CommandHelp;
    parsed.command = name;
    return parsed;
}

} // namespace

ParsedArguments parseArguments(const QStringList& arguments)
{
    // The options before the command word; the rest belongs to the command.
    QCommandLineParser parser;
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    // Parsing of options stops at the first positional word, the command, and leaves everything
    // after it to parseCommand: in "import --dry-run db f", "--dry-run" is left to import. Before
    // the command, only --help and --version are known.
    parser.setOptionsAfterPositionalArgumentsMode(QCommandLineParser::ParseAsPositionalArguments);
    parser.addOption(helpOption());
    parser.addOption(QCommandLineOption(QStringLiteral("version")));
    if (!parser.parse(QStringList{QStringLiteral("brackwen-cli")} + arguments)) {
        return wrong(optionProblem(parser, arguments, nullptr));
    }
    const QStringList rest = parser.positionalArguments();
    // --version must stand alone; any command, operand or --help beside it is refused.
    if (parser.isSet(QStringLiteral("version"))) {
        if (!rest.isEmpty() || parser.isSet(QStringLiteral("help"))) {
            return wrong(QStringLiteral("--version takes no other arguments"));
        }
        ParsedArguments parsed;
        parsed.action = ParsedArguments::Action::Version;
        return parsed;
    }
    if (parser.isSet(QStringLiteral("help"))) {
        // "--help import" gives import's own help; "--help" alone gives the overview.
        return helpFor(rest.value(0));
    }
    if (rest.isEmpty()) {
        return wrong(
            QStringLiteral("no command given: export, import, copy, sync, history or set"));
    }
    const QString& word = rest.front();
    // The word "help" works like --help: "help" and "help import" are accepted, while "help import
    // copy" is refused.
    if (word == u"help") {
        return rest.size() > 2 ? wrong(QStringLiteral("help takes one command at most"))
                               : helpFor(rest.value(1));
    }
    const KnownCommand* command = commandNamed(word);
    if (!command) {
        return wrong(QStringLiteral("unknown command \"%1\"").arg(word));
    }
    return parseCommand(*command, rest.mid(1));
}

QString usageText()
{
    return QLatin1String(kUsage);
}

QString overviewHelp()
{
    QString text =
        usageText() + u'\n' + wrapped(QLatin1String(kSummary), 0) + QStringLiteral("\nCommands:\n");
    for (const KnownCommand& command : kCommands) {
        text += QStringLiteral("  ") + synopsis(command) + u'\n' +
                wrapped(QLatin1String(command.description), 6);
    }
    text += QStringLiteral("\nOptions:\n");
    for (const KnownOption& option : kOptions) {
        // Each row is printed separately, so "--dry-run" appears four times, each time with its
        // own commands in parentheses.
        text += entry(optionWithValue(option),
                      QStringLiteral("(%1) ").arg(QLatin1String(option.commands)) +
                          QLatin1String(option.description));
    }
    text += entry(QStringLiteral("-h, --help"),
                  QStringLiteral("show this text; after a command, the command's own help"));
    text += entry(QStringLiteral("--version"), QStringLiteral("show the program's version"));
    for (const char* paragraph : {kDatabases, kPassword, kExitCodes}) {
        text += u'\n' + wrapped(QLatin1String(paragraph), 0);
    }
    return text;
}

QString commandHelp(const QString& name)
{
    // An unknown name falls back to the overview help instead of failing.
    const KnownCommand* command = commandNamed(name);
    if (!command) {
        return overviewHelp();
    }
    QString text = QStringLiteral("Usage: brackwen-cli ") + synopsis(*command) +
                   QStringLiteral("\n\n") + wrapped(QLatin1String(command->description), 0) +
                   QStringLiteral("\nOptions:\n");
    for (const char* option : command->options) {
        if (option) {
            const KnownOption& known = optionOf(option, *command);
            text += entry(optionWithValue(known), QLatin1String(known.description));
        }
    }
    text += entry(QStringLiteral("-h, --help"), QStringLiteral("show this text"));
    for (const char* paragraph : {kDatabases, kPassword, kExitCodes}) {
        text += u'\n' + wrapped(QLatin1String(paragraph), 0);
    }
    return text;
}

QStringList commandNames()
{
    QStringList names;
    for (const KnownCommand& command : kCommands) {
        names << QLatin1String(command.name);
    }
    return names;
}

QStringList commandOptions(const QString& name)
{
    QStringList options;
    if (const KnownCommand* command = commandNamed(name)) {
        for (const char* option : command->options) {
            if (option) {
                options << QStringLiteral("--") + QLatin1String(option);
            }
        }
    }
    // "--help" is added for any name, so an unknown command gives a list holding only "--help".
    return options << QStringLiteral("--help");
}

} // namespace brackwen

#include "cli/CommandLineSyntax.h"

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <algorithm>
#include <array>

namespace brackwen {

namespace {

// Width of the help text.
constexpr qsizetype kWidth = 79;

struct OptionSpec
{
    const char* name; // without dashes
    const char* commands;
    const char* description;
    const char* valueName = nullptr; // the value it takes ("NAME"), or none
};

constexpr std::array<OptionSpec, 10> kOptions = {{
    {"dry-run", "import",
     "print what the import would do: the accounts it would create, update, mark Inactive "
     "(not named by FILE), skip with the reason, or merge, one per line, then a summary; "
     "nothing is changed and no copy is made"},
    {"verbose", "export, import",
     "also report on standard error what was done, and where the copy from before an "
     "import is"},
    {"replace", "copy", "replace the accounts TARGET already holds"},
    {"account", "history", "only the records of the account of that name", "NAME"},
    {"user", "history", "only the records of changes that user made", "USER"},
    {"since", "history", "only records from DATE on (UTC, yyyy-MM-dd or yyyy-MM-ddTHH:mm:ss)",
     "DATE"},
    {"until", "history", "only records up to DATE (UTC; a day counts to its end)", "DATE"},
    {"format", "history",
     "text (the default, for people), csv (with a header line) or json (an array of objects)",
     "FORMAT"},
    {"prune", "history", "remove the records older than DAYS days and say how many", "DAYS"},
    {"enable-triggers", "history",
     "(server databases) add triggers that record writes by other programs too; needs the "
     "right TRIGGER"},
}};

struct CommandSpec
{
    const char* name;
    const char* operands;               // "DATABASE FILE"
    std::array<const char*, 7> options; // names; nullptr where there is none
    const char* description;
};

constexpr std::array<CommandSpec, 4> kCommands = {{
    {"export",
     "DATABASE FILE",
     {"verbose", nullptr},
     "Writes every account of DATABASE to the account file FILE, in the server's own form. "
     "FILE is replaced only once it is complete, keeping its permissions. Refused, with "
     "nothing written: FILE being the database itself, a folder, a FIFO or a device; "
     "accounts without a name, names that differ only in case, or text the file cannot "
     "carry, listed by account."},
    {"import",
     "DATABASE FILE",
     {"dry-run", "verbose"},
     "Copies a DATABASE file to DATABASE.before-import, then marks every account Inactive "
     "and creates or updates the accounts that FILE names, all in one transaction. A file "
     "that names no account, or none that can be stored, changes nothing; accounts whose "
     "values the database refuses are skipped and listed (exit code 3)."},
    {"copy",
     "SOURCE TARGET",
     {"replace", nullptr},
     "Copies every account of SOURCE into TARGET, keeping IDs and every column, in one "
     "transaction. A TARGET file that does not exist, or a server database without the "
     "table, is created. A TARGET that holds accounts is refused unless --replace is given."},
    {"history",
     "DATABASE",
     {"account", "user", "since", "until", "format", "prune", "enable-triggers"},
     "Prints the history of the accounts of DATABASE, newest first: when (UTC), who, how "
     "(window, import FILE, sync FOLDER, copy, create, delete, other program), the account, "
     "and each changed column's old and new value (a password only as changed). --prune DAYS "
     "removes old records instead; --enable-triggers makes a server database record other "
     "programs' writes."},
}};

const char* const kUsage = "Usage: brackwen-cli export DATABASE FILE\n"
                           "       brackwen-cli import DATABASE FILE\n"
                           "       brackwen-cli import --dry-run DATABASE FILE\n"
                           "       brackwen-cli copy SOURCE TARGET [--replace]\n"
                           "       brackwen-cli history DATABASE [--account NAME] [--user USER]\n"
                           "                    [--since DATE] [--until DATE] [--format FORMAT]\n"
                           "       brackwen-cli history --prune DAYS DATABASE\n"
                           "       brackwen-cli history --enable-triggers DATABASE\n"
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
    "line.";

const char* const kExitCodes =
    "Exit codes: 0 done; 1 failed, nothing changed; 2 wrong arguments; 3 imported, but some "
    "accounts were skipped or merged (listed on standard error, with where the copy from before "
    "the import is). A dry run exits as the import would.";

const CommandSpec* commandNamed(const QString& name)
{
    for (const CommandSpec& command : kCommands) {
        if (name == QLatin1String(command.name)) {
            return &command;
        }
    }
    return nullptr;
}

const OptionSpec& optionNamed(const char* name)
{
    for (const OptionSpec& option : kOptions) {
        if (qstrcmp(option.name, name) == 0) {
            return option;
        }
    }
    return kOptions.front();
}

// "--account NAME", "--verbose": an option as typed with its value.
QString optionHead(const OptionSpec& option)
{
    QString head = QStringLiteral("--") + QLatin1String(option.name);
    if (option.valueName) {
        head += u' ' + QLatin1String(option.valueName);
    }
    return head;
}

// text broken into lines of at most kWidth characters, each after indent blanks.
QString wrapped(const QString& text, qsizetype indent)
{
    const QString margin(indent, u' ');
    QString out;
    QString line;
    for (const QString& word : text.split(u' ', Qt::SkipEmptyParts)) {
        if (!line.isEmpty() && margin.size() + line.size() + 1 + word.size() > kWidth) {
            out += margin + line + u'\n';
            line.clear();
        }
        line += line.isEmpty() ? word : u' ' + word;
    }
    return out + margin + line + u'\n';
}

// A named entry with its description beside it, continued below it.
QString entry(const QString& name, const QString& description)
{
    constexpr qsizetype kColumn = 16;
    const QString head = QStringLiteral("  ") + name;
    const QString body = wrapped(description, kColumn);
    if (head.size() < kColumn - 1) {
        return head + body.mid(head.size());
    }
    return head + u'\n' + body;
}

// "export [--verbose] DATABASE FILE": the command with its options and names.
QString synopsis(const CommandSpec& command)
{
    QString text = QLatin1String(command.name);
    for (const char* option : command.options) {
        if (option) {
            text += QStringLiteral(" [%1]").arg(optionHead(optionNamed(option)));
        }
    }
    return text + u' ' + QLatin1String(command.operands);
}

QCommandLineOption helpOption()
{
    return QCommandLineOption(QStringList{QStringLiteral("h"), QStringLiteral("help")});
}

ParsedArguments wrong(const QString& problem)
{
    ParsedArguments parsed;
    parsed.problem = problem;
    return parsed;
}

// The argument as typed that stands for the unknown option name.
QString typedOption(const QStringList& arguments, const QString& name)
{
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
                      const CommandSpec* command)
{
    const QStringList unknown = parser.unknownOptionNames();
    if (unknown.isEmpty()) {
        // A known option given a value ("--verbose=yes").
        for (const QString& argument : arguments) {
            if (argument.startsWith(u'-') && argument.contains(u'=')) {
                return QStringLiteral("the option \"%1\" takes no value")
                    .arg(argument.section(u'=', 0, 0));
            }
        }
        return parser.errorText();
    }
    const QString& name = unknown.front();
    const QString typed = typedOption(arguments, name);
    if (name == u"password" || name.startsWith(QLatin1String("pass"))) {
        return QStringLiteral("unknown option \"%1\": a password is never given on the command "
                              "line; set BRACKWEN_DB_PASSWORD, or run from a terminal to be asked")
            .arg(typed);
    }
    for (const OptionSpec& option : kOptions) {
        if (name == QLatin1String(option.name)) {
            if (!command) {
                return QStringLiteral("the option \"%1\" belongs after its command (%2)")
                    .arg(typed, QLatin1String(option.commands));
            }
            return QStringLiteral("%1 takes no option \"%2\" (it is for %3)")
                .arg(QLatin1String(command->name), typed, QLatin1String(option.commands));
        }
    }
    if (command) {
        return QStringLiteral("unknown option \"%1\" for %2")
            .arg(typed, QLatin1String(command->name));
    }
    return QStringLiteral("unknown option \"%1\"").arg(typed);
}

ParsedArguments parseCommand(const CommandSpec& command, const QStringList& arguments)
{
    QCommandLineParser parser;
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    parser.addOption(helpOption());
    for (const char* option : command.options) {
        if (option) {
            const OptionSpec& spec = optionNamed(option);
            parser.addOption(spec.valueName ? QCommandLineOption(QLatin1String(option), QString(),
                                                                 QLatin1String(spec.valueName))
                                            : QCommandLineOption(QLatin1String(option)));
        }
    }
    ParsedArguments parsed;
    parsed.command = QLatin1String(command.name);
    if (!parser.parse(QStringList{QStringLiteral("brackwen-cli")} + arguments)) {
        return wrong(optionProblem(parser, arguments, &command));
    }
    if (parser.isSet(QStringLiteral("help"))) {
        parsed.action = ParsedArguments::Action::CommandHelp;
        return parsed;
    }
    const QStringList named = parser.optionNames();
    for (const QString& name : named) {
        if (named.count(name) > 1) {
            return wrong(QStringLiteral("the option \"%1\" is given twice")
                             .arg(typedOption(arguments, name)));
        }
    }
    const QStringList operands = QLatin1String(command.operands).toString().split(u' ');
    const QStringList given = parser.positionalArguments();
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
    parsed.second = given.value(1);
    const auto chosen = [&](const char* name) {
        return std::any_of(command.options.begin(), command.options.end(),
                           [name](const char* own) { return own && qstrcmp(own, name) == 0; }) &&
               parser.isSet(QLatin1String(name));
    };
    parsed.dryRun = chosen("dry-run");
    parsed.verbose = chosen("verbose");
    parsed.replace = chosen("replace");
    parsed.enableTriggers = chosen("enable-triggers");
    for (const char* option : command.options) {
        if (option && optionNamed(option).valueName && parser.isSet(QLatin1String(option))) {
            parsed.values.insert(QLatin1String(option), parser.value(QLatin1String(option)));
        }
    }
    return parsed;
}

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
    parser.setOptionsAfterPositionalArgumentsMode(QCommandLineParser::ParseAsPositionalArguments);
    parser.addOption(helpOption());
    parser.addOption(QCommandLineOption(QStringLiteral("version")));
    if (!parser.parse(QStringList{QStringLiteral("brackwen-cli")} + arguments)) {
        return wrong(optionProblem(parser, arguments, nullptr));
    }
    const QStringList rest = parser.positionalArguments();
    if (parser.isSet(QStringLiteral("version"))) {
        if (!rest.isEmpty() || parser.isSet(QStringLiteral("help"))) {
            return wrong(QStringLiteral("--version takes no other arguments"));
        }
        ParsedArguments parsed;
        parsed.action = ParsedArguments::Action::Version;
        return parsed;
    }
    if (parser.isSet(QStringLiteral("help"))) {
        return helpFor(rest.value(0));
    }
    if (rest.isEmpty()) {
        return wrong(QStringLiteral("no command given: export, import or copy"));
    }
    const QString& word = rest.front();
    if (word == u"help") {
        return rest.size() > 2 ? wrong(QStringLiteral("help takes one command at most"))
                               : helpFor(rest.value(1));
    }
    const CommandSpec* command = commandNamed(word);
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
    for (const CommandSpec& command : kCommands) {
        text += QStringLiteral("  ") + synopsis(command) + u'\n' +
                wrapped(QLatin1String(command.description), 6);
    }
    text += QStringLiteral("\nOptions:\n");
    for (const OptionSpec& option : kOptions) {
        text +=
            entry(optionHead(option), QStringLiteral("(%1) ").arg(QLatin1String(option.commands)) +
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
    const CommandSpec* command = commandNamed(name);
    if (!command) {
        return overviewHelp();
    }
    QString text = QStringLiteral("Usage: brackwen-cli ") + synopsis(*command) +
                   QStringLiteral("\n\n") + wrapped(QLatin1String(command->description), 0) +
                   QStringLiteral("\nOptions:\n");
    for (const char* option : command->options) {
        if (option) {
            text += entry(optionHead(optionNamed(option)),
                          QLatin1String(optionNamed(option).description));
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
    for (const CommandSpec& command : kCommands) {
        names << QLatin1String(command.name);
    }
    return names;
}

QStringList commandOptions(const QString& name)
{
    QStringList options;
    if (const CommandSpec* command = commandNamed(name)) {
        for (const char* option : command->options) {
            if (option) {
                options << QStringLiteral("--") + QLatin1String(option);
            }
        }
    }
    return options << QStringLiteral("--help");
}

} // namespace brackwen

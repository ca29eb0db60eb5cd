#pragma once

#include <QMap>
#include <QString>
#include <QStringList>

namespace brackwen {

// The command line of brackwen-cli as read by QCommandLineParser: a command
// word (export, import, copy, sync, help) with its options and two names, or one of
// --help and --version alone. Every mistake is named in one line.
struct ParsedArguments
{
    enum class Action
    {
        Run,         // run command on first and second
        Overview,    // print the program's help
        CommandHelp, // print the help of command
        Version,     // print the version
        Wrong,       // problem says what is wrong
    };

    Action action = Action::Wrong;
    QString command;
    QString first;  // DATABASE or SOURCE
    QString second; // FILE or TARGET
    bool dryRun = false;
    bool verbose = false;
    bool replace = false;
    bool watch = false;
    bool acceptGone = false;
    QString prefer; // database or server; empty when not given
    int intervalSeconds = 60;
    bool enableTriggers = false;
    // The values of the options of history that take one, by name without
    // dashes ("account", "prune").
    QMap<QString, QString> values;
    QString problem;
};

ParsedArguments parseArguments(const QStringList& arguments);

// The lines that begin the help, and the answer to wrong arguments.
QString usageText();

// The program's help (--help): usage, commands, options, databases,
// passwords, exit codes.
QString overviewHelp();

// The help of one command ("brackwen-cli export --help"), starting with its
// usage line "Usage: brackwen-cli export [--verbose] DATABASE FILE".
QString commandHelp(const QString& command);

// The command words, in the order the help lists them.
QStringList commandNames();

// The options one command takes, as typed ("--dry-run"), its own first and
// "--help" last.
QStringList commandOptions(const QString& command);

} // namespace brackwen

#pragma once

#include <QString>
#include <QStringList>
#include <QTextStream>
#include <functional>
#include <optional>

namespace brackwen {

// What the command-line program reaches outside its arguments.
struct CommandLineIo
{
    QTextStream& out;
    QTextStream& err;
    // The password from the environment (BRACKWEN_DB_PASSWORD), if set.
    std::optional<QString> environmentPassword;
    // Asks for the password of the named database without echo; empty when
    // nobody can be asked.
    std::function<std::optional<QString>(const QString& database)> askPassword;
    // For copy: the passwords of the source and the target from the
    // environment (BRACKWEN_SOURCE_PASSWORD, BRACKWEN_TARGET_PASSWORD), which
    // take the place of BRACKWEN_DB_PASSWORD for that database.
    std::optional<QString> sourcePassword;
    std::optional<QString> targetPassword;
    // Where environmentPassword came from, as messages name it, when not from
    // BRACKWEN_DB_PASSWORD itself (BRACKWEN_DB_PASSWORD_FILE).
    QString environmentPasswordName = {};
};

// Exit codes of the command-line program.
namespace ExitCode {
inline constexpr int Success = 0;
inline constexpr int Failure = 1;     // nothing was changed or written
inline constexpr int Usage = 2;       // wrong arguments
inline constexpr int SomeSkipped = 3; // import stored the file but skipped or merged some accounts
} // namespace ExitCode

// The names of the environment variables that hold database passwords.
inline const char* const kPasswordVariable = "BRACKWEN_DB_PASSWORD";
inline const char* const kSourcePasswordVariable = "BRACKWEN_SOURCE_PASSWORD";
inline const char* const kTargetPasswordVariable = "BRACKWEN_TARGET_PASSWORD";

// Runs "export [--verbose] DATABASE FILE", "import [--dry-run] [--verbose]
// DATABASE FILE", "copy [--replace] SOURCE TARGET", a command's "--help", or
// "--help" or "--version" alone (arguments without the program name). Prints
// nothing on success (with --verbose, what was done on err); a failure prints
// one line with the reason on err; wrong arguments print the usage and a line
// naming the mistake on err; a dry run prints what the import would do on
// out. Returns the exit code.
int runCommandLine(const QStringList& arguments, CommandLineIo& io);

} // namespace brackwen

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
    // Asks for the password without echo; empty when nobody can be asked.
    std::function<std::optional<QString>()> askPassword;
};

// Exit codes of the command-line program.
namespace ExitCode {
inline constexpr int Success = 0;
inline constexpr int Failure = 1;     // nothing was changed or written
inline constexpr int Usage = 2;       // wrong arguments
inline constexpr int SomeSkipped = 3; // import stored the file but skipped or merged some accounts
} // namespace ExitCode

// The name of the environment variable that holds the database password.
inline const char* const kPasswordVariable = "BRACKWEN_DB_PASSWORD";

// Runs "export [--verbose] DATABASE FILE", "import [--dry-run] [--verbose]
// DATABASE FILE", "--help" or "--version" (arguments without the program name).
// Prints nothing on success (with --verbose, what was done on err); a failure
// prints one line with the reason on err; a dry run prints what the import
// would do on out. Returns the exit code.
int runCommandLine(const QStringList& arguments, CommandLineIo& io);

} // namespace brackwen

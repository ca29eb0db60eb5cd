#pragma once

#include "cli/CommandLine.h"
#include "cli/CommandLineSyntax.h"

#include <functional>
#include <memory>
#include <optional>

namespace brackwen {

class Database;

// Opens (or creates) an existing target database of copy by its name.
using TargetOpener = std::function<std::shared_ptr<Database>(const QString& name)>;

// Runs "copy [--replace] [--dry-run] OLD.mdb TARGET": brings the accounts of
// an Access file into TARGET. The file's database password comes from
// BRACKWEN_SOURCE_PASSWORD or the terminal. A TARGET file that does not exist
// is made beside its name and put in place only once complete (encrypted with
// newFilePassword when that is not empty); an existing file or a server
// database is opened by openTarget and written in one transaction. Ctrl+C
// (SIGINT) and SIGTERM cancel, leaving TARGET as it was. Prints the report
// on out; refused accounts give exit code 3.
int runAccessCopy(const ParsedArguments& arguments, CommandLineIo& io,
                  const TargetOpener& openTarget, const std::optional<QString>& newFilePassword);

} // namespace brackwen

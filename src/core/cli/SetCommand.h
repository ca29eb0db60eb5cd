#pragma once

#include "cli/SyncCommand.h"
#include "overview/BulkAction.h"
#include "query/AccountFilter.h"

#include <QString>
#include <variant>

namespace brackwen {

struct CommandLineIo;
struct ParsedArguments;

// The arguments of "set": the filters (combined with AND), the one action, and
// whether it is a dry run.
struct SetArguments
{
    QString database;
    AccountFilter filter;
    BulkAction action;
    bool dryRun = false;

    // How the history names the change: "set --status active --not-seen-for
    // 365 --block".
    QString how() const;
};

// The arguments of a command line read as "set", or the line naming what is
// wrong with them.
std::variant<SetArguments, QString> setArgumentsOf(const ParsedArguments& parsed);

// Runs "set": applies the action to the accounts the filters select, in one
// transaction, or with --dry-run prints the accounts it would change ("alice
// ustatus: 1 -> 5"), one per line, and changes nothing. Ends with a summary
// line on out; exits 0, or 1 on a failure (one line on err).
int runSet(const SetArguments& arguments, CommandLineIo& io, const DatabaseOpener& open);

} // namespace brackwen

#pragma once

#include "cli/CommandLine.h"
#include "sync/AccountMerge.h"

#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>

namespace brackwen {

class Database;

// The arguments of "sync".
struct SyncArguments
{
    QString database;
    QString folder;
    Prefer prefer = Prefer::Database;
    bool dryRun = false;
    bool acceptGone = false;
    bool watch = false;
    int intervalSeconds = 60;
};

struct ParsedArguments;

// The arguments of a command line read as "sync".
SyncArguments syncArgumentsOf(const ParsedArguments& parsed);

// "DATABASE FOLDER [--prefer database|server] [--dry-run]" or "--watch
// DATABASE FOLDER [--interval SECONDS] [--prefer database|server]" (the
// arguments after the command word), or nothing when they do not fit.
std::optional<SyncArguments> parseSyncArguments(const QStringList& arguments);

// Opens the database a name stands for, asking for its password as the
// command line does.
using DatabaseOpener = std::function<std::shared_ptr<Database>(const QString& name)>;

// Runs "sync". Once: prints one line per account and value on out
// ("to-server alice plevel: GM (was Player)"), then a summary; exits 0, 3
// when conflicts or refusals were listed, 1 on a failure (one line on err).
// With --watch: syncs whenever the server writes its full file anew and every
// interval, one line per sync on err, until SIGTERM or SIGINT, which end it
// after the sync under way (exit 0).
int runSync(const SyncArguments& arguments, CommandLineIo& io, const DatabaseOpener& open);

} // namespace brackwen

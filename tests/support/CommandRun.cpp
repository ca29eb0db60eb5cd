/*
 * Runs the command line inside the test process and captures what it prints to its output and
 * error streams as strings; setUp can adjust the io first.
 */
#include "support/CommandRun.h"

#include <QTextStream>

namespace brackwen::test {

CommandOutcome runCommand(const QStringList& arguments,
                          const std::function<void(CommandLineIo&, CommandOutcome&)>& setUp)
{
    CommandOutcome outcome;
    QTextStream out(&outcome.out);
    QTextStream err(&outcome.err);
    CommandLineIo io{out, err, std::nullopt, {}, std::nullopt, std::nullopt};
    if (setUp) {
        setUp(io, outcome);
    }
    outcome.code = runCommandLine(arguments, io);
    out.flush();
    err.flush();
    return outcome;
}

} // namespace brackwen::test

#pragma once

#include "cli/CommandLine.h"

#include <QString>
#include <QStringList>
#include <functional>

namespace brackwen::test {

// What a run of the command line in this process printed and returned.
struct CommandOutcome
{
    int code = -1;
    QString out;
    QString err;
    int asked = 0; // times the password was asked for
};

// Runs the command line with no password from anywhere; setUp, when given,
// sets the passwords (and may count the questions in the outcome) first.
CommandOutcome runCommand(const QStringList& arguments,
                          const std::function<void(CommandLineIo&, CommandOutcome&)>& setUp = {});

} // namespace brackwen::test

// brackwen-cli: exports and imports SPHERE account files without a desktop.
#include "exchange/CommandLine.h"
#include "exchange/FileReplacement.h"
#include "exchange/TerminalPrompt.h"

#include <QCoreApplication>
#include <cstdio>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    // A write past a file-size limit fails with "File too large" instead of
    // ending the program with no message.
    brackwen::ignoreFileSizeLimitSignal();
    QTextStream out(stdout);
    QTextStream err(stderr);
    brackwen::CommandLineIo io{out, err, std::nullopt, {}};
    if (qEnvironmentVariableIsSet(brackwen::kPasswordVariable)) {
        io.environmentPassword = qEnvironmentVariable(brackwen::kPasswordVariable);
    }
    if (brackwen::standardInputIsTerminal()) {
        io.askPassword = [] {
            return brackwen::readHiddenLine(QStringLiteral("Database password: "));
        };
    }
    QStringList arguments = QCoreApplication::arguments();
    arguments.removeFirst();
    return brackwen::runCommandLine(arguments, io);
}

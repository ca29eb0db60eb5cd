// brackwen-cli: exports, imports, copies and synchronises SPHERE accounts without a desktop.
#include "cli/CommandLine.h"
#include "cli/PasswordFile.h"
#include "cli/TerminalPrompt.h"
#include "data/SecretMemory.h"
#include "files/FileReplacement.h"

#include <QCoreApplication>
#include <cstdio>

int main(int argc, char** argv)
{
    // A core dump would hold the database password.
    brackwen::keepOutOfCoreDumps();
    QCoreApplication app(argc, argv);
    // A write past a file-size limit fails with "File too large" instead of
    // ending the program with no message.
    brackwen::ignoreFileSizeLimitSignal();
    QTextStream out(stdout);
    QTextStream err(stderr);
    brackwen::CommandLineIo io{out, err, std::nullopt, {}, std::nullopt, std::nullopt};
    if (qEnvironmentVariableIsSet(brackwen::kPasswordVariable)) {
        io.environmentPassword = qEnvironmentVariable(brackwen::kPasswordVariable);
    } else if (qEnvironmentVariableIsSet(brackwen::kPasswordFileVariable)) {
        // A service reads the password from a file only its user can read.
        QString password;
        QString error;
        if (!brackwen::readPasswordFile(qEnvironmentVariable(brackwen::kPasswordFileVariable),
                                        password, error)) {
            err << "brackwen-cli: " << error << Qt::endl;
            return brackwen::ExitCode::Failure;
        }
        io.environmentPassword = password;
        io.environmentPasswordName = QString::fromLatin1(brackwen::kPasswordFileVariable);
    }
    if (qEnvironmentVariableIsSet(brackwen::kSourcePasswordVariable)) {
        io.sourcePassword = qEnvironmentVariable(brackwen::kSourcePasswordVariable);
    }
    if (qEnvironmentVariableIsSet(brackwen::kTargetPasswordVariable)) {
        io.targetPassword = qEnvironmentVariable(brackwen::kTargetPasswordVariable);
    }
    if (brackwen::standardInputIsTerminal()) {
        io.askPassword = [](const QString& database) {
            return brackwen::readHiddenLine(QStringLiteral("Password for %1: ").arg(database));
        };
    }
    QStringList arguments = QCoreApplication::arguments();
    arguments.removeFirst();
    return brackwen::runCommandLine(arguments, io);
}

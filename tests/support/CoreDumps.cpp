/*
 * Probes whether aborting a program leaves a core dump. It runs the program under strace in a
 * temporary folder, then reads the trace file that strace writes.
 */
#include "support/CoreDumps.h"

#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

namespace brackwen::test {

AbortedProgram abortAtFirstWrite(const QString& program, const QStringList& arguments)
{
    const QString strace = QStandardPaths::findExecutable(QStringLiteral("strace"));
    QTemporaryDir folder;
    // Without strace or a usable folder nothing can be aborted, so the result is the same as for a
    // program that wrote nothing.
    if (strace.isEmpty() || !folder.isValid()) {
        return AbortedProgram::NotAborted;
    }
    const QString trace = folder.filePath(QStringLiteral("trace.txt"));
    // The shell lifts the limit on core files for the program alone.
    QProcess process;
    process.setWorkingDirectory(folder.path());
    process.setProgram(QStringLiteral("/bin/sh"));
    // The shell gets "sh" as its $0, so "$@" is strace and everything after it. strace follows
    // children (-f), writes its trace to the file, and sends SIGABRT in place of the first write.
    process.setArguments(
        QStringList{QStringLiteral("-c"), QStringLiteral("ulimit -c unlimited && exec \"$@\""),
                    QStringLiteral("sh"), strace, QStringLiteral("-f"), QStringLiteral("-q"),
                    QStringLiteral("-o"), trace, QStringLiteral("-e"),
                    QStringLiteral("trace=write"), QStringLiteral("-e"),
                    QStringLiteral("inject=write:signal=ABRT:when=1"), program} +
        arguments);
    process.start();
    process.waitForFinished(60000);
    QFile file(trace);
    const QByteArray text = file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    // The core-dumped text is checked first because the plain "killed by SIGABRT" text is part of
    // it.
    if (text.contains("killed by SIGABRT (core dumped)")) {
        return AbortedProgram::DumpedCore;
    }
    return text.contains("killed by SIGABRT") ? AbortedProgram::DumpedNoCore
                                              : AbortedProgram::NotAborted;
}

bool machineDumpsCores()
{
    return abortAtFirstWrite(QStringLiteral("/bin/echo"), {QStringLiteral("hello")}) ==
           AbortedProgram::DumpedCore;
}

} // namespace brackwen::test

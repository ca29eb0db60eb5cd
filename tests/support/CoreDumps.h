#pragma once

#include <QString>
#include <QStringList>
#include <optional>

namespace brackwen::test {

// What became of a program aborted at its first write (by strace, which sends
// it SIGABRT there) with core dumps allowed by its limits.
enum class AbortedProgram
{
    DumpedCore,
    DumpedNoCore,
    NotAborted, // strace is missing, or the program wrote nothing
};

// Runs program with arguments in a temporary folder (where a core file would
// go) and aborts it at its first write.
AbortedProgram abortAtFirstWrite(const QString& program, const QStringList& arguments);

// Whether this machine writes core dumps at all: a plain program aborted so
// dumps one. Where it does not, no test can tell whether a program would.
bool machineDumpsCores();

} // namespace brackwen::test

#pragma once

#include "BenchSupport.h"
#include "platform/DialogService.h"

#include <QString>
#include <QStringList>
#include <optional>

namespace brackwen {
class Database;
}

namespace brackwen::bench {

// One run of another program: wall-clock seconds, its peak resident memory
// (its VmHWM, read every few milliseconds while it runs) and exit code.
struct ProgramRun
{
    double seconds = -1;
    double peakMb = 0;
    int exitCode = -1;
};

// Runs program with the arguments and the environment of this process plus
// extra ("NAME=value" each), waits for it and measures it. Its standard output
// is dropped; its standard error goes where this process's goes.
ProgramRun runProgram(const QString& program, const QStringList& arguments,
                      const QStringList& extra = {});

// Hands freed memory back to the system and lowers this process's recorded
// peak (VmHWM) to what it uses now; returns that, in megabytes. The peak read
// after some work, minus this, is what the work needed beyond what was there.
double resetPeakMemory();

// The windows' message boxes and choosers for a benchmark: every chooser
// is answered with one path, every message box with its default button (and
// printed on standard error, since a benchmark expects none).
class BenchDialogs final : public DialogService
{
public:
    void setPath(const QString& path) { m_path = path; }

    MessageAnswer messageOver(QWidget* owner, const QString& text, int style,
                              const std::optional<QString>& title) override;
    std::optional<QString> chooseFileOver(QWidget* owner, FileChoice choice,
                                          const QString& filter) override;
    std::optional<QString> chooseFolderOver(QWidget* owner, const QString& start) override;

private:
    QString m_path;
};

// A call measured twice: its first run and a steady one, with the memory the
// runs needed beyond what the process held before.
struct Twice
{
    double first = 0;
    double steady = 0;
    double memoryMb = 0;
};

template <typename F> Twice twice(F work)
{
    Twice result;
    const double before = resetPeakMemory();
    const Stopwatch first;
    work();
    result.first = first.seconds();
    const Stopwatch steady;
    work();
    result.steady = steady.seconds();
    result.memoryMb = peakMemoryMb() - before;
    return result;
}

// brackwen-cli run twice with the arguments; its memory is the peak beyond its
// own start (startMb, the peak of `brackwen-cli --version`).
Twice cliTwice(const QString& cli, const QStringList& arguments, const QStringList& environment,
               double startMb);

// Prints the first and steady times beside the floor, and the memory.
void printTwice(const QString& name, const Twice& figures, double floor);

// File > "Export Account File" in the main window, its fields bound to a
// browser open on the database of connectionString, writing path; twice.
Twice windowExportTwice(const QString& connectionString, const QString& path);

// The floor of an export: SELECT * on the open connection (rows handed over as
// read, or with fetchedWhole the result stored whole first), every value
// appended as text to a buffer written in pieces, padded to bytes, and synced
// to disk as the export syncs its file. Seconds.
double exportFloorSeconds(Database& db, const QString& outPath, qint64 bytes, bool fetchedWhole);

// The bytes of a file (empty when it cannot be read).
QByteArray fileBytes(const QString& path);

// The system's load averages, as /proc/loadavg gives them.
QString loadAverage();

// Prints the load averages at the start and the peak memory of the
// command-line program cli at its start (--version), which is returned in MB:
// the base its other figures of memory are taken beyond.
double printStart(const QString& cli);

// "N accounts, M history records": what table Accounts and the account
// history of db hold, as a copy's figures tell them.
QString accountsAndRecords(Database& db);

} // namespace brackwen::bench

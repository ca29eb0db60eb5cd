#pragma once

#include "platform/DialogService.h"

#include <QString>
#include <QStringList>
#include <optional>

namespace brackwen::bench {

// One run of another program: wall-clock seconds, its peak resident memory
// (VmHWM at its end, from the system's account of the child) and exit code.
struct ProgramRun
{
    double seconds = -1;
    double peakMb = 0;
    int exitCode = -1;
};

// Runs program with the arguments and the environment of this process plus
// extra ("NAME=value" each), waits for it and measures it. Standard output and
// error go where this process's go.
ProgramRun runProgram(const QString& program, const QStringList& arguments,
                      const QStringList& extra = {});

// Hands freed memory back to the system and lowers this process's recorded
// peak (VmHWM) to what it uses now; returns that, in megabytes. The peak read
// after some work, minus this, is what the work needed beyond what was there.
double resetPeakMemory();

// The windows' message boxes and file choosers for a benchmark: every chooser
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

private:
    QString m_path;
};

} // namespace brackwen::bench

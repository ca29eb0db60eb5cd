#include "ExchangeSupport.h"

#include "BenchSupport.h"

#include <QFile>
#include <cstdio>
#include <malloc.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace brackwen::bench {

ProgramRun runProgram(const QString& program, const QStringList& arguments,
                      const QStringList& extra)
{
    std::vector<QByteArray> storage;
    storage.push_back(QFile::encodeName(program));
    for (const QString& argument : arguments) {
        storage.push_back(argument.toLocal8Bit());
    }
    const std::size_t argumentCount = storage.size();
    for (char** variable = environ; *variable; ++variable) {
        storage.emplace_back(*variable);
    }
    for (const QString& variable : extra) {
        storage.push_back(variable.toLocal8Bit());
    }
    std::vector<char*> argv;
    std::vector<char*> envp;
    for (std::size_t i = 0; i < storage.size(); ++i) {
        (i < argumentCount ? argv : envp).push_back(storage[i].data());
    }
    argv.push_back(nullptr);
    envp.push_back(nullptr);

    ProgramRun run;
    const Stopwatch watch;
    pid_t pid = 0;
    if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), envp.data()) != 0) {
        std::fprintf(stderr, "cannot start %s\n", argv[0]);
        return run;
    }
    int status = 0;
    rusage usage{};
    if (wait4(pid, &status, 0, &usage) != pid) {
        return run;
    }
    run.seconds = watch.seconds();
    run.peakMb = double(usage.ru_maxrss) / 1024.0; // kB
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

double resetPeakMemory()
{
    malloc_trim(0);
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    if (clear.open(QIODevice::WriteOnly)) {
        clear.write("5"); // resets the peak resident memory to the current one
    }
    return currentMemoryMb();
}

MessageAnswer BenchDialogs::messageOver(QWidget*, const QString& text, int style,
                                        const std::optional<QString>&)
{
    std::fprintf(stderr, "message: %s\n", qPrintable(text));
    return defaultAnswer(style);
}

std::optional<QString> BenchDialogs::chooseFileOver(QWidget*, FileChoice, const QString&)
{
    return m_path;
}

} // namespace brackwen::bench

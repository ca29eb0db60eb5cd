/*
 * Runs the copy command when its source is an Access file: it reads the file, settles the file's
 * database password, then copies the accounts into an existing database, into a new file, or only
 * into a report for a dry run. The password is checked before the copier is built, so a missing or
 * wrong password fails before openTarget is called or a new file is made. While the copy runs,
 * StopOnSignal turns SIGINT and SIGTERM into a flag that the progress callback reads. A signal
 * therefore cancels the copy at its next progress call instead of ending the program.
 */
#include "cli/AccessCommand.h"

#include "data/Database.h"
#include "data/ServerAddress.h"
#include "data/access/AccessReader.h"
#include "exchange/AccessCopier.h"
#include "exchange/ExchangeError.h"

#include <QDir>
#include <QFileInfo>
#include <csignal>
#include <unistd.h>

namespace brackwen {

namespace {

// Only requestStop, running as a signal handler, sets this, and only StopOnSignal reads it;
// volatile std::sig_atomic_t is the type a handler may write with defined behaviour.
volatile std::sig_atomic_t g_stopRequested = 0;

void requestStop(int)
{
    g_stopRequested = 1;
}

// Turns SIGINT and SIGTERM into a request to stop while it lives, and gives
// the signals their former handling back after.
class StopOnSignal
{
public:
    // Clears the flag first, so a stop asked for during an earlier copy in the same process does
    // not cancel this one; the handlers in place before are kept in m_oldInt and m_oldTerm for the
    // destructor.
    StopOnSignal()
    {
        g_stopRequested = 0;
        struct sigaction action = {};
        action.sa_handler = requestStop;
        sigemptyset(&action.sa_mask);
        ::sigaction(SIGINT, &action, &m_oldInt);
        ::sigaction(SIGTERM, &action, &m_oldTerm);
    }
    ~StopOnSignal()
    {
        ::sigaction(SIGINT, &m_oldInt, nullptr);
        ::sigaction(SIGTERM, &m_oldTerm, nullptr);
    }
    // Copying is deleted because each copy's destructor would restore the saved handlers once
    // more.
    StopOnSignal(const StopOnSignal&) = delete;
    StopOnSignal& operator=(const StopOnSignal&) = delete;

    static bool requested() { return g_stopRequested != 0; }

private:
    struct sigaction m_oldInt = {};
    struct sigaction m_oldTerm = {};
};

QString quoted(const QString& path)
{
    return u'"' + QDir::toNativeSeparators(path) + u'"';
}

// Checks the database password of the Access file: a file that has one
// comes over only with it, typed exactly; one given for a file without a
// password is not needed (a note says so).
void checkPassword(const AccessReader& reader, CommandLineIo& io)
{
    const QString file = quoted(reader.path());
    const QString variable = QString::fromLatin1(kSourcePasswordVariable);
    // An empty source password counts as not given, so it is neither checked against the file nor
    // answered with the note below.
    const std::optional<QString> given =
        io.sourcePassword && !io.sourcePassword->isEmpty() ? io.sourcePassword : std::nullopt;
    if (!reader.hasPassword()) {
        if (given) {
            io.err << "brackwen-cli: note: The Access file " << file
                   << " has no database password; the password in " << variable
                   << " is not needed and was ignored." << Qt::endl;
        }
        return;
    }
    if (given) {
        if (!reader.passwordMatches(*given)) {
            throw ExchangeError(QStringLiteral("The password in %1 is not the database password "
                                               "of the Access file %2: set %1 to its password.")
                                    .arg(variable, file));
        }
        return;
    }
    // The terminal is asked only when the file has a password and none came from the environment;
    // when askPassword is empty nothing is asked, and the error just below names the variable to
    // set.
    const std::optional<QString> typed =
        io.askPassword ? io.askPassword(reader.path()) : std::nullopt;
    if (!io.askPassword) {
        throw ExchangeError(QStringLiteral("The Access file %1 has a database password: set %2 "
                                           "to it, or run from a terminal to be asked.")
                                .arg(file, variable));
    }
    if (!typed || typed->isEmpty()) {
        throw ExchangeError(
            QStringLiteral("No password was typed for the Access file %1: type its database "
                           "password when asked, or set %2.")
                .arg(file, variable));
    }
    if (!reader.passwordMatches(*typed)) {
        throw ExchangeError(QStringLiteral("The password typed is not the database password of "
                                           "the Access file %1: run the command again and type "
                                           "its password.")
                                .arg(file));
    }
}

} // namespace

int runAccessCopy(const ParsedArguments& arguments, CommandLineIo& io,
                  const TargetOpener& openTarget, const std::optional<QString>& newFilePassword)
{
    AccessReader reader(arguments.first);
    for (const QString& notice : reader.notices()) {
        io.err << "brackwen-cli: note: " << notice << Qt::endl;
    }
    checkPassword(reader, io);
    AccessCopier copier(reader);

    // Progress on a terminal: a line that is rewritten as the accounts come.
    const bool terminal = ::isatty(STDERR_FILENO) == 1;
    // -1 means no progress line has been drawn yet; endProgress relies on this to know whether a
    // closing newline is owed.
    int shownPercent = -1;
    StopOnSignal stop;
    copier.setProgress([&](qint64 done, qint64 total) {
        if (terminal && total > 0) {
            // Integer percent, e.g. done 37 of total 400 gives 3700 / 400 = 9; the line is redrawn
            // only when that number changes, so it is written at most about a hundred times
            // however many accounts there are.
            const int percent = int(done * 100 / total);
            if (percent != shownPercent) {
                shownPercent = percent;
                io.err << "\rbrackwen-cli: " << done << " of " << total << " accounts read ("
                       << percent << " %)" << Qt::flush;
            }
        }
        // Returning false passes a SIGINT or SIGTERM on to the copier; the flag is read on every
        // call, even when stderr is not a terminal and nothing is drawn.
        return !StopOnSignal::requested();
    });
    // Ends the rewritten progress line, so that the report or an error message starts on a line of
    // its own.
    const auto endProgress = [&] {
        if (terminal && shownPercent >= 0) {
            io.err << Qt::endl;
        }
    };

    AccessCopyReport report;
    try {
        const QString& target = arguments.second;
        // The target is chosen in this order: a dry run writes nothing; a server name, an existing
        // path or any symbolic link (QFileInfo::exists is false for a link whose target is
        // missing) goes to openTarget; any other name becomes a new file.
        if (arguments.dryRun) {
            report = copier.dryRun();
        } else if (isServerName(target) || QFileInfo::exists(target) ||
                   QFileInfo(target).isSymLink()) {
            const std::shared_ptr<Database> db = openTarget(target);
            report = copier.copyInto(*db, arguments.replace);
        } else {
            // An empty newFilePassword is passed as no password at all.
            report = copier.copyIntoNewFile(target, newFilePassword && !newFilePassword->isEmpty()
                                                        ? newFilePassword
                                                        : std::nullopt);
        }
    } catch (...) {
        // The progress line is closed before the error goes on to runCommandLine, whose one-line
        // message would otherwise follow the progress text on the same line.
        endProgress();
        throw;
    }
    endProgress();
    // A cancelled copy prints no report and exits with code 1.
    if (report.cancelled) {
        io.err << "brackwen-cli: cancelled; nothing was brought over." << Qt::endl;
        return ExitCode::Failure;
    }
    for (const QString& line : accessReportLines(report, arguments.dryRun)) {
        io.out << line << '\n';
    }
    io.out.flush();
    // Any refused account turns the result into exit code 3; the report lines are printed in both
    // cases.
    return report.refused.empty() ? ExitCode::Success : ExitCode::SomeSkipped;
}

} // namespace brackwen

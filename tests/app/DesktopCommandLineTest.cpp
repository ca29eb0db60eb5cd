// The desktop program answers --help and --version without a display, and says
// in one line that it needs one when there is none.
#include "app/DesktopCommandLine.h"

#include "support/CoreDumps.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace brackwen;

namespace {

// One input to missingDisplay(): the command-line arguments, the environment entries added to an
// otherwise empty environment, and whether a socket file exists.
struct DisplayCase
{
    const char* label;
    QStringList arguments;
    QStringList environment; // NAME=VALUE
    bool wayland0 = false;   // a Wayland socket "wayland-0" in XDG_RUNTIME_DIR
    const char* missing;     // the start of the line, or nullptr when a display is there
};

// Lets GoogleTest name each parameter by its label in test names and failure output.
void PrintTo(const DisplayCase& c, std::ostream* os)
{
    *os << c.label;
}

class MissingDisplay : public ::testing::TestWithParam<DisplayCase>
{
};

TEST_P(MissingDisplay, IsToldForX11AndWaylandOnly)
{
    const DisplayCase& c = GetParam();
    // Each case gets a fresh, empty runtime folder, and the environment starts empty rather than
    // copying the system's. The host's own display therefore never leaks into a case.
    QTemporaryDir runtime;
    QProcessEnvironment environment;
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime.path());
    for (const QString& entry : c.environment) {
        // The entry is split at the first '=': "QT_QPA_PLATFORM=xcb:nomitshm" gives the name
        // QT_QPA_PLATFORM and the value "xcb:nomitshm". Any later '=' stays in the value.
        environment.insert(entry.section(u'=', 0, 0), entry.section(u'=', 1));
    }
    if (c.wayland0) {
        // An empty ordinary file named wayland-0 is enough for the case; it is created when opened
        // for writing.
        QFile socket(runtime.filePath(QStringLiteral("wayland-0")));
        ASSERT_TRUE(socket.open(QIODevice::WriteOnly));
    }
    const std::optional<QString> missing = missingDisplay(c.arguments, environment);
    if (!c.missing) {
        EXPECT_FALSE(missing.has_value()) << missing.value_or(QString()).toStdString();
        return;
    }
    // A reported message must start with the expected text, mention brackwen-cli, and stay on a
    // single line.
    ASSERT_TRUE(missing.has_value());
    EXPECT_TRUE(missing->startsWith(QString::fromUtf8(c.missing))) << missing->toStdString();
    EXPECT_TRUE(missing->contains(QStringLiteral("brackwen-cli")));
    EXPECT_FALSE(missing->contains(u'\n'));
}

// The cases show what counts. wayland;xcb with only DISPLAY set passes, while wayland alone with
// DISPLAY is refused. -platform overrides QT_QPA_PLATFORM in both directions. Options after ':' do
// not change the result for xcb.
INSTANTIATE_TEST_SUITE_P(
    Cases, MissingDisplay,
    ::testing::Values(
        DisplayCase{"nothing", {}, {}, false, "no graphical display was found"},
        DisplayCase{"X11", {}, {"DISPLAY=:0"}, false, nullptr},
        DisplayCase{"Wayland", {}, {"WAYLAND_DISPLAY=wayland-1"}, false, nullptr},
        DisplayCase{"Wayland socket only", {}, {}, true, nullptr},
        DisplayCase{"xcb without DISPLAY",
                    {},
                    {"QT_QPA_PLATFORM=xcb", "WAYLAND_DISPLAY=w"},
                    false,
                    "no X11 display was found (DISPLAY is not set)"},
        DisplayCase{"wayland without a socket",
                    {},
                    {"QT_QPA_PLATFORM=wayland", "DISPLAY=:0"},
                    false,
                    "no Wayland display was found"},
        DisplayCase{"a list of platforms",
                    {},
                    {"QT_QPA_PLATFORM=wayland;xcb", "DISPLAY=:0"},
                    false,
                    nullptr},
        DisplayCase{"offscreen", {}, {"QT_QPA_PLATFORM=offscreen"}, false, nullptr},
        DisplayCase{
            "-platform wins", {"-platform", "offscreen"}, {"QT_QPA_PLATFORM=xcb"}, false, nullptr},
        DisplayCase{"-platform xcb",
                    {"-platform", "xcb"},
                    {"QT_QPA_PLATFORM=offscreen"},
                    false,
                    "no X11 display was found"},
        DisplayCase{"platform options",
                    {},
                    {"QT_QPA_PLATFORM=xcb:nomitshm"},
                    false,
                    "no X11 display was found"}));

// Help and version flags count anywhere among other arguments, -h counts as help, and help wins
// over version whatever their order.
TEST(DesktopRequest, HelpAndVersionAnywhereElseStart)
{
    EXPECT_EQ(desktopRequest({}), DesktopRequest::Start);
    EXPECT_EQ(desktopRequest({"-platform", "xcb"}), DesktopRequest::Start);
    EXPECT_EQ(desktopRequest({"--help"}), DesktopRequest::Help);
    EXPECT_EQ(desktopRequest({"-platform", "xcb", "-h"}), DesktopRequest::Help);
    EXPECT_EQ(desktopRequest({"--version"}), DesktopRequest::Version);
    EXPECT_EQ(desktopRequest({"--version", "--help"}), DesktopRequest::Help);
}

struct ProgramRun
{
    // Stays -1 when the program crashed or did not end in time.
    int code = -1;
    QString out;
    QString err;
};

// Runs the program as a shell would without a display: X11 asked for, and no
// DISPLAY or WAYLAND_DISPLAY.
ProgramRun runWithoutDisplay(const QStringList& arguments)
{
    QProcess program;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // The display variables are removed from the inherited environment, so the child sees no
    // display even when the tests run inside a desktop session.
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "XDG_RUNTIME_DIR"}) {
        environment.remove(QString::fromLatin1(name));
    }
    program.setProcessEnvironment(environment);
    program.start(QStringLiteral(BRACKWEN_PROGRAM_PATH), arguments);
    ProgramRun run;
    // After the 30-second limit the process is killed and waited for, so it has ended before the
    // QProcess goes away.
    if (!program.waitForFinished(30000)) {
        program.kill();
        program.waitForFinished();
        ADD_FAILURE() << "brackwen did not end";
        return run;
    }
    // A crash counts as -1, so it can never pass for exit code 0 or 1.
    run.code = program.exitStatus() == QProcess::NormalExit ? program.exitCode() : -1;
    run.out = QString::fromLocal8Bit(program.readAllStandardOutput());
    run.err = QString::fromLocal8Bit(program.readAllStandardError());
    return run;
}

TEST(DesktopProgram, HelpNeedsNoDisplay)
{
    const ProgramRun run = runWithoutDisplay({QStringLiteral("--help")});
    // Help must print its usage on standard output with exit code 0 and nothing at all on standard
    // error.
    EXPECT_EQ(run.code, 0) << run.err.toStdString();
    EXPECT_TRUE(run.out.startsWith(QStringLiteral("Usage: brackwen ")));
    EXPECT_TRUE(run.out.contains(QStringLiteral("--version")));
    EXPECT_TRUE(run.err.isEmpty()) << run.err.toStdString();
}

TEST(DesktopProgram, WithoutADisplaySaysSoInOneLine)
{
    const ProgramRun run = runWithoutDisplay({});
    // Exit code 1, nothing on standard output, and exactly one newline on standard error, starting
    // with the program name.
    EXPECT_EQ(run.code, 1);
    EXPECT_TRUE(run.out.isEmpty());
    EXPECT_EQ(run.err.count(u'\n'), 1) << run.err.toStdString();
    EXPECT_TRUE(run.err.startsWith(QStringLiteral("brackwen: no graphical display was found")))
        << run.err.toStdString();
}

// A core dump would hold the database password and every account's: the
// program keeps itself out of them, whatever the limits allow.
TEST(DesktopProgram, DumpsNoCore)
{
    if (!test::machineDumpsCores()) {
        GTEST_SKIP() << "this machine writes no core dumps, so none can be missed";
    }
    EXPECT_EQ(test::abortAtFirstWrite(QStringLiteral(BRACKWEN_PROGRAM_PATH),
                                      {QStringLiteral("--version")}),
              test::AbortedProgram::DumpedNoCore);
}

} // namespace

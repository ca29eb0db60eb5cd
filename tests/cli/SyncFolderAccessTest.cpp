// The folders the sync writes, as the sync service's sandbox shows them: a
// folder on a read-only mount (all but the folders its unit names) and a
// folder under /home (hidden unless bound in). The program, run for real,
// ends at once with one line that names the folder and the line to add.
#include "support/SyncTestBed.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <gtest/gtest.h>

using namespace brackwen;
using namespace brackwen::test;

namespace {

// code stays -1 when the program hangs or ends by a signal, so a check against exit code 1 fails
// in those cases.
struct MountedRun
{
    int code = -1;
    QString err;
};

// Runs the program with the arguments in a mount namespace of its own, in
// which readOnly is mounted read-only and writable, inside it, writable again.
MountedRun runWithMounts(const QStringList& arguments, const QString& readOnly,
                         const QString& writable)
{
    // The shell script bind-mounts $1 onto itself read-only. If $2 is non-empty, it bind-mounts $2
    // onto itself and remounts it read-write, which reopens a folder inside $1. Then shift 2
    // leaves only the program and its arguments for exec, so the program inherits the new mounts.
    // $0 is the literal "sh".
    QProcess program;
    program.setProgram(QStringLiteral("unshare"));
    program.setArguments(
        QStringList{QStringLiteral("--mount"), QStringLiteral("sh"), QStringLiteral("-c"),
                    QStringLiteral("mount --bind -o ro \"$1\" \"$1\" && "
                                   "{ [ -z \"$2\" ] || { mount --bind \"$2\" \"$2\" && "
                                   "mount -o remount,bind,rw \"$2\"; }; } && "
                                   "shift 2 && exec \"$@\""),
                    QStringLiteral("sh"), readOnly, writable, QStringLiteral(BRACKWEN_CLI_PATH)} +
        arguments);
    // Takes any database password out of the program's environment, so one set in the test's own
    // environment does not reach it.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove(QStringLiteral("BRACKWEN_DB_PASSWORD"));
    environment.remove(QStringLiteral("BRACKWEN_DB_PASSWORD_FILE"));
    program.setProcessEnvironment(environment);
    program.setStandardInputFile(QProcess::nullDevice());
    program.start();
    MountedRun run;
    // A run that does not end within two minutes is killed and recorded as a failure, so the test
    // does not hang.
    if (!program.waitForFinished(120000)) {
        program.kill();
        program.waitForFinished();
        ADD_FAILURE() << "brackwen-cli did not end";
        return run;
    }
    run.code = program.exitStatus() == QProcess::NormalExit ? program.exitCode() : -1;
    run.err = QString::fromUtf8(program.readAllStandardError());
    return run;
}

// True only when unshare can create a mount namespace and run "true" in it with exit code 0.
bool canMount()
{
    QProcess probe;
    probe.start(QStringLiteral("unshare"), {QStringLiteral("--mount"), QStringLiteral("true")});
    return probe.waitForFinished(60000) && probe.exitStatus() == QProcess::NormalExit &&
           probe.exitCode() == 0;
}

struct ReadOnlyCase
{
    const char* label;
    bool databaseFolder; // else the server's account folder is read-only
    // When set, "--watch" goes in right after "sync".
    bool watch;
};

void PrintTo(const ReadOnlyCase& c, std::ostream* os)
{
    *os << c.label;
}

class SyncReadOnlyFolder : public ::testing::TestWithParam<ReadOnlyCase>
{
};

TEST_P(SyncReadOnlyFolder, FailsAtOnceNamingTheFolderToLetTheServiceWrite)
{
    const ReadOnlyCase& c = GetParam();
    if (!canMount()) {
        GTEST_SKIP() << "mounting in a namespace of its own needs root";
    }
    SyncTestBed bed;
    bed.server().command(QStringLiteral(".ACCOUNT ADD alice alicepw"));
    bed.server().save();
    const QByteArray changesBefore = bed.changes();
    // The server's folder lies inside the database's.
    const QString folder = bed.server().folder();
    // In the database-folder case, the server's folder sits inside the read-only database folder
    // and is remounted writable. That leaves the database folder as the only one that cannot be
    // written.
    const QString readOnly = c.databaseFolder ? bed.database().folder() : folder;
    const QString writable = c.databaseFolder ? folder : QString();
    QStringList arguments{QStringLiteral("sync"), bed.database().path(), folder};
    if (c.watch) {
        arguments.insert(1, QStringLiteral("--watch"));
    }

    const MountedRun run = runWithMounts(arguments, readOnly, writable);
    EXPECT_EQ(run.code, 1) << run.err.toStdString();
    EXPECT_EQ(run.err.count(u'\n'), 1) << run.err.toStdString();
    const QString what = c.databaseFolder ? QStringLiteral("The database's folder")
                                          : QStringLiteral("The server's account folder");
    EXPECT_TRUE(run.err.startsWith(QStringLiteral("brackwen-cli: %1 %2 cannot be written here: ")
                                       .arg(what, QDir::toNativeSeparators(readOnly))))
        << run.err.toStdString();
    EXPECT_TRUE(run.err.contains(
        QStringLiteral("[Service] ReadWritePaths=\"%1\".").arg(QDir::toNativeSeparators(readOnly))))
        << run.err.toStdString();
    // Alice was added to the server before the run. Her missing row, together with an unchanged
    // changes log, shows that nothing was synced before the refusal.
    EXPECT_TRUE(bed.row(QStringLiteral("alice")).isEmpty());
    EXPECT_EQ(bed.changes(), changesBefore);
}

INSTANTIATE_TEST_SUITE_P(Cases, SyncReadOnlyFolder,
                         ::testing::Values(ReadOnlyCase{"server's folder", false, false},
                                           ReadOnlyCase{"database's folder", true, false},
                                           ReadOnlyCase{"server's folder, watching", false, true}));

// No mount namespace is needed here: a path under /home that does not exist stands for one the
// service cannot see, and the message must match in full.
TEST(SyncWatchFolder, UnderHomeAndMissingSaysToBindItIn)
{
    SyncTestBed bed;
    const QString folder = QStringLiteral("/home/brackwen-no-such-user/server/accounts");
    ASSERT_FALSE(QFileInfo::exists(folder));
    QProcess program;
    program.setProgram(QStringLiteral(BRACKWEN_CLI_PATH));
    program.setArguments(
        {QStringLiteral("sync"), QStringLiteral("--watch"), bed.database().path(), folder});
    program.setStandardInputFile(QProcess::nullDevice());
    program.start();
    ASSERT_TRUE(program.waitForFinished(120000));
    const QString err = QString::fromUtf8(program.readAllStandardError());
    EXPECT_EQ(program.exitCode(), 1);
    EXPECT_EQ(err, QStringLiteral("brackwen-cli: The server's account folder %1 does not exist. "
                                  "The service brackwen-sync@NAME sees a folder under /home, "
                                  "/root or /run/user only when it is bound in: systemctl edit "
                                  "brackwen-sync@NAME: [Service] BindPaths=\"%1\".\n")
                       .arg(folder));
}

} // namespace

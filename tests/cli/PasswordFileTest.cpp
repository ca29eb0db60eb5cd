// The password file a service names in BRACKWEN_DB_PASSWORD_FILE, read by the
// command-line program run for real: the files it refuses, each at once and
// with one line that names the file and what to do, and the one it takes.
#include "cli/PasswordFile.h"

#include "support/ExchangeTestFiles.h"
#include "support/TestDatabase.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <functional>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace brackwen;
using namespace brackwen::test;

namespace {

const QString kPassword = QStringLiteral("s3cr3t-pass");

// A user and group no test machine gives to anyone.
constexpr uid_t kStranger = 54321;

// Writes the password file, private to its owner, and returns its path.
QString privateFile(const QString& folder)
{
    const QString path = QDir(folder).filePath(QStringLiteral("password"));
    writeFile(path, (kPassword + QStringLiteral("\nsecond line\n")).toUtf8());
    ::chmod(QFile::encodeName(path).constData(), 0600);
    return path;
}

QString fileWithMode(const QString& folder, mode_t mode)
{
    const QString path = privateFile(folder);
    ::chmod(QFile::encodeName(path).constData(), mode);
    return path;
}

struct FileCase
{
    const char* label;
    // Makes the file in the folder; returns the path to name in the variable.
    std::function<QString(const QString& folder)> make;
    const char* says; // a part of the refusal; none: the password is taken
    bool onlyAsRoot = false;
};

void PrintTo(const FileCase& c, std::ostream* os)
{
    *os << c.label;
}

class PasswordFileNamed : public ::testing::TestWithParam<FileCase>
{
};

TEST_P(PasswordFileNamed, IsTakenOnlyWhenItIsAPrivateRegularFileOfTheUser)
{
    const FileCase& c = GetParam();
    if (c.onlyAsRoot && ::geteuid() != 0) {
        GTEST_SKIP() << "only root can give a file to another user";
    }
    const TestDatabase db({accountRow(QStringLiteral("alice"))}, kPassword, Backend::File);
    const QString passwordFile = c.make(db.folder());
    ASSERT_FALSE(passwordFile.isEmpty());
    const QString exported = db.filePath(QStringLiteral("out.scp"));

    QProcess program;
    program.setProgram(QStringLiteral(BRACKWEN_CLI_PATH));
    program.setArguments({QStringLiteral("export"), db.path(), exported});
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove(QStringLiteral("BRACKWEN_DB_PASSWORD"));
    environment.insert(QLatin1String(kPasswordFileVariable), passwordFile);
    program.setProcessEnvironment(environment);
    program.setStandardInputFile(QProcess::nullDevice());
    program.start();
    // Ends at once in every case; a program that waits (for a writer to a
    // named pipe) is ended here, so that the test fails instead of hanging.
    if (!program.waitForFinished(60000)) {
        program.kill();
        program.waitForFinished();
        FAIL() << "brackwen-cli waits on the password file";
    }
    const QString err = QString::fromUtf8(program.readAllStandardError());
    ASSERT_EQ(program.exitStatus(), QProcess::NormalExit);

    if (c.says == nullptr) {
        EXPECT_EQ(program.exitCode(), 0) << err.toStdString();
        EXPECT_TRUE(err.isEmpty()) << err.toStdString();
        EXPECT_TRUE(readFile(exported).contains("[alice]"));
        return;
    }
    EXPECT_EQ(program.exitCode(), 1);
    EXPECT_EQ(err.count(u'\n'), 1) << err.toStdString();
    EXPECT_TRUE(err.startsWith(QStringLiteral("brackwen-cli: The password file %1 (%2)")
                                   .arg(passwordFile, QLatin1String(kPasswordFileVariable))))
        << err.toStdString();
    EXPECT_TRUE(err.contains(QLatin1String(c.says))) << err.toStdString();
    EXPECT_FALSE(err.contains(QStringLiteral("s3cr3t")));
    EXPECT_FALSE(QFileInfo::exists(exported));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PasswordFileNamed,
    ::testing::Values(
        FileCase{"private file of the user", privateFile, nullptr},
        FileCase{"link to a private file",
                 [](const QString& folder) {
                     const QString link = QDir(folder).filePath(QStringLiteral("link"));
                     QFile::link(privateFile(folder), link);
                     return link;
                 },
                 "is a symbolic link, which is not followed"},
        FileCase{"named pipe",
                 [](const QString& folder) {
                     const QString fifo = QDir(folder).filePath(QStringLiteral("fifo"));
                     return ::mkfifo(QFile::encodeName(fifo).constData(), 0600) == 0 ? fifo
                                                                                     : QString();
                 },
                 "is a named pipe (FIFO), not a regular file"},
        FileCase{"folder",
                 [](const QString& folder) {
                     const QString inner = QDir(folder).filePath(QStringLiteral("inner"));
                     return QDir().mkdir(inner) ? inner : QString();
                 },
                 "is a folder, not a regular file"},
        FileCase{"another user's file",
                 [](const QString& folder) {
                     const QString path = privateFile(folder);
                     return ::chown(QFile::encodeName(path).constData(), kStranger, kStranger) == 0
                                ? path
                                : QString();
                 },
                 "belongs to the user 54321, not to", true},
        FileCase{"readable by its group",
                 [](const QString& folder) { return fileWithMode(folder, 0640); },
                 "(mode 640): make it the owner's alone (chmod 600 "},
        FileCase{"writable by others",
                 [](const QString& folder) { return fileWithMode(folder, 0602); }, "(mode 602)"}));

} // namespace

// What the command-line program asks of the system when it puts a new file in
// place, watched with strace: the new file is its owner's alone while it is
// written, the folder is synced after the rename, and a program killed while
// it writes leaves nothing behind.
#include "data/Database.h"
#include "support/ExchangeTestFiles.h"
#include "support/TestDatabase.h"

#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

using namespace brackwen;
using namespace brackwen::test;

namespace {

QString commandLineProgram()
{
    return QStringLiteral(BRACKWEN_CLI_PATH);
}

// Runs brackwen-cli with arguments under strace (further strace options
// first) and gives the trace: one line per system call, descriptors shown
// with their paths.
QStringList traced(const QStringList& straceOptions, const QStringList& arguments,
                   const QString& folder)
{
    const QString strace = QStandardPaths::findExecutable(QStringLiteral("strace"));
    EXPECT_FALSE(strace.isEmpty()) << "strace is not installed (Debian package strace)";
    const QString trace = folder + QStringLiteral("/trace.txt");
    QProcess process;
    process.setProgram(strace);
    process.setArguments(QStringList{QStringLiteral("-f"), QStringLiteral("-qq"),
                                     QStringLiteral("-y"), QStringLiteral("-o"), trace} +
                         straceOptions + QStringList{commandLineProgram()} + arguments);
    process.start();
    EXPECT_TRUE(process.waitForFinished(120000));
    const QString text = QString::fromUtf8(readFile(trace));
    QFile::remove(trace);
    return text.split(u'\n', Qt::SkipEmptyParts);
}

// A database of many accounts, whose export takes several writes.
void addAccounts(const TestDatabase& db, int count)
{
    const std::shared_ptr<Database> open = db.open();
    Transaction transaction(*open);
    for (int i = 0; i < count; ++i) {
        TestDatabase::insert(*open, accountRow(QStringLiteral("user%1").arg(i)));
    }
    transaction.commit();
}

struct PlacedFileCase
{
    const char* name;
    const char* command;
    const char* placed; // the file put in place, in the database's folder
};

std::ostream& operator<<(std::ostream& os, const PlacedFileCase& c)
{
    return os << c.name;
}

class PlacedFile : public ::testing::TestWithParam<PlacedFileCase>
{
};

// The new file is created readable by its owner alone (it holds every
// account's password in clear, or the database), and once it is renamed into
// place the folder is synced, so that a power loss cannot undo the rename.
TEST_P(PlacedFile, IsItsOwnersAloneWhileWrittenAndItsFolderIsSyncedAfterTheRename)
{
    TestDatabase db(guardAccounts());
    const QString folder = db.folder();
    const QString in = db.filePath(QStringLiteral("in.scp"));
    writeFile(in, "[alice]\r\nPLEVEL=7\r\n");
    const QString placed = db.filePath(QString::fromLatin1(GetParam().placed));
    const QString command = QString::fromLatin1(GetParam().command);
    const QStringList lines = traced(
        {QStringLiteral("-e"), QStringLiteral("trace=openat,rename,renameat,renameat2,fsync")},
        {command, db.path(), command == u"export" ? placed : in}, folder);
    ASSERT_TRUE(QFileInfo::exists(placed));

    // Every file made for the new one: unnamed in the folder, or named after it.
    int made = 0;
    qsizetype renamed = -1;
    bool syncedAfter = false;
    const QString placedName = QFileInfo(placed).fileName();
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const QString& line = lines[i];
        if (line.contains(QLatin1String("openat(")) &&
            (line.contains(QLatin1String("O_TMPFILE")) ||
             (line.contains(QLatin1String("O_CREAT")) && line.contains(placedName + u'.')))) {
            ++made;
            EXPECT_TRUE(line.contains(QLatin1String(", 0600)"))) << line.toStdString();
        }
        if (line.contains(QLatin1String("rename")) && line.contains(placedName + u'"') &&
            !line.contains(QLatin1String("= -1"))) {
            renamed = i;
        }
        if (renamed >= 0 && i > renamed && line.contains(QLatin1String("fsync(")) &&
            line.contains(u'<' + folder + QLatin1String(">)"))) {
            syncedAfter = true;
        }
    }
    EXPECT_GT(made, 0) << lines.join(u'\n').toStdString();
    ASSERT_GE(renamed, 0) << "no rename into " << placed.toStdString();
    EXPECT_TRUE(syncedAfter) << "the folder was not synced after: " << lines[renamed].toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PlacedFile,
    ::testing::Values(PlacedFileCase{"Export", "export", "out.scp"},
                      PlacedFileCase{"CopyBeforeImport", "import", "accounts.db.before-import"}),
    [](const ::testing::TestParamInfo<PlacedFileCase>& p) { return p.param.name; });

// An export killed while it writes (here by strace, at its second write, the
// same step on any machine) leaves no file with the accounts in clear beside
// the target, and the old file as it was.
TEST(KilledExport, LeavesNothingBehindAndTheOldFileAsItWas)
{
    TestDatabase db;
    addAccounts(db, 5000);
    const QString target = db.filePath(QStringLiteral("sphereacct.scp"));
    writeFile(target, "old content");
    const QStringList lines =
        traced({QStringLiteral("-e"), QStringLiteral("trace=write"), QStringLiteral("-e"),
                QStringLiteral("inject=write:signal=KILL:when=2")},
               {QStringLiteral("export"), db.path(), target}, db.folder());
    // The last write, into the new file beside the target, never returned.
    const QStringList writes = lines.filter(QStringLiteral(" write("));
    ASSERT_FALSE(writes.isEmpty());
    ASSERT_TRUE(writes.last().contains(db.folder()) && writes.last().endsWith(QLatin1String("= ?")))
        << "not killed while it wrote its file: " << lines.join(u'\n').toStdString();
    EXPECT_EQ(readFile(target), QByteArray("old content"));
    EXPECT_EQ(db.filesBeside(), QStringList{"sphereacct.scp"});
}

// Files a killed writer left beside the target under the names new files
// have are removed by the next export; a file a living writer holds, and
// files of other names, stay.
TEST(ExportLeftovers, AreRemovedByTheNextExport)
{
    TestDatabase db(guardAccounts());
    const QString target = db.filePath(QStringLiteral("sphereacct.scp"));
    const QStringList names{QStringLiteral("sphereacct.scp.partial-a1B2c3"),
                            QStringLiteral("sphereacct.scp.partial-Held00"),
                            QStringLiteral("sphereacct.scp.partial-longer1"),
                            QStringLiteral("sphereacct.scp.backup"),
                            QStringLiteral("sphereacct.scp.bak123")};
    for (const QString& name : names) {
        writeFile(db.filePath(name), "//Brackwen Account Management\r\n[alice]\r\nPassword=x\r\n");
    }
    const int held = ::open(QFile::encodeName(db.filePath(names[1])).constData(), O_RDONLY);
    ASSERT_GE(held, 0);
    ASSERT_EQ(::flock(held, LOCK_EX), 0);

    EXPECT_EQ(exportTo(db, target), std::nullopt);
    ::close(held);
    EXPECT_EQ(db.filesBeside(),
              (QStringList{"sphereacct.scp", "sphereacct.scp.backup", "sphereacct.scp.bak123",
                           "sphereacct.scp.partial-Held00", "sphereacct.scp.partial-longer1"}));
}

} // namespace

#include "cli/CommandLine.h"
#include "data/Database.h"
#include "support/ExchangeTestFiles.h"
#include "support/TestDatabase.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <gtest/gtest.h>

using namespace brackwen;
using namespace brackwen::test;

namespace {

constexpr int kAccounts = 60000;
// The write into the database file at which the import is killed.
constexpr int kKillAtWrite = 5;

// A digest of every value of every row, in ID order.
QByteArray tableDigest(Database& db)
{
    QCryptographicHash hash(QCryptographicHash::Sha256);
    db.execute(QStringLiteral("SELECT * FROM Accounts ORDER BY ID"), {},
               [&hash](const QVariantList& row) {
                   for (const QVariant& value : row) {
                       hash.addData(value.isNull() ? QByteArray("\x01null")
                                                   : value.toString().toUtf8() + '\0');
                   }
               });
    return hash.result();
}

QString commandLineProgram()
{
    return QStringLiteral(BRACKWEN_CLI_PATH);
}

// The import runs as the command-line program under strace, which kills it
// with SIGKILL at its fifth write into the database file: a point counted in
// the program's own steps, the same on a fast machine and a slow one, by which
// the import has changed the file itself. The database must
// come back as it was before, and sound; the copy from before the last import
// that did store stays as it was, and no part of the killed import's copy is
// left behind.
TEST(KilledImport, LeavesTheDatabaseUnchangedAndSound)
{
    ASSERT_TRUE(QFileInfo(commandLineProgram()).isExecutable())
        << "build the brackwen-cli target first: " << commandLineProgram().toStdString();
    const QString strace = QStandardPaths::findExecutable(QStringLiteral("strace"));
    ASSERT_FALSE(strace.isEmpty()) << "strace is not installed (Debian package strace)";
    TestDatabase db;
    QByteArray file;
    {
        const std::shared_ptr<Database> open = db.open();
        Transaction transaction(*open);
        for (int i = 0; i < kAccounts; ++i) {
            const QString name = QStringLiteral("user%1").arg(i);
            open->execute(QStringLiteral("INSERT INTO Accounts (Username, Password, plevel, "
                                         "ustatus, Lang) VALUES (?, ?, ?, ?, ?)"),
                          {name, QStringLiteral("old"), 1, 8, QStringLiteral("ENU")});
            file += "[" + name.toLatin1() + "]\r\nPASSWORD=new\r\nPLEVEL=GM\r\nJAIL=1\r\n";
        }
        transaction.commit();
    }
    QByteArray before;
    {
        const std::shared_ptr<Database> open = db.open();
        before = tableDigest(*open);
    }
    const QByteArray fileBefore = readFile(db.path());
    const QString accountFile = db.filePath(QStringLiteral("big.scp"));
    writeFile(accountFile, file);
    const QString olderCopy = db.path() + QStringLiteral(".before-import");
    writeFile(olderCopy, "the copy from before the last import");

    // strace counts the writes into the database file itself (not its
    // journal, nor the copy from before the import): the first ones come when
    // the engine's page cache overflows, long before the import commits.
    QProcess import;
    import.setProgram(strace);
    import.setArguments({QStringLiteral("-f"), QStringLiteral("-qq"), QStringLiteral("-o"),
                         QStringLiteral("/dev/null"), QStringLiteral("-P"), db.path(),
                         QStringLiteral("-e"), QStringLiteral("trace=pwrite64"),
                         QStringLiteral("-e"),
                         QStringLiteral("inject=pwrite64:signal=KILL:when=%1").arg(kKillAtWrite),
                         commandLineProgram(), QStringLiteral("import"), db.path(), accountFile});
    import.start();
    ASSERT_TRUE(import.waitForStarted());
    ASSERT_TRUE(import.waitForFinished(120000));

    // Killed midway: the database file holds some of the import's pages, and
    // its rollback journal is there to undo them.
    const QString journal = db.path() + QStringLiteral("-journal");
    ASSERT_TRUE(QFileInfo(journal).size() > 0) << "the import was not killed while it wrote";
    ASSERT_NE(readFile(db.path()), fileBefore) << "the import had not written into the file";

    const std::shared_ptr<Database> reopened = db.open();
    QString integrity;
    reopened->execute(
        QStringLiteral("PRAGMA integrity_check"), {},
        [&integrity](const QVariantList& row) { integrity += row.value(0).toString(); });
    EXPECT_EQ(integrity, QStringLiteral("ok"));
    EXPECT_EQ(tableDigest(*reopened), before);
    EXPECT_EQ(readFile(olderCopy), QByteArray("the copy from before the last import"));
    EXPECT_EQ(db.filesBeside(), (QStringList{"accounts.db.before-import", "big.scp"}));
}

} // namespace

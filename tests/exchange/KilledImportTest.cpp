#include "cli/CommandLine.h"
#include "data/Database.h"
#include "support/TestDatabase.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QThread>
#include <gtest/gtest.h>

using namespace brackwen;
using namespace brackwen::test;

namespace {

constexpr int kAccounts = 60000;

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

// The import runs as the command-line program and is killed with SIGKILL while
// it writes; the database must come back as it was before, and sound.
TEST(KilledImport, LeavesTheDatabaseUnchangedAndSound)
{
    ASSERT_TRUE(QFileInfo(commandLineProgram()).isExecutable())
        << "build the brackwen-cli target first: " << commandLineProgram().toStdString();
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
    const QString accountFile = db.filePath(QStringLiteral("big.scp"));
    {
        QFile out(accountFile);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(file);
    }

    QProcess import;
    import.setProgram(commandLineProgram());
    import.setArguments({QStringLiteral("import"), db.path(), accountFile});
    import.start();
    ASSERT_TRUE(import.waitForStarted());

    // Wait until the import has begun to change the file (its rollback journal
    // exists), then let it write for a while longer.
    const QString journal = db.path() + QStringLiteral("-journal");
    QElapsedTimer waiting;
    waiting.start();
    while (!QFileInfo::exists(journal) && import.state() == QProcess::Running &&
           waiting.elapsed() < 60000) {
        QThread::msleep(5);
    }
    QThread::msleep(300);
    ASSERT_EQ(import.state(), QProcess::Running) << "the import ended before it could be killed";
    import.kill(); // SIGKILL
    ASSERT_TRUE(import.waitForFinished());
    EXPECT_EQ(import.exitStatus(), QProcess::CrashExit);

    const std::shared_ptr<Database> reopened = db.open();
    QString integrity;
    reopened->execute(
        QStringLiteral("PRAGMA integrity_check"), {},
        [&integrity](const QVariantList& row) { integrity += row.value(0).toString(); });
    EXPECT_EQ(integrity, QStringLiteral("ok"));
    EXPECT_EQ(tableDigest(*reopened), before);
}

} // namespace

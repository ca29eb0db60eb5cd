// The changes file: the sync's sections added, other programs' sections kept,
// replaced in one step and only when unchanged since it was read.
#include "sync/ChangesFile.h"

#include "exchange/AccountFileSource.h"
#include "support/ExchangeTestFiles.h"
#include "sync/ServerAccounts.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <sys/stat.h>

using namespace brackwen;
using namespace brackwen::test;

namespace {

QByteArray aSection()
{
    SyncValues values;
    values.plevel = 4;
    values.jailed = false;
    values.blocked = true;
    values.password = QStringLiteral("secret");
    return changesSection(QStringLiteral("Morgana"), kSentFields, values, "\r\n");
}

TEST(ChangesFile, WritesSectionsInTheServersOwnForm)
{
    EXPECT_EQ(aSection(), QByteArray("[Morgana]\r\nPLEVEL=GM\r\nJAIL=0\r\nBLOCK=1\r\n"
                                     "PASSWORD=secret\r\n"));
    SyncValues values;
    values.jailed = true;
    EXPECT_EQ(changesSection(QStringLiteral("bob"), fieldBit(SyncField::Jailed), values, "\n"),
              QByteArray("[bob]\nJAIL=1\n"));
}

TEST(ChangesFile, PutsItsSectionsAfterWhatWaitsAndBeforeTheEnd)
{
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("sphereacct.scp"));
    const QByteArray waiting = "// header\r\n[newbie]\r\nPASSWORD=abc";
    const QByteArray after = "[EOF]\r\n[not read]\r\n";
    writeFile(path, waiting + "\r\n" + after);
    ChangesFile file(path);
    file.read();
    ServerAccounts view;
    AccountFileSource source = AccountFileSource::fromBytes(file.content());
    file.setInsertAt(view.applyChanges(source));
    ASSERT_TRUE(file.replace(aSection(), "\r\n"));
    EXPECT_EQ(readFile(path), waiting + "\r\n" + aSection() + after);

    // A file without a line end at its end gets one before the sections.
    writeFile(path, waiting);
    file.read();
    ASSERT_TRUE(file.replace(aSection(), "\r\n"));
    EXPECT_EQ(readFile(path), waiting + "\r\n" + aSection());
}

TEST(ChangesFile, StartsAMissingFileWithTheServersHeaderForItsOwnerOnly)
{
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("sphereacct.scp"));
    ChangesFile file(path);
    file.read();
    EXPECT_FALSE(file.exists());
    ASSERT_TRUE(file.replace(aSection(), "\n"));
    const QByteArray written = readFile(path);
    EXPECT_TRUE(written.startsWith("// Accounts are periodically moved to the sphereaccu.scp "
                                   "file.\n"));
    EXPECT_TRUE(written.endsWith(aSection()));
    struct stat info = {};
    ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600U);
}

TEST(ChangesFile, IsNotReplacedWhenItChangedSinceItWasRead)
{
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("sphereacct.scp"));
    writeFile(path, "[newbie]\nPASSWORD=abc\n");
    ChangesFile file(path);
    file.read();
    // The server's save empties it meanwhile.
    writeFile(path, "// emptied\n");
    EXPECT_FALSE(file.unchanged());
    EXPECT_FALSE(file.replace(aSection(), "\n"));
    EXPECT_EQ(readFile(path), QByteArray("// emptied\n"));
    EXPECT_EQ(QDir(folder.path()).entryList(QDir::Files).size(), 1);
}

} // namespace

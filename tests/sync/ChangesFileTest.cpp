// The changes file: the sync's sections appended, other programs' sections
// kept, nothing but a regular file of the folder written.
#include "sync/ChangesFile.h"

#include "exchange/AccountFileSource.h"
#include "exchange/ExchangeError.h"
#include "support/ExchangeTestFiles.h"
#include "sync/ServerAccounts.h"
#include "sync/ServerFileRules.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <functional>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace brackwen;
using namespace brackwen::test;

namespace {

// Builds one section with every field of kSentFields set, so the tests below can compare whole
// sections byte for byte; level 4 is written by name as GM, as the first expectation shows.
QByteArray aSection()
{
    SyncValues values;
    values.plevel = 4;
    values.jailed = false;
    values.blocked = true;
    values.password = QStringLiteral("secret");
    return changesSection(QStringLiteral("Morgana"), kSentFields, values, "\r\n");
}

// The header is the account name in brackets, and every line ends with the separator passed in, so
// the CRLF and LF forms differ only in that; only fields whose bit is in the mask appear, as the
// second call with just the jailed bit shows.
TEST(ChangesFile, WritesSectionsInTheServersOwnForm)
{
    EXPECT_EQ(aSection(), QByteArray("[Morgana]\r\nPLEVEL=GM\r\nJAIL=0\r\nBLOCK=1\r\n"
                                     "PASSWORD=secret\r\n"));
    SyncValues values;
    values.jailed = true;
    EXPECT_EQ(changesSection(QStringLiteral("bob"), fieldBit(SyncField::Jailed), values, "\n"),
              QByteArray("[bob]\nJAIL=1\n"));
}

TEST(ChangesFile, CarriesPlayValuesOnlyWhereTheyAreSet)
{
    SyncValues values;
    values.password = QStringLiteral("pw");
    values.totalConnectTime = 9120;
    values.lastConnectDate = 1733000000;
    // The address is held as one 32-bit number with the first part in the high byte, so 0x7F000001
    // is written back as 127.0.0.1.
    values.lastIP = 0x7F000001;
    values.lang = QStringLiteral("ENU");
    // With every field asked for, the level, jail and block lines appear even at their defaults
    // (level 0 written as Player, flags as 0), while connect time, last date, address and language
    // appear only when set; the second call sets none of those, so it ends after PASSWORD.
    EXPECT_EQ(changesSection(QStringLiteral("ann"), kAllFields, values, "\n"),
              QByteArray("[ann]\nPLEVEL=Player\nJAIL=0\nBLOCK=0\nPASSWORD=pw\n"
                         "TOTALCONNECTTIME=9120\nLASTCONNECTDATE=") +
                  serverDateText(values.lastConnectDate) + "\nLASTIP=127.0.0.1\nLANG=ENU\n");
    SyncValues none;
    none.password = QStringLiteral("pw");
    EXPECT_EQ(changesSection(QStringLiteral("ann"), kAllFields, none, "\n"),
              QByteArray("[ann]\nPLEVEL=Player\nJAIL=0\nBLOCK=0\nPASSWORD=pw\n"));
}

TEST(ChangesFile, AppendsAfterWhatWaitsOnALineOfItsOwn)
{
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("sphereacct.scp"));
    // The full file is handed to append as the model for a changes file it has to create; here the
    // changes file already exists.
    const QString full = folder.filePath(QStringLiteral("sphereaccu.scp"));
    writeFile(full, "// full\n");
    // The waiting text has no line break at its end, so the sync's section must not be glued onto
    // its last line.
    const QByteArray waiting = "// header\r\n[newbie]\r\nPASSWORD=abc";
    writeFile(path, waiting);
    ChangesFile file(path);
    file.read();
    // A registration page appends between the read and the sync's write:
    // its section stays, and the sync's comes after it.
    const QByteArray page = "\r\n[late]\r\nPASSWORD=xyz";
    QFile appender(path);
    ASSERT_TRUE(appender.open(QIODevice::Append));
    appender.write(page);
    appender.close();
    // unchanged() compares the file as it is now with what read() saw, so the page's late append
    // is noticed.
    EXPECT_FALSE(file.unchanged());
    // The page's text is kept, and a CRLF is added to close its last line before the sync's
    // section; an empty return is what a successful append gives here.
    EXPECT_TRUE(file.append(aSection(), "\r\n", full).isEmpty());
    const QByteArray written = readFile(path);
    EXPECT_TRUE(written.startsWith(waiting + page + "\r\n")) << written.constData();
    // Read again, the sync's own sections are told from the others.
    file.read();
    // After a fresh read the file is split into the sync's own sections and everything else, and
    // the CRLF added to close the page's line counts with the others.
    EXPECT_EQ(file.othersContent(), waiting + page + "\r\n");
    EXPECT_EQ(file.ownContent(), aSection());
    // Another program appends after them: its section is no longer the sync's.
    appender.open(QIODevice::Append);
    // A section written after the sync's is counted with the others, while the sync's own section
    // is still recognised even though it is no longer last.
    appender.write("[later]\r\nPASSWORD=abc\r\n");
    appender.close();
    file.read();
    EXPECT_EQ(file.ownContent(), aSection());
    EXPECT_EQ(file.othersContent(), waiting + page + "\r\n[later]\r\nPASSWORD=abc\r\n");
}

TEST(ChangesFile, TellsWhenTheServersReadingEndsBeforeTheEnd)
{
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("sphereacct.scp"));
    // The [EOF] header makes the server stop reading there, so any section appended after it would
    // never be applied.
    writeFile(path, "[newbie]\nPASSWORD=abc\n[EOF]\n");
    ChangesFile file(path);
    file.read();
    ServerAccounts view;
    AccountFileSource source = AccountFileSource::fromBytes(file.content());
    // applyChanges reports where its reading of the changes stopped, and readingEndsEarly is true
    // while that point lies before the file's end.
    file.setReadingEnd(view.applyChanges(source));
    EXPECT_TRUE(file.readingEndsEarly());
    // Once the file is rewritten without the header and read again, the earlier reading end no
    // longer counts, so the check is false until setReadingEnd is called again.
    writeFile(path, "[newbie]\nPASSWORD=abc\n");
    file.read();
    EXPECT_FALSE(file.readingEndsEarly());
}

TEST(ChangesFile, MakesAMissingFileForTheServersUserWithItsHeader)
{
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("sphereacct.scp"));
    const QString full = folder.filePath(QStringLiteral("sphereaccu.scp"));
    writeFile(full, "// full\n");
    // Fixing the full file at 0644 makes the expected mode of the created file independent of the
    // umask.
    ASSERT_EQ(::chmod(QFile::encodeName(full).constData(), 0644), 0);
    // Only root may change a file's owner, so the owner and group checks run only then.
    const bool root = ::geteuid() == 0;
    if (root) {
        // The server runs as another user, the sync as root.
        ASSERT_EQ(::chown(QFile::encodeName(full).constData(), 4321, 4322), 0);
    }
    ChangesFile file(path);
    file.read();
    // The changes file is missing, so append has to create it.
    EXPECT_FALSE(file.exists());
    EXPECT_TRUE(file.append(aSection(), "\n", full).isEmpty());
    const QByteArray written = readFile(path);
    // A created file starts with a header comment line, and the sync's section follows it.
    EXPECT_TRUE(written.startsWith("// Accounts are periodically moved to the sphereaccu.scp "
                                   "file.\n"));
    file.read();
    EXPECT_EQ(file.ownContent(), aSection());
    struct stat info = {};
    // The full file's 0644 with the read bit for other users removed gives 0640.
    ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &info), 0);
    // The full file's permissions without any for other users.
    EXPECT_EQ(info.st_mode & 0777, 0640U);
    if (root) {
        EXPECT_EQ(info.st_uid, 4321U);
        EXPECT_EQ(info.st_gid, 4322U);
    }
}

struct PlantedFile
{
    // what labels a failure; plant puts something other than a regular file at path, using target
    // as the place a link points to.
    const char* what;
    std::function<void(const QString& path, const QString& target)> plant;
};

class ChangesFilePlanted : public ::testing::TestWithParam<PlantedFile>
{
};

// Nothing but a regular file of the folder is read or written: a link is not
// followed (passwords would go wherever it points), a FIFO never waited on.
TEST_P(ChangesFilePlanted, IsRefusedAndLeftAlone)
{
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("sphereacct.scp"));
    const QString target = folder.filePath(QStringLiteral("elsewhere"));
    writeFile(target, "precious\n");
    GetParam().plant(path, target);
    ChangesFile file(path);
    // Both read and append must throw rather than follow or wait, and append is even given the
    // target as its full file and must still leave it untouched.
    EXPECT_THROW(file.read(), ExchangeError) << GetParam().what;
    EXPECT_THROW(file.append(aSection(), "\n", target), ExchangeError) << GetParam().what;
    EXPECT_EQ(readFile(target), QByteArray("precious\n"));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ChangesFilePlanted,
    ::testing::Values(PlantedFile{"link to a file",
                                  [](const QString& path, const QString& target) {
                                      // A link to an existing regular file: if it were followed,
                                      // the sync would read and write the target.
                                      ASSERT_TRUE(QFile::link(target, path));
                                  }},
                      PlantedFile{"dangling link",
                                  [](const QString& path, const QString& target) {
                                      // A link whose target does not exist must be refused just
                                      // like a live one.
                                      ASSERT_TRUE(
                                          QFile::link(target + QStringLiteral(".none"), path));
                                  }},
                      PlantedFile{"FIFO",
                                  [](const QString& path, const QString&) {
                                      // Opening a FIFO for reading would block until some writer
                                      // appeared.
                                      ASSERT_EQ(::mkfifo(QFile::encodeName(path).constData(), 0600),
                                                0);
                                  }},
                      PlantedFile{"folder", [](const QString& path, const QString&) {
                                      // A folder of that name is neither read nor replaced.
                                      ASSERT_TRUE(QDir().mkdir(path));
                                  }}));

} // namespace

// Export refuses what would lose the operator's data, through the engine: the
// database file and its rows are compared before and after each refusal.
#include "support/ExchangeTestFiles.h"
#include "support/TestDatabase.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <functional>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace brackwen;
using namespace brackwen::test;

namespace {

// An older database made before names were unique: its index allows twins.
void dropUniqueNames(const TestDatabase& db)
{
    db.open()->executeScript(QStringLiteral("DROP INDEX AccountsByUsername; CREATE INDEX "
                                            "AccountsByUsername ON Accounts (Username)"));
}

struct TargetCase
{
    const char* name;
    // Makes the target in the test's folder from the database's path; returns it.
    std::function<QString(const TestDatabase&)> make;
    const char* reason;
};

std::ostream& operator<<(std::ostream& os, const TargetCase& c)
{
    return os << c.name;
}

class ExportTarget : public ::testing::TestWithParam<TargetCase>
{
};

// A target that is the database or no regular file is refused before anything
// is written: the database file keeps every byte, the target stays what it was.
TEST_P(ExportTarget, IsRefusedBeforeAnythingIsWritten)
{
    TestDatabase db(guardAccounts());
    const QByteArray databaseBytes = db.fileBytes();
    const QString target = GetParam().make(db);
    const QFileInfo before(target);

    const std::optional<QString> refusal = exportTo(db, target);
    ASSERT_TRUE(refusal.has_value());
    EXPECT_TRUE(refusal->startsWith(QStringLiteral("The account file \"%1\" cannot be written: ")
                                        .arg(QDir::toNativeSeparators(target))))
        << refusal->toStdString();
    EXPECT_TRUE(refusal->contains(QLatin1String(GetParam().reason))) << refusal->toStdString();

    EXPECT_EQ(db.fileBytes(), databaseBytes);
    EXPECT_EQ(db.rowCount(), 3);
    const QFileInfo after(target);
    EXPECT_EQ(after.isSymLink(), before.isSymLink());
    EXPECT_EQ(after.isFile(), before.isFile());
    EXPECT_EQ(after.isDir(), before.isDir());
    // No new file was left beside the target.
    for (const QString& name : QDir(db.folder()).entryList(QDir::Files | QDir::System)) {
        EXPECT_FALSE(name.startsWith(QFileInfo(target).fileName() + u'.'))
            << "left " << name.toStdString();
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ExportTarget,
    ::testing::Values(
        TargetCase{"TheDatabaseItself", [](const TestDatabase& db) { return db.path(); },
                   "it is the open account database itself"},
        TargetCase{"ASymbolicLinkToTheDatabase",
                   [](const TestDatabase& db) {
                       const QString link = db.filePath(QStringLiteral("accounts.scp"));
                       EXPECT_TRUE(QFile::link(db.path(), link));
                       return link;
                   },
                   "it is the open account database itself"},
        TargetCase{"AHardLinkToTheDatabase",
                   [](const TestDatabase& db) {
                       const QString link = db.filePath(QStringLiteral("accounts.scp"));
                       EXPECT_EQ(::link(QFile::encodeName(db.path()).constData(),
                                        QFile::encodeName(link).constData()),
                                 0);
                       return link;
                   },
                   "it is the open account database itself"},
        TargetCase{"TheDatabaseJournal",
                   [](const TestDatabase& db) { return db.path() + QStringLiteral("-journal"); },
                   "it is a file the open account database keeps beside itself while it writes"},
        TargetCase{"TheDatabaseWriteAheadLog",
                   [](const TestDatabase& db) { return db.path() + QStringLiteral("-wal"); },
                   "it is a file the open account database keeps beside itself while it writes"},
        TargetCase{"ASymbolicLinkToTheDatabaseSharedMemory",
                   [](const TestDatabase& db) {
                       const QString link = db.filePath(QStringLiteral("accounts.scp"));
                       EXPECT_TRUE(QFile::link(db.path() + QStringLiteral("-shm"), link));
                       return link;
                   },
                   "it is a file the open account database keeps beside itself while it writes"},
        TargetCase{"AFolder", [](const TestDatabase& db) { return db.folder(); }, "it is a folder"},
        TargetCase{"AFifo",
                   [](const TestDatabase& db) {
                       return makeFifo(db.filePath(QStringLiteral("pipe.scp")));
                   },
                   "it is not a regular file"},
        TargetCase{"ASymbolicLinkToAFifo",
                   [](const TestDatabase& db) {
                       makeFifo(db.filePath(QStringLiteral("pipe")));
                       const QString link = db.filePath(QStringLiteral("pipe.scp"));
                       EXPECT_TRUE(QFile::link(db.filePath(QStringLiteral("pipe")), link));
                       return link;
                   },
                   "it is not a regular file"}),
    [](const ::testing::TestParamInfo<TargetCase>& p) { return p.param.name; });

// The new file takes the place of the old one with its permission bits, and
// its owner and group where the program may set them (root may; others keep
// their own).
TEST(ExportTarget, AReplacedFileKeepsItsPermissionsOwnerAndGroup)
{
    TestDatabase db(guardAccounts());
    const QString path = db.filePath(QStringLiteral("server/sphereacct.scp"));
    ASSERT_TRUE(QDir().mkdir(db.filePath(QStringLiteral("server"))));
    writeFile(path, "old content");
    const QByteArray name = QFile::encodeName(path);
    ASSERT_EQ(::chmod(name.constData(), 0604), 0);
    const bool root = ::geteuid() == 0;
    const uid_t owner = root ? 65534 : ::geteuid();
    const gid_t group = root ? 65534 : ::getegid();
    if (root) {
        ASSERT_EQ(::chown(name.constData(), owner, group), 0);
    }
    // Reached through a symbolic link: the link stays, its file is replaced.
    const QString link = db.filePath(QStringLiteral("accounts.scp"));
    ASSERT_TRUE(QFile::link(path, link));

    EXPECT_EQ(exportTo(db, link), std::nullopt);
    EXPECT_TRUE(readFile(path).contains("[carol]"));
    EXPECT_TRUE(QFileInfo(link).isSymLink());
    struct stat status = {};
    ASSERT_EQ(::stat(name.constData(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, 0604u);
    EXPECT_EQ(status.st_uid, owner);
    EXPECT_EQ(status.st_gid, group);
    EXPECT_EQ(QDir(db.filePath(QStringLiteral("server"))).entryList(QDir::Files),
              QStringList{"sphereacct.scp"});
}

// A new file holds every account's password in clear: it is its owner's
// alone, whatever the umask.
TEST(ExportTarget, ANewFileIsItsOwnersAlone)
{
    TestDatabase db(guardAccounts());
    const QString path = db.filePath(QStringLiteral("sphereacct.scp"));
    const mode_t umask = ::umask(022);
    const std::optional<QString> refusal = exportTo(db, path);
    ::umask(umask);
    ASSERT_EQ(refusal, std::nullopt);
    struct stat status = {};
    ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, 0600u);
}

// How a symbolic link in a folder is made for a case, where another user (the
// user nobody) may own the link or the folder.
struct LinkCase
{
    const char* name;
    bool sharedFolder; // sticky and writable by every user, as /tmp
    bool folderOfAnother;
    bool linkOfAnother;
    bool linkToAFolder; // the link is a folder on the way, not the file itself
    bool followed;      // as the system's protection of shared folders decides
};

std::ostream& operator<<(std::ostream& os, const LinkCase& c)
{
    return os << c.name;
}

class LinkInAFolder : public ::testing::TestWithParam<LinkCase>
{
};

// Another user's link in a shared folder (/tmp/out.scp -> ~/.profile) is
// refused, as the system refuses to follow it: an export must not replace a
// file the link's maker chose. Links the system follows are followed.
TEST_P(LinkInAFolder, IsFollowedOnlyAsTheSystemWould)
{
    const LinkCase& c = GetParam();
    constexpr uid_t kNobody = 65534;
    if ((c.folderOfAnother || c.linkOfAnother) && ::geteuid() != 0) {
        GTEST_SKIP() << "only root can make a file of another user";
    }
    TestDatabase db(guardAccounts());
    const QString folder = db.filePath(QStringLiteral("shared"));
    const QString victims = db.filePath(QStringLiteral("home"));
    ASSERT_TRUE(QDir().mkdir(folder));
    ASSERT_TRUE(QDir().mkdir(victims));
    const QString victim = victims + QStringLiteral("/sphereacct.scp");
    writeFile(victim, "the victim's own file");
    const QString link =
        folder + (c.linkToAFolder ? QStringLiteral("/server") : QStringLiteral("/sphereacct.scp"));
    ASSERT_TRUE(QFile::link(c.linkToAFolder ? victims : victim, link));
    const QByteArray folderName = QFile::encodeName(folder);
    ASSERT_EQ(::chmod(folderName.constData(), c.sharedFolder ? 01777 : 0755), 0);
    if (c.folderOfAnother) {
        ASSERT_EQ(::chown(folderName.constData(), kNobody, kNobody), 0);
    }
    if (c.linkOfAnother) {
        ASSERT_EQ(::lchown(QFile::encodeName(link).constData(), kNobody, kNobody), 0);
    }
    const QString target = c.linkToAFolder ? link + QStringLiteral("/sphereacct.scp") : link;

    const std::optional<QString> refusal = exportTo(db, target);
    if (c.followed) {
        EXPECT_EQ(refusal, std::nullopt);
        EXPECT_TRUE(readFile(victim).contains("[carol]"));
    } else {
        ASSERT_TRUE(refusal.has_value());
        EXPECT_EQ(*refusal,
                  QStringLiteral("The account file \"%1\" cannot be written: \"%2\" is a symbolic "
                                 "link that another user put into the shared folder \"%3\", which "
                                 "is not followed: it could lead to any of your files. Remove the "
                                 "link or choose another file.")
                      .arg(target, link, folder));
        EXPECT_EQ(readFile(victim), QByteArray("the victim's own file"));
    }
    EXPECT_EQ(QDir(victims).entryList(QDir::Files), QStringList{"sphereacct.scp"});
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LinkInAFolder,
    ::testing::Values(LinkCase{"AnotherUsersLinkInASharedFolder", true, false, true, false, false},
                      LinkCase{"AnotherUsersFolderLinkOnTheWay", true, false, true, true, false},
                      LinkCase{"OwnLinkInASharedFolder", true, false, false, false, true},
                      LinkCase{"TheFolderOwnersLinkInASharedFolder", true, true, true, false, true},
                      LinkCase{"AnotherUsersLinkInAPrivateFolder", false, false, true, false,
                               true}),
    [](const ::testing::TestParamInfo<LinkCase>& p) { return p.param.name; });

// Accounts the server could not keep stop the export with a list by ID: no
// name (Null or empty), and names that differ only in case.
TEST(ExportRefusal, ListsNamelessAccountsAndNamesDifferingOnlyInCaseByID)
{
    TestDatabase db;
    dropUniqueNames(db);
    db.insert(accountRow(QStringLiteral("Twin")));                                   // ID 1
    db.insert(accountRow(QStringLiteral("alice")));                                  // ID 2
    db.insert({{QStringLiteral("Password"), QStringLiteral("left by Create New")}}); // ID 3
    db.insert(accountRow(QStringLiteral("twin")));                                   // ID 4
    db.insert(accountRow(QString()));                                                // ID 5
    db.insert(accountRow(QStringLiteral("TWIN")));                                   // ID 6
    const QString path = db.filePath(QStringLiteral("out.scp"));
    writeFile(path, "old content");

    const std::optional<QString> refusal = exportTo(db, path);
    ASSERT_TRUE(refusal.has_value());
    EXPECT_EQ(*refusal, QStringLiteral("The account file was not written. These accounts have no "
                                       "name, so the server would drop them; give each a name:\r\n"
                                       "ID 3\r\nID 5\r\n"
                                       "These accounts have names that differ only in case, which "
                                       "the server takes for one account; rename all but one of "
                                       "each:\r\n"
                                       "ID 1 (Twin), ID 4 (twin), ID 6 (TWIN)"));
    EXPECT_EQ(readFile(path), QByteArray("old content"));
}

// Names the server would keep otherwise: "Zoë" and "ZOË" would both become
// one account "Zo", "Bob Smith" an account "Bob".
TEST(ExportRefusal, ListsNamesTheServerWouldCutDownOrRefuse)
{
    TestDatabase db;
    dropUniqueNames(db);
    db.insert(accountRow(QStringLiteral("Zoë")));        // ID 1
    db.insert(accountRow(QStringLiteral("ZOË")));        // ID 2
    db.insert(accountRow(QStringLiteral("Bob Smith")));  // ID 3
    db.insert(accountRow(QStringLiteral("O'Malley")));   // ID 4, kept as it is
    db.insert(accountRow(QStringLiteral("Accountant"))); // ID 5
    db.insert(accountRow(QString(30, u'a')));            // ID 6
    const QString path = db.filePath(QStringLiteral("out.scp"));
    const std::optional<QString> refusal = exportTo(db, path);
    ASSERT_TRUE(refusal.has_value());
    const QStringList lines = refusal->split(QStringLiteral("\r\n"));
    ASSERT_EQ(lines.size(), 6) << refusal->toStdString();
    for (int id : {1, 2, 3, 5, 6}) {
        EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [id](const QString& line) {
            return line.startsWith(QStringLiteral("ID %1 (").arg(id));
        })) << id;
    }
    EXPECT_FALSE(refusal->contains(QStringLiteral("O'Malley")));
    EXPECT_FALSE(QFile::exists(path));
}

TEST(ExportRefusal, ListsTheFirstTwentyAccountsThenCountsTheRest)
{
    TestDatabase db;
    for (int i = 0; i < 25; ++i) {
        db.insert(accountRow(QStringLiteral("user%1").arg(i), QStringLiteral("line\nbreak")));
    }
    const std::optional<QString> refusal = exportTo(db, db.filePath(QStringLiteral("out.scp")));
    ASSERT_TRUE(refusal.has_value());
    const QStringList lines = refusal->split(QStringLiteral("\r\n"));
    ASSERT_EQ(lines.size(), 22);
    EXPECT_EQ(lines[20], QStringLiteral("user19: Password"));
    EXPECT_EQ(lines[21], QStringLiteral("... and 5 more."));
}

} // namespace

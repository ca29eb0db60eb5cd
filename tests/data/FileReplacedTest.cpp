#include "data/Database.h"
#include "data/DatabaseError.h"
#include "data/DatabaseFile.h"
#include "data/RecordSet.h"
#include "data/SessionRegistry.h"
#include "support/TestDatabase.h"

#include <QFile>
#include <gtest/gtest.h>
#include <unistd.h>

namespace brackwen::test {
namespace {

using Code = DatabaseError::Code;

// What another program does to the database file while a connection holds it
// open.
enum class Change
{
    ReplacedByRename, // a new database written beside it and renamed over it
    Deleted,
    MovedAway,
};

struct ChangeCase
{
    const char* name;
    Change change;
    const char* says;
};

void PrintTo(const ChangeCase& c, std::ostream* os)
{
    *os << c.name;
}

// A connection and a record set on a database file that is then moved,
// deleted or replaced. A hard link made beforehand keeps the file the
// connection opened reachable, to show that nothing was written into it.
class FileReplaced : public ::testing::TestWithParam<ChangeCase>
{
protected:
    FileReplaced()
        : file({accountRow(QStringLiteral("alice")), accountRow(QStringLiteral("bob"))}, {},
               Backend::File),
          kept(file.filePath(QStringLiteral("opened.link")))
    {
        db = file.open();
        rs.open(db);
        EXPECT_EQ(
            ::link(QFile::encodeName(file.path()).constData(), QFile::encodeName(kept).constData()),
            0);
        keptBytes = bytesOf(kept);
    }

    static QByteArray bytesOf(const QString& path)
    {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

    void change()
    {
        const QString path = file.path();
        switch (GetParam().change) {
        case Change::ReplacedByRename: {
            TestDatabase newer({accountRow(QStringLiteral("carol"))}, {}, Backend::File);
            const QString beside = path + QStringLiteral(".new");
            ASSERT_TRUE(QFile::copy(newer.path(), beside));
            ASSERT_EQ(::rename(QFile::encodeName(beside).constData(),
                               QFile::encodeName(path).constData()),
                      0);
            break;
        }
        case Change::Deleted:
            ASSERT_TRUE(QFile::remove(path));
            break;
        case Change::MovedAway:
            ASSERT_TRUE(QFile::rename(path, path + QStringLiteral(".moved")));
            break;
        }
        atPath = bytesOf(path);
    }

    // Runs f, which must be refused because the file is not the one opened.
    template <typename F> void expectRefused(F f)
    {
        try {
            f();
            ADD_FAILURE() << "the write went through";
        } catch (const DatabaseError& error) {
            EXPECT_EQ(error.code(), Code::Replaced) << error.message().toStdString();
            EXPECT_TRUE(error.message().contains(GetParam().says)) << error.message().toStdString();
            EXPECT_TRUE(error.message().contains(QLatin1String("nothing was stored")))
                << error.message().toStdString();
        }
    }

    // Neither the file opened nor what is now at its path took a byte.
    void expectNothingWritten()
    {
        EXPECT_EQ(bytesOf(kept), keptBytes);
        EXPECT_EQ(bytesOf(file.path()), atPath);
        const std::shared_ptr<Database> opened = Database::open(kept, std::nullopt);
        QStringList names;
        opened->execute(QStringLiteral("SELECT Username FROM Accounts ORDER BY ID"), {},
                        [&names](const QVariantList& row) { names << row.value(0).toString(); });
        EXPECT_EQ(names, (QStringList{"alice", "bob"}));
    }

    TestDatabase file;
    QString kept;
    QByteArray keptBytes;
    QByteArray atPath;
    std::shared_ptr<Database> db;
    RecordSet rs;
};

TEST_P(FileReplaced, ASavedEditIsRefusedAndStaysPending)
{
    change();
    rs.setValue(u"Email", QStringLiteral("new@example.org"));
    expectRefused([this] { rs.update(); });
    EXPECT_EQ(rs.value(u"Email").toString(), "new@example.org");
    expectNothingWritten();
}

TEST_P(FileReplaced, ATransactionDoesNotBegin)
{
    change();
    expectRefused([this] { Transaction refused(*db); });
    EXPECT_FALSE(db->inTransaction());
    expectNothingWritten();
}

// The file changes while a transaction is under way (an import): the commit
// is refused and the transaction rolled back.
TEST_P(FileReplaced, ATransactionUnderWayDoesNotCommit)
{
    {
        Transaction writing(*db);
        db->execute(QStringLiteral("UPDATE Accounts SET Email = 'x@example.org'"));
        change();
        expectRefused([&writing] { writing.commit(); });
    }
    EXPECT_FALSE(db->inTransaction());
    expectNothingWritten();
}

// The copy made before an import is refused too: an older copy beside the
// path stays as it was.
TEST_P(FileReplaced, NoCopyBeforeImportIsMade)
{
    const QString copy = file.path() + QStringLiteral(".before-import");
    {
        QFile older(copy);
        ASSERT_TRUE(older.open(QIODevice::WriteOnly));
        older.write("an older copy");
    }
    change();
    expectRefused([this] { db->file()->copyBeside(QStringLiteral(".before-import")); });
    EXPECT_EQ(bytesOf(copy), "an older copy");
    expectNothingWritten();
}

// The registry shares one session per file; refreshing it moves it onto the
// file now at the path, in a new epoch, and a file that is gone is reported.
TEST_P(FileReplaced, RefreshingTheSessionReachesWhatIsThereNow)
{
    SessionRegistry registry;
    const ConnectionSettings settings =
        parseConnectionString(buildConnectionString(file.path(), QString()));
    const std::shared_ptr<Session> session = registry.acquire(settings);
    const std::shared_ptr<Database> before = session->connection();
    ASSERT_EQ(registry.acquire(settings), session);
    change();
    EXPECT_TRUE(before->file()->fileReplaced());
    EXPECT_TRUE(session->fileReplaced());
    const quint64 epoch = session->epoch();
    if (GetParam().change != Change::ReplacedByRename) {
        for (const auto& reopen : std::vector<std::function<void()>>{
                 [&] { registry.acquire(settings); }, [&] { session->refresh(); }}) {
            try {
                reopen();
                ADD_FAILURE() << "a session of a file that is gone";
            } catch (const DatabaseError& error) {
                EXPECT_EQ(error.code(), Code::NoSuchFile) << error.message().toStdString();
            }
        }
        EXPECT_EQ(session->connection(), before);
        EXPECT_EQ(session->epoch(), epoch);
        return;
    }
    EXPECT_EQ(registry.acquire(settings), session);
    session->refresh();
    EXPECT_EQ(session->epoch(), epoch + 1);
    EXPECT_NE(session->connection(), before);
    EXPECT_FALSE(session->fileReplaced());
    QStringList names;
    session->database().execute(
        QStringLiteral("SELECT Username FROM Accounts"), {},
        [&names](const QVariantList& row) { names << row.value(0).toString(); });
    EXPECT_EQ(names, QStringList{"carol"});
    EXPECT_EQ(registry.acquire(settings), session);
}

INSTANTIATE_TEST_SUITE_P(
    Changes, FileReplaced,
    ::testing::Values(ChangeCase{"ReplacedByRename", Change::ReplacedByRename, "was replaced"},
                      ChangeCase{"Deleted", Change::Deleted, "was moved or deleted"},
                      ChangeCase{"MovedAway", Change::MovedAway, "was moved or deleted"}),
    [](const ::testing::TestParamInfo<ChangeCase>& c) { return std::string(c.param.name); });

// Another program writing the same file in place is no reason to refuse.
TEST(FileReplacedNot, AWriteByAnotherConnectionToTheSameFile)
{
    TestDatabase file({accountRow(QStringLiteral("alice"))}, {}, Backend::File);
    const std::shared_ptr<Database> mine = file.open();
    const std::shared_ptr<Database> other = file.open();
    other->execute(QStringLiteral("UPDATE Accounts SET Lang = 'DEU'"));
    EXPECT_FALSE(mine->file()->fileReplaced());
    EXPECT_NO_THROW(mine->execute(QStringLiteral("UPDATE Accounts SET Email = 'a@example.org'")));
    EXPECT_NO_THROW({
        Transaction writing(*mine);
        mine->execute(QStringLiteral("UPDATE Accounts SET Age = 30"));
        writing.commit();
    });
}

} // namespace
} // namespace brackwen::test

// The copy of a database file from before an import: made inside the import's
// write lock, put in place only when the import commits, under a name of its
// own per import.
#include "data/Database.h"
#include "exchange/AccountFileScan.h"
#include "exchange/AccountFileSource.h"
#include "exchange/AccountImporter.h"
#include "exchange/ExchangeError.h"
#include "support/ExchangeTestFiles.h"
#include "support/TestDatabase.h"

#include <QStringList>
#include <QThread>
#include <functional>
#include <gtest/gtest.h>
#include <thread>
#include <vector>

using namespace brackwen;
using namespace brackwen::test;

namespace {

const QString kCopySuffix = AccountImporter::copySuffix();
const QByteArray kOlderCopy("the copy from before the last import");

// Every row of the database at path, in ID order, as column name -> value.
std::vector<QVariantMap> rowsOf(const QString& path, const std::optional<QString>& password)
{
    return TestDatabase::rows(*Database::open(path, password));
}

struct FailedImportCase
{
    const char* name;
    // Runs an import of in.scp into db that stores nothing; throws or
    // returns a cancelled result.
    std::function<ImportResult(const TestDatabase& db, const QString& file)> run;
};

std::ostream& operator<<(std::ostream& os, const FailedImportCase& c)
{
    return os << c.name;
}

class ImportCopyOfAFailedImport : public ::testing::TestWithParam<FailedImportCase>
{
};

// An import that stores nothing (refused, cancelled, rolled back) leaves the
// copy from before the last import that did store as it was, and no file of
// its own beside the database.
TEST_P(ImportCopyOfAFailedImport, LeavesTheOlderCopyAsItWas)
{
    TestDatabase db(guardAccounts());
    const auto before = db.rows();
    writeFile(db.path() + kCopySuffix, kOlderCopy);
    const QString file = db.filePath(QStringLiteral("in.scp"));
    try {
        const ImportResult result = GetParam().run(db, file);
        EXPECT_TRUE(result.cancelled);
    } catch (const ExchangeError&) {
    }
    EXPECT_EQ(db.rows(), before);
    EXPECT_EQ(readFile(db.path() + kCopySuffix), kOlderCopy);
    EXPECT_EQ(db.filesBeside(), (QStringList{"accounts.db.before-import", "in.scp"}));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ImportCopyOfAFailedImport,
    ::testing::Values(
        FailedImportCase{"EverySectionRefused",
                         [](const TestDatabase& db, const QString& file) {
                             writeFile(file, "[alice]\r\nPLEVEL=x\r\n[bob]\r\nPLEVEL=99\r\n");
                             return AccountImporter(db.open()).importFile(file);
                         }},
        FailedImportCase{"Cancelled",
                         [](const TestDatabase& db, const QString& file) {
                             writeFile(file, "[alice]\r\nPLEVEL=2\r\n[dave]\r\n");
                             AccountImporter importer(db.open());
                             importer.setProgress([](qint64, qint64) { return false; });
                             return importer.importFile(file);
                         }},
        FailedImportCase{"FileChangedBetweenItsReadings",
                         [](const TestDatabase& db, const QString& file) {
                             writeFile(file, "[alice]\r\nPLEVEL=7\r\n[dave]\r\nPLEVEL=1\r\n");
                             AccountFileSource source(file);
                             const AccountFileScan scan = AccountFileScan::of(source);
                             writeFile(file, "[alice]\r\nPLEVEL=5\r\n[erin]\r\nPLEVEL=1\r\n");
                             return AccountImporter(db.open()).importScanned(source, scan);
                         }}),
    [](const ::testing::TestParamInfo<FailedImportCase>& p) { return p.param.name; });

// Another program's change committed while the import waits for the write
// lock is in the copy: the copy is the database as the import found it, so
// going back with it loses nothing but the import.
TEST(ImportCopy, IsTheDatabaseAsTheImportFoundItInsideItsWriteLock)
{
    TestDatabase db(guardAccounts(), QStringLiteral("s3cr3t-pass"));
    const std::shared_ptr<Database> other = db.open();
    Transaction otherWrite(*other);
    other->execute(QStringLiteral("UPDATE Accounts SET Email = ? WHERE Username = ?"),
                   {QStringLiteral("late@example.org"), QStringLiteral("alice")});
    const std::vector<QVariantMap> expected = [&db] {
        std::vector<QVariantMap> rows = db.rows();
        rows[0][QStringLiteral("Email")] = QStringLiteral("late@example.org");
        return rows;
    }();

    const QString file = db.filePath(QStringLiteral("in.scp"));
    writeFile(file, "[alice]\r\nPLEVEL=7\r\n");
    const std::shared_ptr<Database> importing = db.open();
    ImportResult result;
    std::thread import([&] { result = AccountImporter(importing).importFile(file); });
    // The import meets the other program's write lock and waits for it.
    QThread::msleep(300);
    otherWrite.commit();
    import.join();

    ASSERT_EQ(result.copyPath, db.path() + kCopySuffix);
    EXPECT_EQ(rowsOf(result.copyPath, db.password()), expected);
    EXPECT_EQ(byName(db.rows(), QStringLiteral("alice")).value(QStringLiteral("plevel")), 7);
}

// Imports at once each wait for the write lock as any writer does, and each
// makes its copy under a name of its own: none fails, and the copy left is a
// whole database.
TEST(ImportCopy, ConcurrentImportsEachWaitForTheWriteLock)
{
    constexpr int kImports = 8;
    constexpr int kRounds = 3;
    TestDatabase db(guardAccounts());
    const QString file = db.filePath(QStringLiteral("in.scp"));
    writeFile(file, "[alice]\r\nPLEVEL=7\r\n[bob]\r\nJAIL=1\r\n[dave]\r\n");
    for (int round = 0; round < kRounds; ++round) {
        std::vector<std::shared_ptr<Database>> connections;
        for (int i = 0; i < kImports; ++i) {
            connections.push_back(db.open());
        }
        std::vector<QString> failures(kImports);
        std::vector<std::thread> imports;
        for (int i = 0; i < kImports; ++i) {
            imports.emplace_back([&, i] {
                try {
                    AccountImporter(connections[std::size_t(i)]).importFile(file);
                } catch (const std::exception& error) {
                    failures[std::size_t(i)] = QString::fromLocal8Bit(error.what());
                }
            });
        }
        for (std::thread& import : imports) {
            import.join();
        }
        for (const QString& failure : failures) {
            EXPECT_TRUE(failure.isEmpty()) << "round " << round << ": " << failure.toStdString();
        }
    }
    EXPECT_EQ(db.filesBeside(), (QStringList{"accounts.db.before-import", "in.scp"}));
    // The last import found the database as every earlier one left it.
    EXPECT_EQ(rowsOf(db.path() + kCopySuffix, std::nullopt), rowsOf(db.path(), std::nullopt));
}

} // namespace

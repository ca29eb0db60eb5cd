// The two ways an export reads the accounts (walking the window's record set,
// and reading the table row by row as the command line does) write the same
// file, refuse the same accounts and stop alike.
#include "data/RecordSet.h"
#include "exchange/AccountExporter.h"
#include "exchange/ExchangeError.h"
#include "support/ExchangeTestFiles.h"
#include "support/TestDatabase.h"

#include <QFileInfo>
#include <functional>
#include <gtest/gtest.h>

using namespace brackwen;
using namespace brackwen::test;

namespace {

// Which reading an export takes. Walked hands the exporter an open RecordSet to walk, and Streamed
// hands it the database connection so that it reads the table row by row itself.
enum class Way
{
    Walked,
    Streamed
};

// What an export did: the file's bytes, or the refusal.
struct Outcome
{
    // The bytes of the written file, read back after a successful run; empty when the export is
    // refused.
    QByteArray bytes;
    // The message of the ExchangeError that refused the export; empty when the export succeeds.
    QString refusal;
    qint64 written = 0;
    // Compares all three fields, so the two ways must agree on bytes, refusal and count alike.
    bool operator==(const Outcome& other) const
    {
        return bytes == other.bytes && refusal == other.refusal && written == other.written;
    }
};

// Lets gtest print an Outcome in a failure message; it prints the size of the bytes, not the bytes
// themselves.
std::ostream& operator<<(std::ostream& os, const Outcome& outcome)
{
    return os << outcome.written << " written, refusal \"" << outcome.refusal.toStdString()
              << "\", " << outcome.bytes.size() << " bytes";
}

// Runs one export of db's Accounts in the given way. A refusal arrives as a thrown ExchangeError
// and is caught here, so the caller gets one Outcome either way.
Outcome exportWay(const TestDatabase& db, Way way, const QString& path)
{
    Outcome outcome;
    RecordSet rows;
    // Only the walked way opens the record set; for the streamed way it stays closed and is never
    // handed to the exporter.
    if (way == Way::Walked) {
        rows.open(db.open());
    }
    AccountExporter exporter =
        way == Way::Walked ? AccountExporter(rows, path) : AccountExporter(db.open(), path);
    try {
        // A run that is not cancelled returns true; a refusal throws instead and skips the reads
        // below.
        EXPECT_TRUE(exporter.run());
        outcome.bytes = readFile(path);
        outcome.written = exporter.written();
    } catch (const ExchangeError& error) {
        outcome.refusal = error.message();
        // A refused export must leave no file at all at the path, not a partial one.
        EXPECT_FALSE(QFileInfo::exists(path));
    }
    return outcome;
}

struct TableCase
{
    const char* name;
    // Fills the freshly made, empty test database with the rows of the case.
    std::function<void(const TestDatabase&)> fill;
};

std::ostream& operator<<(std::ostream& os, const TableCase& c)
{
    return os << c.name;
}

class ExportWays : public ::testing::TestWithParam<TableCase>
{
};

TEST_P(ExportWays, WriteTheSameFileOrRefuseTheSameAccounts)
{
    TestDatabase db;
    GetParam().fill(db);
    // Each way writes its own file, so the second export never meets the first one's output at its
    // path.
    const Outcome walked = exportWay(db, Way::Walked, db.filePath(QStringLiteral("walked.scp")));
    const Outcome streamed =
        exportWay(db, Way::Streamed, db.filePath(QStringLiteral("streamed.scp")));
    EXPECT_EQ(streamed, walked);
    // Exactly one of the two is set. A refusal writes nothing, and a success writes at least some
    // bytes, even for the Empty table.
    EXPECT_TRUE(walked.refusal.isEmpty() == !walked.bytes.isEmpty());
}

INSTANTIATE_TEST_SUITE_P(
    Tables, ExportWays,
    ::testing::Values(
        TableCase{"Empty", [](const TestDatabase&) {}},
        TableCase{"VariedValues",
                  [](const TestDatabase& db) {
                      // A row that sets only Username and leaves every other column to the
                      // database.
                      AccountRow nulls{{QStringLiteral("Username"), QStringLiteral("nulls")}};
                      AccountRow frozen =
                          accountRow(QStringLiteral("frozen"), QStringLiteral("pw"), 2, 12);
                      frozen[QStringLiteral("Email")] = QVariant();
                      AccountRow odd = accountRow(QStringLiteral("Zo\u00eb \"Z\""),
                                                  QStringLiteral("  spaced  "), 7, 3);
                      odd[QStringLiteral("Lang")] = QStringLiteral("\u20ac");
                      odd[QStringLiteral("LastConnectDate")] =
                          QStringLiteral("1999-12-31 23:59:59");
                      // 9007199254740993 is 2^53 + 1, which a double cannot hold exactly, so any
                      // pass through a double would change the written value.
                      odd[QStringLiteral("TotalConnectTime")] =
                          QVariant::fromValue<qlonglong>(9007199254740993LL);
                      for (const AccountRow& row :
                           {accountRow(QStringLiteral("Morgana"), QStringLiteral("s3cret"), 4, 6),
                            nulls, frozen, odd}) {
                          db.insert(row);
                      }
                  }},
        TableCase{"TextTheFileCannotCarry",
                  [](const TestDatabase& db) {
                      db.insert(accountRow(QStringLiteral("fine")));
                      db.insert(
                          accountRow(QStringLiteral("\u0141ukasz"), QStringLiteral("has\u0142o")));
                      // The password holds a line break, which the export refuses (see the
                      // FileExchangeCommands test that expects "multi: Password").
                      db.insert(accountRow(QStringLiteral("multi"), QStringLiteral("a\nb")));
                  }},
        TableCase{"NamelessAndTwins",
                  [](const TestDatabase& db) {
                      // After allowTwins, the rows below include names that differ only in case
                      // and one row with no Username.
                      allowTwins(db);
                      db.insert(accountRow(QStringLiteral("Twin")));
                      db.insert(accountRow(QStringLiteral("alice")));
                      db.insert({{QStringLiteral("Password"), QStringLiteral("no name")}});
                      db.insert(accountRow(QStringLiteral("twin")));
                      db.insert(accountRow(QStringLiteral("TWIN")));
                      db.insert(accountRow(QStringLiteral("Bob")));
                      db.insert(accountRow(QStringLiteral("BOB")));
                  }}),
    [](const ::testing::TestParamInfo<TableCase>& p) { return p.param.name; });

class ExportWay : public ::testing::TestWithParam<Way>
{
};

// Progress counts the rows of the table either way; a cancel keeps the old
// file and leaves nothing beside it.
TEST_P(ExportWay, CountsTheRowsAndACancelKeepsTheOldFile)
{
    // Three accounts, so every progress call should report a total of 3.
    TestDatabase db({accountRow(QStringLiteral("a")), accountRow(QStringLiteral("b")),
                     accountRow(QStringLiteral("c"))});
    const QString path = db.filePath(QStringLiteral("out.scp"));
    writeFile(path, "old content");
    RecordSet rows;
    // Opened for both ways; the streamed exporter is given the connection instead and never sees
    // it.
    rows.open(db.open());
    AccountExporter exporter =
        GetParam() == Way::Walked ? AccountExporter(rows, path) : AccountExporter(db.open(), path);
    std::vector<std::pair<qint64, qint64>> calls;
    exporter.setProgress([&calls](qint64 done, qint64 total) {
        calls.emplace_back(done, total);
        // Returns true on the first call (size 1) and false on the second (size 2), so the export
        // is cancelled after two rows.
        return calls.size() < 2;
    });
    // A cancelled run returns false rather than throwing.
    EXPECT_FALSE(exporter.run());
    EXPECT_EQ(calls, (std::vector<std::pair<qint64, qint64>>{{1, 3}, {2, 3}}));
    EXPECT_EQ(readFile(path), QByteArray("old content"));
    // Only the old file remains: the cancelled export leaves no temporary or partial file beside
    // it.
    EXPECT_EQ(db.filesBeside(), QStringList{"out.scp"});
}

INSTANTIATE_TEST_SUITE_P(Ways, ExportWay, ::testing::Values(Way::Walked, Way::Streamed),
                         [](const ::testing::TestParamInfo<Way>& p) {
                             return p.param == Way::Walked ? "Walked" : "Streamed";
                         });

} // namespace

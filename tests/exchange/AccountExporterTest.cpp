/*
 * Tests writing accounts from an open RecordSet into an account text file, and reading that file
 * back with the importer. Each test builds a temporary TestDatabase, opens its rows through
 * OpenRows and runs AccountExporter on a path beside the database. It then compares the file's
 * bytes, the message of the ExchangeError thrown, or the rows the importer stored. Old file
 * contents placed at the path show what a refused, cancelled or successful export does to a file
 * already there.
 */
#include "exchange/AccountExporter.h"

#include "data/RecordSet.h"
#include "exchange/AccountImporter.h"
#include "exchange/ExchangeError.h"
#include "support/ExchangeTestFiles.h"
#include "support/TestDatabase.h"

#include <QDir>
#include <gtest/gtest.h>

using namespace brackwen;
using namespace brackwen::test;

namespace {

// Every export begins with these four CRLF lines, the last two holding a single space; a table
// with no rows gives exactly these bytes.
const QByteArray kHeader("//Brackwen Account Management\r\n//Created from database\r\n \r\n \r\n");

// Keeps a RecordSet opened on a fresh connection of the test database alive for as long as the
// test needs it, so the exporter reads and moves through those rows.
struct OpenRows
{
    explicit OpenRows(const TestDatabase& db) { rows.open(db.open()); }
    RecordSet rows;
};

TEST(AccountExporter, EmptyTableGivesTheFourHeaderLines)
{
    TestDatabase db;
    OpenRows open(db);
    const QString path = db.filePath(QStringLiteral("out.scp"));
    EXPECT_TRUE(AccountExporter(open.rows, path).run());
    EXPECT_EQ(readFile(path), kHeader);
}

TEST(AccountExporter, WritesEveryRowInOrderOverAnOldFileAndStandsOnTheLastRow)
{
    AccountRow nulls{{QStringLiteral("Username"), QStringLiteral("nulls")}};
    AccountRow frozen = accountRow(QStringLiteral("frozen"), QStringLiteral("pw"), 2, 12);
    frozen[QStringLiteral("Email")] = QVariant();
    TestDatabase db(
        {accountRow(QStringLiteral("Morgana"), QStringLiteral("s3cret"), 4, 6), nulls, frozen});
    const QString path = db.filePath(QStringLiteral("out.scp"));
    // The old file is longer than the export, so the byte comparison below fails unless the export
    // replaces the file whole rather than writing over its start.
    writeFile(path, QByteArray(4000, 'x'));
    OpenRows open(db);

    AccountExporter exporter(open.rows, path);
    ASSERT_TRUE(exporter.run());
    EXPECT_EQ(exporter.written(), 3);
    // A row of Nulls gives only its name line and the single-space separator, and frozen's Null
    // Email gives no Email line. Email and the lines after Plevel come from accountRow's defaults,
    // with the fourth argument 6 or 12.
    EXPECT_EQ(readFile(path),
              kHeader + "[Morgana]\r\nPassword=s3cret\r\nEmail=Morgana@example.org\r\nPlevel=4\r\n"
                        "BLOCK=1\r\nJAIL=1\r\nTotalConnectTime=120\r\nLastIP=192.0.2.17\r\n"
                        "LastConnectDate=2024/03/07 21:15:02\r\nLang=ENU\r\n \r\n"
                        "[nulls]\r\n \r\n"
                        "[frozen]\r\nPassword=pw\r\nPlevel=2\r\nBLOCK=1\r\nBLOCK=1\r\n"
                        "TotalConnectTime=120\r\nLastIP=192.0.2.17\r\nLastConnectDate=2024/03/07 "
                        "21:15:02\r\nLang=ENU\r\n \r\n");
    // After the run the record set stands on the last row written: position 3 of the three rows,
    // the one named frozen.
    EXPECT_EQ(open.rows.absolutePosition(), 3);
    EXPECT_EQ(open.rows.value(u"Username"), QStringLiteral("frozen"));
}

TEST(AccountExporter, RefusesAccountsTheFileCannotCarryAndKeepsTheOldFile)
{
    // Łukasz has text beyond ASCII in its name and password, and in the Email accountRow derives
    // from the name; multi has a line break in its password.
    TestDatabase db({accountRow(QStringLiteral("fine")),
                     accountRow(QStringLiteral("Łukasz"), QStringLiteral("hasło")),
                     accountRow(QStringLiteral("multi"), QStringLiteral("a\nb"))});
    const QString path = db.filePath(QStringLiteral("out.scp"));
    writeFile(path, "old content");
    OpenRows open(db);
    try {
        AccountExporter(open.rows, path).run();
        FAIL() << "no refusal";
    } catch (const ExchangeError& error) {
        // Each refused account appears on its own CRLF line as its name, a colon and its refused
        // columns, in row order, and accepted accounts are not named.
        EXPECT_TRUE(
            error.message().contains(QStringLiteral("\r\nŁukasz: Username, Password, Email\r\n")))
            << error.message().toStdString();
        EXPECT_TRUE(error.message().endsWith(QStringLiteral("\r\nmulti: Password")));
        EXPECT_FALSE(error.message().contains(QStringLiteral("fine")));
    }
    EXPECT_EQ(readFile(path), QByteArray("old content"));
    EXPECT_EQ(db.filesBeside(), QStringList{"out.scp"}); // no temporary file left
}

TEST(AccountExporter, ACancelKeepsTheOldFile)
{
    TestDatabase db({accountRow(QStringLiteral("a")), accountRow(QStringLiteral("b"))});
    const QString path = db.filePath(QStringLiteral("out.scp"));
    writeFile(path, "old content");
    OpenRows open(db);
    AccountExporter exporter(open.rows, path);
    std::vector<std::pair<qint64, qint64>> calls;
    // The first call reports one of two rows done; returning false cancels, so run returns false
    // and the file stays as it was.
    exporter.setProgress([&calls](qint64 done, qint64 total) {
        calls.emplace_back(done, total);
        return false;
    });
    EXPECT_FALSE(exporter.run());
    EXPECT_EQ(calls, (std::vector<std::pair<qint64, qint64>>{{1, 2}}));
    EXPECT_EQ(readFile(path), QByteArray("old content"));
    EXPECT_EQ(db.filesBeside(), QStringList{"out.scp"});
}

TEST(AccountExporter, APathThatCannotBeWrittenIsNamedInTheMessage)
{
    TestDatabase db({accountRow(QStringLiteral("a"))});
    OpenRows open(db);
    // Both a folder and a file in a missing folder must fail, with the path in native separators
    // at the start of the message.
    for (const QString& path :
         {db.folder(), db.filePath(QStringLiteral("no such folder/out.scp"))}) {
        try {
            AccountExporter(open.rows, path).run();
            ADD_FAILURE() << "no error for " << path.toStdString();
        } catch (const ExchangeError& error) {
            EXPECT_TRUE(error.message().startsWith(
                QStringLiteral("The account file \"%1\" cannot be written: ")
                    .arg(QDir::toNativeSeparators(path))))
                << error.message().toStdString();
        }
    }
}

TEST(AccountExporter, AClosedRecordSetIsReported)
{
    // A RecordSet never opened, so the path is never reached.
    RecordSet rows;
    EXPECT_THROW(AccountExporter(rows, QStringLiteral("unused.scp")).run(), ExchangeError);
}

TEST(AccountExchange, ExportThenImportKeepsEveryColumnTheFileCarries)
{
    // Values that test the round trip: an apostrophe, a password with spaces at both ends, a Lang
    // beyond ASCII, and a date the file writes in its slash form.
    AccountRow odd = accountRow(QStringLiteral("O'Malley"), QStringLiteral("  spaced  "), 7, 3);
    odd[QStringLiteral("Lang")] = QStringLiteral("€");
    odd[QStringLiteral("LastConnectDate")] = QStringLiteral("1999-12-31 23:59:59");
    TestDatabase source(
        {accountRow(QStringLiteral("alice"), QStringLiteral("pw"), 0, 1), odd,
         accountRow(QStringLiteral("bob"), QStringLiteral("9f6e6800cfae7749"), 4, 5),
         accountRow(QStringLiteral("carol"), QStringLiteral("x"), 2, 7)});
    const QString path = source.filePath(QStringLiteral("all.scp"));
    {
        OpenRows open(source);
        ASSERT_TRUE(AccountExporter(open.rows, path).run());
    }
    TestDatabase target({accountRow(QStringLiteral("carol"), QStringLiteral("old"), 1, 8)});
    const ImportResult result = AccountImporter(target.open()).importFile(path);
    // carol already exists in the target, yet four rows result, so the import updates her row
    // instead of adding a second.
    EXPECT_EQ(result.stored, 4);

    // Only these columns are compared; the others are not written to the file.
    const QStringList carried = {"Username",        "Password", "plevel",
                                 "Email",           "ustatus",  "TotalConnectTime",
                                 "LastConnectDate", "LastIP",   "Lang"};
    const auto targetRows = target.rows();
    ASSERT_EQ(targetRows.size(), 4u);
    for (const QVariantMap& row : source.rows()) {
        const QVariantMap imported =
            byName(targetRows, row.value(QStringLiteral("Username")).toString());
        for (const QString& column : carried) {
            EXPECT_EQ(imported.value(column), row.value(column))
                << row.value(QStringLiteral("Username")).toString().toStdString() << " "
                << column.toStdString();
        }
    }
}

} // namespace

/*
 * Tests the copy of an Access account table into the program's database: test helpers write Jet
 * files of known rows, AccessReader reads them, AccessCopier copies them into a TestDatabase, and
 * each test compares the stored accounts, the copy's report and its history records with what was
 * written. The Versions fixture writes each file into its own temporary folder in the Jet version
 * the test is instantiated with, so each TEST_P of AccessFixture and AccessCopy runs once for Jet3
 * and once for Jet4. AccessConversion runs one case per column type the account table does not
 * expect, in a file written with the helpers' default options.
 */
#include "AccessFixtures.h"
#include "data/Database.h"
#include "data/access/AccessReader.h"
#include "exchange/AccessCopier.h"
#include "exchange/ExchangeError.h"
#include "support/HistoryRecords.h"
#include "support/TestDatabase.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <algorithm>
#include <gtest/gtest.h>

namespace brackwen {
namespace {

// A case's name in the test's name.
template <typename T> std::string caseName(const ::testing::TestParamInfo<T>& param)
{
    // gtest appends this to the test's name, so a case named TextPlevel runs as
    // Cases/AccessConversion.ConvertsExactValuesAndRefusesTheOthers/TextPlevel; names must be
    // unique and hold only letters, digits and underscores.
    return param.param.name;
}

using test::accountCases;
using test::accountJetColumns;
using test::expectedAccount;
using test::JetColumn;
using test::JetDate;
using test::JetFileOptions;
using test::JetTable;
using test::JetType;
using test::JetValue;
using test::JetVersion;
using test::TestDatabase;

// The rows of the cases: enough for many data pages and, in both versions,
// for the indirect usage map.
constexpr int kCaseRows = 20000;

class Versions : public ::testing::TestWithParam<JetVersion>
{
protected:
    // Writes table to old.mdb in the fixture's folder, in the parameter's Jet version, with the
    // database password given (none when empty), and returns the path.
    QString write(const JetTable& table, const QString& password = {})
    {
        const QString path = m_dir.filePath(QStringLiteral("old.mdb"));
        JetFileOptions options;
        options.version = GetParam();
        options.password = password;
        test::writeJetFile(path, table, options);
        return path;
    }
    // Removed with its files when the fixture is destroyed, after each test.
    QTemporaryDir m_dir;
};

std::string versionName(const ::testing::TestParamInfo<JetVersion>& info)
{
    // The suffix of each instantiated test's name, as in
    // Versions/AccessCopy.ACancelLeavesTheTargetAsItWas/Jet3.
    return info.param == JetVersion::Jet3 ? "Jet3" : "Jet4";
}

// The fixture itself: an independent reader reads every value back.
using AccessFixture = Versions;

TEST_P(AccessFixture, LibmdbReadsEveryValueWritten)
{
    const JetTable table = accountCases(GetParam(), kCaseRows);
    // The password holds a semicolon; libmdb must still read every value of the file it protects.
    const QString path = write(table, QStringLiteral("pass;word"));
    test::expectLibmdbReadsBack(path, table, GetParam());
}

INSTANTIATE_TEST_SUITE_P(Cases, AccessFixture,
                         ::testing::Values(JetVersion::Jet3, JetVersion::Jet4), versionName);

using AccessCopy = Versions;

TEST_P(AccessCopy, BringsEveryValueOverWithIdsKeptAndNullApartFromEmpty)
{
    const JetTable table = accountCases(GetParam(), kCaseRows);
    AccessReader reader(write(table));
    TestDatabase target;
    const std::shared_ptr<Database> db = target.open();

    // false: the target must hold no accounts, as ATargetThatHoldsAccountsIsReplacedOnlyWhenAsked
    // shows.
    const AccessCopyReport report = AccessCopier(reader).copyInto(*db, false);

    EXPECT_EQ(report.read, kCaseRows);
    EXPECT_EQ(report.copied, kCaseRows);
    EXPECT_TRUE(report.refused.empty());
    EXPECT_EQ(report.emptied, 3); // LastIP "0", Lang "0", LastConnectDate 1899-12-30
    const std::vector<QVariantMap> stored = test::storedAccounts(*db);
    ASSERT_EQ(stored.size(), table.rows.size());
    // Compared in order, so the stored accounts must come back in the order the rows were written.
    for (std::size_t i = 0; i < stored.size(); ++i) {
        ASSERT_EQ(stored[i], expectedAccount(table.rows[i])) << "row " << i;
    }
    // The next account continues after the highest ID.
    const qint64 highest = std::get<qint64>(table.rows.back()[0]);
    // insert gives the new account's ID; with the last case's ID as highest, the newcomer must get
    // highest + 1, so IDs kept from the file do not collide with new ones.
    EXPECT_EQ(TestDatabase::insert(*db, test::accountRow(QStringLiteral("newcomer"))), highest + 1);
    // One record in the history for the copy as a whole.
    const std::vector<HistoryRecord> records = test::historyRecords(*db);
    ASSERT_EQ(records.size(), 1u);
    // The record names the source file with the platform's separators, backslashes on Windows.
    EXPECT_EQ(records[0].how, QStringLiteral("copy ") + QDir::toNativeSeparators(reader.path()));
    EXPECT_EQ(records[0].accountId, 0);
}

TEST_P(AccessCopy, RefusesNamelessAndTwinAccountsAndBringsTheRest)
{
    JetTable table;
    table.columns = accountJetColumns();
    // Builds a 15-value row, one per account column, with only ID and name set; the other 13 stay
    // std::monostate, which the file stores as Null.
    const auto account = [](qint64 id, JetValue name) {
        std::vector<JetValue> row(15);
        row[0] = id;
        row[1] = std::move(name);
        return row;
    };
    // ID 2 has an empty name, 3 a Null one, and 4 differs from 1 only in case; only 1 and 5 come
    // over, so 2 of 5.
    table.rows = {account(1, QStringLiteral("alice")), account(2, QString()),
                  account(3, std::monostate()), account(4, QStringLiteral("ALICE")),
                  account(5, QStringLiteral("bob"))};
    AccessReader reader(write(table));
    TestDatabase target;
    const std::shared_ptr<Database> db = target.open();

    const AccessCopyReport report = AccessCopier(reader).copyInto(*db, false);

    EXPECT_EQ(report.copied, 2);
    ASSERT_EQ(report.refused.size(), 3u);
    EXPECT_EQ(report.refused[0].id, QStringLiteral("2"));
    EXPECT_EQ(report.refused[0].reason, QStringLiteral("the account's name is empty"));
    EXPECT_EQ(report.refused[1].id, QStringLiteral("3"));
    EXPECT_EQ(report.refused[1].reason, QStringLiteral("the account has no name (Null)"));
    EXPECT_EQ(report.refused[2].id, QStringLiteral("4"));
    EXPECT_EQ(report.refused[2].name, QStringLiteral("ALICE"));
    // Only that the reason names the first holder of the name is checked here; its full wording is
    // checked in the report's lines below.
    EXPECT_TRUE(report.refused[2].reason.contains(QStringLiteral("ID 1")));
    const std::vector<QVariantMap> stored = test::storedAccounts(*db);
    ASSERT_EQ(stored.size(), 2u);
    EXPECT_EQ(stored[0].value(QStringLiteral("ID")).toString(), QStringLiteral("1"));
    EXPECT_EQ(stored[1].value(QStringLiteral("ID")).toString(), QStringLiteral("5"));
    // QStringList::value gives an empty string past the end, so a short list fails the comparison
    // instead of reading out of range.
    const QStringList lines = accessReportLines(report, false);
    EXPECT_EQ(lines.value(0), QStringLiteral("Brought over 2 of 5 accounts; 0 values converted; 0 "
                                             "placeholders stored empty; 3 accounts refused."));
    EXPECT_EQ(lines.value(3), QStringLiteral("Refused: account ID 4 (\"ALICE\"): the name is that "
                                             "of the account with ID 1 (names differing only in "
                                             "case are one name)."));
}

TEST_P(AccessCopy, MatchesColumnsInAnyOrderAndCaseAndLeavesExtraColumnsBehind)
{
    JetTable table;
    std::vector<JetColumn> columns = accountJetColumns();
    // Reversed and uppercased, then Notes inserted at 3: of the 16 columns, ID (first of 15) ends
    // at 15, USERNAME at 14, and the fifth account column, PLEVEL, at 14 - 4 + 1 = 11.
    std::reverse(columns.begin(), columns.end());
    for (JetColumn& column : columns) {
        column.name = column.name.toUpper();
    }
    columns.insert(columns.begin() + 3, {QStringLiteral("Notes"), JetType::Text, 50, false});
    table.columns = columns;
    std::vector<JetValue> row(16);
    row[15] = qint64(7);                    // ID
    row[14] = QStringLiteral("carol");      // USERNAME
    row[3] = QStringLiteral("left behind"); // Notes
    row[11] = qint64(3);                    // PLEVEL
    table.rows = {row};
    AccessReader reader(write(table));
    TestDatabase target;
    const std::shared_ptr<Database> db = target.open();

    const AccessCopyReport report = AccessCopier(reader).copyInto(*db, false);

    EXPECT_EQ(report.copied, 1);
    // Columns the account table lacks are reported by name and not copied.
    EXPECT_EQ(report.leftBehind, QStringList{QStringLiteral("Notes")});
    const std::vector<QVariantMap> stored = test::storedAccounts(*db);
    ASSERT_EQ(stored.size(), 1u);
    // Read back under the account table's own names, whatever the file's case.
    EXPECT_EQ(stored[0].value(QStringLiteral("ID")).toString(), QStringLiteral("7"));
    EXPECT_EQ(stored[0].value(QStringLiteral("Username")).toString(), QStringLiteral("carol"));
    EXPECT_EQ(stored[0].value(QStringLiteral("plevel")).toString(), QStringLiteral("3"));
}

TEST_P(AccessCopy, RefusesATableThatLacksAColumnByName)
{
    JetTable table;
    table.columns = accountJetColumns();
    table.columns.erase(table.columns.begin() + 5);  // Email
    // After the first erase every later column moves up one, so begin() + 12 removes what was
    // index 13; 13 columns remain, hence rows of 13 values.
    table.columns.erase(table.columns.begin() + 12); // ICQ
    table.rows = {std::vector<JetValue>(13)};
    table.rows[0][0] = qint64(1);
    table.rows[0][1] = QStringLiteral("dave");
    AccessReader reader(write(table));
    try {
        // The constructor checks the columns, so the refusal comes before any copy; FAIL() is
        // reached only if it returns.
        AccessCopier copier(reader);
        FAIL() << "a table without Email and ICQ was taken";
    } catch (const ExchangeError& error) {
        EXPECT_TRUE(error.message().contains(QStringLiteral("lacks the columns Email, ICQ")))
            << error.message().toStdString();
    }
}

TEST_P(AccessCopy, ATargetThatHoldsAccountsIsReplacedOnlyWhenAsked)
{
    const JetTable table = accountCases(GetParam(), 10);
    AccessReader reader(write(table));
    TestDatabase target({test::accountRow(QStringLiteral("held"))});
    const std::shared_ptr<Database> db = target.open();

    // Without replace the copy throws and the one held account stays.
    EXPECT_THROW(AccessCopier(reader).copyInto(*db, false), ExchangeError);
    EXPECT_EQ(test::storedAccounts(*db).size(), 1u);

    // A second reader on the same file for the second copy.
    AccessReader again(reader.path());
    // With replace the 10 rows take the place of the held account: 10, not 11.
    EXPECT_EQ(AccessCopier(again).copyInto(*db, true).copied, 10);
    EXPECT_EQ(test::storedAccounts(*db).size(), 10u);
}

TEST_P(AccessCopy, ACancelLeavesTheTargetAsItWas)
{
    const JetTable table = accountCases(GetParam(), 3000);
    AccessReader reader(write(table));
    TestDatabase target;
    const std::shared_ptr<Database> db = target.open();
    AccessCopier copier(reader);
    // The callback gets the rows done and the total; returning false once 2500 of 3000 are done
    // cancels the copy partway, and copyInto reports the cancel in its result instead of throwing.
    copier.setProgress([](qint64 done, qint64) { return done < 2500; });

    EXPECT_TRUE(copier.copyInto(*db, false).cancelled);
    // Nothing of the rows copied before the cancel stays, and no history record is written.
    EXPECT_TRUE(test::storedAccounts(*db).empty());
    EXPECT_TRUE(test::historyRecords(*db).empty());
}

INSTANTIATE_TEST_SUITE_P(Versions, AccessCopy,
                         ::testing::Values(JetVersion::Jet3, JetVersion::Jet4), versionName);

// Column types the account table does not expect: converted where the value
// is exact, else the account is refused naming the column and the value.
struct Conversion
{
    const char* name;
    // Takes the place of the account column of the same name.
    JetColumn column;
    // The one value the row holds in that column.
    JetValue value;
    const char* stored;  // the value stored, nullptr for Null
    const char* refusal; // part of the refusal, or nullptr
};

class AccessConversion : public ::testing::TestWithParam<Conversion>
{
};

TEST_P(AccessConversion, ConvertsExactValuesAndRefusesTheOthers)
{
    const Conversion& c = GetParam();
    JetTable table;
    table.columns = accountJetColumns();
    // The account column's index is also its place in accountJetColumns and in the row, as the two
    // assignments below use it.
    const std::optional<AccountColumn> which = columnByName(c.column.name);
    ASSERT_TRUE(which);
    table.columns[std::size_t(*which)] = c.column;
    std::vector<JetValue> row(15);
    // Every row has an ID and a name, so only the column under test can refuse the account.
    row[0] = qint64(1);
    row[1] = QStringLiteral("erin");
    row[std::size_t(*which)] = c.value;
    table.rows = {row};
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("old.mdb"));
    // Default options, so the conversions run in the helpers' default Jet version only.
    test::writeJetFile(path, table, {});
    AccessReader reader(path);
    TestDatabase target;
    const std::shared_ptr<Database> db = target.open();
    AccessCopier copier(reader);
    // US English, so 3/7/2024 reads as 7 March and 9:15:02 PM as 21:15:02.
    copier.setLocale(QLocale(QLocale::English, QLocale::UnitedStates));

    const AccessCopyReport report = copier.copyInto(*db, false);

    if (c.refusal) {
        ASSERT_EQ(report.refused.size(), 1u);
        // The refusal names the column by the account table's spelling, and the refused account is
        // not stored.
        EXPECT_EQ(report.refused[0].column, QString::fromLatin1(columnSpec(*which).name));
        EXPECT_TRUE(report.refused[0].reason.contains(QString::fromUtf8(c.refusal)))
            << report.refused[0].reason.toStdString();
        EXPECT_TRUE(test::storedAccounts(*db).empty());
        return;
    }
    // The message is streamed only when the check fails, that is when refused is not empty, so
    // index 0 exists.
    ASSERT_TRUE(report.refused.empty()) << report.refused[0].reason.toStdString();
    // Each accepted case counts as one conversion, even empty text stored as Null.
    EXPECT_EQ(report.converted, 1);
    const std::vector<QVariantMap> stored = test::storedAccounts(*db);
    ASSERT_EQ(stored.size(), 1u);
    const QVariant value = stored[0].value(QString::fromLatin1(columnSpec(*which).name));
    if (c.stored) {
        EXPECT_EQ(value.toString(), QString::fromUtf8(c.stored));
    } else {
        EXPECT_TRUE(value.isNull()) << value.toString().toStdString();
    }
}

// Columns with account names but other types: the name picks the account column, the type the
// conversion.
const JetColumn kTextPlevel{QStringLiteral("plevel"), JetType::Text, 10, false};
const JetColumn kDoubleTime{QStringLiteral("TotalConnectTime"), JetType::Double, 0, false};
const JetColumn kYesNoAge{QStringLiteral("Age"), JetType::Boolean, 0, false};
const JetColumn kTextDate{QStringLiteral("Signdate"), JetType::Text, 30, false};
const JetColumn kLongIcq{QStringLiteral("ICQ"), JetType::Long, 0, false};
// Money values are written as integers in ten-thousandths: 70000 is 7 and is stored as 7, while
// 70001 is 7.0001 and is refused.
const JetColumn kMoneyStatus{QStringLiteral("ustatus"), JetType::Money, 0, false};

INSTANTIATE_TEST_SUITE_P(
    Cases, AccessConversion,
    ::testing::Values(
        Conversion{"TextPlevel", kTextPlevel, QStringLiteral(" 5 "), "5", nullptr},
        Conversion{"TextPlevelEmpty", kTextPlevel, QString(), nullptr, nullptr},
        Conversion{"TextPlevelWord", kTextPlevel, QStringLiteral("GM"), nullptr,
                   "the text \"GM\" is not a whole number"},
        Conversion{"DoubleWhole", kDoubleTime, 86400.0, "86400", nullptr},
        Conversion{"DoubleFraction", kDoubleTime, 12.5, nullptr, "12.5 is not a whole number"},
        Conversion{"YesNo", kYesNoAge, true, "1", nullptr},
        Conversion{"DateAsIsoText", kTextDate, QStringLiteral("2024-03-07 21:15:02"),
                   "2024-03-07 21:15:02", nullptr},
        Conversion{"DateAsLocaleText", kTextDate, QStringLiteral("3/7/2024 9:15:02 PM"),
                   "2024-03-07 21:15:02", nullptr},
        Conversion{"DateAsWord", kTextDate, QStringLiteral("yesterday"), nullptr,
                   "the text \"yesterday\" is not a date"},
        Conversion{"LongAsText", kLongIcq, qint64(48213377), "48213377", nullptr},
        Conversion{"MoneyWhole", kMoneyStatus, qint64(70000), "7", nullptr},
        Conversion{"MoneyFraction", kMoneyStatus, qint64(70001), nullptr,
                   "7.0001 is not a whole number"}),
    caseName<Conversion>);

} // namespace
} // namespace brackwen

/*
 * Checks Database::convertForColumn against a table of cases. Each case names a column and gives
 * an input. It either expects the converted value, with an invalid QVariant meaning Null, or
 * expects a ConversionRefused error whose message holds both the column name and the input text.
 * Each accepted value is then inserted into Accounts and read back, so the stored form is checked
 * as well as the converted one. One TestDatabase serves the whole suite, and each accepted case
 * empties Accounts before its insert, so no case sees another's row.
 */
#include "data/Database.h"
#include "data/DatabaseError.h"
#include "support/TestDatabase.h"

#include <QDateTime>
#include <gtest/gtest.h>
#include <limits>

namespace brackwen {
namespace {

// Refused cases leave stored invalid and never read it.
struct ConversionCase
{
    const char* name;
    const char* column;
    QVariant input;
    QVariant stored; // invalid: Null
    bool refused;
};

// Prints only the case name in failure messages, through gtest's argument-dependent lookup.
void PrintTo(const ConversionCase& c, std::ostream* os)
{
    *os << c.name;
}

class ColumnConversion : public ::testing::TestWithParam<ConversionCase>
{
protected:
    // The file is made once for all instances and freed in TearDownTestSuite, which resets the
    // pointer so that nothing uses it afterwards.
    static void SetUpTestSuite() { s_file = new test::TestDatabase; }
    static void TearDownTestSuite()
    {
        delete s_file;
        s_file = nullptr;
    }
    static test::TestDatabase* s_file;
};

test::TestDatabase* ColumnConversion::s_file = nullptr;

TEST_P(ColumnConversion, StoresTheValueAsTheColumnsKindOrRefusesNamingColumnAndValue)
{
    const ConversionCase& c = GetParam();
    // Each case opens its own connection to the shared file.
    const std::shared_ptr<Database> db = s_file->open();
    const int index = db->columnIndex(QString::fromUtf8(c.column));
    // A negative index would mean the case names a column that Accounts lacks; stopping here keeps
    // that from reaching convertForColumn.
    ASSERT_GE(index, 0);
    if (c.refused) {
        try {
            db->convertForColumn(index, c.input);
            // FAIL returns from the test, so reaching the catch means the conversion threw.
            FAIL() << "accepted " << c.input.toString().toStdString();
        } catch (const DatabaseError& error) {
            EXPECT_EQ(error.code(), DatabaseError::Code::ConversionRefused);
            EXPECT_TRUE(error.message().contains(QString::fromUtf8(c.column)));
            // The message must quote the input as text; for GarbageIntoNumber it must hold both
            // plevel and GM.
            EXPECT_TRUE(error.message().contains(c.input.toString()));
        }
        return;
    }
    const QVariant converted = db->convertForColumn(index, c.input);
    // A case that expects Null passes only if the result is invalid too, and a value is not
    // accepted where Null is expected.
    EXPECT_EQ(converted.isValid(), c.stored.isValid());
    if (c.stored.isValid()) {
        // The type is checked before the value, so a 4 of another type does not pass for the
        // qlonglong 4 that whole() builds.
        EXPECT_EQ(converted.typeId(), c.stored.typeId());
        EXPECT_EQ(converted, c.stored) << converted.toString().toStdString();
    }
    // What is stored reads back unchanged.
    db->execute(QStringLiteral("DELETE FROM Accounts"));
    // The column name is spliced into the SQL from the case table, while the value goes in as a
    // bound parameter.
    db->execute(QStringLiteral("INSERT INTO Accounts (%1) VALUES (?)").arg(c.column), {converted});
    QVariant readBack;
    // The callback runs once for each row. Accounts holds only the row just inserted, so readBack
    // ends as that row's single column.
    db->execute(QStringLiteral("SELECT %1 FROM Accounts").arg(c.column), {},
                [&readBack](const QVariantList& row) { readBack = row.value(0); });
    // The read-back value is compared with c.stored, not with converted. For example, the serial
    // number 46369.5 must come back as the text 2026-12-13 12:00:00.
    EXPECT_EQ(readBack, c.stored);
}

// fromValue fixes the type at qlonglong, so that expected whole numbers carry all 64 bits and
// match the type the conversion must give.
QVariant whole(qlonglong value)
{
    return QVariant::fromValue(value);
}

// The text is read as UTF-8, so NonAsciiText arrives as the intended characters.
QVariant text(const char* value)
{
    return QString::fromUtf8(value);
}

// Worked examples: 2.5 rounds to 3, 14.4 to 14 and 3.6 to 4, and "1,450" reads as 1450.
// 9007199254740993 is 2^53 plus one, which a double cannot hold exactly, so it must stay a whole
// number throughout. 9223372036854775808 is one past the largest qlonglong and is refused, as is
// 1e19. Serial zero is 1899-12-30, and 2024-02-30 is refused as an impossible date.
INSTANTIATE_TEST_SUITE_P(
    Cases, ColumnConversion,
    ::testing::Values(
        // Whole-number columns.
        ConversionCase{"NumberText", "plevel", text("4"), whole(4), false},
        ConversionCase{"BlanksAroundNumber", "plevel", text(" \t7 "), whole(7), false},
        ConversionCase{"FractionRoundsUp", "TotalConnectTime", text("2.5"), whole(3), false},
        ConversionCase{"FractionRoundsDown", "Age", text("14.4"), whole(14), false},
        ConversionCase{"NegativeNumber", "TotalConnectTime", text("-3"), whole(-3), false},
        ConversionCase{"GroupedNumber", "TotalConnectTime", text("1,450"), whole(1450), false},
        ConversionCase{"NumberValue", "ustatus", QVariant(5), whole(5), false},
        ConversionCase{"DoubleValue", "plevel", QVariant(3.6), whole(4), false},
        ConversionCase{"EmptyTextIsNull", "plevel", text(""), QVariant(), false},
        ConversionCase{"BlankTextIsNull", "Age", text("   "), QVariant(), false},
        ConversionCase{"NullIsNull", "ustatus", QVariant(), QVariant(), false},
        ConversionCase{"GarbageIntoNumber", "plevel", text("GM"), QVariant(), true},
        ConversionCase{"TrailingGarbageIntoNumber", "TotalConnectTime", text("12abc"), QVariant(),
                       true},
        ConversionCase{"InjectionIntoNumber", "plevel", text("1; DROP TABLE Accounts"), QVariant(),
                       true},
        ConversionCase{"DateIntoNumber", "Age", text("2024-03-07"), QVariant(), true},
        // Whole numbers keep all 64 bits; beyond them they are refused.
        ConversionCase{"BeyondDoublePrecision", "TotalConnectTime", text("9007199254740993"),
                       whole(9007199254740993LL), false},
        ConversionCase{"LargestWhole", "TotalConnectTime", text("9223372036854775807"),
                       whole(std::numeric_limits<qlonglong>::max()), false},
        ConversionCase{"SmallestWhole", "TotalConnectTime", text("-9223372036854775808"),
                       whole(std::numeric_limits<qlonglong>::min()), false},
        ConversionCase{"LargestWholeValue", "TotalConnectTime",
                       whole(std::numeric_limits<qlonglong>::max()),
                       whole(std::numeric_limits<qlonglong>::max()), false},
        ConversionCase{"UnsignedValueThatFits", "TotalConnectTime",
                       QVariant::fromValue<qulonglong>(9007199254740993ULL),
                       whole(9007199254740993LL), false},
        ConversionCase{"BeyondSixtyFourBits", "TotalConnectTime", text("9223372036854775808"),
                       QVariant(), true},
        ConversionCase{"UnsignedValueBeyond", "TotalConnectTime",
                       QVariant::fromValue<qulonglong>(9223372036854775808ULL), QVariant(), true},
        ConversionCase{"DoubleBeyond", "TotalConnectTime", QVariant(1e19), QVariant(), true},
        // Date columns.
        ConversionCase{"IsoDate", "Signdate", text("2024-03-07 21:15:02"),
                       text("2024-03-07 21:15:02"), false},
        ConversionCase{"ServerDate", "LastConnectDate", text("2024/3/7 9:5:2"),
                       text("2024-03-07 09:05:02"), false},
        ConversionCase{"LocaleGeneralDate", "Signdate", text("12/13/26 9:05:00 PM"),
                       text("2026-12-13 21:05:00"), false},
        ConversionCase{"LocaleShortDate", "Signdate", text("12/13/26"), text("2026-12-13 00:00:00"),
                       false},
        ConversionCase{"SerialNumber", "Signdate", QVariant(46369.5), text("2026-12-13 12:00:00"),
                       false},
        ConversionCase{"SerialZero", "LastConnectDate", QVariant(0), text("1899-12-30 00:00:00"),
                       false},
        ConversionCase{"DateTimeValue", "Signdate",
                       QVariant(QDateTime(QDate(2025, 1, 2), QTime(3, 4, 5))),
                       text("2025-01-02 03:04:05"), false},
        ConversionCase{"EmptyTextIntoDateIsNull", "Signdate", text(""), QVariant(), false},
        ConversionCase{"GarbageIntoDate", "Signdate", text("yesterday"), QVariant(), true},
        ConversionCase{"ImpossibleDate", "LastConnectDate", text("2024-02-30"), QVariant(), true},
        ConversionCase{"NumberTextIntoDate", "Signdate", text("45000"), QVariant(), true},
        // Text columns keep what they are given.
        ConversionCase{"TextKeepsBlanks", "Password", text(" "), text(" "), false},
        ConversionCase{"EmptyTextStaysEmptyInText", "Email", text(""), text(""), false},
        ConversionCase{"NumberIntoText", "ICQ", QVariant(123456), text("123456"), false},
        ConversionCase{"FractionIntoText", "AOL", QVariant(2.5), text("2.5"), false},
        ConversionCase{"Apostrophes", "Username", text("O'Brien"), text("O'Brien"), false},
        ConversionCase{"InjectionText", "Username", text("'; DROP TABLE Accounts; --"),
                       text("'; DROP TABLE Accounts; --"), false},
        ConversionCase{"NonAsciiText", "Lang", text("Ünïcode"), text("Ünïcode"), false}),
    [](const ::testing::TestParamInfo<ConversionCase>& p) { return p.param.name; });

} // namespace
} // namespace brackwen

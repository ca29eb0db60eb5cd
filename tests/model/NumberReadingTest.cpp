/*
 * Exercises the number readers and writers. readLenientNumber always returns a double: the longest
 * number at the text's start, or 0 when there is none. readStrictNumber and readStrictWholeNumber
 * need the whole trimmed text to be a number under a locale. The whole-number reader reports Read,
 * OutOfRange or NotANumber and keeps all 64 bits exactly. numberText and plainValueText write
 * values back as text.
 */
#include "model/NumberReading.h"

#include "model/ValueText.h"

#include <cmath>
#include <gtest/gtest.h>
#include <limits>

using namespace brackwen;

namespace {

struct LenientCase
{
    const char* text;
    double expected;
};

// The text is quoted so a blank or whitespace case is visible in the failure output.
void PrintTo(const LenientCase& c, std::ostream* os)
{
    *os << '"' << c.text << '"';
}

class LenientNumber : public ::testing::TestWithParam<LenientCase>
{
};

TEST_P(LenientNumber, ReadsTheLongestNumberAtTheStart)
{
    const LenientCase& c = GetParam();
    // EXPECT_DOUBLE_EQ allows a few units of rounding, so results such as 0.01 from "1E-2" compare
    // as equal.
    EXPECT_DOUBLE_EQ(readLenientNumber(QString::fromUtf8(c.text)), c.expected) << c.text;
}

// Whitespace anywhere is skipped, so "4 2" reads 42 and "- 3" reads -3. A second point ends the
// number: "1.2.3" is 1.2. "d" works as an exponent like "e": "3d2" is 300. A dangling "2e" keeps
// 2. A comma ends the number, so "1,5" is 1 and "12/13/26" is 12. Text that starts with a letter,
// or a lone "-", gives 0.
INSTANTIATE_TEST_SUITE_P(
    Cases, LenientNumber,
    ::testing::Values(LenientCase{"", 0}, LenientCase{"abc", 0}, LenientCase{"42", 42},
                      LenientCase{"  42", 42}, LenientCase{"4 2", 42}, LenientCase{"\t1\n5", 15},
                      LenientCase{"-1", -1}, LenientCase{"+7", 7}, LenientCase{"255.5", 255.5},
                      LenientCase{"1.2.3", 1.2}, LenientCase{".5", 0.5}, LenientCase{"-", 0},
                      LenientCase{"12abc", 12}, LenientCase{"1e3", 1000}, LenientCase{"1E-2", 0.01},
                      LenientCase{"2e", 2}, LenientCase{"3d2", 300}, LenientCase{"1,5", 1},
                      LenientCase{"Dec 13, 2026", 0}, LenientCase{"12/13/26", 12},
                      LenientCase{"- 3", -3}));

TEST(LenientNumberLimits, OverflowKeepsSignAndSize)
{
    // Past the double range the result is infinity, not 0 and not the largest finite value.
    EXPECT_TRUE(std::isinf(readLenientNumber(u"1e999")));
    // The sign survives the overflow.
    EXPECT_LT(readLenientNumber(u"-1e999"), 0);
}

struct StrictCase
{
    const char* text;
    std::optional<double> expected;
};

void PrintTo(const StrictCase& c, std::ostream* os)
{
    *os << '"' << c.text << '"';
}

class StrictNumber : public ::testing::TestWithParam<StrictCase>
{
};

TEST_P(StrictNumber, RequiresTheWholeTextToBeANumber)
{
    const StrictCase& c = GetParam();
    const auto value = readStrictNumber(QString::fromUtf8(c.text),
                                        QLocale(QLocale::English, QLocale::UnitedStates));
    // Presence is asserted first, so *c.expected is read only when both sides hold a value.
    ASSERT_EQ(value.has_value(), c.expected.has_value()) << c.text;
    if (value) {
        EXPECT_DOUBLE_EQ(*value, *c.expected) << c.text;
    }
}

// Surrounding spaces are trimmed but an inner space refuses, as in "1 4". The US group separator
// is accepted, so "1,000" is 1000. An exponent is accepted. The words "inf" and "nan" are refused.
INSTANTIATE_TEST_SUITE_P(
    Cases, StrictNumber,
    ::testing::Values(StrictCase{"", std::nullopt}, StrictCase{"   ", std::nullopt},
                      StrictCase{"14", 14}, StrictCase{" 14 ", 14}, StrictCase{"14.0", 14},
                      StrictCase{"-3", -3}, StrictCase{"1,000", 1000}, StrictCase{"1e2", 100},
                      StrictCase{"14a", std::nullopt}, StrictCase{"abc", std::nullopt},
                      StrictCase{"1 4", std::nullopt}, StrictCase{"inf", std::nullopt},
                      StrictCase{"nan", std::nullopt}));

TEST(StrictNumberLocale, FollowsTheLocalesDecimalSeparator)
{
    const QLocale german(QLocale::German, QLocale::Germany);
    // The German comma is the decimal separator, so "14,5" is 14.5, not 145.
    EXPECT_EQ(readStrictNumber(u"14,5", german), 14.5);
    // One trailing letter is enough to refuse.
    EXPECT_FALSE(readStrictNumber(u"14,5x", german).has_value());
}

struct WholeCase
{
    // Used as the generated test name, so it must be unique and hold only letters, digits or
    // underscores.
    const char* name;
    const char* text;
    WholeNumberReading::Outcome outcome;
    qint64 value;
};

class StrictWholeNumber : public ::testing::TestWithParam<WholeCase>
{
};

// Whole numbers are read exactly as 64-bit integers: a double would turn
// 9007199254740993 into ...992 and refuse 2^63-1.
TEST_P(StrictWholeNumber, ReadsSixtyFourBitsExactlyAndRefusesWhatIsBeyond)
{
    const WholeCase& c = GetParam();
    const WholeNumberReading read = readStrictWholeNumber(
        QString::fromUtf8(c.text), QLocale(QLocale::English, QLocale::UnitedStates));
    EXPECT_EQ(read.outcome, c.outcome) << c.text;
    // The value is compared only for Read; the other outcomes leave it unchecked.
    if (c.outcome == WholeNumberReading::Outcome::Read) {
        EXPECT_EQ(read.value, c.value) << c.text;
    }
}

using Outcome = WholeNumberReading::Outcome;

// The bounds are exact: 9223372036854775807 reads, and one more is OutOfRange, as is the mirror
// case below the smallest. "2.5" rounds to 3. "1e3" scales to 1000, while "1e300" is OutOfRange
// rather than NotANumber. Blank text is NotANumber, not zero.
INSTANTIATE_TEST_SUITE_P(
    Cases, StrictWholeNumber,
    ::testing::Values(
        WholeCase{"Plain", " 1450 ", Outcome::Read, 1450},
        WholeCase{"Signed", "-3", Outcome::Read, -3},
        WholeCase{"Grouped", "1,000", Outcome::Read, 1000},
        WholeCase{"LeadingZeros", "007", Outcome::Read, 7},
        WholeCase{"EighteenDigits", "999999999999999999", Outcome::Read, 999999999999999999LL},
        WholeCase{"NineteenDigits", "1000000000000000000", Outcome::Read, 1000000000000000000LL},
        WholeCase{"BeyondDoublePrecision", "9007199254740993", Outcome::Read, 9007199254740993LL},
        WholeCase{"Largest", "9223372036854775807", Outcome::Read,
                  std::numeric_limits<qint64>::max()},
        WholeCase{"Smallest", "-9223372036854775808", Outcome::Read,
                  std::numeric_limits<qint64>::min()},
        WholeCase{"FractionRounds", "2.5", Outcome::Read, 3},
        WholeCase{"Exponent", "1e3", Outcome::Read, 1000},
        WholeCase{"OneBeyondLargest", "9223372036854775808", Outcome::OutOfRange, 0},
        WholeCase{"OneBeyondSmallest", "-9223372036854775809", Outcome::OutOfRange, 0},
        WholeCase{"TwentyDigits", "12345678901234567890", Outcome::OutOfRange, 0},
        WholeCase{"HugeExponent", "1e300", Outcome::OutOfRange, 0},
        WholeCase{"Empty", "  ", Outcome::NotANumber, 0},
        WholeCase{"Word", "lots", Outcome::NotANumber, 0},
        WholeCase{"TrailingGarbage", "12abc", Outcome::NotANumber, 0}),
    [](const ::testing::TestParamInfo<WholeCase>& p) { return p.param.name; });

TEST(NumberText, WritesWholeNumbersWithoutFraction)
{
    // A whole double is written with no ".0", and a fraction keeps its digits.
    EXPECT_EQ(numberText(14.0), QStringLiteral("14"));
    EXPECT_EQ(numberText(-3.0), QStringLiteral("-3"));
    EXPECT_EQ(numberText(2.5), QStringLiteral("2.5"));
}

TEST(PlainValueText, WritesStoredValuesAsPlainText)
{
    // A null QVariant writes an empty string. Doubles follow numberText, so 14.0 is "14". Strings
    // come back unchanged, including the spaces and the apostrophe.
    EXPECT_EQ(plainValueText(QVariant()), QString());
    EXPECT_EQ(plainValueText(QVariant::fromValue<qlonglong>(-42)), QStringLiteral("-42"));
    EXPECT_EQ(plainValueText(QVariant(14.0)), QStringLiteral("14"));
    EXPECT_EQ(plainValueText(QVariant(0.25)), QStringLiteral("0.25"));
    EXPECT_EQ(plainValueText(QVariant(QStringLiteral(" O'Malley "))), QStringLiteral(" O'Malley "));
}

} // namespace

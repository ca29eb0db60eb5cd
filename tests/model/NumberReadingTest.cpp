#include "model/NumberReading.h"

#include "model/ValueText.h"

#include <cmath>
#include <gtest/gtest.h>

using namespace brackwen;

namespace {

struct LenientCase
{
    const char* text;
    double expected;
};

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
    EXPECT_DOUBLE_EQ(readLenientNumber(QString::fromUtf8(c.text)), c.expected) << c.text;
}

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
    EXPECT_TRUE(std::isinf(readLenientNumber(u"1e999")));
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
    ASSERT_EQ(value.has_value(), c.expected.has_value()) << c.text;
    if (value) {
        EXPECT_DOUBLE_EQ(*value, *c.expected) << c.text;
    }
}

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
    EXPECT_EQ(readStrictNumber(u"14,5", german), 14.5);
    EXPECT_FALSE(readStrictNumber(u"14,5x", german).has_value());
}

TEST(NumberText, WritesWholeNumbersWithoutFraction)
{
    EXPECT_EQ(numberText(14.0), QStringLiteral("14"));
    EXPECT_EQ(numberText(-3.0), QStringLiteral("-3"));
    EXPECT_EQ(numberText(2.5), QStringLiteral("2.5"));
}

TEST(PlainValueText, WritesStoredValuesAsPlainText)
{
    EXPECT_EQ(plainValueText(QVariant()), QString());
    EXPECT_EQ(plainValueText(QVariant::fromValue<qlonglong>(-42)), QStringLiteral("-42"));
    EXPECT_EQ(plainValueText(QVariant(14.0)), QStringLiteral("14"));
    EXPECT_EQ(plainValueText(QVariant(0.25)), QStringLiteral("0.25"));
    EXPECT_EQ(plainValueText(QVariant(QStringLiteral(" O'Malley "))), QStringLiteral(" O'Malley "));
}

} // namespace

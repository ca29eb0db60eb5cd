#include "model/DateForms.h"

#include <gtest/gtest.h>

using namespace brackwen;

namespace {

const QLocale kUs(QLocale::English, QLocale::UnitedStates);

struct ReadCase
{
    const char* text;
    const char* expected; // ISO form, or nullptr when the text is not a date
};

class ReadDate : public ::testing::TestWithParam<ReadCase>
{
};

TEST_P(ReadDate, AcceptsTheLocaleIsoAndServerForms)
{
    const ReadCase& c = GetParam();
    const auto value = readDateText(QString::fromUtf8(c.text), kUs);
    if (c.expected == nullptr) {
        EXPECT_FALSE(value.has_value()) << c.text;
        return;
    }
    ASSERT_TRUE(value.has_value()) << c.text;
    EXPECT_EQ(storedDateText(*value), QString::fromUtf8(c.expected)) << c.text;
}

INSTANTIATE_TEST_SUITE_P(Cases, ReadDate,
                         ::testing::Values(ReadCase{"12/13/26", "2026-12-13 00:00:00"},
                                           ReadCase{"1/2/99", "1999-01-02 00:00:00"},
                                           ReadCase{"12/13/26 9:05:00 AM", "2026-12-13 09:05:00"},
                                           ReadCase{"12/13/26 9:05 PM", "2026-12-13 21:05:00"},
                                           ReadCase{"2026-12-13 21:15:02", "2026-12-13 21:15:02"},
                                           ReadCase{"2026-12-13T21:15:02", "2026-12-13 21:15:02"},
                                           ReadCase{"2026-12-13", "2026-12-13 00:00:00"},
                                           ReadCase{"2024/03/07 21:15:02", "2024-03-07 21:15:02"},
                                           ReadCase{"2024/3/7 1:5:2", "2024-03-07 01:05:02"},
                                           ReadCase{"2024/3/7", "2024-03-07 00:00:00"},
                                           ReadCase{" 12/13/26 ", "2026-12-13 00:00:00"},
                                           ReadCase{"9:05:00 AM", "1899-12-30 09:05:00"},
                                           ReadCase{"", nullptr}, ReadCase{"0", nullptr},
                                           ReadCase{"42", nullptr}, ReadCase{"13/13/26", nullptr},
                                           ReadCase{"2026-02-30", nullptr},
                                           ReadCase{"yesterday", nullptr}));

TEST(GeneralDate, ShortDateThenLongTimeWhenThereIsATime)
{
    EXPECT_EQ(generalDateText(QDateTime(QDate(2026, 12, 13), QTime(0, 0)), kUs),
              QStringLiteral("12/13/2026"));
    EXPECT_EQ(generalDateText(QDateTime(QDate(2026, 12, 13), QTime(9, 5)), kUs),
              QStringLiteral("12/13/2026 9:05:00 AM"));
    EXPECT_EQ(generalDateText(QDateTime(kDateSerialEpoch, QTime(21, 0, 1)), kUs),
              QStringLiteral("9:00:01 PM"));
}

TEST(GeneralDate, RoundTripsThroughReading)
{
    const QDateTime value(QDate(2031, 7, 4), QTime(23, 59, 58), Qt::UTC);
    const auto read = readDateText(generalDateText(value, kUs), kUs);
    ASSERT_TRUE(read.has_value());
    EXPECT_EQ(*read, value);
}

TEST(DateForms, ServerFormIsZeroPadded)
{
    EXPECT_EQ(serverDateText(QDateTime(QDate(2024, 3, 7), QTime(1, 5, 2))),
              QStringLiteral("2024/03/07 01:05:02"));
}

TEST(DateForms, SerialNumbersCountDaysFromTheEpoch)
{
    EXPECT_EQ(storedDateText(dateFromSerial(0)), QStringLiteral("1899-12-30 00:00:00"));
    EXPECT_EQ(storedDateText(dateFromSerial(46369.5)), QStringLiteral("2026-12-13 12:00:00"));
    EXPECT_EQ(storedDateText(dateFromSerial(-1)), QStringLiteral("1899-12-29 00:00:00"));
}

TEST(DateForms, GermanLocaleReadsItsOwnShortForm)
{
    const QLocale german(QLocale::German, QLocale::Germany);
    const auto value = readDateText(u"13.12.26", german);
    ASSERT_TRUE(value.has_value());
    EXPECT_EQ(value->date(), QDate(2026, 12, 13));
}

} // namespace

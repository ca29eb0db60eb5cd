/*
 * Exercises reading and writing dates under a locale. readDateText turns typed text into an
 * optional date-time. storedDateText gives the ISO form every case is compared in. generalDateText
 * writes the form shown in a field, serverDateText the slash form, and dateFromSerial turns a day
 * count into a date-time. ReadDate pairs a locale name and a typed text with the expected ISO
 * text, or with nullptr for a refusal. ShownDate checks the written form for each locale and that
 * reading it back returns the same instant.
 */
#include "model/DateForms.h"

#include <gtest/gtest.h>
#include <ostream>

using namespace brackwen;

namespace {

// US English locale for the tests that take no locale parameter.
const QLocale kUs(QLocale::English, QLocale::UnitedStates);

// Builds the locale from a name such as "de_DE" or "C", so the parameter tables can hold plain C
// strings.
QLocale localeNamed(const char* name)
{
    return QLocale(QString::fromLatin1(name));
}

struct ReadCase
{
    const char* locale; // "C", "en_US", ...
    const char* text;
    const char* expected; // ISO form, or nullptr when the text is not a date
};

// gtest calls PrintTo to describe a failing parameter. Quoting the text keeps surrounding spaces
// visible, as in " 12/13/26 ".
void PrintTo(const ReadCase& c, std::ostream* os)
{
    *os << c.locale << " \"" << c.text << '"';
}

class ReadDate : public ::testing::TestWithParam<ReadCase>
{
};

TEST_P(ReadDate, AcceptsTheLocaleIsoAndServerForms)
{
    const ReadCase& c = GetParam();
    const auto value = readDateText(QString::fromUtf8(c.text), localeNamed(c.locale));
    if (c.expected == nullptr) {
        // gtest builds the streamed message only when the expectation fails, which is only when a
        // value was read, so *value never touches an empty optional.
        EXPECT_FALSE(value.has_value())
            << c.text << " read as " << storedDateText(*value).toStdString();
        return;
    }
    // ASSERT rather than EXPECT stops the test here, so *value below is never read from an empty
    // result.
    ASSERT_TRUE(value.has_value()) << c.text;
    EXPECT_EQ(storedDateText(*value), QString::fromUtf8(c.expected)) << c.text;
}

// The trimming, time-only and refusal rules are set here. Surrounding spaces are dropped. A time
// alone lands on 1899-12-30. Bare numbers such as "0" or "42" are not dates. "13/13/26" fails
// because en_US reads the month first and there is no month 13. "2026-02-30" fails because
// February has no 30th. Slash dates that begin with a four-digit year accept unpadded parts:
// "2024/3/7 1:5:2" reads as 01:05:02.
INSTANTIATE_TEST_SUITE_P(
    Cases, ReadDate,
    ::testing::Values(ReadCase{"en_US", "12/13/26", "2026-12-13 00:00:00"},
                      ReadCase{"en_US", "1/2/99", "1999-01-02 00:00:00"},
                      ReadCase{"en_US", "12/13/26 9:05:00 AM", "2026-12-13 09:05:00"},
                      ReadCase{"en_US", "12/13/26 9:05 PM", "2026-12-13 21:05:00"},
                      ReadCase{"en_US", "2026-12-13 21:15:02", "2026-12-13 21:15:02"},
                      ReadCase{"en_US", "2026-12-13T21:15:02", "2026-12-13 21:15:02"},
                      ReadCase{"en_US", "2026-12-13", "2026-12-13 00:00:00"},
                      ReadCase{"en_US", "2024/03/07 21:15:02", "2024-03-07 21:15:02"},
                      ReadCase{"en_US", "2024/3/7 1:5:2", "2024-03-07 01:05:02"},
                      ReadCase{"en_US", "2024/3/7", "2024-03-07 00:00:00"},
                      ReadCase{"en_US", " 12/13/26 ", "2026-12-13 00:00:00"},
                      ReadCase{"en_US", "9:05:00 AM", "1899-12-30 09:05:00"},
                      ReadCase{"en_US", "", nullptr}, ReadCase{"en_US", "0", nullptr},
                      ReadCase{"en_US", "42", nullptr}, ReadCase{"en_US", "13/13/26", nullptr},
                      ReadCase{"en_US", "2026-02-30", nullptr},
                      ReadCase{"en_US", "yesterday", nullptr}));

// The forms people type, in each locale's order of day, month and year: two-
// or four-digit years, with or without a time, with or without seconds, 12- or
// 24-hour, and ISO.
INSTANTIATE_TEST_SUITE_P(
    Typed, ReadDate,
    ::testing::Values(ReadCase{"en_US", "12/13/2026", "2026-12-13 00:00:00"},
                      ReadCase{"en_US", "12/13/2026 21:05", "2026-12-13 21:05:00"},
                      ReadCase{"en_US", "12/13/2026 21:05:07", "2026-12-13 21:05:07"},
                      ReadCase{"en_US", "12/13/2026 9:05 PM", "2026-12-13 21:05:00"},
                      ReadCase{"en_US", "12/13/2026 9:05:07 pm", "2026-12-13 21:05:07"},
                      ReadCase{"en_US", "12/13/2026 12:30 AM", "2026-12-13 00:30:00"},
                      ReadCase{"en_US", "12/13/26 21:05", "2026-12-13 21:05:00"},
                      ReadCase{"en_US", "1/1/1940", "1940-01-01 00:00:00"},
                      ReadCase{"en_US", "1/1/40", "2040-01-01 00:00:00"},
                      ReadCase{"en_US", "1/1/50", "1950-01-01 00:00:00"},
                      ReadCase{"en_US", "2026-12-13 21:05", "2026-12-13 21:05:00"},
                      ReadCase{"en_US", "13/12/2026", nullptr},
                      ReadCase{"en_US", "12/13/2026 13:05 PM", nullptr},
                      ReadCase{"en_US", "12/13/2026 24:00", nullptr},
                      ReadCase{"en_US", "12/13/202", nullptr},
                      ReadCase{"en_GB", "13/12/2026", "2026-12-13 00:00:00"},
                      ReadCase{"en_GB", "13/12/26", "2026-12-13 00:00:00"},
                      ReadCase{"en_GB", "1/1/1940", "1940-01-01 00:00:00"},
                      ReadCase{"en_GB", "13/12/2026 21:05", "2026-12-13 21:05:00"},
                      ReadCase{"en_GB", "13/12/2026 21:05:07", "2026-12-13 21:05:07"},
                      ReadCase{"en_GB", "13/12/2026 9:05 pm", "2026-12-13 21:05:00"},
                      ReadCase{"en_GB", "2026-12-13 21:05:07", "2026-12-13 21:05:07"},
                      ReadCase{"en_GB", "12/13/2026", nullptr},
                      ReadCase{"de_DE", "13.12.2026", "2026-12-13 00:00:00"},
                      ReadCase{"de_DE", "13.12.26", "2026-12-13 00:00:00"},
                      ReadCase{"de_DE", "1.1.1940", "1940-01-01 00:00:00"},
                      ReadCase{"de_DE", "13.12.2026 21:05", "2026-12-13 21:05:00"},
                      ReadCase{"de_DE", "13.12.2026 21:05:07", "2026-12-13 21:05:07"},
                      ReadCase{"de_DE", "13.12.2026 9:05 PM", "2026-12-13 21:05:00"},
                      ReadCase{"de_DE", "2026-12-13", "2026-12-13 00:00:00"},
                      ReadCase{"de_DE", "12.13.2026", nullptr},
                      ReadCase{"fr_FR", "13/12/2026", "2026-12-13 00:00:00"},
                      ReadCase{"fr_FR", "13/12/26 21:05", "2026-12-13 21:05:00"},
                      ReadCase{"fr_FR", "13/12/2026 21:05:07", "2026-12-13 21:05:07"},
                      ReadCase{"fr_FR", "2026-12-13 21:05", "2026-12-13 21:05:00"},
                      ReadCase{"C", "13 Dec 2026", "2026-12-13 00:00:00"},
                      ReadCase{"C", "13 Dec 2026 21:05:07", "2026-12-13 21:05:07"},
                      ReadCase{"C", "13/12/2026 21:05", "2026-12-13 21:05:00"},
                      ReadCase{"C", "2026-12-13 21:05", "2026-12-13 21:05:00"},
                      ReadCase{"C", "12/13/2026", nullptr}));

// The expected shown texts of two fixed instants in one locale.
struct ShownCase
{
    const char* locale;
    const char* date;     // 1940-01-01, without a time
    const char* dateTime; // 2031-07-04 23:59:58
};

// Only the locale is printed, because the instants are the same for every case.
void PrintTo(const ShownCase& c, std::ostream* os)
{
    *os << c.locale;
}

class ShownDate : public ::testing::TestWithParam<ShownCase>
{
};

// Dates are shown with four-digit years, so that a date read back from its
// field never changes century; what is shown reads back as the same value.
TEST_P(ShownDate, HasAFourDigitYearAndReadsBack)
{
    const ShownCase& c = GetParam();
    const QLocale locale = localeNamed(c.locale);
    // The midnight instant shows without a time. Its year 1940 matters: written with two digits,
    // "1/1/40" would read back as 2040 by the Typed cases.
    const QDateTime old(QDate(1940, 1, 1), QTime(0, 0), Qt::UTC);
    // A late hour tests both the 12-hour form (11:59:58 PM) and the 24-hour form.
    const QDateTime later(QDate(2031, 7, 4), QTime(23, 59, 58), Qt::UTC);
    EXPECT_EQ(generalDateText(old, locale), QString::fromUtf8(c.date));
    EXPECT_EQ(generalDateText(later, locale), QString::fromUtf8(c.dateTime));
    // The read-back is compared as a QDateTime rather than as text, so a shifted hour or century
    // fails even when the shown text matched.
    for (const QDateTime& value : {old, later}) {
        const auto read = readDateText(generalDateText(value, locale), locale);
        ASSERT_TRUE(read.has_value());
        EXPECT_EQ(*read, value);
    }
}

// en_US leaves day and month unpadded and uses a 12-hour clock. en_GB, de_DE and fr_FR pad to two
// digits and use 24 hours. "C" writes the abbreviated month name, a form ReadDate also accepts.
INSTANTIATE_TEST_SUITE_P(Locales, ShownDate,
                         ::testing::Values(ShownCase{"en_US", "1/1/1940", "7/4/2031 11:59:58 PM"},
                                           ShownCase{"en_GB", "01/01/1940", "04/07/2031 23:59:58"},
                                           ShownCase{"de_DE", "01.01.1940", "04.07.2031 23:59:58"},
                                           ShownCase{"fr_FR", "01/01/1940", "04/07/2031 23:59:58"},
                                           ShownCase{"C", "1 Jan 1940", "4 Jul 2031 23:59:58"}));

TEST(GeneralDate, ShortDateThenLongTimeWhenThereIsATime)
{
    // At midnight only the short date is written; any other time adds the long time with seconds.
    EXPECT_EQ(generalDateText(QDateTime(QDate(2026, 12, 13), QTime(0, 0)), kUs),
              QStringLiteral("12/13/2026"));
    EXPECT_EQ(generalDateText(QDateTime(QDate(2026, 12, 13), QTime(9, 5)), kUs),
              QStringLiteral("12/13/2026 9:05:00 AM"));
    // A value on kDateSerialEpoch is written as its time alone. This matches reading "9:05:00 AM"
    // onto 1899-12-30 in the Cases above.
    EXPECT_EQ(generalDateText(QDateTime(kDateSerialEpoch, QTime(21, 0, 1)), kUs),
              QStringLiteral("9:00:01 PM"));
}

TEST(GeneralDate, RoundTripsThroughReading)
{
    const QDateTime value(QDate(2031, 7, 4), QTime(23, 59, 58), Qt::UTC);
    // The en_US form must read back to the exact instant, including the PM hour 23.
    const auto read = readDateText(generalDateText(value, kUs), kUs);
    ASSERT_TRUE(read.has_value());
    EXPECT_EQ(*read, value);
}

TEST(DateForms, ServerFormIsZeroPadded)
{
    // The year comes first and every other part is padded to two digits, so 3, 7, 1, 5 and 2
    // become 03, 07, 01, 05 and 02.
    EXPECT_EQ(serverDateText(QDateTime(QDate(2024, 3, 7), QTime(1, 5, 2))),
              QStringLiteral("2024/03/07 01:05:02"));
}

TEST(DateForms, SerialNumbersCountDaysFromTheEpoch)
{
    // Serial 0 is 1899-12-30 at midnight.
    EXPECT_EQ(storedDateText(dateFromSerial(0)), QStringLiteral("1899-12-30 00:00:00"));
    // The fraction is a part of a day: .5 adds twelve hours, so 46369.5 is noon.
    EXPECT_EQ(storedDateText(dateFromSerial(46369.5)), QStringLiteral("2026-12-13 12:00:00"));
    // Negative serials count back from day 0, so -1 is the day before.
    EXPECT_EQ(storedDateText(dateFromSerial(-1)), QStringLiteral("1899-12-29 00:00:00"));
}

TEST(DateForms, GermanLocaleReadsItsOwnShortForm)
{
    const QLocale german(QLocale::German, QLocale::Germany);
    // Day-first, dot-separated and with a two-digit year: "26" reads as 2026.
    const auto value = readDateText(u"13.12.26", german);
    ASSERT_TRUE(value.has_value());
    // Only the date part is compared.
    EXPECT_EQ(value->date(), QDate(2026, 12, 13));
}

} // namespace

/*
 * Formats dates and times in the locale's forms, and reads typed or stored date text back into
 * QDateTime values set to UTC. readDateText tries several parsers in turn and returns the first
 * success: the fast year-first parse, then the numeric typed forms in the locale's day, month and
 * year order, then pairs of the locale's date and time formats, then a bare time. The formatting
 * helpers remove time-zone letters and widen years to four digits, so text written by
 * shortDateText or generalDateText reads back unchanged. A value with only a time carries
 * kDateSerialEpoch as its date, and generalDateText recognises that date and prints the time
 * alone.
 */
#include "model/DateForms.h"

#include <QRegularExpression>
#include <QStringList>
#include <QTime>
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>

namespace brackwen {

namespace {

// Removes the time-zone letters ('t') from a time format, leaving quoted text alone.
QString withoutTimeZone(const QString& format)
{
    QString out;
    bool quoted = false;
    for (QChar c : format) {
        // The quote toggles before the test, so the quote marks themselves are kept and only an
        // unquoted 't' is dropped; simplified() then removes the blank the zone leaves, e.g.
        // "h:mm:ss AP t" becomes "h:mm:ss AP".
        if (c == u'\'') {
            quoted = !quoted;
        }
        if (!quoted && c == u't') {
            continue;
        }
        out.append(c);
    }
    return out.simplified();
}

QString longTimeFormat(const QLocale& locale)
{
    return withoutTimeZone(locale.timeFormat(QLocale::LongFormat));
}

QString shortTimeFormat(const QLocale& locale)
{
    return withoutTimeZone(locale.timeFormat(QLocale::ShortFormat));
}

// The format with every year of fewer than four digits written with four, so
// that a date read back never changes century.
QString withFullYear(const QString& format)
{
    QString out;
    bool quoted = false;
    for (qsizetype i = 0; i < format.size();) {
        const QChar c = format.at(i);
        if (c == u'\'') {
            quoted = !quoted;
        }
        if (quoted || c != u'y') {
            out.append(c);
            ++i;
            continue;
        }
        // A run of 'y' of any length becomes exactly four, so "M/d/yy" gives "M/d/yyyy" and a
        // "yyyy" run keeps its length.
        while (i < format.size() && format.at(i) == u'y') {
            ++i;
        }
        out.append(QStringLiteral("yyyy"));
    }
    return out;
}

enum class DatePart
{
    Day,
    Month,
    Year
};

// The order of day, month and year in the locale's short date form (day,
// month, year when it does not tell).
std::array<DatePart, 3> dateOrder(const QLocale& locale)
{
    const QString format = locale.dateFormat(QLocale::ShortFormat);
    qsizetype day = -1;
    qsizetype month = -1;
    qsizetype year = -1;
    bool quoted = false;
    // Only the first unquoted letter of each kind counts, so "dd.MM.yyyy" records day 0, month 3
    // and year 6.
    for (qsizetype i = 0; i < format.size(); ++i) {
        const QChar c = format.at(i);
        if (c == u'\'') {
            quoted = !quoted;
        } else if (!quoted && c == u'd' && day < 0) {
            day = i;
        } else if (!quoted && c == u'M' && month < 0) {
            month = i;
        } else if (!quoted && c == u'y' && year < 0) {
            year = i;
        }
    }
    if (day < 0 || month < 0 || year < 0) {
        return {DatePart::Day, DatePart::Month, DatePart::Year};
    }
    std::array<std::pair<qsizetype, DatePart>, 3> parts = {
        {{day, DatePart::Day}, {month, DatePart::Month}, {year, DatePart::Year}}};
    // Sorting by position gives the order; "M/d/yy" has month at 0, day at 2 and year at 4, giving
    // Month, Day, Year.
    std::sort(parts.begin(), parts.end(),
              [](const auto& a, const auto& b) { return a.first < b.first; });
    return {parts[0].second, parts[1].second, parts[2].second};
}

// Whether marker is the locale's (or the English) text for before or after noon;
// gives 0 for before, 12 for after.
std::optional<int> noonOffset(QString marker, const QLocale& locale)
{
    // Dots, blanks and case are ignored, so "p.m.", "P M" and "PM" all match "pm".
    const auto plain = [](QString text) { return text.remove(u'.').remove(u' ').toLower(); };
    marker = plain(marker);
    if (marker == plain(locale.amText()) || marker == QLatin1String("am")) {
        return 0;
    }
    if (marker == plain(locale.pmText()) || marker == QLatin1String("pm")) {
        return 12;
    }
    return std::nullopt;
}

// The numeric forms people type in the locale's order of day, month and year:
// "12/13/2026", "12/13/26", "13.12.2026 21:05", "1/1/1940 9:05:07 PM". The
// parts are separated by "/", "." or "-" (the same twice); the year has two or
// four digits; a time follows after a blank, with or without seconds, 24-hour
// or 12-hour with the locale's (or the English) AM/PM text.
std::optional<QDateTime> tryNumericDate(const QString& text, const QLocale& locale)
{
    // Groups 1, 3 and 4 are the date numbers, and group 2 is the separator, which \2 forces to
    // repeat. Groups 5 to 7 are the hour, the minute and an optional second, and group 8 is
    // whatever follows the time (the AM/PM text). One period may trail the year, and a comma may
    // stand between the date and the time.
    static const QRegularExpression form(
        QStringLiteral(R"(^(\d{1,4})([./-])(\d{1,4})\2(\d{1,4})\.?)"
                       R"((?:(?:\s+|\s*,\s*)(\d{1,2})[:.](\d{1,2})(?:[:.](\d{1,2}))?\s*(.*))?$)"));
    const QRegularExpressionMatch match = form.match(text);
    if (!match.hasMatch()) {
        return std::nullopt;
    }
    int day = 0;
    int month = 0;
    int year = 0;
    const std::array<DatePart, 3> order = dateOrder(locale);
    for (int i = 0; i < 3; ++i) {
        // Position i maps to capture 1, 3 or 4, which skips the separator group 2.
        const QString digits = match.captured(i == 0 ? 1 : i + 2);
        const int value = digits.toInt();
        switch (order[std::size_t(i)]) {
        case DatePart::Day:
            if (digits.size() > 2) {
                return std::nullopt;
            }
            day = value;
            break;
        case DatePart::Month:
            if (digits.size() > 2) {
                return std::nullopt;
            }
            month = value;
            break;
        case DatePart::Year:
            if (digits.size() != 2 && digits.size() != 4) {
                return std::nullopt;
            }
            // Two-digit years pivot at 50: "49" gives 2049 and "50" gives 1950.
            year = digits.size() == 2 ? (value < 50 ? 2000 + value : 1900 + value) : value;
            break;
        }
    }
    // QDate is invalid for an impossible day such as 31 February, so the text is refused instead
    // of rolling over.
    const QDate date(year, month, day);
    if (!date.isValid()) {
        return std::nullopt;
    }
    if (match.captured(5).isEmpty()) {
        return QDateTime(date, QTime(0, 0), Qt::UTC);
    }
    int hour = match.captured(5).toInt();
    const QString marker = match.captured(8).trimmed();
    if (!marker.isEmpty()) {
        const std::optional<int> offset = noonOffset(marker, locale);
        // With a marker only hours 1 to 12 are accepted; 12 AM gives 12 % 12 + 0 = 0, and 9 PM
        // gives 9 + 12 = 21.
        if (!offset || hour < 1 || hour > 12) {
            return std::nullopt;
        }
        hour = hour % 12 + *offset;
    }
    // An absent seconds group reads as 0; an hour of 25 or a minute of 61 makes the time invalid.
    const QTime time(hour, match.captured(6).toInt(), match.captured(7).toInt());
    if (!time.isValid()) {
        return std::nullopt;
    }
    return QDateTime(date, time, Qt::UTC);
}

// Two-digit years are read as 1950 to 2049.
QDate widenTwoDigitYear(QDate date, const QString& format)
{
    // Only a format with "yy" and no "yyyy" is widened, and only for a year before 1950, so a
    // parse giving 1930 becomes 2030 while 1960 stays.
    if (format.contains(QLatin1String("yy")) && !format.contains(QLatin1String("yyyy")) &&
        date.year() < 1950) {
        return date.addYears(100);
    }
    return date;
}

std::optional<QDateTime> tryDateTime(const QString& text, const QString& format,
                                     const QLocale& locale)
{
    const QDateTime value = locale.toDateTime(text, format);
    if (!value.isValid()) {
        return std::nullopt;
    }
    return QDateTime(widenTwoDigitYear(value.date(), format), value.time(), Qt::UTC);
}

std::optional<QDateTime> tryDate(const QString& text, const QString& format, const QLocale& locale)
{
    const QDate value = locale.toDate(text, format);
    if (!value.isValid()) {
        return std::nullopt;
    }
    return QDateTime(widenTwoDigitYear(value, format), QTime(0, 0), Qt::UTC);
}

std::optional<QDateTime> tryTime(const QString& text, const QString& format, const QLocale& locale)
{
    const QTime value = locale.toTime(text, format);
    if (!value.isValid()) {
        return std::nullopt;
    }
    // A time alone gets the epoch day, which generalDateText later shows as the time alone.
    return QDateTime(kDateSerialEpoch, value, Qt::UTC);
}

// Year-first forms (ISO "yyyy-MM-dd HH:mm:ss", also with "T", and the server's
// "yyyy/M/d H:m:s"), read without the locale: they are what the database and
// the account file hold, so they are read often and must be read fast.
std::optional<QDateTime> tryYearFirst(const QString& text)
{
    // A cheap test for four digits followed by '-' or '/' lets other text leave at once; 8
    // characters is the length of the shortest server date, "yyyy/M/d".
    if (text.size() < 8 || !text.at(0).isDigit() || !text.at(1).isDigit() ||
        !text.at(2).isDigit() || !text.at(3).isDigit() ||
        (text.at(4) != u'-' && text.at(4) != u'/')) {
        return std::nullopt;
    }
    const bool iso = text.at(4) == u'-';
    qsizetype split = text.indexOf(u' ');
    // Only the ISO form may use 'T' between the date and the time; a server date joined by 'T'
    // fails the date parse.
    if (split < 0 && iso) {
        split = text.indexOf(u'T');
    }
    const QString datePart = split < 0 ? text : text.left(split);
    const QDate date = QDate::fromString(datePart, iso ? QStringLiteral("yyyy-MM-dd")
                                                       : QStringLiteral("yyyy/M/d"));
    if (!date.isValid()) {
        return std::nullopt;
    }
    if (split < 0) {
        return QDateTime(date, QTime(0, 0), Qt::UTC);
    }
    const QString timePart = text.mid(split + 1);
    static const QStringList isoTimes = {QStringLiteral("HH:mm:ss"), QStringLiteral("HH:mm"),
                                         QStringLiteral("HH:mm:ss.zzz")};
    static const QStringList serverTimes = {QStringLiteral("H:m:s"), QStringLiteral("H:m")};
    // The first format that gives a valid time wins; the ISO list also accepts minutes alone and
    // milliseconds.
    for (const QString& format : iso ? isoTimes : serverTimes) {
        const QTime time = QTime::fromString(timePart, format);
        if (time.isValid()) {
            return QDateTime(date, time, Qt::UTC);
        }
    }
    return std::nullopt;
}

} // namespace

QString shortDateText(QDate date, const QLocale& locale)
{
    return locale.toString(date, withFullYear(locale.dateFormat(QLocale::ShortFormat)));
}

QString longTimeText(QTime time, const QLocale& locale)
{
    return locale.toString(time, longTimeFormat(locale));
}

QString generalDateText(const QDateTime& value, const QLocale& locale)
{
    // Midnight counts as no time of day, so a date at 00:00 shows as the date alone, and midnight
    // on the epoch day shows as the short date of 1899-12-30.
    const bool hasTime = value.time().isValid() && value.time() != QTime(0, 0);
    if (value.date() == kDateSerialEpoch && hasTime) {
        return longTimeText(value.time(), locale);
    }
    QString text = shortDateText(value.date(), locale);
    if (hasTime) {
        text += u' ' + longTimeText(value.time(), locale);
    }
    return text;
}

std::optional<QDateTime> readDateText(QStringView input, const QLocale& locale)
{
    const QString text = input.trimmed().toString();
    if (text.isEmpty()) {
        return std::nullopt;
    }
    // Text in a year-first or numeric form is settled by these locale-free rules, with their own
    // 50-year pivot and AM/PM handling, before any of Qt's locale parsers sees it.
    if (auto value = tryYearFirst(text)) {
        return value;
    }
    if (auto value = tryNumericDate(text, locale)) {
        return value;
    }
    // The locale's own forms, also those with month names ("13 Dec 2026").
    const QLocale c = QLocale::c();
    const QString shortDate = locale.dateFormat(QLocale::ShortFormat);
    const QString fullYearDate = withFullYear(shortDate);
    const QString longDate = locale.dateFormat(QLocale::LongFormat);
    const QString longTime = longTimeFormat(locale);
    const QString shortTime = shortTimeFormat(locale);

    QStringList dates = {shortDate, longDate};
    if (fullYearDate != shortDate) {
        // The full-year variant goes between the short and long forms, and only when it differs;
        // for en_US that gives "M/d/yy", then "M/d/yyyy", then the long form.
        dates.insert(1, fullYearDate);
    }
    for (const QString& date : dates) {
        // Each date form is tried first with the long time and then with the short time, before
        // any date alone is tried.
        for (const QString& time : {longTime, shortTime}) {
            if (auto value = tryDateTime(text, date + u' ' + time, locale)) {
                return value;
            }
        }
    }
    for (const QString& format : dates) {
        if (auto value = tryDate(text, format, locale)) {
            return value;
        }
    }
    for (const QString& format : {longTime, shortTime}) {
        if (auto value = tryTime(text, format, locale)) {
            return value;
        }
    }
    // Last, the C locale reads a plain "H:m:s" or "H:m" time, whatever the locale's own time form
    // is.
    for (const QString& format : {QStringLiteral("H:m:s"), QStringLiteral("H:m")}) {
        if (auto value = tryTime(text, format, c)) {
            return value;
        }
    }
    return std::nullopt;
}

QString storedDateText(const QDateTime& value)
{
    // Written by hand for the years of four digits: QDateTime::toString() is
    // slow enough to count in an import of a million accounts.
    const QDate date = value.date();
    const QTime time = value.time();
    // The fast path is limited to years of four digits, so the fixed 19 characters taken from the
    // buffer are exactly the formatted text.
    if (value.isValid() && date.year() >= 1000 && date.year() <= 9999) {
        char text[64];
        std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", date.year(), date.month(),
                      date.day(), time.hour(), time.minute(), time.second());
        return QString::fromLatin1(text, 19);
    }
    return value.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

QString serverDateText(const QDateTime& value)
{
    return value.toString(QStringLiteral("yyyy/MM/dd HH:mm:ss"));
}

QDateTime dateFromSerial(double days)
{
    // The floor keeps negative serials right: -0.25 gives whole -1 and 0.75 of a day, i.e.
    // 1899-12-29 18:00. The fraction is rounded to the millisecond.
    const double whole = std::floor(days);
    const qint64 msecs = std::llround((days - whole) * 86400000.0);
    return QDateTime(kDateSerialEpoch.addDays(static_cast<qint64>(whole)), QTime(0, 0), Qt::UTC)
        .addMSecs(msecs);
}

} // namespace brackwen

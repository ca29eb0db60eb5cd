/*
 * Converts between date-time values and text. readDateText tries the quick year-first forms first,
 * then the locale's date-time, date and time forms, then plain 24-hour times. The writers use
 * either the locale or fixed ISO and server patterns, and dateFromSerial turns a day count from
 * kDateSerialEpoch into a value. Each value this file builds is in UTC, and a time without a date
 * carries kDateSerialEpoch, which generalDateText uses to print the time alone.
 */
#include "model/DateForms.h"

#include <QStringList>
#include <QTime>
#include <cmath>

namespace brackwen {

namespace {

// Removes the time-zone letters ('t') from a time format, leaving quoted text alone.
QString withoutTimeZone(const QString& format)
{
    QString out;
    bool quoted = false;
    for (QChar c : format) {
        if (c == u'\'') {
            // A quote toggles the quoted state and is kept itself, so a 't' inside quoted literal
            // text survives.
            quoted = !quoted;
        }
        if (!quoted && c == u't') {
            continue;
        }
        out.append(c);
    }
    // simplified() closes the gap a removed zone letter leaves: "h:mm:ss AP t" becomes "h:mm:ss
    // AP".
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

// Two-digit years are read as 1950 to 2049.
QDate widenTwoDigitYear(QDate date, const QString& format)
{
    // Qt reads a two-digit year into the 1900s, so a parsed year of 1930 becomes 2030 while 1975
    // stays. Four-digit formats are left alone.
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
    // The fields are taken as they were read and labelled UTC, without any time-zone conversion.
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
    // A time alone is placed on the epoch day, which marks a value with no date part.
    return QDateTime(kDateSerialEpoch, value, Qt::UTC);
}

// Year-first forms (ISO "yyyy-MM-dd HH:mm:ss", also with "T", and the server's
// "yyyy/M/d H:m:s"), read without the locale: they are what the database and
// the account file hold, so they are read often and must be read fast.
std::optional<QDateTime> tryYearFirst(const QString& text)
{
    // The precheck rejects most locale text at once: only text starting with four digits and then
    // '-' or '/' goes on to the parsing below.
    if (text.size() < 8 || !text.at(0).isDigit() || !text.at(1).isDigit() ||
        !text.at(2).isDigit() || !text.at(3).isDigit() ||
        (text.at(4) != u'-' && text.at(4) != u'/')) {
        return std::nullopt;
    }
    const bool iso = text.at(4) == u'-';
    // A blank splits the date from the time in both forms; 'T' is tried only for ISO text.
    qsizetype split = text.indexOf(u' ');
    if (split < 0 && iso) {
        split = text.indexOf(u'T');
    }
    const QString datePart = split < 0 ? text : text.left(split);
    const QDate date = QDate::fromString(datePart, iso ? QStringLiteral("yyyy-MM-dd")
                                                       : QStringLiteral("yyyy/M/d"));
    if (!date.isValid()) {
        return std::nullopt;
    }
    // With no time part the value is midnight, which generalDateText shows as a date alone.
    if (split < 0) {
        return QDateTime(date, QTime(0, 0), Qt::UTC);
    }
    const QString timePart = text.mid(split + 1);
    static const QStringList isoTimes = {QStringLiteral("HH:mm:ss"), QStringLiteral("HH:mm"),
                                         QStringLiteral("HH:mm:ss.zzz")};
    static const QStringList serverTimes = {QStringLiteral("H:m:s"), QStringLiteral("H:m")};
    // The formats are tried in order, so "12:30" fails "HH:mm:ss" and matches "HH:mm".
    for (const QString& format : iso ? isoTimes : serverTimes) {
        const QTime time = QTime::fromString(timePart, format);
        if (time.isValid()) {
            return QDateTime(date, time, Qt::UTC);
        }
    }
    // A valid date followed by a time part that no format accepts rejects the whole text rather
    // than keeping the date.
    return std::nullopt;
}

} // namespace

QString shortDateText(QDate date, const QLocale& locale)
{
    return locale.toString(date, QLocale::ShortFormat);
}

QString longTimeText(QTime time, const QLocale& locale)
{
    return locale.toString(time, longTimeFormat(locale));
}

QString generalDateText(const QDateTime& value, const QLocale& locale)
{
    // Midnight counts as no time of day, so a value at 00:00:00 prints as its date alone.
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
    // Year-first text is read independently of the locale, so stored and server dates are read the
    // same way under any locale.
    if (auto value = tryYearFirst(text)) {
        return value;
    }
    const QLocale c = QLocale::c();
    const QString shortDate = locale.dateFormat(QLocale::ShortFormat);
    const QString longDate = locale.dateFormat(QLocale::LongFormat);
    const QString longTime = longTimeFormat(locale);
    const QString shortTime = shortTimeFormat(locale);

    // The combined forms are tried before the date-only forms, since a date format does not accept
    // trailing time text.
    const QStringList localeDateTimes = {shortDate + u' ' + longTime, shortDate + u' ' + shortTime,
                                         longDate + u' ' + longTime};
    for (const QString& format : localeDateTimes) {
        if (auto value = tryDateTime(text, format, locale)) {
            return value;
        }
    }
    for (const QString& format : {shortDate, longDate}) {
        if (auto value = tryDate(text, format, locale)) {
            return value;
        }
    }
    for (const QString& format : {longTime, shortTime}) {
        if (auto value = tryTime(text, format, locale)) {
            return value;
        }
    }
    // The last resort reads 24-hour times such as "14:5" in the C locale, even when the locale's
    // own time forms use AM and PM.
    for (const QString& format : {QStringLiteral("H:m:s"), QStringLiteral("H:m")}) {
        if (auto value = tryTime(text, format, c)) {
            return value;
        }
    }
    return std::nullopt;
}

QString storedDateText(const QDateTime& value)
{
    return value.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

QString serverDateText(const QDateTime& value)
{
    // Month and day are zero-padded here, although the reader also accepts the unpadded
    // "yyyy/M/d".
    return value.toString(QStringLiteral("yyyy/MM/dd HH:mm:ss"));
}

QDateTime dateFromSerial(double days)
{
    // floor keeps the fraction positive for negative serials: -0.25 gives the day before the epoch
    // at 18:00. A serial of 1.5 gives the day after the epoch plus 43,200,000 ms, which is 12:00,
    // rounded to the nearest millisecond.
    const double whole = std::floor(days);
    const qint64 msecs = std::llround((days - whole) * 86400000.0);
    return QDateTime(kDateSerialEpoch.addDays(static_cast<qint64>(whole)), QTime(0, 0), Qt::UTC)
        .addMSecs(msecs);
}

} // namespace brackwen

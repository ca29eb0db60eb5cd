#pragma once

#include <QDate>
#include <QDateTime>
#include <QLocale>
#include <QString>
#include <QStringView>
#include <optional>

namespace brackwen {

// The day that date serial number 0 stands for; a value with only a time of day
// carries this date.
inline const QDate kDateSerialEpoch{1899, 12, 30};

// The locale's short date form with a four-digit year, e.g. "12/13/2026" for
// en_US (whose own short form is "12/13/26"): a date shown and read back never
// changes century.
QString shortDateText(QDate date, const QLocale& locale);

// The locale's long time form without a time-zone part, e.g. "9:05:00 AM".
QString longTimeText(QTime time, const QLocale& locale);

// The general date form: the short date, then a blank and the long time when the
// value has a time of day. A value without a date part (the epoch day) gives the
// long time alone.
QString generalDateText(const QDateTime& value, const QLocale& locale);

// Reads a date written in one of the forms the program accepts: ISO
// "yyyy-MM-dd[ HH:mm[:ss]]" (also with "T"), the server's "yyyy/M/d[ H:m[:s]]",
// the numbers people type in the locale's order of day, month and year
// ("12/13/2026", "12/13/26", "13.12.2026 21:05", "1/1/1940 9:05:07 PM": a two-
// or four-digit year, separated by "/", "." or "-", with or without a time,
// with or without seconds, 24-hour or with AM/PM), the locale's short, general
// and long date forms (month names too), and a time alone, which gives the
// epoch day with that time. Two-digit years are read as 1950 to 2049.
std::optional<QDateTime> readDateText(QStringView text, const QLocale& locale);

// The form dates are stored in: ISO "yyyy-MM-dd HH:mm:ss", which sorts right.
QString storedDateText(const QDateTime& value);

// The server's account-file form "yyyy/MM/dd HH:mm:ss".
QString serverDateText(const QDateTime& value);

// A date serial number: days since 1899-12-30, the fraction being the time of day.
QDateTime dateFromSerial(double days);

} // namespace brackwen

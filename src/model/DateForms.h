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

// The locale's short date form, e.g. "12/13/26" for en_US.
QString shortDateText(QDate date, const QLocale& locale);

// The locale's long time form without a time-zone part, e.g. "9:05:00 AM".
QString longTimeText(QTime time, const QLocale& locale);

// The general date form: the short date, then a blank and the long time when the
// value has a time of day. A value without a date part (the epoch day) gives the
// long time alone.
QString generalDateText(const QDateTime& value, const QLocale& locale);

// Reads a date written in one of the forms the program accepts: the locale's
// short and general forms (short or long time), its long date form, ISO
// "yyyy-MM-dd[ HH:mm[:ss]]" (also with "T"), and the server's
// "yyyy/M/d[ H:m[:s]]". A time alone gives the epoch day with that time.
std::optional<QDateTime> readDateText(QStringView text, const QLocale& locale);

// The form dates are stored in: ISO "yyyy-MM-dd HH:mm:ss", which sorts right.
QString storedDateText(const QDateTime& value);

// The server's account-file form "yyyy/MM/dd HH:mm:ss".
QString serverDateText(const QDateTime& value);

// A date serial number: days since 1899-12-30, the fraction being the time of day.
QDateTime dateFromSerial(double days);

} // namespace brackwen

#pragma once

#include <QLocale>
#include <QStringView>
#include <optional>

namespace brackwen {

// Lenient reading: blanks, tabs and line feeds are skipped anywhere; then an
// optional sign, digits with at most one period and an optional exponent are
// taken up to the first character that does not fit. A text that does not start
// with a number reads as 0. Never fails.
double readLenientNumber(QStringView text);

// Strict reading: the whole text, apart from leading and trailing blanks, must be
// a finite number in the given locale's format. An empty text is not a number.
std::optional<double> readStrictNumber(QStringView text, const QLocale& locale);

// Writes a number the way the program shows numbers: whole numbers without a
// fraction, other numbers with as many digits as they need, always with a period.
QString numberText(double value);

} // namespace brackwen

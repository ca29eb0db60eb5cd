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

// A whole number read exactly for a 64-bit integer column, or why it cannot be.
struct WholeNumberReading
{
    enum class Outcome
    {
        Read,       // value holds the number
        NotANumber, // the text is no number at all
        OutOfRange  // a number, but beyond what 64 bits hold
    };
    Outcome outcome = Outcome::NotANumber;
    qint64 value = 0;
};

// Strict reading for whole-number columns. Digits (with an optional sign and
// the locale's group separators) are read exactly as a 64-bit integer, never
// through a double, so 9007199254740993 stays itself; a number with a fraction
// or an exponent is read as the strict reading does and rounded. A number at or
// beyond 2^63 in size is out of range. Blanks around the text are allowed.
WholeNumberReading readStrictWholeNumber(QStringView text, const QLocale& locale);

// Writes a number the way the program shows numbers: whole numbers without a
// fraction, other numbers with as many digits as they need, always with a period.
QString numberText(double value);

} // namespace brackwen

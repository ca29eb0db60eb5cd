#include "model/NumberReading.h"

#include <QString>
#include <algorithm>
#include <charconv>
#include <cmath>
#include <string>

namespace brackwen {

namespace {

bool isSkipped(QChar c)
{
    return c == u' ' || c == u'\t' || c == u'\n';
}

bool isDigit(QChar c)
{
    return c >= u'0' && c <= u'9';
}

} // namespace

double readLenientNumber(QStringView text)
{
    // Gather the characters that are not skipped, then take the longest number
    // at their start.
    std::string s;
    s.reserve(static_cast<std::size_t>(text.size()));
    for (QChar c : text) {
        if (!isSkipped(c)) {
            s.push_back(c.unicode() < 128 ? static_cast<char>(c.unicode()) : '?');
        }
    }

    std::size_t i = 0;
    std::string number;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) {
        if (s[i] == '-') {
            number.push_back('-');
        }
        ++i;
    }
    bool digits = false;
    bool point = false;
    while (i < s.size()) {
        if (isDigit(QChar(s[i]))) {
            number.push_back(s[i]);
            digits = true;
        } else if (s[i] == '.' && !point) {
            number.push_back('.');
            point = true;
        } else {
            break;
        }
        ++i;
    }
    if (!digits) {
        return 0.0;
    }
    if (i < s.size() && (s[i] == 'e' || s[i] == 'E' || s[i] == 'd' || s[i] == 'D')) {
        std::size_t j = i + 1;
        std::string exponent = "e";
        if (j < s.size() && (s[j] == '+' || s[j] == '-')) {
            exponent.push_back(s[j]);
            ++j;
        }
        bool exponentDigits = false;
        while (j < s.size() && isDigit(QChar(s[j]))) {
            exponent.push_back(s[j]);
            exponentDigits = true;
            ++j;
        }
        if (exponentDigits) {
            number += exponent;
        }
    }
    double value = 0.0;
    const auto result = std::from_chars(number.data(), number.data() + number.size(), value);
    if (result.ec == std::errc::result_out_of_range) {
        // Too large or too small for a double: keep the sign and the size.
        const bool negative = !number.empty() && number.front() == '-';
        const bool tiny = number.find("e-") != std::string::npos;
        if (tiny) {
            return negative ? -0.0 : 0.0;
        }
        return negative ? -HUGE_VAL : HUGE_VAL;
    }
    return value;
}

std::optional<double> readStrictNumber(QStringView text, const QLocale& locale)
{
    const QStringView trimmed = text.trimmed();
    if (trimmed.isEmpty()) {
        return std::nullopt;
    }
    bool ok = false;
    const double value = locale.toDouble(trimmed, &ok);
    if (!ok || !std::isfinite(value)) {
        return std::nullopt;
    }
    return value;
}

WholeNumberReading readStrictWholeNumber(QStringView text, const QLocale& locale)
{
    using Outcome = WholeNumberReading::Outcome;
    const QStringView trimmed = text.trimmed();
    if (trimmed.isEmpty()) {
        return {};
    }
    // Plain ASCII digits, as files and servers write numbers, read the same in
    // every locale that writes its digits so; read at once, without the
    // locale's parser (18 digits always fit 64 bits).
    if (trimmed.size() <= 18 &&
        std::all_of(trimmed.begin(), trimmed.end(),
                    [](QChar c) { return c >= u'0' && c <= u'9'; }) &&
        locale.zeroDigit() == u"0") {
        qint64 value = 0;
        for (const QChar c : trimmed) {
            value = value * 10 + (c.unicode() - u'0');
        }
        return {Outcome::Read, value};
    }
    bool ok = false;
    const qlonglong exact = locale.toLongLong(trimmed, &ok);
    if (ok) {
        return {Outcome::Read, exact};
    }
    // Not a plain whole number: a fraction, an exponent, or digits too many for
    // 64 bits. The double reading tells which. A double of size 2^63 stands for
    // any number near it; -2^63 itself was read exactly above when written plainly.
    const std::optional<double> number = readStrictNumber(trimmed, locale);
    if (!number) {
        return {};
    }
    constexpr double kLimit = 9223372036854775808.0; // 2^63
    const double rounded = std::round(*number);
    if (rounded >= kLimit || rounded <= -kLimit) {
        return {Outcome::OutOfRange, 0};
    }
    return {Outcome::Read, static_cast<qint64>(rounded)};
}

QString numberText(double value)
{
    if (std::isfinite(value) && value == std::floor(value) && std::fabs(value) < 1e15) {
        return QString::number(static_cast<qint64>(value));
    }
    return QString::number(value, 'g', 15);
}

} // namespace brackwen

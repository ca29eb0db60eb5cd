/*
 * Implements how the server reads one account-file line, as free functions on byte views.
 * serverLineContent cuts the comment and the blanks around a line, serverKeyLine splits what
 * remains into a known key and the value the server would keep, and the value readers turn that
 * value into numbers, flags, dates, addresses and levels. The text and refusal functions work the
 * other way: they turn database values into bytes that read back unchanged, or say why a value
 * cannot be written. Both directions share one level-name table, one operator rule and one
 * calendar.
 */
#include "sync/ServerFileRules.h"

#include "exchange/AccountFileText.h"
#include "sync/SyncValues.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstring>

namespace brackwen {

namespace {

// The index is the privilege level: serverPlevel returns the index of a matching name and
// serverLevelName returns the name at an index, so reordering this table breaks both.
constexpr std::array<const char*, 8> kLevelNames = {"Guest", "Player", "Counsel", "Seer",
                                                    "GM",    "Dev",    "Admin",   "Owner"};

bool isBlank(char c)
{
    return c == ' ' || c == '\t';
}

// Characters that end a key or a section name.
bool isSeparator(char c)
{
    return c == '=' || c == ',' || isBlank(c);
}

// The first character of an operator pair ("+=", ".=", ...).
bool isOperator(char c)
{
    switch (c) {
    case '+':
    case '-':
    case '*':
    case '/':
    case '%':
    case '|':
    case '&':
    case '^':
    case '.':
        return true;
    default:
        return false;
    }
}

bool startsWithOperatorPair(QByteArrayView text)
{
    return text.size() >= 2 && isOperator(text[0]) && text[1] == '=';
}

QByteArrayView trimmed(QByteArrayView text)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && (isBlank(text[begin]) || text[begin] == '\r')) {
        ++begin;
    }
    while (end > begin && (isBlank(text[end - 1]) || text[end - 1] == '\r')) {
        --end;
    }
    return text.sliced(begin, end - begin);
}

bool sameNoCase(QByteArrayView text, const char* upper, qsizetype length)
{
    if (text.size() != length) {
        return false;
    }
    for (qsizetype i = 0; i < length; ++i) {
        char c = text[i];
        if (c >= 'a' && c <= 'z') {
            c = char(c - ('a' - 'A'));
        }
        if (c != upper[i]) {
            return false;
        }
    }
    return true;
}

ServerKey keyOf(QByteArrayView name)
{
    switch (name.size()) {
    case 4:
        if (sameNoCase(name, "PRIV", 4)) {
            return ServerKey::Priv;
        }
        if (sameNoCase(name, "JAIL", 4)) {
            return ServerKey::Jail;
        }
        if (sameNoCase(name, "LANG", 4)) {
            return ServerKey::Lang;
        }
        break;
    case 5:
        if (sameNoCase(name, "BLOCK", 5)) {
            return ServerKey::Block;
        }
        break;
    case 6:
        if (sameNoCase(name, "PLEVEL", 6)) {
            return ServerKey::Plevel;
        }
        if (sameNoCase(name, "LASTIP", 6)) {
            return ServerKey::LastIP;
        }
        break;
    case 8:
        if (sameNoCase(name, "PASSWORD", 8)) {
            return ServerKey::Password;
        }
        break;
    case 15:
        if (sameNoCase(name, "LASTCONNECTDATE", 15)) {
            return ServerKey::LastConnectDate;
        }
        break;
    case 16:
        if (sameNoCase(name, "TOTALCONNECTTIME", 16)) {
            return ServerKey::TotalConnectTime;
        }
        break;
    default:
        break;
    }
    // Names not matched above fall back to a prefix test: "OnTrigger" gives EndsSection, while "O"
    // or an empty name gives Other, because its prefix is shorter than "ON".
    return sameNoCase(name.first(std::min<qsizetype>(2, name.size())), "ON", 2)
               ? ServerKey::EndsSection
               : ServerKey::Other;
}

int digitValue(char c, int base)
{
    // A letter counts as a digit only when its value is below the base: in base 10 'a' yields 10,
    // so -1, and in base 8 '8' and '9' also yield -1.
    int value = -1;
    if (c >= '0' && c <= '9') {
        value = c - '0';
    } else if (c >= 'a' && c <= 'f') {
        value = c - 'a' + 10;
    } else if (c >= 'A' && c <= 'F') {
        value = c - 'A' + 10;
    }
    return value < base ? value : -1;
}

// Days from 1970-01-01 to a date of the proleptic Gregorian calendar.
qint64 daysFromCivil(qint64 year, int month, int day)
{
    // Years start in March here, so the leap day ends a year and January and February count in the
    // year before. era is the 400-year block, rounded down for negative years too.
    year -= month <= 2 ? 1 : 0;
    const qint64 era = (year >= 0 ? year : year - 399) / 400;
    const qint64 yearOfEra = year - era * 400;
    // Day within the March-based year: month 3 maps to 0 and gives day - 1, and month 1 maps to 10
    // and gives 306 + day - 1.
    const qint64 dayOfYear = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    const qint64 dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    return era * 146097 + dayOfEra - 719468;
}

int daysInMonth(int year, int month)
{
    static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return month == 2 && leap ? 29 : kDays[month - 1];
}

} // namespace

QByteArrayView serverLineContent(QByteArrayView line)
{
    const char* begin = line.data();
    const char* end = begin + line.size();
    // Only a slash followed by another slash cuts the line: "a/b" stays whole, and "a // b"
    // becomes "a" after trimming.
    for (const char* slash = begin;
         (slash = static_cast<const char*>(std::memchr(slash, '/', std::size_t(end - slash))));
         ++slash) {
        if (slash + 1 < end && slash[1] == '/') {
            end = slash;
            break;
        }
    }
    return trimmed(QByteArrayView(begin, end - begin));
}

ServerKeyLine serverKeyLine(QByteArrayView line, QByteArray& scratch)
{
    // The name ends at '=', ',', a blank or a tab, or at an operator character followed by '='
    // past the first position: "PLEVEL+=3" gives the name PLEVEL.
    qsizetype end = 0;
    while (end < line.size()) {
        const char c = line[end];
        if (isSeparator(c) ||
            (end > 0 && end + 1 < line.size() && line[end + 1] == '=' && isOperator(c))) {
            break;
        }
        ++end;
    }
    const QByteArrayView name = line.first(end);
    ServerKeyLine result;
    result.key = keyOf(name);
    if (result.key == ServerKey::Other || result.key == ServerKey::EndsSection) {
        return result;
    }
    QByteArrayView rest = trimmed(line.sliced(end));
    bool appended = false;
    // An operator pair right after the key or at the start of the value makes
    // the value an expression: the server sets the value after the pair, and
    // ".=" puts the key's name in front of it.
    const auto takeOperator = [&rest, &appended]() {
        if (startsWithOperatorPair(rest)) {
            appended = appended || rest[0] == '.';
            rest = trimmed(rest.sliced(2));
            return true;
        }
        return false;
    };
    // Key and value are separated by at most an operator pair, or by one '=' or ',' and then an
    // optional operator pair: "= x", "+=x" and "=+=x" all leave x.
    if (!takeOperator() && !rest.isEmpty() && (rest[0] == '=' || rest[0] == ',')) {
        rest = trimmed(rest.sliced(1));
    }
    takeOperator();
    // One pair of quotes is removed, and only when both ends have one: the value ""x"" becomes
    // "x", and a lone quote stays.
    if (rest.size() >= 2 && rest.front() == '"' && rest.back() == '"') {
        rest = rest.sliced(1, rest.size() - 2);
    }
    if (appended) {
        // With '.=' the key's name is put in front, so PASSWORD.=abc yields PASSWORDabc. That text
        // lives in scratch, so the returned view holds only while scratch is unchanged.
        scratch = name.toByteArray() + rest.toByteArray();
        result.value = scratch;
    } else {
        result.value = rest;
    }
    return result;
}

qint64 serverNumber(QByteArrayView value)
{
    // Worked cases: "  -7" gives -7, "12abc" gives 12, and empty or non-digit text gives 0.
    value = trimmed(value);
    bool negative = false;
    if (!value.isEmpty() && (value[0] == '-' || value[0] == '+')) {
        negative = value[0] == '-';
        value = value.sliced(1);
    }
    const int base = !value.isEmpty() && value[0] == '0' ? 16 : 10;
    quint64 number = 0;
    for (const char c : value) {
        const int digit = digitValue(c, base);
        if (digit < 0) {
            break;
        }
        number = number * quint64(base) + quint64(digit);
    }
    return negative ? -qint64(number) : qint64(number);
}

int serverPlevel(QByteArrayView value)
{
    value = trimmed(value);
    for (int level = 0; level < int(kLevelNames.size()); ++level) {
        const QByteArrayView name(kLevelNames[std::size_t(level)]);
        if (value.size() == name.size() && value.compare(name, Qt::CaseInsensitive) == 0) {
            return level;
        }
    }
    // Only text that starts with a digit or a sign is read as a number, and it is clamped: 9 gives
    // 7, -2 gives 0, and "0A" (hexadecimal 10) gives 7. Any other text gives 0.
    const bool number = !value.isEmpty() && ((value[0] >= '0' && value[0] <= '9') ||
                                             value[0] == '-' || value[0] == '+');
    if (!number) {
        return 0;
    }
    const qint64 level = serverNumber(value);
    return level < 0 ? 0 : level > 7 ? 7 : int(level);
}

bool serverFlag(QByteArrayView value)
{
    // A blank value means set. Otherwise the number decides, so "0" and non-numeric text such as
    // "no" clear the flag, while "1" or "-1" set it.
    return trimmed(value).isEmpty() || serverNumber(value) != 0;
}

std::optional<qint64> serverDate(QByteArrayView value)
{
    int fields[6] = {};
    int count = 0;
    qsizetype i = 0;
    const auto isDateSeparator = [](char c) {
        return c == '/' || c == ',' || c == ':' || isBlank(c);
    };
    while (i < value.size() && count < 6) {
        while (i < value.size() && isDateSeparator(value[i])) {
            ++i;
        }
        if (i == value.size()) {
            break;
        }
        // Each field reads as a decimal number up to its first other character.
        int number = 0;
        while (i < value.size() && value[i] >= '0' && value[i] <= '9') {
            // A field stops growing once it reaches 100000, which keeps the int in range; such a
            // value then fails the range checks in secondsOfDateTime.
            number = number < 100000 ? number * 10 + (value[i] - '0') : number;
            ++i;
        }
        // Characters after a field's digits are skipped up to the next separator, so "12h" reads
        // as 12 and a field with no digits reads as 0.
        while (i < value.size() && !isDateSeparator(value[i])) {
            ++i;
        }
        fields[count++] = number;
    }
    qint64 seconds = 0;
    if (count < 6 || !secondsOfDateTime(fields[0], fields[1], fields[2], fields[3], fields[4],
                                        fields[5], seconds)) {
        return std::nullopt;
    }
    return seconds;
}

bool secondsOfDateTime(int year, int month, int day, int hour, int minute, int second,
                       qint64& seconds)
{
    // The month is range-checked before daysInMonth indexes its table with it, and the day is
    // checked against that month's length, so day 29 of month 2 passes only in a leap year.
    if (year < 1 || year > 9999 || month < 1 || month > 12 || day < 1 ||
        day > daysInMonth(year, month) || hour < 0 || hour > 23 || minute < 0 || minute > 59 ||
        second < 0 || second > 59) {
        return false;
    }
    // The time of day adds hour * 3600 + minute * 60 + second, so 01:02:03 adds 3723 to the day's
    // first second.
    seconds = daysFromCivil(year, month, day) * 86400 + hour * 3600 + minute * 60 + second;
    return true;
}

std::optional<quint32> serverAddress(QByteArrayView value)
{
    quint64 parts[4] = {};
    int count = 0;
    qsizetype i = 0;
    for (;;) {
        // Reaching the end of the text here means the last part is empty, as after a trailing dot
        // or for empty input. A fifth part also fails here.
        if (i == value.size() || count == 4) {
            return std::nullopt;
        }
        int base = 10;
        // A leading 0 selects octal, and 0x or 0X selects hexadecimal. Any part that starts with a
        // non-digit fails, such as a sign or nothing between two dots.
        if (value[i] == '0') {
            base = 8;
            ++i;
            if (i < value.size() && (value[i] == 'x' || value[i] == 'X')) {
                base = 16;
                ++i;
            }
        } else if (value[i] < '1' || value[i] > '9') {
            return std::nullopt;
        }
        quint64 number = 0;
        while (i < value.size() && digitValue(value[i], base) >= 0) {
            number = number * quint64(base) + quint64(digitValue(value[i], base));
            if (number > 0xFFFFFFFFULL) {
                return std::nullopt;
            }
            ++i;
        }
        parts[count++] = number;
        if (i == value.size()) {
            break;
        }
        if (value[i] != '.') {
            return std::nullopt;
        }
        ++i;
    }
    // The last part fills the bytes the parts before it leave.
    quint64 address = 0;
    // Each part before the last is one byte, placed from the top down. With two parts a.b, a is
    // the top byte and b fills the low 24 bits, so b may be at most 16777215.
    for (int k = 0; k < count - 1; ++k) {
        if (parts[k] > 0xFF) {
            return std::nullopt;
        }
        address |= parts[k] << (24 - 8 * k);
    }
    const int lastBits = 32 - 8 * (count - 1);
    if (lastBits < 32 && parts[count - 1] >= (quint64(1) << lastBits)) {
        return std::nullopt;
    }
    address |= parts[count - 1];
    if (address == 0xFFFFFFFFULL) {
        return std::nullopt;
    }
    return quint32(address);
}

QByteArray serverLang(QByteArrayView value)
{
    return value.first(std::min<qsizetype>(value.size(), 3)).toByteArray();
}

QByteArray serverLevelName(int plevel)
{
    return QByteArray(kLevelNames[std::size_t(plevel < 0 ? 0 : plevel > 7 ? 7 : plevel)]);
}

QByteArray serverDateText(qint64 seconds)
{
    // C++ division truncates toward zero, so a negative remainder is moved into 0..86399 and the
    // day count is lowered by one: -1 second gives the last second of the day before.
    qint64 days = seconds / 86400;
    qint64 rest = seconds % 86400;
    if (rest < 0) {
        rest += 86400;
        --days;
    }
    // Civil date of a day count since 1970-01-01.
    days += 719468;
    // Reverses daysFromCivil: the shifted day count is split into 400-year eras rounded down, then
    // into year of era, day of year and a March-based month.
    const qint64 era = (days >= 0 ? days : days - 146096) / 146097;
    const qint64 dayOfEra = days - era * 146097;
    const qint64 yearOfEra =
        (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const qint64 dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    const qint64 monthIndex = (5 * dayOfYear + 2) / 153;
    const int day = int(dayOfYear - (153 * monthIndex + 2) / 5 + 1);
    const int month = int(monthIndex < 10 ? monthIndex + 3 : monthIndex - 9);
    const qint64 year = yearOfEra + era * 400 + (month <= 2 ? 1 : 0);
    char text[32];
    const int size = std::snprintf(text, sizeof text, "%04lld/%02d/%02d %02d:%02d:%02d",
                                   static_cast<long long>(year), month, day, int(rest / 3600),
                                   int(rest / 60 % 60), int(rest % 60));
    return QByteArray(text, size);
}

QByteArray serverAddressText(quint32 address)
{
    return QByteArray::number(address >> 24) + '.' + QByteArray::number((address >> 16) & 0xFF) +
           '.' + QByteArray::number((address >> 8) & 0xFF) + '.' +
           QByteArray::number(address & 0xFF);
}

std::optional<QString> serverLevelRefusal(qint64 plevel)
{
    if (plevel < 0 || plevel > 7) {
        return QStringLiteral("the privilege level %1 is none the server keeps (0 to 7)")
            .arg(plevel);
    }
    return std::nullopt;
}

bool serverKeepsLang(QStringView lang)
{
    return !lang.isEmpty() && lang.size() <= 3 &&
           std::all_of(lang.begin(), lang.end(), [](QChar c) {
               return c.unicode() < 0x80 && std::isalnum(static_cast<unsigned char>(c.unicode()));
           });
}

std::optional<QString> serverPasswordRefusal(QStringView password)
{
    // Tested before the blank check, so the single-space placeholder gets its own message rather
    // than "the password is empty".
    if (password == u" ") {
        return QStringLiteral("the account has no password yet (\" \" stands for none): set one "
                              "in the database");
    }
    if (password.trimmed().isEmpty()) {
        return QStringLiteral("the password is empty");
    }
    if (password.front().isSpace() || password.back().isSpace()) {
        return QStringLiteral("the password starts or ends with a blank, which the server "
                              "trims away");
    }
    if (password.front() == u'"' || password.back() == u'"') {
        return QStringLiteral("the password starts or ends with a double quote, which the "
                              "server takes away");
    }
    if (password.size() > kServerPasswordLength && !isMd5Digest(password)) {
        return QStringLiteral("the password is longer than the %1 characters the server keeps")
            .arg(kServerPasswordLength);
    }
    if (password.contains(u"//")) {
        return QStringLiteral("the password holds \"//\", which starts a comment in the "
                              "server's files");
    }
    for (const QChar c : password) {
        if (c.unicode() < 0x20 || c.unicode() == 0x7F) {
            return QStringLiteral("the password holds a line break or another control character");
        }
    }
    if (!fitsWindows1252(password)) {
        return QStringLiteral("the password holds a character the server's files cannot carry");
    }
    // Mirrors the operator test in serverKeyLine: after PASSWORD= the server would keep "+=abc" as
    // abc and ".=abc" as PASSWORDabc.
    if (password.size() >= 2 && password[1] == u'=' && password[0].unicode() < 0x80 &&
        isOperator(static_cast<char>(password[0].unicode()))) {
        return QStringLiteral("the password starts with \"%1\", which the server reads as an "
                              "expression")
            .arg(password.first(2));
    }
    return std::nullopt;
}

QByteArray serverValueText(QStringView value)
{
    QByteArray bytes;
    // Quotes are added when the reader would otherwise trim a blank or tab at either end, or strip
    // a pair of quotes around the value. So abc followed by a blank is written inside quotes and
    // read back with its blank.
    const bool quoted =
        !value.isEmpty() && (value.front() == u' ' || value.front() == u'\t' ||
                             value.back() == u' ' || value.back() == u'\t' ||
                             (value.size() >= 2 && value.front() == u'"' && value.back() == u'"'));
    if (quoted) {
        bytes.append('"');
    }
    encodeWindows1252(value, bytes);
    if (quoted) {
        bytes.append('"');
    }
    return bytes;
}

QString serverText(QByteArrayView bytes)
{
    // Valid UTF-8 is preferred, so plain ASCII reads the same either way.
    return isValidUtf8(bytes.data(), bytes.size()) ? QString::fromUtf8(bytes)
                                                   : decodeWindows1252(bytes.data(), bytes.size());
}

} // namespace brackwen

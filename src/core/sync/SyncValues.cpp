/*
 * Brings one account's synced fields into a single comparable form, then compares and prints them.
 * syncValuesOf reads a server account, the database* functions read the database's column texts,
 * and sameValue decides per field whether two sides agree, matching passwords loosely through
 * samePassword. Dates are seconds from secondsOfDateTime, with empty text and the import's day
 * zero both read as 0. Addresses are host-order numbers, with 0 for none and kNoAddress for text
 * that is no address. databaseDateText and databaseAddressText write the values back as database
 * text, empty for none.
 */
#include "sync/SyncValues.h"

#include "exchange/AccountFileText.h"
#include "model/DateForms.h"
#include "sync/ServerAccount.h"
#include "sync/ServerFileRules.h"

#include <QCryptographicHash>
#include <QLocale>

namespace brackwen {

namespace {

// The characters of a password the server keeps.
constexpr qsizetype kServerPasswordLength = 16;

// The seconds of 1899-12-30 00:00:00, the date import stores for none.
qint64 dayZeroSeconds()
{
    // Called only by the function-local statics in databaseDate and storedDate, so it runs at most
    // once for each of them.
    qint64 seconds = 0;
    secondsOfDateTime(1899, 12, 30, 0, 0, 0, seconds);
    return seconds;
}

// The MD5 digest of a password as the server makes it, from the bytes it
// was given (Windows-1252 as the changes file carries them), in lower-case hex.
QString md5Of(QStringView password)
{
    QByteArray bytes;
    // UTF-8 is used only when encodeWindows1252 reports failure, so a password Windows-1252 can
    // hold is hashed from its single-byte form.
    if (!encodeWindows1252(password, bytes)) {
        bytes = password.toUtf8();
    }
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Md5).toHex());
}

// True when digest is the MD5 of password, or of its first 16 characters when it is longer. A
// password that itself looks like a digest is refused, so two digests are never matched by hashing
// one of them.
bool isDigestOf(QStringView digest, QStringView password)
{
    if (!isMd5Digest(digest) || isMd5Digest(password)) {
        return false;
    }
    if (digest.compare(md5Of(password), Qt::CaseInsensitive) == 0) {
        return true;
    }
    // For example, a 20-character password matches the digest of its first 16 characters, the form
    // the server keeps after cutting it.
    return password.size() > kServerPasswordLength &&
           digest.compare(md5Of(password.first(kServerPasswordLength)), Qt::CaseInsensitive) == 0;
}

// True only when password is strictly longer than 16 characters and cut equals its first 16. A
// 16-character password is never counted as cut; plain equality covers it.
bool isCutTo(QStringView cut, QStringView password)
{
    return password.size() > kServerPasswordLength && cut == password.first(kServerPasswordLength);
}

// "yyyy-MM-dd HH:mm:ss" without the date parser.
template <typename Text> bool readIsoDate(const Text& text, qint64& seconds)
{
    // Each 'd' needs one digit and every other character must match exactly. The text must be
    // exactly 19 characters, so a one-digit month fails on length alone.
    static constexpr char kPattern[] = "dddd-dd-dd dd:dd:dd";
    if (text.size() != qsizetype(sizeof(kPattern) - 1)) {
        return false;
    }
    const auto digit = [&text](qsizetype at) {
        // Both callers pass bytes (databaseDate passes the Latin-1 form). The cast keeps bytes
        // above 0x7F from turning negative, so they read as non-digits.
        const char16_t c = char16_t(static_cast<unsigned char>(text[at]));
        return c >= u'0' && c <= u'9' ? int(c - u'0') : -1;
    };
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (kPattern[i] == 'd' ? digit(i) < 0 : text[i] != kPattern[i]) {
            return false;
        }
    }
    // Runs only after the pattern check, so every digit is 0..9 and -1 never enters the sum; for
    // example, the digits 1, 9, 9, 9 give 1999.
    const auto number = [&digit](qsizetype at, int length) {
        int value = 0;
        for (int i = 0; i < length; ++i) {
            value = value * 10 + digit(at + i);
        }
        return value;
    };
    // Whether the field values are accepted, and the result, are left to secondsOfDateTime.
    return secondsOfDateTime(number(0, 4), number(5, 2), number(8, 2), number(11, 2), number(14, 2),
                             number(17, 2), seconds);
}

} // namespace

// Lang falls out of the switch to the final return, which also answers any value outside the
// enumerators.
const char* syncFieldName(SyncField field)
{
    switch (field) {
    case SyncField::Password:
        return "Password";
    case SyncField::Plevel:
        return "plevel";
    case SyncField::Jailed:
        return "Jailed";
    case SyncField::Blocked:
        return "Blocked";
    case SyncField::TotalConnectTime:
        return "TotalConnectTime";
    case SyncField::LastConnectDate:
        return "LastConnectDate";
    case SyncField::LastIP:
        return "LastIP";
    case SyncField::Lang:
        break;
    }
    return "Lang";
}

void copySyncField(SyncField field, SyncValues& to, const SyncValues& from)
{
    switch (field) {
    case SyncField::Password:
        to.password = from.password;
        break;
    case SyncField::Plevel:
        to.plevel = from.plevel;
        break;
    case SyncField::Jailed:
        to.jailed = from.jailed;
        break;
    case SyncField::Blocked:
        to.blocked = from.blocked;
        break;
    case SyncField::TotalConnectTime:
        to.totalConnectTime = from.totalConnectTime;
        break;
    case SyncField::LastConnectDate:
        to.lastConnectDate = from.lastConnectDate;
        break;
    case SyncField::LastIP:
        to.lastIP = from.lastIP;
        break;
    case SyncField::Lang:
        to.lang = from.lang;
        break;
    }
}

// Password and language pass through serverText, and the other fields are taken as the server
// holds them, so plevel is not clamped here.
SyncValues syncValuesOf(const ServerAccount& account)
{
    SyncValues values;
    values.password = serverText(account.password);
    values.plevel = account.plevel;
    values.jailed = account.jailed;
    values.blocked = account.blocked;
    values.totalConnectTime = account.totalConnectTime;
    values.lastConnectDate = account.lastConnectDate;
    values.lastIP = account.lastIP;
    values.lang = serverText(account.lang);
    return values;
}

int serverLevel(int plevel)
{
    // Clamps to 0..7: -3 gives 0, 9 gives 7, and 4 stays 4.
    return plevel < 0 ? 0 : plevel > 7 ? 7 : plevel;
}

bool isMd5Digest(QStringView text)
{
    // Exactly 32 characters, each 0-9, a-f or A-F; a 31- or 33-character hex string is no digest.
    if (text.size() != 32) {
        return false;
    }
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if (!((u >= u'0' && u <= u'9') || (u >= u'a' && u <= u'f') || (u >= u'A' && u <= u'F'))) {
            return false;
        }
    }
    return true;
}

bool samePassword(QStringView a, QStringView b)
{
    // The checks run from exact to loosest. Two digests are only compared as text ignoring case
    // and never hashed.
    if (a == b) {
        return true;
    }
    // Empty and whitespace-only text count alike, so "" and "  " are the same password.
    if (a.trimmed().isEmpty() && b.trimmed().isEmpty()) {
        return true;
    }
    if (isMd5Digest(a) && isMd5Digest(b)) {
        return a.compare(b, Qt::CaseInsensitive) == 0;
    }
    // Each relation is tried both ways because either side may hold the cut or hashed form.
    return isCutTo(a, b) || isCutTo(b, a) || isDigestOf(a, b) || isDigestOf(b, a);
}

bool sameValue(SyncField field, const SyncValues& a, const SyncValues& b)
{
    switch (field) {
    case SyncField::Password:
        return samePassword(a.password, b.password);
    case SyncField::Plevel:
        // Exactly: a level the server cannot keep (beyond 0..7) differs from
        // the one it would keep instead, so that it is refused, not hidden.
        return a.plevel == b.plevel;
    case SyncField::Jailed:
        return a.jailed == b.jailed;
    case SyncField::Blocked:
        return a.blocked == b.blocked;
    case SyncField::TotalConnectTime:
        return a.totalConnectTime == b.totalConnectTime;
    case SyncField::LastConnectDate:
        return a.lastConnectDate == b.lastConnectDate;
    case SyncField::LastIP:
        return a.lastIP == b.lastIP;
    case SyncField::Lang:
        break;
    }
    return a.lang == b.lang;
}

QString syncValueText(SyncField field, const SyncValues& values)
{
    const QString none = QStringLiteral("(none)");
    switch (field) {
    case SyncField::Password:
        return QStringLiteral("(a password)");
    case SyncField::Plevel:
        // The level is shown as the server would keep it, so a database level of 9 prints with
        // level 7's name.
        return QString::fromLatin1(serverLevelName(serverLevel(values.plevel)));
    case SyncField::Jailed:
        return values.jailed ? QStringLiteral("jailed") : QStringLiteral("not jailed");
    case SyncField::Blocked:
        return values.blocked ? QStringLiteral("blocked") : QStringLiteral("not blocked");
    case SyncField::TotalConnectTime:
        return QString::number(values.totalConnectTime);
    case SyncField::LastConnectDate:
        return values.lastConnectDate == 0
                   ? none
                   : QString::fromLatin1(serverDateText(values.lastConnectDate));
    case SyncField::LastIP:
        // 0 and kNoAddress are told apart: no address at all, versus database text that was not an
        // address.
        return values.lastIP == 0 ? none
               : values.lastIP == kNoAddress
                   ? QStringLiteral("(no address)")
                   : QString::fromLatin1(serverAddressText(values.lastIP));
    case SyncField::Lang:
        break;
    }
    return values.lang.isEmpty() ? none : values.lang;
}

// Tries the stored ISO form first, then readDateText with the default locale. Blank, unreadable
// and day-zero text all give 0.
qint64 databaseDate(QStringView text)
{
    qint64 seconds = 0;
    if (text.trimmed().isEmpty()) {
        return 0;
    }
    // toLatin1 turns characters outside Latin-1 into '?', which fails the pattern and sends the
    // text to the locale reader.
    if (!readIsoDate(text.toLatin1(), seconds)) {
        const std::optional<QDateTime> read = readDateText(text, QLocale());
        if (!read) {
            return 0;
        }
        const QDate date = read->date();
        const QTime time = read->time();
        // Only year through second are carried over; milliseconds of the read value are dropped.
        if (!secondsOfDateTime(date.year(), date.month(), date.day(), time.hour(), time.minute(),
                               time.second(), seconds)) {
            return 0;
        }
    }
    // For example, "1899-12-30 00:00:00" reads as exactly dayZero and gives 0.
    static const qint64 dayZero = dayZeroSeconds();
    return seconds == dayZero ? 0 : seconds;
}

// Unlike databaseDate, it does no trimming and no locale reading. Empty bytes give 0, but any text
// missing the exact pattern gives nullopt rather than 0.
std::optional<qint64> storedDate(QByteArrayView text)
{
    qint64 seconds = 0;
    if (text.isEmpty()) {
        return 0;
    }
    if (!readIsoDate(text, seconds)) {
        return std::nullopt;
    }
    static const qint64 dayZero = dayZeroSeconds();
    return seconds == dayZero ? 0 : seconds;
}

// Trimmed text longer than 64 characters, or holding any non-ASCII character, is kNoAddress
// without parsing. Otherwise serverAddress parses the ASCII copy, and a refused parse is
// kNoAddress too.
quint32 databaseAddress(QStringView text)
{
    text = text.trimmed();
    if (text.isEmpty()) {
        return 0;
    }
    // The size check below keeps every copied index under 64, so the fixed buffer needs no
    // allocation.
    char ascii[64];
    if (text.size() > qsizetype(sizeof ascii)) {
        return kNoAddress;
    }
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i].unicode() >= 0x80) {
            return kNoAddress;
        }
        ascii[i] = char(text[i].unicode());
    }
    return serverAddress(QByteArrayView(ascii, text.size())).value_or(kNoAddress);
}

QString databaseLang(const QString& text)
{
    // Only the exact text "0" is none; " 0" stays as given.
    return text == u"0" ? QString() : text;
}

QString databaseDateText(qint64 seconds)
{
    if (seconds == 0) {
        return {};
    }
    QString text = QString::fromLatin1(serverDateText(seconds));
    // This relies on serverDateText putting the separators after year and month at offsets 4 and
    // 7; only those two characters change to '-'.
    text[4] = u'-';
    text[7] = u'-';
    return text;
}

QString databaseAddressText(quint32 address)
{
    // Both 0 and kNoAddress write back as empty text.
    return address == 0 || address == kNoAddress ? QString()
                                                 : QString::fromLatin1(serverAddressText(address));
}

} // namespace brackwen

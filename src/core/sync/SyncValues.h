#pragma once

#include <QByteArrayView>
#include <QString>
#include <QStringView>
#include <optional>

namespace brackwen {

struct ServerAccount;

// The values the sync keeps in step, one per account and side.
enum class SyncField
{
    // Staff values: both ways by the merge.
    Password,
    Plevel,
    Jailed,
    // Blocked or Frozen, which the server knows as one block: decided by the database.
    Blocked,
    // Play values: only from the server to the database.
    TotalConnectTime,
    LastConnectDate,
    LastIP,
    Lang,
};
inline constexpr int kSyncFieldCount = 8;
// The fields the sync sends to the server: the staff values and the block.
inline constexpr int kSentFieldCount = 4;

// A set of fields, one bit each.
using SyncFieldSet = unsigned;
inline constexpr SyncFieldSet fieldBit(SyncField field)
{
    return 1U << unsigned(field);
}
inline constexpr SyncFieldSet kAllFields = (1U << kSyncFieldCount) - 1;
inline constexpr SyncFieldSet kSentFields = (1U << kSentFieldCount) - 1;

// The column of table Accounts a field is kept in, as reports name it.
const char* syncFieldName(SyncField field);

// An address that no server holds: a database text that is no IPv4 address.
inline constexpr quint32 kNoAddress = 0xFFFFFFFFU;

// The synced values of one account in one form for every side: the database
// now, the server now, the server at its last save, and the last sync.
struct SyncValues
{
    QString password;
    int plevel = 1;
    bool jailed = false;
    bool blocked = false;
    qint64 totalConnectTime = 0;
    qint64 lastConnectDate = 0; // seconds since 1970 of the wall-clock time; 0 for none
    quint32 lastIP = 0;         // host order; 0 for none, kNoAddress for text that is none
    QString lang;               // empty for none

    bool operator==(const SyncValues&) const = default;
};

// Copies one field's value from one set of values to another.
void copySyncField(SyncField field, SyncValues& to, const SyncValues& from);

// The values of a server's account.
SyncValues syncValuesOf(const ServerAccount& account);

// Whether two values of a field are the same as far as the server is
// concerned: passwords by samePassword(), everything else exactly.
bool sameValue(SyncField field, const SyncValues& a, const SyncValues& b);

// Whether two passwords are the same password for the server: equal, both
// empty or blank, one the other cut to the server's 16 characters, or one an
// unsalted MD5 digest (32 hex digits, any case) of the other or of its first
// 16 characters.
bool samePassword(QStringView a, QStringView b);

// True for 32 hexadecimal digits.
bool isMd5Digest(QStringView text);

// A value as reports show it: a privilege level by name, dates in the
// server's form, "(none)" for no value. Never a password.
QString syncValueText(SyncField field, const SyncValues& values);

// The privilege level the server holds for a database's level.
int serverLevel(int plevel);

// How the database's values of the play columns read as synced values. A date
// is read from the stored ISO text (or any form the program reads), the
// day 0 (1899-12-30 00:00:00) that import stores for a missing date being
// none; an address the server's way, "0" being none and other text
// kNoAddress; a language "0", as import stores a missing one, is none.
qint64 databaseDate(QStringView text);
// The same for the stored form alone ("yyyy-MM-dd HH:mm:ss" as ASCII bytes, or
// nothing for none); nothing for any other text.
std::optional<qint64> storedDate(QByteArrayView text);
quint32 databaseAddress(QStringView text);
QString databaseLang(const QString& text);

// The database's text of a synced date and address; empty for none.
QString databaseDateText(qint64 seconds);
QString databaseAddressText(quint32 address);

} // namespace brackwen

/*
 * Packs a server account into a compact byte record and unpacks it again. A record holds the
 * agreed value in host byte order, a length byte and the name, a flags byte (level in the low
 * three bits, jail, block and the digest case), the password as 16 raw bytes when it is a 32-digit
 * hex digest of one case or else a varint length and its bytes, the connect time and date as
 * zigzag varints, the address as a varint, and a length byte and the language. unpackAccount()
 * reads this same order, skipping the agreed value.
 */
#include "sync/PackedAccount.h"

#include "exchange/ServerNames.h"

#include <cstring>

namespace brackwen {

namespace {

// Seven bits per byte, lowest first, the high bit meaning more follow: bytes 0xAC 0x02 give 0x2C |
// 2 << 7 = 300. p is left after the last byte.
quint64 readVarint(const char*& p)
{
    quint64 value = 0;
    int shift = 0;
    for (;;) {
        const auto byte = static_cast<unsigned char>(*p++);
        value |= quint64(byte & 0x7F) << shift;
        if (byte < 0x80) {
            return value;
        }
        shift += 7;
    }
}

quint64 zigzag(qint64 value)
{
    // Maps signed to unsigned so that small negatives stay short: 0 to 0, -1 to 1, 1 to 2, -2 to
    // 3.
    return (quint64(value) << 1) ^ quint64(value >> 63);
}

qint64 unzigzag(quint64 value)
{
    return qint64(value >> 1) ^ -qint64(value & 1);
}

void assign(QByteArray& to, const char* data, qsizetype size)
{
    to.resize(size);
    if (size > 0) {
        std::memcpy(to.data(), data, std::size_t(size));
    }
}

constexpr unsigned char kJailed = 0x08;
constexpr unsigned char kBlocked = 0x10;
constexpr unsigned char kLowerDigest = 0x20;
constexpr unsigned char kUpperDigest = 0x40;

// Which case of hex digits a password is an MD5 digest in, or 0.
unsigned char digestCase(QByteArrayView password)
{
    if (password.size() != 32) {
        return 0;
    }
    bool lowerLetter = false;
    bool upperLetter = false;
    for (const char c : password) {
        if (c >= 'a' && c <= 'f') {
            lowerLetter = true;
        } else if (c >= 'A' && c <= 'F') {
            upperLetter = true;
        } else if (c < '0' || c > '9') {
            return 0;
        }
    }
    // Mixed letter cases give 0, so such a password is stored as text; digits alone count as lower
    // case, which unpacks the same.
    return upperLetter ? (lowerLetter ? 0 : kUpperDigest) : kLowerDigest;
}

} // namespace

void packAccount(PackedBytes& into, const ServerAccount& account, qint64 agreed)
{
    // Built on the stack and appended at once.
    char record[sizeof(qint64) + 1 + kServerNameLength + 128];
    char* p = record;
    std::memcpy(p, &agreed, sizeof agreed);
    p += sizeof agreed;
    *p++ = char(account.name.size());
    std::memcpy(p, account.name.constData(), std::size_t(account.name.size()));
    p += account.name.size();
    const auto varint = [&p](quint64 value) {
        while (value >= 0x80) {
            *p++ = char((value & 0x7F) | 0x80);
            value >>= 7;
        }
        *p++ = char(value);
    };
    const unsigned char digest = digestCase(account.password);
    *p++ = char(account.plevel | (account.jailed ? kJailed : 0) | (account.blocked ? kBlocked : 0) |
                digest);
    if (digest != 0) {
        // OR with 0x20 lowers 'A' to 'F', so either case gives the same nibble.
        const auto nibble = [](char c) { return c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10; };
        for (int i = 0; i < 16; ++i) {
            *p++ = char(nibble(account.password[2 * i]) << 4 | nibble(account.password[2 * i + 1]));
        }
        // The part before the password is flushed here, so a password stored as text is appended
        // straight from its own bytes.
        into.append(record, p - record);
    } else {
        varint(quint64(account.password.size()));
        into.append(record, p - record);
        into.append(account.password);
    }
    // The buffer is reused for the record's tail.
    p = record;
    varint(zigzag(account.totalConnectTime));
    varint(zigzag(account.lastConnectDate));
    varint(account.lastIP);
    *p++ = char(account.lang.size());
    std::memcpy(p, account.lang.constData(), std::size_t(account.lang.size()));
    p += account.lang.size();
    into.append(record, p - record);
}

void unpackAccount(const char* record, ServerAccount& into)
{
    const char* p = record + sizeof(qint64);
    const auto nameSize = static_cast<unsigned char>(*p++);
    assign(into.name, p, nameSize);
    p += nameSize;
    const auto flags = static_cast<unsigned char>(*p++);
    // Only the low three bits are the level; the higher bits are the flags.
    into.plevel = flags & 0x07;
    into.jailed = (flags & kJailed) != 0;
    into.blocked = (flags & kBlocked) != 0;
    if ((flags & (kLowerDigest | kUpperDigest)) != 0) {
        static constexpr char kLower[] = "0123456789abcdef";
        static constexpr char kUpper[] = "0123456789ABCDEF";
        // The flag chosen when packing gives back the digest's original letter case.
        const char* digits = (flags & kUpperDigest) != 0 ? kUpper : kLower;
        into.password.resize(32);
        for (int i = 0; i < 16; ++i) {
            const auto byte = static_cast<unsigned char>(p[i]);
            into.password[2 * i] = digits[byte >> 4];
            into.password[2 * i + 1] = digits[byte & 0x0F];
        }
        p += 16;
    } else {
        const auto passwordSize = qsizetype(readVarint(p));
        assign(into.password, p, passwordSize);
        p += passwordSize;
    }
    into.totalConnectTime = unzigzag(readVarint(p));
    into.lastConnectDate = unzigzag(readVarint(p));
    // The address is read back as 32 bits.
    into.lastIP = quint32(readVarint(p));
    const auto langSize = static_cast<unsigned char>(*p++);
    assign(into.lang, p, langSize);
}

} // namespace brackwen

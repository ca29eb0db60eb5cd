#include "sync/ServerAccounts.h"

#include "exchange/AccountFileSource.h"
#include "exchange/ExchangeError.h"
#include "sync/ServerFileReader.h"
#include "sync/SyncDigest.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>
#include <utility>

namespace brackwen {

namespace {

char lower(char c)
{
    return c >= 'A' && c <= 'Z' ? char(c + ('a' - 'A')) : c;
}

// Whether two names are the same without regard to case, as the server
// compares them.
bool sameName(QByteArrayView a, QByteArrayView b)
{
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
                                              [](char x, char y) { return lower(x) == lower(y); });
}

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

constexpr quint32 kIndexMask = 0x00FFFFFFU;
constexpr quint32 kTagMask = 0xFF000000U;

quint64 zigzag(qint64 value)
{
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

bool isAscii(QByteArrayView bytes)
{
    return std::all_of(bytes.begin(), bytes.end(), [](char c) { return c > 0; });
}

// The digest of an account's sync state once both sides agree on the values
// the server holds.
qint64 agreedDigestOf(const ServerAccount& account)
{
    if (!isAscii(account.password) || !isAscii(account.lang)) {
        return 0;
    }
    const DigestValues values{QLatin1String(account.password),
                              account.plevel,
                              account.jailed,
                              account.blocked,
                              account.totalConnectTime,
                              account.lastConnectDate,
                              account.lastIP,
                              QLatin1String(account.lang)};
    return syncStateDigest(QLatin1String(account.name), true, kAllFields, values, 0, {});
}

} // namespace

// Reads the sections of one file into the accounts.
class ServerAccounts::Loader : public ServerFileReader::Handler
{
public:
    Loader(ServerAccounts& accounts, bool full) : m_accounts(accounts), m_full(full) {}
    ~Loader() override = default;

    bool section(QByteArrayView name, qsizetype) override
    {
        finish();
        if (name.isEmpty()) {
            return false;
        }
        if (m_full) {
            // The full file refuses names the server refuses. A second
            // section of a name already read is passed over too: its keys
            // are read, and dropped when the section ends, where the account
            // is added; meanwhile the slot of its name is fetched.
            if (serverRefusesName(name)) {
                return false;
            }
            m_open.reset(name);
            m_openHash = hashOf(name);
            m_accounts.prefetchSlot(m_openHash);
            m_opened = true;
            return true;
        }
        int index = m_accounts.find(name);
        if (index < 0) {
            ServerAccount created;
            created.reset(name);
            m_accounts.m_waiting.push_back(std::move(created));
            index = m_accounts.add(hashOf(name));
            m_accounts.m_waitingOf[index] = quint32(m_accounts.m_waiting.size() - 1);
        } else if (m_accounts.waitingOf(index) == kNone) {
            ServerAccount copy;
            m_accounts.unpack(m_accounts.m_packedAt[std::size_t(index)], copy);
            m_accounts.m_waiting.push_back(std::move(copy));
            m_accounts.m_waitingOf[index] = quint32(m_accounts.m_waiting.size() - 1);
        }
        m_waitingIndex = m_accounts.waitingOf(index);
        return true;
    }

    void key(ServerKey key, QByteArrayView value) override
    {
        if (m_full) {
            m_open.apply(key, value);
        } else {
            m_accounts.m_waiting[m_waitingIndex].apply(key, value);
        }
    }

    void finish()
    {
        if (m_opened) {
            m_opened = false;
            if (m_accounts.addSaved(m_open.name, m_openHash) >= 0) {
                m_accounts.packValues(m_open, agreedDigestOf(m_open));
                ++m_accounts.m_savedCount;
            }
        }
    }

private:
    ServerAccounts& m_accounts;
    bool m_full;
    ServerAccount m_open;
    quint32 m_openHash = 0;
    bool m_opened = false;
    std::size_t m_waitingIndex = 0;
};

ServerAccounts::ServerAccounts()
{
    m_slots.assign(1024, 0);
}

void ServerAccounts::readFull(AccountFileSource& source)
{
    // Room for the accounts a file of this size holds at the least (a server
    // writes two to three hundred bytes an account); more as they come.
    m_packed.reserve(qsizetype(source.size() / 4));
    m_packedAt.reserve(std::size_t(source.size() / 150));
    m_marks.reserve(std::size_t(source.size() / 150));
    // The table of names sized at once for the accounts of a server writing
    // three hundred bytes an account, so that it seldom grows while read.
    const auto expected = std::size_t(source.size() / 300);
    std::size_t slots = m_slots.size();
    while (slots < expected * 2) {
        slots *= 2;
    }
    if (slots > m_slots.size()) {
        grow(slots);
    }
    Loader loader(*this, true);
    ServerFileReader(source).read(loader);
    loader.finish();
    m_packed.squeeze();
}

qint64 ServerAccounts::applyChanges(AccountFileSource& source)
{
    Loader loader(*this, false);
    ServerFileReader reader(source);
    reader.read(loader);
    return reader.endOffset();
}

quint32 ServerAccounts::hashOf(QByteArrayView name)
{
    quint32 hash = 2166136261U;
    for (const char c : name) {
        hash = (hash ^ static_cast<unsigned char>(lower(c))) * 16777619U;
    }
    return hash;
}

quint32 ServerAccounts::waitingOf(int index) const
{
    if (m_waitingOf.empty()) {
        return kNone; // mostly so: the changes file is empty after each save
    }
    const auto found = m_waitingOf.find(index);
    return found == m_waitingOf.end() ? kNone : found->second;
}

QByteArrayView ServerAccounts::nameOf(int index) const
{
    const quint32 packed = m_packedAt[std::size_t(index)];
    return packed != kNone ? packedName(packed) : QByteArrayView(m_waiting[waitingOf(index)].name);
}

void ServerAccounts::prefetchSlot(quint32 hash) const
{
    __builtin_prefetch(m_slots.data() + (hash & (m_slots.size() - 1)));
}

int ServerAccounts::find(QByteArrayView name) const
{
    // Names are unique without regard to case, so the account after the one
    // found last is the answer when its name is the same.
    const auto next = std::size_t(m_lastFound + 1);
    if (next < m_packedAt.size() && sameName(nameOf(int(next)), name)) {
        m_lastFound = int(next);
        return m_lastFound;
    }
    const quint32 hash = hashOf(name);
    const std::size_t mask = m_slots.size() - 1;
    for (std::size_t slot = hash & mask;; slot = (slot + 1) & mask) {
        const quint32 value = m_slots[slot];
        if (value == 0) {
            return -1;
        }
        if ((value & kTagMask) == (hash & kTagMask)) {
            const auto index = int((value & kIndexMask) - 1);
            if (sameName(nameOf(index), name)) {
                m_lastFound = index;
                return index;
            }
        }
    }
}

int ServerAccounts::find(QStringView name) const
{
    char ascii[kServerNameLength];
    if (name.size() > kServerNameLength) {
        return -1;
    }
    for (qsizetype i = 0; i < name.size(); ++i) {
        if (name[i].unicode() >= 0x80) {
            return -1;
        }
        ascii[i] = char(name[i].unicode());
    }
    return find(QByteArrayView(ascii, name.size()));
}

int ServerAccounts::addSaved(QByteArrayView name, quint32 hash)
{
    if ((m_packedAt.size() + 1) * 2 > m_slots.size()) {
        grow(m_slots.size() * 2);
    }
    const std::size_t mask = m_slots.size() - 1;
    std::size_t slot = hash & mask;
    for (; m_slots[slot] != 0; slot = (slot + 1) & mask) {
        const quint32 value = m_slots[slot];
        if ((value & kTagMask) == (hash & kTagMask) &&
            sameName(nameOf(int((value & kIndexMask) - 1)), name)) {
            return -1;
        }
    }
    if (m_packed.size() > qsizetype(0xF0000000U) || m_packedAt.size() + 1 >= kIndexMask) {
        throw ExchangeError(QStringLiteral("The server's account files hold more accounts than "
                                           "the sync can take at once."));
    }
    // The record starts with room for its digest, and its name, which the
    // table of names reads; the values follow when the section ends.
    const auto packed = quint32(m_packed.size());
    char head[sizeof(qint64) + 1 + kServerNameLength] = {};
    head[sizeof(qint64)] = char(name.size());
    std::memcpy(head + sizeof(qint64) + 1, name.data(), std::size_t(name.size()));
    m_packed.append(head, qsizetype(sizeof(qint64)) + 1 + name.size());
    m_packedAt.push_back(packed);
    m_marks.push_back(false);
    m_slots[slot] = (hash & kTagMask) | quint32(m_packedAt.size());
    return int(m_packedAt.size() - 1);
}

int ServerAccounts::add(quint32 hash)
{
    if ((m_packedAt.size() + 1) * 2 > m_slots.size()) {
        grow(m_slots.size() * 2);
    }
    if (m_packed.size() > qsizetype(0xF0000000U) || m_packedAt.size() + 1 >= kIndexMask) {
        throw ExchangeError(QStringLiteral("The server's account files hold more accounts than "
                                           "the sync can take at once."));
    }
    m_packedAt.push_back(kNone);
    m_marks.push_back(false);
    const std::size_t mask = m_slots.size() - 1;
    std::size_t slot = hash & mask;
    while (m_slots[slot] != 0) {
        slot = (slot + 1) & mask;
    }
    m_slots[slot] = (hash & kTagMask) | quint32(m_packedAt.size());
    return int(m_packedAt.size() - 1);
}

void ServerAccounts::grow(std::size_t slots)
{
    m_slots.assign(slots, 0);
    const std::size_t mask = slots - 1;
    for (std::size_t i = 0; i < m_packedAt.size(); ++i) {
        const quint32 hash = hashOf(nameOf(int(i)));
        std::size_t slot = hash & mask;
        while (m_slots[slot] != 0) {
            slot = (slot + 1) & mask;
        }
        m_slots[slot] = (hash & kTagMask) | quint32(i + 1);
    }
}

// A packed account: the agreed digest (8 bytes), the name (a byte of length,
// then its bytes), the flags (privilege level, jail, block, and how the
// password is kept), the password (16 bytes of an MD5 digest written in hex of
// one case, else a varint of length and its bytes), the total connect time,
// last connect date and last IP as varints, and the language (a byte of
// length, then its bytes).
namespace {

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
    return upperLetter ? (lowerLetter ? 0 : kUpperDigest) : kLowerDigest;
}

} // namespace

void ServerAccounts::packValues(const ServerAccount& account, qint64 agreed)
{
    std::memcpy(m_packed.data() + m_packedAt.back(), &agreed, sizeof agreed);
    // Built on the stack and appended at once.
    char record[128];
    char* p = record;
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
        const auto nibble = [](char c) { return c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10; };
        for (int i = 0; i < 16; ++i) {
            *p++ = char(nibble(account.password[2 * i]) << 4 | nibble(account.password[2 * i + 1]));
        }
        m_packed.append(record, p - record);
    } else {
        varint(quint64(account.password.size()));
        m_packed.append(record, p - record);
        m_packed.append(account.password);
    }
    p = record;
    varint(zigzag(account.totalConnectTime));
    varint(zigzag(account.lastConnectDate));
    varint(account.lastIP);
    *p++ = char(account.lang.size());
    std::memcpy(p, account.lang.constData(), std::size_t(account.lang.size()));
    p += account.lang.size();
    m_packed.append(record, p - record);
}

QByteArrayView ServerAccounts::packedName(quint32 offset) const
{
    const char* p = m_packed.constData() + offset + sizeof(qint64);
    return QByteArrayView(p + 1, static_cast<unsigned char>(*p));
}

void ServerAccounts::unpack(quint32 offset, ServerAccount& into) const
{
    const char* p = m_packed.constData() + offset + sizeof(qint64);
    const auto nameSize = static_cast<unsigned char>(*p++);
    assign(into.name, p, nameSize);
    p += nameSize;
    const auto flags = static_cast<unsigned char>(*p++);
    into.plevel = flags & 0x07;
    into.jailed = (flags & kJailed) != 0;
    into.blocked = (flags & kBlocked) != 0;
    if ((flags & (kLowerDigest | kUpperDigest)) != 0) {
        static constexpr char kLower[] = "0123456789abcdef";
        static constexpr char kUpper[] = "0123456789ABCDEF";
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
    into.lastIP = quint32(readVarint(p));
    const auto langSize = static_cast<unsigned char>(*p++);
    assign(into.lang, p, langSize);
}

qint64 ServerAccounts::agreedDigest(int index) const
{
    const quint32 packed = m_packedAt[std::size_t(index)];
    if (packed == kNone || waitingOf(index) != kNone) {
        return 0;
    }
    qint64 agreed = 0;
    std::memcpy(&agreed, m_packed.constData() + packed, sizeof agreed);
    return agreed;
}

void ServerAccounts::current(int index, ServerAccount& into) const
{
    const quint32 waiting = waitingOf(index);
    if (waiting != kNone) {
        into = m_waiting[waiting];
    } else {
        unpack(m_packedAt[std::size_t(index)], into);
    }
}

bool ServerAccounts::isSaved(int index) const
{
    return m_packedAt[std::size_t(index)] != kNone;
}

void ServerAccounts::saved(int index, ServerAccount& into) const
{
    unpack(m_packedAt[std::size_t(index)], into);
}

bool ServerAccounts::isWaiting(int index) const
{
    return waitingOf(index) != kNone;
}

QByteArray ServerAccounts::name(int index) const
{
    return nameOf(index).toByteArray();
}

} // namespace brackwen

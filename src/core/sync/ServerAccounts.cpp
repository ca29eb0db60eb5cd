#include "sync/ServerAccounts.h"

#include "exchange/ExchangeError.h"
#include "sync/ServerFileReader.h"

#include <cstring>

namespace brackwen {

namespace {

char lower(char c)
{
    return c >= 'A' && c <= 'Z' ? char(c + ('a' - 'A')) : c;
}

void appendVarint(QByteArray& out, quint64 value)
{
    while (value >= 0x80) {
        out.append(char((value & 0x7F) | 0x80));
        value >>= 7;
    }
    out.append(char(value));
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
        const int found = m_accounts.find(name);
        if (m_full) {
            // The full file refuses names the server refuses, and a second
            // section of a name already read.
            if (found >= 0 || serverRefusesName(name)) {
                return false;
            }
            m_open.reset(name);
            m_opened = true;
            return true;
        }
        int index = found;
        if (index < 0) {
            index = m_accounts.add(hashOf(name));
            m_accounts.m_waiting.emplace_back().reset(name);
            m_accounts.m_entries[std::size_t(index)].waiting =
                quint32(m_accounts.m_waiting.size() - 1);
        } else if (m_accounts.m_entries[std::size_t(index)].waiting == kNone) {
            ServerAccount copy;
            m_accounts.unpack(m_accounts.m_entries[std::size_t(index)].packed, copy);
            m_accounts.m_waiting.push_back(std::move(copy));
            m_accounts.m_entries[std::size_t(index)].waiting =
                quint32(m_accounts.m_waiting.size() - 1);
        }
        m_waitingIndex = m_accounts.m_entries[std::size_t(index)].waiting;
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
            const int index = m_accounts.add(hashOf(m_open.name));
            m_accounts.m_entries[std::size_t(index)].packed = quint32(m_accounts.m_packed.size());
            m_accounts.pack(m_open);
            ++m_accounts.m_savedCount;
        }
    }

private:
    ServerAccounts& m_accounts;
    bool m_full;
    ServerAccount m_open;
    bool m_opened = false;
    std::size_t m_waitingIndex = 0;
};

ServerAccounts::ServerAccounts()
{
    m_slots.assign(1024, 0);
}

void ServerAccounts::readFull(AccountFileSource& source)
{
    Loader loader(*this, true);
    ServerFileReader(source).read(loader);
    loader.finish();
    m_entries.shrink_to_fit();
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

bool ServerAccounts::sameName(const Entry& entry, QByteArrayView name) const
{
    const QByteArrayView stored = entry.packed != kNone
                                      ? packedName(entry.packed)
                                      : QByteArrayView(m_waiting[entry.waiting].name);
    if (stored.size() != name.size()) {
        return false;
    }
    for (qsizetype i = 0; i < name.size(); ++i) {
        if (lower(stored[i]) != lower(name[i])) {
            return false;
        }
    }
    return true;
}

int ServerAccounts::find(QByteArrayView name) const
{
    const quint32 hash = hashOf(name);
    const std::size_t mask = m_slots.size() - 1;
    for (std::size_t slot = hash & mask;; slot = (slot + 1) & mask) {
        const quint32 index = m_slots[slot];
        if (index == 0) {
            return -1;
        }
        const Entry& entry = m_entries[index - 1];
        if (entry.hash == hash && sameName(entry, name)) {
            return int(index - 1);
        }
    }
}

int ServerAccounts::add(quint32 hash)
{
    if ((m_entries.size() + 1) * 2 > m_slots.size()) {
        grow();
    }
    if (m_packed.size() > qsizetype(0xF0000000U)) {
        throw ExchangeError(QStringLiteral("The server's account files hold more accounts than "
                                           "the sync can take at once."));
    }
    m_entries.push_back(Entry{hash, kNone, kNone, false});
    const std::size_t mask = m_slots.size() - 1;
    std::size_t slot = hash & mask;
    while (m_slots[slot] != 0) {
        slot = (slot + 1) & mask;
    }
    m_slots[slot] = quint32(m_entries.size());
    return int(m_entries.size() - 1);
}

void ServerAccounts::grow()
{
    std::vector<quint32> slots(m_slots.size() * 2, 0);
    const std::size_t mask = slots.size() - 1;
    for (std::size_t i = 0; i < m_entries.size(); ++i) {
        std::size_t slot = m_entries[i].hash & mask;
        while (slots[slot] != 0) {
            slot = (slot + 1) & mask;
        }
        slots[slot] = quint32(i + 1);
    }
    m_slots = std::move(slots);
}

void ServerAccounts::pack(const ServerAccount& account)
{
    m_packed.append(char(account.name.size()));
    m_packed.append(account.name);
    appendVarint(m_packed, quint64(account.password.size()));
    m_packed.append(account.password);
    m_packed.append(
        char(account.plevel | (account.jailed ? 0x08 : 0) | (account.blocked ? 0x10 : 0)));
    appendVarint(m_packed, zigzag(account.totalConnectTime));
    appendVarint(m_packed, zigzag(account.lastConnectDate));
    appendVarint(m_packed, account.lastIP);
    m_packed.append(char(account.lang.size()));
    m_packed.append(account.lang);
}

QByteArrayView ServerAccounts::packedName(quint32 offset) const
{
    const char* p = m_packed.constData() + offset;
    return QByteArrayView(p + 1, static_cast<unsigned char>(*p));
}

void ServerAccounts::unpack(quint32 offset, ServerAccount& into) const
{
    const char* p = m_packed.constData() + offset;
    const auto nameSize = static_cast<unsigned char>(*p++);
    assign(into.name, p, nameSize);
    p += nameSize;
    const auto passwordSize = qsizetype(readVarint(p));
    assign(into.password, p, passwordSize);
    p += passwordSize;
    const auto flags = static_cast<unsigned char>(*p++);
    into.plevel = flags & 0x07;
    into.jailed = (flags & 0x08) != 0;
    into.blocked = (flags & 0x10) != 0;
    into.totalConnectTime = unzigzag(readVarint(p));
    into.lastConnectDate = unzigzag(readVarint(p));
    into.lastIP = quint32(readVarint(p));
    const auto langSize = static_cast<unsigned char>(*p++);
    assign(into.lang, p, langSize);
}

void ServerAccounts::current(int index, ServerAccount& into) const
{
    const Entry& entry = m_entries[std::size_t(index)];
    if (entry.waiting != kNone) {
        into = m_waiting[entry.waiting];
    } else {
        unpack(entry.packed, into);
    }
}

bool ServerAccounts::isSaved(int index) const
{
    return m_entries[std::size_t(index)].packed != kNone;
}

void ServerAccounts::saved(int index, ServerAccount& into) const
{
    unpack(m_entries[std::size_t(index)].packed, into);
}

bool ServerAccounts::isWaiting(int index) const
{
    return m_entries[std::size_t(index)].waiting != kNone;
}

QByteArray ServerAccounts::name(int index) const
{
    const Entry& entry = m_entries[std::size_t(index)];
    return entry.packed != kNone ? packedName(entry.packed).toByteArray()
                                 : m_waiting[entry.waiting].name;
}

} // namespace brackwen

/*
 * Turns a sync state into a 64-bit digest by writing its parts as bytes into a DigestBytes. The
 * parts are the name with A to Z folded, the on-server flag, then the base values and the sent
 * values, each set led by its field mask. DigestBytes holds up to 256 bytes and mixes whole
 * eight-byte words into a running hash as the buffer fills. hash() then mixes the leftover bytes
 * and the byte count before a final scramble.
 */
#include "sync/SyncDigest.h"

#include <algorithm>
#include <cstring>
#include <type_traits>

namespace brackwen {

namespace {

// The state is written out as bytes (numbers as 8 bytes, texts as their length
// and UTF-16 units) and hashed eight bytes at a time as they come.
class DigestBytes
{
public:
    // Copies as much as fits. A full 256-byte buffer holds only whole words, so mixWords empties
    // it before the next piece is copied.
    void add(const void* data, std::size_t size)
    {
        const auto* p = static_cast<const char*>(data);
        while (size > 0) {
            const std::size_t room = sizeof m_buffer - std::size_t(m_used);
            const std::size_t taken = std::min(room, size);
            std::memcpy(m_buffer + m_used, p, taken);
            m_used += qsizetype(taken);
            p += taken;
            size -= taken;
            if (m_used == qsizetype(sizeof m_buffer)) {
                mixWords();
            }
        }
    }
    void add(qint64 value) { add(&value, sizeof value); }

    // A text's length, then each of its UTF-16 units; with fold, the letters
    // A to Z as a to z. The units are made a few dozen at a time and added
    // as one piece.
    void addText(QAnyStringView text, bool fold)
    {
        // The length goes first so that adjacent texts cannot run together: "ab" then "c" and "a"
        // then "bc" add different bytes.
        add(qint64(text.size()));
        text.visit([this, fold](auto view) {
            char16_t units[64];
            const auto begin = view.begin();
            const auto size = qsizetype(view.size());
            for (qsizetype first = 0; first < size; first += qsizetype(std::size(units))) {
                const qsizetype count = std::min(size - first, qsizetype(std::size(units)));
                for (qsizetype i = 0; i < count; ++i) {
                    const auto c = begin[first + i];
                    char16_t unit = 0;
                    // A Latin-1 byte read as unsigned equals its UTF-16 unit, so a QLatin1String
                    // and a QString holding the same ASCII text add identical bytes.
                    if constexpr (std::is_same_v<std::decay_t<decltype(c)>, QChar>) {
                        unit = c.unicode();
                    } else {
                        unit = static_cast<unsigned char>(c);
                    }
                    if (fold && unit >= u'A' && unit <= u'Z') {
                        unit = char16_t(unit + (u'a' - u'A'));
                    }
                    units[i] = unit;
                }
                add(units, std::size_t(count) * sizeof(char16_t));
            }
        });
    }

    qint64 hash()
    {
        mixWords();
        quint64 tail = 0;
        // Fewer than eight bytes remain here; they go into the start of a zeroed word. The byte
        // count is mixed in as well, so trailing zero bytes still change the digest.
        std::memcpy(&tail, m_buffer, std::size_t(m_used));
        quint64 hash = (m_hash ^ tail ^ quint64(m_total + m_used)) * kMultiplier;
        // The finishing mix of MurmurHash3.
        hash ^= hash >> 33;
        hash *= 0xFF51AFD7ED558CCDULL;
        hash ^= hash >> 33;
        hash *= 0xC4CEB9FE1A85EC53ULL;
        hash ^= hash >> 33;
        return qint64(hash);
    }

private:
    static constexpr quint64 kMultiplier = 0x9E3779B97F4A7C15ULL;

    // Mixes the whole words in the buffer into the hash and keeps the rest.
    void mixWords()
    {
        // The leftover bytes move to the start of the buffer. m_total counts only mixed bytes, and
        // hash() adds m_used to it for the full count.
        const qsizetype words = m_used / 8;
        for (qsizetype i = 0; i < words; ++i) {
            quint64 word = 0;
            std::memcpy(&word, m_buffer + i * 8, 8);
            m_hash = (m_hash ^ word) * kMultiplier;
            m_hash ^= m_hash >> 29;
        }
        const qsizetype rest = m_used - words * 8;
        std::memmove(m_buffer, m_buffer + words * 8, std::size_t(rest));
        m_total += words * 8;
        m_used = rest;
    }

    quint64 m_hash = 0xCBF29CE484222325ULL;
    char m_buffer[256];
    qsizetype m_used = 0;
    qint64 m_total = 0;
};

void addValues(DigestBytes& bytes, SyncFieldSet fields, const DigestValues& values)
{
    // The mask goes first, so an unset field differs from a set one that holds its default. Fields
    // follow in SyncField order, with numbers and booleans (as 0 or 1) each added as eight bytes.
    bytes.add(qint64(fields));
    for (int f = 0; f < kSyncFieldCount; ++f) {
        if ((fields & fieldBit(SyncField(f))) == 0) {
            continue;
        }
        switch (SyncField(f)) {
        case SyncField::Password:
            bytes.addText(values.password, false);
            break;
        case SyncField::Plevel:
            bytes.add(values.plevel);
            break;
        case SyncField::Jailed:
            bytes.add(values.jailed ? 1 : 0);
            break;
        case SyncField::Blocked:
            bytes.add(values.blocked ? 1 : 0);
            break;
        case SyncField::TotalConnectTime:
            bytes.add(values.totalConnectTime);
            break;
        case SyncField::LastConnectDate:
            bytes.add(values.lastConnectDate);
            break;
        case SyncField::LastIP:
            bytes.add(qint64(values.lastIP));
            break;
        case SyncField::Lang:
            bytes.addText(values.lang, false);
            break;
        }
    }
}

} // namespace

DigestValues digestValuesOf(const SyncValues& values)
{
    return {values.password,         values.plevel,          values.jailed, values.blocked,
            values.totalConnectTime, values.lastConnectDate, values.lastIP, values.lang};
}

qint64 syncStateDigest(QAnyStringView name, bool onServer, SyncFieldSet known,
                       const DigestValues& base, SyncFieldSet pending, const DigestValues& sent)
{
    DigestBytes bytes;
    bytes.addText(name, true);
    bytes.add(onServer ? 1 : 0);
    // Each value set carries its own mask, so a field that is known but not pending differs from
    // one that is pending but not known, even when the values are equal.
    addValues(bytes, known, base);
    addValues(bytes, pending, sent);
    return bytes.hash();
}

} // namespace brackwen

/*
 * Holds the server's accounts in memory and finds them by name without regard to case. readFull
 * cuts the full file into parts at header lines and reads each part on its own thread through
 * FullLoader into packed records. takeParts then moves the parts' blocks into m_blocks in order
 * and enters each name into m_slots, a linearly probed table, passing over names already there.
 * applyChanges runs ChangesLoader, which copies a touched account out of its record, or creates
 * one, into m_waiting and applies keys to that copy, so the record keeps the full file's values.
 */
#include "sync/ServerAccounts.h"

#include "exchange/AccountFileSource.h"
#include "exchange/ExchangeError.h"
#include "sync/PackedAccount.h"
#include "sync/ServerFileReader.h"
#include "sync/SyncDigest.h"

#include <algorithm>
#include <exception>
#include <system_error>
#include <thread>
#include <utility>

namespace brackwen {

namespace {

char lower(char c)
{
    // Folds only A to Z, the same way for hashOf and sameName, so names that match here also hash
    // alike.
    return c >= 'A' && c <= 'Z' ? char(c + ('a' - 'A')) : c;
}

// Whether two names are the same without regard to case, as the server
// compares them.
bool sameName(QByteArrayView a, QByteArrayView b)
{
    // Sizes are compared first: "Bob" and "bOB" match, while "Bob" and "Bobs" fail without any
    // byte being compared.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
                                              [](char x, char y) { return lower(x) == lower(y); });
}

// A slot value holds an account's index + 1 in the low 24 bits, which leaves 0 free to mean an
// empty slot, and the top 8 bits of the hash above it.
constexpr quint32 kIndexMask = 0x00FFFFFFU;
constexpr quint32 kTagMask = 0xFF000000U;

bool isAscii(QByteArrayView bytes)
{
    // Passes only when every byte compares above zero as a char: a NUL byte fails, and so do high
    // bytes where char is signed.
    return std::all_of(bytes.begin(), bytes.end(), [](char c) { return c > 0; });
}

// The digest of an account's sync state once both sides agree on the values
// the server holds.
qint64 agreedDigestOf(const ServerAccount& account)
{
    // The record then carries 0, the same value agreedDigest gives for an account a waiting
    // section touches.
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

// The accounts of one part of the full file, packed as they are read: the
// names are matched once every part is read.
struct ServerAccounts::Part
{
    PackedBytes bytes;
    std::vector<quint32> offsets; // each record's offset into bytes
    std::vector<quint32> hashes;  // the hash of each record's name
    bool endsFile = false;        // a header ending the file was read
};

// Reads the sections of the full file into a part. Names the server refuses
// are passed over; a second section of a name is packed too, and dropped when
// the parts are taken.
class ServerAccounts::FullLoader : public ServerFileReader::Handler
{
public:
    explicit FullLoader(Part& part) : m_part(part) {}
    ~FullLoader() override = default;

    bool section(QByteArrayView name, qsizetype) override
    {
        // The account before is packed first, because m_open is reset for the new name below.
        finish();
        // Returning false makes the reader drop this section's keys, and m_opened stays false so
        // finish packs nothing for it.
        if (name.isEmpty() || serverRefusesName(name)) {
            return false;
        }
        m_open.reset(name);
        m_opened = true;
        return true;
    }

    void key(ServerKey key, QByteArrayView value) override { m_open.apply(key, value); }

    void finish()
    {
        if (m_opened) {
            m_opened = false;
            // The offset is taken before packing, so it points at the record's first byte; offsets
            // and hashes gain one entry for each record and stay in step.
            m_part.offsets.push_back(quint32(m_part.bytes.size()));
            m_part.hashes.push_back(hashOf(m_open.name));
            packAccount(m_part.bytes, m_open, agreedDigestOf(m_open));
        }
    }

private:
    Part& m_part;
    ServerAccount m_open;
    bool m_opened = false;
};

// Applies the sections of a changes file to the accounts.
class ServerAccounts::ChangesLoader : public ServerFileReader::Handler
{
public:
    explicit ChangesLoader(ServerAccounts& accounts) : m_accounts(accounts) {}
    ~ChangesLoader() override = default;

    bool section(QByteArrayView name, qsizetype) override
    {
        if (name.isEmpty()) {
            return false;
        }
        int index = m_accounts.find(name);
        // For a name not known so far, a blank account goes to m_waiting and an index with no
        // packed record is added for it.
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
        // An index is kept rather than a pointer, because m_waiting may reallocate when a later
        // section pushes onto it.
        m_waitingIndex = m_accounts.waitingOf(index);
        return true;
    }

    void key(ServerKey key, QByteArrayView value) override
    {
        m_accounts.m_waiting[m_waitingIndex].apply(key, value);
    }

private:
    ServerAccounts& m_accounts;
    std::size_t m_waitingIndex = 0;
};

namespace {

// Files smaller than this are read in one part.
constexpr qint64 kSmallestPart = 4 * 1024 * 1024;
constexpr int kMostParts = 4;
// How far past a part's planned start its first header is looked for.
constexpr qint64 kHeaderSearch = 1024 * 1024;

// The offset of the first line after from that starts with "[", or -1 when
// none starts within kHeaderSearch bytes.
qint64 headerLineAfter(const AccountFileSource& source, qint64 from)
{
    // The probe reads at most kHeaderSearch bytes and never past the file's end.
    AccountFileSource probe = source.range(from, std::min(source.size(), from + kHeaderSearch));
    QByteArray bytes(64 * 1024, Qt::Uninitialized);
    qint64 at = from;
    // previous starts at 0, so a "[" at from itself is not taken: the header found always follows
    // a newline at or after from.
    char previous = 0;
    while (const qsizetype n = probe.read(bytes.data(), bytes.size())) {
        for (qsizetype i = 0; i < n; ++i) {
            if (previous == '\n' && bytes[i] == '[') {
                return at + i;
            }
            previous = bytes[i];
        }
        at += n;
    }
    return -1;
}

// Where each part starts, and the end of the last.
std::vector<qint64> partBounds(const AccountFileSource& source, int parts)
{
    const qint64 begin = source.offset();
    const qint64 end = source.size();
    if (parts <= 0) {
        const auto threads = qint64(std::max(std::thread::hardware_concurrency(), 1U));
        // For example, 40 MB left and eight threads give 40 / 4 = 10 parts, clamped to 4, while
        // anything under 4 MB gives 0, clamped to 1.
        parts = int(std::clamp<qint64>((end - begin) / kSmallestPart, 1,
                                       std::min<qint64>(kMostParts, threads)));
    }
    std::vector<qint64> bounds{begin};
    for (int i = 1; i < parts; ++i) {
        // Planned starts split the rest evenly: for 4 parts of 40 MB they fall 10, 20 and 30 MB
        // past begin.
        const qint64 planned = begin + (end - begin) * i / parts;
        if (planned <= bounds.back()) {
            continue;
        }
        const qint64 at = headerLineAfter(source, planned);
        // When no header is within reach, or one lies at or past the end, this bound is dropped
        // and fewer parts are read than planned.
        if (at > bounds.back() && at < end) {
            bounds.push_back(at);
        }
    }
    bounds.push_back(end);
    return bounds;
}

} // namespace

ServerAccounts::ServerAccounts()
{
    // The table size must stay a power of two, since every probe masks the hash with size - 1.
    m_slots.assign(1024, 0);
}

void ServerAccounts::readPart(AccountFileSource& source, qint64 size, Part& part)
{
    // Room for the accounts this part holds at the least (a server writes two
    // to three hundred bytes an account); more as they come.
    part.bytes.reserve(qsizetype(size / 4));
    // For example, a 10 MB part reserves 2.5 MB of record bytes and room for 69,905 offsets and
    // hashes.
    part.offsets.reserve(std::size_t(size / 150));
    part.hashes.reserve(std::size_t(size / 150));
    FullLoader loader(part);
    ServerFileReader reader(source);
    reader.read(loader);
    // The reader leaves the last section open, so it is packed here.
    loader.finish();
    // Whether an ending header stopped this part decides which later parts takeParts leaves out.
    part.endsFile = reader.endedAtHeader();
    // The block lives on in m_blocks, so the room reserved above beyond its records is given back.
    part.bytes.squeeze();
}

void ServerAccounts::readFull(AccountFileSource& source, int parts)
{
    const std::vector<qint64> bounds = partBounds(source, parts);
    std::vector<Part> read(bounds.size() - 1);
    std::vector<std::exception_ptr> errors(read.size());
    const auto readOne = [&](std::size_t i) {
        try {
            // A single part reads source itself; only when there are several parts does each
            // thread need a range of its own.
            if (read.size() == 1) {
                readPart(source, bounds[1] - bounds[0], read[0]);
            } else {
                AccountFileSource piece = source.range(bounds[i], bounds[i + 1]);
                readPart(piece, bounds[i + 1] - bounds[i], read[i]);
            }
        } catch (...) {
            // The error is stored rather than thrown, so it never escapes a thread, and every part
            // still reaches the joins.
            errors[i] = std::current_exception();
        }
    };
    std::vector<std::thread> threads;
    std::vector<std::size_t> here; // parts read on this thread, for want of another
    // Parts 1 onwards go to new threads while part 0 runs on the caller's thread; a part whose
    // thread cannot be started is read here after part 0.
    for (std::size_t i = 1; i < read.size(); ++i) {
        try {
            threads.emplace_back(readOne, i);
        } catch (const std::system_error&) {
            here.push_back(i);
        }
    }
    readOne(0);
    for (const std::size_t i : here) {
        readOne(i);
    }
    // Every thread is joined before any error is rethrown, since the threads write into read and
    // errors, which live on this stack.
    for (std::thread& thread : threads) {
        thread.join();
    }
    for (const std::exception_ptr& error : errors) {
        if (error) {
            // The first failing part in file order is rethrown, and no account is taken.
            std::rethrow_exception(error);
        }
    }
    takeParts(read);
}

void ServerAccounts::takeParts(std::vector<Part>& parts)
{
    std::size_t accounts = 0;
    for (const Part& part : parts) {
        accounts += part.offsets.size();
    }
    m_packedAt.reserve(m_packedAt.size() + accounts);
    m_marks.reserve(m_marks.size() + accounts);
    std::size_t slots = m_slots.size();
    // Doubling until there are twice as many slots as accounts keeps the table at most half full,
    // so probes stay short and each one meets an empty slot. For example, 1024 slots and 600
    // accounts give 2048; names read twice are counted too.
    while (slots < (m_packedAt.size() + accounts) * 2) {
        slots *= 2;
    }
    if (slots > m_slots.size()) {
        grow(slots);
    }
    // Each slot is fetched a few accounts ahead of its insertion.
    constexpr std::size_t kAhead = 16;
    quint64 start = 0;
    for (Part& part : parts) {
        // Offsets count through all blocks in 32 bits, so a part that would carry them past this
        // bound stops the taking with an error.
        if (start + quint64(part.bytes.size()) > quint64(0xF0000000U)) {
            throw ExchangeError(QStringLiteral("The server's account files hold more accounts "
                                               "than the sync can take at once."));
        }
        m_blockStarts.push_back(quint32(start));
        // Record offsets still hold after the move, because moving a PackedBytes hands over its
        // block without copying it.
        m_blocks.push_back(std::move(part.bytes));
        for (std::size_t i = 0; i < part.offsets.size(); ++i) {
            if (i + kAhead < part.hashes.size()) {
                prefetchSlot(part.hashes[i + kAhead]);
            }
            // An offset counts through all blocks: a record at 200 in a part whose block starts at
            // 5000 gets 5200.
            if (addSaved(quint32(start) + part.offsets[i], part.hashes[i])) {
                ++m_savedCount;
            }
        }
        start += quint64(m_blocks.back().size());
        // The part's offsets and hashes are freed at once, since the slots now hold what they
        // gave.
        std::vector<quint32>().swap(part.offsets);
        std::vector<quint32>().swap(part.hashes);
        // Parts after the one that met an ending header hold bytes the server would not read, so
        // they are left out.
        if (part.endsFile) {
            break;
        }
    }
}

qint64 ServerAccounts::applyChanges(AccountFileSource& source)
{
    ChangesLoader loader(*this);
    ServerFileReader reader(source);
    reader.read(loader);
    return reader.endOffset();
}

quint32 ServerAccounts::hashOf(QByteArrayView name)
{
    quint32 hash = 2166136261U;
    for (const char c : name) {
        // FNV-1a over the lowercased bytes, so names that differ only in case get the same hash.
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
    // An account with a packed record takes its name from that record even when a waiting copy
    // exists, since the copy was unpacked from it and spells the name the same way.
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
    // For example, once account 41 has been found, looking up the name of account 42 costs one
    // compare and no hashing.
    if (next < m_packedAt.size() && sameName(nameOf(int(next)), name)) {
        m_lastFound = int(next);
        return m_lastFound;
    }
    const quint32 hash = hashOf(name);
    const std::size_t mask = m_slots.size() - 1;
    // Linear probing; the loop ends at an empty slot, which add and takeParts leave by keeping the
    // table at most half full.
    for (std::size_t slot = hash & mask;; slot = (slot + 1) & mask) {
        const quint32 value = m_slots[slot];
        if (value == 0) {
            return -1;
        }
        // The top 8 bits of the hash rule out most other names before their records are read.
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
    // Longer names cannot be the server's, and they would not fit the buffer.
    if (name.size() > kServerNameLength) {
        return -1;
    }
    for (qsizetype i = 0; i < name.size(); ++i) {
        // A character beyond ASCII has no single byte to compare, so the name is not found.
        if (name[i].unicode() >= 0x80) {
            return -1;
        }
        ascii[i] = char(name[i].unicode());
    }
    return find(QByteArrayView(ascii, name.size()));
}

bool ServerAccounts::addSaved(quint32 offset, quint32 hash)
{
    const QByteArrayView name = packedName(offset);
    const std::size_t mask = m_slots.size() - 1;
    std::size_t slot = hash & mask;
    // A name already held, in any case, ends the walk: the earlier section wins, and this record's
    // bytes stay in its block with no slot pointing at them.
    for (; m_slots[slot] != 0; slot = (slot + 1) & mask) {
        const quint32 value = m_slots[slot];
        if ((value & kTagMask) == (hash & kTagMask) &&
            sameName(nameOf(int((value & kIndexMask) - 1)), name)) {
            return false;
        }
    }
    // Index + 1 must fit the 24 low bits of a slot.
    if (m_packedAt.size() + 1 >= kIndexMask) {
        throw ExchangeError(QStringLiteral("The server's account files hold more accounts than "
                                           "the sync can take at once."));
    }
    m_packedAt.push_back(offset);
    m_marks.push_back(false);
    // The slot gets the new size, which is the new index + 1.
    m_slots[slot] = (hash & kTagMask) | quint32(m_packedAt.size());
    return true;
}

int ServerAccounts::add(quint32 hash)
{
    // The table grows before inserting, so it stays at most half full.
    if ((m_packedAt.size() + 1) * 2 > m_slots.size()) {
        grow(m_slots.size() * 2);
    }
    if (m_packedAt.size() + 1 >= kIndexMask) {
        throw ExchangeError(QStringLiteral("The server's account files hold more accounts than "
                                           "the sync can take at once."));
    }
    // kNone marks an account with no packed record; add checks no names, so its caller learns from
    // find that the name is absent.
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
    // Slots keep only 8 bits of each hash, so every name is hashed again, and slots must be a
    // power of two.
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

const char* ServerAccounts::recordAt(quint32 offset) const
{
    std::size_t block = m_blocks.size() - 1;
    // Walks back from the last block to the one starting at or before offset: with starts {0,
    // 5000} and offset 7000 it picks block 1, 2000 bytes in.
    while (block > 0 && offset < m_blockStarts[block]) {
        --block;
    }
    return m_blocks[block].constData() + (offset - m_blockStarts[block]);
}

QByteArrayView ServerAccounts::packedName(quint32 offset) const
{
    return packedAccountName(recordAt(offset));
}

void ServerAccounts::unpack(quint32 offset, ServerAccount& into) const
{
    unpackAccount(recordAt(offset), into);
}

qint64 ServerAccounts::agreedDigest(int index) const
{
    const quint32 packed = m_packedAt[std::size_t(index)];
    // Returns 0 for an account only the changes file names, or one a waiting section has changed
    // since its record was packed.
    if (packed == kNone || waitingOf(index) != kNone) {
        return 0;
    }
    return packedAccountDigest(recordAt(packed));
}

void ServerAccounts::current(int index, ServerAccount& into) const
{
    const quint32 waiting = waitingOf(index);
    if (waiting != kNone) {
        // The waiting copy already holds the full file's values with the changes applied.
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
    // Only for an index for which isSaved holds.
    unpack(m_packedAt[std::size_t(index)], into);
}

bool ServerAccounts::isWaiting(int index) const
{
    return waitingOf(index) != kNone;
}

QByteArray ServerAccounts::name(int index) const
{
    // A copy is returned, since the view points into storage that later changes may move.
    return nameOf(index).toByteArray();
}

} // namespace brackwen

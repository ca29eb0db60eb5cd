#pragma once

#include "sync/PackedBytes.h"
#include "sync/ServerAccount.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QStringView>
#include <unordered_map>
#include <vector>

namespace brackwen {

class AccountFileSource;

// The server's accounts as a running server holds them: its full file
// (sphereaccu.scp) read by the rules of a server start, with the sections
// still waiting in its changes file (sphereacct.scp) applied on top by the
// rules of a save.
//
// In the full file a name the server refuses (empty, starting with EOF or
// ACCOUNT, an account verb) and a second section for a name already read
// (without regard to case) are passed over. In the changes file a section for
// an account the server has gets its keys applied on top, key by key, a later
// key winning; any other name creates the account.
//
// The full file's accounts are packed into one block of bytes (some fifty
// bytes an account: an MD5 password as its 16 bytes, numbers as varints) and
// found through a table of hashes of their names (eight bytes an account);
// the few accounts the changes file touches are held apart. So a million
// accounts take some 70 MB.
//
// A large full file is read in parts on as many threads as the processor
// runs at once (up to four), each part from a line starting with "[" to the
// next part's; the parts' accounts are then taken in the file's order, so the
// first section of a name wins as in a reading from start to end.
class ServerAccounts
{
public:
    ServerAccounts();

    // Reads the full file from where source stands, in parts parts (0: as
    // many as suit the file's size and the processor). Throws ExchangeError
    // when the source cannot be read.
    void readFull(AccountFileSource& source, int parts = 0);
    // Applies the sections of a changes file on top. Returns where the
    // server's reading of it ends (see ServerFileReader::endOffset()).
    qint64 applyChanges(AccountFileSource& source);

    // Accounts in all, and those the full file holds.
    int size() const { return int(m_packedAt.size()); }
    int savedCount() const { return m_savedCount; }

    // The index of the account named name (without regard to case), or -1.
    int find(QByteArrayView name) const;
    // The same for a name of plain ASCII, as names the server keeps are.
    int find(QStringView name) const;

    // The account as the server holds it with the waiting sections applied.
    void current(int index, ServerAccount& into) const;
    // Whether the full file holds the account, and its values there.
    bool isSaved(int index) const;
    void saved(int index, ServerAccount& into) const;
    // Whether a waiting section of the changes file names the account.
    bool isWaiting(int index) const;
    // The account's name as the server spells it.
    QByteArray name(int index) const;

    // The digest of the sync state of the account agreed as the full file
    // shows it (syncStateDigest() of its values, known to the server), or 0
    // for one a waiting section touches or whose texts are not plain ASCII.
    qint64 agreedDigest(int index) const;

    // A mark the sync sets on each account it has matched with the database.
    bool isMarked(int index) const { return m_marks[std::size_t(index)]; }
    void mark(int index) { m_marks[std::size_t(index)] = true; }

private:
    class FullLoader;
    class ChangesLoader;
    struct Part;
    static constexpr quint32 kNone = 0xFFFFFFFFU;

    static quint32 hashOf(QByteArrayView name);
    // Asks the processor to fetch the slot of a name's hash, so that its
    // insertion finds it at hand.
    void prefetchSlot(quint32 hash) const;
    // The index into m_waiting of an account a waiting section names, or kNone.
    quint32 waitingOf(int index) const;
    QByteArrayView nameOf(int index) const;
    // Takes the accounts of the parts read, in order, up to the one that read
    // a header ending the file.
    void takeParts(std::vector<Part>& parts);
    // Reads a part of the full file, of size bytes, from where source stands.
    static void readPart(AccountFileSource& source, qint64 size, Part& part);
    // Adds the account of the full file packed at offset, by the hash of its
    // name; false when the name is there already.
    bool addSaved(quint32 offset, quint32 hash);
    // Adds an account only a waiting section names.
    int add(quint32 hash);
    void grow(std::size_t slots);
    // The record packed at offset, in the block that holds it.
    const char* recordAt(quint32 offset) const;
    void unpack(quint32 offset, ServerAccount& into) const;
    QByteArrayView packedName(quint32 offset) const;

    // Each account's offset into the packed records, or kNone for one only a
    // waiting section names.
    std::vector<quint32> m_packedAt;
    // A name's index + 1 into m_packedAt in the low 24 bits and the top 8 bits
    // of its hash above them, which tell most other names apart without
    // looking at their records; 0 for an empty slot.
    std::vector<quint32> m_slots;
    // The full file's accounts, one record after another, in a block for
    // each part read; an offset counts through the blocks in order, the
    // block at m_blockStarts[i] starting there.
    std::vector<PackedBytes> m_blocks;
    std::vector<quint32> m_blockStarts;
    std::vector<ServerAccount> m_waiting;
    std::unordered_map<int, quint32> m_waitingOf; // account index -> index into m_waiting
    std::vector<bool> m_marks;
    int m_savedCount = 0;
    // The account found last: the sync looks accounts up in the database's
    // order, which is mostly the full file's, so the one after it is tried
    // first.
    mutable int m_lastFound = -1;
};

} // namespace brackwen

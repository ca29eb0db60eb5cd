/*
 * Builds what stops an export from being written. ExportNames packs every account's ID and name
 * into byte blocks as the export runs, and keeps beside each a hash and an offset. twins() sorts
 * those entries by hash and compares real names only within runs of equal hashes, giving one line
 * per name that several accounts hold. ExportRefusals::message() joins the refusal groups into one
 * message for the operator.
 */
#include "exchange/ExportRefusals.h"

#include "exchange/AccountFileText.h"

#include <QHash>
#include <algorithm>
#include <cstring>

namespace brackwen {

namespace {

// How many accounts a refusal lists by name before it only counts the rest.
constexpr int kListedAccounts = 20;

// Bytes of one block of the name store; a longer name has a block of its own.
constexpr std::size_t kStoreBlock = 1 << 20;
// The low 40 bits give a byte's position within a block and the bits above pick the block, so
// position 100 of the third block is 2 << 40 | 100.
constexpr int kBlockBits = 40; // an offset is block << kBlockBits | position

void appendGroup(QStringList& lines, const QString& lead, const QStringList& accounts)
{
    if (accounts.isEmpty()) {
        return;
    }
    lines << (lines.isEmpty() ? QStringLiteral("The account file was not written. ") + lead : lead);
    for (qsizetype i = 0; i < accounts.size() && i < kListedAccounts; ++i) {
        lines << accounts[i];
    }
    // With 25 accounts, the first 20 are listed and then "... and 5 more." follows.
    if (accounts.size() > kListedAccounts) {
        lines << QStringLiteral("... and %1 more.").arg(accounts.size() - kListedAccounts);
    }
}

} // namespace

void ExportNames::add(qint64 id, QStringView name)
{
    const QByteArray utf8 = name.toUtf8();
    // Each record is the 8-byte ID, the 4-byte length and then the name's bytes, so "Bob" takes 15
    // bytes.
    const std::size_t size = 12 + std::size_t(utf8.size());
    // A new block starts when the record would pass the current block's reserved capacity, so
    // appends never grow a block past its reservation; a name longer than a block gets a block
    // reserved to its own size.
    if (m_store.empty() || m_store.back().size() + size > m_store.back().capacity()) {
        m_store.emplace_back();
        m_store.back().reserve(std::max(kStoreBlock, size));
    }
    std::string& block = m_store.back();
    const quint64 offset = (quint64(m_store.size() - 1) << kBlockBits) | quint64(block.size());
    const quint32 length = quint32(utf8.size());
    block.append(reinterpret_cast<const char*>(&id), 8);
    block.append(reinterpret_cast<const char*>(&length), 4);
    block.append(utf8.constData(), std::size_t(utf8.size()));
    // The entry keeps only the hash and where the record lies; the name is read back from the
    // store only when hashes meet.
    m_entries.push_back({nameKeyHash(name), offset});
}

qint64 ExportNames::idAt(quint64 offset) const
{
    const std::string& block = m_store[std::size_t(offset >> kBlockBits)];
    qint64 id = 0;
    // Masking keeps the low 40 bits, the record's position in its block; the ID is copied out
    // because that position may be any byte.
    std::memcpy(&id, block.data() + (offset & ((quint64(1) << kBlockBits) - 1)), 8);
    return id;
}

QString ExportNames::nameAt(quint64 offset) const
{
    const std::string& block = m_store[std::size_t(offset >> kBlockBits)];
    const char* at = block.data() + (offset & ((quint64(1) << kBlockBits) - 1));
    quint32 length = 0;
    std::memcpy(&length, at + 8, 4);
    return QString::fromUtf8(at + 12, qsizetype(length));
}

QStringList ExportNames::twins()
{
    // Entries by hash, sorted where they are; offsets grow as names are added,
    // so equal hashes stay in the order of their accounts.
    std::sort(m_entries.begin(), m_entries.end(), [](const Entry& a, const Entry& b) {
        return a.hash != b.hash ? a.hash < b.hash : a.offset < b.offset;
    });
    std::vector<std::pair<quint64, QString>> lines; // first account, line
    for (std::size_t run = 0; run < m_entries.size();) {
        std::size_t end = run + 1;
        while (end < m_entries.size() && m_entries[end].hash == m_entries[run].hash) {
            ++end;
        }
        // A hash shared by several entries may still come from different names, so the names are
        // grouped by their compared form below.
        if (end - run > 1) {
            // The accounts of each name among those whose hashes meet.
            QHash<QString, std::pair<quint64, QStringList>> byName;
            QStringList order;
            for (std::size_t i = run; i < end; ++i) {
                const quint64 offset = m_entries[i].offset;
                const QString name = nameAt(offset);
                const QString key = nameKey(name);
                auto found = byName.find(key);
                if (found == byName.end()) {
                    found = byName.insert(key, {offset, {}});
                    order << key;
                }
                found->second
                    << QStringLiteral("ID %1 (%2)").arg(QString::number(idAt(offset)), name);
            }
            for (const QString& key : order) {
                const auto& [first, accounts] = byName[key];
                // A key with a single account was only a hash collision and gives no line.
                if (accounts.size() > 1) {
                    lines.emplace_back(first, accounts.join(QStringLiteral(", ")));
                }
            }
        }
        run = end;
    }
    // Sorting the pairs orders the lines by the offset of each name's first account; offsets grow
    // in the order of add(), so the lines follow the accounts' order.
    std::sort(lines.begin(), lines.end());
    QStringList result;
    for (const auto& line : lines) {
        result << line.second;
    }
    return result;
}

QString ExportRefusals::message() const
{
    QStringList lines;
    appendGroup(lines,
                QStringLiteral("These accounts hold text that an account file cannot carry (a "
                               "character outside the Windows-1252 code page, a line break or "
                               "control character, or the name EOF):"),
                text);
    appendGroup(lines,
                QStringLiteral("These accounts have no name, so the server would drop them; give "
                               "each a name:"),
                noName);
    appendGroup(lines,
                QStringLiteral("These accounts have names that differ only in case, which the "
                               "server takes for one account; rename all but one of each:"),
                twins);
    appendGroup(lines,
                QStringLiteral("These accounts have names the server would not keep as they are "
                               "(it keeps at most 29 letters, digits and a few marks of plain "
                               "ASCII, cuts a name at a blank, and refuses some names); rename "
                               "each:"),
                serverNames);
    // The groups always come in this order (text, no name, twins, server names), and the lines are
    // joined with CR LF.
    return lines.join(QStringLiteral("\r\n"));
}

} // namespace brackwen

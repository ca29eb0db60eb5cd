#include "exchange/AccountFileScan.h"

#include "exchange/AccountFileSource.h"
#include "exchange/ExchangeError.h"

#include <QHash>
#include <algorithm>
#include <cstring>

namespace brackwen {

namespace {

constexpr quint64 kSumStart = 0x243F6A8885A308D3ULL;
constexpr quint64 kSumFactor = 0x9E3779B97F4A7C15ULL;

quint64 mix(quint64 sum, quint64 word)
{
    sum = (sum ^ word) * kSumFactor;
    return sum ^ (sum >> 29);
}

bool isContinuation(unsigned char b)
{
    return (b & 0xC0) == 0x80;
}

// The length of the UTF-8 sequence a byte starts: 1 for ASCII, 0 for a byte
// that starts none.
int sequenceLength(unsigned char b)
{
    if (b < 0x80) {
        return 1;
    }
    if (b >= 0xC2 && b <= 0xDF) {
        return 2;
    }
    if (b >= 0xE0 && b <= 0xEF) {
        return 3;
    }
    if (b >= 0xF0 && b <= 0xF4) {
        return 4;
    }
    return 0;
}

} // namespace

AccountFileCheck::AccountFileCheck(const AccountFileSource& file) : m_file(file), m_sum(kSumStart)
{
}

void AccountFileCheck::refuseTooLarge(const AccountFileSource& file)
{
    throw ExchangeError(QStringLiteral("%1 is too large to be an account file (more than %2 "
                                       "bytes). Nothing was changed.")
                            .arg(file.shownName())
                            .arg(kLargestFile));
}

void AccountFileCheck::add(const char* data, qsizetype size)
{
    if (size <= 0) {
        return;
    }
    if (m_bytes + size > kLargestFile) {
        refuseTooLarge(m_file);
    }
    const qsizetype bad = findNonTextByte(data, size);
    if (bad >= 0) {
        throw ExchangeError(QStringLiteral("%1 is not an account file: it holds binary data "
                                           "(byte %2 at offset %3), not text. Nothing was changed.")
                                .arg(m_file.shownName())
                                .arg(static_cast<unsigned char>(data[bad]))
                                .arg(m_bytes + bad));
    }
    m_bytes += size;

    // The sum, eight bytes at a time whatever the pieces.
    const auto* p = reinterpret_cast<const unsigned char*>(data);
    qsizetype i = 0;
    while (m_pendingCount > 0 && m_pendingCount < 8 && i < size) {
        m_pending[m_pendingCount++] = p[i++];
    }
    if (m_pendingCount == 8) {
        quint64 word = 0;
        std::memcpy(&word, m_pending, 8);
        m_sum = mix(m_sum, word);
        m_pendingCount = 0;
    }
    for (; i + 8 <= size; i += 8) {
        quint64 word = 0;
        std::memcpy(&word, p + i, 8);
        m_sum = mix(m_sum, word);
    }
    while (i < size) {
        m_pending[m_pendingCount++] = p[i++];
    }

    // UTF-8, with a sequence cut by the end of a piece completed by the next.
    if (!m_utf8) {
        return;
    }
    qsizetype from = 0;
    if (!m_partial.isEmpty()) {
        const int length = sequenceLength(static_cast<unsigned char>(m_partial[0]));
        while (m_partial.size() < length && from < size) {
            m_partial.append(data[from++]);
        }
        if (m_partial.size() < length) {
            return;
        }
        m_utf8 = isValidUtf8(m_partial.constData(), m_partial.size());
        m_partial.clear();
        if (!m_utf8) {
            return;
        }
    }
    qsizetype end = size;
    qsizetype lead = size - 1;
    while (lead >= from && size - lead <= 3 && isContinuation(p[lead])) {
        --lead;
    }
    if (lead >= from && sequenceLength(p[lead]) > size - lead) {
        end = lead;
    }
    m_utf8 = isValidUtf8(data + from, end - from);
    m_partial = QByteArray(data + end, size - end);
}

TextEncoding AccountFileCheck::encoding() const
{
    return m_utf8 && m_partial.isEmpty() ? TextEncoding::Utf8 : TextEncoding::Windows1252;
}

quint64 AccountFileCheck::checksum() const
{
    quint64 last = 0;
    std::memcpy(&last, m_pending, std::size_t(m_pendingCount));
    return mix(mix(m_sum, last), quint64(m_bytes));
}

AccountFileScan AccountFileScan::of(AccountFileSource& file)
{
    AccountFileScan scan;
    // Refused at once by its size; the check counts the bytes read as well,
    // since a file may grow while it is read.
    if (file.size() > AccountFileCheck::kLargestFile) {
        AccountFileCheck::refuseTooLarge(file);
    }
    // The names, each as the hash of its form without case and its section.
    std::vector<std::pair<quint64, quint32>> names;
    {
        file.rewind();
        AccountFileCheck check(file);
        AccountFileReader reader(file, TextEncoding::Windows1252);
        reader.setNamesOnly(true);
        reader.setInspector(check.inspector());
        quint32 index = 0;
        while (const auto section = reader.next()) {
            names.emplace_back(nameKeyHash(section->name), index++);
        }
        scan.m_encoding = check.encoding();
        scan.m_bytes = check.bytes();
        scan.m_checksum = check.checksum();
        scan.m_nameless = qsizetype(reader.emptyNameLines().size());
    }
    scan.m_superseded.assign(names.size(), false);
    std::sort(names.begin(), names.end());

    // Sections whose hashes meet may name one account: their names are read
    // again to be compared (a file naming no account twice has none).
    QHash<quint32, QString> candidates;
    for (std::size_t i = 0; i + 1 < names.size(); ++i) {
        if (names[i].first == names[i + 1].first) {
            candidates.insert(names[i].second, QString());
            candidates.insert(names[i + 1].second, QString());
        }
    }
    if (!candidates.isEmpty()) {
        file.rewind();
        AccountFileReader reader(file, TextEncoding::Windows1252);
        reader.setNamesOnly(true);
        quint32 index = 0;
        while (const auto section = reader.next()) {
            const auto found = candidates.find(index++);
            if (found != candidates.end()) {
                *found = nameKey(section->name);
            }
        }
        for (std::size_t run = 0; run < names.size();) {
            std::size_t end = run + 1;
            while (end < names.size() && names[end].first == names[run].first) {
                ++end;
            }
            // Every section of a name but its last (runs are in index order).
            QHash<QString, quint32> last;
            for (std::size_t i = run; i < end; ++i) {
                last.insert(candidates.value(names[i].second), names[i].second);
            }
            for (std::size_t i = run; i < end; ++i) {
                const quint32 section = names[i].second;
                scan.m_superseded[section] = last.value(candidates.value(section)) != section;
            }
            run = end;
        }
    }
    file.rewind();
    return scan;
}

} // namespace brackwen

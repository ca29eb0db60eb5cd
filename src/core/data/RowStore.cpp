/*
 * Packs the rows of a record set into large byte blocks and reads, sorts and finds them again.
 * encodeRow turns a reader's columns into header-and-value bytes and hands them to a sink:
 * BlockSink writes straight into the store's last block, ScratchSink into m_scratch for replace(),
 * and the sink in encode() into a Batch that append(Batch) later copies in. Each row is reached
 * through m_locations and walked column by column with skipColumn, and its ID sits in m_ids at the
 * same index. Rewritten and removed rows leave bytes counted in m_waste until compactIfWasteful
 * copies the live rows into fresh blocks. ID lookups search m_ids directly while m_ascending
 * holds, else the lazily built m_byId.
 */
#include "data/RowStore.h"

#include <QByteArray>
#include <QString>
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <sys/mman.h>

namespace brackwen {

namespace {

// The kind of a column's value, in the high three bits of its header byte; the
// low five bits hold a size.
enum Kind : unsigned
{
    KindNull = 0,
    KindInteger = 1, // size: the number of value bytes (0 to 8), little-endian, sign-extended
    KindReal = 2,    // 8 bytes
    KindText = 3,    // size: the length below 31, else 31 followed by the length as a varint
    KindBlob = 4,    // as a text
    KindDate = 5,    // a text "yyyy-MM-dd HH:mm:ss" packed into 5 bytes
};

// A text or blob size field of 31 means the length follows as a varint, so lengths held in the
// header run from 0 to 30.
constexpr unsigned kLongSize = 31;
// The usual block size, 1 MiB; a row larger than this gets a block of its own size.
constexpr std::size_t kBlockSize = std::size_t(1) << 20;
constexpr qsizetype kDateLength = 19;
// A packed date takes 40 bits: 14 for the year, 4 for the month, 5 each for day and hour, 6 each
// for minute and second.
constexpr int kDateBytes = 5;
// From this many blocks on, a block's pages are made when it is added.
constexpr std::size_t kBlocksBeforePopulating = 2;
// The blocks are copied afresh once this many bytes, and a quarter of them,
// belong to no row any more.
constexpr std::size_t kCompactMinimum = std::size_t(4) << 20;

// The kind goes in bits 5 to 7 and the size in bits 0 to 4, so size must stay below 32. Example:
// header(KindText, 5) is 3 << 5 | 5, which is 0x65.
char header(Kind kind, unsigned size)
{
    return static_cast<char>((kind << 5) | size);
}

Kind kindOf(char h)
{
    return static_cast<Kind>(static_cast<unsigned char>(h) >> 5);
}

unsigned sizeOf(char h)
{
    return static_cast<unsigned char>(h) & 31u;
}

int integerBytes(qint64 value)
{
    // Zero is stored with no value bytes; readInteger of zero bytes gives 0.
    if (value == 0) {
        return 0;
    }
    // The bits that differ from the sign, and the sign bit itself.
    const auto magnitude = static_cast<quint64>(value < 0 ? ~value : value);
    // Counts the bits that differ from the sign plus one for the sign itself, so the stored bytes
    // sign-extend back to the value. Example: 127 needs 8 bits, one byte; 128 needs 9 bits, two
    // bytes; -1 becomes ~(-1) = 0, whose 64 leading zeros give 1 bit and one byte.
    const int bits = 65 - std::countl_zero(magnitude);
    return (bits + 7) / 8;
}

// The column writers: each writes one column at p and returns where it ends.
// The caller gives them room: kFixedRoom bytes, and for a text or blob its
// length more.
constexpr std::size_t kFixedRoom = 11;

char* putInteger(char* p, qint64 value)
{
    const int n = integerBytes(value);
    *p++ = header(KindInteger, unsigned(n));
    auto bits = static_cast<quint64>(value);
    if constexpr (std::endian::native == std::endian::little) {
        // All eight bytes go in at once (the room allows it); the row keeps n.
        std::memcpy(p, &bits, sizeof bits);
        return p + n;
    }
    // Byte-by-byte path for big-endian hosts, lowest byte first, so the stored form is
    // little-endian on every host.
    for (int i = 0; i < n; ++i) {
        *p++ = static_cast<char>(bits & 0xffu);
        bits >>= 8;
    }
    return p;
}

// Seven bits per byte, lowest first, with the high bit set on every byte but the last. Example:
// 300 becomes 0xAC 0x02. A 64-bit value takes at most ten bytes, which with the header is
// kFixedRoom.
char* putVarint(char* p, quint64 value)
{
    while (value >= 0x80) {
        *p++ = static_cast<char>((value & 0x7fu) | 0x80u);
        value >>= 7;
    }
    *p++ = static_cast<char>(value);
    return p;
}

qint64 readInteger(const char* p, unsigned n)
{
    quint64 bits = 0;
    for (unsigned i = 0; i < n; ++i) {
        bits |= quint64(static_cast<unsigned char>(p[i])) << (8 * i);
    }
    // With eight bytes the value is already complete; with none it is zero.
    if (n == 0 || n >= 8) {
        return static_cast<qint64>(bits);
    }
    // Shifting the top value byte up to bit 63 and arithmetically back copies its sign bit down.
    // Example: n = 1 and byte 0xFF: shifted left by 56 it is 0xFF00000000000000, and shifted back
    // it is -1.
    const unsigned shift = 64 - 8 * n;
    return static_cast<qint64>(bits << shift) >> shift;
}

// Reads a varint as putVarint wrote it, stopping at the first byte whose high bit is clear, and
// returns the byte after it.
const char* readVarint(const char* p, quint64& value)
{
    value = 0;
    for (int shift = 0;; shift += 7) {
        const auto byte = static_cast<unsigned char>(*p++);
        value |= quint64(byte & 0x7fu) << shift;
        if ((byte & 0x80u) == 0) {
            return p;
        }
    }
}

// A text "yyyy-MM-dd HH:mm:ss" whose fields fit the packed form, packed so that
// it unpacks to the very same text.
bool packDate(QByteArrayView text, quint64& packed)
{
    if (text.size() != kDateLength) {
        return false;
    }
    const char* s = text.data();
    for (int i = 0; i < kDateLength; ++i) {
        // Positions 4 and 7 must be '-', 10 a space, 13 and 16 ':', and every other position a
        // digit.
        const char expected = i == 4 || i == 7 ? '-' : i == 10 ? ' ' : i == 13 || i == 16 ? ':' : 0;
        if (expected != 0 ? s[i] != expected : (s[i] < '0' || s[i] > '9')) {
            return false;
        }
    }
    const auto number = [s](int at, int digits) {
        quint64 value = 0;
        for (int i = 0; i < digits; ++i) {
            value = value * 10 + quint64(s[at + i] - '0');
        }
        return value;
    };
    const quint64 year = number(0, 4);
    const quint64 month = number(5, 2);
    const quint64 day = number(8, 2);
    const quint64 hour = number(11, 2);
    const quint64 minute = number(14, 2);
    const quint64 second = number(17, 2);
    // Rejects fields too wide for their bits, so unpacking gives back the same digits; a
    // four-digit year always fits its 14 bits. A value such as month 13 still packs, since only
    // the exact round trip of the text matters.
    if (month > 15 || day > 31 || hour > 31 || minute > 63 || second > 63) {
        return false;
    }
    packed = year << 26 | month << 22 | day << 17 | hour << 12 | minute << 6 | second;
    return true;
}

// Reads the five packed bytes little-endian, as putText wrote them.
quint64 readPackedDate(const char* p)
{
    quint64 packed = 0;
    for (int i = 0; i < kDateBytes; ++i) {
        packed |= quint64(static_cast<unsigned char>(p[i])) << (8 * i);
    }
    return packed;
}

// Writes the kDateLength characters of a packed date.
void writeDate(quint64 packed, char* text)
{
    // Writes value as exactly `digits` decimal digits from the right, zero-padded, so 7 in a
    // two-digit field becomes "07".
    const auto put = [text](int at, int digits, quint64 value) {
        for (int i = digits - 1; i >= 0; --i) {
            text[at + i] = static_cast<char>('0' + value % 10);
            value /= 10;
        }
    };
    put(0, 4, packed >> 26 & 0x3fffu);
    text[4] = '-';
    put(5, 2, packed >> 22 & 0xfu);
    text[7] = '-';
    put(8, 2, packed >> 17 & 0x1fu);
    text[10] = ' ';
    put(11, 2, packed >> 12 & 0x1fu);
    text[13] = ':';
    put(14, 2, packed >> 6 & 0x3fu);
    text[16] = ':';
    put(17, 2, packed & 0x3fu);
}

QString unpackDate(const char* p)
{
    char text[kDateLength];
    writeDate(readPackedDate(p), text);
    // The unpacked text is plain ASCII, so Latin-1 decoding gives the same characters as the UTF-8
    // text that was packed.
    return QString::fromLatin1(text, kDateLength);
}

// Copies size bytes, sizeof(Word) to twice that many, as two words that may
// overlap.
template <typename Word> void copyAsTwoWords(char* to, const char* from, std::size_t size)
{
    Word head = 0;
    Word tail = 0;
    // Both words are read before either is written. For size 12 with 8-byte words, bytes 0 to 7
    // and 4 to 11 are copied, the middle four twice.
    std::memcpy(&head, from, sizeof head);
    std::memcpy(&tail, from + size - sizeof tail, sizeof tail);
    std::memcpy(to, &head, sizeof head);
    std::memcpy(to + size - sizeof tail, &tail, sizeof tail);
}

// Copies size bytes. Most values are a few bytes long: those are copied with
// fixed-size moves the compiler writes inline instead of a call to the
// library's copy for each.
inline void copyBytes(char* to, const char* from, std::size_t size)
{
    // Sizes 8 to 16 take two 8-byte words, 4 to 7 two 4-byte words, 0 to 3 a byte loop, and
    // anything longer the library copy.
    if (size >= 8 && size <= 16) {
        copyAsTwoWords<std::uint64_t>(to, from, size);
    } else if (size >= 4 && size < 8) {
        copyAsTwoWords<std::uint32_t>(to, from, size);
    } else if (size < 4) {
        for (std::size_t i = 0; i < size; ++i) {
            to[i] = from[i];
        }
    } else {
        std::memcpy(to, from, size);
    }
}

char* putBytes(char* p, Kind kind, QByteArrayView bytes)
{
    const auto size = static_cast<quint64>(bytes.size());
    // Example: 200 bytes give header size 31 followed by the varint 0xC8 0x01, then the 200 bytes.
    if (size < kLongSize) {
        *p++ = header(kind, unsigned(size));
    } else {
        *p++ = header(kind, kLongSize);
        p = putVarint(p, size);
    }
    copyBytes(p, bytes.data(), std::size_t(size));
    return p + size;
}

char* putText(char* p, QByteArrayView bytes)
{
    quint64 packed = 0;
    // Only a text that packDate accepts becomes a date; any other text, including one of the
    // date's shape with too-wide fields, is stored as its bytes.
    if (!packDate(bytes, packed)) {
        return putBytes(p, KindText, bytes);
    }
    *p++ = header(KindDate, 0);
    for (int i = 0; i < kDateBytes; ++i) {
        *p++ = static_cast<char>(packed >> (8 * i) & 0xffu);
    }
    return p;
}

// Writes the reader's first columnCount columns through sink, which gives
// room (room(need): where the next column goes, with need bytes free) and is
// told where each column ends (written(end)). Returns the value of column
// idColumn when it is an integer, else kNoId.
template <typename Sink>
qint64 encodeRow(const RowReader& row, int columnCount, Sink& sink, int idColumn = -1)
{
    // Stays kNoId unless column idColumn holds an integer; with the default -1 no column matches.
    qint64 id = RowStore::kNoId;
    for (int c = 0; c < columnCount; ++c) {
        switch (row.type(c)) {
        case ValueType::Integer: {
            const qint64 value = row.integer(c);
            if (c == idColumn) {
                id = value;
            }
            // Each case asks for room before writing and reports its end; a sink may move its
            // buffer when it grows, so the pointer from room() serves only the column it was asked
            // for.
            sink.written(putInteger(sink.room(kFixedRoom), value));
            break;
        }
        case ValueType::Real: {
            const double value = row.real(c);
            // A double is stored as its eight raw host bytes after the header.
            char* p = sink.room(kFixedRoom);
            *p++ = header(KindReal, 0);
            std::memcpy(p, &value, sizeof value);
            sink.written(p + sizeof value);
            break;
        }
        case ValueType::Text: {
            const QByteArrayView bytes = row.bytes(c);
            sink.written(putText(sink.room(kFixedRoom + std::size_t(bytes.size())), bytes));
            break;
        }
        case ValueType::Blob: {
            const QByteArrayView bytes = row.bytes(c);
            sink.written(
                putBytes(sink.room(kFixedRoom + std::size_t(bytes.size())), KindBlob, bytes));
            break;
        }
        case ValueType::Null: {
            char* p = sink.room(1);
            *p = header(KindNull, 0);
            sink.written(p + 1);
            break;
        }
        }
    }
    return id;
}

// A sink that writes a row into a byte string, grown as needed.
class ScratchSink
{
public:
    explicit ScratchSink(std::string& buffer) : m_buffer(buffer) {}
    char* room(std::size_t need)
    {
        // Grows at least twofold, so a row of many columns resizes only a few times; resizing may
        // move the buffer, so written() measures from data() afresh.
        if (m_buffer.size() < m_used + need) {
            m_buffer.resize(std::max(m_buffer.size() * 2, m_used + need));
        }
        return m_buffer.data() + m_used;
    }
    void written(char* end) { m_used = std::size_t(end - m_buffer.data()); }
    std::size_t used() const { return m_used; }

private:
    std::string& m_buffer;
    std::size_t m_used = 0;
};

// Where the bytes of a text or blob start, and how many there are.
const char* bytesOf(const char* p, quint64& size)
{
    size = sizeOf(*p);
    if (size < kLongSize) {
        return p + 1;
    }
    return readVarint(p + 1, size);
}

const char* skipColumn(const char* p)
{
    switch (kindOf(*p)) {
    case KindInteger:
        return p + 1 + sizeOf(*p);
    case KindReal:
        return p + 1 + sizeof(double);
    case KindDate:
        return p + 1 + kDateBytes;
    case KindText:
    case KindBlob: {
        quint64 size = 0;
        const char* data = bytesOf(p, size);
        return data + size;
    }
    case KindNull:
        break;
    }
    // A Null column is its header byte alone.
    return p + 1;
}

// A column's value as sortRows() compares it.
struct SortCell
{
    // Ranks order values of different kinds: every Null before every number, numbers before texts,
    // texts before blobs.
    enum Rank : unsigned char
    {
        Null,
        Number,
        Text,
        Blob
    };
    Rank rank = Null;
    bool real = false; // a number held as a double
    bool date = false; // a text held packed in `packed`
    quint32 size = 0;  // of bytes
    // A text's or blob's first eight bytes (letters folded for a comparison
    // without case), big-endian and padded with zeros: where two of them
    // differ, they order the values as their whole bytes do.
    quint64 prefix = 0;
    // The member read follows rank, real and date: integer or number for a number, packed for a
    // date, bytes for a text or blob.
    union {
        qint64 integer;
        double number;
        quint64 packed;
        const char* bytes;
    };
};

// Folds only ASCII A to Z; bytes of UTF-8 sequences (0x80 and up) stay as they are.
unsigned char folded(char c)
{
    const auto u = static_cast<unsigned char>(c);
    return u >= 'A' && u <= 'Z' ? static_cast<unsigned char>(u + ('a' - 'A')) : u;
}

quint64 prefixOf(const char* bytes, std::size_t size, bool noCase)
{
    quint64 prefix = 0;
    for (std::size_t i = 0; i < 8; ++i) {
        const unsigned char byte =
            i < size ? (noCase ? folded(bytes[i]) : static_cast<unsigned char>(bytes[i])) : 0;
        // Example: "ab" gives 0x6162000000000000, below "b" at 0x6200000000000000. "ab" and "ab\0"
        // get equal prefixes, and compareBytes then decides by length.
        prefix = prefix << 8 | byte;
    }
    return prefix;
}

SortCell sortCellOf(const char* p, bool noCase)
{
    SortCell cell;
    // Gives the union a defined value for a Null cell.
    cell.integer = 0;
    switch (kindOf(*p)) {
    case KindInteger:
        cell.rank = SortCell::Number;
        cell.integer = readInteger(p + 1, sizeOf(*p));
        break;
    case KindReal:
        cell.rank = SortCell::Number;
        cell.real = true;
        std::memcpy(&cell.number, p + 1, sizeof(double));
        break;
    case KindDate:
        cell.rank = SortCell::Text;
        cell.date = true;
        cell.packed = readPackedDate(p + 1);
        break;
    case KindText:
    case KindBlob: {
        cell.rank = kindOf(*p) == KindText ? SortCell::Text : SortCell::Blob;
        quint64 size = 0;
        cell.bytes = bytesOf(p, size);
        // A size beyond 32 bits is clamped, and comparisons then see only that many bytes.
        cell.size = quint32(std::min<quint64>(size, std::numeric_limits<quint32>::max()));
        // Folding applies only to texts; blobs compare byte for byte even under a noCase key.
        cell.prefix = prefixOf(cell.bytes, cell.size, noCase && cell.rank == SortCell::Text);
        break;
    }
    case KindNull:
        break;
    }
    return cell;
}

int compareInteger(qint64 a, qint64 b)
{
    return a < b ? -1 : a > b ? 1 : 0;
}

// An integer beside a double, exactly: the integer is not rounded to a double
// where that would make two different values equal.
int compareIntegerWithReal(qint64 a, double b)
{
    if (std::isnan(b)) {
        return 1; // the engine stores no NaN; any order will do
    }
    // -9223372036854775808.0 is -2^63, the lowest qint64: a double below it is below every
    // integer, and one at 2^63 or above is above every integer, so the cast below stays in range.
    if (b < -9223372036854775808.0) {
        return 1;
    }
    if (b >= 9223372036854775808.0) {
        return -1;
    }
    // The cast truncates toward zero, and the fraction left decides a tie of whole parts. Example:
    // a = 3, b = 3.5 gives whole 3 and fraction 0.5, so a is smaller; a = -3, b = -3.5 gives whole
    // -3 and fraction -0.5, so a is larger.
    const auto whole = static_cast<qint64>(b);
    if (a != whole) {
        return compareInteger(a, whole);
    }
    const double fraction = b - static_cast<double>(whole);
    return fraction > 0 ? -1 : fraction < 0 ? 1 : 0;
}

int compareNumbers(const SortCell& a, const SortCell& b)
{
    if (!a.real && !b.real) {
        return compareInteger(a.integer, b.integer);
    }
    if (a.real && b.real) {
        return a.number < b.number ? -1 : a.number > b.number ? 1 : 0;
    }
    // With the real on the left the comparison runs with the sides swapped and its sign flipped.
    return a.real ? -compareIntegerWithReal(b.integer, a.number)
                  : compareIntegerWithReal(a.integer, b.number);
}

int compareBytes(const char* a, std::size_t aSize, const char* b, std::size_t bSize, bool noCase)
{
    const std::size_t n = std::min(aSize, bSize);
    if (noCase) {
        for (std::size_t i = 0; i < n; ++i) {
            const unsigned char x = folded(a[i]);
            const unsigned char y = folded(b[i]);
            if (x != y) {
                return x < y ? -1 : 1;
            }
        }
    } else if (n > 0) {
        // memcmp compares bytes as unsigned char, the same order as the folded loop above.
        const int c = std::memcmp(a, b, n);
        if (c != 0) {
            return c < 0 ? -1 : 1;
        }
    }
    // Where one value begins the other, the shorter sorts first.
    return aSize < bSize ? -1 : aSize > bSize ? 1 : 0;
}

int compareTexts(const SortCell& a, const SortCell& b, bool noCase)
{
    // Packed dates keep the order of their texts; beside any other text the
    // date is written out.
    if (a.date && b.date) {
        return a.packed < b.packed ? -1 : a.packed > b.packed ? 1 : 0;
    }
    char aText[kDateLength];
    char bText[kDateLength];
    const char* aBytes = a.bytes;
    const char* bBytes = b.bytes;
    std::size_t aSize = a.size;
    std::size_t bSize = b.size;
    if (a.date) {
        writeDate(a.packed, aText);
        aBytes = aText;
        aSize = kDateLength;
    }
    if (b.date) {
        writeDate(b.packed, bText);
        bBytes = bText;
        bSize = kDateLength;
    }
    return compareBytes(aBytes, aSize, bBytes, bSize, noCase);
}

int compareCells(const SortCell& a, const SortCell& b, bool noCase)
{
    if (a.rank != b.rank) {
        return a.rank < b.rank ? -1 : 1;
    }
    switch (a.rank) {
    case SortCell::Null:
        return 0;
    case SortCell::Number:
        return compareNumbers(a, b);
    case SortCell::Text:
        // The prefixes settle most texts at once. A date has no prefix, so any pair with a date
        // goes to compareTexts; under noCase the prefix is folded too, so it agrees with the full
        // folded comparison.
        if (!a.date && !b.date && a.prefix != b.prefix) {
            return a.prefix < b.prefix ? -1 : 1;
        }
        return compareTexts(a, b, noCase);
    case SortCell::Blob:
        if (a.prefix != b.prefix) {
            return a.prefix < b.prefix ? -1 : 1;
        }
        return compareBytes(a.bytes, a.size, b.bytes, b.size, false);
    }
    return 0;
}

QVariant decodeColumn(const char* p)
{
    switch (kindOf(*p)) {
    case KindInteger:
        return QVariant::fromValue<qlonglong>(readInteger(p + 1, sizeOf(*p)));
    case KindReal: {
        double value = 0;
        std::memcpy(&value, p + 1, sizeof value);
        return value;
    }
    case KindDate:
        // A date reads back as the very text it was packed from.
        return unpackDate(p + 1);
    case KindText: {
        quint64 size = 0;
        const char* data = bytesOf(p, size);
        return QString::fromUtf8(data, static_cast<qsizetype>(size));
    }
    case KindBlob: {
        quint64 size = 0;
        const char* data = bytesOf(p, size);
        return QByteArray(data, static_cast<qsizetype>(size));
    }
    case KindNull:
        break;
    }
    return {};
}

// Adjacent IDs as an ascending order allows them: a row without ID only
// after another one without ID, a row with ID only after a lower ID.
bool ascendingPair(qint64 before, qint64 after)
{
    // Example: 5 then kNoId is allowed; kNoId then 5 is not, nor 5 then 5, since IDs must strictly
    // rise.
    if (before == RowStore::kNoId) {
        return after == RowStore::kNoId;
    }
    return after == RowStore::kNoId || before < after;
}

} // namespace

RowStore::~RowStore() = default;
RowStore::RowStore(RowStore&& other) noexcept = default;
RowStore& RowStore::operator=(RowStore&& other) noexcept = default;

void RowStore::reset(int columnCount)
{
    *this = RowStore();
    m_columnCount = columnCount;
}

void RowStore::reserve(qsizetype rows)
{
    // A store of no columns keeps no locations, so only its IDs get room.
    if (m_columnCount > 0) {
        m_locations.reserve(std::size_t(rows));
    }
    m_ids.reserve(std::size_t(rows));
}

void RowStore::shrinkToFit()
{
    // Shrinks only when spare capacity exceeds a quarter of the rows plus 1024: for 4000 rows, a
    // capacity above 6024.
    if (m_ids.capacity() > m_ids.size() + m_ids.size() / 4 + 1024) {
        m_locations.shrink_to_fit();
        m_ids.shrink_to_fit();
    }
}

const char* RowStore::rowData(qsizetype index) const
{
    const quint64 location = m_locations[std::size_t(index)];
    // The upper 32 bits pick the block, the lower 32 bits the offset inside it.
    return m_blocks[std::size_t(location >> 32)].data.get() + (location & 0xffffffffu);
}

char* RowStore::rowData(qsizetype index)
{
    const quint64 location = m_locations[std::size_t(index)];
    return m_blocks[std::size_t(location >> 32)].data.get() + (location & 0xffffffffu);
}

// No row length is stored, so a row is measured by walking every column.
std::size_t RowStore::rowSize(const char* row) const
{
    const char* p = row;
    for (int c = 0; c < m_columnCount; ++c) {
        p = skipColumn(p);
    }
    return std::size_t(p - row);
}

void RowStore::addBlock(std::size_t atLeast)
{
    Block block;
    // A block is 1 MiB unless one need is larger; new char[] leaves its bytes uninitialised.
    block.size = std::max(kBlockSize, atLeast);
    block.data.reset(new char[block.size]);
#ifdef MADV_POPULATE_WRITE
    if (m_blocks.size() >= kBlocksBeforePopulating) {
        // A large store fills its blocks: their pages are made at once, far
        // cheaper than one fault for each (an older kernel ignores this).
        constexpr std::uintptr_t kPage = 4096;
        const auto first = reinterpret_cast<std::uintptr_t>(block.data.get());
        // Start is rounded up and end down to 4096-byte boundaries, so only pages wholly inside
        // the block are advised; if no whole page lies inside, the call is skipped.
        const std::uintptr_t start = (first + kPage - 1) & ~(kPage - 1);
        const std::uintptr_t end = (first + block.size) & ~(kPage - 1);
        if (end > start) {
            ::madvise(reinterpret_cast<void*>(start), end - start, MADV_POPULATE_WRITE);
        }
    }
#endif
    m_blocks.push_back(std::move(block));
}

// Writes a row at the end of the last block, moving what it has written so far
// into a new block when the next column does not fit.
class RowStore::BlockSink
{
public:
    explicit BlockSink(RowStore& store) : m_store(store)
    {
        if (m_store.m_blocks.empty()) {
            m_store.addBlock(0);
        }
        // The row begins where the last block's used bytes end; nothing counts as used until
        // finish().
        m_start = m_end = m_store.m_blocks.back().used;
    }
    char* room(std::size_t need)
    {
        Block* block = &m_store.m_blocks.back();
        // When the next column does not fit, the partial row moves to a fresh block big enough for
        // it plus need; the bytes left in the old block lie past its used mark and are not
        // counted.
        if (block->size - m_end < need) {
            const char* begun = block->data.get() + m_start;
            const std::size_t written = m_end - m_start;
            m_store.addBlock(written + need);
            // addBlock's push_back can reallocate m_blocks, so the Block pointer is taken again;
            // begun stays valid because each block's bytes are owned through a unique_ptr that
            // moves with the Block.
            block = &m_store.m_blocks.back();
            std::memcpy(block->data.get(), begun, written);
            m_start = 0;
            m_end = written;
        }
        return block->data.get() + m_end;
    }
    void written(char* end) { m_end = std::size_t(end - m_store.m_blocks.back().data.get()); }
    // Counts the row as part of its block; returns its location.
    quint64 finish()
    {
        Block& block = m_store.m_blocks.back();
        block.used = m_end;
        m_store.m_used += m_end - m_start;
        // Example: the third block (index 2) at offset 4096 gives 2 << 32 | 4096.
        return quint64(m_store.m_blocks.size() - 1) << 32 | quint64(m_start);
    }

private:
    RowStore& m_store;
    std::size_t m_start = 0;
    std::size_t m_end = 0;
};

char* RowStore::allocate(std::size_t size, quint64& location)
{
    // A block is added when the last one lacks room; the old block's remaining tail stays unused.
    if (m_blocks.empty() || m_blocks.back().size - m_blocks.back().used < size) {
        addBlock(size);
    }
    Block& block = m_blocks.back();
    location = quint64(m_blocks.size() - 1) << 32 | quint64(block.used);
    char* p = block.data.get() + block.used;
    block.used += size;
    m_used += size;
    return p;
}

void RowStore::append(const RowReader& row, int idColumn)
{
    // A store of no columns keeps only the ID, read straight from column idColumn.
    if (m_columnCount == 0) {
        pushId(idColumn >= 0 && row.type(idColumn) == ValueType::Integer ? row.integer(idColumn)
                                                                         : kNoId);
        return;
    }
    BlockSink sink(*this);
    const qint64 id = encodeRow(row, m_columnCount, sink, idColumn);
    m_locations.push_back(sink.finish());
    pushId(id);
}

void RowStore::encode(Batch& batch, const RowReader& row, int columnCount, int idColumn)
{
    // Writes at the end of the batch's bytes, growing them as needed.
    struct BatchSink
    {
        Batch& batch;
        char* room(std::size_t need)
        {
            if (batch.bytes.size() < batch.used + need) {
                batch.bytes.resize(std::max(batch.bytes.size() * 2, batch.used + need));
            }
            return batch.bytes.data() + batch.used;
        }
        void written(char* end) { batch.used = std::size_t(end - batch.bytes.data()); }
    } sink{batch};
    const qint64 id = encodeRow(row, columnCount, sink, idColumn);
    // ends holds cumulative offsets: row i spans ends[i-1], or 0 for the first row, up to ends[i].
    batch.ends.push_back(batch.used);
    batch.ids.push_back(id);
}

void RowStore::append(const Batch& batch)
{
    if (m_columnCount == 0) {
        for (const qint64 id : batch.ids) {
            pushId(id);
        }
        return;
    }
    std::size_t start = 0;
    for (qsizetype i = 0; i < batch.size(); ++i) {
        const std::size_t end = batch.ends[std::size_t(i)];
        quint64 location = 0;
        // Each row gets its own allocation, so a row never straddles two blocks.
        std::memcpy(allocate(end - start, location), batch.bytes.data() + start, end - start);
        m_locations.push_back(location);
        pushId(batch.ids[std::size_t(i)]);
        start = end;
    }
}

void RowStore::appendNull()
{
    if (m_columnCount == 0) {
        pushId(kNoId);
        return;
    }
    // Each Null column is a single header byte, so the row is columnCount bytes.
    m_scratch.assign(std::size_t(m_columnCount), header(KindNull, 0));
    quint64 location = 0;
    std::memcpy(allocate(m_scratch.size(), location), m_scratch.data(), m_scratch.size());
    m_locations.push_back(location);
    pushId(kNoId);
}

void RowStore::appendId(qint64 id)
{
    Q_ASSERT(m_columnCount == 0);
    pushId(id);
}

void RowStore::pushId(qint64 id)
{
    // Once false, m_ascending stays false here; while true, only the new last pair needs checking.
    if (m_ascending && !m_ids.empty()) {
        m_ascending = ascendingPair(m_ids.back(), id);
    }
    m_ids.push_back(id);
    if (m_byIdBuilt && id != kNoId) {
        // upper_bound puts the new index after every row of equal ID, all of which have lower
        // indexes, keeping m_byId ordered by ID and then by row.
        const auto at = std::upper_bound(m_byId.begin(), m_byId.end(), id,
                                         [this](qint64 v, quint32 i) { return v < m_ids[i]; });
        m_byId.insert(at, quint32(m_ids.size() - 1));
    }
}

void RowStore::replace(qsizetype index, const RowReader& row)
{
    if (m_columnCount == 0) {
        return; // nothing but the ID, which stays
    }
    ScratchSink sink(m_scratch);
    encodeRow(row, m_columnCount, sink);
    char* old = rowData(index);
    const std::size_t oldSize = rowSize(old);
    const std::size_t size = sink.used();
    // An unchanged row costs nothing.
    if (size == oldSize && std::memcmp(old, m_scratch.data(), size) == 0) {
        return;
    }
    // A row no longer than before is rewritten in place and its leftover tail counted as waste: 20
    // bytes rewritten as 14 add 6.
    if (size <= oldSize) {
        std::memcpy(old, m_scratch.data(), size);
        m_waste += oldSize - size;
    } else {
        quint64 location = 0;
        std::memcpy(allocate(size, location), m_scratch.data(), size);
        m_locations[std::size_t(index)] = location;
        // A longer row moves to new room, and all its old bytes become waste.
        m_waste += oldSize;
    }
    compactIfWasteful();
}

void RowStore::erase(qsizetype index)
{
    const qint64 id = m_ids[std::size_t(index)];
    if (m_columnCount > 0) {
        m_waste += rowSize(rowData(index));
        m_locations.erase(m_locations.begin() + index);
    }
    m_ids.erase(m_ids.begin() + index);
    if (m_byIdBuilt) {
        if (id != kNoId) {
            // m_byId is ordered by ID, not by index, so the entry is found by a linear search.
            const auto found = std::find(m_byId.begin(), m_byId.end(), quint32(index));
            if (found != m_byId.end()) {
                m_byId.erase(found);
            }
        }
        // Every later row moved down one, so indexes above the erased one drop by one.
        for (quint32& i : m_byId) {
            if (i > quint32(index)) {
                --i;
            }
        }
    }
    compactIfWasteful();
}

void RowStore::keepOnly(const std::vector<bool>& keep)
{
    std::vector<quint32> moved;
    if (m_byIdBuilt) {
        moved.resize(m_ids.size());
    }
    const bool located = m_columnCount > 0;
    std::size_t kept = 0;
    // keep needs a flag for every row. Kept rows slide down in their order, so m_ascending still
    // holds if it held before.
    for (std::size_t i = 0; i < m_ids.size(); ++i) {
        if (!keep[i]) {
            m_waste += located ? rowSize(rowData(qsizetype(i))) : 0;
            continue;
        }
        if (located) {
            m_locations[kept] = m_locations[i];
        }
        m_ids[kept] = m_ids[i];
        if (m_byIdBuilt) {
            // moved maps each kept row's old index to its new one.
            moved[i] = quint32(kept);
        }
        ++kept;
    }
    m_locations.resize(located ? kept : 0);
    m_ids.resize(kept);
    if (m_byIdBuilt) {
        std::size_t out = 0;
        // Walking m_byId in its ID order and keeping the new indexes of kept rows leaves it sorted
        // without sorting again.
        for (const quint32 i : m_byId) {
            if (keep[i]) {
                m_byId[out++] = moved[i];
            }
        }
        m_byId.resize(out);
    }
    compactIfWasteful();
}

void RowStore::setId(qsizetype index, qint64 id)
{
    const qint64 old = m_ids[std::size_t(index)];
    if (old == id) {
        return;
    }
    m_ids[std::size_t(index)] = id;
    // While the IDs ascend, only the two pairs touching index can break the order.
    if (m_ascending) {
        m_ascending = (index == 0 || ascendingPair(m_ids[std::size_t(index) - 1], id)) &&
                      (index + 1 == size() || ascendingPair(id, m_ids[std::size_t(index) + 1]));
        // m_byId is built only while m_ascending is false, and only sortRows and reset set it true
        // again, both dropping m_byId; so there is nothing more to update here.
        return;
    }
    if (!m_byIdBuilt) {
        return;
    }
    if (old != kNoId) {
        const auto found = std::find(m_byId.begin(), m_byId.end(), quint32(index));
        if (found != m_byId.end()) {
            m_byId.erase(found);
        }
    }
    if (id != kNoId) {
        const auto at = std::upper_bound(m_byId.begin(), m_byId.end(), id,
                                         [this](qint64 v, quint32 i) { return v < m_ids[i]; });
        m_byId.insert(at, quint32(index));
    }
}

void RowStore::buildIdOrder() const
{
    if (m_byIdBuilt) {
        return;
    }
    m_byId.clear();
    m_byId.reserve(m_ids.size());
    for (std::size_t i = 0; i < m_ids.size(); ++i) {
        if (m_ids[i] != kNoId) {
            m_byId.push_back(quint32(i));
        }
    }
    // stable_sort keeps rows of equal ID in row order, the same order in which pushId and setId
    // insert.
    std::stable_sort(m_byId.begin(), m_byId.end(),
                     [this](quint32 a, quint32 b) { return m_ids[a] < m_ids[b]; });
    m_byIdBuilt = true;
}

qsizetype RowStore::indexOfId(qint64 id) const
{
    if (id == kNoId) {
        return -1;
    }
    if (m_ascending) {
        auto end = m_ids.end();
        // While ascending, rows without ID come last, so they are cut off before the search; IDs
        // strictly rise, so at most one row matches.
        while (end != m_ids.begin() && *(end - 1) == kNoId) {
            --end;
        }
        const auto found = std::lower_bound(m_ids.begin(), end, id);
        return found != end && *found == id ? qsizetype(found - m_ids.begin()) : -1;
    }
    buildIdOrder();
    const auto found = std::lower_bound(m_byId.begin(), m_byId.end(), id,
                                        [this](quint32 i, qint64 v) { return m_ids[i] < v; });
    return found != m_byId.end() && m_ids[*found] == id ? qsizetype(*found) : -1;
}

void RowStore::compactIfWasteful()
{
    // Compacts only when the waste is both at least 4 MiB and at least a quarter of the bytes
    // handed out: 5 MiB of waste in 20 MiB used qualifies, 5 MiB in 24 MiB does not.
    if (m_waste < kCompactMinimum || m_waste * 4 < m_used) {
        return;
    }
    std::vector<Block> old;
    old.swap(m_blocks);
    m_used = 0;
    m_waste = 0;
    // Rows are copied in row order into new blocks, and allocate rewrites each location in place;
    // the old blocks are freed when `old` goes out of scope.
    for (quint64& location : m_locations) {
        const char* row = old[std::size_t(location >> 32)].data.get() + (location & 0xffffffffu);
        const std::size_t size = rowSize(row);
        std::memcpy(allocate(size, location), row, size);
    }
}

QVariant RowStore::value(qsizetype index, int column) const
{
    const char* p = rowData(index);
    // Reaching a column walks every column before it.
    for (int c = 0; c < column; ++c) {
        p = skipColumn(p);
    }
    return decodeColumn(p);
}

std::string_view RowStore::columnBytes(qsizetype index, int column) const
{
    const char* p = rowData(index);
    for (int c = 0; c < column; ++c) {
        p = skipColumn(p);
    }
    // Covers the header and the value, so equal views are equal values.
    return {p, std::size_t(skipColumn(p) - p)};
}

void RowStore::sortRows(const std::vector<SortKey>& keys)
{
    const std::size_t n = m_locations.size();
    const std::size_t k = keys.size();
    // Zero or one row, or no keys, leaves the order as it is.
    if (n < 2 || k == 0) {
        return;
    }
    // Each row's keys are read once; the sort then compares them in place.
    std::vector<SortCell> cells(n * k);
    for (std::size_t i = 0; i < n; ++i) {
        const char* row = rowData(qsizetype(i));
        for (std::size_t j = 0; j < k; ++j) {
            const char* p = row;
            for (int c = 0; c < keys[j].column; ++c) {
                p = skipColumn(p);
            }
            cells[i * k + j] = sortCellOf(p, keys[j].noCase);
        }
    }
    std::vector<quint32> order(n);
    for (std::size_t i = 0; i < n; ++i) {
        order[i] = quint32(i);
    }
    std::stable_sort(order.begin(), order.end(), [&](quint32 a, quint32 b) {
        for (std::size_t j = 0; j < k; ++j) {
            const int c = compareCells(cells[a * k + j], cells[b * k + j], keys[j].noCase);
            if (c != 0) {
                // descending reverses that key alone; rows tied on every key return false, so
                // stable_sort keeps their order.
                return keys[j].descending ? c > 0 : c < 0;
            }
        }
        return false;
    });
    // Frees the cells before the new tables are built, lowering peak memory.
    cells = {};
    std::vector<quint64> locations(n);
    std::vector<qint64> ids(n);
    for (std::size_t i = 0; i < n; ++i) {
        locations[i] = m_locations[order[i]];
        ids[i] = m_ids[order[i]];
    }
    m_locations = std::move(locations);
    m_ids = std::move(ids);
    // Row indexes have changed, so m_ascending is recomputed from scratch and m_byId dropped, to
    // be rebuilt on demand.
    m_ascending = true;
    for (std::size_t i = 1; i < n && m_ascending; ++i) {
        m_ascending = ascendingPair(m_ids[i - 1], m_ids[i]);
    }
    m_byId.clear();
    m_byIdBuilt = false;
}

std::size_t RowStore::bytesHeld() const
{
    std::size_t bytes = 0;
    for (const Block& block : m_blocks) {
        // Counts each block's full size, used or not, and the tables' capacities rather than their
        // sizes.
        bytes += block.size;
    }
    return bytes + m_locations.capacity() * sizeof(quint64) + m_ids.capacity() * sizeof(qint64) +
           m_byId.capacity() * sizeof(quint32);
}

} // namespace brackwen

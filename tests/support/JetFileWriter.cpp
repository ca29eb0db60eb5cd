/*
 * Writes small Jet database files, in version 3 or 4, for tests, and checks with libmdb that they
 * read back. jetFileBytes lays out a fixed run of pages: header, one page of usage maps, the
 * catalog's definition and rows, then the user table's definition, its data pages and any extra
 * usage-map pages. layOut places the columns, rowBytes encodes each row, PageFiller packs rows
 * into data pages, and definitionPage and directMap describe them. Layout carries the offsets and
 * sizes that differ between the versions. expectLibmdbReadsBack compares libmdb's text for each
 * value with what libmdbText predicts.
 */
#include "support/JetFileWriter.h"

#include <QDate>
#include <QDateTime>
#include <QFile>
#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <gtest/gtest.h>
#include <mdbtools.h>

namespace brackwen::test {

namespace {

// Column types the writer needs beside those of JetType: the catalog's
// property column is a long binary (always Null here).
constexpr unsigned char kTypeOle = 0x0B;

// Page type bytes, written as the first byte of each page.
constexpr unsigned char kPageData = 0x01;
constexpr unsigned char kPageTableDefinition = 0x02;
constexpr unsigned char kPageUsageMap = 0x05;

// Page numbers in the file. jetFileBytes appends pages in this order after the header at page 0,
// and the table's data pages follow from page 5 on.
constexpr int kCatalogPage = 2;     // MSysObjects' definition, where readers look for it
constexpr int kMapsPage = 1;        // the page holding the tables' usage maps
constexpr int kCatalogDataPage = 3; // the catalog's rows
constexpr int kTablePage = 4;       // the user table's definition

// What differs between the two versions of the format.
struct Layout
{
    // Chooses UCS-2 text, two-byte column counts and offsets, and the Jet 4 header fields.
    bool jet4;
    // Every page written has this size, so page n starts at n * pageSize.
    int pageSize;
    int rowCountOffset;  // in a data page
    int columnsStart;    // in a definition page
    int columnEntrySize; // of one column in a definition page
    // Jet 4's 64 bytes cover 512 pages and Jet 3's 128 bytes cover 1024. Past that, jetFileBytes
    // switches to a map of type 1.
    int mapBytes;        // bitmap bytes of a usage map of type 0

    // The row offset table starts right after the two-byte row count: at 0x0e in Jet 4 and at 0x0a
    // in Jet 3.
    int dataHeader() const { return rowCountOffset + 2; }
};

Layout layoutOf(JetVersion version)
{
    if (version == JetVersion::Jet4) {
        // Fields in declaration order: jet4, pageSize, rowCountOffset, columnsStart,
        // columnEntrySize, mapBytes.
        return {true, 4096, 0x0c, 63, 25, 64};
    }
    return {false, 2048, 0x08, 43, 18, 128};
}

// Little-endian: writing 0x1234 at 10 puts 0x34 in byte 10 and 0x12 in byte 11. Callers must leave
// room, since nothing is grown.
void put16(QByteArray& bytes, int at, int value)
{
    bytes[at] = char(value & 0xff);
    bytes[at + 1] = char((value >> 8) & 0xff);
}

// Keeps only the low 32 bits, least significant byte first, so a negative value is written in
// two's complement.
void put32(QByteArray& bytes, int at, qint64 value)
{
    for (int i = 0; i < 4; ++i) {
        bytes[at + i] = char((value >> (8 * i)) & 0xff);
    }
}

// Like put16, but grows the array, so it can build a value or a row piece by piece.
void append16(QByteArray& bytes, int value)
{
    bytes.append(char(value & 0xff));
    bytes.append(char((value >> 8) & 0xff));
}

// RC4, which scrambles the header from offset 0x18 under a fixed key.
void rc4(const std::array<unsigned char, 4>& key, unsigned char* data, int length)
{
    // Key scheduling: the state starts as the identity and is shuffled by the four-byte key, which
    // is repeated.
    std::array<unsigned char, 256> state{};
    for (int i = 0; i < 256; ++i) {
        state[std::size_t(i)] = static_cast<unsigned char>(i);
    }
    int j = 0;
    for (int i = 0; i < 256; ++i) {
        j = (j + state[std::size_t(i)] + key[std::size_t(i % 4)]) & 0xff;
        std::swap(state[std::size_t(i)], state[std::size_t(j)]);
    }
    int a = 0;
    int b = 0;
    // Each byte of data is XORed with the next keystream byte, so running the function twice with
    // the same key restores the input.
    for (int n = 0; n < length; ++n) {
        a = (a + 1) & 0xff;
        b = (b + state[std::size_t(a)]) & 0xff;
        std::swap(state[std::size_t(a)], state[std::size_t(b)]);
        data[n] ^= state[std::size_t((state[std::size_t(a)] + state[std::size_t(b)]) & 0xff)];
    }
}

// Windows-1252 for the characters 0x80 to 0x9f; the others are Latin-1.
constexpr std::array<char16_t, 32> kCp1252High = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

QByteArray cp1252(const QString& text)
{
    QByteArray bytes;
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        // ASCII and 0xa0 to 0xff keep their code as one byte; for example, U+00E9 becomes 0xe9.
        if (u < 0x80 || (u >= 0xa0 && u <= 0xff)) {
            bytes.append(char(u));
            continue;
        }
        const auto found = std::find(kCp1252High.begin(), kCp1252High.end(), u);
        // A character in the table becomes 0x80 plus its place, so U+20AC, the first entry,
        // becomes 0x80. Any other character becomes '?'.
        bytes.append(found == kCp1252High.end() ? '?' : char(0x80 + (found - kCp1252High.begin())));
    }
    return bytes;
}

QByteArray ucs2(const QString& text)
{
    QByteArray bytes;
    for (const QChar c : text) {
        // Low byte first, with no byte-order mark. Characters outside the BMP go out as their two
        // surrogates.
        append16(bytes, c.unicode());
    }
    return bytes;
}

// Jet 4 text: compressed (0xff 0xfe, then one byte a character, a 0 byte
// switching to two bytes a character and back) when no character's low byte
// is 0 and that is shorter; else plain UCS-2.
QByteArray jet4Text(const QString& text, bool compress)
{
    const QByteArray plain = ucs2(text);
    // Empty text stays empty, since packing it would only add the two marker bytes.
    if (!compress || text.isEmpty()) {
        return plain;
    }
    QByteArray packed("\xff\xfe", 2);
    bool oneByte = true;
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        // A 0 low byte would read as the switch marker, so such text is never packed.
        if ((u & 0xff) == 0) {
            return plain;
        }
        const bool fits = u < 0x100;
        // Each change between one-byte and two-byte characters costs a 0 byte. For example, "aé€"
        // packs as ff fe 61 e9 00 ac 20: 7 bytes against 6 plain, so plain wins.
        if (fits != oneByte) {
            packed.append('\0');
            oneByte = fits;
        }
        if (oneByte) {
            packed.append(char(u));
        } else {
            append16(packed, u);
        }
    }
    // "abc" packs to 5 bytes against 6 plain and is packed; "ab" packs to 4, no shorter than
    // plain, so it stays UCS-2.
    return packed.size() < plain.size() ? packed : plain;
}

// A column as the definition page and the rows lay it out.
struct Laid
{
    QString name;
    unsigned char type;
    // For text this counts bytes of storage, so it is twice the character count in Jet 4; it is 0
    // for other variable columns.
    int length = 0; // bytes: the fixed size, or a text's most
    bool fixed = false;
    bool autoNumber = false;
    // Also gives the column's bit in a row's null mask.
    int number = 0;      // place in the table
    int fixedOffset = 0; // in the fixed part of a row
    int varIndex = 0;    // in the table of variable columns
};

// Bytes a fixed-size type takes in a row, or -1 for a variable-size one. Type 0x01, handled in
// rowBytes as a bool, takes 0 bytes because its value lives in the null mask.
int fixedSize(unsigned char type)
{
    switch (type) {
    case 0x01:
        return 0;
    case 0x02:
        return 1;
    case 0x03:
        return 2;
    case 0x04:
    case 0x06:
        return 4;
    case 0x05:
    case 0x07:
    case 0x08:
        return 8;
    default:
        return -1;
    }
}

// The three lists are indexed like names and must be at least as long. Fixed columns are packed in
// order: types 0x04, 0x0A, 0x03 give fixed offsets 0 and 4, and the text column gets variable
// index 0.
std::vector<Laid> layOut(const std::vector<std::pair<QString, unsigned char>>& names,
                         const std::vector<int>& textLengths, const std::vector<bool>& autoNumbers,
                         const Layout& layout)
{
    std::vector<Laid> columns;
    int fixedOffset = 0;
    int varIndex = 0;
    for (std::size_t i = 0; i < names.size(); ++i) {
        Laid column;
        column.name = names[i].first;
        column.type = names[i].second;
        column.number = int(i);
        column.autoNumber = autoNumbers[i];
        const int size = fixedSize(column.type);
        if (size >= 0) {
            column.fixed = true;
            column.length = size;
            column.fixedOffset = fixedOffset;
            fixedOffset += size;
        } else {
            // A text of 255 characters takes 510 bytes in Jet 4 and 255 bytes in Jet 3.
            column.length = column.type == 0x0A ? textLengths[i] * (layout.jet4 ? 2 : 1) : 0;
            column.varIndex = varIndex++;
        }
        columns.push_back(column);
    }
    return columns;
}

// The bytes of one value of a column.
QByteArray valueBytes(const Laid& column, const JetValue& value, const Layout& layout,
                      bool compress)
{
    QByteArray bytes;
    // Whole numbers, doubles and dates can all feed a floating column; a date gives its day count.
    const auto number = [&]() -> double {
        if (const auto* whole = std::get_if<qint64>(&value)) {
            return double(*whole);
        }
        if (const auto* date = std::get_if<JetDate>(&value)) {
            return date->days;
        }
        return std::get<double>(value);
    };
    // A double is truncated toward zero, so 2.9 becomes 2. Any alternative other than qint64 or
    // double throws std::bad_variant_access.
    const auto whole = [&]() -> qint64 {
        if (const auto* w = std::get_if<qint64>(&value)) {
            return *w;
        }
        return qint64(std::get<double>(value));
    };
    switch (column.type) {
    case 0x02:
        // One byte for 0x02, two for 0x03 and four for 0x04, each keeping the low bits: 300 in a
        // one-byte column becomes 44.
        bytes.append(char(whole() & 0xff));
        break;
    case 0x03:
        append16(bytes, int(whole() & 0xffff));
        break;
    case 0x04:
        bytes.resize(4);
        put32(bytes, 0, whole());
        break;
    case 0x05: {
        // All 8 bytes of the whole number, low byte first.
        const qint64 units = whole();
        for (int i = 0; i < 8; ++i) {
            bytes.append(char((quint64(units) >> (8 * i)) & 0xff));
        }
        break;
    }
    case 0x06: {
        // The float and the double are copied in the machine's own byte order.
        const float f = float(number());
        bytes.resize(4);
        std::memcpy(bytes.data(), &f, 4);
        break;
    }
    case 0x07:
    case 0x08: {
        const double d = number();
        bytes.resize(8);
        std::memcpy(bytes.data(), &d, 8);
        break;
    }
    case 0x0A: {
        const QString& text = std::get<QString>(value);
        // A text column whose value is not a QString throws; other types give no bytes.
        bytes = layout.jet4 ? jet4Text(text, compress) : cp1252(text);
        break;
    }
    default:
        break;
    }
    return bytes;
}

// One row: the column count, the fixed part, the variable part, its table of
// offsets (Jet 3 with a jump table past 255 bytes), the count of variable
// columns and the mask of the columns that are not Null.
QByteArray rowBytes(const std::vector<Laid>& columns, const std::vector<JetValue>& values,
                    const Layout& layout, bool compress)
{
    const int count = int(columns.size());
    // Jet 4 counts columns in two bytes and Jet 3 in one. The mask has one bit per column, so 9
    // columns need 2 bytes.
    const int countSize = layout.jet4 ? 2 : 1;
    const int maskSize = (count + 7) / 8;
    int fixedTotal = 0;
    int varCount = 0;
    for (const Laid& column : columns) {
        if (column.fixed) {
            fixedTotal += column.length;
        } else {
            ++varCount;
        }
    }
    // The fixed part starts zero-filled, so a Null fixed column leaves zeros in its place.
    QByteArray row(countSize + fixedTotal, '\0');
    if (layout.jet4) {
        put16(row, 0, count);
    } else {
        row[0] = char(count);
    }
    QByteArray mask(maskSize, '\0');
    std::vector<QByteArray> varData(static_cast<std::size_t>(varCount));
    for (const Laid& column : columns) {
        const JetValue& value = values[std::size_t(column.number)];
        const bool isNull = std::holds_alternative<std::monostate>(value);
        // For type 0x01 the mask bit is the value itself: set for true, clear for false or Null. A
        // true column 9 sets bit 1 of mask byte 1.
        if (column.type == 0x01) {
            if (!isNull && std::get<bool>(value)) {
                mask[column.number / 8] =
                    char(mask[column.number / 8] | (1 << (column.number % 8)));
            }
            continue;
        }
        if (isNull) {
            continue;
        }
        // Every other non-Null value sets its column's bit; a Null value leaves the bit clear and
        // its bytes empty.
        mask[column.number / 8] = char(mask[column.number / 8] | (1 << (column.number % 8)));
        const QByteArray bytes = valueBytes(column, value, layout, compress);
        if (column.fixed) {
            std::memcpy(row.data() + countSize + column.fixedOffset, bytes.constData(),
                        std::size_t(bytes.size()));
        } else {
            varData[std::size_t(column.varIndex)] = bytes;
        }
    }
    // With no variable columns the row ends with the mask alone: no offsets and no count.
    if (varCount == 0) {
        return row + mask;
    }
    // Offsets count from the start of the row, so a Null variable column starts where the next one
    // does and has length 0.
    std::vector<int> offsets; // the start of each variable column, then the end of them all
    for (const QByteArray& bytes : varData) {
        offsets.push_back(int(row.size()));
        row += bytes;
    }
    offsets.push_back(int(row.size()));
    if (layout.jet4) {
        // Jet 4 writes the offsets last first, ending with the first column's start, then the
        // count of variable columns, each in two bytes.
        for (int i = varCount; i >= 0; --i) {
            append16(row, offsets[std::size_t(i)]);
        }
        append16(row, varCount);
        return row + mask;
    }
    // Jet 3: offsets of one byte each; the jump table names, for each 256
    // bytes of the row, the first offset at or past them. It has an entry
    // for each 256 bytes of the whole row, the last a dummy (0xff) when the
    // offsets themselves end before it.
    const int endOfData = int(row.size());
    // The row's size without the jump table: the data, one byte for each of the varCount + 1
    // offsets, the count byte and the mask.
    const int fixedPart = endOfData + (varCount + 1) + 1 + maskSize;
    int jumps = 0;
    for (;;) {
        // Finds the smallest table that covers the row including itself. At 300 bytes, 299 / 256
        // gives 1 entry and 300 / 256 still gives 1, so the row is 301 bytes. At exactly 256 bytes
        // no entry is needed.
        const int needed = (fixedPart + jumps - 1) / 256;
        if (needed == jumps) {
            break;
        }
        jumps = needed;
    }
    for (int i = varCount; i >= 0; --i) {
        // Only the low byte of each offset is kept; the jump table tells which 256-byte block it
        // lies in.
        row.append(char(offsets[std::size_t(i)] & 0xff));
    }
    std::vector<char> jumpTable; // by 256 bytes, the first first
    for (int j = 0; j < jumps; ++j) {
        const int boundary = 256 * (j + 1);
        int first = -1;
        for (int i = 0; i <= varCount; ++i) {
            // For example, offsets 20, 200, 280 give index 2 for the boundary at 256.
            if (offsets[std::size_t(i)] >= boundary) {
                first = i;
                break;
            }
        }
        // When no offset reaches the boundary, the entry is the dummy 0xff.
        jumpTable.push_back(first < 0 ? char(0xff) : char(first));
    }
    // Written in reverse order, like the offsets.
    for (int j = jumps - 1; j >= 0; --j) {
        row.append(jumpTable[std::size_t(j)]);
    }
    row.append(char(varCount));
    return row + mask;
}

// Data pages holding rows; each row's offset goes in the page's table.
class PageFiller
{
public:
    PageFiller(const Layout& layout, int definitionPage)
        : m_layout(layout), m_definitionPage(definitionPage)
    {
    }

    // Rows go from the end of the page backwards while their offsets fill a table after the
    // header, so the free space lies between the two.
    void add(const QByteArray& row)
    {
        // A new page starts when there is none yet, or when the row plus one more table entry
        // would not fit.
        if (m_pages.empty() || !fits(row)) {
            startPage();
        }
        Page& page = m_pages.back();
        page.end -= int(row.size());
        std::memcpy(page.bytes.data() + page.end, row.constData(), std::size_t(row.size()));
        // Entry n of the offset table holds the start of row n.
        put16(page.bytes, m_layout.dataHeader() + 2 * page.rows, page.end);
        ++page.rows;
        // Then come the row count and, at byte 2, the free space left. In Jet 4 a first row of 100
        // bytes ends at 3996 and leaves 3996 - 16 = 3980.
        put16(page.bytes, m_layout.rowCountOffset, page.rows);
        put16(page.bytes, 2, page.end - (m_layout.dataHeader() + 2 * page.rows));
    }

    // Copies of the pages, in the order they were filled.
    std::vector<QByteArray> pages() const
    {
        std::vector<QByteArray> result;
        for (const Page& page : m_pages) {
            result.push_back(page.bytes);
        }
        if (result.empty()) {
            // A table without rows still has its one data page.
            PageFiller empty(m_layout, m_definitionPage);
            // A scratch filler makes the empty page, so this const method leaves its own pages
            // unchanged.
            empty.startPage();
            result.push_back(empty.m_pages.back().bytes);
        }
        return result;
    }

private:
    struct Page
    {
        QByteArray bytes;
        int rows = 0;
        int end = 0;
    };

    bool fits(const QByteArray& row) const
    {
        const Page& page = m_pages.back();
        // The offset table must not reach the new row's start, so there must be room for rows + 1
        // entries after the header.
        return page.end - int(row.size()) >= m_layout.dataHeader() + 2 * (page.rows + 1);
    }

    void startPage()
    {
        Page page;
        page.bytes = QByteArray(m_layout.pageSize, '\0');
        page.bytes[0] = char(kPageData);
        page.bytes[1] = char(0x01);
        // Bytes 4 to 7 name the table's definition page.
        put32(page.bytes, 4, m_definitionPage);
        page.end = m_layout.pageSize;
        // A fresh page's free space is everything past its header.
        put16(page.bytes, 2, page.end - m_layout.dataHeader());
        m_pages.push_back(page);
    }

    Layout m_layout;
    int m_definitionPage;
    std::vector<Page> m_pages;
};

// Builds one table-definition page: row count, next autonumber, counts and usage-map pointers in
// the header, then one entry per column, then the column names, ended by 0xffff.
QByteArray definitionPage(const std::vector<Laid>& columns, bool system, qint64 rows,
                          qint64 nextAutoNumber, int usedMapRow, int freeMapRow,
                          const Layout& layout)
{
    QByteArray page(layout.pageSize, '\0');
    page[0] = char(kPageTableDefinition);
    page[1] = char(0x01);
    int varCount = 0;
    for (const Laid& column : columns) {
        varCount += column.fixed ? 0 : 1;
    }
    const int count = int(columns.size());
    // A usage-map pointer is the maps page shifted left by 8 plus the row on it: row 2 on page 1
    // gives 0x102.
    const int usedMap = (kMapsPage << 8) | usedMapRow;
    const int freeMap = (kMapsPage << 8) | freeMapRow;
    if (layout.jet4) {
        // The column count goes in twice, with the variable-column count between.
        put32(page, 16, rows);
        put32(page, 20, nextAutoNumber);
        page[24] = char(0x01);
        page[40] = char(system ? 0x53 : 0x4e);
        put16(page, 41, count);
        put16(page, 43, varCount);
        put16(page, 45, count);
        put32(page, 55, usedMap);
        put32(page, 59, freeMap);
    } else {
        // Jet 3 holds the same fields as Jet 4 at smaller offsets, after two fixed letters.
        page[2] = 'V';
        page[3] = 'C';
        put32(page, 12, rows);
        put32(page, 16, nextAutoNumber);
        page[20] = char(system ? 0x53 : 0x4e);
        put16(page, 21, count);
        put16(page, 23, varCount);
        put16(page, 25, count);
        put32(page, 35, usedMap);
        put32(page, 39, freeMap);
    }
    int at = layout.columnsStart;
    for (const Laid& column : columns) {
        QByteArray entry(layout.columnEntrySize, '\0');
        const bool text = column.type == 0x0A;
        // 0x01 marks a fixed column and 0x04 an autonumber column; 0x02 is set on every column.
        const int flags = (column.fixed ? 0x01 : 0) | 0x02 | (column.autoNumber ? 0x04 : 0);
        entry[0] = char(column.type);
        if (layout.jet4) {
            // The column number appears twice, with the variable index between; fixed columns
            // store 0 there.
            put16(entry, 5, column.number);
            put16(entry, 7, column.fixed ? 0 : column.varIndex);
            put16(entry, 9, column.number);
            put16(entry, 11, text ? 0x409 : 0);
            entry[15] = char(flags);
            entry[16] = char(text ? 0x01 : 0x00);
            // The offset in the row's fixed part for fixed columns, then the column's length in
            // bytes.
            put16(entry, 21, column.fixed ? column.fixedOffset : 0);
            put16(entry, 23, column.length);
        } else {
            put16(entry, 1, column.number);
            put16(entry, 3, column.fixed ? 0 : column.varIndex);
            put16(entry, 5, column.number);
            put16(entry, 7, text ? 0x409 : 0);
            put16(entry, 9, text ? 1252 : 0);
            entry[13] = char(flags);
            put16(entry, 14, column.fixed ? column.fixedOffset : 0);
            put16(entry, 16, column.length);
        }
        std::memcpy(page.data() + at, entry.constData(), std::size_t(entry.size()));
        at += int(entry.size());
    }
    for (const Laid& column : columns) {
        // Names use the file's text encoding, never compressed, with a length prefix of two bytes
        // in Jet 4 and one byte in Jet 3.
        const QByteArray name = layout.jet4 ? ucs2(column.name) : cp1252(column.name);
        if (layout.jet4) {
            put16(page, at, int(name.size()));
            at += 2;
        } else {
            page[at++] = char(name.size());
        }
        std::memcpy(page.data() + at, name.constData(), std::size_t(name.size()));
        at += int(name.size());
    }
    put16(page, at, 0xffff);
    at += 2;
    // Bytes 8 to 11 hold how far the definition runs past byte 8. Jet 4 also records the free
    // space at byte 2.
    put32(page, 8, at - 8);
    if (layout.jet4) {
        put16(page, 2, layout.pageSize - at - 8);
    }
    return page;
}

// A usage map of type 0: the first page it covers, then a bit a page.
QByteArray directMap(int firstPage, const std::vector<int>& pages, const Layout& layout)
{
    // Byte 0 is the map type, 0; bytes 1 to 4 hold firstPage; bit b marks page firstPage + b. For
    // example, starting from page 5, page 7 sets bit 2 of byte 5. Pages must lie within mapBytes *
    // 8 of firstPage.
    QByteArray map(5 + layout.mapBytes, '\0');
    put32(map, 1, firstPage);
    for (const int page : pages) {
        const int bit = page - firstPage;
        map[5 + bit / 8] = char(map[5 + bit / 8] | (1 << (bit % 8)));
    }
    return map;
}

QByteArray headerPage(const JetFileOptions& options, const Layout& layout)
{
    QByteArray page(layout.pageSize, '\0');
    page[1] = char(0x01);
    // Copies the 15 letters and their terminating 0 byte.
    std::memcpy(page.data() + 4, "Standard Jet DB", 16);
    page[0x14] = char(layout.jet4 ? 0x01 : 0x00);
    if (layout.jet4) {
        put16(page, 0x3c, 1252);
        put16(page, 0x6e, 0x409);
        // The creation date's 8 bytes are copied exactly as they are held in memory.
        std::memcpy(page.data() + 0x72, &options.creationDate, 8);
        // The password in UCS-2, 40 bytes, masked by the creation date's
        // whole days as a 32-bit number.
        QByteArray password = ucs2(options.password).left(40);
        password.resize(40, '\0');
        const qint32 days = qint32(options.creationDate);
        for (int i = 0; i < 40; ++i) {
            // Byte i is XORed with byte i % 4 of the whole days, low byte first.
            page[0x42 + i] = char(password[i] ^ char((quint32(days) >> (8 * (i % 4))) & 0xff));
        }
    } else {
        put16(page, 0x3a, 0x409);
        put16(page, 0x3c, 1252);
        // Jet 3 keeps up to 20 bytes of the password in code page 1252, unmasked before the
        // scrambling below.
        QByteArray password = cp1252(options.password).left(20);
        password.resize(20, '\0');
        std::memcpy(page.data() + 0x42, password.constData(), 20);
    }
    // The scrambling covers 128 bytes from 0x18 in Jet 4 and 126 in Jet 3, password included.
    rc4({0xc7, 0xda, 0x39, 0x6b}, reinterpret_cast<unsigned char*>(page.data()) + 0x18,
        layout.jet4 ? 128 : 126);
    return page;
}

} // namespace

QByteArray jetFileBytes(const JetTable& table, const JetFileOptions& options)
{
    const Layout layout = layoutOf(options.version);

    // The catalog: MSysObjects with the columns readers look for.
    const std::vector<Laid> catalogColumns =
        layOut({{QStringLiteral("Id"), 0x04},
                {QStringLiteral("ParentId"), 0x04},
                {QStringLiteral("Name"), 0x0A},
                {QStringLiteral("Type"), 0x03},
                {QStringLiteral("Flags"), 0x04},
                {QStringLiteral("LvProp"), kTypeOle}},
               {0, 0, 128, 0, 0, 0}, {false, false, false, false, false, false}, layout);
    // Two catalog rows, one for the catalog itself and one for the user table, each with its
    // definition page as Id. Both must fit on the one catalog data page written below.
    PageFiller catalogRows(layout, kCatalogPage);
    const qint64 tablesFolder = 0x0F000001;
    catalogRows.add(rowBytes(catalogColumns,
                             {qint64(kCatalogPage), tablesFolder, QStringLiteral("MSysObjects"),
                              qint64(1), qint64(qint32(0x80000002u)), std::monostate()},
                             layout, options.compressText));
    catalogRows.add(rowBytes(
        catalogColumns,
        {qint64(kTablePage), tablesFolder, table.name, qint64(1), qint64(0), std::monostate()},
        layout, options.compressText));

    // The user table.
    std::vector<std::pair<QString, unsigned char>> names;
    std::vector<int> lengths;
    std::vector<bool> autoNumbers;
    for (const JetColumn& column : table.columns) {
        names.emplace_back(column.name, static_cast<unsigned char>(column.type));
        lengths.push_back(column.length);
        autoNumbers.push_back(column.autoNumber);
    }
    // Columns are laid out in table.columns order, so each row's values must follow that order.
    const std::vector<Laid> columns = layOut(names, lengths, autoNumbers, layout);
    PageFiller rows(layout, kTablePage);
    // Tracks one past the largest whole autonumber value: ids 1, 5, 3 give 6, and a table with no
    // rows keeps 1.
    qint64 nextAutoNumber = 1;
    for (const std::vector<JetValue>& row : table.rows) {
        rows.add(rowBytes(columns, row, layout, options.compressText));
        for (const JetColumn& column : table.columns) {
            if (column.autoNumber) {
                // The column's place is found from its address within table.columns.
                const JetValue& value = row[std::size_t(&column - table.columns.data())];
                if (const auto* id = std::get_if<qint64>(&value)) {
                    nextAutoNumber = std::max(nextAutoNumber, *id + 1);
                }
            }
        }
    }
    const std::vector<QByteArray> dataPages = rows.pages();
    const int firstDataPage = kTablePage + 1;
    std::vector<int> dataPageNumbers;
    for (int i = 0; i < int(dataPages.size()); ++i) {
        dataPageNumbers.push_back(firstDataPage + i);
    }

    // The usage maps: one row each on the maps page. A table of more pages
    // than one map row covers gets a map of type 1, whose row points to
    // pages of type 0x05 each mapping (page size - 4) * 8 pages from page 0.
    std::vector<QByteArray> mapPages;
    QByteArray tableMap;
    // A type 0 map covers mapBytes * 8 pages from the first data page: 512 in Jet 4 and 1024 in
    // Jet 3.
    if (int(dataPages.size()) <= layout.mapBytes * 8) {
        tableMap = directMap(firstDataPage, dataPageNumbers, layout);
    } else {
        // In Jet 4 each map page covers (4096 - 4) * 8 = 32736 pages, so a last data page of 40000
        // needs 40000 / 32736 + 1 = 2 map pages.
        const int perMapPage = (layout.pageSize - 4) * 8;
        const int lastPage = dataPageNumbers.back();
        const int mapPageCount = lastPage / perMapPage + 1;
        // Map pages go after the last data page. Byte 0 of the table map is 1, followed by four
        // bytes per map page giving its page number.
        const int firstMapPage = firstDataPage + int(dataPages.size());
        tableMap = QByteArray(1 + 4 * mapPageCount, '\0');
        tableMap[0] = char(0x01);
        for (int m = 0; m < mapPageCount; ++m) {
            QByteArray mapPage(layout.pageSize, '\0');
            mapPage[0] = char(kPageUsageMap);
            mapPage[1] = char(0x01);
            for (const int page : dataPageNumbers) {
                // Map page m covers pages from m * perMapPage on; each data page sets its bit only
                // on the map page that covers it.
                const int bit = page - m * perMapPage;
                if (bit >= 0 && bit < perMapPage) {
                    mapPage[4 + bit / 8] = char(mapPage[4 + bit / 8] | (1 << (bit % 8)));
                }
            }
            put32(tableMap, 1 + 4 * m, firstMapPage + m);
            mapPages.push_back(mapPage);
        }
    }
    // The maps page's rows in order: catalog used pages (row 0), catalog free (1), table used (2),
    // table free (3). These match the rows passed to definitionPage.
    PageFiller maps(layout, 0);
    maps.add(directMap(0, {kCatalogDataPage}, layout));
    maps.add(directMap(0, {}, layout));
    maps.add(tableMap);
    maps.add(directMap(0, {}, layout));

    // Pages are appended in number order, so each lands where the others point: 0 header, 1 maps,
    // 2 catalog definition, 3 catalog rows, 4 table definition.
    QByteArray file = headerPage(options, layout);
    // Only the first page of the maps and catalog fillers is kept, so their rows must fit on a
    // single page.
    file += maps.pages().front();
    // The catalog is flagged as a system table with 2 rows and next autonumber 0.
    file += definitionPage(catalogColumns, true, 2, 0, 0, 1, layout);
    file += catalogRows.pages().front();
    file += definitionPage(columns, false, qint64(table.rows.size()), nextAutoNumber, 2, 3, layout);
    for (const QByteArray& page : dataPages) {
        file += page;
    }
    for (const QByteArray& page : mapPages) {
        file += page;
    }
    return file;
}

void writeJetFile(const QString& path, const JetTable& table, const JetFileOptions& options)
{
    QFile file(path);
    // ASSERT returns from this helper at once, so a failed open writes nothing.
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    const QByteArray bytes = jetFileBytes(table, options);
    ASSERT_EQ(file.write(bytes), bytes.size());
}

std::vector<JetColumn> accountJetColumns()
{
    // ID is the only autonumber column, and every text column allows 255 characters.
    return {
        {QStringLiteral("ID"), JetType::Long, 0, true},
        {QStringLiteral("Username"), JetType::Text, 255, false},
        {QStringLiteral("Password"), JetType::Text, 255, false},
        {QStringLiteral("Signdate"), JetType::DateTime, 0, false},
        {QStringLiteral("plevel"), JetType::Byte, 0, false},
        {QStringLiteral("Email"), JetType::Text, 255, false},
        {QStringLiteral("ustatus"), JetType::Integer, 0, false},
        {QStringLiteral("TotalConnectTime"), JetType::Long, 0, false},
        {QStringLiteral("LastConnectDate"), JetType::DateTime, 0, false},
        {QStringLiteral("LastIP"), JetType::Text, 255, false},
        {QStringLiteral("Lang"), JetType::Text, 255, false},
        {QStringLiteral("Age"), JetType::Long, 0, false},
        {QStringLiteral("Sex"), JetType::Text, 255, false},
        {QStringLiteral("ICQ"), JetType::Text, 255, false},
        {QStringLiteral("AOL"), JetType::Text, 255, false},
    };
}

JetDate jetDate(int year, int month, int day, int hour, int minute, int second)
{
    // Days count from 1899-12-30, so 1900-01-01 12:00 gives 2 + 0.5 = 2.5.
    const qint64 days = QDate(1899, 12, 30).daysTo(QDate(year, month, day));
    const double time = (hour * 3600 + minute * 60 + second) / 86400.0;
    // Before the epoch the whole days count back and the time still counts
    // forward from midnight: 1899-12-29 06:00 is -1.25.
    return {days < 0 ? double(days) - time : double(days) + time};
}

// The text libmdb gives for a value written.
QString libmdbText(const JetColumn& column, const JetValue& value, JetVersion version)
{
    if (std::holds_alternative<std::monostate>(value)) {
        // libmdb shows a Null boolean as 0 and any other Null as empty text.
        return column.type == JetType::Boolean ? QStringLiteral("0") : QString();
    }
    if (const auto* flag = std::get_if<bool>(&value)) {
        return *flag ? QStringLiteral("1") : QStringLiteral("0");
    }
    if (const auto* whole = std::get_if<qint64>(&value)) {
        return QString::number(*whole);
    }
    if (const auto* text = std::get_if<QString>(&value)) {
        // Jet 3 text goes through cp1252 and back, so characters the code page lacks come back as
        // '?'.
        if (version == JetVersion::Jet3) {
            // What the code page keeps of it.
            const QByteArray bytes = cp1252(*text);
            QString kept;
            for (const char b : bytes) {
                const auto u = static_cast<unsigned char>(b);
                kept.append(QChar(u >= 0x80 && u < 0xa0 ? kCp1252High[u - 0x80] : char16_t(u)));
            }
            return kept;
        }
        return *text;
    }
    if (const auto* date = std::get_if<JetDate>(&value)) {
        const double days = date->days;
        // The whole days give the date and the fraction gives the time, rounded to the second: 2.5
        // gives 1900-01-01 12:00:00.
        const qint64 whole = qint64(std::floor(days));
        const qint64 seconds = std::llround((days - double(whole)) * 86400.0);
        return QDateTime(QDate(1899, 12, 30).addDays(whole), QTime(0, 0), Qt::UTC)
            .addSecs(seconds)
            .toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    }
    return {};
}

void expectLibmdbReadsBack(const QString& path, const JetTable& table, JetVersion version)
{
    MdbHandle* mdb = mdb_open(QFile::encodeName(path).constData(), MDB_NOFLAGS);
    ASSERT_NE(mdb, nullptr) << path.toStdString();
    // These formats make libmdb's dates and booleans come out as libmdbText writes them.
    mdb_set_date_fmt(mdb, "%Y-%m-%d %H:%M:%S");
    mdb_set_boolean_fmt_numbers(mdb);
    QByteArray name = table.name.toUtf8();
    MdbTableDef* read = mdb_read_table_by_name(mdb, name.data(), MDB_TABLE);
    ASSERT_NE(read, nullptr);
    ASSERT_NE(mdb_read_columns(read), nullptr);
    ASSERT_EQ(int(read->num_cols), int(table.columns.size()));
    // One buffer per column, each of libmdb's bind size; mdb_bind_column numbers columns from 1.
    std::vector<std::vector<char>> bound(table.columns.size(),
                                         std::vector<char>(std::size_t(mdb->bind_size)));
    for (std::size_t i = 0; i < table.columns.size(); ++i) {
        auto* column = static_cast<MdbColumn*>(g_ptr_array_index(read->columns, i));
        EXPECT_EQ(QString::fromUtf8(column->name), table.columns[i].name);
        mdb_bind_column(read, int(i) + 1, bound[i].data(), nullptr);
    }
    mdb_rewind_table(read);
    std::size_t row = 0;
    while (mdb_fetch_row(read)) {
        // Reading more rows than were written fails the test at once.
        ASSERT_LT(row, table.rows.size());
        for (std::size_t i = 0; i < table.columns.size(); ++i) {
            const JetValue& value = table.rows[row][i];
            // libmdb's date texts are wrong before 1899-12-31 and past a
            // million days (the year 4637), its numbers with a fraction are
            // its own form: those are left out.
            if (const auto* date = std::get_if<JetDate>(&value);
                date && (date->days < 1 || date->days > 1e6)) {
                continue;
            }
            if (std::holds_alternative<double>(value)) {
                continue;
            }
            EXPECT_EQ(QString::fromUtf8(bound[i].data()),
                      libmdbText(table.columns[i], value, version))
                << "row " << row << ", column " << table.columns[i].name.toStdString();
        }
        ++row;
    }
    // The count check catches rows that libmdb did not return.
    EXPECT_EQ(row, table.rows.size());
    mdb_free_tabledef(read);
    mdb_close(mdb);
}

} // namespace brackwen::test

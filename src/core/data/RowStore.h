#pragma once

#include "data/Database.h"

#include <QVariant>
#include <limits>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace brackwen {

// The rows of a record set, packed to take little memory.
//
// Each row is one run of bytes inside large shared blocks. A column is a header
// byte (the kind of its value and, for a short value, its size) followed by as
// few bytes as hold the value: an integer in the bytes its size needs, a text
// of the form "yyyy-MM-dd HH:mm:ss" (how dates are stored) in five, any other
// text or blob as its bytes. The encoding is exact: a value reads back as it
// was read, and equal bytes are equal values.
//
// Rows are found by ID. Rows read in table order have ascending IDs, and then
// the IDs themselves serve as the index (a binary search); otherwise an order
// of the rows by ID is made on first use. Either is kept up to date as rows are
// added, removed and read again, never rebuilt after a change.
//
// A store of no columns holds the IDs of its rows alone, eight bytes a row.
class RowStore
{
public:
    // The ID of a row that has none (a row being added, a Null ID).
    static constexpr qint64 kNoId = std::numeric_limits<qint64>::min();

    RowStore() = default;
    ~RowStore();
    RowStore(RowStore&& other) noexcept;
    RowStore& operator=(RowStore&& other) noexcept;
    RowStore(const RowStore&) = delete;
    RowStore& operator=(const RowStore&) = delete;

    // Drops every row and sets the number of columns of the rows to come.
    void reset(int columnCount);
    // Makes room for the tables of about this many rows.
    void reserve(qsizetype rows);
    // Gives back room made for rows that did not come.
    void shrinkToFit();
    int columnCount() const { return m_columnCount; }
    qsizetype size() const { return static_cast<qsizetype>(m_ids.size()); }

    // Appends the row the reader stands on; its ID is the integer in column
    // idColumn (kNoId when there is none or it is no integer).
    void append(const RowReader& row, int idColumn);
    // Rows encoded apart from any store, to be appended to one later (by
    // another thread, say): their bytes end to end, where each ends, its ID.
    struct Batch
    {
        std::string bytes;
        std::size_t used = 0; // bytes of `bytes` the rows fill
        std::vector<std::size_t> ends;
        std::vector<qint64> ids;

        qsizetype size() const { return qsizetype(ends.size()); }
        void clear()
        {
            used = 0;
            ends.clear();
            ids.clear();
        }
    };
    // Encodes the first columnCount columns of the row the reader stands on
    // into batch; its ID as append() takes it.
    static void encode(Batch& batch, const RowReader& row, int columnCount, int idColumn);
    // Appends the rows of a batch encoded with this store's column count.
    void append(const Batch& batch);
    // Appends a row whose every column is Null, without ID.
    void appendNull();
    // Appends a row of a store of no columns: its ID alone.
    void appendId(qint64 id);
    // Puts the reader's values into row index (its ID stays).
    void replace(qsizetype index, const RowReader& row);
    void erase(qsizetype index);
    // Keeps the rows whose flag is set, in their order.
    void keepOnly(const std::vector<bool>& keep);

    // One key of sortRows(): a column, its direction, and whether its texts
    // compare with the letters A to Z folded to one case.
    struct SortKey
    {
        int column = 0;
        bool descending = false;
        bool noCase = false;
    };
    // Puts the rows in the order of the keys, as the database engine orders
    // values: Null first, then numbers by value, then texts, then blobs byte by
    // byte, a shorter one first where one begins the other. Rows equal in
    // every key keep their order.
    void sortRows(const std::vector<SortKey>& keys);

    qint64 id(qsizetype index) const { return m_ids[std::size_t(index)]; }
    void setId(qsizetype index, qint64 id);
    // The row with that ID, or -1.
    qsizetype indexOfId(qint64 id) const;

    // The value of a column: qlonglong, double, QString, QByteArray, or an
    // invalid QVariant for Null.
    QVariant value(qsizetype index, int column) const;
    // The encoded bytes of a column: equal bytes are exactly equal values.
    std::string_view columnBytes(qsizetype index, int column) const;

    // The memory the rows take, their blocks and the tables beside them.
    std::size_t bytesHeld() const;

private:
    struct Block
    {
        std::unique_ptr<char[]> data;
        std::size_t size = 0;
        std::size_t used = 0;
    };

    const char* rowData(qsizetype index) const;
    char* rowData(qsizetype index);
    std::size_t rowSize(const char* row) const;
    class BlockSink;
    void addBlock(std::size_t atLeast);
    // Room for size bytes at the end of the blocks; sets location.
    char* allocate(std::size_t size, quint64& location);
    void pushId(qint64 id);
    // Copies every row into fresh blocks once much of the old ones is unused.
    void compactIfWasteful();
    void buildIdOrder() const;

    int m_columnCount = 0;
    std::vector<Block> m_blocks;
    std::vector<quint64> m_locations; // per row: block index << 32 | offset in block
    std::vector<qint64> m_ids;
    std::size_t m_used = 0;  // bytes of the blocks handed out
    std::size_t m_waste = 0; // of them, bytes no row uses any more
    std::string m_scratch;   // a row being read again

    // True while the IDs of the rows that have one ascend in row order and the
    // rows without one come last: then they are searched directly.
    bool m_ascending = true;
    // Otherwise the rows that have an ID, ordered by it (made on first use).
    mutable std::vector<quint32> m_byId;
    mutable bool m_byIdBuilt = false;
};

} // namespace brackwen

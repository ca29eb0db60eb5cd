#include "data/RowStore.h"

#include "data/RowLoader.h"
#include "support/QtPrinting.h"

#include <QVariantList>
#include <algorithm>
#include <gtest/gtest.h>
#include <limits>
#include <ostream>

namespace brackwen {
namespace {

// A row of given values, read as a backend would hand it over: qlonglong as
// an integer, double as a real, QString as UTF-8 text, QByteArray as a blob,
// an invalid QVariant as Null.
class ValuesReader final : public RowReader
{
public:
    explicit ValuesReader(QVariantList values) : m_values(std::move(values))
    {
        for (const QVariant& value : m_values) {
            m_bytes.push_back(value.typeId() == QMetaType::QString ? value.toString().toUtf8()
                                                                   : value.toByteArray());
        }
    }

    int columnCount() const override { return static_cast<int>(m_values.size()); }
    QString columnName(int index) const override { return QStringLiteral("c%1").arg(index); }
    ValueType type(int index) const override
    {
        const QVariant& value = m_values[index];
        switch (value.typeId()) {
        case QMetaType::LongLong:
            return ValueType::Integer;
        case QMetaType::Double:
            return ValueType::Real;
        case QMetaType::QString:
            return ValueType::Text;
        case QMetaType::QByteArray:
            return ValueType::Blob;
        default:
            return ValueType::Null;
        }
    }
    qint64 integer(int index) const override { return m_values[index].toLongLong(); }
    double real(int index) const override { return m_values[index].toDouble(); }
    QByteArrayView bytes(int index) const override { return m_bytes[std::size_t(index)]; }

private:
    QVariantList m_values;
    std::vector<QByteArray> m_bytes;
};

QVariant integer(qint64 value)
{
    return QVariant::fromValue<qlonglong>(value);
}

struct ValueCase
{
    const char* name;
    QVariant value;
};

void PrintTo(const ValueCase& c, std::ostream* os)
{
    *os << c.name;
}

class RowStoreValue : public ::testing::TestWithParam<ValueCase>
{
};

// Every value reads back exactly as it was read, of the same kind, and the
// column after it is found where it belongs; equal values have equal bytes.
TEST_P(RowStoreValue, ReadsBackExactly)
{
    const QVariant& value = GetParam().value;
    RowStore store;
    store.reset(3);
    store.append(ValuesReader({integer(7), value, QStringLiteral("after")}), 0);
    store.append(ValuesReader({integer(8), value, QStringLiteral("after")}), 0);
    store.append(ValuesReader({integer(9), QStringLiteral("other"), QVariant()}), 0);

    const QVariant read = store.value(0, 1);
    EXPECT_EQ(read.typeId(), value.typeId());
    EXPECT_EQ(read, value);
    EXPECT_EQ(store.value(0, 2), QStringLiteral("after"));
    EXPECT_EQ(store.id(0), 7);
    EXPECT_EQ(store.columnBytes(0, 1), store.columnBytes(1, 1));
    EXPECT_NE(store.columnBytes(0, 1), store.columnBytes(2, 1));

    // Replaced by another value and back, in place or moved.
    store.replace(0, ValuesReader({integer(7), QString(500, u'x'), QVariant()}));
    EXPECT_EQ(store.value(0, 1), QString(500, u'x'));
    store.replace(0, ValuesReader({integer(7), value, QStringLiteral("again")}));
    EXPECT_EQ(store.value(0, 1), value);
    EXPECT_EQ(store.value(0, 2), QStringLiteral("again"));
    EXPECT_EQ(store.value(1, 2), QStringLiteral("after"));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RowStoreValue,
    ::testing::Values(
        ValueCase{"Null", QVariant()}, ValueCase{"Zero", integer(0)},
        ValueCase{"MinusOne", integer(-1)}, ValueCase{"OneByteHigh", integer(127)},
        ValueCase{"OneByteLow", integer(-128)}, ValueCase{"TwoBytesHigh", integer(128)},
        ValueCase{"TwoBytesLow", integer(-129)}, ValueCase{"ConnectTime", integer(199999)},
        ValueCase{"FiveBytes", integer(qint64(1) << 35)},
        ValueCase{"Largest", integer(std::numeric_limits<qint64>::max())},
        ValueCase{"Smallest", integer(std::numeric_limits<qint64>::min())},
        ValueCase{"Real", QVariant(2.5)}, ValueCase{"NegativeReal", QVariant(-1e300)},
        ValueCase{"EmptyText", QVariant(QStringLiteral(""))},
        ValueCase{"Text30", QVariant(QString(30, u'a'))},
        ValueCase{"Text31", QVariant(QString(31, u'b'))},
        ValueCase{"Text200", QVariant(QString(200, u'c'))},
        ValueCase{"LongText", QVariant(QString(70000, u'd'))},
        ValueCase{"Unicode", QVariant(QStringLiteral("Gr\u00fc\u00dfe \u2713"))},
        ValueCase{"Date", QVariant(QStringLiteral("2024-03-07 21:15:02"))},
        ValueCase{"LatestDate", QVariant(QStringLiteral("9999-12-31 23:59:59"))},
        ValueCase{"ZeroDate", QVariant(QStringLiteral("0000-00-00 00:00:00"))},
        ValueCase{"DateWithMonth15", QVariant(QStringLiteral("2024-15-31 31:63:63"))},
        ValueCase{"DateLikeWithMonth16", QVariant(QStringLiteral("2024-16-07 21:15:02"))},
        ValueCase{"DateLikeWithSlashes", QVariant(QStringLiteral("2024/03/07 21:15:02"))},
        ValueCase{"DateLikeWithT", QVariant(QStringLiteral("2024-03-07T21:15:02"))},
        ValueCase{"DateLikeWithBlank", QVariant(QStringLiteral("2024-03-07 21:15:0 "))},
        ValueCase{"Blob", QVariant(QByteArray("a\0b\xff", 4))},
        ValueCase{"EmptyBlob", QVariant(QByteArray(""))}),
    [](const auto& p) { return std::string(p.param.name); });

// How the rows of a store are first read: their IDs in this order.
struct IdOrder
{
    const char* name;
    std::vector<qint64> ids;
};

void PrintTo(const IdOrder& c, std::ostream* os)
{
    *os << c.name;
}

class RowStoreIds : public ::testing::TestWithParam<IdOrder>
{
protected:
    void append(qint64 id)
    {
        m_store.append(ValuesReader({id == RowStore::kNoId ? QVariant() : integer(id),
                                     QStringLiteral("row %1").arg(id)}),
                       0);
        m_model.push_back(id);
    }
    // Every ID is found at its row, and IDs that are not there are not found.
    void expectFound(const char* after)
    {
        ASSERT_EQ(m_store.size(), qsizetype(m_model.size())) << after;
        for (std::size_t i = 0; i < m_model.size(); ++i) {
            EXPECT_EQ(m_store.id(qsizetype(i)), m_model[i]) << after;
            if (m_model[i] != RowStore::kNoId) {
                EXPECT_EQ(m_store.indexOfId(m_model[i]), qsizetype(i))
                    << after << " " << m_model[i];
            }
        }
        for (const qint64 missing : {qint64(0), qint64(-5), qint64(77777), RowStore::kNoId}) {
            EXPECT_EQ(m_store.indexOfId(missing), -1) << after << " " << missing;
        }
    }

    RowStore m_store;
    std::vector<qint64> m_model;
};

// The ID index stays right through every change a record set makes, whatever
// order the rows were read in (looked up between changes, so that an index
// made on first use is kept up to date, not made afresh).
TEST_P(RowStoreIds, FindsEveryRowThroughAddsDeletesAndRereads)
{
    m_store.reset(2);
    for (const qint64 id : GetParam().ids) {
        append(id);
    }
    expectFound("read");

    m_store.erase(3);
    m_model.erase(m_model.begin() + 3);
    expectFound("a row deleted");

    m_store.appendNull();
    m_model.push_back(RowStore::kNoId);
    expectFound("a row being added");
    m_store.setId(m_store.size() - 1, 1000);
    m_model.back() = 1000;
    expectFound("the added row stored");

    append(500);
    expectFound("a row with a lower ID");

    m_store.replace(5, ValuesReader({integer(m_model[5]), QString(300, u'z')}));
    EXPECT_EQ(m_store.value(5, 1), QString(300, u'z'));
    expectFound("a row read again");

    std::vector<bool> keep(m_model.size());
    std::vector<qint64> kept;
    for (std::size_t i = 0; i < keep.size(); ++i) {
        keep[i] = i % 3 != 1;
        if (keep[i]) {
            kept.push_back(m_model[i]);
        }
    }
    m_store.keepOnly(keep);
    m_model = kept;
    expectFound("rows left out by a resync");

    m_store.erase(0);
    m_model.erase(m_model.begin());
    m_store.erase(m_store.size() - 1);
    m_model.pop_back();
    expectFound("the first and last rows deleted");
}

std::vector<qint64> range(qint64 first, qint64 last, qint64 step)
{
    std::vector<qint64> ids;
    for (qint64 id = first; step > 0 ? id <= last : id >= last; id += step) {
        ids.push_back(id);
    }
    return ids;
}

INSTANTIATE_TEST_SUITE_P(Orders, RowStoreIds,
                         ::testing::Values(IdOrder{"TableOrder", range(1, 40, 1)},
                                           IdOrder{"TableOrderWithGaps", range(3, 120, 3)},
                                           IdOrder{"Downwards", range(40, 1, -1)},
                                           IdOrder{"Shuffled",
                                                   {7, 3, 12, 1, 40, 22, 9, 5, 30, 2, 18, 11, 25, 4,
                                                    33, 6}}),
                         [](const auto& p) { return std::string(p.param.name); });

// Rows read again many times with longer values leave most of the blocks
// unused; the store copies the rows into fresh blocks and keeps every value.
TEST(RowStore, RowsReadAgainAndAgainStayRightAndTheUnusedRoomIsGivenBack)
{
    constexpr int kRows = 2000;
    RowStore store;
    store.reset(2);
    for (int i = 0; i < kRows; ++i) {
        store.append(ValuesReader({integer(i + 1), QStringLiteral("short %1").arg(i)}), 0);
    }
    std::size_t largest = 0;
    for (int round = 1; round <= 4; ++round) {
        for (int i = 0; i < kRows; ++i) {
            store.replace(
                i, ValuesReader({integer(i + 1), QString(1000 * round, QChar(u'a' + i % 26))}));
        }
        largest = std::max(largest, store.bytesHeld());
    }
    for (int i = 0; i < kRows; ++i) {
        ASSERT_EQ(store.value(i, 1), QString(4000, QChar(u'a' + i % 26))) << i;
        ASSERT_EQ(store.indexOfId(i + 1), i);
    }
    // Four rounds of growing rows would hold 20 MB without copying.
    EXPECT_LT(largest, std::size_t(16) << 20);
}

// Rows of every kind, some long, some without ID, in an order that is not the
// IDs' own.
QVariantList loaderRow(int i)
{
    return {
        i % 97 == 0 ? QVariant() : integer((i * 7919) % 100003), QStringLiteral("user%1").arg(i),
        i % 5 == 0 ? QVariant() : QVariant(QStringLiteral("2026-12-%1 10:00:00").arg(10 + i % 20)),
        i % 11 == 0 ? QVariant(QString(3000, QChar(u'a' + i % 26))) : QVariant(i * 0.5),
        QByteArray(i % 9, char(i))};
}

// However the rows reach the store, directly or in batches through a second
// thread, the store ends the same: every value, every ID found, in order.
TEST(RowLoader, FillsTheStoreAlikeWithOrWithoutAHelper)
{
    constexpr int kRows = 30000; // many batches, some rows longer than others
    for (const bool withHelper : {false, true}) {
        RowStore store;
        store.reset(5);
        {
            RowLoader loader(store, 0, withHelper);
            for (int i = 0; i < kRows; ++i) {
                loader.add(ValuesReader(loaderRow(i)));
                ASSERT_EQ(loader.count(), i + 1);
            }
            loader.finish();
        }
        ASSERT_EQ(store.size(), kRows) << withHelper;
        for (int i = 0; i < kRows; ++i) {
            const QVariantList expected = loaderRow(i);
            for (int c = 0; c < 5; ++c) {
                ASSERT_EQ(store.value(i, c), expected[c])
                    << withHelper << " row " << i << " column " << c;
            }
            const qint64 id = expected[0].isValid() ? expected[0].toLongLong() : RowStore::kNoId;
            ASSERT_EQ(store.id(i), id) << withHelper << " row " << i;
            if (id != RowStore::kNoId) {
                ASSERT_EQ(store.indexOfId(id), i) << withHelper << " row " << i;
            }
        }
    }
}

// A read that stops midway (cancelled, failed) drops its loader without
// finish(): the helper stops and nothing waits for it. The rows not yet handed
// over (the batch being filled) are dropped, and what did reach the store is
// whole: the first rows, each as it was read.
TEST(RowLoader, ALoaderDroppedMidwayStopsItsHelper)
{
    constexpr int kRows = 5000; // some ten batches, the last one part filled
    RowStore store;
    store.reset(5);
    {
        RowLoader loader(store, 0, true);
        for (int i = 0; i < kRows; ++i) {
            loader.add(ValuesReader(loaderRow(i)));
        }
    }
    ASSERT_LT(store.size(), kRows);
    for (qsizetype i = 0; i < store.size(); ++i) {
        const QVariantList expected = loaderRow(int(i));
        for (int c = 0; c < 5; ++c) {
            ASSERT_EQ(store.value(i, c), expected[c]) << "row " << i << " column " << c;
        }
    }
}

// The helper does the packing where one is asked for, and only there.
TEST(RowLoader, PacksOnAHelperOnlyWhereOneIsAskedFor)
{
    for (const bool withHelper : {false, true}) {
        RowStore store;
        store.reset(5);
        const qint64 before = RowLoader::helperBatches();
        RowLoader loader(store, 0, withHelper);
        for (int i = 0; i < 5000; ++i) {
            loader.add(ValuesReader(loaderRow(i)));
        }
        loader.finish();
        EXPECT_EQ(store.size(), 5000);
        EXPECT_EQ(RowLoader::helperBatches() > before, withHelper) << withHelper;
    }
}

} // namespace
} // namespace brackwen

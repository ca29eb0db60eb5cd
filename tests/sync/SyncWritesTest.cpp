// The sync's writes of accounts, many in one go, through the database's one
// path for row writes.
#include "data/Database.h"
#include "history/ChangeRecorder.h"
#include "support/TestDatabase.h"
#include "sync/SyncStore.h"

#include <gtest/gtest.h>
#include <ostream>

using namespace brackwen;
using namespace brackwen::test;

namespace {

// The play values of one account as the server has them, some of them none.
struct Played
{
    const char* name;
    qint64 lastConnectDate; // 0: none
    quint32 lastIP;         // 0: none
    const char* lang;       // "": none
};

// 2024-03-07 21:15:02 and 198.51.100.7.
constexpr qint64 kDate = 1709846102;
constexpr quint32 kAddress = 0xC6336407;

const Played kPlayed[] = {
    {"every", kDate, kAddress, "ENU"}, {"nodate", 0, kAddress, "DEU"},
    {"noaddress", kDate, 0, ""},       {"nothing", 0, 0, ""},
    {"again", kDate, kAddress, "FRA"},
};

struct WriteCase
{
    const char* name;
    bool create;  // new accounts, else updates of existing ones
    int first;    // the accounts of kPlayed from this one
    int accounts; // this many, in one write
};

void PrintTo(const WriteCase& c, std::ostream* out)
{
    *out << c.name;
}

class SyncWrites : public ::testing::TestWithParam<WriteCase>
{
};

// A value that is none is stored as Null, in every column and row of a
// write of one account as of many, new or updated: never as an empty text or
// a zero date.
TEST_P(SyncWrites, StoreNoneAsNull)
{
    const WriteCase& c = GetParam();
    std::vector<AccountRow> existing;
    if (!c.create) {
        for (int i = c.first; i < c.first + c.accounts; ++i) {
            AccountRow row = accountRow(QString::fromLatin1(kPlayed[i].name));
            row.insert(QStringLiteral("LastConnectDate"), QStringLiteral("2020-01-02 03:04:05"));
            row.insert(QStringLiteral("LastIP"), QStringLiteral("203.0.113.9"));
            row.insert(QStringLiteral("Lang"), QStringLiteral("ESP"));
            existing.push_back(row);
        }
    }
    TestDatabase db(existing);
    const std::shared_ptr<Database> open = db.open();
    SyncStore store(*open);
    const SyncFieldSet played = fieldBit(SyncField::LastConnectDate) | fieldBit(SyncField::LastIP) |
                                fieldBit(SyncField::Lang);
    std::vector<Database::RowWrite> writes;
    for (int i = c.first; i < c.first + c.accounts; ++i) {
        SyncValues values;
        values.password = QStringLiteral("pw");
        values.lastConnectDate = kPlayed[i].lastConnectDate;
        values.lastIP = kPlayed[i].lastIP;
        values.lang = QString::fromLatin1(kPlayed[i].lang);
        const QString name = QString::fromLatin1(kPlayed[i].name);
        writes.push_back(
            c.create
                ? store.accountWrite(std::nullopt, name, played | fieldBit(SyncField::Password),
                                     values, 1)
                : store.accountWrite(i - c.first + 1, QString(), played, values, std::nullopt));
    }
    {
        // As the sync writes: in its transaction, through the history's recorder.
        Transaction transaction(*open);
        ChangeRecorder recorder(*open, QStringLiteral("sync"));
        recorder.beginWrites();
        store.setRecorder(&recorder);
        store.writeAccounts(writes);
        recorder.finish();
        transaction.commit();
    }

    const std::vector<QVariantMap> rows = db.rows();
    ASSERT_EQ(rows.size(), std::size_t(c.accounts));
    for (int i = 0; i < c.accounts; ++i) {
        const Played& p = kPlayed[c.first + i];
        const QVariantMap& row = rows[std::size_t(i)];
        SCOPED_TRACE(p.name);
        EXPECT_EQ(row.value(QStringLiteral("Username")).toString(), QLatin1String(p.name));
        const QVariant date = row.value(QStringLiteral("LastConnectDate"));
        const QVariant address = row.value(QStringLiteral("LastIP"));
        const QVariant lang = row.value(QStringLiteral("Lang"));
        if (p.lastConnectDate == 0) {
            EXPECT_FALSE(date.isValid()) << date.toString().toStdString();
        } else {
            EXPECT_EQ(date.toString(), QStringLiteral("2024-03-07 21:15:02"));
        }
        if (p.lastIP == 0) {
            EXPECT_FALSE(address.isValid()) << '"' << address.toString().toStdString() << '"';
        } else {
            EXPECT_EQ(address.toString(), QStringLiteral("198.51.100.7"));
        }
        if (*p.lang == '\0') {
            EXPECT_FALSE(lang.isValid()) << '"' << lang.toString().toStdString() << '"';
        } else {
            EXPECT_EQ(lang.toString(), QLatin1String(p.lang));
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, SyncWrites,
                         ::testing::Values(WriteCase{"OneUpdate", false, 3, 1},
                                           WriteCase{"ManyUpdates", false, 0, 5},
                                           WriteCase{"OneNewAccount", true, 3, 1},
                                           WriteCase{"ManyNewAccounts", true, 0, 5}),
                         [](const ::testing::TestParamInfo<WriteCase>& p) { return p.param.name; });

} // namespace

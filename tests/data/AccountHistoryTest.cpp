#include "history/AccountHistory.h"

#include "data/Database.h"
#include "data/DatabaseError.h"
#include "data/RecordSet.h"
#include "data/Session.h"
#include "history/ChangeRecorder.h"
#include "history/HistoryPutBack.h"
#include "support/HistoryRecords.h"
#include "support/TestDatabase.h"

#include <QStringList>
#include <algorithm>
#include <gtest/gtest.h>

namespace brackwen {
namespace {

using test::accountRow;
using test::Backend;
using test::TestDatabase;

const ColumnChange* changeOf(const HistoryRecord& record, const QString& column)
{
    for (const ColumnChange& change : record.changes) {
        if (change.column.compare(column, Qt::CaseInsensitive) == 0) {
            return &change;
        }
    }
    return nullptr;
}

// Every value of every column of every record, as the table holds them.
QString everyStoredValue(Database& db)
{
    QString all;
    db.query(QStringLiteral("SELECT * FROM \"AccountHistory\""), {}, [&all](const RowReader& row) {
        for (int c = 0; c < row.columnCount(); ++c) {
            all += row.value(c).toString() + u'\n';
        }
    });
    return all;
}

// A Save, a Create New and a Delete in the window's record set each leave one
// record: how, who, the account, and each changed column's old and new value;
// the deleted account's record holds its whole row as old values.
TEST(AccountHistory, RecordsSaveCreateAndDeleteOfTheWindow)
{
    TestDatabase file({accountRow(QStringLiteral("alice")), accountRow(QStringLiteral("bob"))});
    const std::shared_ptr<Database> db = file.open();
    ASSERT_TRUE(AccountHistory::kept(*db));
    EXPECT_TRUE(db->notices().isEmpty());
    RecordSet rs;
    rs.open(db);

    rs.setValue(u"Email", QStringLiteral("alice@example.net"));
    rs.update();
    rs.addNew();
    rs.setValue(u"Username", QStringLiteral("carol"));
    rs.setValue(u"TotalConnectTime", QStringLiteral("17"));
    rs.update();
    const qint64 carol = rs.value(u"ID").toLongLong();
    rs.moveFirst();
    rs.moveNext(); // bob
    rs.deleteCurrent();

    const std::vector<HistoryRecord> records = test::historyRecords(*db);
    ASSERT_EQ(records.size(), 3u);
    const HistoryRecord& saved = records[2];
    EXPECT_EQ(saved.how, "window");
    EXPECT_EQ(saved.accountId, 1);
    EXPECT_EQ(saved.accountName, "alice");
    ASSERT_EQ(saved.changes.size(), 1u);
    EXPECT_EQ(saved.changes[0].column, "Email");
    EXPECT_EQ(saved.changes[0].newValue, QStringLiteral("t:alice@example.net"));
    EXPECT_FALSE(saved.changedBy.isEmpty());
    EXPECT_TRUE(historyTime(saved.changedAt).isValid());

    const HistoryRecord& created = records[1];
    EXPECT_EQ(created.how, "create");
    EXPECT_EQ(created.accountId, carol);
    ASSERT_NE(changeOf(created, QStringLiteral("TotalConnectTime")), nullptr);
    EXPECT_EQ(changeOf(created, QStringLiteral("TotalConnectTime"))->oldValue, std::nullopt);
    EXPECT_EQ(changeOf(created, QStringLiteral("TotalConnectTime"))->newValue,
              QStringLiteral("i:17"));

    const HistoryRecord& deleted = records[0];
    EXPECT_EQ(deleted.how, "delete");
    EXPECT_EQ(deleted.accountId, 2);
    EXPECT_EQ(deleted.accountName, "bob");
    ASSERT_NE(changeOf(deleted, QStringLiteral("Username")), nullptr);
    EXPECT_EQ(changeOf(deleted, QStringLiteral("Username"))->oldValue, QStringLiteral("t:bob"));
    EXPECT_EQ(changeOf(deleted, QStringLiteral("Username"))->newValue, std::nullopt);
    ASSERT_NE(changeOf(deleted, QStringLiteral("Password")), nullptr);
    EXPECT_TRUE(changeOf(deleted, QStringLiteral("Password"))->valuesWithheld);

    // An account's own history, by the index on account and time.
    HistoryFilter onlyBob;
    onlyBob.accountId = 2;
    EXPECT_EQ(AccountHistory::page(*db, onlyBob, 10).size(), 1u);
}

// A password is recorded as changed, and neither its old nor its new value is
// anywhere in the table, whatever wrote it.
TEST(AccountHistory, APasswordNeverReachesTheTable)
{
    TestDatabase file({accountRow(QStringLiteral("alice"), QStringLiteral("first-Secret-7"))});
    const std::shared_ptr<Database> db = file.open();
    RecordSet rs;
    rs.open(db);
    rs.setValue(u"Password", QStringLiteral("second-Secret-8"));
    rs.update();
    rs.addNew();
    rs.setValue(u"Username", QStringLiteral("bob"));
    rs.setValue(u"Password", QStringLiteral("third-Secret-9"));
    rs.update();
    rs.deleteCurrent();

    ASSERT_EQ(test::historyRecords(*db).size(), 3u);
    for (const HistoryRecord& record : test::historyRecords(*db)) {
        ASSERT_NE(changeOf(record, QStringLiteral("Password")), nullptr)
            << record.how.toStdString();
        EXPECT_TRUE(changeOf(record, QStringLiteral("Password"))->valuesWithheld);
    }
    const QString stored = everyStoredValue(*db);
    for (const char* secret : {"first-Secret", "second-Secret", "third-Secret"}) {
        EXPECT_FALSE(stored.contains(QLatin1String(secret))) << secret;
    }
}

// Only net changes count, values are kept exactly (a whole number beyond
// 2^53), and a write that is rolled back leaves no record.
TEST(AccountHistory, RecordsNetChangesExactlyAndNothingRolledBack)
{
    TestDatabase file({accountRow(QStringLiteral("alice")), accountRow(QStringLiteral("bob"))});
    const std::shared_ptr<Database> db = file.open();
    const int status = db->columnIndex(u"ustatus");
    const int time = db->columnIndex(u"TotalConnectTime");
    {
        Transaction transaction(*db);
        ChangeRecorder recorder(*db, QStringLiteral("import accounts.scp"));
        recorder.beforeAll();
        db->execute(QStringLiteral("UPDATE Accounts SET ustatus = 0"));
        db->updateRow(1, {{status, QVariant::fromValue<qlonglong>(1)}});
        db->updateRow(2, {{status, QVariant::fromValue<qlonglong>(1)},
                          {time, QVariant::fromValue<qlonglong>(9007199254740993LL)}});
        recorder.afterAll();
        transaction.commit();
    }
    std::vector<HistoryRecord> records = test::historyRecords(*db);
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].how, "import accounts.scp");
    EXPECT_EQ(records[0].accountName, "bob");
    ASSERT_EQ(records[0].changes.size(), 1u);
    EXPECT_EQ(records[0].changes[0].newValue, QStringLiteral("i:9007199254740993"));
    EXPECT_EQ(valueOfHistory(records[0].changes[0].newValue).toLongLong(), 9007199254740993LL);

    {
        Transaction transaction(*db);
        ChangeRecorder recorder(*db, QStringLiteral("window"));
        recorder.before(1);
        db->updateRow(1, {{time, QVariant::fromValue<qlonglong>(5)}});
        recorder.after(1);
        EXPECT_EQ(recorder.recorded(), 1);
    } // rolled back
    EXPECT_EQ(test::historyRecords(*db).size(), 1u);
}

// Rows written in batches: an account written with its own values gets no
// record, one created is recorded as created. With a bound of one byte of
// images held, the rows of each batch are recorded after it, so an account
// written again in a later batch has a record for each; without a bound it
// has one for its net change.
TEST(AccountHistory, RecordsRowsWrittenInBatchesOnceEachUnlessLetGo)
{
    struct Case
    {
        std::size_t mostHeldBytes;
        std::vector<qint64> aliceMinutes; // each record of alice's, oldest first
    };
    for (const Case& c : {Case{std::size_t(8) << 20, {0, 9}}, Case{1, {0, 5, 9}}}) {
        SCOPED_TRACE(c.mostHeldBytes);
        TestDatabase file({accountRow(QStringLiteral("alice")), accountRow(QStringLiteral("bob")),
                           accountRow(QStringLiteral("carol"))});
        const std::shared_ptr<Database> db = file.open();
        db->execute(QStringLiteral("UPDATE Accounts SET TotalConnectTime = 0"));
        const int time = db->columnIndex(u"TotalConnectTime");
        const int name = db->columnIndex(u"Username");
        const auto minutes = [time](qint64 id, qint64 value) {
            return Database::RowWrite{id, {{time, QVariant::fromValue<qlonglong>(value)}}};
        };
        {
            Transaction transaction(*db);
            ChangeRecorder recorder(*db, QStringLiteral("import accounts.scp"));
            recorder.setMostHeldBytes(c.mostHeldBytes);
            recorder.beginWrites();
            recorder.writeRows({minutes(1, 5), minutes(2, 7)});
            recorder.writeRows({minutes(3, 0)});
            recorder.writeRows({minutes(1, 9), {std::nullopt, {{name, QStringLiteral("dave")}}}});
            recorder.finish();
            transaction.commit();
        }
        std::vector<HistoryRecord> records = test::historyRecords(*db);
        std::reverse(records.begin(), records.end());
        std::vector<qint64> alice;
        QStringList others;
        for (const HistoryRecord& record : records) {
            if (record.accountName == QLatin1String("alice")) {
                const ColumnChange* change = changeOf(record, QStringLiteral("TotalConnectTime"));
                ASSERT_NE(change, nullptr);
                if (alice.empty()) {
                    alice.push_back(valueOfHistory(change->oldValue).toLongLong());
                }
                alice.push_back(valueOfHistory(change->newValue).toLongLong());
            } else {
                others << record.accountName;
            }
        }
        EXPECT_EQ(alice, c.aliceMinutes);
        EXPECT_EQ(others, (QStringList{QStringLiteral("bob"), QStringLiteral("dave")}));
    }
}

// A database without the table gets it at the first write that records, by
// a user who may create it, and says so once; opening and reading add
// nothing, and the next write says nothing.
TEST(AccountHistory, AnExistingDatabaseGetsTheTableAtTheFirstWriteWithOneNotice)
{
    TestDatabase file({accountRow(QStringLiteral("alice"))});
    file.open()->executeScript(QStringLiteral("DROP TABLE \"AccountHistory\""));

    const std::shared_ptr<Database> first = file.open();
    RecordSet rs;
    rs.open(first);
    EXPECT_EQ(rs.value(u"Username").toString(), "alice");
    EXPECT_FALSE(AccountHistory::kept(*first));
    EXPECT_TRUE(first->notices().isEmpty());
    rs.setValue(u"Lang", QStringLiteral("DEU"));
    rs.update();
    EXPECT_TRUE(AccountHistory::kept(*first));
    ASSERT_EQ(first->notices().size(), 1);
    EXPECT_TRUE(first->notices().front().contains(QLatin1String("AccountHistory")));
    EXPECT_EQ(test::historyRecords(*first).size(), 1u);

    const std::shared_ptr<Database> second = file.open();
    RecordSet again;
    again.open(second);
    again.setValue(u"Lang", QStringLiteral("FRA"));
    again.update();
    EXPECT_TRUE(second->notices().isEmpty());
    EXPECT_EQ(test::historyRecords(*second).size(), 2u);
}

// Records are read a page at a time, newest first, filtered by user, how and
// time; the pages join without a gap or a repeat.
TEST(AccountHistory, PagesFollowOneAnotherAndFiltersHold)
{
    TestDatabase file({accountRow(QStringLiteral("alice"))});
    const std::shared_ptr<Database> db = file.open();
    for (int i = 0; i < 7; ++i) {
        HistoryRecord record;
        record.how = i % 2 ? QStringLiteral("import /srv/a.scp") : QStringLiteral("window");
        record.accountId = 1;
        record.accountName = QStringLiteral("alice");
        record.changes = {{QStringLiteral("Lang"), QStringLiteral("i:%1").arg(i),
                           QStringLiteral("i:%1").arg(i + 1)}};
        AccountHistory::append(*db, record);
    }
    std::vector<qint64> seen;
    std::optional<HistoryCursor> cursor;
    for (;;) {
        const auto page = AccountHistory::page(*db, {}, 3, cursor);
        for (const HistoryRecord& record : page) {
            seen.push_back(record.id);
        }
        if (page.size() < 3) {
            break;
        }
        cursor = HistoryCursor{page.back().changedAt, page.back().id};
    }
    ASSERT_EQ(seen.size(), 7u);
    EXPECT_TRUE(std::is_sorted(seen.rbegin(), seen.rend()));

    HistoryFilter imports;
    imports.how = QStringLiteral("import");
    EXPECT_EQ(AccountHistory::page(*db, imports, 100).size(), 3u);
    HistoryFilter nobody;
    nobody.user = QStringLiteral("nobody-at-all");
    EXPECT_TRUE(AccountHistory::page(*db, nobody, 100).empty());
    HistoryFilter future;
    future.since = QDateTime::currentDateTimeUtc().addDays(1);
    EXPECT_TRUE(AccountHistory::page(*db, future, 100).empty());

    // Pruning removes the records older than the days given, and only those.
    db->execute(QStringLiteral("UPDATE \"AccountHistory\" SET \"ChangedAt\" = ? WHERE \"ID\" <= ?"),
                {QStringLiteral("2001-02-03 04:05:06.000"),
                 QVariant::fromValue<qlonglong>(seen.back() + 1)});
    EXPECT_EQ(AccountHistory::prune(*db, 30), 2);
    EXPECT_EQ(test::historyRecords(*db).size(), 5u);
}

// The Recent Changes window's account filter finds an account's records by
// its name without regard to case, as the command line's history does: the
// account there now by its ID, an account deleted since by the name its
// records keep.
TEST(AccountHistory, TheAccountFilterMatchesNamesWithoutRegardToCase)
{
    TestDatabase file({accountRow(QStringLiteral("Alice"))});
    const std::shared_ptr<Database> db = file.open();
    const auto add = [&db](qint64 id, const QString& name) {
        HistoryRecord record;
        record.how = QStringLiteral("window");
        record.accountId = id;
        record.accountName = name;
        record.changes = {
            {QStringLiteral("Lang"), QStringLiteral("t:ENU"), QStringLiteral("t:DEU")}};
        AccountHistory::append(*db, record);
    };
    add(1, QStringLiteral("Alice"));
    add(1, QStringLiteral("Alicia")); // a name it had before
    add(7, QStringLiteral("Bob"));    // deleted since
    const std::shared_ptr<Session> session = Session::over(db);
    struct Case
    {
        const char* typed;
        std::size_t records;
    };
    for (const Case& c : {Case{"Alice", 2}, Case{"alice", 2}, Case{" ALICE ", 2}, Case{"bob", 1},
                          Case{"BOB", 1}, Case{"ali", 0}}) {
        SCOPED_TRACE(c.typed);
        HistoryPager pager(session, historyFilterOf({}, {}, QString::fromLatin1(c.typed), {}, {}));
        EXPECT_EQ(pager.next().size(), c.records);
    }
}

} // namespace
} // namespace brackwen

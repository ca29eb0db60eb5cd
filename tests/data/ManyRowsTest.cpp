// Reading and writing many rows at once, on both backends: rows handed over as
// they are read, names looked up many at a time, rows written together.
#include "data/Database.h"
#include "data/DatabaseError.h"
#include "support/TestDatabase.h"

#include <QStringList>
#include <gtest/gtest.h>
#include <map>

namespace brackwen {
namespace {

using Code = DatabaseError::Code;
using test::AccountRow;
using test::accountRow;
using test::TestDatabase;

// Copies every column of every row into a plain list, either as rows are read (stream) or through
// query, so the two ways can be compared value by value.
std::vector<QVariantList> rowsOf(Database& db, const QString& sql, bool streamed)
{
    std::vector<QVariantList> rows;
    const auto collect = [&rows](const RowReader& row) {
        QVariantList values;
        for (int i = 0; i < row.columnCount(); ++i) {
            values << row.value(i);
        }
        rows.push_back(values);
    };
    if (streamed) {
        db.stream(sql, {}, collect);
    } else {
        db.query(sql, {}, collect);
    }
    return rows;
}

TEST(StreamedRows, AreTheRowsOfTheQueryInItsOrder)
{
    AccountRow odd = accountRow(QStringLiteral("odd"));
    odd[QStringLiteral("Email")] = QVariant();
    odd[QStringLiteral("ICQ")] = QString(9000, u'x'); // longer than a first buffer
    TestDatabase db({accountRow(QStringLiteral("alice")), odd, accountRow(QStringLiteral("bob"))});
    const std::shared_ptr<Database> open = db.open();
    const QString sql = QStringLiteral("SELECT * FROM Accounts ORDER BY Username DESC");
    // Descending by name gives odd, bob, alice. The odd row carries a null Email and a long ICQ,
    // and streaming must return both exactly as query does.
    const auto streamed = rowsOf(*open, sql, true);
    EXPECT_EQ(streamed, rowsOf(*open, sql, false));
    ASSERT_EQ(streamed.size(), 3u);
    QStringList columns;
    // The test expects the names gathered to equal the table's column count, so this handler must
    // run once in all, not once per row.
    open->stream(sql, {}, {}, [&columns](const RowReader& row) {
        for (int i = 0; i < row.columnCount(); ++i) {
            columns << row.columnName(i);
        }
    });
    EXPECT_EQ(columns.size(), qsizetype(open->columns().size()));
}

// A handler that stops the rows (a cancelled export, a full disk) leaves the
// connection ready for the next statement, also while rows were still coming.
TEST(StreamedRows, AHandlerThatThrowsLeavesTheConnectionReady)
{
    // Three hundred rows, so rows are still waiting to be read when the handler throws at the
    // second.
    std::vector<AccountRow> accounts;
    for (int i = 0; i < 300; ++i) {
        accounts.push_back(accountRow(QStringLiteral("user%1").arg(i)));
    }
    TestDatabase db(accounts);
    const std::shared_ptr<Database> open = db.open();
    // A local type nothing else can throw, so EXPECT_THROW shows that the handler's own exception
    // comes out of stream.
    struct Stop
    {
    };
    int seen = 0;
    EXPECT_THROW(open->stream(QStringLiteral("SELECT * FROM Accounts"), {},
                              [&seen](const RowReader&) {
                                  if (++seen == 2) {
                                      throw Stop();
                                  }
                              }),
                 Stop);
    // No further row was handed on after the throw.
    EXPECT_EQ(seen, 2);
    // The same connection then runs a plain statement and a full stream of all 300 rows.
    QVariant count;
    open->execute(QStringLiteral("SELECT COUNT(*) FROM Accounts"), {},
                  [&count](const QVariantList& row) { count = row.value(0); });
    EXPECT_EQ(count.toInt(), 300);
    EXPECT_EQ(rowsOf(*open, QStringLiteral("SELECT ID FROM Accounts"), true).size(), 300u);
}

TEST(NameLookup, FindsEveryNameGivenInAnyCaseAndNoOther)
{
    TestDatabase db({accountRow(QStringLiteral("alice")), accountRow(QStringLiteral("Bob")),
                     accountRow(QStringLiteral("O'Brien")), accountRow(QStringLiteral("carol"))});
    const std::shared_ptr<Database> open = db.open();
    // Results are keyed by ID in a map, so the names come back in ID order whatever order
    // accountsNamed hands them over in. Column 0 is read as the ID and column 2 as the name.
    const auto found = [&open](const QStringList& names) {
        std::map<qint64, QString> byId;
        open->accountsNamed(names, [&byId](const RowReader& row) {
            byId[row.integer(0)] = row.value(2).toString();
        });
        QStringList result;
        for (const auto& [id, name] : byId) {
            result << name;
        }
        return result;
    };
    // Case is ignored, the apostrophe in O'Brien is matched as plain text, and dave, who has no
    // account, adds nothing.
    EXPECT_EQ(found({QStringLiteral("ALICE"), QStringLiteral("bob"), QStringLiteral("o'brien"),
                     QStringLiteral("dave")}),
              (QStringList{"alice", "Bob", "O'Brien"}));
    EXPECT_EQ(found({QStringLiteral("CAROL")}), QStringList{"carol"});
    // A trailing space or a shorter prefix matches nothing, so names are compared whole.
    EXPECT_EQ(found({QStringLiteral("carol "), QStringLiteral("caro")}), QStringList());
}

// Each row gets the values given and keeps the rest; a new row has the values
// given and the table's defaults.
TEST(RowWrites, UpdateTheColumnsGivenAndAddRowsWithTheRestAtTheirDefaults)
{
    TestDatabase db({accountRow(QStringLiteral("alice"), QStringLiteral("a"), 1, 1),
                     accountRow(QStringLiteral("bob"), QStringLiteral("b"), 2, 1),
                     accountRow(QStringLiteral("carol"), QStringLiteral("c"), 3, 1)});
    const auto before = db.rows();
    const std::shared_ptr<Database> open = db.open();
    const auto column = [&open](const char* name) {
        return open->columnIndex(QString::fromLatin1(name));
    };
    // Pairs a column index with the value converted for that column, the form a RowWrite holds.
    const auto value = [&open, &column](const char* name, const QVariant& given) {
        return std::pair<int, QVariant>(column(name), open->convertForColumn(column(name), given));
    };
    // Row 1 is written twice, and both writes must take effect. The empty write for row 2 must
    // leave bob unchanged, and the two writes without an ID add rows.
    std::vector<Database::RowWrite> writes = {
        {1, {value("Password", QStringLiteral("new")), value("plevel", 5)}},
        {3, {value("Email", QStringLiteral("c@example.org"))}},
        {2, {}},
        {std::nullopt,
         {value("Username", QStringLiteral("dave")), value("Password", QStringLiteral("d")),
          value("ustatus", 1)}},
        {std::nullopt, {value("Username", QStringLiteral("eve")), value("plevel", 7)}},
        {1, {value("LastConnectDate", QStringLiteral("2001/2/3 4:5:6"))}},
    };
    Transaction transaction(*open);
    open->writeRows(writes);
    transaction.commit();

    const auto rows = db.rows();
    ASSERT_EQ(rows.size(), 5u);
    QVariantMap alice = before[0];
    alice[QStringLiteral("Password")] = QStringLiteral("new");
    alice[QStringLiteral("plevel")] = 5;
    // The date given as 2001/2/3 4:5:6 is stored in its padded, dash-separated form.
    alice[QStringLiteral("LastConnectDate")] = QStringLiteral("2001-02-03 04:05:06");
    EXPECT_EQ(rows[0], alice);
    EXPECT_EQ(rows[1], before[1]);
    QVariantMap carol = before[2];
    carol[QStringLiteral("Email")] = QStringLiteral("c@example.org");
    EXPECT_EQ(rows[2], carol);
    // In each added row, every column not given must be null; ID and Username are always filled
    // in.
    for (const QVariantMap& added : {rows[3], rows[4]}) {
        const QString name = added.value(QStringLiteral("Username")).toString();
        for (auto it = added.begin(); it != added.end(); ++it) {
            const bool given =
                it.key() == u"ID" || it.key() == u"Username" ||
                (name == u"dave" && (it.key() == u"Password" || it.key() == u"ustatus")) ||
                (name == u"eve" && it.key() == u"plevel");
            EXPECT_EQ(it.value().isNull(), !given)
                << name.toStdString() << " " << it.key().toStdString();
        }
    }
    EXPECT_EQ(rows[3].value(QStringLiteral("Password")), QStringLiteral("d"));
    EXPECT_EQ(rows[4].value(QStringLiteral("plevel")), 7);
}

// A value the database refuses fails the write as a single write would; a
// savepoint around it undoes the rows already written, and the transaction
// goes on.
TEST(RowWrites, ARefusedValueFailsThemAndASavepointUndoesThem)
{
    TestDatabase db({accountRow(QStringLiteral("alice"), QStringLiteral("a")),
                     accountRow(QStringLiteral("bob"), QStringLiteral("b"))});
    const auto before = db.rows();
    const std::shared_ptr<Database> open = db.open();
    const int username = open->columnIndex(u"Username");
    const int password = open->columnIndex(u"Password");
    // The last insert repeats bob's name in other case. The check on that name only fails after
    // the first three writes have gone through.
    const std::vector<Database::RowWrite> writes = {
        {1, {{password, QStringLiteral("changed")}}},
        {2, {{password, QStringLiteral("changed too")}}},
        {std::nullopt, {{username, QStringLiteral("carol")}}},
        {std::nullopt, {{username, QStringLiteral("BOB")}}}, // the name is taken, in any case
    };
    Transaction transaction(*open);
    try {
        // A nested Transaction serves as the savepoint. When the throw leaves it without a commit,
        // the two password changes and carol are undone, while the outer transaction stays open.
        Transaction savepoint(*open);
        open->writeRows(writes);
        savepoint.commit();
        FAIL() << "written";
    } catch (const DatabaseError& error) {
        // The failure must count as a refused value only, as a single write with that value would.
        EXPECT_TRUE(Database::refusedValuesOnly(error)) << error.message().toStdString();
    }
    // The outer transaction still accepts writes, so dave becomes the only new row.
    open->writeRows({{std::nullopt, {{username, QStringLiteral("dave")}}}});
    transaction.commit();
    const auto rows = db.rows();
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0], before[0]);
    EXPECT_EQ(rows[1], before[1]);
    EXPECT_EQ(rows[2].value(QStringLiteral("Username")), QStringLiteral("dave"));
}

} // namespace
} // namespace brackwen

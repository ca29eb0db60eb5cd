#include "data/Database.h"
#include "data/DatabaseError.h"
#include "data/RecordSet.h"
#include "support/MariaDbServer.h"
#include "support/TestDatabase.h"

#include <functional>
#include <gtest/gtest.h>
#include <ostream>

namespace brackwen {
namespace {

using test::accountRow;
using test::Backend;
using test::TestDatabase;

// A value another program stored that this program reads in a form of its
// own: the account holding it is saved like any other (no conflict), the
// value is left exactly as it was by a save of another column, and a save of
// the column itself stores the new value.
struct OddValue
{
    const char* name;
    Backend backend;
    const char* column;
    // Puts the odd value into account 1.
    std::function<void(const TestDatabase&)> store;
    // The stored value as the database itself shows it (as text).
    QString storedText;
    // A new value typed into the column, and how it is stored then.
    QString typed;
    QString typedStored;
};

std::ostream& operator<<(std::ostream& os, const OddValue& c)
{
    return os << c.name;
}

// The stored value of column in account 1, as the database shows it in text.
QString storedText(const TestDatabase& db, const QString& column)
{
    QString text;
    const QString expression = db.backend() == Backend::File
                                   ? QStringLiteral("CASE WHEN typeof(%1) = 'text' THEN hex(%1) "
                                                    "ELSE CAST(%1 AS TEXT) END")
                                   : QStringLiteral("CAST(%1 AS CHAR)");
    db.open()->query(
        QStringLiteral("SELECT %1 FROM Accounts WHERE ID = 1").arg(expression.arg(column)), {},
        [&text](const RowReader& row) { text = row.value(0).toString(); });
    return text;
}

void asAdministrator(const TestDatabase& db, const QStringList& statements)
{
    QStringList all{QStringLiteral("USE `%1`").arg(db.server()->name()),
                    QStringLiteral("SET SESSION sql_mode = ''")};
    all << statements;
    test::MariaDbServer::shared().administer(all);
}

const OddValue kOddValues[] = {
    {"BigIntegerOnAFile", Backend::File, "TotalConnectTime",
     [](const TestDatabase& db) {
         db.open()->execute(QStringLiteral("UPDATE Accounts SET TotalConnectTime = "
                                           "9007199254740993 WHERE ID = 1"));
     },
     QStringLiteral("9007199254740993"), QStringLiteral("9007199254740995"),
     QStringLiteral("9007199254740995")},
    {"BigIntegerOnAServer", Backend::Server, "TotalConnectTime",
     [](const TestDatabase& db) {
         db.open()->execute(QStringLiteral("UPDATE Accounts SET TotalConnectTime = "
                                           "9007199254740993 WHERE ID = 1"));
     },
     QStringLiteral("9007199254740993"), QStringLiteral("9007199254740995"),
     QStringLiteral("9007199254740995")},
    {"TextThatIsNotUtf8", Backend::File, "ICQ",
     [](const TestDatabase& db) {
         db.open()->execute(
             QStringLiteral("UPDATE Accounts SET ICQ = CAST(x'41C328FF42' AS TEXT) WHERE ID = 1"));
     },
     QStringLiteral("41C328FF42"), QStringLiteral("12345"), QStringLiteral("3132333435")},
    {"ZeroDate", Backend::Server, "LastConnectDate",
     [](const TestDatabase& db) {
         asAdministrator(db, {QStringLiteral("UPDATE Accounts SET LastConnectDate = '0000-00-00 "
                                             "00:00:00' WHERE ID = 1")});
     },
     QStringLiteral("0000-00-00 00:00:00"), QStringLiteral("2026-12-13 10:11:12"),
     QStringLiteral("2026-12-13 10:11:12")},
    {"FractionalSeconds", Backend::Server, "LastConnectDate",
     [](const TestDatabase& db) {
         asAdministrator(db, {QStringLiteral("ALTER TABLE Accounts MODIFY LastConnectDate "
                                             "DATETIME(6)"),
                              QStringLiteral("UPDATE Accounts SET LastConnectDate = '2024-01-02 "
                                             "03:04:05.123456' WHERE ID = 1")});
     },
     QStringLiteral("2024-01-02 03:04:05.123456"), QStringLiteral("2026-12-13 10:11:12"),
     QStringLiteral("2026-12-13 10:11:12.000000")},
};

class ExactValues : public ::testing::TestWithParam<OddValue>
{
};

TEST_P(ExactValues, AreSavedAroundAndOverWithoutAConflict)
{
    const OddValue& c = GetParam();
    const QString column = QString::fromLatin1(c.column);
    TestDatabase db({accountRow(QStringLiteral("alice")), accountRow(QStringLiteral("bob"))},
                    std::nullopt, c.backend);
    c.store(db);
    ASSERT_EQ(storedText(db, column), c.storedText);

    RecordSet rs;
    rs.open(db.open());
    rs.setValue(u"Email", QStringLiteral("alice@new.example.org"));
    rs.update();
    EXPECT_EQ(storedText(db, column), c.storedText);
    rs.resync();
    EXPECT_EQ(storedText(db, column), c.storedText);

    rs.setValue(column, c.typed);
    rs.update();
    EXPECT_FALSE(rs.hasPendingEdits());
    EXPECT_EQ(storedText(db, column), c.typedStored);
    EXPECT_EQ(db.rows().front().value(QStringLiteral("Email")).toString(), "alice@new.example.org");
}

INSTANTIATE_TEST_SUITE_P(Cases, ExactValues, ::testing::ValuesIn(kOddValues),
                         [](const auto& p) { return std::string(p.param.name); });

// The values reach the record set exactly as the server holds them.
TEST(ExactValuesRead, DatesReadAsTheServerHoldsThem)
{
    TestDatabase db({accountRow(QStringLiteral("alice"))}, std::nullopt, Backend::Server);
    asAdministrator(db, {QStringLiteral("ALTER TABLE Accounts MODIFY Signdate DATETIME(3)"),
                         QStringLiteral("UPDATE Accounts SET Signdate = '2024-01-02 03:04:05.120', "
                                        "LastConnectDate = '0000-00-00 00:00:00'")});
    RecordSet rs;
    rs.open(db.open());
    EXPECT_EQ(rs.value(u"Signdate"), QVariant(QStringLiteral("2024-01-02 03:04:05.120")));
    EXPECT_EQ(rs.value(u"LastConnectDate"), QVariant(QStringLiteral("0000-00-00 00:00:00")));
}

} // namespace
} // namespace brackwen

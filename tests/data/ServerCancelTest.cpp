#include "data/Database.h"
#include "data/DatabaseError.h"
#include "data/RecordSet.h"
#include "data/Session.h"
#include "support/MariaDbServer.h"
#include "support/TestDatabase.h"

#include <QStringList>
#include <gtest/gtest.h>

namespace brackwen {
namespace {

using test::Backend;
using test::TestDatabase;

// Adds count accounts with long values, many to a statement.
void insertWideAccounts(Database& db, int count)
{
    constexpr int kPerStatement = 500;
    const QString filler(100, u'x');
    Transaction transaction(db);
    for (int first = 0; first < count; first += kPerStatement) {
        QStringList rows;
        for (int i = first; i < count && i < first + kPerStatement; ++i) {
            rows << QStringLiteral("('user%1', 'pw%1', '%2@example.org', 1, 'ENU')")
                        .arg(i)
                        .arg(filler);
        }
        db.execute(QStringLiteral("INSERT INTO Accounts (Username, Password, Email, ustatus, "
                                  "Lang) VALUES ") +
                   rows.join(QStringLiteral(", ")));
    }
    transaction.commit();
}

qint64 bytesTheServerSent()
{
    return test::MariaDbServer::shared()
        .valuesOf(QStringLiteral("SELECT VARIABLE_VALUE FROM information_schema.GLOBAL_STATUS "
                                 "WHERE VARIABLE_NAME = 'BYTES_SENT'"))
        .value(0)
        .toLongLong();
}

// Cancel of a long read from a server ends the read on the server: the server
// sends only a small part of the rows, not all of them as letting go of a
// result still coming would, and the session serves the next read on a new
// connection.
TEST(ServerCancel, EndsTheReadOnTheServerAndTheSessionGoesOn)
{
    constexpr int kRows = 60000;
    constexpr qint64 kRowBytes = 150; // the values of one row, at least
    TestDatabase db({}, std::nullopt, Backend::Server);
    insertWideAccounts(*db.open(), kRows);
    const std::shared_ptr<Session> session = Session::open(db.path(), db.password());
    RecordSet rs;

    const qint64 before = bytesTheServerSent();
    int looks = 0;
    try {
        rs.open(session, AccountQuery::all(), [&looks](qint64, qint64) { return ++looks < 3; });
        ADD_FAILURE() << "the read was not cancelled";
    } catch (const DatabaseError& error) {
        EXPECT_EQ(error.code(), DatabaseError::Code::Cancelled) << error.message().toStdString();
    }
    const qint64 sent = bytesTheServerSent() - before;
    EXPECT_EQ(looks, 3);
    EXPECT_LT(sent, kRows * kRowBytes / 2) << sent << " bytes sent";
    EXPECT_FALSE(rs.isOpen());

    rs.open(session);
    EXPECT_EQ(rs.recordCount(), kRows);
}

} // namespace
} // namespace brackwen

/*
 * Runs the database layer against a live MariaDB server and checks how it fails, connects and
 * stores. Each case builds its own server database through ServerDatabase or a TestDatabase on
 * Backend::Server, and adds users and grants through the shared MariaDbServer. It then opens an
 * address with Database::open or writes through a RecordSet, and compares the thrown
 * DatabaseError's code and message. Open failures and TLS settings run as parameterized tables,
 * with each case named by its name field. The other tests cover missing rights on writes, lock
 * waits, stored values, streamed long texts and how account names compare.
 */
#include "data/Database.h"
#include "data/DatabaseError.h"
#include "data/RecordSet.h"
#include "data/mariadb/MariaDbDatabase.h"
#include "exchange/AccountImporter.h"
#include "support/MariaDbServer.h"
#include "support/TestDatabase.h"

#include <QElapsedTimer>
#include <functional>
#include <gtest/gtest.h>
#include <ostream>

namespace brackwen {
namespace {

using Code = DatabaseError::Code;
using test::accountRow;
using test::Backend;
using test::MariaDbServer;
using test::ServerDatabase;
using test::TestDatabase;

// Shared password for every user the tests create. Each failure test also checks that an error
// message never contains it.
const QString kPassword = QStringLiteral("Tr0ub4dor&3");

// Runs work and returns the DatabaseError it throws. If nothing is thrown, the test is marked
// failed and an Io error with an empty message is returned, so callers can still read code() and
// message(). Exceptions of other types are not caught here.
template <typename Work> DatabaseError errorOf(Work&& work)
{
    try {
        work();
    } catch (const DatabaseError& error) {
        return error;
    }
    ADD_FAILURE() << "no error";
    return DatabaseError(Code::Io, {});
}

// One way an open can fail: how to prepare the server, the password to pass, and the error code
// and message fragment the open must produce.
struct ServerOpenFailure
{
    // Also becomes the gtest parameter suffix through the name generator at the end of the
    // instantiation, so each value must be unique and a valid identifier.
    const char* name;
    // Prepares the server database and returns the address to open.
    std::function<QString(ServerDatabase& db)> prepare;
    // Passed to Database::open as given; nullopt means the open supplies no password.
    std::optional<QString> password;
    Code code;
    // Must appear in the error message; QString::contains compares case-sensitively here.
    const char* messagePart;
};

// Cases print by name in test output.
void PrintTo(const ServerOpenFailure& c, std::ostream* out)
{
    *out << c.name;
}

// Parameterized over ServerOpenFailure; it needs no fixture state of its own.
class MariaDbOpenFailure : public ::testing::TestWithParam<ServerOpenFailure>
{
};

// Each case prepares a fresh ServerDatabase, opens the address it returns, and expects a failure
// with the listed code and fragment. The message is checked against the shared password and also
// against the password the case passed, so a wrong password such as not-the-password must not be
// echoed either.
TEST_P(MariaDbOpenFailure, HasItsOwnCodeAndNeverShowsThePassword)
{
    const ServerOpenFailure& c = GetParam();
    // A fresh database for each case, so a table or user one case sets up does not reach another.
    ServerDatabase db;
    const QString address = c.prepare(db);
    const DatabaseError error = errorOf([&] { Database::open(address, c.password); });
    EXPECT_EQ(error.code(), c.code) << error.message().toStdString();
    EXPECT_TRUE(error.message().contains(QString::fromUtf8(c.messagePart)))
        << error.message().toStdString();
    EXPECT_FALSE(error.message().contains(kPassword)) << error.message().toStdString();
    if (c.password) {
        EXPECT_FALSE(error.message().contains(*c.password)) << error.message().toStdString();
    }
}

// Creates the Accounts table in db and returns its socket address. A case that needs an otherwise
// valid database can then vary only the user or the password.
QString withTable(ServerDatabase& db)
{
    Database::create(db.address(), std::nullopt);
    return db.address();
}

// The lambda at the end names each instance by its name field, so a failure reads as, for example,
// Cases/MariaDbOpenFailure.HasItsOwnCodeAndNeverShowsThePassword/WrongPassword.
INSTANTIATE_TEST_SUITE_P(
    Cases, MariaDbOpenFailure,
    ::testing::Values(
        ServerOpenFailure{
            "Unreachable",
            [](ServerDatabase&) { return QStringLiteral("mariadb://staff@127.0.0.1:1/shard"); },
            kPassword, Code::Unreachable, "does not answer"},
        ServerOpenFailure{"NoSuchDatabase",
                          [](ServerDatabase&) {
                              // Goes through the shared server's socket to a database name that
                              // none of these cases creates, so only the database lookup can fail.
                              return QStringLiteral("mariadb://root@localhost/no_such_shard?"
                                                    "socket=") +
                                     MariaDbServer::shared().socket();
                          },
                          std::nullopt, Code::NoSuchDatabase, "no database \"no_such_shard\""},
        ServerOpenFailure{"WrongPassword",
                          [](ServerDatabase& db) {
                              // The table must exist, so that the password is the only thing left
                              // to fail.
                              withTable(db);
                              const QString user = db.addUser(QStringLiteral("editor"), kPassword,
                                                              QStringLiteral("SELECT"));
                              // The address names the user and goes over TCP. The password the
                              // case passes differs from the one the user was created with.
                              return db.tcpAddress(user);
                          },
                          QStringLiteral("not-the-password"), Code::WrongPassword,
                          "refused the user"},
        ServerOpenFailure{"NoAccountsTable", [](ServerDatabase& db) { return db.address(); },
                          std::nullopt, Code::NoAccountsTable, "has no table Accounts"},
        ServerOpenFailure{
            "NoRightOnTheTable",
            [](ServerDatabase& db) {
                // The table exists, but the new user is granted SELECT only on a separate Notes
                // table. The open therefore finds Accounts but cannot read it.
                withTable(db);
                // uniqueName gives a user name no other test uses. MariaDB users belong to the
                // whole server, not to one database.
                const QString user = MariaDbServer::uniqueName(QStringLiteral("nob"));
                MariaDbServer::shared().administer(
                    {QStringLiteral("CREATE TABLE `%1`.`Notes` (ID INT)").arg(db.name()),
                     QStringLiteral("CREATE USER '%1'@'127.0.0.1' IDENTIFIED BY %2")
                         .arg(user, MariaDbServer::quoted(kPassword)),
                     QStringLiteral("GRANT SELECT ON `%1`.`Notes` TO '%2'@'127.0.0.1'")
                         .arg(db.name(), user)});
                return db.tcpAddress(user);
            },
            kPassword, Code::RightMissing, "lacks the right SELECT"},
        ServerOpenFailure{"MissingColumns",
                          [](ServerDatabase& db) {
                              // Accounts exists with only three columns, so the open reports the
                              // missing ones, and Signdate is among them.
                              MariaDbServer::shared().administer(
                                  {QStringLiteral("CREATE TABLE `%1`.`Accounts` (ID BIGINT "
                                                  "PRIMARY KEY, Username TEXT, Password TEXT)")
                                       .arg(db.name())});
                              return db.address();
                          },
                          std::nullopt, Code::MissingColumn, "lacks the columns Signdate"},
        ServerOpenFailure{"PasswordInTheAddress",
                          [](ServerDatabase&) {
                              // The password is written into the address itself. The open must
                              // refuse the name, and the test's message checks still require that
                              // the password is not repeated.
                              return QStringLiteral("mariadb://staff:") + kPassword +
                                     QStringLiteral("@localhost/shard");
                          },
                          std::nullopt, Code::BadName, "holds a password"}),
    [](const ::testing::TestParamInfo<ServerOpenFailure>& p) { return p.param.name; });

// An open without Accounts fails, and creationQuestion turns that error into an offer to create
// the table. After Database::create, the table must hold every column of accountColumns, each with
// its declared kind.
TEST(MariaDb, ADatabaseWithoutTheTableIsOfferedItsCreation)
{
    ServerDatabase db;
    const DatabaseError error = errorOf([&] { Database::open(db.address(), std::nullopt); });
    // Takes the address and the failure, and gives a question only for a failure a creation can
    // mend. The WrongPassword check at the end gets nullopt.
    const std::optional<QString> question = Database::creationQuestion(db.address(), error);
    ASSERT_TRUE(question.has_value());
    EXPECT_TRUE(question->contains(QStringLiteral("Create an empty table Accounts")));

    Database::create(db.address(), std::nullopt);
    const std::shared_ptr<Database> opened = Database::open(db.address(), std::nullopt);
    // The count must match kAccountColumnCount exactly, so an extra column fails as well as a
    // missing one.
    ASSERT_EQ(opened->columns().size(), std::size_t(kAccountColumnCount));
    for (const ColumnSpec& column : accountColumns()) {
        // A negative index means the column is absent; the ASSERT stops the loop before that index
        // is used to subscript columns().
        const int index = opened->columnIndex(QString::fromLatin1(column.name));
        ASSERT_GE(index, 0) << column.name;
        EXPECT_EQ(opened->columns()[std::size_t(index)].kind, column.kind) << column.name;
    }
    // The table exists now: creating it again is refused and changes nothing.
    EXPECT_EQ(errorOf([&] { Database::create(db.address(), std::nullopt); }).code(),
              Code::CannotCreate);
    // Other failures are not offered a creation.
    EXPECT_FALSE(Database::creationQuestion(
        db.address(), DatabaseError(Code::WrongPassword, QStringLiteral("refused"))));
}

// A user with SELECT on the whole database, but nothing more, tries to create the table. The
// failure is CannotCreate, and its message names the missing CREATE right.
TEST(MariaDb, CreatingTheTableWithoutTheRightNamesTheRight)
{
    ServerDatabase db;
    const QString user = MariaDbServer::uniqueName(QStringLiteral("viewer"));
    // Runs the statements in the given order as the server administrator, so the user exists
    // before the GRANT names it.
    MariaDbServer::shared().administer(
        {QStringLiteral("CREATE USER '%1'@'127.0.0.1' IDENTIFIED BY %2")
             .arg(user, MariaDbServer::quoted(kPassword)),
         QStringLiteral("GRANT SELECT ON `%1`.* TO '%2'@'127.0.0.1'").arg(db.name(), user)});
    const DatabaseError error = errorOf([&] { Database::create(db.tcpAddress(user), kPassword); });
    EXPECT_EQ(error.code(), Code::CannotCreate);
    EXPECT_TRUE(error.message().contains(QStringLiteral("lacks the right CREATE")))
        << error.message().toStdString();
}

// A user with only SELECT edits a row through a RecordSet. The update fails with RightMissing and
// names UPDATE. The edit stays pending in the set, and the stored row still holds alice's old
// email.
TEST(MariaDb, AWriteTheUserHasNoRightForNamesTheRightAndKeepsTheEdits)
{
    TestDatabase server({accountRow(QStringLiteral("alice"))}, std::nullopt, Backend::Server);
    // addUser returns the name it actually created, and that name is what tcpAddress puts into the
    // address.
    const QString reader =
        server.server()->addUser(QStringLiteral("reader"), kPassword, QStringLiteral("SELECT"));
    RecordSet rows;
    rows.open(Database::open(server.server()->tcpAddress(reader), kPassword));
    rows.setValue(u"Email", QStringLiteral("new@example.org"));
    const DatabaseError error = errorOf([&] { rows.update(); });
    EXPECT_EQ(error.code(), Code::RightMissing);
    EXPECT_TRUE(error.message().contains(QStringLiteral("lacks the right UPDATE")))
        << error.message().toStdString();
    EXPECT_TRUE(rows.hasPendingEdits());
    EXPECT_EQ(rows.value(u"Email").toString(), QStringLiteral("new@example.org"));
    EXPECT_EQ(server.rows().front().value(QStringLiteral("Email")).toString(),
              QStringLiteral("alice@example.org"));
}

// With SELECT, INSERT, UPDATE and DELETE but no CREATE, the editor updates alice, adds bob, then
// deletes the current row. After update the added row stays current, so bob is deleted, leaving
// one row with the new email.
TEST(MariaDb, AnEditorMayChangeButNotCreateTables)
{
    TestDatabase server({accountRow(QStringLiteral("alice"))}, std::nullopt, Backend::Server);
    const QString editor = server.server()->addUser(
        QStringLiteral("editor"), kPassword, QStringLiteral("SELECT, INSERT, UPDATE, DELETE"));
    RecordSet rows;
    rows.open(Database::open(server.server()->tcpAddress(editor), kPassword));
    rows.setValue(u"Email", QStringLiteral("new@example.org"));
    rows.update();
    rows.addNew();
    rows.setValue(u"Username", QStringLiteral("bob"));
    rows.update();
    rows.deleteCurrent();
    EXPECT_EQ(server.rowCount(), 1);
    EXPECT_EQ(server.rows().front().value(QStringLiteral("Email")).toString(),
              QStringLiteral("new@example.org"));
}

// One TLS setting for an open, and whether the open should succeed and end up encrypted.
struct TlsCase
{
    const char* name;
    const char* options; // CA is replaced by the test CA, OTHER by a CA that signed nothing
    // False means the open must fail with InsecureConnection rather than fall back to plain text.
    bool connects;
    // Only checked when connects is true; it is compared with whether tlsCipher is non-empty.
    bool encrypted;
    // The host the address names. The server's certificate names localhost
    // and 127.0.0.1; the server also listens on 127.0.0.2, which it does not.
    const char* host = "127.0.0.1";
};

// Cases print by name in test output.
void PrintTo(const TlsCase& c, std::ostream* out)
{
    *out << c.name;
}

class MariaDbTls : public ::testing::TestWithParam<TlsCase>
{
};

// Each case turns its options into a TCP address and swaps in its host. A refusal must be
// InsecureConnection without the password in its message. A success must report a cipher exactly
// when encrypted is set.
TEST_P(MariaDbTls, VerifiesTheServerOrRefusesWithoutFallingBack)
{
    const TlsCase& c = GetParam();
    TestDatabase server({accountRow(QStringLiteral("alice"))}, std::nullopt, Backend::Server);
    const QString user =
        server.server()->addUser(QStringLiteral("remote"), kPassword, QStringLiteral("SELECT"));
    QString options = QString::fromUtf8(c.options);
    // Fills the placeholders with the shared server's CA file paths. QString::replace is
    // case-sensitive here, so the lower-case ssl-ca key is not touched.
    options.replace(QStringLiteral("OTHER"), MariaDbServer::shared().otherCaFile());
    options.replace(QStringLiteral("CA"), MariaDbServer::shared().caFile());
    QString address = server.server()->tcpAddress(user, options);
    address.replace(QStringLiteral("@127.0.0.1:"), QStringLiteral("@%1:").arg(c.host));
    if (!c.connects) {
        const DatabaseError error = errorOf([&] { Database::open(address, kPassword); });
        EXPECT_EQ(error.code(), Code::InsecureConnection) << error.message().toStdString();
        EXPECT_FALSE(error.message().contains(kPassword));
        return;
    }
    const std::shared_ptr<Database> db = Database::open(address, kPassword);
    // tlsCipher exists only on MariaDbDatabase, so the open must yield that subclass.
    const auto* server_ = dynamic_cast<const MariaDbDatabase*>(db.get());
    ASSERT_NE(server_, nullptr);
    // An empty cipher name means the connection is not encrypted.
    EXPECT_EQ(!server_->tlsCipher().isEmpty(), c.encrypted) << server_->tlsCipher().toStdString();
}

// With no options, a loopback connection may stay unencrypted, and tls=off asks for exactly that.
// A CA that signed nothing, a CA file that cannot be read, or a certificate that does not cover
// the host refuses the open.
INSTANTIATE_TEST_SUITE_P(
    Cases, MariaDbTls,
    ::testing::Values(TlsCase{"TrustedCa", "ssl-ca=CA", true, true},
                      TlsCase{"UntrustedCa", "ssl-ca=OTHER", false, false},
                      TlsCase{"UnreadableCa", "ssl-ca=/no/such/ca.pem", false, false},
                      TlsCase{"LoopbackWithoutTls", "", true, false},
                      TlsCase{"PlaintextAskedFor", "tls=off", true, false},
                      TlsCase{"TrustedCaForTheHostName", "ssl-ca=CA", true, true, "localhost"},
                      TlsCase{"CertificateOfAnotherHost", "ssl-ca=CA", false, false, "127.0.0.2"}),
    [](const ::testing::TestParamInfo<TlsCase>& p) { return p.param.name; });

// A port means TCP to that port, also to localhost, which the client library
// would otherwise reach through its default socket.
TEST(MariaDb, APortIsReachedOverTcpAlsoOnLocalhost)
{
    TestDatabase server({accountRow(QStringLiteral("alice"))}, std::nullopt, Backend::Server);
    const QString user =
        server.server()->addUser(QStringLiteral("remote"), kPassword, QStringLiteral("SELECT"));
    QString address = server.server()->tcpAddress(user);
    // Only the host changes to localhost; the port stays in the address and must still force TCP.
    address.replace(QStringLiteral("@127.0.0.1:"), QStringLiteral("@localhost:"));
    const std::shared_ptr<Database> db = Database::open(address, kPassword);
    QString connectedAs;
    // USER() returns the client as the server sees it, user@host, so the host part shows which
    // transport was used.
    db->query(QStringLiteral("SELECT USER()"), {},
              [&connectedAs](const RowReader& row) { connectedAs = row.value(0).toString(); });
    // Over the socket the server would know the user as USER@localhost.
    EXPECT_EQ(connectedAs, user + QStringLiteral("@127.0.0.1"));
}

TEST(MariaDb, ALockHeldByAnotherConnectionIsReportedAsBusyAndTheEditsStay)
{
    TestDatabase server({accountRow(QStringLiteral("alice"))}, std::nullopt, Backend::Server);
    const std::shared_ptr<Database> other = server.open();
    // This transaction is never committed. The row lock taken by the UPDATE below is held until
    // holding is destroyed at the end of the test.
    Transaction holding(*other);
    other->execute(QStringLiteral("UPDATE Accounts SET Lang = ? WHERE ID = 1"),
                   {QStringLiteral("DEU")});

    RecordSet rows;
    rows.open(server.open());
    rows.setValue(u"Email", QStringLiteral("late@example.org"));
    QElapsedTimer waited;
    waited.start();
    const DatabaseError error = errorOf([&] { rows.update(); });
    EXPECT_EQ(error.code(), Code::Busy) << error.message().toStdString();
    EXPECT_TRUE(error.message().contains(QStringLiteral("busy")));
    // The update must have waited at least kLockWaitSeconds minus one second, in milliseconds; a
    // wait of 5 seconds, for example, needs 4000 ms.
    EXPECT_GE(waited.elapsed(), (MariaDbDatabase::kLockWaitSeconds - 1) * 1000);
    EXPECT_TRUE(rows.hasPendingEdits());
}

// Stores a row with non-ASCII text, a large 64-bit integer, a null and a 70000-character text.
// Each value must read back unchanged.
TEST(MariaDb, ValuesComeBackAsTheyWereStored)
{
    TestDatabase server({}, std::nullopt, Backend::Server);
    test::AccountRow row = accountRow(QString::fromUtf8("Zo\u00eb \u2603"));
    row.insert(QStringLiteral("TotalConnectTime"),
               QVariant::fromValue<qlonglong>(9007199254740993));
    // An invalid QVariant is stored as SQL NULL and must read back as null.
    row.insert(QStringLiteral("Age"), QVariant());
    row.insert(QStringLiteral("ICQ"), QString(70000, u'x'));
    server.insert(row);
    const QVariantMap stored = server.rows().front();
    EXPECT_EQ(stored.value(QStringLiteral("Username")).toString(),
              QString::fromUtf8("Zo\u00eb \u2603"));
    EXPECT_EQ(stored.value(QStringLiteral("TotalConnectTime")).toLongLong(), 9007199254740993);
    EXPECT_TRUE(stored.value(QStringLiteral("Age")).isNull());
    EXPECT_EQ(stored.value(QStringLiteral("LastConnectDate")).toString(),
              QStringLiteral("2024-03-07 21:15:02"));
    EXPECT_EQ(stored.value(QStringLiteral("ICQ")).toString().size(), 70000);
}

// Rows fetched one at a time from the server (an export's reading) hold texts
// longer than the room first kept for them, and the server writes many rows
// in one bulk statement.
TEST(MariaDb, StreamsLongTextsWholeAndWritesInBulk)
{
    TestDatabase server({}, std::nullopt, Backend::Server);
    test::AccountRow row = accountRow(QStringLiteral("long"));
    row.insert(QStringLiteral("ICQ"), QString(70000, u'x'));
    // 5000 repetitions of one non-ASCII character, so the text's byte length is larger than its
    // character count.
    row.insert(QStringLiteral("AOL"), QString::fromUtf8("\u00e9").repeated(5000));
    server.insert(row);
    const std::shared_ptr<Database> open = server.open();
    QStringList texts;
    // stream reads the rows one at a time and calls the reader for each. The one row appends both
    // of its columns in select order.
    open->stream(QStringLiteral("SELECT ICQ, AOL FROM Accounts"), {},
                 [&texts](const RowReader& read) {
                     texts << read.value(0).toString() << read.value(1).toString();
                 });
    EXPECT_EQ(texts,
              (QStringList{QString(70000, u'x'), QString::fromUtf8("\u00e9").repeated(5000)}));
    const auto* mariadb = dynamic_cast<const MariaDbDatabase*>(open.get());
    ASSERT_NE(mariadb, nullptr);
    // The server connection reports that it writes many rows in one bulk statement.
    EXPECT_TRUE(mariadb->writesInBulk());
}

} // namespace
} // namespace brackwen

namespace brackwen {
namespace {

// The names of the accounts an account file holding the given sections stores.
ImportResult importSections(const std::shared_ptr<Database>& db, const QStringList& names)
{
    // Builds an account file: a header line, then one section per name plus a final section named
    // closing, each with PASSWORD=pw. Two names therefore give three sections and three accounts.
    QByteArray file("// accounts\n");
    for (const QString& name : names + QStringList{QStringLiteral("closing")}) {
        file += "[" + name.toUtf8() + "]\nPASSWORD=pw\n";
    }
    return AccountImporter(db).importContent(file);
}

// A table this program makes on a server compares names as the game server and
// a database file do: the letters A to Z without regard to case, every other
// character exactly. Muller and Müller are two accounts, muller the first.
TEST(MariaDbNames, CompareAsTheGameServerDoes)
{
    TestDatabase server({}, std::nullopt, Backend::Server);
    const std::shared_ptr<Database> db = server.open();
    // A table this program made raises no notices when opened.
    EXPECT_TRUE(db->notices().isEmpty());
    const ImportResult result =
        importSections(db, {QStringLiteral("Muller"), QString::fromUtf8("M\xc3\xbcller")});
    // Three rows are created: Muller, the second name and closing.
    EXPECT_EQ(result.created, 3);
    EXPECT_TRUE(result.skipped.empty());
    ASSERT_EQ(server.rowCount(), 3);

    // Only A to Z fold, so MULLER finds Muller, which has ID 1.
    EXPECT_EQ(db->accountNamed(QStringLiteral("MULLER")), 1);
    // The lower-case spelling of the second name finds it as ID 2.
    EXPECT_EQ(db->accountNamed(QString::fromUtf8("m\xc3\xbcller")), 2);
    // This spelling differs from the second name in a character outside A to Z, which is compared
    // exactly, so no account matches.
    EXPECT_EQ(db->accountNamed(QString::fromUtf8("M\xc3\x9cLLER")), std::nullopt);
    // muller folds onto the stored Muller, so the unique name is refused with ValueRefused.
    EXPECT_EQ(
        errorOf([&] { TestDatabase::insert(*db, accountRow(QStringLiteral("muller"))); }).code(),
        Code::ValueRefused);

    RecordSet rs;
    rs.open(db, test::rowsWhere(QStringLiteral("Username"), QStringLiteral("MULLER")));
    EXPECT_EQ(rs.recordCount(), 1);
    // The overload that takes only a query reopens the set on the database it already uses.
    rs.open(test::rowsWhere(QStringLiteral("Username"), Condition::Test::Like,
                            QStringLiteral("%ULL%")));
    // Only one of the three names matches the pattern, so LIKE follows the same comparison as
    // equality.
    EXPECT_EQ(rs.recordCount(), 1);
    // The true flag sorts descending, so the second imported name comes first.
    rs.open(test::rowsOrderedBy({{QStringLiteral("username"), true}}));
    ASSERT_EQ(rs.recordCount(), 3);
    EXPECT_EQ(rs.value(u"Username").toString(), QString::fromUtf8("M\xc3\xbcller"));
}

// A table another program made whose names compare more loosely is reported
// when opened, and an import skips (and lists) the account it could not keep
// beside another rather than writing over that one.
TEST(MariaDbNames, ATableThatFoldsMoreIsReportedAndNothingIsMerged)
{
    TestDatabase server({}, std::nullopt, Backend::Server);
    // Rebuilds Username the way another program might: the key column and its index are dropped,
    // and the case- and accent-insensitive utf8mb4_general_ci collation carries a new unique key.
    MariaDbServer::shared().administer(
        {QStringLiteral("USE `%1`").arg(server.server()->name()),
         QStringLiteral("ALTER TABLE Accounts DROP INDEX AccountsByUsername, DROP COLUMN "
                        "UsernameKey, MODIFY Username VARCHAR(255) CHARACTER SET utf8mb4 COLLATE "
                        "utf8mb4_general_ci, ADD UNIQUE KEY AccountsByUsername (Username)")});
    const std::shared_ptr<Database> db = server.open();
    // Opening reports exactly one notice, and it names the looser collation.
    ASSERT_EQ(db->notices().size(), 1);
    EXPECT_TRUE(db->notices().front().contains(QLatin1String("utf8mb4_general_ci")));

    const ImportResult result =
        importSections(db, {QStringLiteral("Muller"), QString::fromUtf8("M\xc3\xbcller")});
    // Muller and closing are created. The second name collides with Muller under this collation,
    // so it is skipped and listed rather than merged.
    EXPECT_EQ(result.created, 2);
    ASSERT_EQ(result.skipped.size(), 1u);
    EXPECT_EQ(result.skipped.front().name, QString::fromUtf8("M\xc3\xbcller"));
    const auto rows = server.rows();
    ASSERT_EQ(rows.size(), 2u);
    // The surviving row is still Muller; the skipped account did not overwrite it.
    EXPECT_EQ(rows.front().value(QStringLiteral("Username")).toString(), "Muller");
}

} // namespace
} // namespace brackwen

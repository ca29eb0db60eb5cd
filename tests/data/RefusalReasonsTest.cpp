// What the database engines say when they refuse a statement reaches the
// operator in the operator's words: what happened, what to do, fields by their
// labels, never the engine's own text.
#include "data/mariadb/MariaDbRefusals.h"
#include "data/sqlite/SqliteRefusals.h"

#include <gtest/gtest.h>
#include <sqlcipher/sqlite3.h>

using namespace brackwen;

namespace {

// The server's error numbers (mysqld_error.h, errmsg.h).
constexpr unsigned int kBadNull = 1048;        // ER_BAD_NULL_ERROR
constexpr unsigned int kDuplicate = 1062;      // ER_DUP_ENTRY
constexpr unsigned int kParseError = 1064;     // ER_PARSE_ERROR
constexpr unsigned int kOutOfRange = 1264;     // ER_WARN_DATA_OUT_OF_RANGE
constexpr unsigned int kReadOnly = 1290;       // ER_OPTION_PREVENTS_STATEMENT
constexpr unsigned int kWrongValue = 1292;     // ER_TRUNCATED_WRONG_VALUE
constexpr unsigned int kTooLong = 1406;        // ER_DATA_TOO_LONG
constexpr unsigned int kSignal = 1644;         // ER_SIGNAL_EXCEPTION
// This client-library code (errmsg.h range, not the server's) goes through the same
// mariaDbRefusalReason as the server numbers; the "lost" case expects it to be told as a server
// that stopped answering.
constexpr unsigned int kConnectionLost = 2013; // CR_SERVER_LOST

// One table row of a case: the engine's error number and raw message go in, and reason is the
// exact text the operator must get back.
struct RefusalCase
{
    const char* label;
    // Unsigned so one field holds both MariaDB numbers and SQLite result codes; the SQLite test
    // converts it back with int(c.code).
    unsigned int code;
    const char* engine;
    // Compared by full string equality, so every quote, semicolon and capital in the expected text
    // is part of the rule.
    const char* reason;
};

// gtest finds this overload when it prints a parameter, so a failing case is named by its label
// alone instead of a dump of every field and the long reason text.
void PrintTo(const RefusalCase& c, std::ostream* os)
{
    *os << c.label;
}

// Empty fixture that only ties the RefusalCase parameter to the TEST_P below; each case in the
// instantiation runs that one check.
class SqliteRefusal : public ::testing::TestWithParam<RefusalCase>
{
};

TEST_P(SqliteRefusal, IsToldInTheOperatorsWords)
{
    const RefusalCase& c = GetParam();
    // The raw engine text is handed over as UTF-8, just as the engine reports it, and the whole
    // result must match.
    EXPECT_EQ(sqliteRefusalReason(int(c.code), QString::fromUtf8(c.engine)),
              QString::fromUtf8(c.reason));
}

// Column names come back as labels (Signdate as "Sign Up Date", LastIP as "Last IP"). A UNIQUE
// failure on Username gets its own wording about capitals. Trigger text follows "a rule of table
// Accounts refused it:". An SQLITE_ERROR the function does not recognise falls back to the code:
// "near x: syntax error" with code 1 gives "(SQLite error 1)". The SQLITE_RANGE case expects its
// message back unchanged.
INSTANTIATE_TEST_SUITE_P(
    Cases, SqliteRefusal,
    ::testing::Values(
        RefusalCase{"unique name", SQLITE_CONSTRAINT, "UNIQUE constraint failed: Accounts.Username",
                    "another account already has this username, perhaps written in other "
                    "capitals; give this account a name of its own"},
        RefusalCase{"unique other", SQLITE_CONSTRAINT, "UNIQUE constraint failed: Accounts.Email",
                    "another account already holds this \"Email\", which must differ from account "
                    "to account; change it"},
        RefusalCase{"not null", SQLITE_CONSTRAINT, "NOT NULL constraint failed: Accounts.Signdate",
                    "\"Sign Up Date\" must not be empty; fill it in"},
        RefusalCase{"check", SQLITE_CONSTRAINT, "CHECK constraint failed: AgeLimit",
                    "a value breaks the rule \"AgeLimit\" of table Accounts; correct it"},
        RefusalCase{"trigger", SQLITE_CONSTRAINT, "Lang too long",
                    "a rule of table Accounts refused it: Lang too long"},
        RefusalCase{"read-only", SQLITE_READONLY, "attempt to write a readonly database",
                    "the database file may not be written (it or its folder is read-only); ask "
                    "for the right to write it, or open a copy you may write"},
        RefusalCase{"full", SQLITE_FULL, "database or disk is full",
                    "the disk is full; free some space and try again"},
        RefusalCase{"damaged", SQLITE_CORRUPT, "database disk image is malformed",
                    "the database file is damaged; put a backup in its place, such as the copy "
                    "an import leaves beside it (.before-import)"},
        RefusalCase{"missing column", SQLITE_ERROR, "no such column: LastIP",
                    "table Accounts has no column for \"Last IP\" any more; open the database "
                    "again"},
        RefusalCase{"unknown column", SQLITE_ERROR, "table Accounts has no column named Notes",
                    "table Accounts has no column for \"Notes\" any more; open the database "
                    "again"},
        RefusalCase{"other", SQLITE_ERROR, "near \"x\": syntax error",
                    "the database engine failed (SQLite error 1); open the database again and "
                    "retry"},
        RefusalCase{"the program's own words", SQLITE_RANGE,
                    "the statement takes 2 values but 1 were given",
                    "the statement takes 2 values but 1 were given"}));

// A separate fixture from SqliteRefusal, so both suites can use the instantiation name Cases
// without clashing.
class MariaDbRefusal : public ::testing::TestWithParam<RefusalCase>
{
};

TEST_P(MariaDbRefusal, IsToldInTheOperatorsWords)
{
    const RefusalCase& c = GetParam();
    // Unlike the SQLite call, the code goes in without conversion.
    EXPECT_EQ(mariaDbRefusalReason(c.code, QString::fromUtf8(c.engine)),
              QString::fromUtf8(c.reason));
}

// Values and columns are read out of the server's text. The duplicate case quotes 'Bob' back as
// "Bob", Lang becomes "Language" and plevel "Plevel", and the wrong-kind case finds Signdate at
// the end of the backquoted `shard`.`Accounts`.`Signdate`. The fallback names the number:
// kParseError gives "(MariaDB error 1064)".
INSTANTIATE_TEST_SUITE_P(
    Cases, MariaDbRefusal,
    ::testing::Values(
        RefusalCase{"duplicate name", kDuplicate,
                    "Duplicate entry 'Bob' for key 'AccountsByUsername'",
                    "another account already has the username \"Bob\", perhaps written in other "
                    "capitals; give this account a name of its own"},
        RefusalCase{"too long", kTooLong, "Data too long for column 'Lang' at row 1",
                    "\"Language\" is too long for the database; shorten it"},
        RefusalCase{"out of range", kOutOfRange, "Out of range value for column 'plevel' at row 1",
                    "\"Plevel\" is beyond what the database holds there; enter a smaller number"},
        RefusalCase{"wrong kind", kWrongValue,
                    "Incorrect datetime value: 'soon' for column `shard`.`Accounts`.`Signdate` at "
                    "row 1",
                    "\"Sign Up Date\" holds a value of another kind than the database takes "
                    "there; correct it"},
        RefusalCase{"empty", kBadNull, "Column 'Username' cannot be null",
                    "\"Username\" must not be empty; fill it in"},
        RefusalCase{"lost", kConnectionLost, "Lost connection to server during query",
                    "the server stopped answering; check the network and the server, then try "
                    "again"},
        RefusalCase{"read-only", kReadOnly,
                    "The MariaDB server is running with the --read-only option so it cannot "
                    "execute this statement",
                    "the server takes no changes now (it runs read-only); ask its administrator"},
        RefusalCase{"trigger", kSignal, "Lang too long",
                    "a rule of table Accounts refused it: Lang too long"},
        RefusalCase{"other", kParseError, "You have an error in your SQL syntax",
                    "the server could not do it (MariaDB error 1064); try again"}));

} // namespace

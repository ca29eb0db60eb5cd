// The three-way merge of one account: the last sync, the database, the server.
#include "sync/AccountMerge.h"

#include <QCryptographicHash>
#include <gtest/gtest.h>

using namespace brackwen;

namespace {

// One synced value of one account on each side, as a number (a privilege
// level, a flag, minutes). No base: never agreed; no sent value: none pending.
struct FieldCase
{
    // The test-case name gtest shows; it must be unique within the table.
    const char* name;
    SyncField field;
    // Nullopt leaves the field out of state.known, as if no sync had ever agreed on it.
    std::optional<int> base;
    // A value here marks the field as the only pending one and records it as the value sent.
    std::optional<int> sent;
    int database;
    int server;
    int saved; // the full file; the server's value differs only by waiting sections
    Prefer prefer;
    // What the merge does.
    bool sends;
    // Whether the plan takes the server's value into the database.
    bool takes;
    // The kind of the one line the plan gives for this field, or none for no line at all.
    std::optional<SyncLineKind> line;
    // Whether the field is still pending in the state the plan leaves.
    bool pendingAfter;
    // Every block the last sync saw is gone from the server.
    bool blocksDropped = false;
};

void setNumber(SyncField field, SyncValues& values, int number)
{
    // Jailed and Blocked take any non-zero number as true, so one int column in the table serves
    // the flags and the counters alike.
    switch (field) {
    case SyncField::Plevel:
        values.plevel = number;
        break;
    case SyncField::Jailed:
        values.jailed = number != 0;
        break;
    case SyncField::Blocked:
        values.blocked = number != 0;
        break;
    case SyncField::TotalConnectTime:
        values.totalConnectTime = number;
        break;
    default:
        // FAIL returns from this function, so a case with a field that has no number sets nothing
        // and fails the test.
        FAIL() << "no number field";
    }
}

template <typename Case> std::string caseName(const ::testing::TestParamInfo<Case>& tested)
{
    // The case's own name becomes the gtest parameter name, so it has to be made of letters and
    // digits only.
    return tested.param.name;
}

class Merge : public ::testing::TestWithParam<FieldCase>
{
};

TEST_P(Merge, DecidesWhichWayAValueGoes)
{
    const FieldCase& c = GetParam();
    const SyncFieldSet bit = fieldBit(c.field);
    DatabaseAccount account;
    account.id = 7;
    account.name = QStringLiteral("alice");
    account.status = 1;
    SyncValues server;
    SyncValues saved;
    SyncState state;
    state.accountId = 7;
    state.key = QStringLiteral("alice");
    state.onServer = true;
    // Every field but the one under test counts as agreed, so the merge has nothing to say about
    // the others.
    state.known = kAllFields & ~bit;
    // Every section carries the password, which both sides agree on.
    account.values.password = QStringLiteral("pw");
    // The password is equal on every side, so it never causes a line of its own; only its riding
    // along with sends is checked below.
    server.password = saved.password = state.base.password = QStringLiteral("pw");
    setNumber(c.field, account.values, c.database);
    // The database keeps the flags in the status too: a jailed account gets status 3, a blocked
    // one status 5, otherwise 1, so status and flag never disagree.
    if (c.field == SyncField::Jailed) {
        account.status = c.database ? 3 : 1;
    } else if (c.field == SyncField::Blocked) {
        account.status = c.database ? 5 : 1;
    }
    setNumber(c.field, server, c.server);
    setNumber(c.field, saved, c.saved);
    if (c.base) {
        state.known |= bit;
        setNumber(c.field, state.base, *c.base);
    }
    if (c.sent) {
        state.pending = bit;
        setNumber(c.field, state.sent, *c.sent);
    }
    AccountSides sides;
    sides.database = &account;
    sides.state = &state;
    sides.server = &server;
    sides.saved = &saved;
    // The server spells the name with a capital while the state key is lower case, so the merge
    // has to match accounts ignoring case.
    sides.serverName = QStringLiteral("Alice");
    sides.blocksDropped = c.blocksDropped;
    const AccountPlan plan = planAccount(sides, c.prefer);

    const SyncFieldSet password = fieldBit(SyncField::Password);
    // When the field goes out, the password goes with it, and nothing else may go: the third check
    // masks out both bits and expects zero.
    EXPECT_EQ((plan.send & bit) != 0, c.sends);
    EXPECT_EQ((plan.send & password) != 0, c.sends) << "the password goes with every section";
    EXPECT_EQ(plan.send & ~bit & ~password, 0U);
    EXPECT_EQ((plan.take & bit) != 0, c.takes);
    EXPECT_EQ((plan.state.pending & bit) != 0, c.pendingAfter);
    std::optional<SyncLineKind> line;
    // The loop fails on a second line for the field, so each case allows at most one.
    for (const SyncLine& entry : plan.lines) {
        if (entry.field == c.field) {
            EXPECT_FALSE(line) << "two lines for the field";
            line = entry.kind;
        }
    }
    EXPECT_EQ(line, c.line);
    // Nothing sent or pending and the sides agree or the server value was taken: the field must
    // then be marked known again.
    if (!c.sends && !c.pendingAfter && (c.database == c.server || c.takes)) {
        // Settled: agreed on the value the database ends with.
        EXPECT_NE(plan.state.known & bit, 0U);
    }
}

using K = SyncLineKind;
// One-letter aliases keep the rows of the table below on one line each.
constexpr auto D = Prefer::Database;
constexpr auto S = Prefer::Server;
constexpr auto P = SyncField::Plevel;
constexpr auto B = SyncField::Blocked;
constexpr auto T = SyncField::TotalConnectTime;
constexpr std::nullopt_t none = std::nullopt;

// Positional order is name, field, base, sent, database, server, saved, prefer, sends, takes,
// line, pendingAfter and an optional blocksDropped. For instance "ChangedInAWaitingSection" has
// base 1, database 1, server 4 and saved 1: the game changed the value, so it is taken from the
// server, yet the full file still shows 1, so it stays pending.
INSTANTIATE_TEST_SUITE_P(
    Cases, Merge,
    ::testing::Values(
        FieldCase{"Unchanged", P, 1, none, 1, 1, 1, D, false, false, none, false},
        FieldCase{"ChangedInTheDatabase", P, 1, none, 4, 1, 1, D, true, false, K::ToServer, true},
        FieldCase{"ChangedInTheGame", P, 1, none, 1, 4, 4, D, false, true, K::FromServer, false},
        // Taken, and kept as on its way until the full file shows it.
        FieldCase{"ChangedInAWaitingSection", P, 1, none, 1, 4, 1, D, false, true, K::FromServer,
                  true},
        FieldCase{"SameChangeOnBothSides", P, 1, none, 4, 4, 4, D, false, false, none, false},
        FieldCase{"ConflictSentByDefault", P, 1, none, 3, 4, 4, D, true, false, K::Conflict, true},
        FieldCase{"ConflictTakenWhenServerPreferred", P, 1, none, 3, 4, 4, S, false, true,
                  K::Conflict, false},
        FieldCase{"FirstSyncDifferenceSent", P, none, none, 3, 4, 4, D, true, false, K::Conflict,
                  true},
        FieldCase{"FirstSyncDifferenceTaken", P, none, none, 3, 4, 4, S, false, true, K::Conflict,
                  false},
        FieldCase{"FirstSyncSameValue", P, none, none, 4, 4, 4, D, false, false, none, false},
        FieldCase{"SentValueStillWaiting", P, 1, 4, 4, 4, 1, D, false, false, K::Pending, true},
        FieldCase{"SentValueShownByTheFullFile", P, 1, 4, 4, 4, 4, D, false, false, none, false},
        FieldCase{"SentValueSwallowedIsSentAgain", P, 1, 4, 4, 1, 1, D, true, false, K::Pending,
                  true},
        FieldCase{"WaitingValueChangedAgain", P, 1, 4, 5, 4, 1, D, true, false, K::ToServer, true},
        FieldCase{"SwallowedWhileTheGameChangedIt", P, 1, 4, 4, 3, 3, D, true, false, K::Conflict,
                  true},
        // The server would keep a level beyond Owner as Owner, and the two
        // sides would differ for ever.
        FieldCase{"LevelBeyondOwnerIsRefused", P, 1, none, 9, 1, 1, D, false, false, K::Refused,
                  false},
        FieldCase{"LevelBelowGuestIsRefused", P, 1, none, -1, 1, 1, D, false, false, K::Refused,
                  false},
        FieldCase{"BlockLostByARestartIsRestored", B, 1, none, 1, 0, 0, D, true, false, K::ToServer,
                  true, true},
        FieldCase{"BlockLiftedInTheGameWhileOthersStand", B, 1, none, 1, 0, 0, D, false, true,
                  K::FromServer, false},
        FieldCase{"BlockLiftedInTheDatabase", B, 1, none, 0, 1, 1, D, true, false, K::ToServer,
                  true},
        FieldCase{"BlockSetInTheGameIsTaken", B, 0, none, 0, 1, 1, D, false, true, K::FromServer,
                  false},
        FieldCase{"BlockSetInTheDatabase", B, 0, none, 1, 0, 0, D, true, false, K::ToServer, true},
        FieldCase{"FirstSyncBlockOnlyOnTheServer", B, none, none, 0, 1, 1, S, false, true,
                  K::Conflict, false},
        FieldCase{"PlayTimeGrewInTheGame", T, 100, none, 100, 130, 130, D, false, true,
                  K::FromServer, false},
        FieldCase{"PlayTimeEditedInTheDatabaseStays", T, 100, none, 500, 100, 100, D, false, false,
                  none, false},
        FieldCase{"PlayTimeNeverGoesBackwards", T, 100, none, 500, 130, 130, S, false, false, none,
                  false},
        FieldCase{"FirstSyncTakesPlayTime", T, none, none, 0, 130, 130, D, false, true,
                  K::FromServer, false}),
    caseName<FieldCase>);

// The objects are static and reset at the start of each call, so they outlive the call while the
// next call overwrites them; server and saved share one object.
AccountPlan planBoth(const QString& database, const std::optional<QString>& base,
                     const QString& server)
{
    static DatabaseAccount account;
    static SyncState state;
    static SyncValues serverValues;
    account = DatabaseAccount{1, QStringLiteral("bob"), 1, {}};
    account.values.password = database;
    state = SyncState{};
    state.accountId = 1;
    state.key = QStringLiteral("bob");
    // The password counts as agreed only when a base is given; without one the case is a first
    // sync for the password.
    state.known = kAllFields & ~fieldBit(SyncField::Password);
    if (base) {
        state.known |= fieldBit(SyncField::Password);
        state.base.password = *base;
    }
    serverValues = SyncValues{};
    serverValues.password = server;
    AccountSides sides;
    sides.database = &account;
    sides.state = &state;
    sides.server = &serverValues;
    sides.saved = &serverValues;
    return planAccount(sides, Prefer::Database);
}

TEST(MergePasswords, TakeADigestOrACutPasswordForTheSame)
{
    // An upper-case hex MD5 of the database password on the server counts as the same password, as
    // does a database password cut to its first sixteen characters, so neither gives a line.
    const QString digest = QString::fromLatin1(
        QCryptographicHash::hash("secret", QCryptographicHash::Md5).toHex().toUpper());
    EXPECT_TRUE(planBoth(QStringLiteral("secret"), std::nullopt, digest).lines.empty());
    EXPECT_TRUE(planBoth(QStringLiteral("a password longer than sixteen"), std::nullopt,
                         QStringLiteral("a password longe"))
                    .lines.empty());
    // The base matches the server's digest, so only the database changed: exactly the password is
    // sent, and the line's detail must not show the new password.
    const AccountPlan changed = planBoth(QStringLiteral("newer"), QStringLiteral("secret"), digest);
    EXPECT_EQ(changed.send, fieldBit(SyncField::Password));
    ASSERT_EQ(changed.lines.size(), 1U);
    EXPECT_FALSE(changed.lines[0].detail.contains(QStringLiteral("newer")));
}

TEST(MergePasswords, RefusesToSendOneTheServerWouldMisread)
{
    // Both sides agreed on "old" and the database changed to a value with "//": nothing is sent or
    // left pending, one Refused line is given, and its detail does not show the password.
    const AccountPlan plan =
        planBoth(QStringLiteral("pass//word"), QStringLiteral("old"), QStringLiteral("old"));
    EXPECT_EQ(plan.send, 0U);
    EXPECT_EQ(plan.state.pending, 0U);
    ASSERT_EQ(plan.lines.size(), 1U);
    EXPECT_EQ(plan.lines[0].kind, SyncLineKind::Refused);
    EXPECT_FALSE(plan.lines[0].detail.contains(QStringLiteral("pass//word")));
}

struct AccountCase
{
    const char* name;
    bool inDatabase;
    // The database account's status; nullopt leaves it unset.
    std::optional<qint64> status;
    // Without state the merge sees the account as never synced before.
    bool hasState;
    bool onServer;
    // Whether the server has the account; server and saved are then the same values.
    bool inGame;
    bool firstSync;
    Prefer prefer;
    // What the merge does.
    SyncLineKind line;
    // Whether the whole account goes to the server as a new section.
    bool whole;
    bool create;
    // The status the plan gives the database account, or nullopt when it sets none.
    std::optional<qint64> newStatus;
    AccountPlan::StateChange stateChange;
};

class MergeAccounts : public ::testing::TestWithParam<AccountCase>
{
};

TEST_P(MergeAccounts, SettleAccountsNewOrGoneOnEitherSide)
{
    const AccountCase& c = GetParam();
    // The server side is jailed and the base equals it, so every field already agrees wherever
    // both sides are present.
    DatabaseAccount account{3, QStringLiteral("carol"), c.status, {}};
    account.values.password = QStringLiteral("secret");
    SyncState state;
    state.accountId = 3;
    state.key = QStringLiteral("carol");
    state.onServer = c.onServer;
    SyncValues server;
    server.password = QStringLiteral("secret");
    server.jailed = true;
    state.known = kAllFields;
    state.base = server;
    AccountSides sides;
    sides.database = c.inDatabase ? &account : nullptr;
    sides.state = c.hasState ? &state : nullptr;
    sides.server = c.inGame ? &server : nullptr;
    sides.saved = c.inGame ? &server : nullptr;
    sides.serverName = QStringLiteral("Carol");
    sides.firstSync = c.firstSync;
    const AccountPlan plan = planAccount(sides, c.prefer);
    ASSERT_FALSE(plan.lines.empty());
    EXPECT_EQ(plan.lines.front().kind, c.line);
    EXPECT_EQ(plan.whole, c.whole);
    EXPECT_EQ(plan.create, c.create);
    EXPECT_EQ(plan.status, c.newStatus);
    EXPECT_EQ(plan.stateChange, c.stateChange);
    // A whole account sends every field, but only those in kSentFields stay pending, and its
    // section holds exactly the database's values.
    if (c.whole) {
        // Play values go along with a new account, never pending.
        EXPECT_EQ(plan.send, kAllFields);
        EXPECT_EQ(plan.state.pending, kSentFields);
        EXPECT_EQ(plan.sectionValues, account.values);
    }
}

using Change = AccountPlan::StateChange;

// Positional order is name, inDatabase, status, hasState, onServer, inGame, firstSync, prefer,
// line, whole, create, newStatus, stateChange. For instance "NewInTheGame" has only the server
// side, which is jailed, so the account is created with status 3, the same status the flag tests
// give a jailed account.
INSTANTIATE_TEST_SUITE_P(
    Cases, MergeAccounts,
    ::testing::Values(AccountCase{"NewInTheDatabase", true, 1, false, false, false, false, D,
                                  K::New, true, false, none, Change::Write},
                      AccountCase{"NeverReachedTheServer", true, 1, true, false, false, false, D,
                                  K::Pending, true, false, none, Change::Write},
                      // Its state is kept, with the status it had, for its return.
                      AccountCase{"GoneFromTheServer", true, 1, true, true, false, false, D,
                                  K::Gone, false, false, 0, Change::Write},
                      AccountCase{"OnlyInTheDatabaseAtTheFirstSync", true, 1, false, false, false,
                                  true, D, K::Conflict, true, false, none, Change::Write},
                      AccountCase{"OnlyInTheDatabaseAtTheFirstSyncServerPreferred", true, 1, false,
                                  false, false, true, S, K::Conflict, false, false, 0,
                                  Change::Keep},
                      AccountCase{"NewInTheGame", false, none, false, false, true, false, D, K::New,
                                  false, true, 3, Change::Write},
                      AccountCase{"DeletedInTheDatabase", false, none, true, true, true, false, D,
                                  K::Gone, false, false, none, Change::Keep},
                      // Inactive clears every flag; the account the server has is Active again.
                      AccountCase{"InactiveButInTheGame", true, 0, true, true, true, false, D,
                                  K::ToServer, false, false, 1, Change::Write}),
    caseName<AccountCase>);

TEST(MergeAccountsGone, TellsHowToDeleteAnAccountInTheGame)
{
    // Only a state and a server account: the database row is gone, so the merge explains how to
    // delete the account in the game.
    SyncState state;
    state.key = QStringLiteral("carol");
    SyncValues server;
    AccountSides sides;
    sides.state = &state;
    sides.server = &server;
    sides.serverName = QStringLiteral("Carol");
    const AccountPlan plan = planAccount(sides, Prefer::Database);
    ASSERT_EQ(plan.lines.size(), 1U);
    EXPECT_TRUE(plan.lines[0].detail.contains(QStringLiteral(".ACCOUNT Carol DELETE")));
    // The text starts with the kind and the server's spelling of the name; "gone Carol:" is eleven
    // characters, hence left(11).
    EXPECT_EQ(syncLineText(plan.lines[0]).left(11), QStringLiteral("gone Carol:"));
}

} // namespace

#include "MainWindowFixture.h"
#include "model/SaveChecks.h"

#include <functional>
#include <ostream>

namespace brackwen::test {
namespace {

// An edit that the checks of every store refuse, and the message they give.
struct RefusedEdit
{
    const char* name;
    const char* field;
    const char* text;
    std::function<SaveMessage()> message;
};

// A way of leaving the account on screen, which stores its edits first.
enum class Leave
{
    Save,
    BrowserBar,
    CreateNew,
    SearchHit,
};

struct Leaving
{
    const char* name;
    Leave leave;
};

struct StoreCheckCase
{
    RefusedEdit edit;
    Leaving leaving;
};

std::ostream& operator<<(std::ostream& os, const StoreCheckCase& c)
{
    return os << c.edit.name << " by " << c.leaving.name;
}

class MainWindowStoreChecks : public MainWindowFixture,
                              public ::testing::WithParamInterface<StoreCheckCase>
{
protected:
    void leave(Leave how)
    {
        switch (how) {
        case Leave::Save:
            click("CmdUpdate");
            break;
        case Leave::BrowserBar:
            browse("MoveFirst");
            break;
        case Leave::CreateNew:
            click("CmdAddNew");
            break;
        case Leave::SearchHit:
            // What the search dialog asks of the window before it shows a hit.
            m_window->storeBeforeMoving();
            break;
        }
    }
};

// Every store of an account runs the checks that guard the exchange with the
// server, not Save alone: a refused store keeps the operator on the account
// with the edits and the check's own message, and stores nothing.
TEST_P(MainWindowStoreChecks, KeepTheAccountAndItsEditsWithTheMessage)
{
    const RefusedEdit& edit = GetParam().edit;
    browse("MoveNext"); // bob, ID 2
    field(edit.field)->setText(QString::fromUtf8(edit.text));
    field("txtlang")->setText(QStringLiteral("DEU"));

    leave(GetParam().leaving.leave);

    ASSERT_EQ(m_dialogs.messages().size(), 1u);
    EXPECT_EQ(m_dialogs.messages().front().text, edit.message().text);
    EXPECT_EQ(m_dialogs.messages().front().style, edit.message().style);
    EXPECT_EQ(text("txtID"), "2");
    EXPECT_EQ(text(edit.field), QString::fromUtf8(edit.text));
    EXPECT_EQ(text("txtlang"), "DEU");
    EXPECT_EQ(stored(2, "Username").toString(), "bob");
    EXPECT_EQ(stored(2, "Lang").toString(), "ENU");
    EXPECT_EQ(m_db->rowCount(), 3);
}

const RefusedEdit kRefusedEdits[] = {
    {"NameOutsideWindows1252", "TxtUsername", "Łukasz",
     [] { return fileTextMessage(QStringLiteral("Username")); }},
    {"TakenName", "TxtUsername", "ALICE", [] { return usernameTakenMessage(1); }},
    {"EmptyName", "TxtUsername", "", usernameMissingMessage},
    {"LevelTheServerReadsAsOwner", "TxtPlevel", "99", plevelTooHighMessage},
    {"LevelBeyondTheRange", "TxtPlevel", "-3", plevelMessage},
};

const Leaving kLeavings[] = {
    {"Save", Leave::Save},
    {"TheBrowserBar", Leave::BrowserBar},
    {"CreateNew", Leave::CreateNew},
    {"ASearchHit", Leave::SearchHit},
};

std::vector<StoreCheckCase> allCases()
{
    std::vector<StoreCheckCase> cases;
    for (const RefusedEdit& edit : kRefusedEdits) {
        for (const Leaving& leaving : kLeavings) {
            cases.push_back({edit, leaving});
        }
    }
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Cases, MainWindowStoreChecks, ::testing::ValuesIn(allCases()),
                         [](const auto& p) {
                             return std::string(p.param.edit.name) + "By" + p.param.leaving.name;
                         });

using MainWindowSavePipeline = MainWindowFixture;

// A Save refused by a check that comes after its defaults would be filled in
// writes none of them into the fields: the next move stores what was typed.
TEST_F(MainWindowSavePipeline, ARefusedSaveLeavesEveryFieldAsTyped)
{
    browse("MoveNext"); // bob, ID 2
    for (const char* name : {"TxtSignupDate", "txtlastconnectdate", "txtlastip", "txtlang"}) {
        field(name)->clear();
    }
    field("TxtUsername")->setText(QStringLiteral("ALICE"));

    click("CmdUpdate");

    ASSERT_EQ(m_dialogs.messages().size(), 1u);
    EXPECT_EQ(m_dialogs.messages().front().text, usernameTakenMessage(1).text);
    for (const char* name : {"TxtSignupDate", "txtlastconnectdate", "txtlastip", "txtlang"}) {
        EXPECT_EQ(text(name), QString()) << name;
    }
    field("TxtUsername")->setText(QStringLiteral("robert"));
    browse("MoveFirst");
    EXPECT_EQ(m_dialogs.messages().size(), 1u);
    EXPECT_EQ(stored(2, "Username").toString(), "robert");
    EXPECT_EQ(stored(2, "Lang").toString(), QString());
    EXPECT_EQ(stored(2, "LastIP").toString(), QString());
}

// A new account leaves the window only with a name.
TEST_F(MainWindowSavePipeline, ANewAccountWithoutANameIsNotStoredByAMove)
{
    click("CmdAddNew");
    field("TxtEmail")->setText(QStringLiteral("nobody@example.org"));
    browse("MoveFirst");
    ASSERT_EQ(m_dialogs.messages().size(), 1u);
    EXPECT_EQ(m_dialogs.messages().front().text, usernameMissingMessage().text);
    EXPECT_EQ(m_db->rowCount(), 3);
    EXPECT_EQ(text("TxtEmail"), "nobody@example.org");

    field("TxtUsername")->setText(QStringLiteral("dave"));
    browse("MoveFirst");
    EXPECT_EQ(m_dialogs.messages().size(), 1u);
    EXPECT_EQ(m_db->rowCount(), 4);
}

} // namespace
} // namespace brackwen::test

#include "MainWindowFixture.h"

#include <QApplication>
#include <QTest>
#include <ostream>

namespace brackwen::test {
namespace {

const char* const kTextFields[] = {"TxtUsername", "TxtPassword", "TxtSignupDate",
                                   "TxtPlevel",   "TxtEmail",    "Txtustatus",
                                   "txtlastip",   "txtlang",     "txtage"};

// The ways the window comes to have no current row.
enum class NoRow
{
    EmptyDatabase,
    AfterTheLastRow,
    ClosedSet,
};

struct NoRowCase
{
    const char* name;
    NoRow arrange;
    bool createWorks; // "Create New" makes a row there
};

void PrintTo(const NoRowCase& c, std::ostream* os)
{
    *os << c.name;
}

class MainWindowWithoutARow : public MainWindowFixture,
                              public ::testing::WithParamInterface<NoRowCase>
{
protected:
    void arrange(NoRow how)
    {
        switch (how) {
        case NoRow::EmptyDatabase:
            openWindow({});
            break;
        case NoRow::AfterTheLastRow:
            m_browser->recordset().moveLast();
            m_browser->recordset().moveNext();
            break;
        case NoRow::ClosedSet:
            m_browser->recordset().close();
            break;
        }
    }
};

// With no current row the fields take no typing and the name field shows the
// hint to press "Create New"; where the set is open "Create New" makes a row
// and puts the focus in the name field, where typing works again.
TEST_P(MainWindowWithoutARow, FieldsTakeNoTypingAndCreateNewLeadsOn)
{
    const NoRowCase& c = GetParam();
    arrange(c.arrange);
    m_window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(m_window.get()));
    m_dialogs.clear();

    for (const char* name : kTextFields) {
        EXPECT_TRUE(field(name)->isReadOnly()) << name;
        QTest::keyClicks(field(name), QStringLiteral("x"));
        EXPECT_EQ(text(name), "") << name;
    }
    EXPECT_FALSE(gender()->isEnabled());
    EXPECT_EQ(field("TxtUsername")->placeholderText(), "Press \"Create New\"");
    EXPECT_TRUE(m_dialogs.messages().empty());

    click("CmdAddNew");
    if (!c.createWorks) {
        ASSERT_EQ(m_dialogs.messages().size(), 1u);
        EXPECT_EQ(m_dialogs.messages().front().style, 16);
        return;
    }
    EXPECT_TRUE(m_dialogs.messages().empty());
    EXPECT_EQ(QApplication::focusWidget(), field("TxtUsername"));
    EXPECT_TRUE(field("TxtUsername")->placeholderText().isEmpty());
    QTest::keyClicks(field("TxtUsername"), QStringLiteral("newcomer"));
    field("TxtPassword")->setText(QStringLiteral("secret"));
    field("TxtEmail")->setText(QStringLiteral("new@example.org"));
    EXPECT_TRUE(gender()->isEnabled());
    click("CmdUpdate");
    EXPECT_TRUE(m_dialogs.messages().empty());
    EXPECT_EQ(stored(text("txtID").toLongLong(), "Username").toString(), "newcomer");
}

INSTANTIATE_TEST_SUITE_P(Cases, MainWindowWithoutARow,
                         ::testing::Values(NoRowCase{"empty database", NoRow::EmptyDatabase, true},
                                           NoRowCase{"after the last row", NoRow::AfterTheLastRow,
                                                     true},
                                           NoRowCase{"closed set", NoRow::ClosedSet, false}));

using MainWindowNoAccount = MainWindowFixture;

// Save with no account on screen points to "Create New" instead of checking
// empty fields.
TEST_F(MainWindowNoAccount, SaveWithoutAnAccountPointsToCreateNew)
{
    openWindow({});
    click("CmdUpdate");
    ASSERT_EQ(m_dialogs.messages().size(), 1u);
    EXPECT_EQ(m_dialogs.messages().front().style, 64);
    EXPECT_TRUE(m_dialogs.messages().front().text.contains(QLatin1String("\"Create New\"")));
    EXPECT_EQ(m_db->rowCount(), 0);
}

// A status set from the status dialog while no account is shown goes into the
// account "Create New" makes.
TEST_F(MainWindowNoAccount, AStatusSetWithoutAnAccountGoesIntoTheNewOne)
{
    openWindow({});
    field("Txtustatus")->setText(QStringLiteral("5"));
    click("CmdAddNew");
    EXPECT_TRUE(m_dialogs.messages().empty());
    EXPECT_EQ(text("Txtustatus"), "5");
    EXPECT_EQ(m_browser->recordset().value(u"ustatus"), QStringLiteral("5"));
}

struct RestockCase
{
    const char* name;
    std::optional<MessageAnswer> answer; // none: Enter, the default button
    bool discarded;
};

void PrintTo(const RestockCase& c, std::ostream* os)
{
    *os << c.name;
}

class RestockWithEdits : public MainWindowFixture, public ::testing::WithParamInterface<RestockCase>
{
};

// Restock with edits pending asks before it throws them away; No, the default
// button, keeps them and reads nothing.
TEST_P(RestockWithEdits, AsksBeforeDiscarding)
{
    const RestockCase& c = GetParam();
    browse("MoveNext");
    field("TxtEmail")->setText(QStringLiteral("edited@example.org"));
    m_db->insert(accountRow(QStringLiteral("dave")));
    if (c.answer) {
        m_dialogs.queueAnswer(*c.answer);
    }

    click("CmdRestock");

    ASSERT_EQ(m_dialogs.messages().size(), 1u);
    EXPECT_EQ(m_dialogs.messages().front().style, 48 + 4 + 256);
    EXPECT_EQ(text("txtID"), c.discarded ? "1" : "2");
    EXPECT_EQ(m_browser->recordset().recordCount(), c.discarded ? 4 : 3);
    EXPECT_EQ(stored(2, "Email").toString(), "bob@example.org");
    if (!c.discarded) {
        EXPECT_EQ(text("TxtEmail"), "edited@example.org");
    }
}

INSTANTIATE_TEST_SUITE_P(Answers, RestockWithEdits,
                         ::testing::Values(RestockCase{"Enter keeps", std::nullopt, false},
                                           RestockCase{"No keeps", MessageAnswer::No, false},
                                           RestockCase{"Yes discards", MessageAnswer::Yes, true}));

TEST_F(MainWindowNoAccount, RestockWithoutEditsAsksNothing)
{
    browse("MoveNext");
    click("CmdRestock");
    EXPECT_TRUE(m_dialogs.messages().empty());
    EXPECT_EQ(text("txtID"), "1");
}

} // namespace
} // namespace brackwen::test

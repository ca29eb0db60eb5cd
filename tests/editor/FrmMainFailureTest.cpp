#include "MainWindowFixture.h"
#include "model/SaveChecks.h"

#include <QFile>
#include <QTest>
#include <cstdio>
#include <functional>

namespace brackwen::test {
namespace {

// Every record-set failure started from the main window is shown as a critical
// message titled "Brackwen Account Management"; the fields keep their texts,
// the current row stays and the program goes on.
struct FailureCase
{
    const char* name;
    std::function<void(MainWindowFixture&, DataSource&)> arrange; // puts the source in a bad state
    const char* action;     // a button of the window or of the browser bar
    bool asksFirst = false; // the edit is asked about (and dropped) before the action
};

std::ostream& operator<<(std::ostream& os, const FailureCase& c)
{
    return os << c.name;
}

void closeSet(MainWindowFixture&, DataSource& source)
{
    source.recordset().close();
}

void unreachable(MainWindowFixture&, DataSource& source)
{
    source.setConnectionString(QStringLiteral("Data Source=/no/such/folder/accounts.db;"));
}

const FailureCase kFailures[] = {
    {"CreateNewOnClosedSet", closeSet, "CmdAddNew"},
    {"DeleteOnClosedSet", closeSet, "CmdDel"},
    {"FirstOnClosedSet", closeSet, "MoveFirst"},
    {"PreviousOnClosedSet", closeSet, "MovePrevious"},
    {"NextOnClosedSet", closeSet, "MoveNext"},
    {"LastOnClosedSet", closeSet, "MoveLast"},
    {"RestockUnreachable", unreachable, "CmdRestock", true},
};

class MainWindowFailureTest : public MainWindowFixture,
                              public ::testing::WithParamInterface<FailureCase>
{
protected:
    void act(const char* name)
    {
        if (QString::fromLatin1(name).startsWith(QLatin1String("Move"))) {
            browse(name);
        } else {
            click(name);
        }
    }
};

TEST_P(MainWindowFailureTest, ShowsAMessageAndGoesOn)
{
    const FailureCase& c = GetParam();
    field("TxtEmail")->setText(QStringLiteral("kept@example.org"));
    c.arrange(*this, *m_browser);
    m_dialogs.clear();
    if (c.asksFirst) {
        m_dialogs.queueAnswer(MessageAnswer::Yes);
    }

    act(c.action);

    ASSERT_EQ(m_dialogs.messages().size(), c.asksFirst ? 2u : 1u);
    if (c.asksFirst) {
        EXPECT_EQ(m_dialogs.messages().front().style, 48 + 4 + 256);
    }
    const auto& message = m_dialogs.messages().back();
    EXPECT_EQ(message.style, 16);
    EXPECT_EQ(message.title, QStringLiteral("Brackwen Account Management"));
    EXPECT_GT(message.text.size(), 20);
    EXPECT_TRUE(m_window->isVisible());
}

INSTANTIATE_TEST_SUITE_P(Cases, MainWindowFailureTest, ::testing::ValuesIn(kFailures),
                         [](const auto& p) { return std::string(p.param.name); });

using MainWindowRefusal = MainWindowFixture;

// A value its column cannot hold, found when the browser leaves the row: the
// move does not happen and the edit stays, in the field and in the row.
TEST_F(MainWindowRefusal, RefusedValueKeepsTheRowAndTheEdit)
{
    browse("MoveNext");
    field("TxtPlevel")->setText(QStringLiteral("high"));
    field("TxtEmail")->setText(QStringLiteral("changed@example.org"));

    browse("MoveNext");

    ASSERT_EQ(m_dialogs.messages().size(), 1u);
    EXPECT_EQ(m_dialogs.messages().front().style, 16);
    EXPECT_TRUE(m_dialogs.messages().front().text.contains(QLatin1String("high")));
    EXPECT_EQ(text("txtID"), "2");
    EXPECT_EQ(text("TxtPlevel"), "high");
    EXPECT_EQ(text("TxtEmail"), "changed@example.org");
    EXPECT_EQ(stored(2, "Email").toString(), "bob@example.org");

    // Once the value is corrected, the row is stored by the next move.
    field("TxtPlevel")->setText(QStringLiteral("5"));
    browse("MoveNext");
    EXPECT_EQ(text("txtID"), "3");
    EXPECT_EQ(stored(2, "plevel").toLongLong(), 5);
    EXPECT_EQ(stored(2, "Email").toString(), "changed@example.org");
}

// A refused value is named by its field's label and what the field takes, never
// by the column's name; the message says what to type.
TEST_F(MainWindowRefusal, RefusedValueNamesTheFieldAsTheWindowLabelsIt)
{
    const struct
    {
        const char* field;
        const char* column;
        const char* line;
    } cases[] = {
        {"TxtSignupDate", "Signdate",
         "The field \"Sign Up Date\" cannot hold \"soon\": it takes a date.\r\nType a date (such "
         "as 2026-12-13) there, or empty the field."},
        {"txttotalconnecttime", "TotalConnectTime",
         "The field \"Total Connected Time\" cannot hold \"soon\": it takes a whole "
         "number.\r\nType a whole number (such as 4) there, or empty the field."},
    };
    for (const auto& c : cases) {
        m_dialogs.clear();
        field(c.field)->setText(QStringLiteral("soon"));
        browse("MoveNext");
        ASSERT_EQ(m_dialogs.messages().size(), 1u) << c.field;
        const QString& message = m_dialogs.messages().front().text;
        EXPECT_TRUE(message.endsWith(QString::fromUtf8(c.line))) << message.toStdString();
        EXPECT_FALSE(message.contains(QString::fromLatin1(c.column))) << message.toStdString();
        field(c.field)->setText(QString());
    }
}

// A change the database refuses by its own rule (the unique index on names) is
// told in the operator's words, not in the engine's.
TEST_F(MainWindowRefusal, EngineRefusalIsToldInTheOperatorsWords)
{
    browse("MoveNext");
    field("TxtUsername")->setText(QStringLiteral("ALICE"));
    browse("MoveNext");
    ASSERT_EQ(m_dialogs.messages().size(), 1u);
    const QString& message = m_dialogs.messages().front().text;
    // Leaving the account checks the name as Save does, before the engine.
    EXPECT_EQ(message, usernameTakenMessage(1).text);
    for (const char* engine : {"constraint", "Duplicate", "AccountsByUsername", "Accounts."}) {
        EXPECT_FALSE(message.contains(QLatin1String(engine))) << message.toStdString();
    }
    EXPECT_EQ(text("txtID"), "2");
    EXPECT_EQ(text("TxtUsername"), "ALICE");
    EXPECT_EQ(stored(2, "Username").toString(), "bob");
}

// Save stores through the same conversion: a refused value is reported and the
// fields keep every edit, the defaults included.
TEST_F(MainWindowRefusal, SaveOfARefusedValueKeepsTheFields)
{
    field("txttotalconnecttime")->setText(QStringLiteral("1 hour"));
    field("txtlang")->clear();

    click("CmdUpdate");

    ASSERT_EQ(m_dialogs.messages().size(), 1u);
    EXPECT_EQ(m_dialogs.messages().front().style, 16);
    EXPECT_EQ(text("txttotalconnecttime"), "1 hour");
    EXPECT_EQ(text("txtlang"), "ENU");
    EXPECT_EQ(text("txtID"), "1");
    EXPECT_EQ(stored(1, "TotalConnectTime").toLongLong(), 120);
}

// Another program renames a new database over the file on screen: Save says
// so instead of writing into the old file, which nobody reads any more, and
// the edit stays on screen; Restock reaches the new file.
TEST_F(MainWindowRefusal, SaveIntoAFileReplacedMeanwhileIsRefused)
{
    TestDatabase newer({accountRow(QStringLiteral("carol"))}, {}, Backend::File);
    const QString beside = m_db->path() + QStringLiteral(".new");
    ASSERT_TRUE(QFile::copy(newer.path(), beside));
    ASSERT_EQ(::rename(QFile::encodeName(beside).constData(),
                       QFile::encodeName(m_db->path()).constData()),
              0);
    field("TxtEmail")->setText(QStringLiteral("kept@example.org"));

    click("CmdUpdate");

    ASSERT_EQ(m_dialogs.messages().size(), 1u);
    EXPECT_EQ(m_dialogs.messages().front().style, 16);
    EXPECT_TRUE(m_dialogs.messages().front().text.contains(QLatin1String("was replaced")))
        << m_dialogs.messages().front().text.toStdString();
    EXPECT_EQ(text("TxtEmail"), "kept@example.org");
    EXPECT_EQ(text("txtID"), "1");

    // Restock reads the file now there, once the edit may be dropped.
    m_dialogs.clear();
    m_dialogs.queueAnswer(MessageAnswer::Yes);
    click("CmdRestock");
    EXPECT_EQ(text("TxtUsername"), "carol");
    EXPECT_EQ(stored(1, "Username").toString(), "carol");
}

// An empty table: the browser bar says so, Delete reports that there is no row.
TEST_F(MainWindowRefusal, EmptyTableIsReported)
{
    openWindow({});
    for (const char* move : {"MoveFirst", "MovePrevious", "MoveNext", "MoveLast"}) {
        m_dialogs.clear();
        browse(move);
        ASSERT_EQ(m_dialogs.messages().size(), 1u) << move;
        EXPECT_EQ(m_dialogs.messages().front().title,
                  QStringLiteral("Brackwen Account Management"));
    }
    m_dialogs.clear();
    click("CmdDel");
    ASSERT_EQ(m_dialogs.messages().size(), 1u);
    EXPECT_EQ(m_dialogs.messages().front().style, 16);

    // Create New still works there.
    m_dialogs.clear();
    click("CmdAddNew");
    QTest::keyClicks(field("TxtUsername"), QStringLiteral("first"));
    field("TxtPassword")->setText(QStringLiteral("secret"));
    field("TxtEmail")->setText(QStringLiteral("first@example.org"));
    click("CmdUpdate");
    EXPECT_TRUE(m_dialogs.messages().empty());
    EXPECT_EQ(m_db->rowCount(), 1);
    EXPECT_EQ(text("txtID"), "1");
}

// Typing into the fields while no row is current is kept and reported on Save.
TEST_F(MainWindowRefusal, EditsWithoutACurrentRowAreReportedOnSave)
{
    m_browser->recordset().close();
    field("TxtUsername")->setText(QStringLiteral("orphan"));
    field("TxtPassword")->setText(QStringLiteral("secret"));
    field("TxtEmail")->setText(QStringLiteral("orphan@example.org"));
    m_dialogs.clear();

    click("CmdUpdate");

    ASSERT_EQ(m_dialogs.messages().size(), 1u);
    EXPECT_EQ(m_dialogs.messages().front().style, 16);
    EXPECT_EQ(text("TxtUsername"), "orphan");
    EXPECT_EQ(m_db->rowCount(), 3);
}

using MainWindowClosing = MainWindowFixture;

// Closing the window leaves the account on screen: its edits are stored like a
// move of the browser stores them.
TEST_F(MainWindowClosing, StoresTheEditsOfTheAccountOnScreen)
{
    browse("MoveNext");
    field("TxtEmail")->setText(QStringLiteral("closing@example.org"));

    EXPECT_TRUE(m_window->close());

    EXPECT_TRUE(m_dialogs.messages().empty());
    EXPECT_EQ(stored(2, "Email").toString(), "closing@example.org");
}

// Edits the database refuses are not dropped silently: the operator is asked,
// and "No" keeps the window with the edits while "Yes" closes without them.
TEST_F(MainWindowClosing, AsksBeforeDiscardingEditsTheDatabaseRefuses)
{
    field("TxtPlevel")->setText(QStringLiteral("high"));
    m_dialogs.queueAnswer(MessageAnswer::No);

    EXPECT_FALSE(m_window->close());

    ASSERT_EQ(m_dialogs.messages().size(), 1u);
    EXPECT_EQ(m_dialogs.messages().front().style, 48 + 4 + 256); // No is the default
    EXPECT_TRUE(m_dialogs.messages().front().text.contains(QLatin1String("high")));
    EXPECT_TRUE(m_window->isVisible());
    EXPECT_EQ(text("TxtPlevel"), "high");

    m_dialogs.queueAnswer(MessageAnswer::Yes);
    EXPECT_TRUE(m_window->close());
    EXPECT_FALSE(m_window->isVisible());
    EXPECT_EQ(stored(1, "plevel").toInt(), 1);
}

} // namespace
} // namespace brackwen::test

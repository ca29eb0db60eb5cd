#include "MainWindowFixture.h"
#include "data/Database.h"

#include <QFileInfo>
#include <QProcess>
#include <QTest>
#include <ostream>

namespace brackwen::test {
namespace {

constexpr int kConflictStyle = 48 + 3 + 512; // warning, Yes/No/Cancel, Cancel the default
const QString kChanged = QStringLiteral("was changed by another program after it was shown");
const QString kDeleted = QStringLiteral("was deleted by another program after it was shown");

// The main window on one connection, another writer on a second connection to
// the same file.
class MainWindowSecondWriter : public MainWindowFixture
{
protected:
    void SetUp() override
    {
        MainWindowFixture::SetUp();
        m_other = m_db->open();
    }

    void otherWrites(const QString& sql) { m_other->execute(sql); }

    const ScriptedDialogService::Message& onlyMessage() const
    {
        EXPECT_EQ(m_dialogs.messages().size(), 1u);
        return m_dialogs.messages().front();
    }

    std::shared_ptr<Database> m_other;
};

struct AnswerCase
{
    const char* name;
    MessageAnswer answer;
    const char* stored; // the password stored afterwards
    const char* shown;  // the password field afterwards
    bool pending;       // the edit is still pending
};

void PrintTo(const AnswerCase& c, std::ostream* os)
{
    *os << c.name;
}

class ChangedAccount : public MainWindowSecondWriter,
                       public ::testing::WithParamInterface<AnswerCase>
{
};

// The lost update: another program changes the password of the account on
// screen, the operator edits the same field and saves. The window asks; Yes
// stores the operator's password over it, No shows the stored account, Cancel
// keeps editing. The other program's change to another column is kept in every
// case.
TEST_P(ChangedAccount, SaveAsksAndFollowsTheAnswer)
{
    const AnswerCase& c = GetParam();
    otherWrites(QStringLiteral("UPDATE Accounts SET Password = 'imported', Lang = 'DEU' "
                               "WHERE ID = 1"));
    field("TxtPassword")->setText(QStringLiteral("mine"));
    m_dialogs.queueAnswer(c.answer);

    click("CmdUpdate");

    const auto& question = onlyMessage();
    EXPECT_EQ(question.style, kConflictStyle);
    EXPECT_EQ(question.title, QStringLiteral("Brackwen Account Management"));
    EXPECT_EQ(question.owner, m_window.get());
    EXPECT_TRUE(question.text.contains(QStringLiteral("The account \"alice\" ") + kChanged))
        << question.text.toStdString();
    EXPECT_TRUE(question.text.contains(QLatin1String("Password")));
    EXPECT_FALSE(question.text.contains(QLatin1String("imported"))); // never a password
    EXPECT_EQ(stored(1, "Password").toString(), c.stored);
    EXPECT_EQ(stored(1, "Lang").toString(), "DEU");
    EXPECT_EQ(text("txtID"), "1");
    EXPECT_EQ(text("TxtPassword"), c.shown);
    EXPECT_EQ(m_browser->recordset().hasPendingEdits(), c.pending);
}

INSTANTIATE_TEST_SUITE_P(
    Answers, ChangedAccount,
    ::testing::Values(
        AnswerCase{"Yes stores over it", MessageAnswer::Yes, "mine", "mine", false},
        AnswerCase{"No shows the stored account", MessageAnswer::No, "imported", "imported", false},
        AnswerCase{"Cancel keeps editing", MessageAnswer::Cancel, "imported", "mine", true}));

// Enter answers Cancel: nothing is lost either way.
TEST_F(MainWindowSecondWriter, TheDefaultAnswerKeepsEditing)
{
    otherWrites(QStringLiteral("UPDATE Accounts SET Email = 'x@example.org' WHERE ID = 1"));
    field("TxtEmail")->setText(QStringLiteral("mine@example.org"));
    click("CmdUpdate");
    EXPECT_TRUE(onlyMessage().text.contains(QLatin1String("Email (now \"x@example.org\")")));
    EXPECT_EQ(text("TxtEmail"), "mine@example.org");
    EXPECT_EQ(stored(1, "Email").toString(), "x@example.org");
}

// Leaving the account with the browser bar meets the same question: Cancel
// stays on it with the edit, Yes stores it and moves on.
TEST_F(MainWindowSecondWriter, MovingOffAChangedAccountAsks)
{
    otherWrites(QStringLiteral("UPDATE Accounts SET Email = 'x@example.org' WHERE ID = 1"));
    field("TxtEmail")->setText(QStringLiteral("mine@example.org"));

    m_dialogs.queueAnswer(MessageAnswer::Cancel);
    browse("MoveNext");
    EXPECT_EQ(text("txtID"), "1");
    EXPECT_EQ(text("TxtEmail"), "mine@example.org");

    m_dialogs.queueAnswer(MessageAnswer::Yes);
    browse("MoveNext");
    EXPECT_EQ(m_dialogs.messages().size(), 2u);
    EXPECT_EQ(text("txtID"), "2");
    EXPECT_EQ(stored(1, "Email").toString(), "mine@example.org");
}

struct DeletedCase
{
    const char* name;
    MessageAnswer answer;
    int rows;            // rows in the table afterwards
    const char* shownId; // the account shown afterwards
    const char* email;   // its e-mail field
};

void PrintTo(const DeletedCase& c, std::ostream* os)
{
    *os << c.name;
}

class DeletedAccount : public MainWindowSecondWriter,
                       public ::testing::WithParamInterface<DeletedCase>
{
};

// The account on screen was deleted by another program: Yes stores it as a new
// account with the edits, No drops the edits (Save then shows the next
// account), Cancel keeps editing.
TEST_P(DeletedAccount, SaveAsksAndFollowsTheAnswer)
{
    const DeletedCase& c = GetParam();
    otherWrites(QStringLiteral("DELETE FROM Accounts WHERE ID = 1"));
    field("TxtEmail")->setText(QStringLiteral("back@example.org"));
    m_dialogs.queueAnswer(c.answer);

    click("CmdUpdate");

    const auto& question = onlyMessage();
    EXPECT_EQ(question.style, kConflictStyle);
    EXPECT_TRUE(question.text.contains(QStringLiteral("The account \"alice\" ") + kDeleted))
        << question.text.toStdString();
    EXPECT_EQ(m_db->rowCount(), c.rows);
    EXPECT_EQ(text("txtID"), c.shownId);
    EXPECT_EQ(text("TxtEmail"), c.email);
}

INSTANTIATE_TEST_SUITE_P(
    Answers, DeletedAccount,
    ::testing::Values(
        DeletedCase{"Yes stores a new account", MessageAnswer::Yes, 3, "4", "back@example.org"},
        DeletedCase{"No drops the edits", MessageAnswer::No, 2, "2", "bob@example.org"},
        DeletedCase{"Cancel keeps editing", MessageAnswer::Cancel, 2, "1", "back@example.org"}));

// Closing meets the question too: Cancel keeps the window, No closes without
// storing.
TEST_F(MainWindowSecondWriter, ClosingOnAChangedAccountAsks)
{
    otherWrites(QStringLiteral("UPDATE Accounts SET Email = 'x@example.org' WHERE ID = 1"));
    field("TxtEmail")->setText(QStringLiteral("mine@example.org"));

    m_dialogs.queueAnswer(MessageAnswer::Cancel);
    EXPECT_FALSE(m_window->close());
    EXPECT_TRUE(m_window->isVisible());

    m_dialogs.queueAnswer(MessageAnswer::No);
    EXPECT_TRUE(m_window->close());
    EXPECT_EQ(stored(1, "Email").toString(), "x@example.org");
}

// A save that meets another program's write lock waits, then says the
// database is busy; the edits stay and the next Save stores them.
TEST_F(MainWindowSecondWriter, ABusyDatabaseIsReportedAndTheEditsStay)
{
    m_browser->recordset().database()->setBusyTimeout(50);
    field("TxtEmail")->setText(QStringLiteral("mine@example.org"));
    {
        Transaction writing(*m_other);
        // The same account: a file locks as a whole, a server by row.
        m_other->execute(QStringLiteral("UPDATE Accounts SET Lang = 'DEU' WHERE ID = 1"));
        click("CmdUpdate");
        writing.commit();
    }
    const auto& message = onlyMessage();
    EXPECT_EQ(message.style, 16);
    EXPECT_TRUE(message.text.contains(QLatin1String("busy"))) << message.text.toStdString();
    EXPECT_EQ(text("TxtEmail"), "mine@example.org");
    EXPECT_EQ(stored(1, "Email").toString(), "alice@example.org");

    m_dialogs.clear();
    click("CmdUpdate");
    EXPECT_TRUE(m_dialogs.messages().empty());
    EXPECT_EQ(stored(1, "Email").toString(), "mine@example.org");
}

// Two processes: the real command-line import changes the password of the
// account the window shows; the operator's edit of that password is not
// written over it silently.
TEST_F(MainWindowSecondWriter, TheCommandLineImportIsNotOverwritten)
{
    const QString cli = QStringLiteral(BRACKWEN_CLI_PATH);
    ASSERT_TRUE(QFileInfo(cli).isExecutable()) << "build the brackwen-cli target first";
    const QString file = m_db->filePath(QStringLiteral("sphereaccu.scp"));
    {
        QFile out(file);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write("[alice]\r\nPASSWORD=fromserver\r\n[bob]\r\n[carol]\r\n");
    }
    QProcess import;
    import.start(cli, {QStringLiteral("import"), m_db->path(), file});
    ASSERT_TRUE(import.waitForFinished(60000));
    ASSERT_EQ(import.exitCode(), 0) << import.readAllStandardError().toStdString();
    ASSERT_EQ(stored(1, "Password").toString(), "fromserver");
    EXPECT_EQ(text("TxtPassword"), "secret"); // the window still shows what it read

    field("TxtPassword")->setText(QStringLiteral("operator"));
    m_dialogs.queueAnswer(MessageAnswer::Cancel);
    click("CmdUpdate");
    EXPECT_TRUE(onlyMessage().text.contains(kChanged));
    EXPECT_EQ(stored(1, "Password").toString(), "fromserver");

    m_dialogs.queueAnswer(MessageAnswer::Yes);
    click("CmdUpdate");
    EXPECT_EQ(stored(1, "Password").toString(), "operator");
    EXPECT_EQ(stored(1, "ustatus").toLongLong(), 1); // the import's status is kept
}

} // namespace
} // namespace brackwen::test

#include "AppFixture.h"
#include "data/Database.h"
#include "query/QueryBuilder.h"
#include "search/FrmSearch.h"
#include "support/MariaDbServer.h"

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QTest>

namespace brackwen::test {
namespace {

// The program on one database: every window goes through one session of it.
class SessionTest : public AppFixture
{
protected:
    QPushButton* mainButton(const char* name) const
    {
        return mainWindow()->findChild<QPushButton*>(QString::fromLatin1(name));
    }
    QLineEdit* mainField(const char* name) const
    {
        return mainWindow()->findChild<QLineEdit*>(QString::fromLatin1(name));
    }

    // Finds accounts by name with the search dialog, answering the message
    // of the number of hits.
    void searchByName(const QString& name)
    {
        mainButton("CmdSearch")->click();
        FrmSearch* search = m_app->searchDialog();
        ASSERT_NE(search, nullptr);
        search->findChild<QLineEdit*>(QStringLiteral("Txtkeyword"))->setText(name);
        search->findChild<QComboBox*>(QStringLiteral("cbomethod"))
            ->setCurrentIndex(QueryBuilder::Name);
        m_dialogs.queueAnswer(MessageAnswer::Ok);
        search->findChild<QPushButton*>(QStringLiteral("cmdfind"))->click();
    }

    // The failures shown so far (critical messages).
    std::vector<QString> failures() const
    {
        std::vector<QString> texts;
        for (const auto& message : m_dialogs.messages()) {
            if ((message.style & MessageStyle::IconMask) == MessageStyle::Critical) {
                texts.push_back(message.text);
            }
        }
        return texts;
    }
};

// A job renames a new database file over the open one. Restock reads the new
// file, and a search then runs on it too: a hit is shown as the account it is
// in the file now there, never as whatever holds its ID there.
TEST_F(SessionTest, AReplacedFileIsReadAfterRestockByTheBrowserAndTheSearchAlike)
{
    TestDatabase db({accountRow(QStringLiteral("alice")), accountRow(QStringLiteral("bob")),
                     accountRow(QStringLiteral("carol"))},
                    std::nullopt, Backend::File);
    openDatabase(db);
    searchByName(QStringLiteral("bob"));
    ASSERT_EQ(mainText("TxtUsername"), "bob");

    // The same IDs for other accounts: bob is ID 3 in the new file.
    TestDatabase other({accountRow(QStringLiteral("zed")), accountRow(QStringLiteral("yan")),
                        accountRow(QStringLiteral("bob"))},
                       std::nullopt, Backend::File);
    ASSERT_EQ(::rename(QFile::encodeName(other.path()).constData(),
                       QFile::encodeName(db.path()).constData()),
              0);

    mainButton("CmdRestock")->click();
    EXPECT_EQ(mainText("TxtUsername"), "zed");
    searchByName(QStringLiteral("bob"));
    EXPECT_EQ(mainText("TxtUsername"), "bob");
    EXPECT_EQ(mainText("txtID"), "3");

    // Stepping on from hits read before the file was replaced reads the
    // accounts of the new file first: the account shown is the one the step
    // names.
    FrmSearch* search = m_app->searchDialog();
    search->findChild<QPushButton*>(QStringLiteral("CmdFindNext"))->click();
    EXPECT_EQ(mainText("TxtUsername"), "bob");
    EXPECT_TRUE(failures().empty()) << failures().front().toStdString();
}

// The server closes the window's connection (a restart, an idle timeout):
// Save, Restock and a search go on without restarting the program, and the
// edits on screen are kept and stored.
TEST_F(SessionTest, AServerConnectionClosedUnderTheWindowIsMadeAnew)
{
    TestDatabase db({accountRow(QStringLiteral("alice")), accountRow(QStringLiteral("bob")),
                     accountRow(QStringLiteral("carol"))},
                    std::nullopt, Backend::Server);
    openDatabase(db);
    const auto dropConnections = [&db] {
        return MariaDbServer::shared().dropConnectionsTo(db.server()->name());
    };

    mainField("TxtEmail")->setText(QStringLiteral("mine@example.org"));
    ASSERT_GE(dropConnections(), 1);
    mainButton("CmdUpdate")->click();
    EXPECT_TRUE(failures().empty()) << failures().front().toStdString();
    EXPECT_EQ(db.rows().front().value(QStringLiteral("Email")).toString(), "mine@example.org");
    EXPECT_EQ(mainText("TxtEmail"), "mine@example.org");

    ASSERT_GE(dropConnections(), 1);
    db.open()->execute(QStringLiteral("UPDATE Accounts SET Lang = 'DEU' WHERE ID = 1"));
    mainButton("CmdRestock")->click();
    EXPECT_TRUE(failures().empty()) << failures().front().toStdString();
    EXPECT_EQ(mainText("txtlang"), "DEU");

    ASSERT_GE(dropConnections(), 1);
    searchByName(QStringLiteral("carol"));
    EXPECT_TRUE(failures().empty()) << failures().front().toStdString();
    EXPECT_EQ(mainText("TxtUsername"), "carol");

    // An edit typed before the loss is stored by the move that leaves it.
    mainField("txtlastip")->setText(QStringLiteral("192.0.2.9"));
    ASSERT_GE(dropConnections(), 1);
    mainWindow()->moveFirst();
    EXPECT_TRUE(failures().empty()) << failures().front().toStdString();
    EXPECT_EQ(db.rows().back().value(QStringLiteral("LastIP")).toString(), "192.0.2.9");
}

} // namespace
} // namespace brackwen::test

/*
 * Tests bringOverAccessFile(), which asks the user through the dialog service and then copies an
 * Access file into a new database next to it. The fixture writes a Jet 3 file of 40 accounts into
 * a temporary folder. Each test queues answers and file choices on ScriptedDialogService before
 * the call, then checks the result, the messages in the order they were shown, and which files the
 * folder still holds.
 */
#include "AccessFixtures.h"
#include "data/Database.h"
#include "exchange/AccessBringOver.h"
#include "support/ScriptedDialogService.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace brackwen {
namespace {

using test::JetFileOptions;
using test::JetVersion;
using test::ScriptedDialogService;

// Open Database given an Access file: the question, the copy, the report.
class AccessNewFileWindow : public ::testing::Test
{
protected:
    // The source is always Jet 3 with 40 rows, and its name has a space in it. The success test
    // expects the new database as "Old Accounts.db" in the same folder.
    QString writeSource(const QString& password = {})
    {
        const QString path = m_dir.filePath(QStringLiteral("Old Accounts.mdb"));
        JetFileOptions options;
        options.version = JetVersion::Jet3;
        options.password = password;
        test::writeJetFile(path, test::accountCases(JetVersion::Jet3, 40), options);
        return path;
    }
    QStringList files() const
    {
        // Hidden files are listed too, sorted by name, so any hidden leftover of a failed copy
        // would show up in the comparison.
        return QDir(m_dir.path()).entryList(QDir::Files | QDir::Hidden, QDir::Name);
    }
    QTemporaryDir m_dir;
    ScriptedDialogService m_dialogs;
};

TEST_F(AccessNewFileWindow, BringsTheAccountsBesideTheFileAndReportsThem)
{
    const QString source = writeSource(QStringLiteral("pass;word"));
    // The Yes answers the first message, which names the Jet version. The second message is the
    // report counting the accounts brought over.
    m_dialogs.queueAnswer(MessageAnswer::Yes);

    const std::optional<BroughtOver> made =
        bringOverAccessFile(m_dialogs, nullptr, source, QStringLiteral("pass;word"));

    ASSERT_TRUE(made);
    EXPECT_EQ(made->path, m_dir.filePath(QStringLiteral("Old Accounts.db")));
    ASSERT_EQ(m_dialogs.messages().size(), 2u);
    EXPECT_TRUE(m_dialogs.messages()[0].text.contains(QStringLiteral("Jet 3 (Access 97)")));
    EXPECT_TRUE(m_dialogs.messages()[1].text.contains(QStringLiteral("Brought over 40 of 40")))
        << m_dialogs.messages()[1].text.toStdString();
    // The new database opens with the password that was typed.
    EXPECT_EQ(test::storedAccounts(*Database::open(made->path, made->password)).size(), 40u);
}

TEST_F(AccessNewFileWindow, AWrongPasswordOrAnExistingTargetMakesNoFile)
{
    const QString source = writeSource(QStringLiteral("Secret"));
    // The password check is case-sensitive: "secret" is refused for "Secret", and only the one
    // message is shown.
    EXPECT_FALSE(bringOverAccessFile(m_dialogs, nullptr, source, QStringLiteral("secret")));
    ASSERT_EQ(m_dialogs.messages().size(), 1u);
    EXPECT_TRUE(m_dialogs.messages()[0].text.contains(QStringLiteral("not the database password")));

    QFile taken(m_dir.filePath(QStringLiteral("taken.db")));
    ASSERT_TRUE(taken.open(QIODevice::WriteOnly));
    taken.close();
    // Answering No leads to the file chooser. It then returns the existing taken.db, which must be
    // refused with an "exists already" message.
    m_dialogs.queueAnswer(MessageAnswer::No);
    m_dialogs.queueFile(taken.fileName());
    EXPECT_FALSE(bringOverAccessFile(m_dialogs, nullptr, source, QStringLiteral("Secret")));
    EXPECT_TRUE(m_dialogs.messages().back().text.contains(QStringLiteral("exists already")));
    // Neither refused run leaves a new file, and the existing taken.db is still there.
    EXPECT_EQ(files(),
              (QStringList{QStringLiteral("Old Accounts.mdb"), QStringLiteral("taken.db")}));
}

} // namespace
} // namespace brackwen

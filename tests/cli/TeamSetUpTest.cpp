// The README's set-up of a shared database, followed as written on the test
// run's MariaDB server: its SQL statements and its copy command in their
// order, then the users at work. Only names, passwords and the server's
// address are the test's own.
#include "cli/CommandLine.h"
#include "data/Database.h"
#include "data/DatabaseError.h"
#include "support/CommandRun.h"
#include "support/ExchangeTestFiles.h"
#include "support/MariaDbServer.h"
#include "support/TestDatabase.h"

#include <QFile>
#include <QRegularExpression>
#include <gtest/gtest.h>
#include <optional>

using namespace brackwen;
using namespace brackwen::test;

namespace {

const QString kPassword = QStringLiteral("Team-pass-1");
const QString kSourcePassword = QStringLiteral("source-pass");

// A code block of the section: SQL statements, or shell lines.
struct Block
{
    bool sql = false;
    QStringList lines;
};

// The code blocks of the README's section on sharing the database, in order.
std::vector<Block> teamSetUpBlocks()
{
    QFile readme(QStringLiteral(BRACKWEN_README));
    EXPECT_TRUE(readme.open(QIODevice::ReadOnly)) << BRACKWEN_README;
    std::vector<Block> blocks;
    bool inSection = false;
    std::optional<Block> block;
    for (const QString& raw : QString::fromUtf8(readme.readAll()).split(u'\n')) {
        const QString line = raw.trimmed();
        if (line.startsWith(QLatin1String("## "))) {
            inSection = line == u"## Sharing the database with a team";
        } else if (inSection && line.startsWith(QLatin1String("```"))) {
            if (block) {
                blocks.push_back(*block);
                block.reset();
            } else {
                block = Block{line == u"```sql", {}};
            }
        } else if (block) {
            block->lines << line;
        }
    }
    return blocks;
}

// The statements of a block of SQL, without their comments.
QStringList statementsOf(const Block& block)
{
    QStringList statements;
    QString statement;
    for (const QString& line : block.lines) {
        if (line.isEmpty() || line.startsWith(QLatin1String("--"))) {
            continue;
        }
        statement += (statement.isEmpty() ? QString() : QStringLiteral(" ")) + line;
        if (statement.endsWith(u';')) {
            statement.chop(1);
            statements << statement;
            statement.clear();
        }
    }
    return statements;
}

// The shell lines of a block, each continued line joined to the one before.
QStringList commandsOf(const Block& block)
{
    QStringList commands;
    QString command;
    for (const QString& line : block.lines) {
        command += line;
        if (command.endsWith(u'\\')) {
            command.chop(1);
            continue;
        }
        commands << command.simplified();
        command.clear();
    }
    return commands;
}

// The README's names, put in the test's own.
struct Names
{
    QString database = MariaDbServer::uniqueName(QStringLiteral("shard"));
    QString editor = MariaDbServer::uniqueName(QStringLiteral("editor"));
    QString viewer = MariaDbServer::uniqueName(QStringLiteral("viewer"));

    QString in(QString text) const
    {
        text.replace(QRegularExpression(QStringLiteral("\\bshard\\b")), database);
        text.replace(QRegularExpression(QStringLiteral("\\beditor\\b")), editor);
        text.replace(QRegularExpression(QStringLiteral("\\bviewer\\b")), viewer);
        text.replace(QStringLiteral("'...'"), MariaDbServer::quoted(kPassword));
        text.replace(QStringLiteral("db.example.org"),
                     QStringLiteral("127.0.0.1:%1").arg(MariaDbServer::shared().port()));
        return text;
    }
    QString address(const QString& user) const
    {
        return QStringLiteral("mariadb://%1@127.0.0.1:%2/%3")
            .arg(user)
            .arg(MariaDbServer::shared().port())
            .arg(database);
    }
};

using Outcome = CommandOutcome;

// Runs the command line with BRACKWEN_DB_PASSWORD, or for copy the source's
// and the target's variables, set as the command's line sets them.
Outcome run(const QStringList& arguments, const QStringList& variables)
{
    return runCommand(arguments, [&variables](CommandLineIo& io, Outcome&) {
        for (const QString& variable : variables) {
            const QString value = variable.section(u'=', 1);
            if (variable.startsWith(QLatin1String("BRACKWEN_SOURCE_PASSWORD="))) {
                io.sourcePassword = value;
            } else if (variable.startsWith(QLatin1String("BRACKWEN_TARGET_PASSWORD="))) {
                io.targetPassword = value;
            } else if (variable.startsWith(QLatin1String("BRACKWEN_DB_PASSWORD="))) {
                io.environmentPassword = value;
            }
        }
    });
}

// Drops what the README's statements made on the server.
struct DroppedAtTheEnd
{
    const Names& names;
    ~DroppedAtTheEnd()
    {
        try {
            MariaDbServer::shared().administer(
                {QStringLiteral("DROP DATABASE IF EXISTS %1").arg(names.database),
                 QStringLiteral("DROP USER IF EXISTS '%1'@'%'").arg(names.editor),
                 QStringLiteral("DROP USER IF EXISTS '%1'@'%'").arg(names.viewer)});
        } catch (const std::exception&) {
        }
    }
};

TEST(TeamSetUp, TheReadmesStepsWorkInTheOrderWritten)
{
    MariaDbServer& server = MariaDbServer::shared();
    const Names names;
    const DroppedAtTheEnd dropped{names};
    TestDatabase source({accountRow(QStringLiteral("alice")), accountRow(QStringLiteral("bob"))},
                        kSourcePassword, Backend::File);

    int statements = 0;
    int copies = 0;
    for (const Block& block : teamSetUpBlocks()) {
        if (block.sql) {
            for (const QString& statement : statementsOf(block)) {
                SCOPED_TRACE(statement.toStdString());
                EXPECT_NO_THROW(server.administer({names.in(statement)}));
                ++statements;
            }
            continue;
        }
        for (const QString& command : commandsOf(block)) {
            // The first copy onto the server: the accounts of a file go over.
            const qsizetype at = command.indexOf(QLatin1String("brackwen-cli copy "));
            if (at < 0 || copies > 0) {
                continue;
            }
            QStringList variables = command.left(at).split(u' ', Qt::SkipEmptyParts);
            for (QString& variable : variables) {
                variable.replace(QStringLiteral("BRACKWEN_SOURCE_PASSWORD=..."),
                                 QStringLiteral("BRACKWEN_SOURCE_PASSWORD=") + kSourcePassword);
                variable.replace(QStringLiteral("BRACKWEN_TARGET_PASSWORD=..."),
                                 QStringLiteral("BRACKWEN_TARGET_PASSWORD=") + kPassword);
            }
            QStringList arguments = names.in(command.mid(at + 13)).split(u' ');
            ASSERT_EQ(arguments.size(), 3) << command.toStdString();
            arguments[1] = source.path();
            SCOPED_TRACE(command.toStdString());
            const Outcome copied = run(arguments, variables);
            EXPECT_EQ(copied.code, ExitCode::Success) << copied.err.toStdString();
            ++copies;
        }
    }
    ASSERT_GE(statements, 5);
    ASSERT_EQ(copies, 1);

    // An editor changes, adds and deletes accounts.
    const std::shared_ptr<Database> editor = Database::open(names.address(names.editor), kPassword);
    editor->execute(QStringLiteral("UPDATE Accounts SET Email = ? WHERE Username = ?"),
                    {QStringLiteral("new@example.org"), QStringLiteral("alice")});
    TestDatabase::insert(*editor, accountRow(QStringLiteral("carol")));
    editor->execute(QStringLiteral("DELETE FROM Accounts WHERE Username = ?"),
                    {QStringLiteral("bob")});
    // A viewer exports them, and may change nothing.
    const QString exported = source.filePath(QStringLiteral("sphereacct.scp"));
    const Outcome export_ = run({QStringLiteral("export"), names.address(names.viewer), exported},
                                {QStringLiteral("BRACKWEN_DB_PASSWORD=") + kPassword});
    EXPECT_EQ(export_.code, ExitCode::Success) << export_.err.toStdString();
    const QByteArray file = readFile(exported);
    EXPECT_TRUE(file.contains("[alice]\r\nPassword=secret\r\nEmail=new@example.org\r\n"));
    EXPECT_TRUE(file.contains("[carol]"));
    EXPECT_FALSE(file.contains("[bob]"));
    const std::shared_ptr<Database> viewer = Database::open(names.address(names.viewer), kPassword);
    try {
        viewer->execute(QStringLiteral("DELETE FROM Accounts"));
        ADD_FAILURE() << "the viewer deleted accounts";
    } catch (const DatabaseError& error) {
        EXPECT_EQ(error.code(), DatabaseError::Code::RightMissing) << error.message().toStdString();
    }
}

} // namespace

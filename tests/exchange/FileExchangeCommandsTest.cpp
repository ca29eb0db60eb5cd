/*
 * Tests the export, import and preview commands the way the window calls them. Each command asks a
 * scripted dialog service for a file and works through a DataSource browser that is bound to a
 * test database of three accounts. Each test queues the chooser's answer first, with nullopt
 * standing for a cancel, and then calls the command. It then checks the recorded choosers and
 * messages, the database rows, the browser's record set and the files beside the database. A
 * failure is expected to reach the user as exactly one message.
 */
#include "exchange/FileExchangeCommands.h"

#include "data/DataSource.h"
#include "data/SessionRegistry.h"
#include "support/ExchangeTestFiles.h"
#include "support/ScriptedDialogService.h"
#include "support/TestDatabase.h"

#include <QDir>
#include <QFileInfo>
#include <gtest/gtest.h>

using namespace brackwen;
using namespace brackwen::test;

namespace {

// The filter every file chooser is expected to get, whether it saves or opens.
const QString kFilter = QStringLiteral("SPHERE Account File (*.SCP)|*.scp");

class FileExchangeCommands : public ::testing::Test
{
protected:
    // The three accounts get IDs 1 to 3 in this order, as the preview's "update ID 1 (alice)"
    // shows.
    FileExchangeCommands()
        : db({accountRow(QStringLiteral("alice"), QStringLiteral("pw"), 2, 7),
              accountRow(QStringLiteral("bob"), QStringLiteral("pw"), 3, 5),
              accountRow(QStringLiteral("carol"), QStringLiteral("pw"), 4, 8)}),
          browser(registry)
    {
        browser.setConnectionString(db.connectionString());
        browser.setRecordSource(QStringLiteral("Accounts"));
        // Opens the browser's record set on its first row, which the tests later see as
        // absolutePosition 1.
        browser.refresh();
    }

    // Fails unless exactly one message was shown and it carries the failure style, the application
    // title and the given text.
    void expectOneFailure(const QString& part)
    {
        ASSERT_EQ(dialogs.messages().size(), 1u);
        const auto& message = dialogs.messages().front();
        EXPECT_EQ(message.style, 16);
        EXPECT_EQ(message.title, QStringLiteral("Brackwen Account Management"));
        EXPECT_TRUE(message.text.contains(part)) << message.text.toStdString();
    }

    // Members are built in the order they are declared, so registry exists before browser is
    // constructed with it.
    TestDatabase db;
    SessionRegistry registry;
    DataSource browser;
    ScriptedDialogService dialogs;
};

TEST_F(FileExchangeCommands, ExportAsksForAFileToSaveAndEndsWithoutEffectOnCancel)
{
    // nullopt is the user cancelling the chooser.
    dialogs.queueFile(std::nullopt);
    exportAccountFileCommand(nullptr, dialogs, browser);
    ASSERT_EQ(dialogs.choosers().size(), 1u);
    EXPECT_TRUE(dialogs.choosers()[0].save);
    EXPECT_EQ(dialogs.choosers()[0].filter, kFilter);
    EXPECT_TRUE(dialogs.messages().empty());
    // A cancelled export does not move the browser off its first row.
    EXPECT_EQ(browser.recordset().absolutePosition(), 1);
    EXPECT_TRUE(db.filesBeside().isEmpty());
}

TEST_F(FileExchangeCommands, ExportWritesTheFileSilentlyAndLeavesTheBrowserOnTheLastRow)
{
    const QString path = db.filePath(QStringLiteral("out.scp"));
    dialogs.queueFile(path);
    exportAccountFileCommand(nullptr, dialogs, browser);
    EXPECT_TRUE(dialogs.messages().empty());
    const QByteArray file = readFile(path);
    EXPECT_TRUE(file.contains("[alice]") && file.contains("[bob]") && file.contains("[carol]"));
    // The export walks the browser's own record set and leaves it on the last of the three rows.
    EXPECT_EQ(browser.recordset().absolutePosition(), 3);
}

// The walk of an export tells the bound fields of the row it ends on, once,
// not of each row it passes; also when the accounts are refused at its end.
TEST_F(FileExchangeCommands, ExportTellsTheFieldsOnceOfTheRowItEndsOn)
{
    std::vector<QString> told;
    QObject::connect(&browser, &DataSource::currentRowChanged, &browser,
                     [&] { told.push_back(browser.recordset().value(u"Username").toString()); });
    dialogs.queueFile(db.filePath(QStringLiteral("out.scp")));
    exportAccountFileCommand(nullptr, dialogs, browser);
    // One announcement, for carol, the last row; alice and bob are passed over silently.
    EXPECT_EQ(told, std::vector<QString>{QStringLiteral("carol")});
    EXPECT_TRUE(dialogs.messages().empty());

    // A fourth, last row whose password has a line break, so the second export is refused at its
    // end.
    db.insert(accountRow(QStringLiteral("multi"), QStringLiteral("line\nbreak")));
    browser.refresh();
    told.clear();
    dialogs.queueFile(db.filePath(QStringLiteral("refused.scp")));
    exportAccountFileCommand(nullptr, dialogs, browser);
    EXPECT_EQ(told, std::vector<QString>{QStringLiteral("multi")});
    // The message names the refused account and its column.
    expectOneFailure(QStringLiteral("multi: Password"));
}

TEST_F(FileExchangeCommands, ExportShowsAFailure)
{
    // A folder is not a file the export can write, and the message shows its path in native
    // separators.
    dialogs.queueFile(db.folder());
    exportAccountFileCommand(nullptr, dialogs, browser);
    expectOneFailure(QDir::toNativeSeparators(db.folder()));
}

TEST_F(FileExchangeCommands, ImportAsksForAFileToOpenAndEndsWithoutEffectOnCancel)
{
    const auto before = db.rows();
    dialogs.queueFile(std::nullopt);
    importAccountFileCommand(nullptr, dialogs, browser);
    ASSERT_EQ(dialogs.choosers().size(), 1u);
    // save is false, so the chooser opens an existing file rather than saving one.
    EXPECT_FALSE(dialogs.choosers()[0].save);
    EXPECT_EQ(dialogs.choosers()[0].filter, kFilter);
    EXPECT_TRUE(dialogs.messages().empty());
    EXPECT_EQ(db.rows(), before);
}

TEST_F(FileExchangeCommands, ImportMergesSilentlyAndReloadsTheBrowserOnTheFirstRow)
{
    // Moved off the first row so the test can see that the import reloads the browser onto it.
    browser.recordset().moveLast();
    const QString path = db.filePath(QStringLiteral("in.scp"));
    // Updates alice and adds dave; the test expects PLEVEL=Admin to be stored as plevel 6.
    writeFile(path, "[alice]\nPLEVEL=Admin\n[dave]\nPASSWORD=new\n");
    dialogs.queueFile(path);
    importAccountFileCommand(nullptr, dialogs, browser);
    EXPECT_TRUE(dialogs.messages().empty());
    RecordSet& rows = browser.recordset();
    ASSERT_TRUE(rows.isOpen());
    // Three old accounts plus dave; the reload puts the browser back on alice, the first row.
    EXPECT_EQ(rows.recordCount(), 4);
    EXPECT_EQ(rows.absolutePosition(), 1);
    EXPECT_EQ(rows.value(u"plevel"), 6);
    EXPECT_EQ(rows.value(u"ustatus"), 1);
    // The reloaded record set must still move and take an edit.
    rows.moveNext(); // the browser can move and save again
    rows.setValue(u"Lang", QStringLiteral("DEU"));
    rows.update();
}

TEST_F(FileExchangeCommands, ImportListsTheSkippedAccountsInOneMessage)
{
    const QString path = db.filePath(QStringLiteral("in.scp"));
    writeFile(path, "[alice]\n[bad]\nTOTALCONNECTTIME=never\n[carol]\n");
    dialogs.queueFile(path);
    importAccountFileCommand(nullptr, dialogs, browser);
    // Each skipped account comes on a line of its own as "name (line n): reason", after a CRLF.
    expectOneFailure(QStringLiteral("\r\nbad (line 2): "));
    EXPECT_TRUE(dialogs.messages().front().text.contains(QStringLiteral("never")));
    // Nothing new was added, since alice and carol already existed and bad was skipped.
    EXPECT_EQ(browser.recordset().recordCount(), 3);
    EXPECT_EQ(browser.recordset().value(u"ustatus"), 1); // alice, stored
}

TEST_F(FileExchangeCommands, ImportOfAFileThatIsNotTextChangesNothingAndSaysWhy)
{
    const auto before = db.rows();
    const QString path = db.filePath(QStringLiteral("garbage.scp"));
    // The length is given so that the NUL bytes stay in the 11-byte file.
    writeFile(path, QByteArray("[alice]\0\0\0\x01", 11));
    dialogs.queueFile(path);
    importAccountFileCommand(nullptr, dialogs, browser);
    expectOneFailure(QStringLiteral("not an account file"));
    EXPECT_EQ(db.rows(), before);
    // A refused import leaves the browser's record set open.
    EXPECT_TRUE(browser.recordset().isOpen());
}

TEST_F(FileExchangeCommands, ImportOfAFileThatNamesNoAccountChangesNothingAndSaysSo)
{
    const auto before = db.rows();
    const QString path = db.filePath(QStringLiteral("empty.scp"));
    // A comment line alone names no account, so the import refuses the file.
    writeFile(path, "// SphereServer Shard accounts file\r\n");
    dialogs.queueFile(path);
    importAccountFileCommand(nullptr, dialogs, browser);
    expectOneFailure(QStringLiteral("The file names no account; nothing was changed."));
    EXPECT_EQ(db.rows(), before);
    EXPECT_EQ(browser.recordset().recordCount(), 3);
}

// The closing message of an import that passed over sections lists the merged
// names too and says where the database from before the import is.
TEST_F(FileExchangeCommands, ImportMessageNamesMergedAccountsAndTheCopy)
{
    const QString path = db.filePath(QStringLiteral("in.scp"));
    writeFile(path, "[Alice]\nPLEVEL=5\n[bad]\nPLEVEL=x\n[ALICE]\nPLEVEL=6\n");
    dialogs.queueFile(path);
    importAccountFileCommand(nullptr, dialogs, browser);
    expectOneFailure(QStringLiteral("\r\nbad (line 3): "));
    const QStringList lines = dialogs.messages().front().text.split(QStringLiteral("\r\n"));
    // The five lines are the skip heading, the bad line, the merge heading, the Alice line and the
    // copy's path.
    ASSERT_EQ(lines.size(), 5);
    EXPECT_EQ(lines[0], QStringLiteral("The account file was imported, but 1 of its accounts were "
                                       "skipped:"));
    EXPECT_EQ(lines[2], QStringLiteral("1 sections name an account that the file names again "
                                       "later; only the later section of each was stored:"));
    EXPECT_TRUE(lines[3].startsWith(QStringLiteral("Alice (line 1): ")));
    EXPECT_EQ(lines[4],
              QStringLiteral("The database as it was before the import is in \"%1\".")
                  .arg(QDir::toNativeSeparators(db.path() + QStringLiteral(".before-import"))));
    // The later section wins: the account is stored as ALICE with plevel 6.
    EXPECT_EQ(byName(db.rows(), QStringLiteral("ALICE")).value(QStringLiteral("plevel")), 6);
}

TEST_F(FileExchangeCommands, ImportWithoutAConnectedBrowserSaysSo)
{
    // A browser with no connection string, so the import has no database to work on.
    DataSource unconnected(registry);
    const QString path = db.filePath(QStringLiteral("in.scp"));
    writeFile(path, "[alice]\n");
    dialogs.queueFile(path);
    importAccountFileCommand(nullptr, dialogs, unconnected);
    ASSERT_EQ(dialogs.messages().size(), 1u);
    EXPECT_EQ(dialogs.messages().front().style, 16);
}

// Preview Import runs the import as a dry run: it gives what the import would
// do, line by line, and the database, the browser and the files beside the
// database stay as they were.
TEST_F(FileExchangeCommands, PreviewTellsWhatTheImportWouldDoAndChangesNothing)
{
    const QString path = db.filePath(QStringLiteral("in.scp"));
    writeFile(path, "[alice]\r\nPLEVEL=GM\r\n[dave]\r\n[eve]\r\nPLEVEL=Wizard\r\n");
    // The browser is moved to row 2 so the test can see that the preview keeps it there.
    browser.recordset().moveNext();
    const auto before = db.rows();
    dialogs.queueFile(path);

    const std::optional<ImportPreview> preview = previewImportCommand(nullptr, dialogs, browser);

    ASSERT_TRUE(preview.has_value());
    EXPECT_TRUE(dialogs.messages().empty());
    ASSERT_EQ(dialogs.choosers().size(), 1u);
    EXPECT_FALSE(dialogs.choosers()[0].save);
    EXPECT_EQ(dialogs.choosers()[0].filter, kFilter);
    EXPECT_EQ(preview->file, path);
    EXPECT_EQ(preview->lines,
              (QStringList{"create dave", "update ID 1 (alice)", "inactive ID 2 (bob)",
                           "inactive ID 3 (carol)",
                           "skip eve (line 4): Column plevel cannot hold the value \"Wizard\": it "
                           "takes a whole number."}));
    // The counts follow from the lines above: dave created, alice updated, bob and carol marked
    // inactive, eve skipped, and no merge.
    EXPECT_EQ(preview->summary,
              "Dry run, nothing was changed: the import would create 1, update 1, mark 2 Inactive "
              "(not named by the file), skip 1 and merge 0 accounts.");
    EXPECT_EQ(db.rows(), before);
    // A dry run makes no copy of the database beside it.
    EXPECT_EQ(db.filesBeside(), QStringList{"in.scp"});
    EXPECT_TRUE(browser.recordset().isOpen());
    EXPECT_EQ(browser.recordset().absolutePosition(), 2);
}

TEST_F(FileExchangeCommands, PreviewEndsWithoutEffectOnCancelAndShowsARefusal)
{
    // A cancelled chooser gives no preview and shows no message.
    dialogs.queueFile(std::nullopt);
    EXPECT_FALSE(previewImportCommand(nullptr, dialogs, browser).has_value());
    EXPECT_TRUE(dialogs.messages().empty());

    const QString path = db.filePath(QStringLiteral("empty.scp"));
    // An empty file names no account; the refusal is shown as the one message, and no preview is
    // returned.
    writeFile(path, "");
    dialogs.queueFile(path);
    EXPECT_FALSE(previewImportCommand(nullptr, dialogs, browser).has_value());
    expectOneFailure(QStringLiteral("The file names no account; nothing was changed."));
}

} // namespace

#include "MainWindowFixture.h"
#include "exchange/FrmImportPreview.h"
#include "support/ExchangeTestFiles.h"

#include <QAction>
#include <QDialogButtonBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

namespace brackwen::test {
namespace {

// File > "Preview Import..." shows what an import of the chosen file would do
// in a window of its own, and changes nothing: not the database, not the
// account on screen with its edits.
TEST_F(MainWindowFixture, PreviewImportShowsTheDryRunAndChangesNothing)
{
    const QString path = m_db->filePath(QStringLiteral("in.scp"));
    writeFile(path, "[alice]\r\n[dave]\r\n");
    browse("MoveNext");
    field("TxtEmail")->setText(QStringLiteral("edited@example.org"));
    const auto before = m_db->rows();
    m_dialogs.queueFile(path);

    auto* entry = m_window->findChild<QAction*>(QStringLiteral("MnuFileInputPreview"));
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->text(), "Preview Import...");
    entry->trigger();

    auto* preview = m_window->findChild<FrmImportPreview*>(QStringLiteral("FrmImportPreview"));
    ASSERT_NE(preview, nullptr);
    EXPECT_TRUE(preview->isVisible());
    EXPECT_FALSE(preview->isModal());
    EXPECT_EQ(preview->windowTitle(), "Preview Import");
    EXPECT_EQ(preview->text(), "create dave\n"
                               "update ID 1 (alice)\n"
                               "inactive ID 2 (bob)\n"
                               "inactive ID 3 (carol)\n"
                               "Dry run, nothing was changed: the import would create 1, update "
                               "1, mark 2 Inactive (not named by the file), skip 0 and merge 0 "
                               "accounts.");
    EXPECT_TRUE(m_dialogs.messages().empty());
    EXPECT_EQ(m_db->rows(), before);
    EXPECT_EQ(m_db->filesBeside(), QStringList{"in.scp"});
    EXPECT_EQ(text("txtID"), "2");
    EXPECT_EQ(text("TxtEmail"), "edited@example.org");

    // Close closes it; the edit is still there to be saved.
    QSignalSpy destroyed(preview, &QObject::destroyed);
    auto* buttons = preview->findChild<QDialogButtonBox*>(QStringLiteral("Buttons"));
    ASSERT_NE(buttons, nullptr);
    QTest::mouseClick(buttons->button(QDialogButtonBox::Close), Qt::LeftButton);
    EXPECT_TRUE(QTest::qWaitFor([&] { return destroyed.count() == 1; }));
    click("CmdUpdate");
    EXPECT_EQ(stored(2, "Email").toString(), "edited@example.org");
}

} // namespace
} // namespace brackwen::test

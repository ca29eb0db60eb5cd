/*
 * Drives the whole Application through its windows the way a user would, with a fixed clock and
 * scripted dialogs. SetUp() builds and starts the program, which shows its Open Database dialog.
 * Helpers find widgets by object name, type into them, click, and then call settle() so windows
 * closed by the click are really gone before the next lookup. TearDown() destroys the program
 * first and then settles, so no deferred deletion carries over into the next test.
 */
#include "AppFixture.h"

#include "data/DataSource.h"

#include <QAction>
#include <QCoreApplication>
#include <QTest>

namespace brackwen::test {

void AppFixture::SetUp()
{
    // A default QLocale() is the program's current default locale.
    m_app = std::make_unique<Application>(m_dialogs, m_clock, QLocale());
    m_app->start();
}

void AppFixture::TearDown()
{
    m_app.reset();
    settle();
}

void AppFixture::settle()
{
    // processEvents() does not deliver DeferredDelete events, so the deleteLater() deletions have
    // to be sent explicitly first.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
}

QLineEdit* AppFixture::dialogField(const char* name) const
{
    // EXPECT_NE records the failure without stopping, and nullptr is returned so callers can
    // ASSERT on it.
    EXPECT_NE(dialog(), nullptr);
    return dialog() ? dialog()->findChild<QLineEdit*>(QString::fromLatin1(name)) : nullptr;
}

QPushButton* AppFixture::dialogButton(const char* name) const
{
    EXPECT_NE(dialog(), nullptr);
    return dialog() ? dialog()->findChild<QPushButton*>(QString::fromLatin1(name)) : nullptr;
}

QString AppFixture::mainText(const char* name) const
{
    EXPECT_NE(mainWindow(), nullptr);
    if (!mainWindow()) {
        return {};
    }
    return mainWindow()->findChild<QLineEdit*>(QString::fromLatin1(name))->text();
}

void AppFixture::openWith(const QString& path, const QString& password)
{
    QLineEdit* pathField = dialogField("Dbpath");
    QLineEdit* passwordField = dialogField("Dbpass");
    // An ASSERT in a void helper only returns from the helper; the test itself goes on.
    ASSERT_TRUE(pathField && passwordField);
    pathField->setText(path);
    passwordField->setText(password);
    QTest::mouseClick(dialogButton("CmdOpen"), Qt::LeftButton);
    // Lets a window closed by the Open click finish its deferred deletion before the caller looks
    // for the main window.
    settle();
}

void AppFixture::openDatabase(const TestDatabase& db)
{
    // A database without a password gets an empty password field.
    openWith(db.path(), db.password().value_or(QString()));
    ASSERT_NE(mainWindow(), nullptr);
}

void AppFixture::fileOpen(const std::optional<QString>& path)
{
    ASSERT_NE(mainWindow(), nullptr);
    // The file is queued before the action is triggered because the action's chooser takes the
    // queued answer. std::nullopt stands for a cancel.
    m_dialogs.queueFile(path);
    mainWindow()->findChild<QAction*>(QStringLiteral("MnuFileOpen"))->trigger();
}

void AppFixture::expectResultsUnreadBesideTheBrowser() const
{
    DataSource* results = m_app->resultsSource();
    ASSERT_NE(results, nullptr);
    const DataSource& browser = m_app->browserSource();
    EXPECT_EQ(results->connectionString(), browser.connectionString());
    EXPECT_EQ(results->recordSource(), "Accounts");
    EXPECT_EQ(results->commandType(), 2);
    EXPECT_NE(results->recordset().database(), nullptr);
    // Both sources must share the same non-null database object, not merely equal connection
    // strings.
    EXPECT_EQ(results->recordset().database(), browser.recordset().database());
    EXPECT_FALSE(results->recordset().isOpen());
    EXPECT_TRUE(results->readPending());
}

} // namespace brackwen::test

/*
 * Builds and tears down the main window under test. openWindow makes a fresh test database from
 * the given rows; openWindowOn points a data source at the Accounts table of any connection string
 * and opens a FrmMain over it with the fixture's dialogs and clock. The lookup helpers find
 * widgets by object name and record a test failure when one is missing. stored reads one column of
 * a row by ID straight from the database.
 */
#include "MainWindowFixture.h"

#include <QTest>

namespace brackwen::test {

std::vector<AccountRow> MainWindowFixture::threeAccounts()
{
    return {accountRow(QStringLiteral("alice")), accountRow(QStringLiteral("bob"), "hunter22", 4),
            accountRow(QStringLiteral("carol"), "pa55word", 2, 3)};
}

void MainWindowFixture::openWindow(const std::vector<AccountRow>& rows)
{
    // The window goes before the browser it was given by reference, so a second call replaces both
    // in that order.
    m_window.reset();
    m_browser.reset();
    m_db = std::make_unique<TestDatabase>(rows);
    openWindowOn(m_db->connectionString());
}

void MainWindowFixture::openWindowOn(const QString& connectionString)
{
    m_window.reset();
    m_browser.reset();
    m_browser = std::make_unique<DataSource>(m_registry);
    m_browser->setConnectionString(connectionString);
    m_browser->setRecordSource(QStringLiteral("Accounts"));
    m_browser->setCommandType(DataSource::kCommandTable);
    m_browser->refresh();
    m_window = std::make_unique<FrmMain>(m_dialogs, *m_browser, m_clock, QLocale());
    // The window deletes itself when closed; the fixture owns it instead.
    m_window->setAttribute(Qt::WA_DeleteOnClose, false);
    m_window->show();
}

void MainWindowFixture::TearDown()
{
    // Same order as in openWindowOn: the window before its browser.
    m_window.reset();
    m_browser.reset();
}

QLineEdit* MainWindowFixture::field(const char* name) const
{
    auto* f = m_window->findChild<QLineEdit*>(QString::fromLatin1(name));
    EXPECT_NE(f, nullptr) << name;
    return f;
}

QComboBox* MainWindowFixture::gender() const
{
    return m_window->findChild<QComboBox*>(QStringLiteral("cboGender"));
}

QPushButton* MainWindowFixture::button(const char* name) const
{
    auto* b = m_window->findChild<QPushButton*>(QString::fromLatin1(name));
    EXPECT_NE(b, nullptr) << name;
    return b;
}

void MainWindowFixture::click(const char* name) const
{
    QTest::mouseClick(button(name), Qt::LeftButton);
}

void MainWindowFixture::browse(const char* name) const
{
    auto* b = m_window->findChild<QToolButton*>(QString::fromLatin1(name));
    // ASSERT_NE returns only from this helper, so a missing button skips the click but the calling
    // test goes on.
    ASSERT_NE(b, nullptr) << name;
    QTest::mouseClick(b, Qt::LeftButton);
}

QVariant MainWindowFixture::stored(qint64 id, const QString& column) const
{
    // The first row whose ID matches wins. Column names match without regard to case, so "ustatus"
    // finds a column stored as "Ustatus". A missing row or column records a failure and returns an
    // invalid QVariant.
    for (const QVariantMap& row : m_db->rows()) {
        if (row.value(QStringLiteral("ID")).toLongLong() == id) {
            for (auto it = row.constBegin(); it != row.constEnd(); ++it) {
                if (it.key().compare(column, Qt::CaseInsensitive) == 0) {
                    return it.value();
                }
            }
        }
    }
    ADD_FAILURE() << "no row " << id << " or column " << column.toStdString();
    return {};
}

} // namespace brackwen::test

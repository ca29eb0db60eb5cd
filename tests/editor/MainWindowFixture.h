#pragma once

#include "data/DataSource.h"
#include "data/SessionRegistry.h"
#include "editor/FrmMain.h"
#include "model/Clock.h"
#include "support/ScriptedDialogService.h"
#include "support/TestDatabase.h"

#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>
#include <gtest/gtest.h>
#include <memory>

namespace brackwen::test {

// A main window on the browser source of a temporary account database.
class MainWindowFixture : public ::testing::Test
{
protected:
    // Three accounts: alice (ID 1), bob (ID 2), carol (ID 3).
    static std::vector<AccountRow> threeAccounts();

    void SetUp() override { openWindow(threeAccounts()); }
    void TearDown() override;

    void openWindow(const std::vector<AccountRow>& rows);
    // A window on another database (m_db stays as it is).
    void openWindowOn(const QString& connectionString);

    QLineEdit* field(const char* name) const;
    QComboBox* gender() const;
    QPushButton* button(const char* name) const;
    void click(const char* name) const;
    // A browser bar button: MoveFirst, MovePrevious, MoveNext, MoveLast.
    void browse(const char* name) const;
    QString text(const char* name) const { return field(name)->text(); }

    // The stored value of a column of the row with the given ID.
    QVariant stored(qint64 id, const QString& column) const;

    ScriptedDialogService m_dialogs;
    FixedClock m_clock{QDateTime(QDate(2026, 12, 13), QTime(9, 5), Qt::UTC)};
    std::unique_ptr<TestDatabase> m_db;
    SessionRegistry m_registry;
    std::unique_ptr<DataSource> m_browser;
    std::unique_ptr<FrmMain> m_window;
};

} // namespace brackwen::test

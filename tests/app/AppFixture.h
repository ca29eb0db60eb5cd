#pragma once

#include "app/Application.h"
#include "app/FrmOpenDB.h"
#include "editor/FrmMain.h"
#include "model/Clock.h"
#include "support/ScriptedDialogService.h"
#include "support/TestDatabase.h"

#include <QLineEdit>
#include <QPushButton>
#include <gtest/gtest.h>
#include <memory>

namespace brackwen::test {

// The whole program on a scripted dialog service, started with its Open
// Database dialog.
class AppFixture : public ::testing::Test
{
protected:
    void SetUp() override;
    void TearDown() override;

    FrmOpenDB* dialog() const { return m_app->openDatabaseDialog(); }
    FrmMain* mainWindow() const { return m_app->mainWindow(); }
    QLineEdit* dialogField(const char* name) const;
    QPushButton* dialogButton(const char* name) const;
    QString mainText(const char* name) const;

    // Types path and password into the dialog and presses "Open".
    void openWith(const QString& path, const QString& password = {});
    // Opens a database and waits for the main window.
    void openDatabase(const TestDatabase& db);
    // File > "Open..." of the main window, the chooser answering path (or a cancel).
    void fileOpen(const std::optional<QString>& path);
    // Waits until the deferred deletions of closed windows have run.
    static void settle();
    // Checks that ResultsSource is as Open leaves it: on the browser's
    // settings and connection, its rows not read (the first search reads them).
    void expectResultsUnreadBesideTheBrowser() const;

    ScriptedDialogService m_dialogs;
    FixedClock m_clock{QDateTime(QDate(2026, 12, 13), QTime(9, 5), Qt::UTC)};
    std::unique_ptr<Application> m_app;
};

} // namespace brackwen::test

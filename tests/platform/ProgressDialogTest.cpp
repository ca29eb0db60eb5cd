/*
 * Checks that ProgressDialog stays hidden while work is short, shows a QProgressDialog once
 * kShowAfterMs has passed, and makes report return false after Cancel is clicked.
 */
#include "platform/ProgressDialog.h"

#include <QAbstractButton>
#include <QApplication>
#include <QProgressDialog>
#include <QTest>
#include <gtest/gtest.h>

using namespace brackwen;

namespace {

QProgressDialog* shownProgressDialog()
{
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (auto* dialog = qobject_cast<QProgressDialog*>(widget); dialog && dialog->isVisible()) {
            return dialog;
        }
    }
    return nullptr;
}

TEST(ProgressDialog, AppearsAfterHalfASecondAndItsCancelStopsTheWork)
{
    ProgressDialog progress(nullptr, QStringLiteral("Working..."));
    EXPECT_TRUE(progress.report(1, 100));
    // Reporting before the delay neither shows a dialog nor asks the work to stop.
    EXPECT_FALSE(progress.isShown());
    EXPECT_EQ(shownProgressDialog(), nullptr);

    QTest::qWait(ProgressDialog::kShowAfterMs + 100);
    EXPECT_TRUE(progress.report(50, 100));
    ASSERT_TRUE(progress.isShown());
    QProgressDialog* dialog = shownProgressDialog();
    ASSERT_NE(dialog, nullptr);
    // The dialog's range is scaled: 50 of 100 shows as 500.
    EXPECT_EQ(dialog->value(), 500);

    auto* cancel = dialog->findChild<QAbstractButton*>();
    ASSERT_NE(cancel, nullptr);
    QTest::mouseClick(cancel, Qt::LeftButton);
    EXPECT_FALSE(progress.report(60, 100));
    EXPECT_TRUE(progress.wasCanceled());
}

} // namespace

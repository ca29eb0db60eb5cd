/*
 * Shows a modal progress bar of 1000 steps for long reads and reports whether the operator pressed
 * Cancel. report() is called again and again with done and total. It updates at most every 50 ms,
 * shows the dialog itself once kShowAfterMs has passed, and processes events so that Cancel can be
 * clicked.
 */
#include "platform/ProgressDialog.h"

#include <QCoreApplication>
#include <QProgressDialog>
#include <algorithm>

namespace brackwen {

namespace {

constexpr int kSteps = 1000;
constexpr qint64 kUpdateEveryMs = 50;

} // namespace

ProgressDialog::ProgressDialog(QWidget* parent, const QString& label)
    : m_dialog(std::make_unique<QProgressDialog>(label, QObject::tr("Cancel"), 0, kSteps, parent))
{
    m_dialog->setWindowTitle(QStringLiteral("Brackwen Account Management"));
    m_dialog->setWindowModality(Qt::ApplicationModal);
    m_dialog->setAutoClose(false);
    m_dialog->setAutoReset(false);
    // The dialog is shown by report() itself, never by its own timer.
    m_dialog->setMinimumDuration(24 * 60 * 60 * 1000);
    m_dialog->setValue(0);
    m_running.start();
}

ProgressDialog::~ProgressDialog() = default;

bool ProgressDialog::report(qint64 done, qint64 total)
{
    const qint64 now = m_running.elapsed();
    // Between updates only the cancel flag is read; a negative m_lastUpdateMs lets the call
    // through.
    if (m_lastUpdateMs >= 0 && now - m_lastUpdateMs < kUpdateEveryMs) {
        return !m_dialog->wasCanceled();
    }
    m_lastUpdateMs = now;
    if (now >= kShowAfterMs && !m_dialog->isVisible() && !m_dialog->wasCanceled()) {
        m_dialog->show();
    }
    // Done 250 of 1000 gives step 250; done equal to total gives 1000, which is held at 999.
    const qint64 step = total > 0 ? done * kSteps / total : 0;
    m_dialog->setValue(static_cast<int>(std::clamp<qint64>(step, 0, kSteps - 1)));
    QCoreApplication::processEvents();
    return !m_dialog->wasCanceled();
}

bool ProgressDialog::wasCanceled() const
{
    return m_dialog->wasCanceled();
}

bool ProgressDialog::isShown() const
{
    return m_dialog->isVisible();
}

} // namespace brackwen

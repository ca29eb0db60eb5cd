#include "platform/ProgressDialog.h"

#include <QApplication>
#include <QCoreApplication>
#include <QCursor>
#include <QEvent>
#include <QProgressDialog>
#include <QWindow>
#include <algorithm>

namespace brackwen {

namespace {

constexpr int kSteps = 1000;
constexpr qint64 kUpdateEveryMs = 50;

// The events by which the operator acts on a window.
bool isInput(const QEvent& event)
{
    switch (event.type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove:
    case QEvent::NonClientAreaMouseButtonPress:
    case QEvent::NonClientAreaMouseButtonRelease:
    case QEvent::NonClientAreaMouseButtonDblClick:
    case QEvent::Wheel:
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::ShortcutOverride:
    case QEvent::Shortcut:
    case QEvent::InputMethod:
    case QEvent::ContextMenu:
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
    case QEvent::TabletPress:
    case QEvent::TabletRelease:
        return true;
    case QEvent::Close:
        // The window system's close box; the program's own closes go on.
        return event.spontaneous();
    default:
        return false;
    }
}

} // namespace

// Drops the input meant for every window but the progress dialog, for as long
// as it lives; shows the busy cursor meanwhile.
class ProgressDialog::InputBlock : public QObject
{
public:
    explicit InputBlock(QProgressDialog* dialog) : m_dialog(dialog)
    {
        QCoreApplication::instance()->installEventFilter(this);
        QApplication::setOverrideCursor(Qt::WaitCursor);
    }
    ~InputBlock() override
    {
        // Input that arrived while the work ran but was not yet delivered is
        // dropped too, rather than acted on once the work is done.
        QCoreApplication::processEvents();
        QApplication::restoreOverrideCursor();
        QCoreApplication::instance()->removeEventFilter(this);
    }
    InputBlock(const InputBlock&) = delete;
    InputBlock& operator=(const InputBlock&) = delete;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (!isInput(*event)) {
            return false;
        }
        return !belongsToDialog(watched);
    }

private:
    bool belongsToDialog(QObject* watched) const
    {
        if (auto* widget = qobject_cast<QWidget*>(watched)) {
            return widget->window() == m_dialog;
        }
        if (auto* window = qobject_cast<QWindow*>(watched)) {
            return window == m_dialog->windowHandle();
        }
        return false;
    }

    QProgressDialog* m_dialog;
};

ProgressDialog::ProgressDialog(QWidget* parent, const QString& label)
    : m_dialog(std::make_unique<QProgressDialog>(label, QObject::tr("Cancel"), 0, kSteps, parent)),
      m_block(std::make_unique<InputBlock>(m_dialog.get()))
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

ProgressDialog::~ProgressDialog()
{
    // The block ends before the dialog goes.
    m_block.reset();
}

bool ProgressDialog::report(qint64 done, qint64 total)
{
    const qint64 now = m_running.elapsed();
    if (m_lastUpdateMs >= 0 && now - m_lastUpdateMs < kUpdateEveryMs) {
        return !m_dialog->wasCanceled();
    }
    m_lastUpdateMs = now;
    if (now >= kShowAfterMs && !m_dialog->isVisible() && !m_dialog->wasCanceled()) {
        m_dialog->show();
    }
    if (total > 0) {
        if (m_dialog->maximum() != kSteps) {
            m_dialog->setRange(0, kSteps);
        }
        const qint64 step = done * kSteps / total;
        m_dialog->setValue(static_cast<int>(std::clamp<qint64>(step, 0, kSteps - 1)));
    } else if (m_dialog->maximum() != 0) {
        // How much is left is not known: the bar shows that work goes on.
        m_dialog->setRange(0, 0);
    }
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

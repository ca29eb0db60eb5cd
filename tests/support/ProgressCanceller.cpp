#include "support/ProgressCanceller.h"

#include <QApplication>
#include <QProgressDialog>
#include <QTimer>

namespace brackwen::test {

namespace {

// Looks given before the work starts (a handler that has not reached its work
// yet); the canceller gives up after these.
constexpr int kLooks = 20;

} // namespace

ProgressCanceller::ProgressCanceller()
{
    QTimer::singleShot(0, this, &ProgressCanceller::look);
}

void ProgressCanceller::look()
{
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (auto* progress = qobject_cast<QProgressDialog*>(widget)) {
            progress->cancel();
            m_cancelled = true;
            return;
        }
    }
    if (++m_looks < kLooks) {
        QTimer::singleShot(0, this, &ProgressCanceller::look);
    }
}

} // namespace brackwen::test

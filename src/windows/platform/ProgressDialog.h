#pragma once

#include <QElapsedTimer>
#include <QString>
#include <QtGlobal>
#include <memory>

class QProgressDialog;
class QWidget;

namespace brackwen {

// Progress of long work done on the window thread: a modal progress dialog with
// a Cancel button that appears only once the work has run half a second.
// report() is the callback for the engines; it updates the bar and lets the
// window system breathe a few times a second, not on every call.
//
// The work owns the program for as long as this object lives, from its first
// step to its last: a click, key or close request meant for any other window is
// dropped, also before the dialog appears, so that nothing can move or change
// the rows the work is using. Only the dialog's own Cancel is taken.
class ProgressDialog
{
public:
    ProgressDialog(QWidget* parent, const QString& label);
    ~ProgressDialog();
    ProgressDialog(const ProgressDialog&) = delete;
    ProgressDialog& operator=(const ProgressDialog&) = delete;

    // done out of total (0 when not known: the bar then only shows that work
    // goes on); returns false once the operator has pressed Cancel.
    bool report(qint64 done, qint64 total);
    bool wasCanceled() const;
    bool isShown() const;

    // How long work runs before the dialog appears.
    static constexpr int kShowAfterMs = 500;

private:
    class InputBlock;

    std::unique_ptr<QProgressDialog> m_dialog;
    std::unique_ptr<InputBlock> m_block;
    QElapsedTimer m_running;
    qint64 m_lastUpdateMs = -1;
};

} // namespace brackwen

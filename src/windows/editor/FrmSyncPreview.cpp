/*
 * Shows a sync dry run's report in the ReportDialog frame, titled Synchronise with Server, with a
 * heading that names the folder in the platform's path style, then the summary, then the report
 * lines. It adds Synchronise in the accept role and Cancel, blocks input to its parent window
 * while open, and keeps the folder for the caller to read.
 */
#include "editor/FrmSyncPreview.h"

#include <QDialogButtonBox>
#include <QDir>
#include <QPlainTextEdit>
#include <QPushButton>

namespace brackwen {

FrmSyncPreview::FrmSyncPreview(const SyncPreview& preview, QWidget* parent)
    : ReportDialog(QStringLiteral("FrmSyncPreview"), QStringLiteral("Synchronise with Server"),
                   QStringLiteral("Synchronising with the server's account folder \"%1\":\n%2")
                       .arg(QDir::toNativeSeparators(preview.folder), preview.summary),
                   preview.lines, parent),
      m_folder(preview.folder)
{
    setWindowModality(Qt::WindowModal);
    m_synchronise =
        buttons()->addButton(QStringLiteral("&Synchronise"), QDialogButtonBox::AcceptRole);
    m_synchronise->setObjectName(QStringLiteral("Synchronise"));
    m_cancel = buttons()->addButton(QDialogButtonBox::Cancel);
    m_cancel->setObjectName(QStringLiteral("Cancel"));
    // Both buttons reach QDialog's accept and reject through the button box's role signals.
    connect(buttons(), &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons(), &QDialogButtonBox::rejected, this, &QDialog::reject);

    // Enter synchronises and Esc cancels; Tab goes from the button to Cancel
    // and on to the text, which scrolls with the keys.
    m_synchronise->setDefault(true);
    QWidget::setTabOrder(m_synchronise, m_cancel);
    QWidget::setTabOrder(m_cancel, lines());
    m_synchronise->setFocus();
}

FrmSyncPreview::~FrmSyncPreview() = default;

} // namespace brackwen

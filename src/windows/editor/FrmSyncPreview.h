#pragma once

#include "editor/ReportDialog.h"

#include <QStringList>

class QPushButton;

namespace brackwen {

// What a sync with a server's account folder would do, as a dry run found it:
// the report's lines as the command line prints them, the last of them the
// summary.
struct SyncPreview
{
    QString folder;
    QStringList lines;
    QString summary;
};

// File > "Synchronise with Server...": the dry run's report over the main
// window (which takes no input meanwhile), with "Synchronise", the default
// button, which runs the sync (accepted()), and "Cancel" (or Esc), which
// closes it and changes nothing.
class FrmSyncPreview : public ReportDialog
{
    Q_OBJECT

public:
    FrmSyncPreview(const SyncPreview& preview, QWidget* parent = nullptr);
    ~FrmSyncPreview() override;

    const QString& folder() const { return m_folder; }
    QPushButton* synchroniseButton() const { return m_synchronise; }
    QPushButton* cancelButton() const { return m_cancel; }

private:
    QString m_folder;
    QPushButton* m_synchronise = nullptr;
    QPushButton* m_cancel = nullptr;
};

} // namespace brackwen

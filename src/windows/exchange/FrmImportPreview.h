#pragma once

#include "platform/ReportDialog.h"

#include <QStringList>

namespace brackwen {

// What an import of an account file would do, as a dry run found it: one line
// per account it would create, update, mark Inactive, skip or merge, then the
// summary.
struct ImportPreview
{
    QString file;
    QStringList lines;
    QString summary;
};

// File > "Preview Import...": a window beside the main window that shows an
// import preview as read-only text, which can be selected and copied. It
// changes nothing; Close (or Esc) closes it.
class FrmImportPreview : public ReportDialog
{
    Q_OBJECT

public:
    FrmImportPreview(const ImportPreview& preview, QWidget* parent = nullptr);
    ~FrmImportPreview() override;
};

} // namespace brackwen

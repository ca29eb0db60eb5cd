#include "exchange/FrmImportPreview.h"

#include <QDialogButtonBox>
#include <QDir>
#include <QPlainTextEdit>

namespace brackwen {

namespace {

QStringList linesAndSummary(const ImportPreview& preview)
{
    QStringList all = preview.lines;
    all << preview.summary;
    return all;
}

} // namespace

FrmImportPreview::FrmImportPreview(const ImportPreview& preview, QWidget* parent)
    : ReportDialog(QStringLiteral("FrmImportPreview"), QStringLiteral("Preview Import"),
                   QStringLiteral("Importing \"%1\":\n%2")
                       .arg(QDir::toNativeSeparators(preview.file), preview.summary),
                   linesAndSummary(preview), parent)
{
    setModal(false);
    buttons()->setStandardButtons(QDialogButtonBox::Close);
    connect(buttons(), &QDialogButtonBox::rejected, this, &QDialog::close);
    // The text has the focus, so that the keys scroll it and select from it.
    lines()->setFocus();
}

FrmImportPreview::~FrmImportPreview() = default;

} // namespace brackwen

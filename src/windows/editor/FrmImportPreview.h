#pragma once

#include <QDialog>
#include <QStringList>

class QLabel;
class QPlainTextEdit;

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
class FrmImportPreview : public QDialog
{
    Q_OBJECT

public:
    FrmImportPreview(const ImportPreview& preview, QWidget* parent = nullptr);
    ~FrmImportPreview() override;

    // The text shown: the lines, then the summary.
    QString text() const;

private:
    QLabel* m_heading = nullptr;
    QPlainTextEdit* m_lines = nullptr;
};

} // namespace brackwen

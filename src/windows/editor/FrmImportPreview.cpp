/*
 * Builds a non-modal window that deletes itself on closing and shows an import preview. A
 * selectable, wrapping heading gives the file in native separators and the summary. Below it, a
 * read-only fixed-font box holds the preview lines followed by the summary, and a Close button
 * sits at the bottom. text() reads that box back, so the summary appears in both the heading and
 * the text.
 */
#include "editor/FrmImportPreview.h"

#include <QDialogButtonBox>
#include <QDir>
#include <QFontDatabase>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace brackwen {

FrmImportPreview::FrmImportPreview(const ImportPreview& preview, QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("FrmImportPreview"));
    setWindowTitle(QStringLiteral("Preview Import"));
    // Closing destroys the window, so a caller that keeps a plain pointer to it must not use it
    // after Close.
    setAttribute(Qt::WA_DeleteOnClose);
    setModal(false);

    // The file and the summary above the lines, where they are read first.
    m_heading = new QLabel(QStringLiteral("Importing \"%1\":\n%2")
                               .arg(QDir::toNativeSeparators(preview.file), preview.summary),
                           this);
    m_heading->setObjectName(QStringLiteral("Heading"));
    m_heading->setWordWrap(true);
    m_heading->setTextInteractionFlags(Qt::TextSelectableByMouse);

    m_lines = new QPlainTextEdit(this);
    m_lines->setObjectName(QStringLiteral("Lines"));
    m_lines->setReadOnly(true);
    // Unwrapped fixed-font text keeps one preview line per row, with columns aligned, however
    // narrow the window.
    m_lines->setLineWrapMode(QPlainTextEdit::NoWrap);
    m_lines->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    // A copy, because the preview is const; the summary becomes the last line of the text.
    QStringList all = preview.lines;
    all << preview.summary;
    m_lines->setPlainText(all.join(u'\n'));

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
    buttons->setObjectName(QStringLiteral("Buttons"));
    // Both Close and Esc emit rejected, which closes the dialog and, through delete-on-close,
    // destroys it.
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::close);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_heading);
    // Stretch 1 gives the lines box every extra pixel when the window grows; the heading and
    // buttons keep their height.
    layout->addWidget(m_lines, 1);
    layout->addWidget(buttons);
    resize(720, 420);
    // The text has the focus, so that the keys scroll it and select from it.
    m_lines->setFocus();
}

FrmImportPreview::~FrmImportPreview() = default;

QString FrmImportPreview::text() const
{
    return m_lines->toPlainText();
}

} // namespace brackwen

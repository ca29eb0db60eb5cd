/*
 * Builds the shared report layout once, in the constructor: a heading, the read-only lines taking
 * the spare height, and an empty button box. Derived dialogs fill that box through buttons().
 * text() reads the lines back from the editor.
 */
#include "platform/ReportDialog.h"

#include <QDialogButtonBox>
#include <QFontDatabase>
#include <QLabel>
#include <QPlainTextEdit>
#include <QVBoxLayout>

namespace brackwen {

ReportDialog::ReportDialog(const QString& name, const QString& title, const QString& heading,
                           const QStringList& lines, QWidget* parent)
    : QDialog(parent)
{
    setObjectName(name);
    setWindowTitle(title);
    // The dialog frees itself when closed, so no pointer to it may be used after that.
    setAttribute(Qt::WA_DeleteOnClose);

    // What the report is about and its summary above the lines, where they are
    // read first.
    m_heading = new QLabel(heading, this);
    m_heading->setObjectName(QStringLiteral("Heading"));
    m_heading->setWordWrap(true);
    m_heading->setTextInteractionFlags(Qt::TextSelectableByMouse);

    m_lines = new QPlainTextEdit(this);
    m_lines->setObjectName(QStringLiteral("Lines"));
    m_lines->setReadOnly(true);
    // No wrapping and a fixed-pitch font keep each report line on one screen row, with every
    // character the same width.
    m_lines->setLineWrapMode(QPlainTextEdit::NoWrap);
    m_lines->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    m_lines->setPlainText(lines.join(u'\n'));

    m_buttons = new QDialogButtonBox(this);
    m_buttons->setObjectName(QStringLiteral("Buttons"));

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_heading);
    // Stretch 1: the lines take any height the dialog gains.
    layout->addWidget(m_lines, 1);
    layout->addWidget(m_buttons);
    resize(720, 420);
}

ReportDialog::~ReportDialog() = default;

QString ReportDialog::text() const
{
    return m_lines->toPlainText();
}

} // namespace brackwen

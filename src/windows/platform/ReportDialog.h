#pragma once

#include <QDialog>
#include <QStringList>

class QDialogButtonBox;
class QLabel;
class QPlainTextEdit;

namespace brackwen {

// A dialog that shows a report of lines (what an import or a sync would do)
// as read-only text, which can be selected and copied: a heading above it, the
// buttons of the dialog below. The dialogs that show a report derive from it
// and add their buttons.
class ReportDialog : public QDialog
{
    Q_OBJECT

public:
    ~ReportDialog() override;

    // The text shown: the lines, one a line.
    QString text() const;

protected:
    ReportDialog(const QString& name, const QString& title, const QString& heading,
                 const QStringList& lines, QWidget* parent);

    QDialogButtonBox* buttons() const { return m_buttons; }
    QPlainTextEdit* lines() const { return m_lines; }

private:
    QLabel* m_heading = nullptr;
    QPlainTextEdit* m_lines = nullptr;
    QDialogButtonBox* m_buttons = nullptr;
};

} // namespace brackwen

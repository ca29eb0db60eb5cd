/*
 * Shows messages and file or folder choosers with Qt's own dialogs. A message style is split into
 * an icon, a button set and a default answer, and the button pressed is mapped back to an answer.
 * File filters in the program's "description|pattern" form are rewritten into Qt's syntax first,
 * and a cancelled chooser gives no value. Every box and chooser takes its parent from
 * dialogParent.
 */
#include "platform/QtDialogService.h"

#include <QApplication>
#include <QFileDialog>
#include <QMessageBox>
#include <QStringList>

namespace brackwen {

namespace {

QMessageBox::Icon iconFor(int style)
{
    // Only the icon bits of the style count; a style with no known icon bits shows no icon.
    switch (style & MessageStyle::IconMask) {
    case MessageStyle::Critical:
        return QMessageBox::Critical;
    case MessageStyle::Question:
        return QMessageBox::Question;
    case MessageStyle::Exclamation:
        return QMessageBox::Warning;
    case MessageStyle::Information:
        return QMessageBox::Information;
    default:
        return QMessageBox::NoIcon;
    }
}

QMessageBox::StandardButtons buttonsFor(int style)
{
    // Only the button bits count; any other value, none included, gives a lone Ok.
    switch (style & MessageStyle::ButtonsMask) {
    case MessageStyle::OkCancel:
        return QMessageBox::Ok | QMessageBox::Cancel;
    case MessageStyle::YesNoCancel:
        return QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel;
    case MessageStyle::YesNo:
        return QMessageBox::Yes | QMessageBox::No;
    default:
        return QMessageBox::Ok;
    }
}

MessageAnswer answerFor(int button)
{
    // Cancel, Yes and No map to their own answers; any other result from exec(), Ok included,
    // counts as Ok.
    switch (button) {
    case QMessageBox::Cancel:
        return MessageAnswer::Cancel;
    case QMessageBox::Yes:
        return MessageAnswer::Yes;
    case QMessageBox::No:
        return MessageAnswer::No;
    default:
        return MessageAnswer::Ok;
    }
}

// The pattern list of one filter entry, widened so that "*.Mdb" also finds
// "x.mdb" and "X.MDB".
QString widenedPatterns(const QString& patterns)
{
    QStringList out;
    // Empty pieces between semicolons are skipped, so "*.txt;;*.log" gives two patterns.
    for (const QString& pattern : patterns.split(u';', Qt::SkipEmptyParts)) {
        const QString p = pattern.trimmed();
        // The catch-all patterns need no case forms: both become a single "*".
        if (p == QLatin1String("*.*") || p == QLatin1String("*")) {
            out.append(QStringLiteral("*"));
            continue;
        }
        // Example: "*.Mdb" yields "*.Mdb *.mdb *.MDB". A form already in the list, from this
        // pattern or an earlier one, is not added again, so "*.txt" gives only "*.txt *.TXT".
        for (const QString& form : {p, p.toLower(), p.toUpper()}) {
            if (!out.contains(form)) {
                out.append(form);
            }
        }
    }
    return out.join(u' ');
}

// The description without a trailing "(…)" list, which Qt would read as patterns.
QString plainDescription(const QString& description)
{
    QString d = description.trimmed();
    // Only a final parenthesised part is cut, so "Text File (*.txt)" becomes "Text File". The open
    // > 0 test keeps a description that starts with "(" unchanged.
    if (d.endsWith(u')')) {
        const qsizetype open = d.lastIndexOf(u'(');
        if (open > 0) {
            d = d.left(open).trimmed();
        }
    }
    return d;
}

QMessageBox::StandardButton buttonFor(MessageAnswer answer)
{
    switch (answer) {
    case MessageAnswer::Cancel:
        return QMessageBox::Cancel;
    case MessageAnswer::Yes:
        return QMessageBox::Yes;
    case MessageAnswer::No:
        return QMessageBox::No;
    case MessageAnswer::Ok:
        break;
    }
    return QMessageBox::Ok;
}

// Boxes and choosers open over the window that asked, else over the active one.
QWidget* dialogParent(QWidget* owner)
{
    // window() gives the top-level window that holds the owner; with no owner and no active window
    // the parent is null.
    return owner ? owner->window() : QApplication::activeWindow();
}

} // namespace

QString QtDialogService::qtFilter(const QString& filter)
{
    const QStringList parts = filter.split(u'|');
    QStringList entries;
    // Pieces are read in pairs, so a trailing description without its pattern is dropped and an
    // empty filter gives an empty string.
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
        // Qt takes the patterns from the last parentheses: keep the description and
        // put the widened patterns where Qt looks for them.
        entries.append(plainDescription(parts.at(i)) + QStringLiteral(" (") +
                       widenedPatterns(parts.at(i + 1)) + u')');
    }
    // Example: "Text File (*.txt)|*.txt|All Files (*)|*" becomes "Text File (*.txt *.TXT);;All
    // Files (*)".
    return entries.join(QStringLiteral(";;"));
}

MessageAnswer QtDialogService::messageOver(QWidget* owner, const QString& text, int style,
                                           const std::optional<QString>& title)
{
    // Lines are joined by CR LF; a label shows a bare LF as the line break.
    QString shown = text;
    shown.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    QMessageBox box(iconFor(style), title.value_or(kApplicationTitle), shown, buttonsFor(style),
                    dialogParent(owner));
    // Plain text, so a message with "<" or "&" is shown exactly as written.
    box.setTextFormat(Qt::PlainText);
    // defaultAnswer reads the answer from the style, and buttonFor turns it into the button that
    // Enter presses.
    box.setDefaultButton(buttonFor(defaultAnswer(style)));
    return answerFor(box.exec());
}

std::optional<QString> QtDialogService::chooseFileOver(QWidget* owner, FileChoice choice,
                                                       const QString& filter)
{
    QWidget* parent = dialogParent(owner);
    const QString path =
        choice == FileChoice::Open
            ? QFileDialog::getOpenFileName(parent, QString(), QString(), qtFilter(filter))
            : QFileDialog::getSaveFileName(parent, QString(), QString(), qtFilter(filter));
    // Cancelling gives an empty path, which is reported as no value.
    if (path.isEmpty()) {
        return std::nullopt;
    }
    return path;
}

std::optional<QString> QtDialogService::chooseFolderOver(QWidget* owner, const QString& start)
{
    const QString path = QFileDialog::getExistingDirectory(dialogParent(owner), QString(), start);
    if (path.isEmpty()) {
        return std::nullopt;
    }
    return path;
}

} // namespace brackwen

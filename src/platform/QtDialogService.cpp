/*
 * Puts the program's message boxes and file choosers on Qt. A style code is the sum of an icon
 * code and a buttons code, which are split apart with masks, and the pressed standard button is
 * turned back into a MessageAnswer. qtFilter rewrites "description|pattern" filters into Qt's
 * form, and an empty chosen path counts as a cancel.
 */
#include "platform/QtDialogService.h"

#include <QApplication>
#include <QFileDialog>
#include <QMessageBox>
#include <QStringList>

namespace brackwen {

namespace {

// These have the values of MessageStyle::ButtonsMask and IconMask. For Question + YesNo = 36, 36 &
// 0x70 = 32 picks the Question icon and 36 & 0x0F = 4 picks Yes and No.
constexpr int kButtonsMask = 0x0F;
constexpr int kIconMask = 0x70;

QMessageBox::Icon iconFor(int style)
{
    switch (style & kIconMask) {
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
    switch (style & kButtonsMask) {
    case MessageStyle::OkCancel:
        return QMessageBox::Ok | QMessageBox::Cancel;
    case MessageStyle::YesNo:
        return QMessageBox::Yes | QMessageBox::No;
    default:
        return QMessageBox::Ok;
    }
}

MessageAnswer answerFor(int button)
{
    // exec() returns the pressed standard button; Ok and any value not listed read as Ok.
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
    // Each pattern between semicolons is trimmed and added in its own, lower-case and upper-case
    // spelling, without repeats: "*.Mdb" gives "*.Mdb *.mdb *.MDB", and "*.db" gives "*.db *.DB".
    for (const QString& pattern : patterns.split(u';', Qt::SkipEmptyParts)) {
        const QString p = pattern.trimmed();
        if (p == QLatin1String("*.*") || p == QLatin1String("*")) {
            out.append(QStringLiteral("*"));
            continue;
        }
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
    // "Access files (*.mdb)" becomes "Access files"; a description that begins with "(" (open ==
    // 0) is kept whole.
    if (d.endsWith(u')')) {
        const qsizetype open = d.lastIndexOf(u'(');
        if (open > 0) {
            d = d.left(open).trimmed();
        }
    }
    return d;
}

QWidget* dialogParent()
{
    return QApplication::activeWindow();
}

} // namespace

QString QtDialogService::qtFilter(const QString& filter)
{
    const QStringList parts = filter.split(u'|');
    QStringList entries;
    // Parts are taken in pairs, and a trailing description without a pattern is dropped:
    // "Data|*.db|All|*.*" gives "Data (*.db *.DB);;All (*)".
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
        // Qt takes the patterns from the last parentheses: keep the description and
        // put the widened patterns where Qt looks for them.
        entries.append(plainDescription(parts.at(i)) + QStringLiteral(" (") +
                       widenedPatterns(parts.at(i + 1)) + u')');
    }
    return entries.join(QStringLiteral(";;"));
}

MessageAnswer QtDialogService::message(const QString& text, int style,
                                       const std::optional<QString>& title)
{
    // Lines are joined by CR LF; a label shows a bare LF as the line break.
    QString shown = text;
    shown.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    QMessageBox box(iconFor(style), title.value_or(kApplicationTitle), shown, buttonsFor(style),
                    dialogParent());
    // Plain text keeps markup-like characters in the message from being read as rich text.
    box.setTextFormat(Qt::PlainText);
    return answerFor(box.exec());
}

std::optional<QString> QtDialogService::chooseOpenFile(const QString& filter)
{
    const QString path =
        QFileDialog::getOpenFileName(dialogParent(), QString(), QString(), qtFilter(filter));
    // The Qt file dialogs return an empty path when the operator cancels.
    if (path.isEmpty()) {
        return std::nullopt;
    }
    return path;
}

std::optional<QString> QtDialogService::chooseSaveFile(const QString& filter)
{
    const QString path =
        QFileDialog::getSaveFileName(dialogParent(), QString(), QString(), qtFilter(filter));
    if (path.isEmpty()) {
        return std::nullopt;
    }
    return path;
}

} // namespace brackwen

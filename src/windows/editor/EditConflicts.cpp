/*
 * Turns a write conflict on the current account row into a question for the operator and carries
 * out the answer. storeEditsAsking loops around rows.update(). On a WriteConflict it asks through
 * the dialog service using conflictQuestion and conflictQuestionStyle. Depending on the answer it
 * retries after rereading or re-adding the row, drops the edits, or leaves them for further
 * editing. changedColumnText names each column the other program changed.
 */
#include "editor/EditConflicts.h"

#include "data/DatabaseError.h"
#include "data/RecordSet.h"
#include "model/FieldLabels.h"
#include "model/ValueText.h"
#include "platform/DialogService.h"

#include <QStringList>

namespace brackwen {

namespace {

const QString kLineBreak = QStringLiteral("\r\n");

// A changed column as the question names it: by its field's label, with its
// new value, but for the password, which is never shown.
QString changedColumnText(const ChangedColumn& column)
{
    const QString label = fieldLabel(column.column);
    // The password column is matched regardless of case and named by its label alone, so its
    // stored value never appears in the question.
    if (column.column.compare(QLatin1String("Password"), Qt::CaseInsensitive) == 0) {
        return label;
    }
    // column.stored is the value now in the database; an empty rendering gets its own wording,
    // otherwise the label is followed by, e.g., (now "x").
    const QString value = plainValueText(column.stored);
    if (value.isEmpty()) {
        return QStringLiteral("%1 (now empty)").arg(label);
    }
    return QStringLiteral("%1 (now \"%2\")").arg(label, value);
}

} // namespace

int conflictQuestionStyle()
{
    return MessageStyle::Exclamation + MessageStyle::YesNoCancel + MessageStyle::DefaultButton3;
}

QString conflictQuestion(const WriteConflict& conflict, const QString& account)
{
    const QString name = QStringLiteral("\"%1\"").arg(account);
    // A deleted row has no changed columns to list, so it gets its own question and answers.
    if (conflict.deleted()) {
        return QStringLiteral("The account %1 was deleted by another program after it was "
                              "shown.")
                   .arg(name) +
               kLineBreak + kLineBreak + QStringLiteral("Store it as a new account?") + kLineBreak +
               QStringLiteral("Yes: store it as a new account with your changes. No: drop your "
                              "changes. Cancel: go on editing.");
    }
    QStringList changed;
    for (const ChangedColumn& column : conflict.columns()) {
        changed << changedColumnText(column);
    }
    QString text =
        QStringLiteral("The account %1 was changed by another program after it was shown.")
            .arg(name);
    // With no changed columns reported, the list line is left out rather than shown empty.
    if (!changed.isEmpty()) {
        text += kLineBreak + QStringLiteral("Changed there: ") +
                changed.join(QStringLiteral(", ")) + u'.';
    }
    return text + kLineBreak + kLineBreak + QStringLiteral("Store your changes over it?") +
           kLineBreak +
           QStringLiteral("Yes: store your changes. No: show the account as stored and drop your "
                          "changes. Cancel: go on editing.");
}

EditsOutcome storeEditsAsking(RecordSet& rows, DialogService& dialogs)
{
    for (;;) {
        // Checked before every try, so a closed set or a row with nothing pending counts as
        // stored; this also ends the loop when a retry leaves no edits.
        if (!rows.isOpen() || !rows.hasPendingEdits()) {
            return EditsOutcome::Stored;
        }
        try {
            // Only WriteConflict is caught; any other exception leaves the function with the edits
            // still pending.
            rows.update();
            return EditsOutcome::Stored;
        } catch (const WriteConflict& conflict) {
            const QString account = rows.value(u"Username").toString();
            const MessageAnswer answer = dialogs.message(conflictQuestion(conflict, account),
                                                         conflictQuestionStyle(), kProgramTitle);
            if (answer == MessageAnswer::Yes) {
                // Over the values stored now; a row deleted meanwhile comes back
                // as a RowDeleted conflict on the next try.
                if (conflict.deleted()) {
                    rows.addCurrentAsNew();
                } else {
                    rows.rereadCurrent();
                }
                // Retries the update; the loop ends only on success, nothing pending, No, Cancel,
                // or an exception that is not caught here.
                continue;
            }
            if (answer == MessageAnswer::No) {
                // The edits are cancelled before the reread so that the reread shows the stored
                // values; a deleted row has nothing to reread.
                rows.cancelUpdate();
                if (!conflict.deleted()) {
                    rows.rereadCurrent();
                }
                return EditsOutcome::Dropped;
            }
            // Cancel, and any answer other than Yes or No, returns without touching the edits.
            return EditsOutcome::KeptEditing;
        }
    }
}

} // namespace brackwen

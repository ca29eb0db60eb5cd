#pragma once

#include <QString>

namespace brackwen {

class DialogService;
class RecordSet;
class WriteConflict;

// What became of the pending edits of the current row.
enum class EditsOutcome
{
    Stored,      // written (or there were none)
    Dropped,     // dropped at the operator's word; the row shows as stored
    KeptEditing, // nothing written; the operator goes on editing the row
};

// Stores the pending edits of the current row of rows, as Save and leaving the
// row do. When another program changed or deleted the row after it was read,
// the operator is asked (conflictQuestion()), Cancel being the default:
// - changed: Yes stores the edits over the other program's values (checked
//   again against the values read now), No drops the edits and shows the row
//   as stored, Cancel keeps editing;
// - deleted: Yes stores the account as a new one, No drops the edits (the row
//   stays in the set as it was read, until the set is read again), Cancel
//   keeps editing.
// A row that changes once more meanwhile is asked about again. Every other
// failure (a refused value, a busy database) is thrown as DatabaseError and
// leaves the edits in place. Plain function: no window.
EditsOutcome storeEditsAsking(RecordSet& rows, DialogService& dialogs);

// The question about a conflict on the account of the given name. A changed
// password is named, never shown.
QString conflictQuestion(const WriteConflict& conflict, const QString& account);

// The style of that question: a warning with Yes, No and Cancel, Cancel the default.
int conflictQuestionStyle();

} // namespace brackwen

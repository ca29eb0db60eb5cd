#pragma once

#include "sync/SyncEngine.h"

#include <QString>
#include <optional>

class QWidget;

namespace brackwen {

class DataSource;
class DialogService;

// What a sync with a server's account folder would do, as a dry run found it.
struct SyncPreview
{
    QString folder;
    SyncResult result;
};

// File > "Synchronise with Server...", its first half: asks for the server's
// account folder (opening at the one last used with the browser's database)
// and runs the sync as a dry run. A folder the dry run could read is
// remembered for the database. Gives what the sync would do; nothing after a
// cancel or a failure, which it shows. Changes nothing; never throws.
std::optional<SyncPreview> previewSyncCommand(QWidget* parent, DialogService& dialogs,
                                              DataSource& browser);

// Its second half: synchronises the browser's database with the folder, with
// progress and Cancel (which ends it with nothing changed until the
// database's commit, and is passed over after it: the sync then finishes),
// reads the rows again staying on the account shown where it still exists,
// and shows the sync's report (FrmSyncReport) over parent, or that there was
// nothing to do. Shows every failure; never throws.
void synchroniseCommand(QWidget* parent, DialogService& dialogs, DataSource& browser,
                        const QString& folder);

// The folder last used to synchronise the database a name stands for (its
// path or server address, never a password), empty when there is none; and
// the remembering of one. Kept in the user's settings.
QString rememberedServerFolder(const QString& database);
void rememberServerFolder(const QString& database, const QString& folder);

} // namespace brackwen

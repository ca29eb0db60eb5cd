#pragma once

#include "exchange/FrmImportPreview.h"

#include <functional>
#include <optional>

class QWidget;

namespace brackwen {

class DataSource;
class DialogService;

// Runs work, showing whatever it throws. An exchange error says all the
// operator needs and is shown alone; any other error under the lead failed.
// Returns false when work threw.
bool runExchangeGuarded(DialogService& dialogs, const QString& failed,
                        const std::function<void()>& work);

// File > "Export Account File": asks for a file and writes every account of the
// browser's record set to it. Shows every failure; never throws.
void exportAccountFileCommand(QWidget* parent, DialogService& dialogs, DataSource& browser);

// File > "Import Account File": asks for a file, merges it into the database and
// reloads the browser. Shows every failure; never throws.
void importAccountFileCommand(QWidget* parent, DialogService& dialogs, DataSource& browser);

// File > "Preview Import...": asks for a file and runs its import as a dry run
// (rolled back, no copy made), leaving the database, the browser and the edits
// on screen as they were. Gives what the import would do; nothing after a
// cancel or a failure, which it shows. Never throws.
std::optional<ImportPreview> previewImportCommand(QWidget* parent, DialogService& dialogs,
                                                  DataSource& browser);

} // namespace brackwen

#pragma once

class QWidget;

namespace brackwen {

class DataSource;
class DialogService;

// File > "Export Account File": asks for a file and writes every account of the
// browser's record set to it. Shows every failure; never throws.
void exportAccountFileCommand(QWidget* parent, DialogService& dialogs, DataSource& browser);

// File > "Import Account File": asks for a file, merges it into the database and
// reloads the browser. Shows every failure; never throws.
void importAccountFileCommand(QWidget* parent, DialogService& dialogs, DataSource& browser);

} // namespace brackwen

#include "editor/FileExchangeCommands.h"

namespace brackwen {

void exportAccountFileCommand(QWidget* /*parent*/, DialogService& /*dialogs*/,
                              DataSource& /*browser*/)
{
}

void importAccountFileCommand(QWidget* /*parent*/, DialogService& /*dialogs*/,
                              DataSource& /*browser*/)
{
}

} // namespace brackwen

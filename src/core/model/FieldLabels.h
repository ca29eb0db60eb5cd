#pragma once

#include <QString>
#include <QStringView>

namespace brackwen {

// The name the operator knows a column of table Accounts by: the label of its
// field in the main window, without the colon ("Sign Up Date" for Signdate,
// "Status" for ustatus, "Gender" for Sex). The column is matched without
// regard to case; a column the program does not know keeps its own name.
QString fieldLabel(QStringView column);

} // namespace brackwen

#pragma once

#include <QString>
#include <optional>

class QWidget;

namespace brackwen {

class DialogService;

// The new account database an Access file was brought into, and the password
// that opens it (the Access file's database password, now a real encryption
// of the new file; empty when the Access file had none).
struct BroughtOver
{
    QString path;
    QString password;
};

// Open Database was given an Access file: asks whether to bring its accounts
// into a new account database beside it (path.db, or a new file the operator
// names), with the typed password checked first; copies with progress and
// Cancel; shows the report. The Access file is only read. Nothing when the
// operator declines or cancels, or when it fails (a message then says why);
// no new file is left behind then.
std::optional<BroughtOver> bringOverAccessFile(DialogService& dialogs, QWidget* owner,
                                               const QString& path, const QString& password);

} // namespace brackwen

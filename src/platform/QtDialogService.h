#pragma once

#include "platform/DialogService.h"

#include <QString>

namespace brackwen {

// The program's dialog service: Qt's message box and file dialogs, parented to
// the active window.
class QtDialogService final : public DialogService
{
public:
    MessageAnswer message(const QString& text, int style,
                          const std::optional<QString>& title = std::nullopt) override;
    std::optional<QString> chooseOpenFile(const QString& filter) override;
    std::optional<QString> chooseSaveFile(const QString& filter) override;

    // Turns "description|pattern|description|pattern" into Qt's
    // "description (patterns);;description (patterns)". Patterns keep their
    // spelling and gain the lower- and upper-case forms, as file names on this
    // platform are case-sensitive; "*.*" (every file) becomes "*".
    static QString qtFilter(const QString& filter);
};

} // namespace brackwen

#pragma once

#include "platform/DialogService.h"

#include <QString>

namespace brackwen {

// The program's dialog service: Qt's message box, file and folder dialogs, parented to
// the window that asks (or the active window), with the style's default button.
class QtDialogService final : public DialogService
{
public:
    MessageAnswer messageOver(QWidget* owner, const QString& text, int style,
                              const std::optional<QString>& title) override;
    std::optional<QString> chooseFileOver(QWidget* owner, FileChoice choice,
                                          const QString& filter) override;
    std::optional<QString> chooseFolderOver(QWidget* owner, const QString& start) override;

    // Turns "description|pattern|description|pattern" into Qt's
    // "description (patterns);;description (patterns)". Patterns keep their
    // spelling and gain the lower- and upper-case forms, as file names on this
    // platform are case-sensitive; "*.*" (every file) becomes "*".
    static QString qtFilter(const QString& filter);
};

} // namespace brackwen

#pragma once

#include "model/MessageStyle.h"

#include <QString>
#include <optional>

class QWidget;

namespace brackwen {

enum class MessageAnswer
{
    Ok,
    Cancel,
    Yes,
    No
};

// The answer a box of the given style gives when the operator presses Enter:
// its default button.
MessageAnswer defaultAnswer(int style);

enum class FileChoice
{
    Open, // pick an existing file
    Save, // name a file to write
};

// Message boxes, file and folder choosers, handed to the windows. The program uses
// QtDialogService; tests use a scripted one. Each window holds a WindowDialogs
// over it, so that what it asks opens over it.
class DialogService
{
public:
    virtual ~DialogService() = default;

    // Modal message box over owner's window (none: over the active window).
    // Without a title it shows kApplicationTitle. Two-line messages join their
    // lines with "\r\n".
    virtual MessageAnswer messageOver(QWidget* owner, const QString& text, int style,
                                      const std::optional<QString>& title) = 0;
    // Modal file chooser over owner's window. filter is
    // "description|pattern|description|pattern...". A cancel gives no value.
    virtual std::optional<QString> chooseFileOver(QWidget* owner, FileChoice choice,
                                                  const QString& filter) = 0;
    // Modal folder chooser over owner's window, opening at start (where it
    // exists). A cancel gives no value.
    virtual std::optional<QString> chooseFolderOver(QWidget* owner, const QString& start) = 0;

    MessageAnswer message(const QString& text, int style,
                          const std::optional<QString>& title = std::nullopt)
    {
        return messageOver(nullptr, text, style, title);
    }
    std::optional<QString> chooseOpenFile(const QString& filter)
    {
        return chooseFileOver(nullptr, FileChoice::Open, filter);
    }
    std::optional<QString> chooseSaveFile(const QString& filter)
    {
        return chooseFileOver(nullptr, FileChoice::Save, filter);
    }
    std::optional<QString> chooseFolder(const QString& start)
    {
        return chooseFolderOver(nullptr, start);
    }
};

} // namespace brackwen

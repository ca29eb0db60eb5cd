#pragma once

#include <QString>
#include <optional>

class QWidget;

namespace brackwen {

// Style codes of a message box: an icon code plus a buttons code, plus the
// default button (the one Enter presses) when it is not the first.
namespace MessageStyle {
inline constexpr int OkOnly = 0;
inline constexpr int OkCancel = 1;
inline constexpr int YesNoCancel = 3;
inline constexpr int YesNo = 4;
inline constexpr int Critical = 16;
inline constexpr int Question = 32;
inline constexpr int Exclamation = 48;
inline constexpr int Information = 64;
inline constexpr int DefaultButton2 = 256;
inline constexpr int DefaultButton3 = 512;

inline constexpr int ButtonsMask = 0x0F;
inline constexpr int IconMask = 0x70;
inline constexpr int DefaultButtonMask = 0x300;
} // namespace MessageStyle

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

// Title shown by a message box that is given none.
inline const QString kApplicationTitle = QStringLiteral("BrackwenAccount10");
// Title of the program's own messages.
inline const QString kProgramTitle = QStringLiteral("Brackwen Account Management");

enum class FileChoice
{
    Open, // pick an existing file
    Save, // name a file to write
};

// Message boxes and file choosers, handed to the windows. The program uses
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
};

} // namespace brackwen

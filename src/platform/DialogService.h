#pragma once

#include <QString>
#include <optional>

namespace brackwen {

// Style codes of a message box: an icon code plus a buttons code.
namespace MessageStyle {
inline constexpr int OkOnly = 0;
inline constexpr int OkCancel = 1;
inline constexpr int YesNo = 4;
inline constexpr int Critical = 16;
inline constexpr int Question = 32;
inline constexpr int Exclamation = 48;
inline constexpr int Information = 64;
} // namespace MessageStyle

enum class MessageAnswer
{
    Ok,
    Cancel,
    Yes,
    No
};

// Title shown by a message box that is given none.
inline const QString kApplicationTitle = QStringLiteral("BrackwenAccount10");
// Title of the program's own messages.
inline const QString kProgramTitle = QStringLiteral("Brackwen Account Management");

// Message boxes and file choosers, handed to the windows. The program uses
// QtDialogService; tests use a scripted one.
class DialogService
{
public:
    virtual ~DialogService() = default;

    // Modal message box. Without a title it shows kApplicationTitle. Two-line
    // messages join their lines with "\r\n".
    virtual MessageAnswer message(const QString& text, int style,
                                  const std::optional<QString>& title = std::nullopt) = 0;

    // Modal file choosers. filter is "description|pattern|description|pattern...".
    // A cancel gives no value.
    virtual std::optional<QString> chooseOpenFile(const QString& filter) = 0;
    virtual std::optional<QString> chooseSaveFile(const QString& filter) = 0;
};

} // namespace brackwen

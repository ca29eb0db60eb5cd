#pragma once

#include <QString>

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

// Title shown by a message box that is given none.
inline const QString kApplicationTitle = QStringLiteral("BrackwenAccount10");
// Title of the program's own messages.
inline const QString kProgramTitle = QStringLiteral("Brackwen Account Management");

} // namespace brackwen

#pragma once

#include <QIcon>

namespace brackwen {

// The sizes, in pixels, at which the program's icon is drawn and installed.
inline constexpr int kProgramIconSizes[] = {16, 22, 24, 32, 48, 64, 128, 256};

// The program's window icon, drawn from the SVG file that is also installed as
// its desktop icon (compiled into the program, so it needs no file at run time).
QIcon programIcon();

// An eye: the "Show password" toggle of a masked field.
QIcon revealIcon();

} // namespace brackwen

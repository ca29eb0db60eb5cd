#pragma once

#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <optional>

namespace brackwen {

// What the desktop program's arguments ask for, read before any window system
// is reached: --help and --version work without a display.
enum class DesktopRequest
{
    Start,
    Help,
    Version
};

// arguments without the program name; Qt's own options (-platform NAME, ...)
// are left to Qt.
DesktopRequest desktopRequest(const QStringList& arguments);

// The text of "brackwen --help".
QString desktopHelp();

// Why the window system named by "-platform NAME" in arguments, or by
// QT_QPA_PLATFORM, or Qt's default (Wayland, then X11) cannot start here: one
// line for an X11 or Wayland platform without DISPLAY or WAYLAND_DISPLAY
// (or a Wayland socket in XDG_RUNTIME_DIR). Nothing when one of them can, or
// for any other platform (offscreen, vnc, eglfs), which Qt judges itself.
std::optional<QString> missingDisplay(const QStringList& arguments,
                                      const QProcessEnvironment& environment);

} // namespace brackwen

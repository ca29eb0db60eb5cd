#pragma once

#include <QIcon>

namespace brackwen {

// The program's window icon, drawn rather than loaded so that it needs no file.
QIcon programIcon();

// An eye: the "Show password" toggle of a masked field.
QIcon revealIcon();

} // namespace brackwen

#pragma once

#include <QByteArray>

namespace brackwen {

// Keeps the process out of core dumps (and out of reach of debuggers of the
// same user): a dump would hold every password the program has in memory.
// Called first thing in each program's main(); calling it again does no harm.
void keepOutOfCoreDumps();

// Overwrites a secret's bytes before they are freed. The bytes must not be
// shared with another QByteArray (a shared copy would be detached and the
// original left as it was).
void wipeSecret(QByteArray& secret);

} // namespace brackwen

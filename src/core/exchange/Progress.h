#pragma once

#include <QtGlobal>
#include <functional>

namespace brackwen {

// Told how far long work has come (done out of total); returns false to stop it.
using ProgressCallback = std::function<bool(qint64 done, qint64 total)>;

} // namespace brackwen

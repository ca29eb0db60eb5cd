#pragma once

#include <QString>
#include <optional>

namespace brackwen {

// True when standard input is a terminal that a person can type at.
bool standardInputIsTerminal();

// Shows prompt on standard error and reads one line from the terminal without
// echoing it. Gives nothing when standard input is not a terminal or is closed.
std::optional<QString> readHiddenLine(const QString& prompt);

} // namespace brackwen

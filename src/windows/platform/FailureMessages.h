#pragma once

#include <QString>
#include <exception>
#include <functional>

namespace brackwen {

class DialogService;

// The operator's text of an error: a DatabaseError's own message (a refused
// value names its field by the label the window shows, not by its column),
// otherwise what() (the program's errors carry UTF-8 text there).
QString errorText(const std::exception& error);

// Shows a failure as a critical message titled with the program's title: the
// lead line, then the cause.
void showFailure(DialogService& dialogs, const QString& lead, const QString& cause);

// Runs work and shows whatever it throws as a failure under lead, so that no
// error leaves a handler. Returns false when work threw.
bool runGuarded(DialogService& dialogs, const QString& lead, const std::function<void()>& work);

} // namespace brackwen

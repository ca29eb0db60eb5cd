#include "platform/FailureMessages.h"

#include "data/DatabaseError.h"
#include "platform/DialogService.h"

namespace brackwen {

QString errorText(const std::exception& error)
{
    if (const auto* database = dynamic_cast<const DatabaseError*>(&error)) {
        return database->message();
    }
    return QString::fromUtf8(error.what());
}

void showFailure(DialogService& dialogs, const QString& lead, const QString& cause)
{
    dialogs.message(lead + QStringLiteral("\r\n") + cause, MessageStyle::Critical, kProgramTitle);
}

bool runGuarded(DialogService& dialogs, const QString& lead, const std::function<void()>& work)
{
    try {
        work();
        return true;
    } catch (const std::exception& error) {
        showFailure(dialogs, lead, errorText(error));
    } catch (...) {
        showFailure(dialogs, lead, QStringLiteral("An unexpected error occurred."));
    }
    return false;
}

} // namespace brackwen

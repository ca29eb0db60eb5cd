/*
 * Turns exceptions into the operator's text and shows them as critical boxes. runGuarded() is what
 * the windows call: it catches whatever work throws, errorText() picks the message, and
 * showFailure() joins the lead line and the cause with "\r\n".
 */
#include "platform/FailureMessages.h"

#include "data/DatabaseError.h"
#include "model/FieldLabels.h"
#include "platform/DialogService.h"

#include <QRegularExpression>

namespace brackwen {

namespace {

// A value its column refused, said with the field's label instead of the
// column's name ("Column Signdate cannot hold the value ..." names the column
// as the database spells it), and what to type instead.
QString conversionText(const QString& message)
{
    // Static, so it is compiled once; DotMatchesEverythingOption lets the refused value span line
    // breaks. Capture 1 is the column, 2 the value, 3 what the column takes. A message of any
    // other form is returned unchanged.
    static const QRegularExpression refused(
        QStringLiteral("^Column (\\S+) cannot hold the value \"(.*)\": it takes (.+)\\.$"),
        QRegularExpression::DotMatchesEverythingOption);
    const QRegularExpressionMatch match = refused.match(message);
    if (!match.hasMatch()) {
        return message;
    }
    const QString takes = match.captured(3);
    // Only "a date" and "a whole number" get an example; any other kind gets none.
    const QString example = takes == u"a date"           ? QStringLiteral(" (such as 2026-12-13)")
                            : takes == u"a whole number" ? QStringLiteral(" (such as 4)")
                                                         : QString();
    return QStringLiteral("The field \"%1\" cannot hold \"%2\": it takes %3.")
               .arg(fieldLabel(match.captured(1)), match.captured(2), takes) +
           QStringLiteral("\r\nType %1%2 there, or empty the field.").arg(takes, example);
}

} // namespace

QString errorText(const std::exception& error)
{
    // A DatabaseError keeps its own message, and a refused conversion is reworded; any other
    // exception's what() is read as UTF-8.
    if (const auto* database = dynamic_cast<const DatabaseError*>(&error)) {
        if (database->code() == DatabaseError::Code::ConversionRefused) {
            return conversionText(database->message());
        }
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

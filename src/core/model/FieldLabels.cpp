/*
 * Maps a column name of table Accounts to the label the operator sees, by resolving the name with
 * columnByName and switching over the AccountColumn it gives. A name that columnByName does not
 * resolve comes back unchanged.
 */
#include "model/FieldLabels.h"

#include "model/AccountColumns.h"

namespace brackwen {

QString fieldLabel(QStringView column)
{
    const std::optional<AccountColumn> known = columnByName(column);
    if (!known) {
        return column.toString();
    }
    switch (*known) {
    case AccountColumn::ID:
        return QStringLiteral("ID");
    case AccountColumn::Username:
        return QStringLiteral("Username");
    case AccountColumn::Password:
        return QStringLiteral("Password");
    case AccountColumn::Signdate:
        return QStringLiteral("Sign Up Date");
    case AccountColumn::Plevel:
        return QStringLiteral("Plevel");
    case AccountColumn::Email:
        return QStringLiteral("Email");
    case AccountColumn::Ustatus:
        return QStringLiteral("Status");
    case AccountColumn::TotalConnectTime:
        return QStringLiteral("Total Connected Time");
    case AccountColumn::LastConnectDate:
        return QStringLiteral("Last Connect Date");
    case AccountColumn::LastIP:
        return QStringLiteral("Last IP");
    case AccountColumn::Lang:
        return QStringLiteral("Language");
    case AccountColumn::Age:
        return QStringLiteral("Age");
    case AccountColumn::Sex:
        return QStringLiteral("Gender");
    case AccountColumn::ICQ:
        return QStringLiteral("ICQ");
    case AccountColumn::AOL:
        return QStringLiteral("AOL");
    }
    // Reached only for an AccountColumn value that none of the cases names, so such a value also
    // keeps the name it was given.
    return column.toString();
}

} // namespace brackwen

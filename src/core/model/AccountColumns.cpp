/*
 * Holds the fixed description of the fifteen Accounts columns and finds a column by name or a kind
 * by declared SQL type. columnSpec looks a column up by its enum value in the array, so the array
 * and AccountColumn must list the columns in the same order.
 */
#include "model/AccountColumns.h"

namespace brackwen {

const std::array<ColumnSpec, kAccountColumnCount>& accountColumns()
{
    // The array is built on first use and then shared by every call.
    static const std::array<ColumnSpec, kAccountColumnCount> columns{{
        {AccountColumn::ID, "ID", ColumnKind::Integer, "INTEGER"},
        {AccountColumn::Username, "Username", ColumnKind::Text, "TEXT COLLATE NOCASE"},
        {AccountColumn::Password, "Password", ColumnKind::Text, "TEXT"},
        {AccountColumn::Signdate, "Signdate", ColumnKind::Date, "DATETIME"},
        {AccountColumn::Plevel, "plevel", ColumnKind::Integer, "INTEGER"},
        {AccountColumn::Email, "Email", ColumnKind::Text, "TEXT COLLATE NOCASE"},
        {AccountColumn::Ustatus, "ustatus", ColumnKind::Integer, "INTEGER"},
        {AccountColumn::TotalConnectTime, "TotalConnectTime", ColumnKind::Integer, "INTEGER"},
        {AccountColumn::LastConnectDate, "LastConnectDate", ColumnKind::Date, "DATETIME"},
        {AccountColumn::LastIP, "LastIP", ColumnKind::Text, "TEXT"},
        {AccountColumn::Lang, "Lang", ColumnKind::Text, "TEXT"},
        {AccountColumn::Age, "Age", ColumnKind::Integer, "INTEGER"},
        {AccountColumn::Sex, "Sex", ColumnKind::Text, "TEXT"},
        {AccountColumn::ICQ, "ICQ", ColumnKind::Text, "TEXT"},
        {AccountColumn::AOL, "AOL", ColumnKind::Text, "TEXT"},
    }};
    return columns;
}

const ColumnSpec& columnSpec(AccountColumn column)
{
    // The enum value is used as the index, which is valid only while each entry sits at its enum's
    // position.
    return accountColumns()[static_cast<std::size_t>(column)];
}

std::optional<AccountColumn> columnByName(QStringView name)
{
    // The search is linear and without case, and it returns the first match.
    for (const ColumnSpec& entry : accountColumns()) {
        if (name.compare(QLatin1String(entry.name), Qt::CaseInsensitive) == 0) {
            return entry.column;
        }
    }
    return std::nullopt;
}

ColumnKind kindFromDeclaredType(QStringView declaredType)
{
    // Upper-casing first makes every match below case-free.
    const QString type = declaredType.toString().toUpper();
    // Order decides the result: "DATETIME" is Date before the INT test runs, while "FLOATING
    // POINT" contains INT and so is Integer before FLOA is checked.
    if (type.contains(QLatin1String("DATE")) || type.contains(QLatin1String("TIME"))) {
        return ColumnKind::Date;
    }
    if (type.contains(QLatin1String("INT")) || type.contains(QLatin1String("BIT")) ||
        type.contains(QLatin1String("BYTE")) || type.contains(QLatin1String("BOOL"))) {
        return ColumnKind::Integer;
    }
    if (type.contains(QLatin1String("CHAR")) || type.contains(QLatin1String("CLOB")) ||
        type.contains(QLatin1String("TEXT")) || type.contains(QLatin1String("MEMO"))) {
        return ColumnKind::Text;
    }
    if (type.contains(QLatin1String("REAL")) || type.contains(QLatin1String("FLOA")) ||
        type.contains(QLatin1String("DOUB")) || type.contains(QLatin1String("NUM")) ||
        type.contains(QLatin1String("DEC")) || type.contains(QLatin1String("CURRENCY")) ||
        type.contains(QLatin1String("SINGLE"))) {
        return ColumnKind::Real;
    }
    // No declared type (or an unknown one): keep the value as text.
    return ColumnKind::Text;
}

} // namespace brackwen

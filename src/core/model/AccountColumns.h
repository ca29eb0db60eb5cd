#pragma once

#include <QString>
#include <QStringView>
#include <array>
#include <optional>

namespace brackwen {

// The kind of value a column holds; decides how a written value is converted.
enum class ColumnKind
{
    Integer,
    Real,
    Date,
    Text
};

// The fifteen columns of table Accounts, in table order.
enum class AccountColumn
{
    ID,
    Username,
    Password,
    Signdate,
    Plevel,
    Email,
    Ustatus,
    TotalConnectTime,
    LastConnectDate,
    LastIP,
    Lang,
    Age,
    Sex,
    ICQ,
    AOL
};

struct ColumnSpec
{
    AccountColumn column;
    const char* name;    // spelling used when the program creates a table
    ColumnKind kind;     // kind used when the program creates a table
    const char* sqlType; // declared type used when the program creates a table
};

inline constexpr int kAccountColumnCount = 15;

const std::array<ColumnSpec, kAccountColumnCount>& accountColumns();

const ColumnSpec& columnSpec(AccountColumn column);

// Finds a column by name without regard to case ("email", "EMAIL", "Email").
std::optional<AccountColumn> columnByName(QStringView name);

// The kind a declared SQL column type stands for (SQLite affinity rules, with
// DATE/TIME types recognised as dates).
ColumnKind kindFromDeclaredType(QStringView declaredType);

} // namespace brackwen

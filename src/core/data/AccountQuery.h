#pragma once

#include <QString>
#include <QVariant>
#include <vector>

namespace brackwen {

// One condition on a column of table Accounts, with the value it compares
// against (always bound, never part of the statement's text).
struct Condition
{
    enum class Test
    {
        Equals,    // column = value, by the column's own comparison of texts
        Like,      // column LIKE value ('%' and '_' are wildcards)
        Greater,   // column > value
        Less,      // column < value
        AnyBitSet, // (column & value) <> 0
        NoBitSet,  // (column & value) = 0
    };

    QString column;
    Test test = Test::Equals;
    QVariant value;

    bool operator==(const Condition&) const = default;
};

// One term of an order: a column and its direction.
struct SortTerm
{
    QString column;
    bool descending = false;

    bool operator==(const SortTerm&) const = default;
};

// A read of table Accounts: the rows for which every condition holds (all of
// them when there is none), in the order of the terms (the table's own order
// when there is none). Each backend turns it into a statement of its own.
struct AccountQuery
{
    std::vector<Condition> conditions;
    std::vector<SortTerm> order;

    bool operator==(const AccountQuery&) const = default;

    // Every account, in the table's order.
    static AccountQuery all() { return {}; }
};

} // namespace brackwen

/*
 * Turns the search dialog's choices into an account query: the method position picks the
 * conditions and the sort position picks the order term. methodEntries() and sortEntries() give
 * the texts the dialog lists, and their positions are the Method and Sort values build() switches
 * on. build() returns either a query or the problem that stopped it, and problemText() gives the
 * operator's message for that problem.
 */
#include "query/QueryBuilder.h"

#include "model/AccountStatus.h"
#include "model/NumberReading.h"

#include <QLocale>
#include <cmath>

namespace brackwen {

namespace {

// The status column, tested by every status method.
const QString kStatus = QStringLiteral("ustatus");

// The status conditions test bits, so that every combination the status dialog
// or an import can produce is found: 7 is Jailed and Blocked, 10 is Frozen.
Condition anyBit(int bits)
{
    return {kStatus, Condition::Test::AnyBitSet, bits};
}

// The column each sort position orders by.
QString sortColumn(int sort)
{
    // Normal, and any position outside the enumerators, give an empty column, so build() adds no
    // sort term.
    switch (sort) {
    case QueryBuilder::ByName:
        return QStringLiteral("Username");
    case QueryBuilder::ByEmail:
        return QStringLiteral("Email");
    case QueryBuilder::ByTotalConnectTime:
        return QStringLiteral("TotalConnectTime");
    case QueryBuilder::ByPlevel:
        return QStringLiteral("Plevel");
    case QueryBuilder::ByLastConnectDate:
        return QStringLiteral("LastConnectDate");
    default:
        return {};
    }
}

// A whole number is bound as an integer so that it compares exactly with the
// integer column; any other number as a real.
QVariant numberValue(double value)
{
    // Only a whole number below 9.0e15 in magnitude, under 2^53 where a double still holds every
    // integer exactly, becomes an integer: 120.0 binds as 120 and 120.5 as a real. NaN fails the
    // first test and infinity the second, so both stay real.
    if (std::trunc(value) == value && std::fabs(value) < 9.0e15) {
        return QVariant(static_cast<qint64>(value));
    }
    return QVariant(value);
}

} // namespace

const QStringList& QueryBuilder::methodEntries()
{
    // These texts follow the order of enum Method, since the dialog's position is used as a Method
    // value.
    static const QStringList entries{
        QStringLiteral("Name"),
        QStringLiteral("Email"),
        QStringLiteral("Total Connect Time Greater Than"),
        QStringLiteral("Total Connect Time Less Than"),
        QStringLiteral("Jailed Accounts"),
        QStringLiteral("Blocked Accounts"),
        QStringLiteral("Inactive Accounts"),
        QStringLiteral("All Active Accounts"),
        QStringLiteral("Frozen Accounts"),
    };
    return entries;
}

const QStringList& QueryBuilder::sortEntries()
{
    // These texts follow the order of enum Sort in the same way.
    static const QStringList entries{
        QStringLiteral("Normal"),    QStringLiteral("By Name"),
        QStringLiteral("By Email"),  QStringLiteral("By Total Connect time"),
        QStringLiteral("By Plevel"), QStringLiteral("By Last Connect Date"),
    };
    return entries;
}

QueryBuild QueryBuilder::build(const SearchChoices& choices, const QLocale& locale)
{
    using Test = Condition::Test;
    AccountQuery query;
    switch (choices.method) {
    // The keyword "bob" becomes Like "%bob%" with alike, and Equals "bob" without it.
    case Name:
    case Email:
        // The keyword goes between the wildcards as typed, so that wildcards in
        // it keep their meaning.
        query.conditions.push_back(
            {choices.method == Name ? QStringLiteral("Username") : QStringLiteral("Email"),
             choices.alike ? Test::Like : Test::Equals,
             choices.alike ? QLatin1Char('%') + choices.keyword + QLatin1Char('%')
                           : choices.keyword});
        break;
    case TotalConnectTimeGreater:
    case TotalConnectTimeLess: {
        // A keyword that readStrictNumber() rejects ends the build with no query and the
        // KeywordNotANumber problem.
        const std::optional<double> number = readStrictNumber(choices.keyword, locale);
        if (!number) {
            return {std::nullopt, QueryProblem::KeywordNotANumber};
        }
        query.conditions.push_back(
            {QStringLiteral("TotalConnectTime"),
             choices.method == TotalConnectTimeGreater ? Test::Greater : Test::Less,
             numberValue(*number)});
        break;
    }
    case Jailed:
        query.conditions.push_back(anyBit(AccountStatus::Jailed));
        break;
    case Blocked:
        query.conditions.push_back(anyBit(AccountStatus::Blocked));
        break;
    case Inactive:
        // Unlike the bit tests, the status must equal the Inactive value exactly.
        query.conditions.push_back({kStatus, Test::Equals, int(AccountStatus::Inactive)});
        break;
    case AllActive:
        // All Active takes a status above the Inactive value whose Frozen bit is clear.
        query.conditions.push_back({kStatus, Test::Greater, int(AccountStatus::Inactive)});
        query.conditions.push_back({kStatus, Test::NoBitSet, int(AccountStatus::Frozen)});
        break;
    case Frozen:
        query.conditions.push_back(anyBit(AccountStatus::Frozen));
        break;
    default:
        // Covers method -1, when nothing is chosen, and any position from MethodCount up.
        return {std::nullopt, QueryProblem::NoMethod};
    }

    // "Decreasingly" applies only to a sort position that orders.
    const QString column = sortColumn(choices.sort);
    if (!column.isEmpty()) {
        query.order.push_back({column, choices.descending});
    }
    return {std::move(query), QueryProblem::None};
}

QString QueryBuilder::problemText(QueryProblem problem)
{
    switch (problem) {
    case QueryProblem::NoMethod:
        return QStringLiteral("Please Select a searching method.");
    case QueryProblem::KeywordNotANumber:
        return QStringLiteral("A search by total connect time needs a number as its keyword.");
    case QueryProblem::None:
        break;
    }
    // None, or a value outside the enumerators, yields empty text.
    return {};
}

} // namespace brackwen

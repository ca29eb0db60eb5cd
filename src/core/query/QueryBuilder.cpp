#include "query/QueryBuilder.h"

#include "model/NumberReading.h"

#include <QLocale>
#include <cmath>

namespace brackwen {

namespace {

const QString kStart = QStringLiteral(" Accounts Where ");

// The status conditions test bits, so that every combination the status dialog
// or an import can produce is found: 7 is Jailed and Blocked, 10 is Frozen.
const QString kJailed = QStringLiteral("(ustatus & 2) <> 0 ");
const QString kBlocked = QStringLiteral("(ustatus & 4) <> 0 ");
const QString kInactive = QStringLiteral("ustatus = 0 ");
const QString kAllActive = QStringLiteral("ustatus > 0 And (ustatus & 8) = 0 ");
const QString kFrozen = QStringLiteral("(ustatus & 8) <> 0 ");

QString columnCondition(const QString& column, bool alike)
{
    return column + (alike ? QStringLiteral(" Like ? ") : QStringLiteral(" = ? "));
}

QString sortClause(int sort)
{
    switch (sort) {
    case QueryBuilder::ByName:
        return QStringLiteral("Order By Username");
    case QueryBuilder::ByEmail:
        return QStringLiteral("Order By Email");
    case QueryBuilder::ByTotalConnectTime:
        return QStringLiteral("Order By TotalConnectTime");
    case QueryBuilder::ByPlevel:
        return QStringLiteral("Order By Plevel");
    case QueryBuilder::ByLastConnectDate:
        return QStringLiteral("Order By LastConnectDate");
    default:
        return {};
    }
}

// A whole number is bound as an integer so that it compares exactly with the
// integer column; any other number as a real.
QVariant numberValue(double value)
{
    if (std::trunc(value) == value && std::fabs(value) < 9.0e15) {
        return QVariant(static_cast<qint64>(value));
    }
    return QVariant(value);
}

} // namespace

const QStringList& QueryBuilder::methodEntries()
{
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
    static const QStringList entries{
        QStringLiteral("Normal"),    QStringLiteral("By Name"),
        QStringLiteral("By Email"),  QStringLiteral("By Total Connect time"),
        QStringLiteral("By Plevel"), QStringLiteral("By Last Connect Date"),
    };
    return entries;
}

QueryBuild QueryBuilder::build(const SearchChoices& choices, const QLocale& locale)
{
    SearchQuery query;
    query.text = kStart;
    const QString pattern = QLatin1Char('%') + choices.keyword + QLatin1Char('%');

    switch (choices.method) {
    case Name:
    case Email:
        query.text += columnCondition(choices.method == Name ? QStringLiteral("Username")
                                                             : QStringLiteral("Email"),
                                      choices.alike);
        query.bound.append(choices.alike ? pattern : choices.keyword);
        break;
    case TotalConnectTimeGreater:
    case TotalConnectTimeLess: {
        const std::optional<double> number = readStrictNumber(choices.keyword, locale);
        if (!number) {
            return {std::nullopt, QueryProblem::KeywordNotANumber};
        }
        query.text += choices.method == TotalConnectTimeGreater
                          ? QStringLiteral("TotalConnectTime > ? ")
                          : QStringLiteral("TotalConnectTime < ? ");
        query.bound.append(numberValue(*number));
        break;
    }
    case Jailed:
        query.text += kJailed;
        break;
    case Blocked:
        query.text += kBlocked;
        break;
    case Inactive:
        query.text += kInactive;
        break;
    case AllActive:
        query.text += kAllActive;
        break;
    case Frozen:
        query.text += kFrozen;
        break;
    default:
        return {std::nullopt, QueryProblem::NoMethod};
    }

    query.text += sortClause(choices.sort);
    const bool sorted = choices.sort > Normal && choices.sort < SortCount;
    query.text += choices.descending && sorted ? QStringLiteral(" Desc;") : QStringLiteral(";");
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
    return {};
}

} // namespace brackwen

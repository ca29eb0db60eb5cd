#pragma once

#include "data/AccountQuery.h"

#include <QString>
#include <QStringList>
#include <optional>

namespace brackwen {

// The five choices of the search dialog.
struct SearchChoices
{
    QString keyword;
    int method = -1;         // position in methodEntries(), -1 when none is chosen
    bool alike = false;      // "Show Alike Results" rather than "Precise "
    int sort = -1;           // position in sortEntries(), -1 when none is chosen
    bool descending = false; // "Decreasingly" rather than "Increasingly"
};

// What the results hold after a search: the accounts a query selects, in its order.
using SearchQuery = AccountQuery;

enum class QueryProblem
{
    None,
    NoMethod,          // no method position chosen
    KeywordNotANumber, // a total-connect-time method with a keyword that is no number
};

struct QueryBuild
{
    std::optional<SearchQuery> query; // set when problem is None
    QueryProblem problem = QueryProblem::None;
};

// Turns the search dialog's choices into the query the results are read by:
// conditions on columns with their values (the keyword among them, never part
// of a statement's text) and sort terms. Plain and GUI-free.
class QueryBuilder
{
public:
    // Method positions, in list order.
    enum Method
    {
        Name,
        Email,
        TotalConnectTimeGreater,
        TotalConnectTimeLess,
        Jailed,
        Blocked,
        Inactive,
        AllActive,
        Frozen,
        MethodCount
    };
    // Sort positions, in list order.
    enum Sort
    {
        Normal,
        ByName,
        ByEmail,
        ByTotalConnectTime,
        ByPlevel,
        ByLastConnectDate,
        SortCount
    };

    static const QStringList& methodEntries();
    static const QStringList& sortEntries();

    // The total-connect-time keyword is read strictly as a number in locale.
    static QueryBuild build(const SearchChoices& choices, const QLocale& locale);

    // The operator's message for a problem (empty for None).
    static QString problemText(QueryProblem problem);
};

} // namespace brackwen

#pragma once

#include "query/AccountList.h"

#include <QLocale>
#include <QString>

namespace brackwen {

// The heading of a column of the account list ("Last Connected").
QString listColumnCaption(ListColumn column);

// A value of an account as the list shows it: the level by its name ("GM"),
// the status in words ("Active, Jailed"), dates in the locale's short form,
// play time in hours and minutes ("12 h 05 min"); empty for Null.
QString listText(const ListedAccount& account, ListColumn column, const QLocale& locale);

// The name of a privilege level as the server names it (0 "Guest" to 7
// "Owner"), else the number.
QString levelName(qint64 plevel);

// "312 of 50,000 accounts".
QString listCountText(qint64 shown, qint64 total, const QLocale& locale);

} // namespace brackwen

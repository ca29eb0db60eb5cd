#pragma once

#include "data/AccountQuery.h"

#include <QDate>
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <optional>

namespace brackwen {

// What the account list shows: the accounts for which every part given
// holds (all of them when none is). Names compare as names compare
// everywhere in the program: the letters A to Z without regard to case.
//
// The patterns take "*" for any run of characters and "?" for one. A name
// without a wildcard matches the names that begin with it; an e-mail without
// one matches the addresses that contain it; an IP always matches from its
// beginning ("10.0." is every address in 10.0.x.x).
struct AccountFilter
{
    // Ready filters on column ustatus. They test bits: Jailed is bit 2;
    // Blocked is bit 4 or Frozen 8; Inactive is an account without the Active
    // bit (a Blocked or Jailed one may be Inactive too).
    enum class Status
    {
        Active,
        Inactive,
        Jailed,
        Blocked,
    };

    QString name;
    QString email;
    QString ipPrefix;
    std::vector<Status> statuses;       // every one must hold
    bool staff = false;                 // plevel of 2 (Counsel) or more
    std::optional<int> notSeenForDays;  // last connected more than this many days ago
    std::optional<QDate> signedUpSince; // signed up on this day or later

    bool operator==(const AccountFilter&) const = default;
    bool isEmpty() const { return *this == AccountFilter(); }

    // The conditions of the filter, with now as the time "not seen for" counts
    // back from. The values are bound, never part of a statement's text.
    AccountQuery query(const QDateTime& now) const;

    // The filter as options of "brackwen-cli set" ("--status jailed --staff").
    QStringList options() const;
};

// The word of a status as the command line and the list name it ("jailed").
QString statusWord(AccountFilter::Status status);
// A status word read back, any case; nothing for an unknown word.
std::optional<AccountFilter::Status> statusOfWord(const QString& word);

// A pattern with "*" and "?" as LIKE's "%" and "_"; without a wildcard,
// "%" is added at the end (prefix) or at both ends (part).
QString likePattern(const QString& pattern, bool part);

} // namespace brackwen

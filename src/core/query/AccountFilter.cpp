/*
 * Turns an account filter into database conditions and into command-line options, and maps status
 * values to their words and back. query() and options() walk the fields in the same order, adding
 * one condition or one option group per field that is set, so an empty filter yields neither
 * conditions nor options. likePattern() supplies the LIKE text for the three pattern fields.
 * statusWord() serves both options() and statusOfWord(), so the words written out are the ones
 * read back.
 */
#include "query/AccountFilter.h"

#include "model/AccountStatus.h"
#include "model/DateForms.h"

namespace brackwen {

namespace {

QVariant bits(int value)
{
    return QVariant::fromValue<qlonglong>(value);
}

} // namespace

QString likePattern(const QString& pattern, bool part)
{
    QString like = pattern;
    // Only a pattern with no wildcard at all gets one added: "ann" becomes "ann%" as a prefix or
    // "%ann%" as a part, while "a?n*" is kept as typed and becomes "a_n%".
    if (!like.contains(u'*') && !like.contains(u'?')) {
        like = part ? QStringLiteral("*%1*").arg(like) : like + u'*';
    }
    like.replace(u'*', u'%');
    like.replace(u'?', u'_');
    return like;
}

AccountQuery AccountFilter::query(const QDateTime& now) const
{
    using Test = Condition::Test;
    AccountQuery query;
    auto& conditions = query.conditions;
    if (!name.isEmpty()) {
        // name and ipPrefix match from the start of the value; email, built as a part, matches
        // anywhere in the address.
        conditions.push_back({QStringLiteral("Username"), Test::Like, likePattern(name, false)});
    }
    if (!email.isEmpty()) {
        conditions.push_back({QStringLiteral("Email"), Test::Like, likePattern(email, true)});
    }
    if (!ipPrefix.isEmpty()) {
        conditions.push_back({QStringLiteral("LastIP"), Test::Like, likePattern(ipPrefix, false)});
    }
    // Each chosen status adds its own condition, so choosing Jailed and Blocked keeps only
    // accounts that are both.
    for (const Status status : statuses) {
        switch (status) {
        case Status::Active:
            conditions.push_back(
                {QStringLiteral("ustatus"), Test::AnyBitSet, bits(AccountStatus::Active)});
            break;
        case Status::Inactive:
            conditions.push_back(
                {QStringLiteral("ustatus"), Test::NoBitSet, bits(AccountStatus::Active)});
            break;
        case Status::Jailed:
            conditions.push_back(
                {QStringLiteral("ustatus"), Test::AnyBitSet, bits(AccountStatus::Jailed)});
            break;
        case Status::Blocked:
            // An account counts as Blocked when either the Blocked or the Frozen bit is set.
            conditions.push_back({QStringLiteral("ustatus"), Test::AnyBitSet,
                                  bits(AccountStatus::Blocked | AccountStatus::Frozen)});
            break;
        }
    }
    if (staff) {
        // Greater than 1 means a level of 2 or more.
        conditions.push_back({QStringLiteral("Plevel"), Test::Greater, bits(1)});
    }
    if (notSeenForDays) {
        // Dates are kept to the second: before the moment N days ago.
        const QDateTime cutoff = now.addDays(-qint64(*notSeenForDays));
        conditions.push_back(
            {QStringLiteral("LastConnectDate"), Test::Less, storedDateText(cutoff)});
    }
    if (signedUpSince) {
        // On that day or later: after the last second of the day before.
        const QDateTime dayBefore(signedUpSince->addDays(-1), QTime(23, 59, 59));
        conditions.push_back(
            {QStringLiteral("Signdate"), Test::Greater, storedDateText(dayBefore)});
    }
    return query;
}

QString statusWord(AccountFilter::Status status)
{
    switch (status) {
    case AccountFilter::Status::Active:
        return QStringLiteral("active");
    case AccountFilter::Status::Inactive:
        return QStringLiteral("inactive");
    case AccountFilter::Status::Jailed:
        return QStringLiteral("jailed");
    case AccountFilter::Status::Blocked:
        return QStringLiteral("blocked");
    }
    // Reached only for a value outside the four enumerators, which yields an empty word.
    return {};
}

std::optional<AccountFilter::Status> statusOfWord(const QString& word)
{
    // Tries each status in turn, comparing without case, so "JAILED" and "jailed" both give
    // Jailed.
    for (const auto status : {AccountFilter::Status::Active, AccountFilter::Status::Inactive,
                              AccountFilter::Status::Jailed, AccountFilter::Status::Blocked}) {
        if (word.compare(statusWord(status), Qt::CaseInsensitive) == 0) {
            return status;
        }
    }
    return std::nullopt;
}

QStringList AccountFilter::options() const
{
    QStringList options;
    if (!name.isEmpty()) {
        // Each option and its value are separate entries, in the same order query() adds its
        // conditions.
        options << QStringLiteral("--name") << name;
    }
    if (!email.isEmpty()) {
        options << QStringLiteral("--email") << email;
    }
    if (!ipPrefix.isEmpty()) {
        options << QStringLiteral("--ip") << ipPrefix;
    }
    for (const Status status : statuses) {
        // One --status per chosen status, matching the one condition each adds in query().
        options << QStringLiteral("--status") << statusWord(status);
    }
    if (staff) {
        options << QStringLiteral("--staff");
    }
    if (notSeenForDays) {
        options << QStringLiteral("--not-seen-for") << QString::number(*notSeenForDays);
    }
    if (signedUpSince) {
        // The day goes out as ISO text, year-month-day.
        options << QStringLiteral("--signed-up-since") << signedUpSince->toString(Qt::ISODate);
    }
    return options;
}

} // namespace brackwen

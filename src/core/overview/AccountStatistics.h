#pragma once

#include <QDate>
#include <QString>
#include <QtGlobal>
#include <array>
#include <functional>
#include <optional>
#include <vector>

namespace brackwen {

class Clock;
class Database;

// How many accounts share one value of a column (nothing: the column is Null).
struct ValueCount
{
    std::optional<qint64> value;
    qint64 accounts = 0;
};

// How many accounts have a date in one month (the month's first day), or no
// date at all (an invalid month: Null, or a day before 1900 such as the day
// 0 stands for, which the program shows as no date).
struct MonthCount
{
    QDate month;
    qint64 accounts = 0;
};

// The bands of total connect time (minutes) the play-time chart counts, as
// hours: under 1, 1 to 10, 10 to 50, 50 to 100, 100 to 250, 250 to 500, 500
// to 1,000, and 1,000 or more. A Null time counts as none played.
inline constexpr std::array<int, 7> kPlayTimeBandHours = {1, 10, 50, 100, 250, 500, 1000};
inline constexpr int kPlayTimeBandCount = int(kPlayTimeBandHours.size()) + 1;

// The figures of one account database, each counted on the backend by an
// aggregate query.
struct AccountStatistics
{
    qint64 total = 0;
    qint64 active = 0;  // status bit Active (1)
    qint64 blocked = 0; // status bit Blocked (4) or Frozen (8)
    qint64 jailed = 0;  // status bit Jailed (2)
    qint64 seen7 = 0;   // last connected within 7, 30 and 90 days of now
    qint64 seen30 = 0;
    qint64 seen90 = 0;
    qint64 newThisWeek = 0; // signed up since the week began (its first day, midnight)

    // Every status and level held, in ascending order (Null first).
    std::vector<ValueCount> byStatus;
    std::vector<ValueCount> byLevel;
    // The months that hold a sign-up or a last connection, in ascending order;
    // the accounts with no such date come first, with an invalid month.
    std::vector<MonthCount> signUps;
    std::vector<MonthCount> lastSeen;
    // Accounts per band of kPlayTimeBandHours.
    std::array<qint64, kPlayTimeBandCount> playTime{};
};

// Where the statistics stand in time: now, and the day a week begins.
struct StatisticsTime
{
    const Clock& clock;
    Qt::DayOfWeek firstDayOfWeek = Qt::Monday;
};

// Reads the statistics of table Accounts by four aggregate queries (every
// account is counted by the database; only the counts reach the program).
// progress, when given, hears the step done of the steps in all (4) every so
// often as the queries run; when it returns false the read stops and throws
// DatabaseError (Cancelled). Throws DatabaseError.
AccountStatistics
readAccountStatistics(Database& db, const StatisticsTime& time,
                      const std::function<bool(qint64 done, qint64 total)>& progress = {});

// The aggregate queries readAccountStatistics() runs, each with the values it
// binds, in the order it runs them: for a shell or a benchmark to run the same.
struct StatisticsQuery
{
    QString sql;
    std::vector<QString> boundTexts; // the bound dates, as stored text
};
std::vector<StatisticsQuery> statisticsQueries(const Database& db, const StatisticsTime& time);

// The first day of the week that holds today, for StatisticsTime's first day.
QDate weekStart(QDate today, Qt::DayOfWeek firstDayOfWeek);

// count months ending with the month of last, oldest first, the months without
// accounts at 0.
std::vector<MonthCount> monthsEndingWith(const std::vector<MonthCount>& months, QDate last,
                                         int count);

// A level's name ("Player", "GM"; "Level 12" above the highest the server
// knows, "No level" for Null).
QString levelLabel(const std::optional<qint64>& level);
// A status in words ("Active, Jailed"; "No status" for Null).
QString statusLabel(const std::optional<qint64>& status);
// A band of play time: "Under 1 hour", "1-10 hours", ..., "1000 hours or more".
QString playTimeLabel(int band);

// The statistics as text for a spreadsheet: one figure a line, a caption and
// its number separated by a tab; the groups (heads, status, level, sign-ups
// and last connections by month "yyyy-MM", play time) separated by a blank
// line, each under a line naming it.
QString statisticsText(const AccountStatistics& statistics);

} // namespace brackwen

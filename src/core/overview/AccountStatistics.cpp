/*
 * Computes the statistics of table Accounts with four aggregate queries and turns them into text.
 * statisticsQueries() builds the SQL and the bound date texts from the open table's column
 * spellings and the Clock. readAccountStatistics() runs the queries in that order, reads each
 * result row into AccountStatistics, and merges the month groups. The label functions and
 * statisticsText() format the figures, and monthsEndingWith() cuts a fixed window of months.
 */
#include "overview/AccountStatistics.h"

#include "data/Database.h"
#include "model/AccountStatus.h"
#include "model/Clock.h"
#include "model/DateForms.h"

#include <QStringList>
#include <algorithm>
#include <map>

namespace brackwen {

namespace {

// One step per query; progress hears step of kSteps.
constexpr int kSteps = 4;
constexpr int kMinutesPerHour = 60;
// Month keys before this year count as undated.
constexpr int kEarliestDatedYear = 1900;

// Indexed by plevel 0 to 7 in levelLabel().
const char* const kLevelNames[] = {"Guest", "Player", "Counsel", "Seer",
                                   "GM",    "Dev",    "Admin",   "Owner"};

// A column of table Accounts as the open table spells it, quoted.
QString column(const Database& db, const char* name)
{
    // When the table has no such column, the SQL uses the spelling given.
    const QString spelled = QString::fromLatin1(name);
    const int index = db.columnIndex(spelled);
    return Database::quotedIdentifier(index >= 0 ? db.columns()[std::size_t(index)].name : spelled);
}

// A count or a column's number; the server hands a SUM over as a decimal, which
// may come as text.
std::optional<qint64> optionalInteger(const RowReader& row, int index)
{
    switch (row.type(index)) {
    case ValueType::Null:
        return std::nullopt;
    case ValueType::Integer:
        return row.integer(index);
    case ValueType::Real:
        // The cast truncates toward zero: a Real 12.9 gives 12.
        return qint64(row.real(index));
    case ValueType::Text:
    case ValueType::Blob:
        break;
    }
    // Text such as " 42 " is trimmed and read as 42; text that is no number gives 0, not Null.
    return row.bytes(index).toByteArray().trimmed().toLongLong();
}

qint64 integerOrZero(const RowReader& row, int index)
{
    return optionalInteger(row, index).value_or(0);
}

// The month a "yyyy-MM" key names; an invalid date for Null, for text that is
// not a month, and for a month before 1900 (the day 0 stands for, which is no
// date).
QDate monthOfKey(const RowReader& row, int index)
{
    // Anything but text, Null included, is undated.
    if (row.type(index) != ValueType::Text) {
        return {};
    }
    const QDate month =
        QDate::fromString(QString::fromUtf8(row.bytes(index)), QStringLiteral("yyyy-MM"));
    // The "yyyy-MM" format gives the month's first day, so every key of one month yields the same
    // date; "1899-12" falls below the bound and counts as undated.
    return month.isValid() && month.year() >= kEarliestDatedYear ? month : QDate();
}

// The counts of a grouped query of months, merged by month (different texts
// may name no month; they all count as undated), undated first.
std::vector<MonthCount> mergedMonths(const std::vector<MonthCount>& rows)
{
    // The map keeps Julian days in ascending order. Every valid month is from 1900 on, so its
    // Julian day lies far above 0, and the undated slot comes first.
    std::map<qint64, qint64> byDay; // Julian day of the month (0: undated) -> accounts
    for (const MonthCount& row : rows) {
        // Several keys can land in one slot: Null, "abcd" and "1899-12" all add to day 0.
        byDay[row.month.isValid() ? row.month.toJulianDay() : 0] += row.accounts;
    }
    std::vector<MonthCount> months;
    for (const auto& [day, accounts] : byDay) {
        months.push_back({day == 0 ? QDate() : QDate::fromJulianDay(day), accounts});
    }
    return months;
}

// The database counts each distinct prefix separately; mergedMonths() later folds together the
// prefixes that name no month.
QString monthQuery(const Database& db, const char* dateColumn)
{
    // The first seven characters of a stored date are its year and month:
    // the file stores ISO text, and the server's DATETIME reads as such text.
    return QStringLiteral("SELECT SUBSTR(%1, 1, 7), COUNT(*) FROM %2 GROUP BY SUBSTR(%1, 1, 7)")
        .arg(column(db, dateColumn), Database::quotedIdentifier(QStringLiteral("Accounts")));
}

} // namespace

QDate weekStart(QDate today, Qt::DayOfWeek firstDayOfWeek)
{
    // Days back to the week's first day, kept in 0 to 6 by adding 7. Wednesday (3) with Monday
    // first gives 2; with Sunday first (7) it gives (3-7+7)%7 = 3.
    const int back = (today.dayOfWeek() - int(firstDayOfWeek) + 7) % 7;
    return today.addDays(-back);
}

std::vector<StatisticsQuery> statisticsQueries(const Database& db, const StatisticsTime& time)
{
    const QString accounts = Database::quotedIdentifier(QStringLiteral("Accounts"));
    const QString lastConnect = column(db, "LastConnectDate");
    const QString connectTime = column(db, "TotalConnectTime");
    // One reading of the clock feeds every bound date, so all cut-offs share the same now.
    const QDateTime now = time.clock.now();

    QStringList heads{QStringLiteral("COUNT(*)")};
    std::vector<QString> bound;
    // Each window adds one SUM head and one bound text together, so the bound texts stay in the
    // order of the ? marks.
    for (const int days : {7, 30, 90}) {
        heads << QStringLiteral("SUM(CASE WHEN %1 >= ? THEN 1 ELSE 0 END)").arg(lastConnect);
        bound.push_back(storedDateText(now.addDays(-days)));
    }
    // The fifth head compares Signdate with the week's start, as stored text.
    heads << QStringLiteral("SUM(CASE WHEN %1 >= ? THEN 1 ELSE 0 END)").arg(column(db, "Signdate"));
    bound.push_back(
        storedDateText(QDateTime(weekStart(now.date(), time.firstDayOfWeek), QTime(0, 0))));
    // Play time in bands of hours: a Null time, or one below 0, is none played.
    const QString played = QStringLiteral("COALESCE(%1, 0)").arg(connectTime);
    int lower = 0;
    // Each band counts lower <= played < upper in minutes. With hours 1 and 10, the first band is
    // played < 60 and the second played >= 60 AND played < 600. The first band has no lower bound,
    // so negative times fall into it.
    for (const int hours : kPlayTimeBandHours) {
        const int upper = hours * kMinutesPerHour;
        const QString below = QStringLiteral("%1 < %2").arg(played).arg(upper);
        heads << QStringLiteral("SUM(CASE WHEN %1 THEN 1 ELSE 0 END)")
                     .arg(
                         lower == 0
                             ? below
                             : QStringLiteral("%1 >= %2 AND %3").arg(played).arg(lower).arg(below));
        lower = upper;
    }
    // After the loop, lower is the last bound (1000 hours, 60000 minutes), so this band is
    // open-ended and the bands number 8.
    heads << QStringLiteral("SUM(CASE WHEN %1 >= %2 THEN 1 ELSE 0 END)").arg(played).arg(lower);

    // The order here fixes the step numbers: 0 the counts row, 1 status by level, 2 sign-up
    // months, 3 last-connection months.
    return {
        {QStringLiteral("SELECT %1 FROM %2").arg(heads.join(QStringLiteral(", ")), accounts),
         bound},
        {QStringLiteral("SELECT %1, %2, COUNT(*) FROM %3 GROUP BY %1, %2")
             .arg(column(db, "ustatus"), column(db, "plevel"), accounts),
         {}},
        {monthQuery(db, "Signdate"), {}},
        {monthQuery(db, "LastConnectDate"), {}},
    };
}

AccountStatistics
readAccountStatistics(Database& db, const StatisticsTime& time,
                      const std::function<bool(qint64 done, qint64 total)>& progress)
{
    const std::vector<StatisticsQuery> queries = statisticsQueries(db, time);
    int step = 0;
    // The scope's callback reads step by reference, so it always reports how many queries have
    // finished.
    std::optional<InterruptScope> interrupt;
    if (progress) {
        interrupt.emplace(db, [&] { return progress(step, kSteps); });
    }
    const auto run = [&](int index, const Database::RowHandler& onRow) {
        QVariantList bound;
        for (const QString& text : queries[std::size_t(index)].boundTexts) {
            bound << text;
        }
        db.query(queries[std::size_t(index)].sql, bound, onRow);
        // step is set only after the query returns.
        step = index + 1;
    };

    AccountStatistics statistics;
    // Columns follow the heads: 0 COUNT(*), 1 to 3 the seen windows, 4 new this week, 5 onward the
    // play-time bands.
    run(0, [&](const RowReader& row) {
        statistics.total = integerOrZero(row, 0);
        statistics.seen7 = integerOrZero(row, 1);
        statistics.seen30 = integerOrZero(row, 2);
        statistics.seen90 = integerOrZero(row, 3);
        statistics.newThisWeek = integerOrZero(row, 4);
        for (int band = 0; band < kPlayTimeBandCount; ++band) {
            statistics.playTime[std::size_t(band)] = integerOrZero(row, 5 + band);
        }
    });

    // Optional keys sort Null first, which gives byStatus and byLevel their ascending order.
    std::map<std::optional<qint64>, qint64> statuses;
    std::map<std::optional<qint64>, qint64> levels;
    run(1, [&](const RowReader& row) {
        const std::optional<qint64> status = optionalInteger(row, 0);
        const qint64 accounts = integerOrZero(row, 2);
        statuses[status] += accounts;
        levels[optionalInteger(row, 1)] += accounts;
        // A Null status has no bits, so it adds to none of the three totals. An account with both
        // Blocked and Frozen adds to blocked only once.
        const qint64 bits = status.value_or(0);
        if (bits & AccountStatus::Active) {
            statistics.active += accounts;
        }
        if (bits & AccountStatus::Jailed) {
            statistics.jailed += accounts;
        }
        if (bits & (AccountStatus::Blocked | AccountStatus::Frozen)) {
            statistics.blocked += accounts;
        }
    });
    for (const auto& [value, accounts] : statuses) {
        statistics.byStatus.push_back({value, accounts});
    }
    for (const auto& [value, accounts] : levels) {
        statistics.byLevel.push_back({value, accounts});
    }

    std::vector<MonthCount> rows;
    // Both month queries share this handler and rows, which is cleared between them.
    const auto monthRow = [&rows](const RowReader& row) {
        rows.push_back({monthOfKey(row, 0), integerOrZero(row, 1)});
    };
    run(2, monthRow);
    statistics.signUps = mergedMonths(rows);
    rows.clear();
    run(3, monthRow);
    statistics.lastSeen = mergedMonths(rows);
    if (progress) {
        // Reports 4 of 4 once every query has returned.
        progress(kSteps, kSteps);
    }
    return statistics;
}

std::vector<MonthCount> monthsEndingWith(const std::vector<MonthCount>& months, QDate last,
                                         int count)
{
    // The month is moved to its first day so that slots compare equal to MonthCount months.
    const QDate lastMonth(last.year(), last.month(), 1);
    std::vector<MonthCount> window;
    // Oldest first: count 3 with last in March gives January, February, March.
    for (int back = count - 1; back >= 0; --back) {
        window.push_back({lastMonth.addMonths(-back), 0});
    }
    // Months outside the window never match a slot, nor does the undated entry, since an invalid
    // date equals no slot. A count of 0 or less gives an empty window.
    for (const MonthCount& month : months) {
        for (MonthCount& slot : window) {
            if (slot.month == month.month) {
                slot.accounts = month.accounts;
            }
        }
    }
    return window;
}

QString levelLabel(const std::optional<qint64>& level)
{
    if (!level) {
        return QStringLiteral("No level");
    }
    // 0 to 7 are named; 12 gives "Level 12" and -1 gives "Level -1".
    if (*level >= 0 && *level < qint64(std::size(kLevelNames))) {
        return QLatin1String(kLevelNames[*level]);
    }
    return QStringLiteral("Level %1").arg(*level);
}

QString statusLabel(const std::optional<qint64>& status)
{
    return status ? statusWords(*status) : QStringLiteral("No status");
}

QString playTimeLabel(int band)
{
    // Band 0 has only an upper bound and the last band only a lower one. A band b in between spans
    // hours b-1 to b, so band 2 is "10-50 hours".
    if (band == 0) {
        return QStringLiteral("Under %1 hour").arg(kPlayTimeBandHours.front());
    }
    if (band == kPlayTimeBandCount - 1) {
        return QStringLiteral("%1 hours or more").arg(kPlayTimeBandHours.back());
    }
    return QStringLiteral("%1-%2 hours")
        .arg(kPlayTimeBandHours[std::size_t(band - 1)])
        .arg(kPlayTimeBandHours[std::size_t(band)]);
}

QString statisticsText(const AccountStatistics& statistics)
{
    QStringList lines;
    const auto line = [&lines](const QString& caption, qint64 count) {
        // Numbers get no locale grouping, so a spreadsheet reads them as numbers.
        lines << caption + u'\t' + QString::number(count);
    };
    line(QStringLiteral("Accounts"), statistics.total);
    line(QStringLiteral("Active"), statistics.active);
    line(QStringLiteral("Seen in the last 7 days"), statistics.seen7);
    line(QStringLiteral("Seen in the last 30 days"), statistics.seen30);
    line(QStringLiteral("Seen in the last 90 days"), statistics.seen90);
    line(QStringLiteral("New this week"), statistics.newThisWeek);
    line(QStringLiteral("Blocked"), statistics.blocked);
    line(QStringLiteral("Jailed"), statistics.jailed);

    lines << QString() << QStringLiteral("Status\tAccounts");
    for (const ValueCount& status : statistics.byStatus) {
        line(statusLabel(status.value), status.accounts);
    }
    lines << QString() << QStringLiteral("Level\tAccounts");
    for (const ValueCount& level : statistics.byLevel) {
        line(levelLabel(level.value), level.accounts);
    }
    const auto months = [&](const QString& caption, const QString& undated,
                            const std::vector<MonthCount>& counts) {
        lines << QString() << caption + QStringLiteral("\tAccounts");
        for (const MonthCount& month : counts) {
            line(month.month.isValid() ? month.month.toString(QStringLiteral("yyyy-MM")) : undated,
                 month.accounts);
        }
    };
    months(QStringLiteral("Signed up in"), QStringLiteral("No sign-up date"), statistics.signUps);
    months(QStringLiteral("Last connected in"), QStringLiteral("Never"), statistics.lastSeen);
    lines << QString() << QStringLiteral("Play time\tAccounts");
    for (int band = 0; band < kPlayTimeBandCount; ++band) {
        line(playTimeLabel(band), statistics.playTime[std::size_t(band)]);
    }
    // The text ends with a newline after the last line.
    return lines.join(u'\n') + u'\n';
}

} // namespace brackwen

// Search figures for plain and encrypted account databases: every search
// method of the search dialog (Name and Email both precise and alike) with
// every sort entry, and "All Active Accounts" with every sort downwards, each
// as the dialog runs it (reopening the results on its query, then locating the
// first hit in the browser), run several times: the median and the slowest run
// beside the floor, the read of the rows the search selects (SELECT * with the
// same conditions, no ORDER BY, stepping through every row and column) on the
// same connection, its median of as many runs.
// First the memory of the process (its resident set) after the open and
// after three searches that find every account, and their ratio; at the
// end the time of a "Find Next" step and peak memory.
//
// Usage: bench_search [accounts [runs]]   (default 100,000 accounts, 5 runs;
// 0 runs: the memory alone)

#include "data/ConnectionString.h"
#include "data/DataSource.h"
#include "data/SessionRegistry.h"
#include "query/QueryBuilder.h"
#include "query/SearchRunner.h"
#include "support/BenchSupport.h"

#include <QLocale>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

using namespace brackwen;
using namespace brackwen::bench;

namespace {

constexpr int kSteps = 200;
constexpr int kDefaultRuns = 5;

// The runs of each search and of its floor: the second argument, else 5.
int g_runs = kDefaultRuns;

// The floor of a search: the rows its conditions select, read without order
// on the open connection, every column stepped through.
double selectSeconds(Database& db, const AccountQuery& query)
{
    const AccountQuery unordered{query.conditions, {}};
    const ReadPlan plan = db.planRead(unordered);
    const Stopwatch watch;
    int rows = 0;
    db.query(plan.sql, plan.bound, [&rows](const RowReader& row) {
        const int columns = row.columnCount();
        for (int i = 0; i < columns; ++i) {
            const ValueType type = row.type(i);
            if (type == ValueType::Text || type == ValueType::Blob) {
                row.bytes(i);
            }
        }
        ++rows;
    });
    return watch.seconds();
}

QString nameOfAccount(Database& db, qint64 id)
{
    QString name;
    db.execute(QStringLiteral("SELECT Username FROM Accounts WHERE ID = ?"), {id},
               [&name](const QVariantList& row) { name = row.value(0).toString(); });
    return name;
}

QString emailOfAccount(Database& db, qint64 id)
{
    QString email;
    db.execute(QStringLiteral("SELECT Email FROM Accounts WHERE ID = ?"), {id},
               [&email](const QVariantList& row) { email = row.value(0).toString(); });
    return email;
}

struct Method
{
    const char* label;
    int method;
    bool alike;
    QString keyword;
};

// The median and the slowest of some timings.
struct Timings
{
    double median = 0;
    double slowest = 0;
};

template <typename Work> Timings timeRuns(Work&& work)
{
    std::vector<double> seconds;
    for (int i = 0; i < g_runs; ++i) {
        const Stopwatch watch;
        work();
        seconds.push_back(watch.seconds());
    }
    std::sort(seconds.begin(), seconds.end());
    return {seconds[seconds.size() / 2], seconds.back()};
}

// "name: median ms, slowest ms, floor ms, ratio of each to the floor".
void printTimings(const QString& name, const Timings& search, double floor)
{
    std::printf("%-58s median %8.1f ms  slowest %8.1f ms  floor %8.1f ms  ratio %5.2f / %5.2f\n",
                qPrintable(name), search.median * 1000.0, search.slowest * 1000.0, floor * 1000.0,
                floor > 0 ? search.median / floor : 0.0, floor > 0 ? search.slowest / floor : 0.0);
    std::fflush(stdout);
}

// The resident memory after the open and after three searches that find
// every account (a name alike the empty keyword, by three orders), each shown
// in the browser as the dialog shows it.
void measureMemory(const QString& label, double atStart, SearchRunner& runner,
                   const QLocale& locale)
{
    const double afterOpen = currentMemoryMb();
    const int sorts[] = {QueryBuilder::ByName, QueryBuilder::ByLastConnectDate,
                         QueryBuilder::ByTotalConnectTime};
    int hits = 0;
    for (const int sort : sorts) {
        const QueryBuild built =
            QueryBuilder::build({QString(), QueryBuilder::Name, true, sort, false}, locale);
        hits = runner.run(*built.query);
        if (hits > 0) {
            runner.showCurrentResult();
        }
    }
    const double afterSearches = currentMemoryMb();
    printFigure(label + QStringLiteral(": memory at start"), atStart, QStringLiteral("MB"));
    printFigure(label + QStringLiteral(": memory after open"), afterOpen, QStringLiteral("MB"));
    printFigure(label + QStringLiteral(": memory after 3 searches (%1 hits)").arg(hits),
                afterSearches, QStringLiteral("MB"), afterOpen);
    printFigure(label + QStringLiteral(": the same beyond the start"), afterSearches - atStart,
                QStringLiteral("MB"), afterOpen - atStart);
}

void measure(const QString& label, const QString& path, const std::optional<QString>& password,
             int n)
{
    std::printf("\n%s database, %d accounts, %d runs of each search\n", qPrintable(label), n,
                g_runs);
    createAccountDatabase(path, password, n);
    const double atStart = currentMemoryMb();

    // The sources as Open leaves them: the browser read, the results unread.
    SessionRegistry registry;
    DataSource browser(registry);
    DataSource results(registry);
    openDataSources(browser, results, buildConnectionString(path, password.value_or(QString())));
    Database& db = *browser.recordset().database();
    SearchRunner runner(browser, results);
    const QLocale locale(QLocale::English, QLocale::UnitedStates);
    measureMemory(label, atStart, runner, locale);
    if (g_runs == 0) {
        return;
    }

    // The account in the middle of the table, found by its exact name and
    // e-mail and by a part of them (which match every account with the same
    // ending digits too).
    const qint64 middle = n / 2 + 1;
    const QString name = nameOfAccount(db, middle);
    QString email = emailOfAccount(db, middle);
    if (email.isEmpty()) {
        email = emailOfAccount(db, middle + 1);
    }
    const Method methods[] = {
        {"Name", QueryBuilder::Name, false, name},
        {"Name alike", QueryBuilder::Name, true, name.right(4)},
        {"Email", QueryBuilder::Email, false, email},
        {"Email alike", QueryBuilder::Email, true, name.right(4)},
        {"Total Connect Time >", QueryBuilder::TotalConnectTimeGreater, false,
         QStringLiteral("100000")},
        {"Total Connect Time <", QueryBuilder::TotalConnectTimeLess, false,
         QStringLiteral("100000")},
        {"Jailed", QueryBuilder::Jailed, false, {}},
        {"Blocked", QueryBuilder::Blocked, false, {}},
        {"Inactive", QueryBuilder::Inactive, false, {}},
        {"All Active", QueryBuilder::AllActive, false, {}},
        {"Frozen", QueryBuilder::Frozen, false, {}},
    };
    // The highest ratio of a median to its floor, and of a slowest run, of
    // the searches whose floor takes a millisecond at least (below that a
    // ratio measures the clock more than the search).
    double worstMedian = 0;
    QString worstMedianName;
    double worstSlowest = 0;
    QString worstSlowestName;
    const auto search = [&](const Method& method, int sort, bool descending, double floor) {
        const QueryBuild built = QueryBuilder::build(
            {method.keyword, method.method, method.alike, sort, descending}, locale);
        if (!built.query) {
            std::printf("(%s: no query)\n", method.label);
            return;
        }
        int hits = 0;
        const Timings timings = timeRuns([&] {
            hits = runner.run(*built.query);
            if (hits > 0) {
                runner.showCurrentResult();
            }
        });
        const QString figure =
            QStringLiteral("%1: %2, %3%4 (%5 hits)")
                .arg(label, QString::fromLatin1(method.label), QueryBuilder::sortEntries().at(sort),
                     descending ? QStringLiteral(" Desc") : QString())
                .arg(hits);
        printTimings(figure, timings, floor);
        if (floor < 0.001) {
            return;
        }
        if (timings.median / floor > worstMedian) {
            worstMedian = timings.median / floor;
            worstMedianName = figure;
        }
        if (timings.slowest / floor > worstSlowest) {
            worstSlowest = timings.slowest / floor;
            worstSlowestName = figure;
        }
    };
    // The floor of a method: its conditions, read without order.
    const auto floorOf = [&](const Method& method) {
        const QueryBuild built =
            QueryBuilder::build({method.keyword, method.method, method.alike, 0, false}, locale);
        if (!built.query) {
            return 0.0;
        }
        const Timings floor = timeRuns([&] { selectSeconds(db, *built.query); });
        printFigure(label + QStringLiteral(": floor of %1, median").arg(method.label),
                    floor.median * 1000.0, QStringLiteral("ms"));
        return floor.median;
    };
    for (const Method& method : methods) {
        const double floor = floorOf(method);
        for (int sort = QueryBuilder::Normal; sort < QueryBuilder::SortCount; ++sort) {
            search(method, sort, false, floor);
        }
        if (method.method == QueryBuilder::AllActive) {
            for (int sort = QueryBuilder::ByName; sort < QueryBuilder::SortCount; ++sort) {
                search(method, sort, true, floor);
            }
        }
    }
    std::printf("highest ratio of a median (floors of 1 ms and more):  %5.2f  %s\n", worstMedian,
                qPrintable(worstMedianName));
    std::printf("highest ratio of a slowest (floors of 1 ms and more): %5.2f  %s\n", worstSlowest,
                qPrintable(worstSlowestName));

    // "Find Next" through the hits of All Active sorted by name downwards, so
    // that the hits lie all over the browser's rows.
    const QueryBuild active = QueryBuilder::build(
        {QString(), QueryBuilder::AllActive, false, QueryBuilder::ByName, true}, locale);
    runner.run(*active.query);
    runner.showCurrentResult();
    std::vector<double> steps;
    int shown = 0;
    for (int i = 0; i < kSteps; ++i) {
        const Stopwatch watch;
        shown += runner.step() == SearchRunner::Step::Account ? 1 : 0;
        steps.push_back(watch.seconds() * 1000.0);
    }
    if (shown != kSteps) {
        std::printf("(only %d of %d steps showed an account)\n", shown, kSteps);
    }
    std::sort(steps.begin(), steps.end());
    printFigure(label + QStringLiteral(": Find Next step, median of %1").arg(kSteps),
                steps[steps.size() / 2], QStringLiteral("ms"));
    printFigure(label + QStringLiteral(": Find Next step, slowest"), steps.back(),
                QStringLiteral("ms"));
    printFigure(label + QStringLiteral(": peak memory so far"), peakMemoryMb(),
                QStringLiteral("MB"));
}

} // namespace

int main(int argc, char** argv)
{
    if (argc > 2) {
        g_runs = std::max(0, std::atoi(argv[2]));
    }
    return brackwen::bench::runPlainAndEncrypted(argc, argv, measure);
}

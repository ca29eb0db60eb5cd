// Search figures for plain and encrypted account databases: each search of the
// search dialog (reopening the results on its query and locating the first hit
// in the browser) beside the floor of the same SELECT run directly, and the
// time of one "Find Next" step; peak memory at the end.
//
// Usage: bench_search [accounts]   (default 100,000)

#include "data/ConnectionRegistry.h"
#include "data/ConnectionString.h"
#include "data/DataSource.h"
#include "search/QueryBuilder.h"
#include "search/SearchRunner.h"
#include "support/BenchSupport.h"

#include <QLocale>
#include <algorithm>
#include <cstdio>
#include <vector>

using namespace brackwen;
using namespace brackwen::bench;

namespace {

constexpr int kRuns = 3;
constexpr int kSteps = 200;

template <typename F> double best(F f)
{
    double result = 1e9;
    for (int i = 0; i < kRuns; ++i) {
        result = std::min(result, f());
    }
    return result;
}

// The floor of a search: the same SELECT with the same bound values, stepped
// through on the open connection reading every column, keeping nothing.
double selectSeconds(Database& db, const SearchQuery& query, int& rows)
{
    QString text = query.text;
    if (text.endsWith(QLatin1Char(';'))) {
        text.chop(1);
    }
    const Stopwatch watch;
    rows = 0;
    db.query(QStringLiteral("SELECT * FROM ") + text, query.bound, [&rows](const RowReader& row) {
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

struct Search
{
    const char* label;
    SearchChoices choices;
};

void measure(const QString& label, const QString& path, const std::optional<QString>& password,
             int n)
{
    std::printf("\n%s database, %d accounts\n", qPrintable(label), n);
    createAccountDatabase(path, password, n);

    ConnectionRegistry registry;
    DataSource browser(registry);
    DataSource results(registry);
    for (DataSource* source : {&browser, &results}) {
        source->setConnectionString(buildConnectionString(path, password.value_or(QString())));
        source->setRecordSource(QStringLiteral("Accounts"));
        source->refresh();
    }
    Database& db = *browser.recordset().database();
    SearchRunner runner(browser, results);

    // The account in the middle of the table, found by its exact name and by a
    // part of it (which matches every name with the same ending digits too).
    const QString middle = nameOfAccount(db, n / 2 + 1);
    const QString part = middle.right(4);
    const Search searches[] = {
        {"exact name", {middle, QueryBuilder::Name, false, QueryBuilder::Normal, false}},
        {"alike name", {part, QueryBuilder::Name, true, QueryBuilder::ByName, false}},
        {"Jailed", {QString(), QueryBuilder::Jailed, false, QueryBuilder::Normal, false}},
        {"Blocked", {QString(), QueryBuilder::Blocked, false, QueryBuilder::Normal, false}},
        {"Inactive", {QString(), QueryBuilder::Inactive, false, QueryBuilder::Normal, false}},
        {"All Active", {QString(), QueryBuilder::AllActive, false, QueryBuilder::ByName, true}},
        {"Frozen", {QString(), QueryBuilder::Frozen, false, QueryBuilder::Normal, false}},
    };

    // The exact-name search without its locate: the share of the browser walk.
    {
        const QueryBuild exact = QueryBuilder::build(searches[0].choices, QLocale());
        const double alone = best([&] {
            const Stopwatch watch;
            runner.run(*exact.query);
            return watch.seconds();
        });
        int rows = 0;
        const double floor = best([&] { return selectSeconds(db, *exact.query, rows); });
        printFigure(label + QStringLiteral(": search by exact name without locate"), alone * 1000.0,
                    QStringLiteral("ms"), floor * 1000.0);
    }

    for (const Search& search : searches) {
        const QueryBuild built = QueryBuilder::build(search.choices, QLocale());
        if (!built.query) {
            std::printf("(%s: no query)\n", search.label);
            continue;
        }
        int rows = 0;
        const double floor = best([&] { return selectSeconds(db, *built.query, rows); });
        int hits = 0;
        const double seconds = best([&] {
            const Stopwatch watch;
            hits = runner.run(*built.query);
            if (hits > 0) {
                runner.showCurrentResult();
            }
            return watch.seconds();
        });
        if (hits != rows) {
            std::printf("(%s: %d hits but the SELECT gave %d rows)\n", search.label, hits, rows);
        }
        printFigure(label + QStringLiteral(": search by %1 (%2 hits) with locate")
                                .arg(QString::fromLatin1(search.label))
                                .arg(hits),
                    seconds * 1000.0, QStringLiteral("ms"), floor * 1000.0);
    }

    // The locate alone, for the account on the browser's last row: the longest
    // walk a locate makes.
    const QueryBuild last = QueryBuilder::build(
        {nameOfAccount(db, n), QueryBuilder::Name, false, QueryBuilder::Normal, false}, QLocale());
    runner.run(*last.query);
    const double locate = best([&] {
        const Stopwatch watch;
        runner.showCurrentResult();
        return watch.seconds();
    });
    printFigure(label + QStringLiteral(": locate of the browser's last account"), locate * 1000.0,
                QStringLiteral("ms"));

    // "Find Next" through the hits of All Active sorted by name downwards, so
    // that the hits lie all over the browser's rows.
    const QueryBuild active = QueryBuilder::build(
        {QString(), QueryBuilder::AllActive, false, QueryBuilder::ByName, true}, QLocale());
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
    printFigure(label + QStringLiteral(": Find Next step, 99th percentile"),
                steps[steps.size() * 99 / 100], QStringLiteral("ms"));
    printFigure(label + QStringLiteral(": Find Next step, slowest"), steps.back(),
                QStringLiteral("ms"));
    printFigure(label + QStringLiteral(": peak memory so far"), peakMemoryMb(),
                QStringLiteral("MB"));
}

} // namespace

int main(int argc, char** argv)
{
    return brackwen::bench::runPlainAndEncrypted(argc, argv, measure);
}

// Search figures for plain and encrypted account databases: every search
// method of the search dialog (Name and Email both precise and alike) with
// every sort entry, and "All Active Accounts" with every sort downwards, each
// as the dialog runs it (reopening the results on its query, then locating the
// first hit in the browser) beside the floor measured on the same connection:
// a full read of the table, SELECT * stepping through every row and column.
// Then the time of a "Find Next" step and peak memory.
//
// Usage: bench_search [accounts]   (default 100,000)

#include "data/ConnectionString.h"
#include "data/DataSource.h"
#include "data/SessionRegistry.h"
#include "query/QueryBuilder.h"
#include "query/SearchRunner.h"
#include "support/BenchSupport.h"

#include <QLocale>
#include <algorithm>
#include <cstdio>
#include <vector>

using namespace brackwen;
using namespace brackwen::bench;

namespace {

constexpr int kSteps = 200;
constexpr int kFloorRuns = 3;

// The floor of every search: the whole table read on the open connection.
double selectAllSeconds(Database& db)
{
    const Stopwatch watch;
    int rows = 0;
    db.query(QStringLiteral("SELECT * FROM Accounts"), {}, [&rows](const RowReader& row) {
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

void measure(const QString& label, const QString& path, const std::optional<QString>& password,
             int n)
{
    std::printf("\n%s database, %d accounts\n", qPrintable(label), n);
    createAccountDatabase(path, password, n);

    // The sources as Open leaves them: the browser read, the results unread.
    SessionRegistry registry;
    DataSource browser(registry);
    DataSource results(registry);
    openDataSources(browser, results, buildConnectionString(path, password.value_or(QString())));
    Database& db = *browser.recordset().database();
    SearchRunner runner(browser, results);

    double floor = 1e9;
    double firstFloor = 0;
    for (int i = 0; i < kFloorRuns; ++i) {
        const double seconds = selectAllSeconds(db);
        firstFloor = i == 0 ? seconds : firstFloor;
        floor = std::min(floor, seconds);
    }
    printFigure(label + QStringLiteral(": SELECT * of the table, first"), firstFloor * 1000.0,
                QStringLiteral("ms"));
    printFigure(label + QStringLiteral(": SELECT * of the table, steady (floor)"), floor * 1000.0,
                QStringLiteral("ms"));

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
    const QLocale locale(QLocale::English, QLocale::UnitedStates);
    double worst = 0;
    QString worstName;
    const auto search = [&](const Method& method, int sort, bool descending) {
        const QueryBuild built = QueryBuilder::build(
            {method.keyword, method.method, method.alike, sort, descending}, locale);
        if (!built.query) {
            std::printf("(%s: no query)\n", method.label);
            return;
        }
        const Stopwatch watch;
        const int hits = runner.run(*built.query);
        if (hits > 0) {
            runner.showCurrentResult();
        }
        const double seconds = watch.seconds();
        const QString figure =
            QStringLiteral("%1: %2, %3%4 (%5 hits)")
                .arg(label, QString::fromLatin1(method.label), QueryBuilder::sortEntries().at(sort),
                     descending ? QStringLiteral(" Desc") : QString())
                .arg(hits);
        printFigure(figure, seconds * 1000.0, QStringLiteral("ms"), floor * 1000.0);
        if (seconds > worst) {
            worst = seconds;
            worstName = figure;
        }
    };
    for (const Method& method : methods) {
        for (int sort = QueryBuilder::Normal; sort < QueryBuilder::SortCount; ++sort) {
            search(method, sort, false);
        }
    }
    for (int sort = QueryBuilder::ByName; sort < QueryBuilder::SortCount; ++sort) {
        search(methods[9], sort, true);
    }
    printFigure(QStringLiteral("slowest: ") + worstName, worst * 1000.0, QStringLiteral("ms"),
                floor * 1000.0);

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
    return brackwen::bench::runPlainAndEncrypted(argc, argv, measure);
}

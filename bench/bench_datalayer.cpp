// Data layer figures for plain and encrypted account databases, each beside a
// floor measured in the same run:
//
// - Open as the windows run it (the browser reads every account, the results
//   are connected unread), first call and steady, beside a fresh connection
//   that steps through SELECT * (connecting and reading: the same work, nothing
//   kept) and beside SELECT * alone on an open connection. The three are taken
//   in turns, so none runs in a process state the others never see (a heap
//   left warm by the bulk insert speeds a read up by a tenth).
// - Memory of the open sources, in megabytes and bytes per account.
// - Update plus Resync of every row, beside SELECT * on the same connection.
// - Find of the last ID: the first after a change (any index work included) and
//   steady; a walk through every row; peak memory.
//
// Usage: bench_datalayer [accounts]   (default 100,000)

#include "data/ConnectionString.h"
#include "data/DataSource.h"
#include "data/SessionRegistry.h"
#include "support/BenchSupport.h"

#include <algorithm>
#include <cstdio>
#include <malloc.h>

using namespace brackwen;
using namespace brackwen::bench;

namespace {

constexpr int kSteadyRuns = 2;

// Steps through every row of SELECT * reading every column, keeping nothing.
double selectAllSeconds(Database& db)
{
    const Stopwatch watch;
    std::size_t bytes = 0;
    db.query(QStringLiteral("SELECT * FROM Accounts"), {}, [&bytes](const RowReader& row) {
        const int columns = row.columnCount();
        for (int i = 0; i < columns; ++i) {
            const ValueType type = row.type(i);
            bytes += type == ValueType::Text || type == ValueType::Blob
                         ? static_cast<std::size_t>(row.bytes(i).size())
                         : 8;
        }
    });
    const double seconds = watch.seconds();
    if (bytes == 0) {
        std::printf("(read no bytes)\n");
    }
    return seconds;
}

// The first call of f, and the best of the next few.
struct Calls
{
    double first = 0;
    double steady = 0;
};

template <typename F> Calls firstAndSteady(F f)
{
    Calls calls;
    calls.first = f();
    calls.steady = 1e9;
    for (int i = 0; i < kSteadyRuns; ++i) {
        calls.steady = std::min(calls.steady, f());
    }
    return calls;
}

void printCalls(const QString& name, const Calls& calls, const QString& unit, double scale,
                const Calls& floor)
{
    printFigure(name + QStringLiteral(", first"), calls.first * scale, unit, floor.first * scale);
    printFigure(name + QStringLiteral(", steady"), calls.steady * scale, unit,
                floor.steady * scale);
}

// The program's sources on one connection registry, as the application holds them.
struct Sources
{
    SessionRegistry registry;
    DataSource browser{registry};
    DataSource results{registry};
};

double openSeconds(Sources& sources, const QString& connection)
{
    const Stopwatch watch;
    openDataSources(sources.browser, sources.results, connection);
    sources.browser.recordset().value(u"Username");
    return watch.seconds();
}

void measure(const QString& label, const QString& path, const std::optional<QString>& password,
             int n)
{
    std::printf("\n%s database, %d accounts\n", qPrintable(label), n);
    const double insert = createAccountDatabase(path, password, n);
    printFigure(label + QStringLiteral(": bulk insert (write floor)"), insert, QStringLiteral("s"));
    const QString connection = buildConnectionString(path, password.value_or(QString()));

    // Floors: connecting and reading; reading on an open connection. They and
    // the open as the windows run it (each time on a new connection) are taken
    // in turns, so that each meets the process as the others leave it.
    const std::shared_ptr<Database> floorDb = Database::open(path, password);
    Calls fresh;
    Calls select;
    Calls open;
    for (int i = 0; i <= kSteadyRuns; ++i) {
        const auto take = [i](Calls& calls, double seconds) {
            if (i == 0) {
                calls.first = seconds;
                calls.steady = 1e9;
            } else {
                calls.steady = std::min(calls.steady, seconds);
            }
        };
        {
            const Stopwatch watch;
            const std::shared_ptr<Database> db = Database::open(path, password);
            selectAllSeconds(*db);
            take(fresh, watch.seconds());
        }
        take(select, selectAllSeconds(*floorDb));
        Sources sources;
        take(open, openSeconds(sources, connection));
    }
    printCalls(label + QStringLiteral(": connect + SELECT * (open floor)"), fresh,
               QStringLiteral("s"), 1, fresh);
    printCalls(label + QStringLiteral(": SELECT * on an open connection"), select,
               QStringLiteral("s"), 1, select);

    printCalls(label + QStringLiteral(": open with both sources"), open, QStringLiteral("s"), 1,
               fresh);
    printFigure(label + QStringLiteral(": open, steady, beside SELECT * alone"), open.steady,
                QStringLiteral("s"), select.steady);

    malloc_trim(0); // give freed memory back so the next figure counts the sources alone
    const double memoryBefore = currentMemoryMb();
    Sources sources;
    openSeconds(sources, connection);
    const double memory = currentMemoryMb() - memoryBefore;
    printFigure(label + QStringLiteral(": memory of the open sources"), memory,
                QStringLiteral("MB"));
    printFigure(label + QStringLiteral(": bytes per account"), memory * 1024 * 1024 / n,
                QStringLiteral("B"));
    RecordSet& rs = sources.browser.recordset();
    printFigure(label + QStringLiteral(": bytes per account the rows hold"),
                double(rs.bytesHeld()) / n, QStringLiteral("B"));
    Database& db = *rs.database();

    // Save: Update and Resync of every row, beside SELECT * on the same connection.
    rs.moveLast();
    int round = 0;
    const Calls save = firstAndSteady([&] {
        const Stopwatch watch;
        rs.setValue(u"TotalConnectTime", QString::number(12345 + ++round));
        rs.update();
        rs.resync();
        return watch.seconds();
    });
    const Calls saveFloor = firstAndSteady([&] { return selectAllSeconds(db); });
    printCalls(label + QStringLiteral(": Update plus Resync of all rows"), save,
               QStringLiteral("s"), 1, saveFloor);

    // Find: the first after a change pays for any index work; then steady.
    const QString lastId = QStringLiteral("ID = %1").arg(n);
    const auto findLast = [&] {
        const Stopwatch watch;
        rs.moveFirst();
        rs.find(lastId);
        return watch.seconds();
    };
    rs.setValue(u"TotalConnectTime", QStringLiteral("777"));
    rs.update();
    rs.resync();
    const double afterResync = findLast();
    rs.moveFirst();
    rs.moveNext();
    rs.deleteCurrent();
    const double afterDelete = findLast();
    rs.addNew();
    rs.setValue(u"Username", QStringLiteral("bench-added"));
    rs.update();
    const double afterAdd = findLast();
    const Calls find = firstAndSteady(findLast);
    if (rs.absolutePosition() != rs.recordCount() - 1) {
        std::printf("(find did not reach the last account read)\n");
    }
    printFigure(label + QStringLiteral(": Find of the last ID after Resync"), afterResync * 1e6,
                QStringLiteral("us"));
    printFigure(label + QStringLiteral(": Find of the last ID after Delete"), afterDelete * 1e6,
                QStringLiteral("us"));
    printFigure(label + QStringLiteral(": Find of the last ID after AddNew"), afterAdd * 1e6,
                QStringLiteral("us"));
    printFigure(label + QStringLiteral(": Find of the last ID, steady"), find.steady * 1e6,
                QStringLiteral("us"));

    // A walk through every row reading a column, as a Move Next does.
    const Stopwatch walk;
    std::size_t names = 0;
    for (rs.moveFirst(); !rs.eof(); rs.moveNext()) {
        names += static_cast<std::size_t>(rs.value(u"Username").toString().size());
    }
    const double walkSeconds = walk.seconds();
    printFigure(label + QStringLiteral(": Move Next with a value read, per account"),
                walkSeconds * 1e9 / n, QStringLiteral("ns"));
    if (names == 0) {
        std::printf("(the walk read no names)\n");
    }
    printFigure(label + QStringLiteral(": peak memory so far"), peakMemoryMb(),
                QStringLiteral("MB"));
}

} // namespace

int main(int argc, char** argv)
{
    return brackwen::bench::runPlainAndEncrypted(argc, argv, measure);
}

// Data layer figures for plain and encrypted account databases: open to the
// first row, Update plus Resync of every row, Find of the last ID and memory,
// each beside the floor measured in the same run (one prepared bulk insert in
// one transaction; a plain SELECT * of the same rows).
//
// Usage: bench_datalayer [accounts]   (default 100,000)

#include "data/ConnectionRegistry.h"
#include "data/ConnectionString.h"
#include "data/DataSource.h"
#include "support/BenchSupport.h"

#include <algorithm>
#include <cstdio>
#include <malloc.h>

using namespace brackwen;
using namespace brackwen::bench;

namespace {

constexpr int kRuns = 3;

// The floor for reading: open the file and step through SELECT * reading every
// column, keeping nothing.
double selectAllSeconds(const QString& path, const std::optional<QString>& password)
{
    const Stopwatch watch;
    const std::shared_ptr<Database> db = Database::open(path, password);
    std::size_t bytes = 0;
    db->query(QStringLiteral("SELECT * FROM Accounts"), {}, [&bytes](const RowReader& row) {
        const int columns = row.columnCount();
        for (int i = 0; i < columns; ++i) {
            const ValueType type = row.type(i);
            if (type == ValueType::Text || type == ValueType::Blob) {
                bytes += static_cast<std::size_t>(row.bytes(i).size());
            } else {
                bytes += 8;
            }
        }
    });
    const double seconds = watch.seconds();
    if (bytes == 0) {
        std::printf("(read no bytes)\n");
    }
    return seconds;
}

template <typename F> double best(F f)
{
    double result = 1e9;
    for (int i = 0; i < kRuns; ++i) {
        result = std::min(result, f());
    }
    return result;
}

void measure(const QString& label, const QString& path, const std::optional<QString>& password,
             int n)
{
    std::printf("\n%s database, %d accounts\n", qPrintable(label), n);
    const double insert = createAccountDatabase(path, password, n);
    printFigure(label + QStringLiteral(": bulk insert (write floor)"), insert, QStringLiteral("s"));

    const double select = best([&] { return selectAllSeconds(path, password); });
    printFigure(label + QStringLiteral(": SELECT * (read floor)"), select, QStringLiteral("s"));

    const QString connection = buildConnectionString(path, password.value_or(QString()));
    const double open = best([&] {
        ConnectionRegistry registry;
        DataSource source(registry);
        source.setConnectionString(connection);
        source.setRecordSource(QStringLiteral("Accounts"));
        const Stopwatch watch;
        source.refresh();
        source.recordset().value(u"Username");
        return watch.seconds();
    });
    printFigure(label + QStringLiteral(": open to first row"), open, QStringLiteral("s"), select);

    malloc_trim(0); // give freed memory back so the next figure counts the set alone
    const double memoryBefore = currentMemoryMb();
    ConnectionRegistry registry;
    DataSource source(registry);
    source.setConnectionString(connection);
    source.setRecordSource(QStringLiteral("Accounts"));
    source.refresh();
    RecordSet& rs = source.recordset();
    printFigure(label + QStringLiteral(": memory of one open record set"),
                currentMemoryMb() - memoryBefore, QStringLiteral("MB"));

    rs.moveLast();
    const double save = best([&] {
        const Stopwatch watch;
        rs.setValue(u"TotalConnectTime", QStringLiteral("12345"));
        rs.update();
        rs.resync();
        return watch.seconds();
    });
    printFigure(label + QStringLiteral(": Update plus Resync of all rows"), save,
                QStringLiteral("s"), select);

    const QString lastId = QStringLiteral("ID = %1").arg(n);
    const double find = best([&] {
        const Stopwatch watch;
        rs.moveFirst();
        rs.find(lastId);
        return watch.seconds();
    });
    if (rs.absolutePosition() != n) {
        std::printf("(find did not reach the last row)\n");
    }
    printFigure(label + QStringLiteral(": Find of the last ID"), find * 1e6, QStringLiteral("us"));
    printFigure(label + QStringLiteral(": peak memory so far"), peakMemoryMb(),
                QStringLiteral("MB"));
}

} // namespace

int main(int argc, char** argv)
{
    return brackwen::bench::runPlainAndEncrypted(argc, argv, measure);
}

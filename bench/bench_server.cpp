// Figures for an account database on a MariaDB server: open to the first row,
// Update plus Resync, the search for all active accounts, export and import,
// each beside a floor measured in the same run through the same client library
// (SELECT * fetched whole on an open connection; for export that plus writing
// the bytes and the same sync; for import, multi-row INSERTs of the same rows
// in one transaction). Export is measured three ways: the engine on the open
// connection, `brackwen-cli export` as a child process, and File > Export in
// the main window with its fields bound (beside the command line); import by
// the engine and by `brackwen-cli import`; each first and steady, with the
// memory beyond what the process held before. Last, `brackwen-cli copy` of an
// account database file into the truncated table beside LOAD DATA LOCAL INFILE
// of the same rows into an empty table of the same kind (on the benchmark's
// own server only, whose administrator it connects as).
//
// Usage: bench_server [accounts] [mariadb://USER@HOST/DATABASE]
//
// Without an address the benchmark starts a throwaway server of its own (as the
// tests do) and uses a database "bench" on it. The address's password is read
// from BRACKWEN_DB_PASSWORD.

#include "data/ConnectionString.h"
#include "data/DataSource.h"
#include "data/Database.h"
#include "data/SessionRegistry.h"
#include "exchange/AccountCopier.h"
#include "exchange/AccountExporter.h"
#include "exchange/AccountImporter.h"
#include "history/AccountHistory.h"
#include "query/QueryBuilder.h"
#include "query/SearchRunner.h"
#include "support/BenchSupport.h"
#include "support/ExchangeSupport.h"

#include <QApplication>
#include <QFile>
#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <mysql.h>

using namespace brackwen;
using namespace brackwen::bench;

namespace {

constexpr int kRuns = 3;
constexpr int kRowsPerInsert = 100;

template <typename F> double best(F f)
{
    double result = 1e9;
    for (int i = 0; i < kRuns; ++i) {
        result = std::min(result, f());
    }
    return result;
}

// A throwaway server in folder, started with the tests' script; stopped by the
// destructor.
class OwnServer
{
public:
    explicit OwnServer(QString folder) : m_folder(std::move(folder))
    {
        if (!script(QStringLiteral("start"))) {
            throw std::runtime_error("the MariaDB server did not start");
        }
        MYSQL* admin = mysql_init(nullptr);
        const QByteArray socket = (m_folder + QStringLiteral("/mysqld.sock")).toLocal8Bit();
        if (!mysql_real_connect(admin, "localhost", "root", nullptr, nullptr, 0, socket.constData(),
                                0) ||
            mysql_query(admin, "CREATE DATABASE bench") != 0) {
            const std::string reason = mysql_error(admin);
            mysql_close(admin);
            throw std::runtime_error(reason);
        }
        mysql_close(admin);
    }
    ~OwnServer() { script(QStringLiteral("stop")); }

    QString socket() const { return m_folder + QStringLiteral("/mysqld.sock"); }

    QString address() const
    {
        return QStringLiteral("mariadb://root@localhost/bench?socket=%1/mysqld.sock").arg(m_folder);
    }

private:
    bool script(const QString& command) const
    {
        QProcess process;
        process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process.start(QStringLiteral("bash"),
                      {QStringLiteral(BRACKWEN_TEST_MARIADB_SCRIPT), command, m_folder});
        return process.waitForFinished(180000) && process.exitCode() == 0;
    }

    QString m_folder;
};

// SELECT * of a query's rows with every value fetched, on an open connection.
double selectAllSeconds(Database& db, const AccountQuery& query, qint64* bytesRead = nullptr)
{
    const ReadPlan plan = db.planRead(query);
    const Stopwatch watch;
    qint64 bytes = 0;
    db.query(plan.sql, plan.bound, [&bytes](const RowReader& row) {
        for (int i = 0; i < row.columnCount(); ++i) {
            const ValueType type = row.type(i);
            bytes += type == ValueType::Text || type == ValueType::Blob ? row.bytes(i).size() : 8;
        }
    });
    if (bytesRead) {
        *bytesRead = bytes;
    }
    return watch.seconds();
}

// Multi-row INSERTs of the n accounts into an emptied table, in one transaction.
double bulkInsertSeconds(Database& db, int n)
{
    db.execute(QStringLiteral("DELETE FROM Accounts"));
    std::vector<QVariantList> rows;
    rows.reserve(std::size_t(n));
    generateAccounts(n, [&rows](const QVariantList& values) { rows.push_back(values); });
    const int width = int(rows.front().size());
    const QString group = u'(' + QStringLiteral("?, ").repeated(width - 1) + QStringLiteral("?)");
    const auto text = [&](int count) {
        QStringList groups;
        for (int i = 0; i < count; ++i) {
            groups << group;
        }
        return QStringLiteral("INSERT INTO Accounts (%1) VALUES %2")
            .arg(QLatin1String(kAccountColumnList), groups.join(QStringLiteral(", ")));
    };
    const Stopwatch watch;
    Transaction transaction(db);
    QVariantList batch;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        batch += rows[i];
        if (batch.size() == width * kRowsPerInsert || i + 1 == rows.size()) {
            db.execute(text(int(batch.size() / width)), batch);
            batch.clear();
        }
    }
    transaction.commit();
    return watch.seconds();
}

void measure(const QString& address, const std::optional<QString>& password, int n,
             const QString& folder)
{
    std::printf("\nMariaDB server database, %d accounts\n", n);
    const std::shared_ptr<Database> db = Database::open(address, password);
    const double write = bulkInsertSeconds(*db, n);
    printFigure(QStringLiteral("multi-row INSERT (write floor)"), write, QStringLiteral("s"));
    qint64 tableBytes = 0;
    const double select =
        best([&] { return selectAllSeconds(*db, AccountQuery::all(), &tableBytes); });
    printFigure(QStringLiteral("SELECT * fetched whole (read floor)"), select, QStringLiteral("s"));

    const QString connection = buildConnectionString(address, password.value_or(QString()));
    const double open = best([&] {
        // As the windows open: the browser read, the results connected unread.
        SessionRegistry registry;
        DataSource source(registry);
        DataSource unread(registry);
        const Stopwatch watch;
        openDataSources(source, unread, connection);
        source.recordset().value(u"Username");
        return watch.seconds();
    });
    printFigure(QStringLiteral("open with both sources to first row"), open, QStringLiteral("s"),
                select);

    SessionRegistry registry;
    DataSource browser(registry);
    browser.setConnectionString(connection);
    browser.setRecordSource(QStringLiteral("Accounts"));
    browser.refresh();
    RecordSet& rs = browser.recordset();
    rs.moveLast();
    const double save = best([&] {
        const Stopwatch watch;
        rs.setValue(u"TotalConnectTime", QStringLiteral("12345"));
        rs.update();
        rs.resync();
        return watch.seconds();
    });
    printFigure(QStringLiteral("Update plus Resync of all rows"), save, QStringLiteral("s"),
                select);

    DataSource results(registry);
    results.setConnectionString(connection);
    results.setRecordSource(QStringLiteral("Accounts"));
    results.refresh();
    SearchRunner runner(browser, results);
    SearchChoices choices;
    choices.method = QueryBuilder::AllActive;
    const SearchQuery query = *QueryBuilder::build(choices, QLocale::c()).query;
    int hits = 0;
    const double search = best([&] {
        const Stopwatch watch;
        hits = runner.run(query);
        runner.showCurrentResult();
        return watch.seconds();
    });
    const double searchFloor = best([&] { return selectAllSeconds(*db, query); });
    printFigure(QStringLiteral("search all active accounts (%1 hits)").arg(hits), search,
                QStringLiteral("s"), searchFloor);

    // Export: the engine on the open connection, the command-line program and
    // File > Export in the main window, each first and steady.
    const QString file = folder + QStringLiteral("/accounts.scp");
    const QString cliFile = folder + QStringLiteral("/cli.scp");
    const QString windowFile = folder + QStringLiteral("/window.scp");
    const Twice engine = twice([&] { AccountExporter(db, file).run(); });
    const qint64 fileBytes = QFile(file).size();
    const double exportFloor = best([&] {
        return exportFloorSeconds(*db, folder + QStringLiteral("/floor.out"), fileBytes, true);
    });
    const QStringList environment =
        password ? QStringList{QStringLiteral("BRACKWEN_DB_PASSWORD=") + *password} : QStringList{};
    const ProgramRun start =
        runProgram(QStringLiteral(BRACKWEN_CLI_PATH), {QStringLiteral("--version")});
    const Twice command =
        cliTwice(QStringLiteral(BRACKWEN_CLI_PATH), {QStringLiteral("export"), address, cliFile},
                 environment, start.peakMb);
    const Twice window = windowExportTwice(connection, windowFile);
    const bool same = bench::fileBytes(file) == bench::fileBytes(cliFile) &&
                      bench::fileBytes(cliFile) == bench::fileBytes(windowFile);
    std::printf("export: %.1f MB, %.0f bytes an account, %s by all three\n",
                double(fileBytes) / (1024.0 * 1024.0), double(fileBytes) / n,
                same ? "the same bytes" : "DIFFERENT BYTES");
    printFigure(QStringLiteral("floor: SELECT * fetched whole, write, sync"), exportFloor,
                QStringLiteral("s"));
    printTwice(QStringLiteral("export engine"), engine, exportFloor);
    printTwice(QStringLiteral("brackwen-cli export"), command, exportFloor);
    printTwice(QStringLiteral("File > Export (vs cli)"), window, command.steady);

    // Import into the table holding the accounts, beside the multi-row INSERT.
    ImportResult imported;
    const Twice importEngine = twice([&] { imported = AccountImporter(db).importFile(file); });
    const Twice importCommand =
        cliTwice(QStringLiteral(BRACKWEN_CLI_PATH), {QStringLiteral("import"), address, file},
                 environment, start.peakMb);
    std::printf("import: %lld stored, %zu skipped\n", static_cast<long long>(imported.stored),
                imported.skipped.size());
    printTwice(QStringLiteral("import engine"), importEngine, write);
    printTwice(QStringLiteral("brackwen-cli import"), importCommand, write);
    printFigure(QStringLiteral("peak memory"), peakMemoryMb(), QStringLiteral("MB"));
}

// One row of a tab-separated file as LOAD DATA reads it: \\N for Null, tabs,
// line ends and backslashes escaped.
void appendLoadLine(QByteArray& out, const RowReader& row)
{
    for (int i = 0; i < row.columnCount(); ++i) {
        if (i > 0) {
            out += '\t';
        }
        switch (row.type(i)) {
        case ValueType::Null:
            out += "\\N";
            break;
        case ValueType::Integer:
            out += QByteArray::number(row.integer(i));
            break;
        case ValueType::Real:
            out += QByteArray::number(row.real(i), 'g', 17);
            break;
        case ValueType::Text:
        case ValueType::Blob:
            for (const char c : row.bytes(i)) {
                if (c == '\t' || c == '\n' || c == '\\') {
                    out += '\\';
                    out += c == '\t' ? 't' : c == '\n' ? 'n' : '\\';
                } else {
                    out += c;
                }
            }
            break;
        }
    }
    out += '\n';
}

// The peer of a copy onto the server: LOAD DATA LOCAL INFILE of the rows of
// the file into table AccountsPeer (made like Accounts and emptied first), by
// the administrator over the socket. Seconds, or -1 on a failure.
double loadDataSeconds(const QString& socket, const QString& rowsPath)
{
    MYSQL* admin = mysql_init(nullptr);
    const unsigned int localInfile = 1;
    mysql_options(admin, MYSQL_OPT_LOCAL_INFILE, &localInfile);
    const QByteArray socketPath = socket.toLocal8Bit();
    const QByteArray load =
        QStringLiteral("LOAD DATA LOCAL INFILE '%1' INTO TABLE AccountsPeer (ID, %2)")
            .arg(rowsPath, QLatin1String(kAccountColumnList))
            .toLocal8Bit();
    double seconds = -1;
    if (mysql_real_connect(admin, "localhost", "root", nullptr, "bench", 0, socketPath.constData(),
                           0) &&
        mysql_query(admin, "CREATE TABLE IF NOT EXISTS AccountsPeer LIKE Accounts") == 0 &&
        mysql_query(admin, "TRUNCATE TABLE AccountsPeer") == 0) {
        const Stopwatch watch;
        if (mysql_query(admin, load.constData()) == 0) {
            seconds = watch.seconds();
            std::printf("LOAD DATA LOCAL INFILE stored %llu rows\n",
                        static_cast<unsigned long long>(mysql_affected_rows(admin)));
        }
    }
    if (seconds < 0) {
        std::fprintf(stderr, "LOAD DATA LOCAL INFILE failed: %s\n", mysql_error(admin));
    }
    mysql_close(admin);
    return seconds;
}

// `brackwen-cli copy` of a file of n accounts into the server's table,
// truncated as the peer's is (empty as the table a copy makes on a new server),
// beside LOAD DATA LOCAL INFILE of the same rows; the better of a few
// runs of each, alternating.
void measureCopy(const QString& address, const QString& socket, int n, const QString& folder)
{
    const QString source = folder + QStringLiteral("/copy-source.db");
    createAccountDatabase(source, std::nullopt, n);
    const QString rowsPath = folder + QStringLiteral("/copy-rows.tsv");
    {
        QByteArray rows;
        const std::shared_ptr<Database> file = Database::open(source, std::nullopt);
        file->query(QStringLiteral("SELECT ID, %1 FROM Accounts ORDER BY ID")
                        .arg(QLatin1String(kAccountColumnList)),
                    {}, [&rows](const RowReader& row) { appendLoadLine(rows, row); });
        QFile out(rowsPath);
        if (!out.open(QIODevice::WriteOnly) || out.write(rows) != rows.size()) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(rowsPath));
        }
    }
    const std::shared_ptr<Database> db = Database::open(address, std::nullopt);
    double copy = 1e9;
    double peer = 1e9;
    for (int round = 0; round < kRuns; ++round) {
        db->execute(QStringLiteral("TRUNCATE TABLE Accounts"));
        db->execute(QStringLiteral("TRUNCATE TABLE AccountHistory"));
        const ProgramRun run = runProgram(QStringLiteral(BRACKWEN_CLI_PATH),
                                          {QStringLiteral("copy"), source, address});
        if (run.exitCode != 0) {
            std::fprintf(stderr, "brackwen-cli copy failed (exit code %d)\n", run.exitCode);
        } else {
            copy = std::min(copy, run.seconds);
        }
        const double load = loadDataSeconds(socket, rowsPath);
        if (load >= 0) {
            peer = std::min(peer, load);
        }
    }
    std::printf("copy of a file of %d accounts into the truncated table: %s\n", n,
                qPrintable(accountsAndRecords(*db)));
    printFigure(QStringLiteral("peer: LOAD DATA LOCAL INFILE"), peer, QStringLiteral("s"));
    printFigure(QStringLiteral("brackwen-cli copy, file to server"), copy, QStringLiteral("s"),
                peer);
    // The copy engine on open connections, with the history and without.
    const std::shared_ptr<Database> file = Database::open(source, std::nullopt);
    double withHistory = 1e9;
    double withoutHistory = 1e9;
    for (int round = 0; round < kRuns; ++round) {
        for (const bool history : {true, false}) {
            db->execute(QStringLiteral("TRUNCATE TABLE Accounts"));
            db->execute(QStringLiteral("TRUNCATE TABLE AccountHistory"));
            AccountHistory::setRecording(*db, history);
            const Stopwatch watch;
            AccountCopier(*file, *db).run(false);
            double& figure = history ? withHistory : withoutHistory;
            figure = std::min(figure, watch.seconds());
        }
    }
    AccountHistory::setRecording(*db, true);
    printFigure(QStringLiteral("copy engine, file to server"), withHistory, QStringLiteral("s"),
                peer);
    printFigure(QStringLiteral("copy engine without history"), withoutHistory, QStringLiteral("s"),
                peer);
}

} // namespace

int main(int argc, char** argv)
{
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QApplication app(argc, argv);
    AccountHistory::plugIn();
    std::printf("load average at the start: %s\n", qPrintable(loadAverage()));
    const int n = accountCountFromArguments(argc, argv);
    QTemporaryDir dir;
    try {
        if (argc > 2) {
            std::optional<QString> password;
            if (qEnvironmentVariableIsSet("BRACKWEN_DB_PASSWORD")) {
                password = qEnvironmentVariable("BRACKWEN_DB_PASSWORD");
            }
            measure(QString::fromLocal8Bit(argv[2]), password, n, dir.path());
        } else {
            const OwnServer server(dir.filePath(QStringLiteral("server")));
            Database::create(server.address(), std::nullopt);
            measure(server.address(), std::nullopt, n, dir.path());
            measureCopy(server.address(), server.socket(), n, dir.path());
        }
    } catch (const std::exception& error) {
        std::fprintf(stderr, "failed: %s\n", error.what());
        return 1;
    }
    std::printf("load average at the end: %s\n", qPrintable(loadAverage()));
    return 0;
}

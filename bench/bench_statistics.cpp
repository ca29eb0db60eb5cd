// Figures for the statistics: the aggregate queries of readAccountStatistics()
// on an open connection, and View > "Statistics" counting and drawing its
// charts (FrmStatistics::refresh()), each beside the shell a user would run
// instead on the same database in the same run, as a process of its own:
// sqlite3 for a plain file, sqlcipher for an encrypted one (its key given
// with -cmd), mariadb for a server database, each reading a script of the
// same queries with the same values. For a plain file the sqlcipher shell runs
// them too, its engine being the one the program links.
//
// Usage: bench_statistics [accounts] [server accounts]
//
// Files get 100,000 accounts unless told; the server database, on a throwaway
// server started with the tests' script, as many (0 leaves the server out).

#include "data/Database.h"
#include "data/Session.h"
#include "model/Clock.h"
#include "overview/AccountStatistics.h"
#include "overview/FrmStatistics.h"
#include "support/BenchSupport.h"
#include "support/ExchangeSupport.h"

#include <QApplication>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>

using namespace brackwen;
using namespace brackwen::bench;

namespace {

constexpr int kRuns = 3;
constexpr int kRowsPerInsert = 100;
const QDateTime kNow(QDate(2026, 12, 14), QTime(12, 0));

template <typename F> double best(F f)
{
    double result = 1e9;
    for (int i = 0; i < kRuns; ++i) {
        result = std::min(result, f());
    }
    return result;
}

// The statistics' queries as a script for a shell, each bound value written
// as the text literal it stands for (the dates hold no quote).
QByteArray shellScript(const Database& db, const StatisticsTime& time, const QString& preamble)
{
    QByteArray script = preamble.toUtf8();
    for (const StatisticsQuery& query : statisticsQueries(db, time)) {
        QString sql = query.sql;
        for (const QString& text : query.boundTexts) {
            sql.replace(sql.indexOf(u'?'), 1, u'\'' + text + u'\'');
        }
        script += sql.toUtf8() + ";\n";
    }
    return script;
}

void writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size()) {
        throw std::runtime_error("cannot write " + path.toStdString());
    }
}

// The counting on an open connection, and the window counting and drawing.
void measureOurs(const QString& name, const std::optional<QString>& password,
                 const StatisticsTime& time, double shell)
{
    const std::shared_ptr<Database> db = Database::open(name, password);
    AccountStatistics counted;
    const double read = best([&] {
        const Stopwatch watch;
        counted = readAccountStatistics(*db, time);
        return watch.seconds();
    });
    printFigure(QStringLiteral("statistics, the queries on an open connection"), read,
                QStringLiteral("s"), shell);
    const double opened = best([&] {
        const Stopwatch watch;
        readAccountStatistics(*Database::open(name, password), time);
        return watch.seconds();
    });
    printFigure(QStringLiteral("statistics, opening the database too"), opened, QStringLiteral("s"),
                shell);

    BenchDialogs dialogs;
    FrmStatistics window(dialogs, Session::open(name, password), time.clock, QLocale());
    window.show();
    const double shown = best([&] {
        const Stopwatch watch;
        if (!window.refresh()) {
            throw std::runtime_error("the statistics window could not count");
        }
        QApplication::processEvents();
        return watch.seconds();
    });
    printFigure(QStringLiteral("View > Statistics, counted and drawn"), shown, QStringLiteral("s"),
                shell);
    std::printf("  (%lld accounts, %lld active, %lld seen in 90 days)\n",
                static_cast<long long>(counted.total), static_cast<long long>(counted.active),
                static_cast<long long>(counted.seen90));
}

void measureFile(const QString& label, const QString& path, const std::optional<QString>& password,
                 int n)
{
    std::printf("\n%s file, %d accounts\n", qPrintable(label), n);
    const double created = createAccountDatabase(path, password, n);
    printFigure(QStringLiteral("database created"), created, QStringLiteral("s"));
    const FixedClock clock(kNow);
    const StatisticsTime time{clock};
    const QString script = path + QStringLiteral(".sql");
    writeFile(script, shellScript(*Database::open(path, password), time, {}));
    const auto shellRun = [&](const QString& name) {
        const QString shell = QStandardPaths::findExecutable(name);
        QStringList arguments;
        if (password) {
            arguments << QStringLiteral("-cmd")
                      << QStringLiteral("PRAGMA key = '%1'").arg(*password);
        }
        arguments << path << QStringLiteral(".read ") + script;
        const double seconds = best([&] {
            const ProgramRun run = runProgram(shell, arguments);
            if (run.exitCode != 0) {
                throw std::runtime_error("the shell failed");
            }
            return run.seconds;
        });
        printFigure(QStringLiteral("%1 running the same queries").arg(name), seconds,
                    QStringLiteral("s"));
        return seconds;
    };
    // The shell of SQLCipher's engine, which the program links, beside the
    // plain file's own shell: what the engines' versions differ by.
    if (!password) {
        shellRun(QStringLiteral("sqlcipher"));
    }
    const double peer =
        shellRun(password ? QStringLiteral("sqlcipher") : QStringLiteral("sqlite3"));
    measureOurs(path, password, time, peer);
}

// A throwaway server in folder, started with the tests' script; stopped by the
// destructor.
class OwnServer
{
public:
    explicit OwnServer(QString folder) : m_folder(std::move(folder))
    {
        if (!script(QStringLiteral("start")) ||
            runProgram(QStringLiteral("/usr/bin/mariadb"),
                       {QStringLiteral("--socket=") + socket(), QStringLiteral("-uroot"),
                        QStringLiteral("-e"), QStringLiteral("CREATE DATABASE bench")})
                    .exitCode != 0) {
            throw std::runtime_error("the MariaDB server did not start");
        }
    }
    ~OwnServer() { script(QStringLiteral("stop")); }
    OwnServer(const OwnServer&) = delete;
    OwnServer& operator=(const OwnServer&) = delete;

    QString socket() const { return m_folder + QStringLiteral("/mysqld.sock"); }
    QString address() const
    {
        return QStringLiteral("mariadb://root@localhost/bench?socket=%1").arg(socket());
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

// Multi-row INSERTs of the n accounts, in one transaction.
void fillServerTable(Database& db, int n)
{
    QVariantList batch;
    int width = 0;
    int rows = 0;
    const auto flush = [&] {
        const QString group =
            u'(' + QStringLiteral("?, ").repeated(width - 1) + QStringLiteral("?)");
        QStringList groups;
        for (int i = 0; i < rows; ++i) {
            groups << group;
        }
        db.execute(QStringLiteral("INSERT INTO \"Accounts\" (%1) VALUES %2")
                       .arg(QLatin1String(kAccountColumnList), groups.join(QStringLiteral(", "))),
                   batch);
        batch.clear();
        rows = 0;
    };
    Transaction transaction(db);
    generateAccounts(n, [&](const QVariantList& values) {
        width = int(values.size());
        batch += values;
        if (++rows == kRowsPerInsert) {
            flush();
        }
    });
    if (rows > 0) {
        flush();
    }
    transaction.commit();
}

void measureServer(const QString& folder, int n)
{
    std::printf("\nMariaDB server database, %d accounts\n", n);
    OwnServer server(folder + QStringLiteral("/server"));
    Database::create(server.address(), std::nullopt);
    {
        const Stopwatch watch;
        fillServerTable(*Database::open(server.address(), std::nullopt), n);
        printFigure(QStringLiteral("database filled"), watch.seconds(), QStringLiteral("s"));
    }
    const FixedClock clock(kNow);
    const StatisticsTime time{clock};
    const QByteArray script =
        shellScript(*Database::open(server.address(), std::nullopt), time,
                    QStringLiteral("SET SESSION sql_mode = CONCAT(@@sql_mode, ',ANSI_QUOTES');\n"));
    const double peer = best([&] {
        const ProgramRun run =
            runProgram(QStringLiteral("/usr/bin/mariadb"),
                       {QStringLiteral("--socket=") + server.socket(), QStringLiteral("-uroot"),
                        QStringLiteral("bench"), QStringLiteral("-e"), QString::fromUtf8(script)});
        if (run.exitCode != 0) {
            throw std::runtime_error("the mariadb shell failed");
        }
        return run.seconds;
    });
    printFigure(QStringLiteral("mariadb running the same queries"), peer, QStringLiteral("s"));
    measureOurs(server.address(), std::nullopt, time, peer);
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QApplication app(argc, argv);
    const int n = accountCountFromArguments(argc, argv);
    const int serverAccounts = argc > 2 ? std::atoi(argv[2]) : n;
    QTemporaryDir dir;
    if (!dir.isValid()) {
        std::fprintf(stderr, "no temporary folder\n");
        return 1;
    }
    try {
        measureFile(QStringLiteral("plain"), dir.filePath(QStringLiteral("plain.db")), std::nullopt,
                    n);
        measureFile(QStringLiteral("encrypted"), dir.filePath(QStringLiteral("encrypted.db")),
                    QStringLiteral("bench-secret"), n);
        if (serverAccounts > 0) {
            measureServer(dir.path(), serverAccounts);
        }
    } catch (const std::exception& error) {
        std::fprintf(stderr, "failed: %s\n", error.what());
        return 1;
    }
    return 0;
}

// Sync figures for plain and encrypted account databases, each beside a floor
// measured in the same run.
//
// The database holds the generator's realistic accounts and the server's
// account folder the same accounts as a server writes them (sphereaccu.scp
// with the keys a server writes, CHARUID and dates included). After a first
// sync, which settles every account, 1 % of the accounts change before each
// measured sync: half of them edited in the database (a privilege level), half
// in the game (a session: connect time, last IP).
//
// - the sync engine on an open connection, and `brackwen-cli sync` as a
//   process of its own (with its peak memory beyond its own start, measured
//   by `brackwen-cli --version`), each beside the floor of the work a sync
//   must do, done by the tools a user would run instead, each a process of its
//   own on the same files in the same run: `cat` of sphereaccu.scp; the sqlite3
//   shell (the sqlcipher shell for an encrypted file) reading every row of
//   Accounts and of the sync's state table; and the same shell running one
//   transaction of the UPDATEs and state rows the sync wrote;
// - a sync with nothing to do (run again at once), beside the same floor
//   without the transaction: the read alone.
//
// Usage: bench_sync [accounts [rounds]]   (default 100,000 accounts, 3 rounds of the
// engine; 1000000 accounts for the memory goal)

#include "data/Database.h"
#include "history/AccountHistory.h"
#include "support/BenchSupport.h"
#include "support/ExchangeSupport.h"
#include "sync/SyncEngine.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>
#include <algorithm>
#include <cstdio>

using namespace brackwen;
using namespace brackwen::bench;

namespace {

// One account in a hundred changes before each measured sync: those with
// index % 200 == 0 in the database, those with index % 200 == 100 in the game.
constexpr int kChangeEvery = 200;

QString cli()
{
    return QStringLiteral(BRACKWEN_CLI_PATH);
}

QByteArray serverDate(const QVariant& stored)
{
    QByteArray text = stored.toString().toLatin1();
    if (text.size() == 19) {
        text[4] = '/';
        text[7] = '/';
    }
    return text;
}

// The generator's accounts as a server writes them at its save before the
// sync of round: the game's share of the changes has played round times (30
// minutes more, another address), and the database's share has the level the
// sync of the round before sent.
void writeServerFile(const QString& path, int n, int round)
{
    static const char* const kLevels[] = {"Guest", "Player", "Counsel", "Seer",
                                          "GM",    "Dev",    "Admin",   "Owner"};
    QFile file(path + QStringLiteral(".new"));
    if (!file.open(QIODevice::WriteOnly)) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
        return;
    }
    QByteArray text = "// SphereServer accounts file\n// written at a world save\n";
    int index = 0;
    generateAccounts(n, [&](const QVariantList& v) {
        const bool played = index % kChangeEvery == kChangeEvery / 2;
        const int status = v[5].toInt();
        const int plevel =
            index % kChangeEvery == 0 && round > 1 ? (round - 1) % 7 + 1 : v[3].toInt();
        qint64 minutes = v[6].toLongLong();
        QByteArray ip = v[8].toString().toLatin1();
        if (played) {
            minutes += 30 * round;
            ip = "203.0.113." + QByteArray::number(round % 250 + 1);
        }
        text += "\n[" + v[0].toString().toLatin1() + "]\n";
        if (plevel != 1) {
            text += QByteArray("PLEVEL=") + kLevels[plevel] + '\n';
        }
        text += "PRIV=0" + QByteArray::number(plevel >= 4 ? 0x4a : 0, 16) + '\n';
        if (status & 2) {
            text += "JAIL=1\n";
        }
        if (status & 12) {
            text += "BLOCK=1\n";
        }
        text += "PASSWORD=" + v[1].toString().toLatin1() + '\n';
        if (minutes != 0) {
            text += "TOTALCONNECTTIME=" + QByteArray::number(minutes) + "\nLASTCONNECTTIME=42\n";
        }
        text += "LASTCHARUID=04" + QByteArray::number(index, 16) + "\nCHARUID=04" +
                QByteArray::number(index, 16) + '\n';
        if (!v[7].isNull()) {
            text +=
                "FIRSTCONNECTDATE=2014/05/01 12:00:00\nLASTCONNECTDATE=" + serverDate(v[7]) + '\n';
        }
        if (!ip.isEmpty()) {
            text += "FIRSTIP=" + ip + "\nLASTIP=" + ip + '\n';
        }
        if (!v[9].isNull()) {
            text += "LANG=" + v[9].toString().toLatin1() + '\n';
        }
        if (text.size() > 1 << 20) {
            file.write(text);
            text.clear();
        }
        ++index;
    });
    file.write(text);
    file.close();
    QFile::remove(path);
    QFile::rename(path + QStringLiteral(".new"), path);
}

// The database's share of the changes: a privilege level edited by the staff
// (round % 7 + 1 for round, so that a level differs from the round before).
void editDatabase(Database& db, int round)
{
    db.execute(QStringLiteral("UPDATE Accounts SET plevel = ? WHERE (ID - 1) % ? = 0"),
               {round % 7 + 1, kChangeEvery});
}

// Reading the full file in pieces, as the sync reads it.
double readFileSeconds(const QString& path)
{
    const Stopwatch watch;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return -1;
    }
    QByteArray piece(256 * 1024, Qt::Uninitialized);
    qint64 bytes = 0;
    while (const qint64 n = file.read(piece.data(), piece.size())) {
        if (n < 0) {
            break;
        }
        bytes += n;
    }
    return bytes > 0 ? watch.seconds() : -1;
}

// SELECT * stepping through every row and column, nothing kept.
double selectAllSeconds(Database& db)
{
    const Stopwatch watch;
    std::size_t bytes = 0;
    db.query(QStringLiteral("SELECT * FROM Accounts"), {}, [&bytes](const RowReader& row) {
        for (int i = 0; i < row.columnCount(); ++i) {
            const ValueType type = row.type(i);
            bytes += type == ValueType::Text || type == ValueType::Blob
                         ? std::size_t(row.bytes(i).size())
                         : 8;
        }
    });
    return watch.seconds();
}

// The shell a user would run on the file: sqlite3 for a plain one, sqlcipher
// for an encrypted one.
QString shellFor(const std::optional<QString>& password)
{
    return QStandardPaths::findExecutable(password ? QStringLiteral("sqlcipher")
                                                   : QStringLiteral("sqlite3"));
}

// The shell running the statements of script on the file, as a process of
// its own; its output is dropped.
double shellSeconds(const QString& dbPath, const std::optional<QString>& password,
                    const QString& script)
{
    QStringList arguments;
    if (password) {
        arguments << QStringLiteral("-cmd") << QStringLiteral("PRAGMA key = '%1'").arg(*password);
    }
    arguments << dbPath << QStringLiteral(".read ") + script;
    const ProgramRun run = runProgram(shellFor(password), arguments);
    if (run.exitCode != 0) {
        std::fprintf(stderr, "the shell failed on %s\n", qPrintable(script));
    }
    return run.seconds;
}

QByteArray sqlLiteral(const RowReader& row, int column)
{
    switch (row.type(column)) {
    case ValueType::Integer:
        return QByteArray::number(row.integer(column));
    case ValueType::Real:
        return QByteArray::number(row.real(column), 'g', 17);
    case ValueType::Text: {
        QByteArray text = row.bytes(column).toByteArray();
        text.replace('\'', "''");
        return '\'' + text + '\'';
    }
    case ValueType::Blob:
        return "X'" + row.bytes(column).toByteArray().toHex() + '\'';
    case ValueType::Null:
        break;
    }
    return "NULL";
}

// Writes a script of one transaction that writes what the sync wrote: the
// changed accounts' values and their state rows, as they are now.
void writeTransactionScript(Database& db, const QString& path)
{
    QByteArray sql = "BEGIN;\n";
    const QVariantList changed = {kChangeEvery, 0, kChangeEvery / 2};
    db.query(QStringLiteral("SELECT ID, plevel, ustatus, TotalConnectTime, LastConnectDate, "
                            "LastIP, Lang FROM Accounts WHERE (ID - 1) % ? IN (?, ?)"),
             changed, [&sql](const RowReader& row) {
                 sql += "UPDATE Accounts SET plevel = " + sqlLiteral(row, 1) +
                        ", ustatus = " + sqlLiteral(row, 2) +
                        ", TotalConnectTime = " + sqlLiteral(row, 3) +
                        ", LastConnectDate = " + sqlLiteral(row, 4) +
                        ", LastIP = " + sqlLiteral(row, 5) + ", Lang = " + sqlLiteral(row, 6) +
                        " WHERE ID = " + sqlLiteral(row, 0) + ";\n";
             });
    db.query(QStringLiteral("SELECT * FROM BrackwenSync WHERE (AccountID - 1) % ? IN (?, ?)"),
             changed, [&sql](const RowReader& row) {
                 QByteArrayList values;
                 for (int i = 0; i < row.columnCount(); ++i) {
                     values << sqlLiteral(row, i);
                 }
                 sql += "REPLACE INTO BrackwenSync VALUES (" + values.join(", ") + ");\n";
             });
    sql += "COMMIT;\n";
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(sql) != sql.size()) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
    }
}

SyncResult syncOnce(const std::shared_ptr<Database>& db, const QString& folder)
{
    SyncEngine engine(db, folder);
    SyncEngine::Options options;
    options.quietMilliseconds = 0;
    engine.setOptions(options);
    return engine.run();
}

void run(const QString& folder, const char* label, const std::optional<QString>& password, int n,
         int rounds, double cliStartMb)
{
    const QString name = QLatin1String(label);
    const QString dbPath = folder + QStringLiteral("/accounts-%1.db").arg(name);
    const QString serverFolder = folder + QStringLiteral("/server-%1").arg(name);
    QDir().mkpath(serverFolder);
    const QString fullPath = serverFolder + QStringLiteral("/sphereaccu.scp");
    const QStringList environment =
        password ? QStringList{QStringLiteral("BRACKWEN_DB_PASSWORD=") + *password} : QStringList{};
    createAccountDatabase(dbPath, password, n);
    writeServerFile(fullPath, n, 0);

    const Stopwatch openWatch;
    const std::shared_ptr<Database> db = Database::open(dbPath, password);
    const double openSeconds = openWatch.seconds();
    const Stopwatch firstWatch;
    const SyncResult first = syncOnce(db, serverFolder);
    const double firstSeconds = firstWatch.seconds();

    // Engine: 1 % changed, then at once again with nothing to do; the
    // shells' floor taken after each round, on the files as the sync left them.
    const QString selectScript = folder + QStringLiteral("/select-%1.sql").arg(name);
    const QString writeScript = folder + QStringLiteral("/write-%1.sql").arg(name);
    {
        QFile file(selectScript);
        file.open(QIODevice::WriteOnly);
        file.write(".output /dev/null\nSELECT * FROM Accounts;\nSELECT * FROM BrackwenSync;\n");
    }
    double inProcessFloor = 1e9;
    double readFloor = 1e9;
    double floor = 1e9;
    double steady = 1e9;
    double idle = 1e9;
    qint64 lines = 0;
    qint64 passedOver = 0;
    for (int round = 1; round <= rounds; ++round) {
        editDatabase(*db, round);
        writeServerFile(fullPath, n, round);
        QFile::remove(serverFolder + QStringLiteral("/sphereacct.scp"));
        inProcessFloor =
            std::min(inProcessFloor, readFileSeconds(fullPath) + selectAllSeconds(*db));
        const Stopwatch watch;
        const SyncResult result = syncOnce(db, serverFolder);
        steady = std::min(steady, watch.seconds());
        lines = qint64(result.lines.size());
        passedOver = result.passedOver;
        const Stopwatch idleWatch;
        syncOnce(db, serverFolder);
        idle = std::min(idle, idleWatch.seconds());
        writeTransactionScript(*db, writeScript);
        const double read = runProgram(QStringLiteral("/bin/cat"), {fullPath}).seconds +
                            shellSeconds(dbPath, password, selectScript);
        readFloor = std::min(readFloor, read);
        floor = std::min(floor, read + shellSeconds(dbPath, password, writeScript));
    }

    // The command-line program, 1 % changed; the full file left quiet first,
    // as the program reads it only then.
    editDatabase(*db, rounds + 1);
    writeServerFile(fullPath, n, rounds + 1);
    QFile::remove(serverFolder + QStringLiteral("/sphereacct.scp"));
    QThread::msleep(1100);
    const ProgramRun command =
        runProgram(cli(), {QStringLiteral("sync"), dbPath, serverFolder}, environment);
    if (command.exitCode != 0) {
        std::fprintf(stderr, "brackwen-cli sync exited with %d\n", command.exitCode);
    }

    std::printf("\n-- %s database, %d accounts: sphereaccu.scp %.1f MB; first sync %zu lines, "
                "each later one %lld lines (1 %% of the accounts changed; %lld passed over by "
                "their digest)\n",
                label, n, double(QFile(fullPath).size()) / (1024.0 * 1024.0), first.lines.size(),
                static_cast<long long>(lines), static_cast<long long>(passedOver));
    printFigure(QStringLiteral("open the database"), openSeconds, QStringLiteral("s"));
    printFigure(QStringLiteral("first sync (settles every account)"), firstSeconds,
                QStringLiteral("s"));
    printFigure(QStringLiteral("in-process read of sphereaccu.scp + SELECT *"), inProcessFloor,
                QStringLiteral("s"));
    printFigure(QStringLiteral("floor: cat + shell SELECT * of both tables + shell transaction"),
                floor, QStringLiteral("s"));
    printFigure(QStringLiteral("read alone: cat + shell SELECT * of both tables"), readFloor,
                QStringLiteral("s"));
    printFigure(QStringLiteral("sync engine, 1 % changed (best of %1)").arg(rounds), steady,
                QStringLiteral("s"), floor);
    printFigure(QStringLiteral("sync engine, nothing to do (best of %1)").arg(rounds), idle,
                QStringLiteral("s"), readFloor);
    printFigure(QStringLiteral("brackwen-cli sync, 1 % changed"), command.seconds,
                QStringLiteral("s"), floor);
    printFigure(QStringLiteral("brackwen-cli sync, memory beyond its start"),
                command.peakMb - cliStartMb, QStringLiteral("MB"));
}

} // namespace

int main(int argc, char** argv)
{
    // The generator's dates are made quicker without a time zone to look up.
    qputenv("TZ", "UTC");
    QCoreApplication app(argc, argv);
    AccountHistory::plugIn();
    const int n = accountCountFromArguments(argc, argv);
    const int rounds = argc > 2 ? std::max(1, QByteArray(argv[2]).toInt()) : 3;
    QTemporaryDir folder;
    if (!folder.isValid()) {
        std::fprintf(stderr, "no temporary folder\n");
        return 1;
    }
    const double cliStartMb = printStart(cli());
    try {
        run(folder.path(), "plain", std::nullopt, n, rounds, cliStartMb);
        run(folder.path(), "encrypted", QStringLiteral("bench-password"), n, rounds, cliStartMb);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "failed: %s\n", error.what());
        return 1;
    }
    std::printf("load average at the end: %s\n", qPrintable(loadAverage()));
    return 0;
}

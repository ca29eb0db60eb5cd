// Account list and bulk action figures on plain and encrypted account
// database files, beside the shell a user would run instead (sqlite3 for a
// plain file, sqlcipher for an encrypted one), run as its own process on the
// same file in the same run.
//
// - The list's first rows and a jump to its end, in ID and in name order
//   (count and one screen of rows); goal: 0.1 s each.
// - A sort by level and by last connected, first screen; goal: 1.2 times the
//   shell's SELECT ... ORDER BY of the column with LIMIT of one screen (the
//   shell's start, and its key derivation on an encrypted file, included as
//   a user meets them).
// - A filter keystroke (a name prefix) to the first rows; goal: 0.1 s.
// - Block... a level set on 100,000 chosen accounts, history included; goal:
//   1.5 times the shell's UPDATE ... WHERE ID IN (...) of the same rows plus
//   an INSERT ... SELECT of one history record per row, in one transaction.
// - The list's memory after reading every page of it (n up to 200,000).
//
// With a server's socket as a second argument (a running MariaDB server whose
// root user connects through it without a password, such as the tests'
// throwaway server), the same figures are taken on a database "benchoverview"
// there, beside the mariadb shell.
//
// Usage: bench_overview [accounts] [SOCKET]   (default 100,000)
#include "data/Database.h"
#include "data/Session.h"
#include "history/AccountHistory.h"
#include "overview/AccountListModel.h"
#include "overview/BulkAction.h"
#include "query/AccountList.h"
#include "support/BenchSupport.h"
#include "support/ExchangeSupport.h"

#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>

using namespace brackwen;
using namespace brackwen::bench;

namespace {

constexpr int kScreen = 50;
constexpr int kActionAccounts = 100000;

QString shellFor(const std::optional<QString>& password)
{
    return QStandardPaths::findExecutable(password ? QStringLiteral("sqlcipher")
                                                   : QStringLiteral("sqlite3"));
}

// The shell running script on the file as a process of its own; seconds.
double shellSeconds(const QString& dbPath, const std::optional<QString>& password,
                    const QString& scriptPath)
{
    QStringList arguments;
    if (password) {
        arguments << QStringLiteral("-cmd") << QStringLiteral("PRAGMA key = '%1'").arg(*password);
    }
    arguments << dbPath << QStringLiteral(".read ") + scriptPath;
    const ProgramRun run = runProgram(shellFor(password), arguments);
    if (run.exitCode != 0) {
        std::fprintf(stderr, "the shell failed on %s\n", qPrintable(scriptPath));
    }
    return run.seconds;
}

void writeFile(const QString& path, const QByteArray& text)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
        return;
    }
    file.write(text);
}

template <typename F> double bestOfThree(F work)
{
    double best = -1;
    for (int run = 0; run < 3; ++run) {
        const Stopwatch watch;
        work();
        const double seconds = watch.seconds();
        best = best < 0 ? seconds : std::min(best, seconds);
    }
    return best;
}

// Opens the list as the window does: its count, then its first screen (or,
// with atEnd, its last).
double listSeconds(Database& db, const AccountList& list, bool atEnd)
{
    const Stopwatch watch;
    const qint64 total = list.count(db);
    const auto rows =
        list.page(db, atEnd ? std::max<qint64>(total - kScreen, 0) : 0, kScreen, total);
    if (rows.empty() && total > 0) {
        std::fprintf(stderr, "the list read no rows\n");
    }
    return watch.seconds();
}

void measure(const QString& label, const QString& path, const std::optional<QString>& password,
             int n)
{
    createAccountDatabase(path, password, n);
    std::printf("\n%s, %d accounts\n", qPrintable(label), n);
    const std::shared_ptr<Session> session = Session::open(path, password);
    Database& db = session->database();
    const QDateTime now = QDateTime::currentDateTime();

    for (const auto& [column, name] :
         {std::pair{ListColumn::ID, "ID"}, std::pair{ListColumn::Name, "name"}}) {
        const AccountList list({}, column, false, now);
        printFigure(QStringLiteral("list, first rows in %1 order").arg(QLatin1String(name)),
                    bestOfThree([&] { listSeconds(db, list, false); }), QStringLiteral("s"));
        printFigure(QStringLiteral("list, jump to the end in %1 order").arg(QLatin1String(name)),
                    bestOfThree([&] { listSeconds(db, list, true); }), QStringLiteral("s"));
    }

    QTemporaryDir scripts;
    for (const auto& [column, sql] : {std::pair{ListColumn::Level, "plevel"},
                                      std::pair{ListColumn::LastConnected, "LastConnectDate"}}) {
        const QString script = scripts.filePath(QStringLiteral("sort.sql"));
        writeFile(script, QByteArray("SELECT ID, Username, plevel, ustatus, Email, "
                                     "LastConnectDate, LastIP, TotalConnectTime, Signdate FROM "
                                     "Accounts ORDER BY ") +
                              sql + " LIMIT " + QByteArray::number(kScreen) + ";\n");
        const double shell = bestOfThree([&] { shellSeconds(path, password, script); });
        const AccountList list({}, column, false, now);
        const qint64 total = list.count(db);
        const double own = bestOfThree([&] { list.page(db, 0, kScreen, total); });
        printFigure(QStringLiteral("sort by %1, first screen").arg(QLatin1String(sql)), own,
                    QStringLiteral("s"), shell);
    }

    AccountFilter prefix;
    prefix.name = QStringLiteral("mo"); // some 1 in 18 names
    printFigure(QStringLiteral("filter keystroke (name prefix), count and first rows"),
                bestOfThree([&] {
                    listSeconds(db, AccountList(prefix, ListColumn::ID, false, now), false);
                }),
                QStringLiteral("s"));

    // The action on chosen accounts spread over the table, as the list
    // showed them.
    const int chosen = std::min(n, kActionAccounts);
    const int step = std::max(1, n / chosen);
    BulkTarget target;
    QByteArray ids;
    {
        const AccountList list({}, ListColumn::ID, false, now);
        for (qint64 offset = 0; offset < n; offset += 5000) {
            for (const ListedAccount& account : list.page(db, offset, 5000, n)) {
                if ((account.id - 1) % step == 0 && qint64(target.chosen.size()) < chosen) {
                    target.chosen.push_back(
                        {account.id, account.name, account.status, account.level});
                    ids += (ids.isEmpty() ? "" : ",") + QByteArray::number(account.id);
                }
            }
        }
    }
    // The history's table is made before the measures.
    AccountHistory::ready(db);
    BulkResult result;
    const double own = [&] {
        const Stopwatch watch;
        BulkRunner runner(db, QStringLiteral("window"));
        result = runner.run({BulkAction::Kind::SetLevel, 9}, target);
        return watch.seconds();
    }();
    const QString script = scripts.filePath(QStringLiteral("action.sql"));
    writeFile(script,
              "BEGIN;\nUPDATE Accounts SET plevel = 8 WHERE ID IN (" + ids +
                  ");\nINSERT INTO AccountHistory (ChangedAt, ChangedBy, How, AccountID, "
                  "AccountName, Changes) SELECT strftime('%Y-%m-%d %H:%M:%f', 'now'), 'shell', "
                  "'window', ID, Username, '[{\"column\":\"plevel\",\"old\":\"i:9\",\"new\":"
                  "\"i:8\"}]' FROM Accounts WHERE ID IN (" +
                  ids + ");\nCOMMIT;\n");
    const double shell = shellSeconds(path, password, script);
    printFigure(QStringLiteral("set level of %1 chosen accounts, history included (%2 changed)")
                    .arg(chosen)
                    .arg(result.changed),
                own, QStringLiteral("s"), shell);

    if (n <= 200000) {
        const double before = resetPeakMemory();
        AccountListModel model(session, QLocale());
        model.setList(AccountList({}, ListColumn::Name, false, now));
        for (int row = 0; row < model.rowCount(); row += AccountListModel::kPageSize) {
            model.account(row);
        }
        printFigure(QStringLiteral("list memory after reading every page"), peakMemoryMb() - before,
                    QStringLiteral("MB"));
    }
}

// The mariadb shell running script on the database, as a process of its own.
double serverShellSeconds(const QString& socket, const QString& scriptPath)
{
    const ProgramRun run =
        runProgram(QStandardPaths::findExecutable(QStringLiteral("mariadb")),
                   {QStringLiteral("--socket=") + socket, QStringLiteral("-uroot"),
                    QStringLiteral("benchoverview"), QStringLiteral("-e"),
                    QStringLiteral("source ") + scriptPath});
    if (run.exitCode != 0) {
        std::fprintf(stderr, "the mariadb shell failed on %s\n", qPrintable(scriptPath));
    }
    return run.seconds;
}

void measureServer(const QString& socket, int n)
{
    QTemporaryDir scripts;
    const QString reset = scripts.filePath(QStringLiteral("reset.sql"));
    writeFile(reset, "DROP DATABASE IF EXISTS benchoverview; CREATE DATABASE benchoverview;\n");
    runProgram(QStandardPaths::findExecutable(QStringLiteral("mariadb")),
               {QStringLiteral("--socket=") + socket, QStringLiteral("-uroot"),
                QStringLiteral("-e"), QStringLiteral("source ") + reset});
    const QString address =
        QStringLiteral("mariadb://root@localhost/benchoverview?socket=%1").arg(socket);
    Database::create(address, std::nullopt);
    const std::shared_ptr<Session> session = Session::open(address, std::nullopt);
    Database& db = session->database();
    {
        std::vector<Database::RowWrite> rows;
        const QStringList columns = QString::fromLatin1(kAccountColumnList).split(u',');
        Transaction transaction(db);
        generateAccounts(n, [&](const QVariantList& values) {
            Database::RowWrite row;
            for (qsizetype i = 0; i < values.size(); ++i) {
                const int column = db.columnIndex(columns[i].trimmed());
                row.values.emplace_back(column, db.convertForColumn(column, values[i]));
            }
            rows.push_back(std::move(row));
            if (rows.size() == 2000) {
                db.writeRows(rows);
                rows.clear();
            }
        });
        db.writeRows(rows);
        transaction.commit();
    }
    std::printf("\nMariaDB server, %d accounts\n", n);
    const QDateTime now = QDateTime::currentDateTime();
    for (const auto& [column, name] :
         {std::pair{ListColumn::ID, "ID"}, std::pair{ListColumn::Name, "name"}}) {
        const AccountList list({}, column, false, now);
        printFigure(QStringLiteral("list, first rows in %1 order").arg(QLatin1String(name)),
                    bestOfThree([&] { listSeconds(db, list, false); }), QStringLiteral("s"));
        printFigure(QStringLiteral("list, jump to the end in %1 order").arg(QLatin1String(name)),
                    bestOfThree([&] { listSeconds(db, list, true); }), QStringLiteral("s"));
    }
    for (const auto& [column, sql] : {std::pair{ListColumn::Level, "plevel"},
                                      std::pair{ListColumn::LastConnected, "LastConnectDate"}}) {
        const QString script = scripts.filePath(QStringLiteral("sort.sql"));
        writeFile(script, QByteArray("SELECT ID, Username, plevel, ustatus, Email, "
                                     "LastConnectDate, LastIP, TotalConnectTime, Signdate FROM "
                                     "Accounts ORDER BY ") +
                              sql + " LIMIT " + QByteArray::number(kScreen) + ";\n");
        const double shell = bestOfThree([&] { serverShellSeconds(socket, script); });
        const AccountList list({}, column, false, now);
        const qint64 total = list.count(db);
        const double own = bestOfThree([&] { list.page(db, 0, kScreen, total); });
        printFigure(QStringLiteral("sort by %1, first screen").arg(QLatin1String(sql)), own,
                    QStringLiteral("s"), shell);
    }
    AccountFilter prefix;
    prefix.name = QStringLiteral("mo");
    printFigure(QStringLiteral("filter keystroke (name prefix), count and first rows"),
                bestOfThree([&] {
                    listSeconds(db, AccountList(prefix, ListColumn::ID, false, now), false);
                }),
                QStringLiteral("s"));
}

} // namespace

int main(int argc, char** argv)
{
    AccountHistory::plugIn();
    const int code = runPlainAndEncrypted(argc, argv, measure);
    if (code == 0 && argc > 2) {
        try {
            measureServer(QString::fromLocal8Bit(argv[2]), accountCountFromArguments(argc, argv));
        } catch (const std::exception& error) {
            std::fprintf(stderr, "failed: %s\n", error.what());
            return 1;
        }
    }
    return code;
}

// Account file exchange figures for plain and encrypted account databases, each
// beside a floor measured in the same run.
//
// Export, the three ways the program runs it:
// - the export engine on an open connection; floor: SELECT * on that same
//   connection, writing as many bytes to a file, and the same sync to disk;
// - `brackwen-cli export`, the program itself as a child process; floor: the
//   same plus opening the database once (for an encrypted one, deriving its key);
// - File > Export in the main window, its fields bound to the browser; beside
//   the command line of the same run.
// Import of the exported file into the table that holds the same accounts, by
// the engine and by `brackwen-cli import`; floor: reading the file, one
// prepared bulk insert of the same rows in one transaction, and copying the
// database file (the import first copies the database beside itself).
//
// Each is run twice: the first call and a steady one. Memory is the peak beyond
// what the process held before (for the command line: beyond its own start,
// measured by `brackwen-cli --version`).
//
// Usage: bench_exchange [accounts]   (default 100,000)

#include "data/ConnectionString.h"
#include "data/Database.h"
#include "data/DatabaseFile.h"
#include "data/StagedFile.h"
#include "exchange/AccountExporter.h"
#include "exchange/AccountImporter.h"
#include "history/AccountHistory.h"
#include "support/BenchSupport.h"
#include "support/ExchangeSupport.h"

#include <QApplication>
#include <QFile>
#include <QTemporaryDir>
#include <cstdio>
#include <unistd.h>

using namespace brackwen;
using namespace brackwen::bench;

namespace {

QString cli()
{
    return QStringLiteral(BRACKWEN_CLI_PATH);
}

double readFileSeconds(const QString& path)
{
    const Stopwatch watch;
    const QByteArray bytes = fileBytes(path);
    return bytes.isEmpty() ? -1 : watch.seconds();
}

// Floor of the copy before import: the database file's bytes read and written
// to a new file, synced to disk.
// A value as a literal of a script: a number as it is, a text quoted.
QString sqlLiteral(const QVariant& value)
{
    if (!value.isValid()) {
        return QStringLiteral("NULL");
    }
    if (value.typeId() == QMetaType::LongLong || value.typeId() == QMetaType::Double) {
        return value.toString();
    }
    return u'\'' + value.toString().replace(u'\'', QStringLiteral("''")) + u'\'';
}

double fileCopySeconds(const QString& from, const QString& to)
{
    const Stopwatch watch;
    QFile in(from);
    QFile out(to);
    if (!in.open(QIODevice::ReadOnly) || !out.open(QIODevice::WriteOnly) ||
        out.write(in.readAll()) != in.size() || !out.flush() || ::fsync(out.handle()) != 0) {
        std::fprintf(stderr, "cannot copy %s\n", qPrintable(from));
    }
    out.close();
    return watch.seconds();
}

// What an operator would do instead of an import of the full account file:
// copy the database file, then run the import's UPDATEs in one transaction
// in the database's own shell (every account Inactive, then one UPDATE by
// name a section). Measured as the shell runs them, each statement parsed
// anew, on a new connection (for an encrypted file, deriving its key), on the
// copy.
double updateScriptSeconds(const QString& dbPath, const QString& copyPath,
                           const std::optional<QString>& password)
{
    // The values of each section: the accounts as the file was exported.
    std::vector<QVariantList> accounts;
    {
        const std::shared_ptr<Database> source = Database::open(dbPath, password);
        source->query(
            QStringLiteral("SELECT Password, plevel, ustatus, TotalConnectTime, "
                           "LastConnectDate, LastIP, Lang, Email, Username FROM Accounts"),
            {}, [&accounts](const RowReader& row) {
                QVariantList values;
                for (int c = 0; c < row.columnCount(); ++c) {
                    values << row.value(c);
                }
                accounts.push_back(std::move(values));
            });
    }
    QFile::remove(copyPath);
    const Stopwatch watch;
    fileCopySeconds(dbPath, copyPath);
    {
        const std::shared_ptr<Database> db = Database::open(copyPath, password);
        Transaction transaction(*db);
        db->executeScript(QStringLiteral("UPDATE Accounts SET ustatus = 0"));
        for (const QVariantList& values : accounts) {
            db->executeScript(
                QStringLiteral("UPDATE Accounts SET Password = %1, plevel = %2, "
                               "ustatus = %3, TotalConnectTime = %4, "
                               "LastConnectDate = %5, LastIP = %6, Lang = %7, "
                               "Email = %8 WHERE Username = %9")
                    .arg(sqlLiteral(values[0]), sqlLiteral(values[1]), sqlLiteral(values[2]),
                         sqlLiteral(values[3]), sqlLiteral(values[4]), sqlLiteral(values[5]),
                         sqlLiteral(values[6]), sqlLiteral(values[7]), sqlLiteral(values[8])));
        }
        transaction.commit();
    }
    return watch.seconds();
}

void run(const QString& folder, const char* label, const std::optional<QString>& password, int n,
         double cliStartMb)
{
    const QString name = QLatin1String(label);
    const QString dbPath = folder + QStringLiteral("/accounts-%1.db").arg(name);
    const QString enginePath = folder + QStringLiteral("/engine-%1.scp").arg(name);
    const QString cliPath = folder + QStringLiteral("/cli-%1.scp").arg(name);
    const QString windowPath = folder + QStringLiteral("/window-%1.scp").arg(name);
    const QStringList environment =
        password ? QStringList{QStringLiteral("BRACKWEN_DB_PASSWORD=") + *password} : QStringList{};
    const double insertFloor = createAccountDatabase(dbPath, password, n);

    const Stopwatch openWatch;
    const std::shared_ptr<Database> db = Database::open(dbPath, password);
    const double openSeconds = openWatch.seconds();

    // Export by the engine on the open connection, then its floor.
    const Twice engine = twice([&] { AccountExporter(db, enginePath).run(); });
    const qint64 bytes = QFile(enginePath).size();
    const double exportFloor =
        exportFloorSeconds(*db, folder + QStringLiteral("/floor.out"), bytes, false);

    // Export by the command-line program.
    const Twice command =
        cliTwice(cli(), {QStringLiteral("export"), dbPath, cliPath}, environment, cliStartMb);

    // File > Export in the main window, fields bound to the browser.
    const Twice window =
        windowExportTwice(buildConnectionString(dbPath, password.value_or(QString())), windowPath);
    const bool same =
        fileBytes(enginePath) == fileBytes(cliPath) && fileBytes(cliPath) == fileBytes(windowPath);

    // The copy an import makes first, alone, as the import makes it: inside
    // the write lock, put in place once the transaction has ended.
    const double copyFloor = fileCopySeconds(dbPath, folder + QStringLiteral("/floor.copy"));
    const Stopwatch copyWatch;
    {
        Transaction locked(*db);
        const std::unique_ptr<StagedFile> copy =
            db->file()->stageCopyBeside(QStringLiteral(".copy"));
        locked.commit();
        if (!copy->place()) {
            std::fprintf(stderr, "cannot place the copy: %s\n", qPrintable(copy->errorText()));
        }
    }
    const double copySeconds = copyWatch.seconds();

    // Import of that file into the table that already holds the same accounts.
    ImportResult imported;
    const Twice importEngine =
        twice([&] { imported = AccountImporter(db).importFile(enginePath); });
    const double importFloor = readFileSeconds(enginePath) + insertFloor + copyFloor;
    const Twice importCommand =
        cliTwice(cli(), {QStringLiteral("import"), dbPath, enginePath}, environment, cliStartMb);
    const double scriptPeer =
        updateScriptSeconds(dbPath, folder + QStringLiteral("/peer.db"), password);

    std::printf("\n-- %s database, %d accounts: file %.1f MB, %.0f bytes an account; exported "
                "%s by all three; imported %lld, skipped %zu\n",
                label, n, double(bytes) / (1024.0 * 1024.0), double(bytes) / n,
                same ? "the same bytes" : "DIFFERENT BYTES",
                static_cast<long long>(imported.stored), imported.skipped.size());
    printFigure(QStringLiteral("open the database"), openSeconds, QStringLiteral("s"));
    printFigure(QStringLiteral("floor: SELECT *, write, sync"), exportFloor, QStringLiteral("s"));
    printTwice(QStringLiteral("export engine"), engine, exportFloor);
    printTwice(QStringLiteral("brackwen-cli export"), command, exportFloor + openSeconds);
    printTwice(QStringLiteral("File > Export (vs cli)"), window, command.steady);
    printFigure(QStringLiteral("copy before import"), copySeconds, QStringLiteral("s"), copyFloor);
    printTwice(QStringLiteral("import engine"), importEngine, importFloor);
    printTwice(QStringLiteral("brackwen-cli import"), importCommand, importFloor + openSeconds);
    printFigure(QStringLiteral("peer: cp + UPDATE script"), scriptPeer, QStringLiteral("s"));
    printTwice(QStringLiteral("brackwen-cli import (vs peer)"), importCommand, scriptPeer);
}

} // namespace

int main(int argc, char** argv)
{
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QApplication app(argc, argv);
    AccountHistory::plugIn();
    const int n = accountCountFromArguments(argc, argv);
    QTemporaryDir folder;
    if (!folder.isValid()) {
        std::fprintf(stderr, "no temporary folder\n");
        return 1;
    }
    const double cliStartMb = printStart(cli());
    run(folder.path(), "plain", std::nullopt, n, cliStartMb);
    run(folder.path(), "encrypted", QStringLiteral("bench-password"), n, cliStartMb);
    printFigure(QStringLiteral("peak memory of this process"), peakMemoryMb(),
                QStringLiteral("MB"));
    std::printf("load average at the end: %s\n", qPrintable(loadAverage()));
    return 0;
}

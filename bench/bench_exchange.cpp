// Account file exchange figures for plain and encrypted account databases:
// export of every account and import of that file into the table that already
// holds the same accounts, each beside its floor measured in the same run.
//
// Export floor: a plain SELECT * of the same rows plus writing the same number
// of bytes to a file. Import floor: reading the file plus one prepared bulk
// insert of the same rows in one transaction, plus copying the database file
// (the import first copies the database beside itself). The copy alone is
// shown beside its own floor, the file copy.
//
// Usage: bench_exchange [accounts]   (default 100,000)

#include "data/Database.h"
#include "data/RecordSet.h"
#include "exchange/AccountExporter.h"
#include "exchange/AccountImporter.h"
#include "support/BenchSupport.h"

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>
#include <cstdio>
#include <unistd.h>

using namespace brackwen;
using namespace brackwen::bench;

namespace {

// Floor of export: step through SELECT * reading every column as text, then
// write as many bytes as the account file holds.
double selectAndWriteSeconds(const QString& path, const std::optional<QString>& password,
                             const QString& outPath, qint64 fileBytes)
{
    const Stopwatch watch;
    const std::shared_ptr<Database> db = Database::open(path, password);
    QByteArray bytes;
    bytes.reserve(fileBytes);
    db->query(QStringLiteral("SELECT * FROM Accounts"), {}, [&bytes](const RowReader& row) {
        const int columns = row.columnCount();
        for (int i = 0; i < columns; ++i) {
            switch (row.type(i)) {
            case ValueType::Text:
            case ValueType::Blob:
                bytes.append(row.bytes(i));
                break;
            case ValueType::Integer:
                bytes.append(QByteArray::number(row.integer(i)));
                break;
            case ValueType::Real:
                bytes.append(QByteArray::number(row.real(i)));
                break;
            case ValueType::Null:
                break;
            }
        }
    });
    bytes.resize(fileBytes, ' ');
    QFile out(outPath);
    if (!out.open(QIODevice::WriteOnly) || out.write(bytes) != bytes.size()) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(outPath));
    }
    out.close();
    return watch.seconds();
}

double readFileSeconds(const QString& path)
{
    const Stopwatch watch;
    QFile file(path);
    file.open(QIODevice::ReadOnly);
    const QByteArray bytes = file.readAll();
    return bytes.isEmpty() ? -1 : watch.seconds();
}

// Floor of the copy before import: the database file's bytes read and written
// to a new file, synced to disk.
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

void run(const QString& folder, const char* label, const std::optional<QString>& password, int n)
{
    const QString dbPath = folder + QStringLiteral("/accounts-%1.db").arg(QLatin1String(label));
    const QString filePath = folder + QStringLiteral("/accounts-%1.scp").arg(QLatin1String(label));
    const double insertFloor = createAccountDatabase(dbPath, password, n);

    // Export: open the table as the command-line program does and write it.
    const Stopwatch exportWatch;
    qint64 exported = 0;
    {
        RecordSet rows;
        rows.open(Database::open(dbPath, password), QStringLiteral("Accounts"));
        AccountExporter exporter(rows, filePath);
        exporter.run();
        exported = exporter.written();
    }
    const double exportSeconds = exportWatch.seconds();
    const qint64 fileBytes = QFile(filePath).size();
    const double exportFloor =
        selectAndWriteSeconds(dbPath, password, folder + QStringLiteral("/floor.out"), fileBytes);

    // The copy an import makes first, alone.
    const double copyFloor = fileCopySeconds(dbPath, folder + QStringLiteral("/floor.copy"));
    const Stopwatch copyWatch;
    Database::open(dbPath, password)->copyBeside(QStringLiteral(".copy"));
    const double copySeconds = copyWatch.seconds();

    // Import of that file into the table that already holds the same accounts.
    const Stopwatch importWatch;
    ImportResult imported;
    {
        AccountImporter importer(Database::open(dbPath, password));
        imported = importer.importFile(filePath);
    }
    const double importSeconds = importWatch.seconds();
    const double importFloor = readFileSeconds(filePath) + insertFloor + copyFloor;

    std::printf("-- %s database, %d accounts (file %.1f MB; exported %lld, imported %lld, "
                "skipped %zu)\n",
                label, n, double(fileBytes) / (1024.0 * 1024.0), static_cast<long long>(exported),
                static_cast<long long>(imported.stored), imported.skipped.size());
    printFigure(QStringLiteral("export (open table, write file)"), exportSeconds,
                QStringLiteral("s"), exportFloor);
    printFigure(QStringLiteral("copy before import (backup interface)"), copySeconds,
                QStringLiteral("s"), copyFloor);
    printFigure(QStringLiteral("import (copy, read file, update every account)"), importSeconds,
                QStringLiteral("s"), importFloor);
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int n = accountCountFromArguments(argc, argv);
    QTemporaryDir folder;
    if (!folder.isValid()) {
        std::fprintf(stderr, "no temporary folder\n");
        return 1;
    }
    run(folder.path(), "plain", std::nullopt, n);
    run(folder.path(), "encrypted", QStringLiteral("bench-password"), n);
    printFigure(QStringLiteral("peak memory"), peakMemoryMb(), QStringLiteral("MB"));
    return 0;
}

/*
 * Generates the benchmarks' seeded account rows, loads them into a fresh database, and supplies
 * the shared timing, memory and printing helpers. accountValues draws every column from one
 * std::mt19937 passed by reference, so each row depends on all the draws before it.
 * generateAccounts and createAccountDatabase each start the same seed and call it in the same
 * order, which is what makes their rows match. Memory figures come from this process's /proc
 * status and times from a steady clock. runPlainAndEncrypted drives one measurement over a plain
 * database and then an encrypted one in a temporary folder.
 */
#include "BenchSupport.h"

#include "data/Database.h"

#include <QCoreApplication>
#include <QFile>
#include <QStringList>
#include <QTemporaryDir>
#include <QVariantList>
#include <algorithm>
#include <array>
#include <cstdio>
#include <exception>
#include <random>

namespace brackwen::bench {

namespace {

constexpr std::array kSyllables{"mor", "ga", "na", "thal", "ri",  "on",  "bel", "dra", "ke",
                                "zan", "vi", "el", "gor",  "ash", "lyn", "tor", "qui", "sa"};
constexpr std::array kWords{"dragon",  "letmein",  "sunshine", "Shadow",  "hunter2",
                            "Britain", "moongate", "password", "Trinsic", "yew"};
constexpr std::array kLanguages{"ENU", "DEU", "FRA", "ESP", "PTB", "ITA"};

QString accountName(std::mt19937& random, int index)
{
    QString name;
    // Two or three syllables, since random() % 2 is 0 or 1.
    const int parts = 2 + static_cast<int>(random() % 2);
    for (int i = 0; i < parts; ++i) {
        name += QLatin1String(kSyllables[random() % kSyllables.size()]);
    }
    // Only the first letter is capitalised, so "morga" becomes "Morga".
    name[0] = name[0].toUpper();
    if (random() % 10 == 0) {
        name += QStringLiteral("'s");
    }
    // The index goes last, after any "'s", so names stay distinct even when syllables repeat:
    // account 7 drawn as "Morga's" becomes "Morga's7".
    return name + QString::number(index); // unique
}

QString passwordFor(std::mt19937& random)
{
    if (random() % 3 == 0) {
        // An MD5 digest, as servers with hashed passwords keep them.
        QString digest;
        for (int i = 0; i < 32; ++i) {
            // Thirty-two draws of one hex digit each give a 32-character lowercase hex string.
            digest += QLatin1Char("0123456789abcdef"[random() % 16]);
        }
        return digest;
    }
    return QLatin1String(kWords[random() % kWords.size()]) + QString::number(random() % 1000);
}

QString dateText(std::mt19937& random)
{
    // A day from 2015 to 2026 with a time of day.
    const QDateTime start(QDate(2015, 1, 1), QTime(0, 0));
    // The offset is below 12 * 365 * 86400 = 378,432,000 seconds from the start, and it is
    // returned as formatted text rather than as a date value.
    return start.addSecs(static_cast<qint64>(random() % (12LL * 365 * 86400)))
        .toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

QVariant maybeNull(std::mt19937& random, int percentNull, const QVariant& value)
{
    // The caller builds value before this draw, so its own random draws happen whether or not the
    // result is Null, and later rows stay the same. With percentNull 5, the draws 0 to 4 out of 0
    // to 99 give Null, about 5 in 100.
    return static_cast<int>(random() % 100) < percentNull ? QVariant() : value;
}

QVariantList accountValues(std::mt19937& random, int index)
{
    const QString name = accountName(random, index);
    // Seven of the fourteen entries are 1, so about half the accounts get plevel 1 and the rest
    // spread over 0 and 2 to 7.
    static constexpr std::array kLevels{1, 1, 1, 1, 1, 1, 1, 0, 2, 3, 4, 5, 6, 7};
    const int plevel = kLevels[random() % kLevels.size()];
    // The first part is 1 to 223, the middle parts 0 to 255, and the last part 1 to 254.
    const QString ip = QStringLiteral("%1.%2.%3.%4")
                           .arg(random() % 223 + 1)
                           .arg(random() % 256)
                           .arg(random() % 256)
                           .arg(random() % 254 + 1);
    // The fourteen values follow the order of kAccountColumnList and of the INSERT's columns. A
    // braced list evaluates its elements left to right, so the draws always happen in the same
    // order.
    return {
        name,
        passwordFor(random),
        maybeNull(random, 5, dateText(random)),
        plevel,
        maybeNull(random, 20, name.toLower() + QStringLiteral("@example.org")),
        static_cast<int>(random() % 16),
        static_cast<qlonglong>(random() % 200000),
        maybeNull(random, 10, dateText(random)),
        maybeNull(random, 10, ip),
        maybeNull(random, 15, QLatin1String(kLanguages[random() % kLanguages.size()])),
        maybeNull(random, 40, static_cast<int>(14 + random() % 50)),
        maybeNull(random, 40, random() % 2 ? QStringLiteral("Male") : QStringLiteral("Female")),
        maybeNull(random, 90, QString::number(10000000 + random() % 90000000)),
        maybeNull(random, 95, name.toLower() + QStringLiteral("aol")),
    };
}

double statusFieldMb(const char* field)
{
    QFile file(QStringLiteral("/proc/self/status"));
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        return -1;
    }
    // Matching on the name plus its colon keeps a field from matching another field whose name
    // merely starts with it.
    const QByteArray key = QByteArray(field) + ':';
    for (const QByteArray& line : file.readAll().split('\n')) {
        if (line.startsWith(key)) {
            // A line such as "VmHWM:   12345 kB" gives "12345 kB" after the key and
            // simplification, so the first part is 12345 and the result is 12345 / 1024 ≈ 12.06
            // MB.
            const QList<QByteArray> parts = line.mid(key.size()).simplified().split(' ');
            return parts.value(0).toDouble() / 1024.0; // kB
        }
    }
    // -1, like a failed open, means the figure could not be read.
    return -1;
}

} // namespace

const char* const kAccountColumnList =
    "Username, Password, Signdate, plevel, Email, ustatus, TotalConnectTime, LastConnectDate, "
    "LastIP, Lang, Age, Sex, ICQ, AOL";

void generateAccounts(int n, const std::function<void(const QVariantList& values)>& each)
{
    // The same seed as createAccountDatabase, so the n values handed out here are the n rows it
    // writes.
    std::mt19937 random(20261213);
    for (int i = 0; i < n; ++i) {
        each(accountValues(random, i));
    }
}

double createAccountDatabase(const QString& path, const std::optional<QString>& password, int n)
{
    // Removing any earlier file lets create start from nothing, so repeated runs time the same
    // work.
    QFile::remove(path);
    Database::create(path, password);
    const std::shared_ptr<Database> db = Database::open(path, password);
    const QString insert = QStringLiteral(
        "INSERT INTO Accounts (Username, Password, Signdate, plevel, Email, ustatus, "
        "TotalConnectTime, LastConnectDate, LastIP, Lang, Age, Sex, ICQ, AOL) "
        "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
    std::mt19937 random(20261213);
    // Rows are made in batches outside the timed part, so the figure is the
    // insert alone and the batches keep the memory small.
    constexpr int kBatch = 1000;
    std::vector<QVariantList> rows;
    rows.reserve(kBatch);
    double seconds = 0;
    // Every batch goes into this one transaction, and only the commit at the end makes the rows
    // durable; that commit is timed as well.
    Transaction transaction(*db);
    for (int first = 0; first < n; first += kBatch) {
        rows.clear();
        // The last batch may be short: n = 2,500 gives batches 0-999, 1000-1999 and 2000-2499.
        for (int i = first; i < std::min(n, first + kBatch); ++i) {
            rows.push_back(accountValues(random, i));
        }
        const Stopwatch watch;
        for (const QVariantList& row : rows) {
            db->execute(insert, row);
        }
        seconds += watch.seconds();
    }
    const Stopwatch commitWatch;
    transaction.commit();
    seconds += commitWatch.seconds();
    return seconds;
}

double peakMemoryMb()
{
    return statusFieldMb("VmHWM");
}

double currentMemoryMb()
{
    return statusFieldMb("VmRSS");
}

Stopwatch::Stopwatch() : m_start(std::chrono::steady_clock::now()) {}

double Stopwatch::seconds() const
{
    // steady_clock does not move when the system clock is changed, so the difference is true
    // elapsed time.
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - m_start).count();
}

void Stopwatch::restart()
{
    m_start = std::chrono::steady_clock::now();
}

void printFigure(const QString& name, double value, const QString& unit, double floor)
{
    if (floor >= 0) {
        // A floor of exactly 0 prints a ratio of 0 rather than dividing by zero.
        std::printf("%-44s %10.3f %-3s  floor %10.3f %-3s  ratio %6.2f\n", qPrintable(name), value,
                    qPrintable(unit), floor, qPrintable(unit), floor > 0 ? value / floor : 0.0);
    } else {
        std::printf("%-44s %10.3f %s\n", qPrintable(name), value, qPrintable(unit));
    }
    // Flushing after each line makes figures appear as they are produced, even when the output is
    // piped.
    std::fflush(stdout);
}

int accountCountFromArguments(int argc, char** argv)
{
    // A first argument that is not a number, or is zero or negative, falls back to the default.
    if (argc > 1) {
        bool ok = false;
        const int n = QString::fromLocal8Bit(argv[1]).toInt(&ok);
        if (ok && n > 0) {
            return n;
        }
    }
    return 100000;
}

int runPlainAndEncrypted(int argc, char** argv, const Measurement& measure)
{
    // The application object exists before any database or window is made. The temporary folder,
    // with both databases in it, is removed when it goes out of scope.
    QCoreApplication app(argc, argv);
    const int n = accountCountFromArguments(argc, argv);
    QTemporaryDir dir;
    if (!dir.isValid()) {
        std::fprintf(stderr, "no temporary folder\n");
        return 1;
    }
    // The plain database is measured first, so an exception there skips the encrypted one. Any
    // failure becomes exit code 1.
    try {
        measure(QStringLiteral("plain"), dir.filePath(QStringLiteral("plain.db")), std::nullopt, n);
        measure(QStringLiteral("encrypted"), dir.filePath(QStringLiteral("encrypted.db")),
                QStringLiteral("bench-secret"), n);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "failed: %s\n", error.what());
        return 1;
    }
    return 0;
}

} // namespace brackwen::bench

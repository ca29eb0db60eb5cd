#pragma once

#include <QString>
#include <QVariantList>
#include <chrono>
#include <functional>
#include <optional>

namespace brackwen::bench {

// Creates an account database of n realistic accounts (varied names, passwords,
// plevels, statuses 0-15, dates, IPs, some Null columns), encrypted when a
// non-empty password is given, with one prepared bulk insert in one
// transaction. The same n gives the same accounts every time. Account i
// (0-based) has ID i + 1 and a name unique in the table. Returns the seconds the
// insert took (the write floor).
double createAccountDatabase(const QString& path, const std::optional<QString>& password, int n);

// The columns of the accounts createAccountDatabase() writes, in the order of
// the values generateAccounts() hands out.
extern const char* const kAccountColumnList;

// Hands out the values of the same n accounts that createAccountDatabase()
// writes, one account at a time.
void generateAccounts(int n, const std::function<void(const QVariantList& values)>& each);

// The largest resident memory of this process so far (VmHWM), in megabytes.
double peakMemoryMb();
// The resident memory of this process now (VmRSS), in megabytes.
double currentMemoryMb();

// Wall-clock time since construction or the last restart().
class Stopwatch
{
public:
    Stopwatch();
    double seconds() const;
    void restart();

private:
    std::chrono::steady_clock::time_point m_start;
};

// Prints "name: value unit" on one line, and with a floor (>= 0) also the floor
// and the ratio value / floor.
void printFigure(const QString& name, double value, const QString& unit, double floor = -1);

// The number of accounts a benchmark uses: the first argument when given, else
// 100,000.
int accountCountFromArguments(int argc, char** argv);

// What a benchmark measures on one database: its label ("plain", "encrypted"),
// the path to create it at, its password and the number of accounts.
using Measurement = std::function<void(const QString& label, const QString& path,
                                       const std::optional<QString>& password, int n)>;

// The main of a benchmark: runs measure on a plain and on an encrypted database
// in a temporary folder, with the account count from the command line. Returns
// the exit code.
int runPlainAndEncrypted(int argc, char** argv, const Measurement& measure);

} // namespace brackwen::bench

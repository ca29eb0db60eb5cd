// Bringing an Access database over: a generated Jet 4 file of accounts
// (100,000 unless given) brought into a new plain and a new encrypted account
// database by `brackwen-cli copy OLD.mdb NEW.db`, beside the pipeline an
// operator would otherwise run on the same file in the same run:
// `mdb-export OLD.mdb Accounts | sqlite3 NEW.db '.import --csv /dev/stdin
// Accounts'` (which keeps no ID as a key, converts no value and tells no
// Null from an empty text). Memory is the program's peak beyond its own start
// (`brackwen-cli --version`).
//
// Usage: bench_access [accounts]   (default 100,000)

#include "support/BenchSupport.h"
#include "support/ExchangeSupport.h"
#include "support/JetFileWriter.h"

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>
#include <cstdio>

using namespace brackwen;
using namespace brackwen::bench;
using namespace brackwen::test;

namespace {

JetTable accounts(int n)
{
    JetTable table;
    table.columns = accountJetColumns();
    table.rows.reserve(std::size_t(n));
    for (int i = 1; i <= n; ++i) {
        std::vector<JetValue> row{
            qint64(i),
            QStringLiteral("player%1").arg(i),
            QStringLiteral("pw%1x%2").arg(i * 7919 % 100000).arg(i % 97),
            jetDate(2000 + i % 25, 1 + i % 12, 1 + i % 28, i % 24, i % 60, i % 60),
            qint64(i % 8),
            i % 3 ? JetValue(QStringLiteral("player%1@example.org").arg(i)) : JetValue(),
            qint64(1 + i % 16),
            qint64(i * 37 % 1000000),
            jetDate(2024, 1 + i % 12, 1 + i % 28, i % 24),
            QStringLiteral("10.%1.%2.%3").arg(i % 256).arg(i / 256 % 256).arg(i % 199),
            QStringLiteral("enu"),
            qint64(16 + i % 50),
            i % 2 ? JetValue(QStringLiteral("Male")) : JetValue(QStringLiteral("Female")),
            i % 5 ? JetValue() : JetValue(QString::number(10000000 + i)),
            JetValue()};
        table.rows.push_back(std::move(row));
    }
    return table;
}

QString cli()
{
    return QStringLiteral(BRACKWEN_CLI_PATH);
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int n = accountCountFromArguments(argc, argv);
    QTemporaryDir dir;
    const QString source = dir.filePath(QStringLiteral("old.mdb"));
    {
        const QByteArray bytes = jetFileBytes(accounts(n), {});
        QFile file(source);
        if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size()) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(source));
            return 1;
        }
        std::printf("Jet 4 file of %d accounts: %.1f MB\n", n, bytes.size() / 1048576.0);
    }
    const double startMb = runProgram(cli(), {QStringLiteral("--version")}).peakMb;

    for (int round = 0; round < 2; ++round) {
        const QString suffix = QString::number(round);
        const QString peerPath = dir.filePath(QStringLiteral("peer%1.db").arg(suffix));
        const ProgramRun peer = runProgram(
            QStringLiteral("bash"),
            {QStringLiteral("-c"),
             QStringLiteral("set -o pipefail; mdb-export \"$1\" Accounts | sqlite3 \"$2\" "
                            "'.import --csv /dev/stdin Accounts'"),
             QStringLiteral("pipeline"), source, peerPath});
        const ProgramRun plain =
            runProgram(cli(), {QStringLiteral("copy"), source,
                               dir.filePath(QStringLiteral("plain%1.db").arg(suffix))});
        const ProgramRun encrypted =
            runProgram(cli(),
                       {QStringLiteral("copy"), source,
                        dir.filePath(QStringLiteral("encrypted%1.db").arg(suffix))},
                       {QStringLiteral("BRACKWEN_TARGET_PASSWORD=bench-secret")});
        if (peer.exitCode != 0 || plain.exitCode != 0 || encrypted.exitCode != 0) {
            std::fprintf(stderr, "a run failed: pipeline %d, plain %d, encrypted %d\n",
                         peer.exitCode, plain.exitCode, encrypted.exitCode);
            return 1;
        }
        const QString label = round == 0 ? QStringLiteral("first") : QStringLiteral("steady");
        printFigure(QStringLiteral("mdb-export | sqlite3 .import (%1)").arg(label), peer.seconds,
                    QStringLiteral("s"));
        printFigure(QStringLiteral("brackwen-cli copy into a plain file (%1)").arg(label),
                    plain.seconds, QStringLiteral("s"), peer.seconds);
        printFigure(QStringLiteral("brackwen-cli copy into an encrypted file (%1)").arg(label),
                    encrypted.seconds, QStringLiteral("s"), peer.seconds);
        printFigure(QStringLiteral("memory beyond start, plain (%1)").arg(label),
                    plain.peakMb - startMb, QStringLiteral("MB"));
        printFigure(QStringLiteral("memory beyond start, encrypted (%1)").arg(label),
                    encrypted.peakMb - startMb, QStringLiteral("MB"));
    }
    return 0;
}

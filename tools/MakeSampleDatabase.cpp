// Makes the sample account database from its SQL text:
//
//     brackwen-make-sample <sample-accounts.sql> <sample-accounts.db>
//
// The database is written beside the target under a temporary name and then
// put in its place, so an interrupted build never leaves half a sample.

#include "data/Database.h"
#include "data/DatabaseError.h"
#include "history/AccountHistory.h"

#include <QFile>
#include <QString>
#include <cstdio>

using namespace brackwen;

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s <script.sql> <database>\n", argv[0]);
        return 2;
    }
    const QString scriptPath = QString::fromLocal8Bit(argv[1]);
    const QString target = QString::fromLocal8Bit(argv[2]);
    const QString temporary = target + QStringLiteral(".part");

    QFile script(scriptPath);
    if (!script.open(QIODevice::ReadOnly | QIODevice::Text)) {
        std::fprintf(stderr, "cannot read %s: %s\n", argv[1], qPrintable(script.errorString()));
        return 1;
    }
    const QString sql = QString::fromUtf8(script.readAll());

    QFile::remove(temporary);
    try {
        AccountHistory::createDatabase(temporary, std::nullopt);
        {
            const std::shared_ptr<Database> db = Database::open(temporary, std::nullopt);
            Transaction transaction(*db);
            db->executeScript(sql);
            transaction.commit();
            int rows = 0;
            db->execute(QStringLiteral("SELECT count(*) FROM Accounts"), {},
                        [&rows](const QVariantList& row) { rows = row.value(0).toInt(); });
            std::printf("sample account database: %d accounts\n", rows);
        }
    } catch (const DatabaseError& error) {
        QFile::remove(temporary);
        std::fprintf(stderr, "%s\n", qPrintable(error.message()));
        return 1;
    }
    QFile::remove(target);
    if (!QFile::rename(temporary, target)) {
        std::fprintf(stderr, "cannot write %s\n", argv[2]);
        return 1;
    }
    return 0;
}

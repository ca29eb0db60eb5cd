// An import stores its sections many at a time; what it stores, skips and
// counts is what storing them one by one, in the order of the file, gives.
#include "exchange/AccountFileScan.h"
#include "exchange/AccountFileSource.h"
#include "exchange/AccountImporter.h"
#include "exchange/ExchangeError.h"
#include "support/ExchangeTestFiles.h"
#include "support/TestDatabase.h"

#include <QFile>
#include <gtest/gtest.h>

using namespace brackwen;
using namespace brackwen::test;

namespace {

// An operator's table whose Lang takes at most three characters: the database
// itself refuses a longer one when the row is written.
void limitLang(const TestDatabase& db)
{
    db.open()->executeScript(
        db.backend() == Backend::File
            ? QStringLiteral(
                  "CREATE TRIGGER LangOnAdd BEFORE INSERT ON Accounts WHEN length(NEW.Lang) > 3 "
                  "BEGIN SELECT RAISE(ABORT, 'Lang too long'); END; "
                  "CREATE TRIGGER LangOnChange BEFORE UPDATE ON Accounts WHEN length(NEW.Lang) > "
                  "3 BEGIN SELECT RAISE(ABORT, 'Lang too long'); END")
            : QStringLiteral("ALTER TABLE \"Accounts\" MODIFY \"Lang\" VARCHAR(3)"));
}

TEST(ImportBatches, StoreWhatOneByOneWouldInTheOrderOfTheFile)
{
    // 300 accounts and one with a name beyond ASCII. The file updates the
    // first 200 (some named in other cases), adds 400, has values the database
    // refuses here and there, and names two accounts by names that are not
    // plain ASCII, which the database looks up one at a time.
    std::vector<AccountRow> accounts;
    for (int i = 0; i < 300; ++i) {
        accounts.push_back(
            accountRow(QStringLiteral("user%1").arg(i), QStringLiteral("old"), 1, i % 2 ? 7 : 1));
    }
    accounts.push_back(accountRow(QStringLiteral("Zo\u00eb"), QStringLiteral("old"))); // ID 301
    TestDatabase db(accounts);
    limitLang(db);
    QByteArray file;
    QStringList refused;
    for (int i = 0; i < 600; ++i) {
        const bool existing = i % 2 == 0 && i < 400;
        QString name =
            existing ? QStringLiteral("user%1").arg(i / 2) : QStringLiteral("new%1").arg(i);
        if (existing && i % 6 == 0) {
            name = name.toUpper();
        }
        if (i == 250) {
            name = QStringLiteral("Zo\u00eb"); // in place of user125
        }
        if (i == 251) {
            name = QStringLiteral("trailing ");
        }
        file += '[' + name.toUtf8() + "]\r\nPASSWORD=pw" + QByteArray::number(i) + "\r\n";
        if (i % 97 == 5) {
            file += "LANG=ENGLISH\r\n";
            refused << name;
        } else {
            file += "LANG=ENU\r\nJAIL=1\r\n";
        }
    }
    const QString path = db.filePath(QStringLiteral("in.scp"));
    writeFile(path, file);

    const ImportResult result = AccountImporter(db.open()).importFile(path);
    QStringList skipped;
    for (const SkippedAccount& account : result.skipped) {
        skipped << account.name;
    }
    EXPECT_EQ(skipped, refused);
    EXPECT_EQ(result.stored, 600 - refused.size());
    const auto rows = db.rows();
    int updated = 0;
    int inactive = 0;
    for (const QVariantMap& row : rows) {
        const QString name = row.value(QStringLiteral("Username")).toString();
        const int status = row.value(QStringLiteral("ustatus")).toInt();
        const bool wasThere = row.value(QStringLiteral("ID")).toInt() <= 301;
        if (status == 0) {
            ++inactive;
            EXPECT_TRUE(wasThere) << name.toStdString();
            EXPECT_EQ(row.value(QStringLiteral("Password")), QStringLiteral("old"));
            continue;
        }
        EXPECT_EQ(status, 3) << name.toStdString();
        EXPECT_TRUE(row.value(QStringLiteral("Password")).toString().startsWith(u"pw"));
        updated += wasThere ? 1 : 0;
    }
    EXPECT_EQ(result.updated, updated);
    EXPECT_EQ(result.created, result.stored - updated);
    EXPECT_EQ(result.markedInactive, inactive);
    EXPECT_EQ(int(rows.size()), 301 + result.created);
    // The account named in another case takes the file's spelling.
    EXPECT_EQ(byName(rows, QStringLiteral("USER6")).value(QStringLiteral("ID")), 7);
    EXPECT_EQ(byName(rows, QStringLiteral("Zo\u00eb")).value(QStringLiteral("Password")),
              QStringLiteral("pw250"));
    EXPECT_EQ(byName(rows, QStringLiteral("trailing ")).value(QStringLiteral("Password")),
              QStringLiteral("pw251"));
}

// The file is read twice; when it changes in between (the server writes it
// anew), the import rolls back instead of mixing the two.
TEST(ImportBatches, AFileThatChangesWhileItIsImportedRollsBack)
{
    TestDatabase db(guardAccounts());
    const auto before = db.rows();
    const QString path = db.filePath(QStringLiteral("in.scp"));
    writeFile(path, "[alice]\r\nPLEVEL=7\r\n[dave]\r\nPLEVEL=1\r\n");
    AccountFileSource source(path);
    const AccountFileScan scan = AccountFileScan::of(source);
    writeFile(path, "[alice]\r\nPLEVEL=5\r\n[erin]\r\nPLEVEL=1\r\n"); // the same file, rewritten
    try {
        AccountImporter(db.open()).importScanned(source, scan);
        FAIL() << "imported";
    } catch (const ExchangeError& error) {
        EXPECT_TRUE(error.message().contains(QStringLiteral("changed while it was imported")))
            << error.message().toStdString();
    }
    EXPECT_EQ(db.rows(), before);
}

} // namespace

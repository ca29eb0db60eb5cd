/*
 * Helpers for exchange tests: reading and writing files with test failures on error, running the
 * account exporter over a test database, turning the username index into a plain one, making
 * FIFOs, and building a fixed set of account rows with lookup by name.
 */
#include "support/ExchangeTestFiles.h"

#include "data/RecordSet.h"
#include "exchange/AccountExporter.h"
#include "exchange/ExchangeError.h"
#include "support/TestDatabase.h"

#include <QFile>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace brackwen::test {

void writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    // ASSERT returns from this void helper at once, so nothing is written when opening fails.
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    ASSERT_EQ(file.write(bytes), bytes.size());
}

QByteArray readFile(const QString& path)
{
    QFile file(path);
    // On failure the test is marked failed, and reading the unopened file gives empty bytes.
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
    return file.readAll();
}

std::optional<QString> exportTo(const TestDatabase& db, const QString& path)
{
    RecordSet rows;
    rows.open(db.open());
    try {
        AccountExporter(rows, path).run();
    } catch (const ExchangeError& error) {
        return error.message();
    }
    return std::nullopt;
}

void allowTwins(const TestDatabase& db)
{
    // The file backend's script drops and recreates the index; the other backend does both in one
    // ALTER TABLE.
    db.open()->executeScript(
        db.backend() == Backend::File
            ? QStringLiteral("DROP INDEX AccountsByUsername; CREATE INDEX AccountsByUsername ON "
                             "Accounts (Username)")
            : QStringLiteral("ALTER TABLE \"Accounts\" DROP INDEX \"AccountsByUsername\", ADD "
                             "INDEX \"AccountsByUsername\" (\"Username\")"));
}

QString makeFifo(const QString& path)
{
    EXPECT_EQ(::mkfifo(QFile::encodeName(path).constData(), 0644), 0) << path.toStdString();
    return path;
}

std::vector<QVariantMap> guardAccounts()
{
    return {accountRow(QStringLiteral("alice"), QStringLiteral("pw"), 2, 7),
            accountRow(QStringLiteral("bob"), QStringLiteral("pw"), 3, 12),
            accountRow(QStringLiteral("carol"), QStringLiteral("pw"), 4, 1)};
}

QVariantMap byName(const std::vector<QVariantMap>& rows, const QString& name)
{
    for (const QVariantMap& row : rows) {
        if (row.value(QStringLiteral("Username")).toString() == name) {
            return row;
        }
    }
    // When no row matches, the test is marked failed and an empty map is returned.
    ADD_FAILURE() << "no account " << name.toStdString();
    return {};
}

} // namespace brackwen::test

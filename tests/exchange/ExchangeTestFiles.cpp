/*
 * Provides file and row helpers for the exchange tests that report their problems as gtest
 * failures instead of returning errors.
 */
#include "ExchangeTestFiles.h"

#include <QFile>
#include <gtest/gtest.h>

namespace brackwen::test {

void writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    ASSERT_EQ(file.write(bytes), bytes.size());
}

QByteArray readFile(const QString& path)
{
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
    return file.readAll();
}

QVariantMap byName(const std::vector<QVariantMap>& rows, const QString& name)
{
    for (const QVariantMap& row : rows) {
        if (row.value(QStringLiteral("Username")).toString() == name) {
            return row;
        }
    }
    // On a missing name the test is marked failed and an empty map is returned, so the caller
    // keeps running.
    ADD_FAILURE() << "no account " << name.toStdString();
    return {};
}

} // namespace brackwen::test

#pragma once

#include <QByteArray>
#include <QString>
#include <QVariantMap>
#include <optional>
#include <vector>

namespace brackwen::test {

class TestDatabase;

// Writes bytes to a new file at path; a test fails when it cannot.
void writeFile(const QString& path, const QByteArray& bytes);
QByteArray readFile(const QString& path);

// Exports every row of db to path; gives the refusal, or nothing.
std::optional<QString> exportTo(const TestDatabase& db, const QString& path);

// Turns the unique index on names of db into a plain one, as in an older
// database made before names were unique: the table then allows twins.
void allowTwins(const TestDatabase& db);

// Makes a FIFO at path; gives the path.
QString makeFifo(const QString& path);

// Three accounts: alice (ID 1, status 7), bob (ID 2, status 12), carol (ID 3, status 1).
std::vector<QVariantMap> guardAccounts();

// The rows of a table with the columns an account file carries, by Username.
QVariantMap byName(const std::vector<QVariantMap>& rows, const QString& name);

} // namespace brackwen::test

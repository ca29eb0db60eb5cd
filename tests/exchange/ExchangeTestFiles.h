#pragma once

#include <QByteArray>
#include <QString>
#include <QVariantMap>
#include <vector>

namespace brackwen::test {

// Writes bytes to a new file at path; a test fails when it cannot.
void writeFile(const QString& path, const QByteArray& bytes);
QByteArray readFile(const QString& path);

// The rows of a table with the columns an account file carries, by Username.
QVariantMap byName(const std::vector<QVariantMap>& rows, const QString& name);

} // namespace brackwen::test

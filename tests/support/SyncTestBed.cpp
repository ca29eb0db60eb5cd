/*
 * Builds a sync test bench that pairs a TestDatabase with a SphereServer whose folder sits inside
 * the database's temporary folder, and runs SyncEngine between them with the engine's quiet and
 * save waits forced to zero. Every sync call funnels into syncOn, which builds a fresh engine per
 * run over the given connection and the server folder. The remaining helpers read and change the
 * database side through new connections from TestDatabase, read the server's changes file, and
 * render results and rows as text for comparing in expectations.
 */
#include "support/SyncTestBed.h"

#include "support/ExchangeTestFiles.h"

#include <QDir>
#include <QFile>
#include <QStringList>
#include <algorithm>
#include <gtest/gtest.h>

namespace brackwen::test {

// m_db is declared before m_server, so it is constructed first and its folder exists when the
// server path is built from it.
SyncTestBed::SyncTestBed(SphereServer::Settings settings)
    : m_server(QDir(m_db.folder()).filePath(QStringLiteral("server")), settings)
{
    m_server.start();
}

SyncTestBed::SyncTestBed(Backend backend, SphereServer::Settings settings)
    : m_db({}, std::nullopt, backend),
      m_server(QDir(m_db.folder()).filePath(QStringLiteral("server")), settings)
{
    m_server.start();
}

// Only prefer and dryRun differ from a default-constructed Options; everything else keeps its
// defaults.
SyncResult SyncTestBed::sync(Prefer prefer, bool dryRun, const std::function<void(SyncStep)>& hook)
{
    SyncEngine::Options options;
    options.prefer = prefer;
    options.dryRun = dryRun;
    return syncWith(options, hook);
}

SyncResult SyncTestBed::syncWith(SyncEngine::Options options,
                                 const std::function<void(SyncStep)>& hook)
{
    return syncOn(m_db.open(), options, hook);
}

SyncResult SyncTestBed::syncOn(std::shared_ptr<Database> db, SyncEngine::Options options,
                               const std::function<void(SyncStep)>& hook)
{
    // A new engine for every run, so no engine state carries over between syncs; only the database
    // and the server's files do.
    SyncEngine engine(std::move(db), m_server.folder());
    // Set after the caller's options are copied, so any waits a caller passes in are overridden
    // and a test never sleeps.
    options.quietMilliseconds = 0;
    options.saveWaitMilliseconds = 0;
    engine.setOptions(options);
    engine.setStepHook(hook);
    return engine.run();
}

// Reads every row through a new connection and scans them in ID order; the first row whose
// Username matches ignoring case wins.
QVariantMap SyncTestBed::row(const QString& name) const
{
    for (const QVariantMap& row : m_db.rows()) {
        if (row.value(QStringLiteral("Username")).toString().compare(name, Qt::CaseInsensitive) ==
            0) {
            return row;
        }
    }
    return {};
}

// The database looks the account up itself; on a missing name the ASSERT fails the test and
// returns before any column is touched.
void SyncTestBed::edit(const QString& name, const QString& column, const QVariant& value)
{
    const std::shared_ptr<Database> db = m_db.open();
    const std::optional<qint64> id = db->accountNamed(name);
    ASSERT_TRUE(id.has_value()) << name.toStdString();
    const int index = db->columnIndex(column);
    // The value goes through the column's conversion first, so a text such as "4" is stored as the
    // number it reads as.
    db->updateRow(*id, {{index, db->convertForColumn(index, value)}});
}

qint64 SyncTestBed::add(const QString& name, const QString& password, int plevel, int status)
{
    return m_db.insert({{QStringLiteral("Username"), name},
                        {QStringLiteral("Password"), password},
                        {QStringLiteral("plevel"), plevel},
                        {QStringLiteral("ustatus"), status}});
}

// Same lookup as edit: an unknown name fails the test and deletes nothing.
void SyncTestBed::remove(const QString& name)
{
    const std::shared_ptr<Database> db = m_db.open();
    const std::optional<qint64> id = db->accountNamed(name);
    ASSERT_TRUE(id.has_value()) << name.toStdString();
    db->deleteRow(*id);
}

QByteArray SyncTestBed::changes() const
{
    QFile file(m_server.changesPath());
    // A changes file that does not exist or cannot be opened reads as an empty array rather than
    // failing the test.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Drops ID so that two databases holding the same accounts under different IDs give the same text;
// QVariantMap walks its keys in sorted order, so column order is the same for both.
QString SyncTestBed::table() const
{
    QStringList rows;
    for (QVariantMap row : m_db.rows()) {
        row.remove(QStringLiteral("ID"));
        QStringList values;
        for (auto it = row.constBegin(); it != row.constEnd(); ++it) {
            // Null is written as NULL so that it differs from an empty text, which would print as
            // nothing after the '='.
            values << it.key() + u'=' +
                          (it.value().isNull() ? QStringLiteral("NULL") : it.value().toString());
        }
        rows << values.join(u' ');
    }
    // Sorting the whole lines makes the result independent of insertion order.
    std::sort(rows.begin(), rows.end());
    return rows.join(u'\n');
}

// A field of nullopt matches a line of that kind for the account whatever its field; the account
// name is compared ignoring case.
bool hasLine(const SyncResult& result, SyncLineKind kind, const QString& account,
             std::optional<SyncField> field)
{
    return std::any_of(result.lines.begin(), result.lines.end(), [&](const SyncLine& line) {
        return line.kind == kind && line.account.compare(account, Qt::CaseInsensitive) == 0 &&
               (!field || line.field == field);
    });
}

std::string linesOf(const SyncResult& result)
{
    QStringList lines;
    for (const SyncLine& line : result.lines) {
        lines << syncLineText(line);
    }
    return lines.join(u'\n').toStdString();
}

} // namespace brackwen::test

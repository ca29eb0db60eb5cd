#pragma once

#include "support/SphereServer.h"
#include "support/TestDatabase.h"
#include "sync/SyncEngine.h"

#include <QByteArray>
#include <QString>
#include <QVariant>
#include <optional>

namespace brackwen::test {

// An account database (on the run's backend) and a stand-in server whose
// account folder is beside it, to be synchronised:
//
//     SyncTestBed bed;
//     bed.server().command(".ACCOUNT ADD alice pw");
//     bed.server().save();
//     bed.sync();                       // alice reaches the database
class SyncTestBed
{
public:
    explicit SyncTestBed(SphereServer::Settings settings = {});
    // With the database on the backend given, whatever the run's.
    SyncTestBed(Backend backend, SphereServer::Settings settings);

    TestDatabase& database() { return m_db; }
    SphereServer& server() { return m_server; }

    // One sync, as brackwen-cli sync runs it but without waiting for a quiet
    // full file. A hook may end it at a step.
    SyncResult sync(Prefer prefer = Prefer::Database, bool dryRun = false,
                    const std::function<void(SyncStep)>& hook = {});
    // The same with options of its own (the waits are left out all the same).
    SyncResult syncWith(SyncEngine::Options options,
                        const std::function<void(SyncStep)>& hook = {});
    // The same through a connection of the caller's.
    SyncResult syncOn(std::shared_ptr<Database> db, SyncEngine::Options options,
                      const std::function<void(SyncStep)>& hook = {});

    // The database's row of an account (name without regard to case), or an
    // empty map.
    QVariantMap row(const QString& name) const;
    // Sets one column of an account, as a staff edit in the window would.
    void edit(const QString& name, const QString& column, const QVariant& value);
    // Adds an account to the database; returns its ID.
    qint64 add(const QString& name, const QString& password, int plevel = 1, int status = 1);
    void remove(const QString& name);

    // The changes file as it stands (empty when missing).
    QByteArray changes() const;

    // Every row (ID left out, ordered by name) as text, to compare two databases.
    QString table() const;

private:
    TestDatabase m_db;
    SphereServer m_server;
};

// Whether a result has a line of the kind for the account (and field).
bool hasLine(const SyncResult& result, SyncLineKind kind, const QString& account,
             std::optional<SyncField> field = std::nullopt);

// Every line of a result, one a line, for messages of failed expectations.
std::string linesOf(const SyncResult& result);

} // namespace brackwen::test

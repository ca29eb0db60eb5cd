#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <unordered_map>

namespace brackwen {

class Database;
class RowReader;

// Records in the account history what one write did to the accounts, inside
// the write's transaction: the rows are read before the write and again after
// it, and each account whose values differ then gets one record with each
// changed column's old and new value (a password as changed, without them).
// Only net changes count: an account that ends as it began gets no record,
// whatever the statements between did to it.
//
//     ChangeRecorder recorder(db, QStringLiteral("sync /srv/sphere"));
//     recorder.before(id);   // or beforeAll() for a write of many accounts
//     ... the write ...
//     recorder.after(id);    // or afterAll()
//
// On a database that keeps no history it does nothing. Throws DatabaseError
// as the reads and the record's write do; the transaction then rolls back.
class ChangeRecorder
{
public:
    ChangeRecorder(Database& db, QString how);
    ~ChangeRecorder();
    ChangeRecorder(const ChangeRecorder&) = delete;
    ChangeRecorder& operator=(const ChangeRecorder&) = delete;

    // True when the database keeps a history.
    bool active() const { return m_active; }

    // Reads the account with that ID as it is before the write (nothing when
    // there is none: the write creates it).
    void before(qint64 id);
    // Reads every account as it is before the write.
    void beforeAll();
    // Records the net change of the account with that ID since before(id)
    // (or since nothing, for one created).
    void after(qint64 id);
    // Records the net change of every account since beforeAll(): the ones
    // changed, created and deleted.
    void afterAll();

    // The records written so far.
    qint64 recorded() const { return m_recorded; }

private:
    // Reads the rows the statement selects into rows, by ID.
    void readRows(const QString& sql, const QVariantList& bound,
                  std::unordered_map<qint64, QByteArray>& rows);
    // Writes the record of one account when its images differ (either may be
    // null: no row).
    void record(qint64 id, const QByteArray* oldImage, const QByteArray* newImage);

    Database& m_db;
    QString m_how;
    bool m_active = false;
    QStringList m_columns; // the names of the columns the images hold, in order
    int m_idColumn = -1;
    int m_nameColumn = -1;
    std::unordered_map<qint64, QByteArray> m_before;
    qint64 m_recorded = 0;
};

} // namespace brackwen

#pragma once

#include "data/Database.h"
#include "data/WriteHook.h"

#include <QString>
#include <QStringList>
#include <QVariantList>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace brackwen {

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
// A write of chosen rows among many (an import, a sync) goes through the
// recorder instead, which then holds only the rows it writes:
//
//     recorder.beginWrites();
//     recorder.writeRows(rows); // as often as needed
//     recorder.finish();        // records what the rows written now differ in,
//                               // and every row its writes added
//
// So that a write of every account holds no image of each, the rows held are
// recorded and let go as soon as their images pass a bound (8 MiB unless
// setMostHeldBytes() says otherwise) after a writeRows(). A row written again after that gets a
// record of its own for the later writes: callers write each row once where they can.
//
// The recorder learns whether the database keeps a history at its first use,
// which creates the table where the user may (AccountHistory::ready()); on a
// server, where a table is not created inside a transaction, the recorder is
// best made before the write's transaction begins, which then readies the
// table. A recorder never used creates nothing. On a database that keeps no
// history it does nothing. Throws DatabaseError
// as the reads and the record's write do; the transaction then rolls back.
class ChangeRecorder final : public RowWatch
{
public:
    ChangeRecorder(Database& db, QString how);
    ~ChangeRecorder() override;
    ChangeRecorder(const ChangeRecorder&) = delete;
    ChangeRecorder& operator=(const ChangeRecorder&) = delete;

    // True when the database keeps a history (learnt at the first call).
    bool active();

    // Reads the account with that ID as it is before the write (nothing when
    // there is none: the write creates it).
    void before(qint64 id) override;
    // Reads every account as it is before the write.
    void beforeAll();
    // Records the net change of the account with that ID since before(id)
    // (or since nothing, for one created).
    void after(qint64 id) override;
    // Records the net change of every account since beforeAll(): the ones
    // changed, created and deleted.
    void afterAll();

    // Starts a write of chosen rows: the rows it adds are known by the IDs
    // their inserts return.
    void beginWrites();
    // db.writeRows(rows), reading first the rows it updates that the recorder
    // does not hold yet, as they are before this first write of theirs.
    // The IDs the rows added were given go to added, when given.
    void writeRows(const std::vector<Database::RowWrite>& rows,
                   std::vector<qint64>* added = nullptr);
    // Records the net change of every row held and every row writeRows()
    // added since beginWrites(), reading them a few hundred at a time.
    void finish();

    // The bytes of images the recorder holds for writeRows() before it
    // records the rows held.
    void setMostHeldBytes(std::size_t bytes) { m_mostHeldBytes = bytes; }

    // The records written so far.
    qint64 recorded() const { return m_recorded; }

private:
    // Where the image of one row before the write is in m_images.
    struct Before
    {
        qint64 id = 0;
        std::size_t offset = 0;
        std::size_t size = 0;
    };
    // A row whose image after the write differs from its image before.
    struct Changed
    {
        qint64 id = 0;
        std::ptrdiff_t before = -1; // index into m_before, or -1: created
        std::string image;          // empty: deleted
    };

    // Learns the columns from a row of the table.
    void learnColumns(const RowReader& row);
    // Reads the rows the statement selects as images before the write.
    void readBefore(const QString& sql, const QVariantList& bound);
    // Reads the rows the statement selects as they are now and collects those
    // that differ from their images before, and the rows read before that are
    // gone now (only the one of that ID, when given).
    std::vector<Changed> readAfter(const QString& sql, const QVariantList& bound,
                                   std::optional<qint64> only);
    // Records the net change of the rows held for writeRows() and lets them go.
    void recordHeld();
    // Writes the records of the rows collected, in ID order.
    void recordChanged(std::vector<Changed> changed);
    // The entry of m_before for an ID, or -1.
    std::ptrdiff_t beforeIndex(qint64 id);
    std::string_view beforeImage(std::ptrdiff_t index) const;
    // Writes the record of one account when its images differ (either may be
    // empty with its flag: no row).
    void record(qint64 id, std::string_view oldImage, bool hadRow, std::string_view newImage,
                bool hasRow);

    Database& m_db;
    QString m_how;
    bool m_active = false;
    bool m_learnt = false;
    QStringList m_columns; // the names of the columns the images hold, in order
    int m_idColumn = -1;
    int m_nameColumn = -1;
    std::string m_images; // the images before the write, end to end
    std::vector<Before> m_before;
    bool m_sorted = true; // m_before ascends by ID
    // For writeRows(): the entry of m_before by ID, and the IDs of the rows
    // added since beginWrites(), as their inserts returned them.
    std::unordered_map<qint64, std::size_t> m_held;
    std::unordered_set<qint64> m_added;
    std::size_t m_mostHeldBytes = std::size_t(8) << 20;
    qint64 m_recorded = 0;
};

} // namespace brackwen

#pragma once

#include "data/AccountQuery.h"
#include "data/Database.h"
#include "data/RecordSetLoader.h"
#include "data/Session.h"

#include <QString>
#include <QVariant>
#include <QVariantList>
#include <functional>
#include <memory>
#include <vector>

namespace brackwen {

// A client-side static cursor over rows of table Accounts.
//
// open() reads every row that a query selects into memory (loadRecords()),
// through the session of the database: a read that meets a lost server
// connection is read again on a new one, and a write that did not reach it is
// written again (Session::read(), Session::write()).
// Edits go into the current row and are written by update() or by moving off
// the row (RowWriter); a write that fails leaves the edits and the current row
// in place.
// Every operation throws DatabaseError on failure (NotOpen on a closed set,
// NoCurrentRow at BOF/EOF). Rows are held packed (RowStore), about a hundred
// bytes for a typical account.
//
// Other programs may write the same table meanwhile. A write of an existing row
// changes only the columns edited, and only while the row still holds in them
// the values that were read (optimistic locking, like a client cursor's update
// criteria); otherwise nothing is written and a WriteConflict is raised: Conflict
// naming the columns changed, or RowDeleted.
class RecordSet
{
public:
    // Position codes of absolutePosition()/absolutePage().
    static constexpr int kPosUnknown = -1;
    static constexpr int kPosBof = -2;
    static constexpr int kPosEof = -3;

    RecordSet();
    ~RecordSet();
    RecordSet(const RecordSet&) = delete;
    RecordSet& operator=(const RecordSet&) = delete;

    // Reads the rows of a query through session. The rows are read beside
    // those the set holds, which they replace once all are read: progress,
    // when given, is told how many have been read, and when it stops the read
    // the open fails with DatabaseError::Code::Cancelled and leaves the set as
    // it was (rows, current row, edits, session). Any other failure leaves the
    // set closed.
    void open(std::shared_ptr<Session> session, const AccountQuery& query = AccountQuery::all(),
              const ReadProgress& progress = {});
    // The same through a session of its own over a connection already open.
    void open(std::shared_ptr<Database> db, const AccountQuery& query = AccountQuery::all(),
              const ReadProgress& progress = {});
    // Reopens the set through the session it has, with another query.
    void open(const AccountQuery& query, const ReadProgress& progress = {});
    // Closes the set and keeps session as its session without reading
    // anything, for open(query).
    void attach(std::shared_ptr<Session> session);
    // Closes the set; a closed set keeps its session for open(query). Closing
    // a closed set does nothing.
    void close();
    // Closes the set and lets go of its session.
    void release();
    bool isOpen() const;
    // The session the set reads through, if any.
    const std::shared_ptr<Session>& session() const;
    // The session's connection as it stands (nothing without a session).
    std::shared_ptr<Database> database() const;
    // True when the rows were read from a file that is no longer the
    // database: the session moved onto the file now at the path since. Such
    // rows are not written, read again or deleted by ID (Replaced).
    bool isStale() const;

    // From the next read on, the set holds only the IDs of the rows it reads,
    // in their order, and takes every other value of a row from lender: from
    // the row with that ID among lender's rows as they are stored (pending
    // edits aside), when lender read them through the same session in the
    // same epoch as this set; else from the row as the database holds it now
    // (Null when it is gone), and not at all once the set is stale (Replaced).
    // Such a set takes no edits and adds no rows (WriteRefused). nullptr: the
    // set reads whole rows again from its next read on.
    void setLender(const RecordSet* lender);

    // Moves store the pending edits of the row they leave; when that fails the
    // move does not happen. moveFirst/moveLast on an empty set leave it at
    // EOF/BOF; moveNext at EOF and movePrevious at BOF raise NoCurrentRow.
    void moveFirst();
    void moveNext();
    void movePrevious();
    void moveLast();
    bool eof() const;
    bool bof() const;

    // Field access by column name in any case. Values read as the file stores
    // them: qlonglong, double, QString (dates as ISO "yyyy-MM-dd HH:mm:ss"), and
    // an invalid QVariant for Null. A pending edit reads back as it was given.
    QVariant value(QStringView column) const;
    // Puts an edit into the current row. It is converted to the column's kind and
    // written by update() or by moving off the row; ConversionRefused is raised
    // then, not here. ID is given by the database: writing another value into it
    // is refused (WriteRefused), writing back its own value does nothing.
    void setValue(QStringView column, const QVariant& value);
    bool isNull(QStringView column) const { return value(column).isNull(); }
    bool hasPendingEdits() const;
    // Drops the pending edits of the current row (and an added row not yet stored).
    void cancelUpdate();

    // Stores the current row's edits, then makes a new empty row current at the
    // end of the set; it is inserted by update() or by moving off it.
    void addNew();
    // Stores the current row: an added row is inserted and takes the ID the
    // database gives; an existing row has only its changed columns updated,
    // keyed by ID and checked against the values read (WriteConflict). A failed
    // write leaves edits and position as they were.
    void update();
    // Reads the current row again from the database; its pending edits stay and
    // are checked from now on against the values read now. Returns false, and
    // changes nothing, when the row is no longer in the database. An added row
    // not yet stored has nothing to read again.
    bool rereadCurrent();
    // Makes the current row, which another program deleted, a new row holding
    // its values and pending edits, moved to the end of the set: update() or a
    // move inserts it with a new ID, cancelUpdate() drops it.
    void addCurrentAsNew();
    // Deletes the current row from the database at once and drops it from the set.
    // Its pending edits are dropped with it. Afterwards the row that followed it
    // is current (EOF when it was the last row).
    void deleteCurrent();
    // Stores the pending edits, then reads every row's values again by ID; rows
    // deleted from the database meanwhile leave the set. The current row stays
    // current (when it was deleted, the row after it).
    void resync();
    // criterion "ID = n": searches forward from the current row, itself included;
    // the first match becomes current, else the set stands at EOF.
    void find(const QString& criterion);
    // The same search for the row with that ID.
    void findId(qint64 id);

    int recordCount() const;
    // The memory the rows take (their packed bytes and the tables beside them).
    std::size_t bytesHeld() const;
    // 1-based position of the current row, or kPosBof/kPosEof.
    int absolutePosition() const;
    // Page of the current row (page size 10), or kPosBof/kPosEof.
    int absolutePage() const;

    // Called after every change of the current row (move, find, open, add,
    // update, cancel, delete, resync, close), also when a move ends on the row
    // it started from.
    void setCurrentChangedHandler(std::function<void()> handler);

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

} // namespace brackwen

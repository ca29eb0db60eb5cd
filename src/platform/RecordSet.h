#pragma once

#include "platform/Database.h"

#include <QString>
#include <QVariant>
#include <QVariantList>
#include <functional>
#include <memory>
#include <vector>

namespace brackwen {

// A client-side static cursor over rows of table Accounts.
//
// open() reads every row that the source text selects into memory; the source
// text is the table part of a query returning all columns (" Accounts Where
// Username = ? ;"), run as "SELECT * FROM " + text with its values bound.
// Edits go into the current row and are written by update() or by moving off
// the row; a write that fails leaves the edits and the current row in place.
// Every operation throws DatabaseError on failure (NotOpen on a closed set,
// NoCurrentRow at BOF/EOF).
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

    void open(std::shared_ptr<Database> db, const QString& sourceText,
              const QVariantList& bound = {});
    // Reopens a closed set on the connection it had, with another source text.
    void open(const QString& sourceText, const QVariantList& bound = {});
    // Closes the set; a closed set keeps its connection for open(sourceText).
    // Closing a closed set does nothing.
    void close();
    // Closes the set and lets go of its connection.
    void release();
    bool isOpen() const;
    const std::shared_ptr<Database>& database() const;

    void moveFirst();
    void moveNext();
    void movePrevious();
    void moveLast();
    bool eof() const;
    bool bof() const;

    // Field access by column name in any case. A Null value is an invalid QVariant.
    QVariant value(QStringView column) const;
    void setValue(QStringView column, const QVariant& value);
    bool isNull(QStringView column) const { return value(column).isNull(); }
    bool hasPendingEdits() const;
    // Drops the pending edits of the current row (and an added row not yet stored).
    void cancelUpdate();

    void addNew();
    void update();
    // Deletes the current row from the database at once and drops it from the set.
    // Its pending edits are dropped with it. Afterwards the row that followed it
    // is current (EOF when it was the last row).
    void deleteCurrent();
    // Reads every row's values again; the current row stays current.
    void resync();
    // criterion "ID = n": searches forward from the current row, itself included;
    // the first match becomes current, else the set stands at EOF.
    void find(const QString& criterion);

    int recordCount() const;
    // 1-based position of the current row, or kPosBof/kPosEof.
    int absolutePosition() const;
    // Page of the current row (page size 10), or kPosBof/kPosEof.
    int absolutePage() const;

    // Called after every change of the current row (move, open, add, delete,
    // resync, close).
    void setCurrentChangedHandler(std::function<void()> handler);

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

} // namespace brackwen

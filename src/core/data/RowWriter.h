#pragma once

#include "data/RecordColumns.h"
#include "data/RowStore.h"

#include <QVariant>
#include <map>

namespace brackwen {

class Database;

// Writes the rows of a record set to table Accounts, keyed by ID.
//
// Other programs may write the same table meanwhile. A write of an existing
// row changes only the columns edited, and only while the row still holds in
// them the values that were read: within one transaction the row is read
// under a write lock and compared with the values read, byte for byte as the
// rows hold them, and written only when they are the same. Otherwise nothing
// is written and a WriteConflict is raised: Conflict naming each column that
// holds another value now, or RowDeleted.
class RowWriter
{
public:
    // Pending edits by the set's column index.
    using Edits = std::map<int, QVariant>;

    RowWriter(Database& db, const RecordColumns& columns);

    // Writes edits into the stored row of rows at index, checked against the
    // values that row holds. Values are converted for their columns first: a
    // refused one (ConversionRefused) names its column and nothing is written.
    void update(const RowStore& rows, qsizetype index, const Edits& edits);
    // Adds a row holding the edits; returns the ID the database gave it.
    qint64 insert(const Edits& edits);
    // Deletes the row with that ID.
    void remove(qint64 id);
    // Reads row index of rows again from the table; false when it is gone.
    bool reread(RowStore& rows, qsizetype index);
    // Reads every row of rows again; gives for each whether it is still there.
    std::vector<bool> rereadAll(RowStore& rows);

private:
    // The edits as values of table columns, converted; throws as update() says.
    Database::ColumnValues tableValues(const Edits& edits) const;
    void requireId() const;

    Database& m_db;
    const RecordColumns& m_columns;
};

} // namespace brackwen

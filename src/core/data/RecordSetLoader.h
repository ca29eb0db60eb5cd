#pragma once

#include "data/AccountQuery.h"
#include "data/RecordColumns.h"
#include "data/RowStore.h"

#include <functional>

namespace brackwen {

class Database;

// Told how many rows a long read has read so far (rowsRead) out of about how
// many (expected, 0 when unknown); returns false to stop the read.
using ReadProgress = std::function<bool(qint64 rowsRead, qint64 expected)>;

// The rows of a query, read into memory, and their columns.
struct LoadedRecords
{
    RecordColumns columns;
    RowStore rows;
};

// Reads the rows of a query on db into memory, in the query's order, as the
// backend plans the read (a sort it does once the rows are read included). A
// read of the whole table makes room for its rows first and, when long, packs
// them on a second thread while the engine reads on. progress, when given, is
// told how many rows have been read; when it stops the read, the read fails
// with DatabaseError::Code::Cancelled. Throws DatabaseError.
LoadedRecords loadRecords(Database& db, const AccountQuery& query,
                          const ReadProgress& progress = {});

// Reads only the IDs of the rows of a query, in the query's order, as
// loadRecords() reads whole rows: the rows come in a store of no columns
// (RowStore), beside every column of table Accounts. A sort done after the
// read reads the columns it sorts by too, and lets go of them once sorted.
LoadedRecords loadRecordIds(Database& db, const AccountQuery& query,
                            const ReadProgress& progress = {});

} // namespace brackwen

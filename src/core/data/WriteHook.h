#pragma once

#include <QtGlobal>
#include <memory>

namespace brackwen {

class Database;

// What a record set's write of one row does to it.
enum class RowWriteKind
{
    Update,
    Insert,
    Delete,
};

// Watches one write of a row of table Accounts: told the row's ID before the
// write (not for a row the write adds) and after it, both inside the write's
// transaction.
class RowWatch
{
public:
    virtual ~RowWatch() = default;
    virtual void before(qint64 id) = 0;
    virtual void after(qint64 id) = 0;
};

// What a layer above the data layer adds to the writes of one database (the
// account history does): the data layer calls it and knows nothing more of it.
class WriteHook
{
public:
    virtual ~WriteHook() = default;
    // Called before the outermost transaction begins, outside any
    // transaction. It may run statements of its own on db.
    virtual void beforeTransaction(Database& db) = 0;
    // Called before a record set begins the transaction of a write of rows,
    // outside any transaction.
    virtual void beforeRowWrite(Database& db) = 0;
    // A watch for a record set's write of one row, made inside the write's
    // transaction; nothing when the write needs none.
    virtual std::unique_ptr<RowWatch> watchRow(Database& db, RowWriteKind kind) = 0;
};

} // namespace brackwen

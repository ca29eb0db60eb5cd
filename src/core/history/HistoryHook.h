#pragma once

#include "data/WriteHook.h"

namespace brackwen {

class Database;

// The account history's hook on the writes of one database: a record set's
// write of a row is recorded, and the table is created before the first
// transaction of a write that records (where the user may create it), never
// by opening or reading. It keeps what it learnt of the database: that the
// user may not create the table, or that recording is switched off.
class HistoryHook final : public WriteHook
{
public:
    // The history's hook of db, or nothing when db has another or none.
    static HistoryHook* of(const Database& db);

    void beforeTransaction(Database& db) override;
    void beforeRowWrite(Database& db) override;
    std::unique_ptr<RowWatch> watchRow(Database& db, RowWriteKind kind) override;

    // A recorder made before its write's transaction says so, and that it
    // has gone: the transaction that begins meanwhile gets the table ready.
    void expectRecorder() { ++m_recorders; }
    void recorderGone() { --m_recorders; }

    bool refused() const { return m_refused; }
    void setRefused() { m_refused = true; }
    bool off() const { return m_off; }
    void setOff(bool off) { m_off = off; }

private:
    int m_recorders = 0;
    bool m_preparing = false;
    bool m_refused = false;
    bool m_off = false;
};

} // namespace brackwen

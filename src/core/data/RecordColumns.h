#pragma once

#include "data/Database.h"

#include <QString>
#include <vector>

namespace brackwen {

// The columns of a record set, as the read that filled it names them, and
// where each is in table Accounts.
struct RecordColumns
{
    std::vector<QString> names;  // the set's columns as the read names them
    std::vector<int> tableIndex; // index into Database::columns(), or -1
    int idColumn = -1;
    QString selectList; // the set's columns, for reading rows of table Accounts again

    int count() const { return static_cast<int>(names.size()); }

    // Learns the columns from the start of a read of db.
    void read(const Database& db, const RowReader& reader);
    // The columns of table Accounts of db, in table order.
    static RecordColumns ofTable(const Database& db);
    // The set's column named so without regard to case, or -1.
    int find(QStringView name) const;
};

} // namespace brackwen

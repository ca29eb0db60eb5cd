#pragma once

#include "history/HistoryRecord.h"

#include <QTreeWidget>
#include <vector>

namespace brackwen {

// A list of history records, one line each: when (UTC), who, how, the
// account, and each changed field's old and new value in the main window's
// words (the whole of them in the line's tooltip). Several lines may be
// selected; the records behind them are kept beside the lines.
class HistoryTable : public QTreeWidget
{
    Q_OBJECT

public:
    explicit HistoryTable(QWidget* parent = nullptr);

    void clearRecords();
    void appendRecords(const std::vector<HistoryRecord>& records);
    // The records of the selected lines, newest first.
    std::vector<HistoryRecord> selectedRecords() const;
    const std::vector<HistoryRecord>& records() const { return m_records; }

    // One line of text for a record's changes: "Email: a → b; Password: changed".
    static QString changesLine(const HistoryRecord& record);

private:
    std::vector<HistoryRecord> m_records;
};

} // namespace brackwen

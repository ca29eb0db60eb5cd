/*
 * Shows history records as a flat five-column list, one row per record, and keeps a copy of each
 * record in m_records beside the rows. Each row stores the index of its record under Qt::UserRole
 * in column 0, and selectedRecords() maps the selected rows back to records through it.
 * clearRecords() empties both together, which keeps every stored index valid.
 */
#include "history/HistoryTable.h"

#include "history/HistoryReport.h"
#include "history/HistoryWording.h"

#include <QHeaderView>
#include <QStringList>
#include <algorithm>

namespace brackwen {

HistoryTable::HistoryTable(QWidget* parent) : QTreeWidget(parent)
{
    setHeaderLabels({QStringLiteral("When (UTC)"), QStringLiteral("Who"), QStringLiteral("How"),
                     QStringLiteral("Account"), QStringLiteral("Changes")});
    // Records have no children, so the branch indent and decoration are turned off to give a plain
    // flat list.
    setRootIsDecorated(false);
    setUniformRowHeights(true);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setAllColumnsShowFocus(true);
    header()->setStretchLastSection(true);
}

void HistoryTable::clearRecords()
{
    clear();
    m_records.clear();
}

void HistoryTable::appendRecords(const std::vector<HistoryRecord>& records)
{
    QList<QTreeWidgetItem*> items;
    for (const HistoryRecord& record : records) {
        // A record of no account (a copy's) names none.
        const QString account =
            record.accountId == 0 && record.accountName.isEmpty()
                ? QString()
                : QStringLiteral("%1 (%2)").arg(record.accountId).arg(record.accountName);
        // The changes column holds the one-line wording, and the tooltip set below holds the same
        // changes split one per line.
        auto* item = new QTreeWidgetItem(QStringList{HistoryReport::isoTime(record.changedAt),
                                                     record.changedBy, record.how, account,
                                                     changesLine(record)});
        // A long value is read whole in the tooltip, one change a line.
        item->setToolTip(4, changesWording(record, QStringLiteral("\n")));
        // The index is taken before push_back, so it is the new record's position: with three
        // records already held, the new row stores 3.
        item->setData(0, Qt::UserRole, qulonglong(m_records.size()));
        m_records.push_back(record);
        items << item;
    }
    addTopLevelItems(items);
    // Only columns 0 to 3 are sized to their contents; the changes column is the last section and
    // stretches to fill the rest, as set in the constructor.
    for (int column = 0; column < 4; ++column) {
        resizeColumnToContents(column);
    }
}

std::vector<HistoryRecord> HistoryTable::selectedRecords() const
{
    std::vector<std::size_t> rows;
    for (const QTreeWidgetItem* item : selectedItems()) {
        rows.push_back(std::size_t(item->data(0, Qt::UserRole).toULongLong()));
    }
    // Sorting the stored indexes returns the records in the order they were appended, whatever the
    // order the rows were clicked in.
    std::sort(rows.begin(), rows.end());
    std::vector<HistoryRecord> selected;
    for (const std::size_t row : rows) {
        selected.push_back(m_records[row]);
    }
    return selected;
}

QString HistoryTable::changesLine(const HistoryRecord& record)
{
    return changesWording(record);
}

} // namespace brackwen

/*
 * Applies one change (a status bit, a level, or deletion) to many accounts inside one transaction.
 * BulkRunner::run() first reads the current ID, name, status and level of the target: every
 * account a query selects, or a list of shown accounts read in chunks of IDs. It checks shown
 * accounts against what it read, then writes or deletes in batches through ChangeRecorder, calling
 * the progress between batches. BulkAction decides each account's new value, the column it writes
 * and the confirmation texts.
 */
#include "overview/BulkAction.h"

#include "data/Database.h"
#include "history/ChangeRecorder.h"
#include "model/AccountStatus.h"

#include <QLocale>
#include <QStringList>
#include <algorithm>
#include <unordered_map>

namespace brackwen {

namespace {

// IDs bound in one read of chosen accounts (a file's engine takes 999 at most).
constexpr std::size_t kIdsPerRead = 500;
// Accounts written between two calls of the progress.
constexpr std::size_t kRowsPerWrite = 2000;
// Accounts deleted between two calls of the progress.
constexpr std::size_t kRowsPerDelete = 200;

qint64 numberOf(const QVariant& value)
{
    // Null counts as 0, so a Null status has no bits set.
    return value.isValid() ? value.toLongLong() : 0;
}

// The same value as the list showed: both Null, or the same number or text.
bool sameValue(const QVariant& shown, const QVariant& now)
{
    if (shown.isValid() != now.isValid()) {
        return false;
    }
    // Values are compared as text, so an integer 5 and a text "5" count as the same.
    return !shown.isValid() || shown.toString() == now.toString();
}

} // namespace

std::optional<qint64> BulkAction::newValue(const QVariant& status, const QVariant& current) const
{
    const qint64 bits = numberOf(status);
    qint64 after = bits;
    switch (kind) {
    case Kind::Block:
        // Status 1 (Active) with Block gives 1|4 = 5; Unblock on 5 gives 1.
        after = bits | AccountStatus::Blocked;
        break;
    case Kind::Unblock:
        after = bits & ~qint64(AccountStatus::Blocked);
        break;
    case Kind::Jail:
        after = bits | AccountStatus::Jailed;
        break;
    case Kind::Release:
        after = bits & ~qint64(AccountStatus::Jailed);
        break;
    case Kind::MarkInactive:
        after = bits & ~qint64(AccountStatus::Active);
        break;
    case Kind::SetLevel:
        // An account already at the level is skipped; a Null level always gets the new one.
        if (current.isValid() && numberOf(current) == level) {
            return std::nullopt;
        }
        return level;
    case Kind::Delete:
        // run() never asks for a value when deleting.
        return std::nullopt;
    }
    // A bit already in the wanted state means no change. A Null status is still written, so
    // Unblock on Null stores 0.
    if (status.isValid() && after == bits) {
        return std::nullopt;
    }
    return after;
}

QString BulkAction::column() const
{
    switch (kind) {
    case Kind::SetLevel:
        return QStringLiteral("Plevel");
    case Kind::Delete:
        // Delete writes no column.
        return {};
    default:
        return QStringLiteral("ustatus");
    }
}

QString BulkAction::caption() const
{
    switch (kind) {
    case Kind::Block:
        return QStringLiteral("Block");
    case Kind::Unblock:
        return QStringLiteral("Unblock");
    case Kind::Jail:
        return QStringLiteral("Jail");
    case Kind::Release:
        return QStringLiteral("Release");
    case Kind::SetLevel:
        return QStringLiteral("Set Level %1 for").arg(level);
    case Kind::MarkInactive:
        return QStringLiteral("Mark Inactive");
    case Kind::Delete:
        return QStringLiteral("Delete");
    }
    return {};
}

QString BulkAction::question(qint64 count) const
{
    // Gives caption, locale count and noun: Block with 1 gives "Block 1 account?", and SetLevel 3
    // with 1200 gives "Set Level 3 for 1,200 accounts?" in an English locale.
    return QStringLiteral("%1 %2 %3?")
        .arg(caption(), QLocale().toString(count),
             count == 1 ? QStringLiteral("account") : QStringLiteral("accounts"));
}

BulkRunner::BulkRunner(Database& db, QString how) : m_db(db), m_how(std::move(how)) {}

bool BulkRunner::goOn(qint64 done, qint64 total) const
{
    // Without a progress callback, nothing cancels.
    return !m_progress || m_progress(done, total);
}

std::vector<BulkRunner::Current> BulkRunner::readCurrent(const BulkTarget& target)
{
    // Quotes a column as the open table spells it, falling back to the name given.
    const auto column = [this](const char* name) {
        const int index = m_db.columnIndex(QString::fromLatin1(name));
        return Database::quotedIdentifier(index < 0 ? QString::fromLatin1(name)
                                                    : m_db.columns()[std::size_t(index)].name);
    };
    std::vector<Current> current;
    const auto take = [&current](const RowReader& row) {
        current.push_back({row.integer(0), row.value(1).toString(), row.value(2), row.value(3)});
    };
    const QString lock = m_db.rowLockClause();
    if (target.selection) {
        AccountQuery unordered = *target.selection;
        // Order is dropped because only the rows are needed.
        unordered.order.clear();
        const ReadPlan plan =
            m_db.planRead(unordered, {QStringLiteral("ID"), QStringLiteral("Username"),
                                      QStringLiteral("ustatus"), QStringLiteral("Plevel")});
        m_db.query(plan.sql + lock, plan.bound, take);
        return current;
    }
    const QString head =
        QStringLiteral("SELECT %1, %2, %3, %4 FROM \"Accounts\" WHERE %1 IN (")
            .arg(column("ID"), column("Username"), column("ustatus"), column("Plevel"));
    // IDs go in chunks of 500 placeholders: 1,200 chosen accounts make reads of 500, 500 and 200.
    for (std::size_t from = 0; from < target.chosen.size(); from += kIdsPerRead) {
        const std::size_t count = std::min(kIdsPerRead, target.chosen.size() - from);
        QVariantList ids;
        for (std::size_t i = from; i < from + count; ++i) {
            ids << QVariant::fromValue<qlonglong>(target.chosen[i].id);
        }
        QString sql = head;
        for (std::size_t i = 0; i < count; ++i) {
            sql += i == 0 ? QStringLiteral("?") : QStringLiteral(", ?");
        }
        m_db.query(sql + u')' + lock, ids, take);
    }
    return current;
}

BulkResult BulkRunner::run(const BulkAction& action, const BulkTarget& target)
{
    BulkResult result;
    // The recorder is made before the transaction, which then readies the
    // history's table.
    std::optional<ChangeRecorder> recorder;
    // A dry run makes no recorder, so every later use of it checks m_dryRun or the recorder
    // itself.
    if (!m_dryRun) {
        recorder.emplace(m_db, action.kind == BulkAction::Kind::Delete ? QStringLiteral("delete")
                                                                       : m_how);
    }
    Transaction transaction(m_db);
    std::vector<Current> current = readCurrent(target);

    // The accounts to change, checked against the values shown.
    std::vector<Current> chosen;
    // A selection is taken as it reads now, without comparison; a list of shown accounts is
    // checked one by one.
    if (target.selection) {
        result.selected = qint64(current.size());
        chosen = std::move(current);
    } else {
        result.selected = qint64(target.chosen.size());
        // Maps each ID read to its row, so each shown account is found with one lookup.
        std::unordered_map<qint64, std::size_t> byId;
        for (std::size_t i = 0; i < current.size(); ++i) {
            byId.emplace(current[i].id, i);
        }
        for (const ShownAccount& shown : target.chosen) {
            const auto found = byId.find(shown.id);
            // The ID was not read back, so the account becomes a conflict and is skipped.
            if (found == byId.end()) {
                result.conflicts.push_back(
                    {shown.id, shown.name,
                     QStringLiteral("another program deleted it after the list read it")});
                continue;
            }
            const Current& now = current[found->second];
            QStringList differing;
            if (now.name != shown.name) {
                differing << QStringLiteral("name");
            }
            if (!sameValue(shown.status, now.status)) {
                differing << QStringLiteral("status");
            }
            if (!sameValue(shown.level, now.level)) {
                differing << QStringLiteral("level");
            }
            // With m_applyAnyway, a differing account is changed using its current values;
            // otherwise the differences are named, as in "name, status".
            if (!differing.isEmpty() && !m_applyAnyway) {
                result.conflicts.push_back(
                    {shown.id, shown.name,
                     QStringLiteral("another program changed its %1 after the list read it")
                         .arg(differing.join(QStringLiteral(", ")))});
                continue;
            }
            chosen.push_back(now);
        }
        // Sorting by ID and dropping repeats changes an ID chosen twice only once, and writes go
        // in ID order.
        std::sort(chosen.begin(), chosen.end(),
                  [](const Current& a, const Current& b) { return a.id < b.id; });
        chosen.erase(std::unique(chosen.begin(), chosen.end(),
                                 [](const Current& a, const Current& b) { return a.id == b.id; }),
                     chosen.end());
    }

    const qint64 total = qint64(chosen.size());
    // A cancel at 0 returns before anything is written.
    if (!goOn(0, total)) {
        result.cancelled = true;
        return result;
    }
    if (action.kind == BulkAction::Kind::Delete) {
        for (std::size_t i = 0; i < chosen.size(); ++i) {
            const Current& account = chosen[i];
            if (m_listChanges) {
                result.changes.push_back({account.id, account.name, {}, {}});
            }
            if (!m_dryRun) {
                recorder->before(account.id);
                m_db.deleteRow(account.id);
                recorder->after(account.id);
            }
            ++result.changed;
            // Progress comes after every 200th delete; a cancel returns without reaching the
            // commit.
            if ((i + 1) % kRowsPerDelete == 0 && !goOn(qint64(i + 1), total)) {
                result.cancelled = true;
                return result;
            }
        }
    } else {
        // The column index is looked up once, and each new value is converted to that column's
        // type.
        const int column = m_db.columnIndex(action.column());
        std::vector<Database::RowWrite> batch;
        batch.reserve(std::min(kRowsPerWrite, chosen.size()));
        qint64 done = 0;
        const auto flush = [&]() {
            if (!m_dryRun && !batch.empty()) {
                recorder->writeRows(batch);
            }
            batch.clear();
            return goOn(done, total);
        };
        if (recorder) {
            recorder->beginWrites();
        }
        for (const Current& account : chosen) {
            ++done;
            // For SetLevel the level is compared; for every other kind, the status bits.
            const std::optional<qint64> after = action.newValue(account.status, account.level);
            if (!after) {
                ++result.unchanged;
                continue;
            }
            ++result.changed;
            if (m_listChanges) {
                result.changes.push_back(
                    {account.id, account.name,
                     action.kind == BulkAction::Kind::SetLevel ? account.level : account.status,
                     QVariant::fromValue<qlonglong>(*after)});
            }
            batch.push_back({account.id,
                             {{column, m_db.convertForColumn(
                                           column, QVariant::fromValue<qlonglong>(*after))}}});
            // A batch is flushed once it holds 2000 writes; flush returns the progress's answer,
            // which is where a cancel shows.
            if (batch.size() >= kRowsPerWrite && !flush()) {
                result.cancelled = true;
                return result;
            }
        }
        // The last flush writes the rest and reports done equal to total, since done also counts
        // the accounts left unchanged.
        if (!flush()) {
            result.cancelled = true;
            return result;
        }
        if (recorder) {
            recorder->finish();
        }
    }
    // A dry run counts and lists its changes but never commits.
    if (!m_dryRun) {
        transaction.commit();
    }
    return result;
}

} // namespace brackwen

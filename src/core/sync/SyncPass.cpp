/*
 * Runs one sync pass over the database's accounts in rising ID order, reading the sync state rows
 * alongside in ranges of kRange so that each account meets its own state row in the same range.
 * Each account is passed over when its plain values, the server's and the last sync's agree,
 * refused when the server cannot take it, or made into Work that goes through plan() (the merge),
 * write() (database rows, batched) and apply() (report lines, changes sections, state rows).
 * Server accounts are marked as database accounts match them. Those still unmarked at the end are
 * either created in the database in batches or reported against an orphaned state row for their
 * name. Outside a dry run, state rows are written and deleted as the pass goes.
 */
#include "sync/SyncPass.h"

#include "data/DatabaseError.h"
#include "exchange/AccountFileText.h"
#include "sync/ChangesFile.h"
#include "sync/ServerAccounts.h"
#include "sync/ServerFileRules.h"
#include "sync/SyncDigest.h"

#include <algorithm>
#include <limits>

namespace brackwen {

namespace {

// Accounts and state rows read at a time.
constexpr int kRange = 4096;
// Accounts made from the server's at a time.
constexpr std::size_t kCreations = 1024;

// Lies below every account ID, so the first range starts before the first account. kLastKey bounds
// the last range once every state row has been read.
constexpr qint64 kFirstKey = std::numeric_limits<qint64>::min();
constexpr qint64 kLastKey = std::numeric_limits<qint64>::max();

} // namespace

// One account that needs its whole state and a merge.
struct SyncPass::Work
{
    DatabaseAccount account;
    // False for a server account that has no database row: account is then empty, and serverName
    // names it.
    bool inDatabase = true;
    // Set to -1 when the server has no account of this name.
    int serverIndex = -1;
    // The ID of the state row met with the account. It is set even when that row belonged to
    // another name.
    std::optional<qint64> headId;
    bool renamed = false; // its state row belonged to another name
    std::optional<SyncState> state;
    // server holds the server's current values; saved holds its saved entry, filled only when
    // isSaved() says there is one.
    ServerAccount server;
    ServerAccount saved;
    SyncValues serverValues;
    SyncValues savedValues;
    QString serverName;
    AccountPlan plan;
    // Left empty when the plan changes nothing in the database.
    std::optional<Database::RowWrite> write;
    // Set when the database refused this account's write. apply() then skips the item.
    bool failed = false;
};

SyncPass::SyncPass(Database& db, ServerAccounts& server, Settings settings)
    : m_db(db), m_store(db), m_server(server), m_settings(std::move(settings))
{
}

void SyncPass::run()
{
    // Relocated state rows take keys counting down from here. The value is -1 when there is no
    // table yet.
    m_freeKey = m_store.hasTable() ? m_store.freeKeyBelow() : -1;
    std::vector<SyncStore::StateHead> heads;
    std::size_t headAt = 0;
    // Without a state table there are no heads to read, so every account goes to the merge with no
    // state.
    bool headsDone = !m_store.hasTable();
    qint64 headsAfter = kFirstKey;
    qint64 accountsAfter = kFirstKey;
    bool first = true;
    for (;;) {
        if (headAt == heads.size() && !headsDone) {
            heads = m_store.stateHeads(headsAfter, kRange);
            headAt = 0;
            // Each head is counted once as it is read. The total is statesOnServer(), used by the
            // hold check in SyncEngine.
            m_statesOnServer += std::count_if(heads.begin(), heads.end(), [](const auto& head) {
                return (head.flags & SyncStore::kOnServer) != 0;
            });
            // A short read means these are the last heads. A full read of 4096 heads means more
            // may follow, so accounts are passed only up to the last head's ID.
            headsDone = int(heads.size()) < kRange;
            if (!heads.empty()) {
                headsAfter = heads.back().accountId;
            }
        }
        // The accounts up to the last state row read, so that each account
        // meets its state row in this range.
        const qint64 upTo = headsDone ? kLastKey : heads.back().accountId;
        // passRange reads at most kRange accounts. If it reads fewer, it has reached upTo.
        // Otherwise the next call resumes after the last ID read, with the same heads.
        const qint64 last = passRange(accountsAfter, upTo, heads, headAt);
        const bool rangeDone = last == upTo;
        accountsAfter = last;
        // The hook runs once, after the first range has been written into the open transaction.
        if (first && m_afterFirstRange) {
            m_afterFirstRange();
        }
        first = false;
        if (rangeDone && headsDone) {
            break;
        }
    }
    // This runs only after every database account has marked its server account, so whatever stays
    // unmarked exists on the server alone.
    createServerAccounts();
}

qint64 SyncPass::passRange(qint64 after, qint64 upTo, std::vector<SyncStore::StateHead>& heads,
                           std::size_t& headAt)
{
    std::vector<Work> work;
    std::vector<qint64> orphanKeys;  // state rows without an account
    std::vector<qint64> refusedKeys; // state rows of accounts the server cannot take
    std::vector<qint64> wanted;
    qint64 lastId = after;
    const int count = m_store.readAccounts(after, upTo, kRange, [&](const RowReader& row) {
        const qint64 id = row.integer(0);
        lastId = id;
        ++m_accounts;
        m_largestId = std::max(m_largestId, id);
        // The walk assumes accounts and heads both come in rising ID order. Heads left behind this
        // ID belong to accounts that no longer exist.
        while (headAt < heads.size() && heads[headAt].accountId < id) {
            orphanKeys.push_back(heads[headAt++].accountId);
        }
        const SyncStore::StateHead* head =
            headAt < heads.size() && heads[headAt].accountId == id ? &heads[headAt++] : nullptr;
        if (head && passesOver(row, *head)) {
            return;
        }
        DatabaseAccount account = SyncStore::accountOf(row);
        std::optional<QString> refusal = serverNameRefusal(account.name);
        const int index = refusal ? -1 : m_server.find(QStringView(account.name));
        if (!refusal && index >= 0 && m_server.isMarked(index)) {
            refusal = QStringLiteral("another account of the database has the same name in "
                                     "another case, and the server keeps one account for both");
        }
        if (refusal) {
            refuse(account, *refusal + QStringLiteral("; the account is not synchronised"));
            // The refused account's state row is moved aside as an orphan to relocate, and the row
            // at its current key is deleted.
            if (head) {
                refusedKeys.push_back(head->accountId);
            }
            return;
        }
        if (index >= 0) {
            m_server.mark(index);
        }
        Work& item = work.emplace_back();
        item.account = std::move(account);
        item.serverIndex = index;
        if (head) {
            item.headId = head->accountId;
            wanted.push_back(head->accountId);
        }
    });
    // Fewer than kRange accounts means none are left up to upTo, so any heads remaining in this
    // range have no account.
    const bool rangeDone = count < kRange;
    if (rangeDone) {
        while (headAt < heads.size()) {
            orphanKeys.push_back(heads[headAt++].accountId);
        }
    }
    wanted.insert(wanted.end(), orphanKeys.begin(), orphanKeys.end());
    wanted.insert(wanted.end(), refusedKeys.begin(), refusedKeys.end());
    // The full state rows of the range are read in one call: those to merge, the orphans and the
    // refused.
    std::unordered_map<qint64, SyncState> states;
    for (SyncState& state : m_store.states(wanted)) {
        states.emplace(state.accountId, std::move(state));
    }
    for (const qint64 key : orphanKeys) {
        addOrphan(states.at(key), false);
    }
    for (const qint64 key : refusedKeys) {
        addOrphan(states.at(key), true);
        m_stateDeletes.push_back(key);
    }
    for (Work& item : work) {
        if (!item.headId) {
            continue;
        }
        SyncState& state = states.at(*item.headId);
        // The state's name key must match the account's current name. Otherwise the ID now carries
        // another name.
        if (state.key != nameKey(item.account.name)) {
            // The account was renamed (or its ID given to another name): the
            // state belongs to the old name.
            addOrphan(state, true);
            item.renamed = true;
        } else {
            item.state = std::move(state);
        }
    }
    plan(work);
    write(work);
    apply(work);
    // An unfinished range resumes after lastId. A finished one resumes after upTo, where the next
    // heads start.
    return rangeDone ? upTo : lastId;
}

bool SyncPass::passesOver(const RowReader& row, const SyncStore::StateHead& head)
{
    // A state with the pending flag always goes to the merge.
    if ((head.flags & SyncStore::kPending) != 0) {
        return false;
    }
    // The row's values as the server holds them, where they are plain: ASCII
    // text, whole numbers, dates in the stored form. Anything else is left to
    // the merge.
    // Each column's type, asked once.
    ValueType types[9] = {};
    // Columns by position: 1 name, 2 password, 3 plevel, 4 status, 5 minutes, 6 date, 7 address, 8
    // lang.
    for (int column = 1; column < 9; ++column) {
        types[column] = row.type(column);
    }
    const auto ascii = [&row, &types](int column, QByteArrayView& bytes) {
        if (types[column] == ValueType::Null) {
            bytes = {};
            return true;
        }
        if (types[column] != ValueType::Text) {
            return false;
        }
        bytes = row.bytes(column);
        return std::all_of(bytes.begin(), bytes.end(), [](char c) { return c > 0; });
    };
    // A null column takes the given default (plevel 1, minutes 0). Any type other than integer
    // sends the row to the merge.
    const auto number = [&row, &types](int column, qint64 none, qint64& value) {
        if (types[column] == ValueType::Null) {
            value = none;
            return true;
        }
        value = row.integer(column);
        return types[column] == ValueType::Integer;
    };
    QByteArrayView name;
    QByteArrayView password;
    QByteArrayView date;
    QByteArrayView address;
    QByteArrayView lang;
    qint64 plevel = 0;
    qint64 status = 0;
    qint64 minutes = 0;
    if (!ascii(1, name) || !ascii(2, password) || !number(3, 1, plevel) ||
        types[4] != ValueType::Integer || !number(5, 0, minutes) || !ascii(6, date) ||
        !ascii(7, address) || !ascii(8, lang) || !serverKeepsName(name)) {
        return false;
    }
    if (plevel < 0 || plevel > 7) {
        return false; // refused by the merge, never passed over
    }
    status = row.integer(4);
    const std::optional<qint64> stored = storedDate(date);
    // A date not in stored form, or a status of zero, goes to the merge.
    if (!stored || status == 0) {
        return false;
    }
    const qint64 seconds = *stored;
    const quint32 ip = address.isEmpty() ? 0 : serverAddress(address).value_or(kNoAddress);
    // A lang of "0" is treated as none, both in the digest and in the comparison below.
    if (lang == QByteArrayView("0")) {
        lang = {};
    }
    // Bit 2 of status means jailed, and bits 4 and 8 mean blocked. So status 6 is jailed and
    // blocked, while status 8 is blocked only.
    const bool jailed = (status & 2) != 0;
    const bool blocked = (status & (4 | 8)) != 0;
    const DigestValues values{
        QLatin1String(password), int(plevel), jailed, blocked, minutes, seconds, ip,
        QLatin1String(lang)};
    const int index = m_server.find(name);
    // An account the server lacks, or one already matched through another name's case, needs the
    // merge.
    if (index < 0 || m_server.isMarked(index)) {
        return false;
    }
    // Most often the digests tell: the database's values, the server's and
    // those of the last sync are the same.
    const qint64 agreed = syncStateDigest(QLatin1String(name), true, kAllFields, values, 0, {});
    // Fast path: the database's digest equals both the last sync's and the server's, so no server
    // values are read.
    if (agreed == head.digest && m_server.agreedDigest(index) == agreed) {
        m_server.mark(index);
        ++m_passedOver;
        return true;
    }
    // m_scratch is a member that is reused across rows for the server's current values.
    m_server.current(index, m_scratch);
    const ServerAccount& server = m_scratch;
    // Every field the server keeps must equal the database's. A password may also match through
    // samePassword() when its bytes differ.
    if (serverLevel(int(plevel)) != server.plevel || jailed != server.jailed ||
        blocked != server.blocked || minutes != server.totalConnectTime ||
        seconds != server.lastConnectDate || ip != server.lastIP ||
        !(password == QByteArrayView(server.password) ||
          samePassword(QString::fromLatin1(password), serverText(server.password))) ||
        lang != QByteArrayView(server.lang)) {
        return false;
    }
    // The state digest also covers whether the account was on the server, so it is recomputed with
    // that flag before the row is passed over.
    const bool onServer = (head.flags & SyncStore::kOnServer) != 0 || m_server.isSaved(index);
    if (syncStateDigest(QLatin1String(name), onServer, kAllFields, values, 0, {}) != head.digest) {
        return false;
    }
    m_server.mark(index);
    ++m_passedOver;
    return true;
}

void SyncPass::refuse(const DatabaseAccount& account, const QString& reason)
{
    // A nameless account is shown by its ID, for example "(ID 42)".
    m_lines.push_back(
        {SyncLineKind::Refused,
         account.name.isEmpty() ? QStringLiteral("(ID %1)").arg(account.id) : account.name,
         std::nullopt, reason});
}

// Orphans are keyed by name key, so a second state for one name replaces the first. A replaced
// state that was not going to be relocated has its row deleted, since nothing later would remove
// it.
void SyncPass::addOrphan(const SyncState& state, bool relocate)
{
    const auto found = m_orphans.find(state.key);
    if (found != m_orphans.end() && !found->second.relocate) {
        m_stateDeletes.push_back(found->second.state.accountId);
    }
    m_orphans[state.key] = Orphan{state, relocate};
}

void SyncPass::plan(std::vector<Work>& work)
{
    for (Work& item : work) {
        AccountSides sides;
        if (item.inDatabase) {
            sides.database = &item.account;
        }
        sides.state = item.state ? &*item.state : nullptr;
        sides.firstSync = m_settings.firstSync;
        sides.blocksDropped = m_settings.blocksDropped;
        if (item.serverIndex >= 0) {
            m_server.current(item.serverIndex, item.server);
            item.serverValues = syncValuesOf(item.server);
            item.serverName = QString::fromLatin1(item.server.name);
            sides.server = &item.serverValues;
            if (m_server.isSaved(item.serverIndex)) {
                m_server.saved(item.serverIndex, item.saved);
                item.savedValues = syncValuesOf(item.saved);
                sides.saved = &item.savedValues;
            }
        }
        sides.serverName = item.serverName;
        // Waiting sections of the sync's own are looked up by the database name, or by the
        // server's name for an account the database lacks.
        if (m_own && !m_own->isEmpty()) {
            if (const OwnSections::Entry* own =
                    m_own->find(nameKey(item.inDatabase ? item.account.name : item.serverName))) {
                sides.waitingFields = own->last;
                sides.waiting = &own->values;
                // Where the sync's own section is the last to set a value,
                // the server takes that value at its save, whatever another
                // program's section before it set: the server's value is the
                // sync's own, and no change of the game's.
                for (int f = 0; sides.server && f < kSyncFieldCount; ++f) {
                    if ((own->last & fieldBit(SyncField(f))) != 0) {
                        copySyncField(SyncField(f), item.serverValues, own->values);
                    }
                }
            }
        }
        item.plan = planAccount(sides, m_settings.prefer);
        // The row under headId still holds the old name's state, which was moved aside as an
        // orphan. Keeping the row would tie this account to that state, so it is deleted instead.
        if (item.renamed && item.plan.stateChange == AccountPlan::StateChange::Keep) {
            item.plan.stateChange = AccountPlan::StateChange::Delete;
        }
        // With nothing to take, no status and nothing to create, no database write is built.
        if (item.plan.take == 0 && !item.plan.status && !item.plan.create) {
            continue;
        }
        try {
            item.write = m_store.accountWrite(
                item.plan.create ? std::nullopt : std::optional<qint64>(item.account.id),
                item.plan.create ? item.serverName : QString(), item.plan.take, item.serverValues,
                item.plan.status);
        } catch (const DatabaseError& error) {
            refuseWrite(item, error);
        }
    }
}

void SyncPass::refuseWrite(Work& item, const DatabaseError& error)
{
    // This is called only from catch handlers. The bare throw rethrows the DatabaseError in flight
    // whenever it is more than a refusal of values.
    if (!Database::refusedValuesOnly(error)) {
        throw; // the failure being handled, which ends the sync
    }
    item.failed = true;
    m_lines.push_back({SyncLineKind::Refused, item.inDatabase ? item.account.name : item.serverName,
                       std::nullopt, error.message()});
}

void SyncPass::write(std::vector<Work>& work)
{
    if (m_settings.dryRun) {
        return;
    }
    // Items whose write was refused while planning are left out of the batch.
    std::vector<Database::RowWrite> rows;
    for (const Work& item : work) {
        if (item.write && !item.failed) {
            rows.push_back(*item.write);
        }
    }
    try {
        Transaction batch(m_db);
        const std::vector<qint64> added = m_store.writeAccounts(rows);
        batch.commit();
        // m_added collects the IDs of inserted accounts for create(). IDs are added only after a
        // commit, so a failed batch adds none.
        m_added.insert(m_added.end(), added.begin(), added.end());
        return;
    } catch (const DatabaseError& error) {
        if (!Database::refusedValuesOnly(error)) {
            throw;
        }
    }
    // A value the database refuses fails its batch: each account is then
    // written alone, and those refused are reported and left as they were.
    for (Work& item : work) {
        if (!item.write || item.failed) {
            continue;
        }
        try {
            Transaction single(m_db);
            const std::vector<qint64> added = m_store.writeAccounts({*item.write});
            single.commit();
            m_added.insert(m_added.end(), added.begin(), added.end());
        } catch (const DatabaseError& error) {
            refuseWrite(item, error);
        }
    }
}

void SyncPass::apply(std::vector<Work>& work)
{
    std::vector<SyncState> states;
    std::vector<qint64> deletes;
    for (Work& item : work) {
        if (item.failed) {
            continue;
        }
        // The plan's lines are reported only for accounts whose write went through.
        m_lines.insert(m_lines.end(), item.plan.lines.begin(), item.plan.lines.end());
        if (item.plan.send != 0) {
            const QString name = item.serverIndex >= 0 ? item.serverName : item.account.name;
            // Each account with fields to send adds one section, written with the full file's line
            // end. SyncEngine appends these after its commit.
            m_sections +=
                changesSection(name, item.plan.send, item.plan.sectionValues, m_settings.lineEnd);
            ++m_sectionCount;
        }
        if (item.plan.gone) {
            ++m_goneCount;
        }
        if (item.plan.stateChange == AccountPlan::StateChange::Write) {
            states.push_back(item.plan.state);
        } else if (item.plan.stateChange == AccountPlan::StateChange::Delete && item.headId) {
            deletes.push_back(*item.headId);
        }
    }
    if (!m_settings.dryRun) {
        m_store.writeStates(states);
        m_store.deleteStates(deletes);
    }
}

void SyncPass::create(std::vector<Work>& batch)
{
    plan(batch);
    write(batch);
    if (!m_settings.dryRun) {
        // The new accounts' IDs, as their inserts returned them, by their
        // names: accounts other sessions add meanwhile are none of them.
        std::unordered_map<QString, qint64> ids;
        // Names are matched by name key, so an inserted account finds its plan through the key
        // that planAccount() stored in the state.
        for (const auto& [id, name] : m_store.accountsWithIds(m_added)) {
            ids.emplace(nameKey(name), id);
            m_largestId = std::max(m_largestId, id);
        }
        m_added.clear();
        for (Work& item : batch) {
            const auto found = ids.find(item.plan.state.key);
            if (found == ids.end()) {
                // No inserted account has this name, for example after a refused write. No state
                // is written, because it would have no account ID.
                item.plan.stateChange = AccountPlan::StateChange::Keep;
            } else {
                item.plan.state.accountId = found->second;
            }
        }
    }
    apply(batch);
    // The batch is cleared so createServerAccounts() can refill it.
    batch.clear();
}

void SyncPass::createServerAccounts()
{
    std::vector<Work> batch;
    for (int index = 0; index < m_server.size(); ++index) {
        if (m_server.isMarked(index)) {
            continue;
        }
        Work item;
        item.inDatabase = false;
        item.serverIndex = index;
        // This is a state row whose account was deleted or renamed, matched through a server
        // account that no database account took.
        const auto orphan = m_orphans.find(nameKey(QString::fromLatin1(m_server.name(index))));
        if (orphan == m_orphans.end()) {
            batch.push_back(std::move(item));
            // Creations go in batches of kCreations (1024), and the final call below handles the
            // remainder.
            if (batch.size() >= kCreations) {
                create(batch);
            }
            continue;
        }
        // Deleted in the database: reported, its state kept (under a key of
        // its own when its ID went to another name).
        item.state = orphan->second.state;
        if (orphan->second.relocate) {
            // Each relocation takes the next key down, so two relocations in one pass never share
            // a key.
            item.state->accountId = m_freeKey--;
            if (!m_settings.dryRun) {
                m_store.writeStates({*item.state});
            }
        }
        m_orphans.erase(orphan);
        std::vector<Work> one;
        one.push_back(std::move(item));
        // The item is only planned and applied. write() is not called, so no database account is
        // made for it.
        plan(one);
        apply(one);
    }
    create(batch);
    std::vector<SyncState> kept;
    for (const auto& [key, orphan] : m_orphans) {
        if (m_own && !m_own->isEmpty() && m_own->find(key)) {
            // A section of the sync's own for the name still waits: the
            // server may yet take it at its save, and the account it makes
            // is then one the database deleted or renamed, not a new one.
            if (orphan.relocate) {
                kept.push_back(orphan.state);
                kept.back().accountId = m_freeKey--;
            }
            continue;
        }
        // Only an orphan that was never going to be relocated is deleted here, at its own ID.
        if (!orphan.relocate) {
            m_stateDeletes.push_back(orphan.state.accountId);
        }
    }
    if (!m_settings.dryRun && !kept.empty()) {
        m_store.writeStates(kept);
    }
    m_orphans.clear();
    if (!m_settings.dryRun) {
        // The deletes run after every write of states, including those queued by refusals and
        // replaced orphans.
        m_store.deleteStates(m_stateDeletes);
    }
    m_stateDeletes.clear();
}

} // namespace brackwen

/*
 * Runs every statement the sync needs against the account database: the BrackwenSync state rows
 * read whole or as key, digest and flags only, the accounts read in ranges of IDs, and the account
 * and state writes. Column names of table Accounts are taken from the database's own column list,
 * so the queries use the spelling the table has. Statements that name many keys or rows are split
 * into chunks and padded to a few fixed lengths by repeating their last entry. Values are read
 * leniently: text(), whole() and dateSeconds() accept whichever storage type a backend gave a
 * column.
 */
#include "sync/SyncStore.h"

#include "data/DatabaseError.h"
#include "history/ChangeRecorder.h"
#include "model/DateForms.h"
#include "model/NumberReading.h"
#include "sync/ServerFileRules.h"
#include "sync/SyncDigest.h"

#include <QDateTime>
#include <QStringList>
#include <algorithm>
#include <cmath>

namespace brackwen {

namespace {

// The columns of a state row, in table order (AccountID first).
constexpr const char* kStateColumns[] = {
    "AccountID", "Digest",  "Flags",        "Account",          "Known",           "Password",
    "Plevel",    "Jailed",  "Blocked",      "TotalConnectTime", "LastConnectDate", "LastIP",
    "Lang",      "Pending", "SentPassword", "SentPlevel",       "SentJailed",      "SentBlocked"};
// 18 columns; writeStates() binds this many values a row, so a full statement of 48 rows binds 864
// values, under the 999 of the file backend.
constexpr int kStateColumnCount = int(sizeof kStateColumns / sizeof kStateColumns[0]);

// Rows a statement names at most (the file backend takes 999 bound values).
constexpr int kRowsAStatement = 48;
// A statement of keys binds at most 500 values, also under 999.
constexpr int kKeysAStatement = 500;

// The number of keys or rows a statement names, made up to one of a few
// sizes (by repeating the last one), so that a handful of statement texts is
// prepared and kept, not one for every length.
std::size_t paddedCount(std::size_t count, std::initializer_list<std::size_t> sizes)
{
    // The sizes are given in ascending order and the first one not below count is taken: 20 keys
    // with {16, 128, 500} become 128. A count above every size is returned as it is.
    for (const std::size_t size : sizes) {
        if (count <= size) {
            return size;
        }
    }
    return count;
}

// The keys in statements of padded lengths.
std::vector<QVariantList> keyLists(const std::vector<qint64>& keys)
{
    // Keys are cut into chunks of 500: 1,100 keys give chunks of 500, 500 and 100, the last padded
    // to 128. An empty vector gives no list, so callers run no statement, and their keys.size() -
    // 1 is never taken of an empty list.
    std::vector<QVariantList> lists;
    for (std::size_t first = 0; first < keys.size(); first += kKeysAStatement) {
        const std::size_t count = std::min<std::size_t>(kKeysAStatement, keys.size() - first);
        QVariantList list;
        for (std::size_t i = 0; i < paddedCount(count, {16, 128, kKeysAStatement}); ++i) {
            // min(i, count - 1) repeats the chunk's last key for the padding; a value repeated in
            // IN (...) matches no row more than once.
            list << QVariant::fromValue<qlonglong>(keys[first + std::min(i, count - 1)]);
        }
        lists.push_back(std::move(list));
    }
    return lists;
}

// Text and blobs are decoded as UTF-8, integers written in decimal, and reals through
// numberText(); NULL gives an empty string.
QString text(const RowReader& row, int index)
{
    switch (row.type(index)) {
    case ValueType::Text:
    case ValueType::Blob: {
        const QByteArrayView bytes = row.bytes(index);
        return QString::fromUtf8(bytes.data(), bytes.size());
    }
    case ValueType::Integer:
        return QString::number(row.integer(index));
    case ValueType::Real:
        return numberText(row.real(index));
    case ValueType::Null:
        break;
    }
    return {};
}

// Reals are rounded to the nearest integer, and text is parsed after trimming; blobs, NULL and
// text that is no number give none. For example, " 42 " gives 42 and "abc" gives none.
qint64 whole(const RowReader& row, int index, qint64 none)
{
    switch (row.type(index)) {
    case ValueType::Integer:
        return row.integer(index);
    case ValueType::Real:
        return qint64(std::llround(row.real(index)));
    case ValueType::Text: {
        bool ok = false;
        const qint64 value = text(row, index).trimmed().toLongLong(&ok);
        return ok ? value : none;
    }
    case ValueType::Blob:
    case ValueType::Null:
        break;
    }
    return none;
}

// Text goes straight to databaseDate(); a number goes through dateFromSerial() and
// storedDateText() and then the same databaseDate(), so both forms end in the same seconds. Blobs
// and NULL give 0.
qint64 dateSeconds(const RowReader& row, int index)
{
    switch (row.type(index)) {
    case ValueType::Text:
        return databaseDate(text(row, index));
    case ValueType::Integer:
    case ValueType::Real: {
        const QDateTime date = dateFromSerial(row.real(index));
        return databaseDate(storedDateText(date));
    }
    case ValueType::Blob:
    case ValueType::Null:
        break;
    }
    return 0;
}

// Empty text is bound as NULL, so an empty date, address or language leaves its column NULL.
QVariant textOrNull(const QString& value)
{
    return value.isEmpty() ? QVariant() : QVariant(value);
}

// Booleans are bound as the integers 1 and 0.
QVariant flag(bool value)
{
    return QVariant(value ? 1 : 0);
}

} // namespace

SyncStore::SyncStore(Database& db) : m_db(db)
{
    // %1, the ID column, is used three times; the three placeholders take after, upTo and limit,
    // and %10 appends the database's row-lock clause after the LIMIT.
    m_accountsQuery =
        QStringLiteral("SELECT %1, %2, %3, %4, %5, %6, %7, %8, %9 FROM \"Accounts\" WHERE %1 > ? "
                       "AND %1 <= ? ORDER BY %1 LIMIT ?%10")
            .arg(columnName("ID"), columnName("Username"), columnName("Password"),
                 columnName("plevel"), columnName("ustatus"), columnName("TotalConnectTime"),
                 columnName("LastConnectDate"), columnName("LastIP"), columnName("Lang"))
            // Inside the sync's transaction, no one else changes an account
            // between its read here and the sync's write of it (a staff
            // edit committed meanwhile would be overwritten unseen); a file's
            // transaction keeps every other writer out already.
            .arg(m_db.rowLockClause());
}

QString SyncStore::columnName(const char* name) const
{
    // A column the database lists is named as the list spells it; otherwise the name given is
    // used. Both are quoted.
    const int index = m_db.columnIndex(QString::fromLatin1(name));
    return Database::quotedIdentifier(index < 0 ? QLatin1String(name)
                                                : m_db.columns()[std::size_t(index)].name);
}

bool SyncStore::hasTable()
{
    // Probes the table with a one-row select. Only QueryRefused is taken as a missing table; any
    // other error is rethrown.
    try {
        m_db.query(QStringLiteral("SELECT \"AccountID\" FROM \"BrackwenSync\" LIMIT 1"), {},
                   [](const RowReader&) {});
        return true;
    } catch (const DatabaseError& error) {
        if (error.code() == DatabaseError::Code::QueryRefused) {
            return false;
        }
        throw;
    }
}

void SyncStore::createTable()
{
    // An existing table is left as it is, and createStateTable() says IF NOT EXISTS as well.
    if (!hasTable()) {
        createStateTable();
    }
    // The keys, digests and flags of the states in an index of their own,
    // which the pass reads in key order: some twenty bytes a state instead of
    // its whole row. Made for the table of an earlier sync too. The index only
    // makes the sync quicker: a user who may not create it syncs without it.
    try {
        m_db.executeScript(
            QStringLiteral("CREATE INDEX IF NOT EXISTS \"BrackwenSyncHeads\" ON "
                           "\"BrackwenSync\" (\"AccountID\", \"Digest\", \"Flags\")"));
    } catch (const DatabaseError&) {
        // A failed index is ignored while the connection stays healthy; the error is rethrown only
        // when the database reports itself unhealthy.
        if (!m_db.healthy()) {
            throw;
        }
    }
}

void SyncStore::createStateTable()
{
    try {
        // The account IDs as table Accounts holds them: 64 bits on both
        // backends (a file's INTEGER key is the row's own 64-bit ID, a
        // server's INTEGER only 32 bits).
        const QString idType = m_db.file() ? QStringLiteral("INTEGER") : QStringLiteral("BIGINT");
        // %1 takes the ID type chosen above. The Sent columns may be NULL because writeStates()
        // fills them only for pending fields.
        m_db.executeScript(
            QStringLiteral(
                "CREATE TABLE IF NOT EXISTS \"BrackwenSync\" ("
                "\"AccountID\" %1 PRIMARY KEY, \"Digest\" BIGINT NOT NULL, "
                "\"Flags\" INTEGER NOT NULL, \"Account\" VARCHAR(64) NOT NULL, "
                "\"Known\" INTEGER NOT NULL, \"Password\" TEXT, \"Plevel\" INTEGER, "
                "\"Jailed\" INTEGER, \"Blocked\" INTEGER, \"TotalConnectTime\" BIGINT, "
                "\"LastConnectDate\" VARCHAR(19), \"LastIP\" VARCHAR(15), \"Lang\" TEXT, "
                "\"Pending\" INTEGER NOT NULL, \"SentPassword\" TEXT, \"SentPlevel\" INTEGER, "
                "\"SentJailed\" INTEGER, \"SentBlocked\" INTEGER)")
                .arg(idType));
    } catch (const DatabaseError& error) {
        // The new error keeps the backend's code and quotes its message, naming the table and the
        // database.
        throw DatabaseError(error.code(),
                            QStringLiteral("The sync keeps its state in a table BrackwenSync of "
                                           "the database %1, which could not be created: %2 Ask "
                                           "the database's administrator to let this user create "
                                           "it.")
                                .arg(u'"' + m_db.name() + u'"', error.message()));
    }
}

bool SyncStore::isEmpty()
{
    // Unlike hasTable(), this catches no error of the query.
    bool empty = true;
    m_db.query(QStringLiteral("SELECT \"AccountID\" FROM \"BrackwenSync\" LIMIT 1"), {},
               [&empty](const RowReader&) { empty = false; });
    return empty;
}

std::vector<QString> SyncStore::blockedOnServer()
{
    // The conditions, in order: Blocked = 1 among the agreed values, the Blocked field known,
    // kOnServer set, no pending Blocked, and a positive key, since negative keys hold names no
    // account has.
    std::vector<QString> names;
    // A block the last sync sent (pending) is one it did not see on the
    // server; the state of a name no account has any more is not looked at.
    m_db.query(QStringLiteral("SELECT \"Account\" FROM \"BrackwenSync\" WHERE \"Blocked\" = 1 "
                              "AND (\"Known\" & %1) <> 0 AND (\"Flags\" & %2) <> 0 AND "
                              "(\"Pending\" & %1) = 0 AND \"AccountID\" > 0")
                   .arg(fieldBit(SyncField::Blocked))
                   .arg(kOnServer),
               {}, [&names](const RowReader& row) { names.push_back(text(row, 0)); });
    return names;
}

qint64 SyncStore::freeKeyBelow()
{
    // Starting at 0 keeps the result at -1 or below: keys {-3, 5, 9} give -4, and keys {5, 9} or
    // an empty table give -1.
    qint64 lowest = 0;
    m_db.query(QStringLiteral("SELECT MIN(\"AccountID\") FROM \"BrackwenSync\""), {},
               [&lowest](const RowReader& row) {
                   // MIN over no rows yields NULL, which is skipped.
                   if (row.type(0) != ValueType::Null) {
                       lowest = std::min<qint64>(lowest, row.integer(0));
                   }
               });
    return lowest - 1;
}

std::vector<SyncStore::StateHead> SyncStore::stateHeads(qint64 after, int limit)
{
    std::vector<StateHead> heads;
    heads.reserve(std::size_t(limit));
    // Reads only the columns the BrackwenSyncHeads index covers. Passing the last key read as
    // after continues in key order.
    m_db.query(QStringLiteral("SELECT \"AccountID\", \"Digest\", \"Flags\" FROM \"BrackwenSync\" "
                              "WHERE \"AccountID\" > ? ORDER BY \"AccountID\" LIMIT ?"),
               {QVariant::fromValue<qlonglong>(after), limit}, [&heads](const RowReader& row) {
                   heads.push_back({row.integer(0), row.integer(1), int(row.integer(2))});
               });
    return heads;
}

std::vector<SyncState> SyncStore::states(const std::vector<qint64>& accountIds)
{
    std::vector<SyncState> states;
    QStringList columns;
    for (const char* column : kStateColumns) {
        columns << Database::quotedIdentifier(QLatin1String(column));
    }
    // One select per chunk of keyLists(); a chunk of n keys binds "?" plus n - 1 ", ?", so 16
    // placeholders for up to 16 keys.
    for (const QVariantList& keys : keyLists(accountIds)) {
        m_db.query(QStringLiteral("SELECT %1 FROM \"BrackwenSync\" WHERE \"AccountID\" IN (?%2)")
                       .arg(columns.join(QStringLiteral(", ")),
                            QStringLiteral(", ?").repeated(keys.size() - 1)),
                   keys, [&states](const RowReader& row) {
                       SyncState state;
                       state.accountId = row.integer(0);
                       const qint64 flags = row.integer(2);
                       state.onServer = (flags & kOnServer) != 0;
                       // With kHeld set, the held status is the flags' second byte: flags 0x0305
                       // (kOnServer, kHeld, status 3) give 3. Without kHeld, heldStatus is -1.
                       state.heldStatus = (flags & kHeld) != 0 ? (flags >> 8) & 0xFF : -1;
                       // The third byte holds taken, eight bits wide as flags() stored it.
                       state.taken = SyncFieldSet((flags >> 16) & 0xFF);
                       state.key = text(row, 3);
                       state.known = SyncFieldSet(row.integer(4));
                       state.base.password = text(row, 5);
                       // Missing or unreadable values fall back to defaults: plevel to 1, jailed
                       // and blocked to false, and the connect time to 0.
                       state.base.plevel = int(whole(row, 6, 1));
                       state.base.jailed = whole(row, 7, 0) != 0;
                       state.base.blocked = whole(row, 8, 0) != 0;
                       state.base.totalConnectTime = whole(row, 9, 0);
                       state.base.lastConnectDate = databaseDate(text(row, 10));
                       state.base.lastIP = databaseAddress(text(row, 11));
                       state.base.lang = text(row, 12);
                       state.pending = SyncFieldSet(row.integer(13));
                       // A Sent column is NULL unless its field was pending, and then reads back
                       // as empty text, plevel 1 or false.
                       state.sent.password = text(row, 14);
                       state.sent.plevel = int(whole(row, 15, 1));
                       state.sent.jailed = whole(row, 16, 0) != 0;
                       state.sent.blocked = whole(row, 17, 0) != 0;
                       states.push_back(std::move(state));
                   });
    }
    return states;
}

int SyncStore::readAccounts(qint64 after, qint64 upTo, int limit,
                            const std::function<void(const RowReader& row)>& each)
{
    int count = 0;
    // Rows come in ID order, so a count equal to limit means more accounts may remain in the
    // range.
    m_db.query(m_accountsQuery,
               {QVariant::fromValue<qlonglong>(after), QVariant::fromValue<qlonglong>(upTo), limit},
               [&count, &each](const RowReader& row) {
                   ++count;
                   each(row);
               });
    return count;
}

DatabaseAccount SyncStore::accountOf(const RowReader& row)
{
    DatabaseAccount account;
    // Column indexes follow m_accountsQuery: 0 ID, 1 Username, 2 Password, 3 plevel, 4 ustatus, 5
    // TotalConnectTime, 6 LastConnectDate, 7 LastIP, 8 Lang.
    account.id = row.integer(0);
    account.name = text(row, 1);
    SyncValues& values = account.values;
    values.password = text(row, 2);
    values.plevel = int(whole(row, 3, 1));
    // A NULL ustatus leaves status empty and jailed and blocked at their defaults. Otherwise
    // status & 2 means jailed and status & (4 | 8) means blocked: 10 gives both, 4 only blocked.
    if (row.type(4) != ValueType::Null) {
        account.status = whole(row, 4, 0);
        values.jailed = (*account.status & 2) != 0;
        values.blocked = (*account.status & (4 | 8)) != 0;
    }
    values.totalConnectTime = whole(row, 5, 0);
    // The date column may hold text or a number, and dateSeconds() reads either.
    values.lastConnectDate = dateSeconds(row, 6);
    values.lastIP = databaseAddress(text(row, 7));
    values.lang = databaseLang(text(row, 8));
    return account;
}

std::vector<std::pair<qint64, QString>> SyncStore::accountsWithIds(const std::vector<qint64>& ids)
{
    std::vector<std::pair<qint64, QString>> accounts;
    // Each chunk's rows are ordered by ID, so the whole list is in ID order only when ids were.
    for (const QVariantList& keys : keyLists(ids)) {
        m_db.query(QStringLiteral("SELECT %1, %2 FROM \"Accounts\" WHERE %1 IN (?%3) ORDER BY %1")
                       .arg(columnName("ID"), columnName("Username"),
                            QStringLiteral(", ?").repeated(keys.size() - 1)),
                   keys, [&accounts](const RowReader& row) {
                       accounts.emplace_back(row.integer(0), text(row, 1));
                   });
    }
    return accounts;
}

void SyncStore::deleteStates(const std::vector<qint64>& accountIds)
{
    // Empty accountIds runs no statement; a repeated padding key deletes no extra row.
    for (const QVariantList& keys : keyLists(accountIds)) {
        m_db.execute(QStringLiteral("DELETE FROM \"BrackwenSync\" WHERE \"AccountID\" IN (?%1)")
                         .arg(QStringLiteral(", ?").repeated(keys.size() - 1)),
                     keys);
    }
}

void SyncStore::writeStates(const std::vector<SyncState>& states)
{
    QStringList columns;
    for (const char* column : kStateColumns) {
        columns << Database::quotedIdentifier(QLatin1String(column));
    }
    // One row's placeholder group: "(?" plus 17 ", ?", 18 in all.
    const QString row =
        QStringLiteral("(?%1)").arg(QStringLiteral(", ?").repeated(kStateColumnCount - 1));
    for (std::size_t first = 0; first < states.size(); first += kRowsAStatement) {
        const std::size_t given = std::min<std::size_t>(kRowsAStatement, states.size() - first);
        // Chunks of 48 states, the last padded to 4, 16 or 48 rows: 50 states give a chunk of 48
        // and a chunk of 2 padded to 4.
        const std::size_t count = paddedCount(given, {4, 16, kRowsAStatement});
        QVariantList values;
        values.reserve(qsizetype(count) * kStateColumnCount);
        for (std::size_t i = first; i < first + count; ++i) {
            // Padding rows repeat the chunk's last state, and REPLACE of the same key leaves one
            // row with those values.
            const SyncState& state = states[std::min(i, first + given - 1)];
            const SyncValues& base = state.base;
            const SyncValues& sent = state.sent;
            // Values go in kStateColumns order. The digest and flags are computed from the state
            // here, not read from it.
            values << QVariant::fromValue<qlonglong>(state.accountId)
                   << QVariant::fromValue<qlonglong>(digest(state)) << flags(state) << state.key
                   << int(state.known) << base.password << base.plevel << flag(base.jailed)
                   << flag(base.blocked) << QVariant::fromValue<qlonglong>(base.totalConnectTime)
                   << textOrNull(databaseDateText(base.lastConnectDate))
                   << textOrNull(databaseAddressText(base.lastIP)) << textOrNull(base.lang)
                   << int(state.pending);
            // Sent values are stored only for pending fields and as NULL otherwise, so states()
            // reads defaults back for the rest.
            if ((state.pending & fieldBit(SyncField::Password)) != 0) {
                values << sent.password;
            } else {
                values << QVariant();
            }
            values << ((state.pending & fieldBit(SyncField::Plevel)) != 0 ? QVariant(sent.plevel)
                                                                          : QVariant())
                   << ((state.pending & fieldBit(SyncField::Jailed)) != 0 ? flag(sent.jailed)
                                                                          : QVariant())
                   << ((state.pending & fieldBit(SyncField::Blocked)) != 0 ? flag(sent.blocked)
                                                                           : QVariant());
        }
        // A row of the same key is replaced (both dialects know REPLACE).
        m_db.execute(QStringLiteral("REPLACE INTO \"BrackwenSync\" (%1) VALUES %2")
                         .arg(columns.join(QStringLiteral(", ")),
                              QStringList(qsizetype(count), row).join(QStringLiteral(", "))),
                     values);
    }
}

Database::RowWrite SyncStore::accountWrite(std::optional<qint64> id, const QString& newName,
                                           SyncFieldSet fields, const SyncValues& values,
                                           std::optional<qint64> status) const
{
    Database::RowWrite write;
    write.id = id;
    // Each column is looked up by its name and its value converted by the database for that
    // column.
    const auto add = [this, &write](const char* column, const QVariant& value) {
        const int index = m_db.columnIndex(QString::fromLatin1(column));
        write.values.emplace_back(index, m_db.convertForColumn(index, value));
    };
    // An empty newName leaves Username unwritten.
    if (!newName.isEmpty()) {
        add("Username", newName);
    }
    if ((fields & fieldBit(SyncField::Password)) != 0) {
        add("Password", values.password);
    }
    if ((fields & fieldBit(SyncField::Plevel)) != 0) {
        add("plevel", values.plevel);
    }
    // The status is written when given, whatever fields holds. Jailed and blocked have no column
    // here and reach the database only through the status.
    if (status) {
        add("ustatus", QVariant::fromValue<qlonglong>(*status));
    }
    if ((fields & fieldBit(SyncField::TotalConnectTime)) != 0) {
        add("TotalConnectTime", QVariant::fromValue<qlonglong>(values.totalConnectTime));
    }
    if ((fields & fieldBit(SyncField::LastConnectDate)) != 0) {
        add("LastConnectDate", textOrNull(databaseDateText(values.lastConnectDate)));
    }
    if ((fields & fieldBit(SyncField::LastIP)) != 0) {
        add("LastIP", textOrNull(databaseAddressText(values.lastIP)));
    }
    if ((fields & fieldBit(SyncField::Lang)) != 0) {
        add("Lang", textOrNull(values.lang));
    }
    return write;
}

std::vector<qint64> SyncStore::writeAccounts(const std::vector<Database::RowWrite>& rows)
{
    std::vector<qint64> added;
    // With a recorder set, the rows go through it; otherwise they go straight to the database.
    // Either way, added receives the IDs of the inserted rows.
    if (m_recorder) {
        m_recorder->writeRows(rows, &added);
    } else {
        m_db.writeRows(rows, &added);
    }
    return added;
}

qint64 SyncStore::digest(const SyncState& state)
{
    // Covers key, onServer, known, the base values, pending and the sent values. heldStatus and
    // taken are not in it; flags() stores them.
    return syncStateDigest(state.key, state.onServer, state.known, digestValuesOf(state.base),
                           state.pending, digestValuesOf(state.sent));
}

int SyncStore::flags(const SyncState& state)
{
    // The reverse of the decoding in states(): byte 0 holds kOnServer, kPending and kHeld, byte 1
    // the held status, and byte 2 only the taken fields still pending. For example, onServer with
    // heldStatus 3 and nothing pending gives 0x0305.
    return (state.onServer ? kOnServer : 0) | (state.pending != 0 ? kPending : 0) |
           (state.heldStatus >= 0 ? kHeld | int((state.heldStatus & 0xFF) << 8) : 0) |
           int((state.taken & state.pending & 0xFF) << 16);
}

} // namespace brackwen

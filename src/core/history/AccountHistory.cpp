/*
 * Keeps a table AccountHistory of account changes, in a database file or in a server database, and
 * reads it back. ready() creates the table when needed and stops retrying once creation was
 * refused; a HistoryHook attached to the Database keeps that off or refused state between calls.
 * Records come from append() with values built here, from recordCreated() as one INSERT ... SELECT
 * over all accounts, or, on a server, from the triggers that enableTriggers() writes. page() reads
 * newest first from a cursor of time and ID, each() walks all matches page by page, and prune()
 * deletes by age.
 */
#include "history/AccountHistory.h"

#include "data/Database.h"
#include "data/DatabaseError.h"
#include "history/HistoryHook.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QStringList>
#include <QTimeZone>
#include <pwd.h>
#include <unistd.h>

namespace brackwen {

namespace {

using Code = DatabaseError::Code;

// Records read at a time by each().
constexpr int kEachPage = 1000;

// A Database with no file is taken to be a server connection; every choice of dialect below
// depends on this.
bool onServer(const Database& db)
{
    return db.file() == nullptr;
}

// The file form of the table and its three indexes, which create() runs inside one transaction.
// Each index has ChangedAt second, to serve page()'s filters together with its order by time.
QStringList fileTableStatements()
{
    return {
        // Record numbers rise with each record (pruning removes the oldest);
        // AUTOINCREMENT would cost a write of its own per record.
        QStringLiteral("CREATE TABLE \"AccountHistory\" (\"ID\" INTEGER PRIMARY KEY, "
                       "\"ChangedAt\" TEXT NOT NULL, \"ChangedBy\" TEXT NOT NULL, "
                       "\"How\" TEXT NOT NULL, \"AccountID\" INTEGER NOT NULL, \"AccountName\" "
                       "TEXT, \"Changes\" TEXT NOT NULL)"),
        QStringLiteral("CREATE INDEX \"AccountHistoryByAccount\" ON \"AccountHistory\" "
                       "(\"AccountID\", \"ChangedAt\")"),
        QStringLiteral("CREATE INDEX \"AccountHistoryByTime\" ON \"AccountHistory\" "
                       "(\"ChangedAt\")"),
        QStringLiteral("CREATE INDEX \"AccountHistoryByName\" ON \"AccountHistory\" "
                       "(\"AccountName\", \"ChangedAt\")"),
    };
}

// The server form is a single statement with its keys inline. ChangedAt is a 23-character ASCII
// text compared bytewise, so texts in kServerNow's fixed form sort in time order.
QString serverTableStatement()
{
    return QStringLiteral(
        "CREATE TABLE \"AccountHistory\" (\"ID\" BIGINT NOT NULL AUTO_INCREMENT PRIMARY KEY, "
        "\"ChangedAt\" CHAR(23) CHARACTER SET ascii COLLATE ascii_bin NOT NULL, \"ChangedBy\" "
        "VARCHAR(255) CHARACTER SET utf8mb4 COLLATE utf8mb4_bin NOT NULL, \"How\" TEXT CHARACTER "
        "SET utf8mb4 COLLATE utf8mb4_bin NOT NULL, \"AccountID\" BIGINT NOT NULL, \"AccountName\" "
        "VARCHAR(255) CHARACTER SET utf8mb4 COLLATE utf8mb4_bin, \"Changes\" LONGTEXT CHARACTER "
        "SET utf8mb4 COLLATE utf8mb4_bin NOT NULL, KEY \"AccountHistoryByAccount\" (\"AccountID\", "
        "\"ChangedAt\"), KEY \"AccountHistoryByTime\" (\"ChangedAt\"), KEY "
        "\"AccountHistoryByName\" (\"AccountName\", \"ChangedAt\")) ENGINE=InnoDB");
}

// The server's time and user, as a record keeps them.
const QString kServerNow =
    QStringLiteral("LEFT(DATE_FORMAT(UTC_TIMESTAMP(3), '%Y-%m-%d %H:%i:%s.%f'), 23)");
// USER() yields user@host, and only the part before the @ is kept.
const QString kServerUser = QStringLiteral("SUBSTRING_INDEX(USER(), '@', 1)");

bool tableExists(Database& db)
{
    bool found = false;
    // On a file the name is matched without case, the way SQLite matches table names.
    const QString sql = onServer(db)
                            ? QStringLiteral("SELECT 1 FROM information_schema.TABLES WHERE "
                                             "TABLE_SCHEMA = DATABASE() AND TABLE_NAME = ?")
                            : QStringLiteral("SELECT 1 FROM sqlite_master WHERE type = 'table' AND "
                                             "name = ? COLLATE NOCASE");
    // The callback runs once per row, so any row at all means the table exists.
    db.query(sql, {AccountHistory::tableName()}, [&found](const RowReader&) { found = true; });
    return found;
}

HistoryRecord recordOf(const RowReader& row)
{
    // Columns are read by position, in the order in which page()'s SELECT lists them.
    HistoryRecord record;
    record.id = row.integer(0);
    record.changedAt = row.value(1).toString();
    record.changedBy = row.value(2).toString();
    record.how = row.value(3).toString();
    record.accountId = row.integer(4);
    record.accountName = row.value(5).toString();
    record.changes = changesFromText(row.value(6).toString());
    return record;
}

// A literal of the common dialect: single quotes, inner ones doubled.
QString quotedText(const QString& text)
{
    // For example, it's becomes 'it''s'.
    QString inner = text;
    inner.replace(u'\'', QStringLiteral("''"));
    return u'\'' + inner + u'\'';
}

// The trigger's form of a value of a column (NEW.x or OLD.x) of that kind.
QString keptExpression(const QString& value, ColumnKind kind)
{
    // Each value is tagged with its kind: 5 in an integer column becomes the JSON string "i:5",
    // and a NULL becomes the JSON literal null.
    const QString tag = kind == ColumnKind::Integer ? QStringLiteral("i:")
                        : kind == ColumnKind::Real  ? QStringLiteral("r:")
                                                    : QStringLiteral("t:");
    return QStringLiteral("IF(%1 IS NULL, 'null', JSON_QUOTE(CONCAT('%2', %1)))").arg(value, tag);
}

// The JSON object of one column's change, or NULL when oldRow and newRow
// ("OLD", "NEW", or empty for a row that is not there) hold the same.
QString changeExpression(const TableColumn& column, const QString& oldRow, const QString& newRow)
{
    const QString name = Database::quotedIdentifier(column.name);
    const QString oldValue = oldRow.isEmpty() ? QStringLiteral("NULL") : oldRow + u'.' + name;
    const QString newValue = newRow.isEmpty() ? QStringLiteral("NULL") : newRow + u'.' + name;
    const QString head =
        QStringLiteral("'{\"column\":', JSON_QUOTE(%1)").arg(quotedText(column.name));
    QString object;
    // A password column records only that it changed, never its old or new value.
    if (column.name.compare(u"Password", Qt::CaseInsensitive) == 0) {
        object = QStringLiteral("CONCAT(%1, ',\"changed\":true}')").arg(head);
    } else {
        object = QStringLiteral("CONCAT(%1, ',\"old\":', %2, ',\"new\":', %3, '}')")
                     .arg(head, keptExpression(oldValue, column.kind),
                          keptExpression(newValue, column.kind));
    }
    // <=> is NULL-safe equality and BINARY compares bytes, so a change of letter case alone still
    // counts while NULL to NULL does not. An unchanged column gives NULL.
    return QStringLiteral("IF(BINARY %1 <=> BINARY %2, NULL, %3)").arg(oldValue, newValue, object);
}

QString triggerStatement(const Database& db, const QString& name, const QString& event,
                         const QString& oldRow, const QString& newRow)
{
    QStringList items;
    // There is one change expression for each column db reports now, so the triggers cover only
    // the columns present when enableTriggers() last ran.
    for (const TableColumn& column : db.columns()) {
        items << changeExpression(column, oldRow, newRow);
    }
    // A delete has no NEW row, so its ID and username come from OLD.
    const QString row = newRow.isEmpty() ? oldRow : newRow;
    // CONCAT_WS skips the NULLs of unchanged columns, so when no column changed the text is empty
    // and no record is inserted. A session that has set @brackwen_recording inserts none either.
    return QStringLiteral(
               "CREATE TRIGGER \"%1\" AFTER %2 ON \"Accounts\" FOR EACH ROW INSERT INTO "
               "\"AccountHistory\" (\"ChangedAt\", \"ChangedBy\", \"How\", \"AccountID\", "
               "\"AccountName\", \"Changes\") SELECT %3, %4, 'other program', %5.\"ID\", "
               "%5.\"Username\", CONCAT('[', c.changes, ']') FROM (SELECT CONCAT_WS(',', %6) AS "
               "changes) AS c WHERE @brackwen_recording IS NULL AND c.changes <> ''")
        .arg(name, event, kServerNow, kServerUser, row, items.join(QStringLiteral(", ")));
}

// A text as a JSON string, quotes included.
QString jsonString(const QString& text)
{
    // Wraps the text in a one-element array and cuts off the brackets: a"b is serialized as
    // ["a\"b"], and the result is "a\"b" with its quotes.
    const QByteArray array = QJsonDocument(QJsonArray{text}).toJson(QJsonDocument::Compact);
    return QString::fromUtf8(array.mid(1, array.size() - 2));
}

// The JSON object of one column of an account created, as changesText()
// writes it (keys in its order), or NULL for a Null; its column name is a
// bound value. On a file it starts with a comma, which joins it to the others.
QString createdExpression(const TableColumn& column, bool server)
{
    const QString name = Database::quotedIdentifier(column.name);
    const bool password = column.name.compare(u"Password", Qt::CaseInsensitive) == 0;
    // Real columns get no tag of their own here; recordCreated() refuses any table that has one.
    const QString tag =
        column.kind == ColumnKind::Integer ? QStringLiteral("i:") : QStringLiteral("t:");
    QString object;
    // On the server JSON_QUOTE escapes the value. The bound column name is already a quoted JSON
    // string made by jsonString().
    if (server) {
        object = password ? QStringLiteral("CONCAT('{\"changed\":true,\"column\":', ?, '}')")
                          : QStringLiteral("CONCAT('{\"column\":', ?, ',\"new\":', "
                                           "JSON_QUOTE(CONCAT('%1', %2)), ',\"old\":null}')")
                                .arg(tag, name);
    } else if (password) {
        object = QStringLiteral("printf(',{\"changed\":true,\"column\":%s}', ?)");
    } else {
        // SQLite's string literals know no escapes: a backslash is itself.
        const QString value = column.kind == ColumnKind::Integer
                                  ? name
                                  : QStringLiteral("replace(replace(%1, '\\', '\\\\'), '\"', "
                                                   "'\\\"')")
                                        .arg(name);
        // Each piece starts with a comma, and recordCreated() cuts the first character off the
        // joined text.
        object = QStringLiteral("printf(',{\"column\":%s,\"new\":\"%1%s\",\"old\":null}', ?, %2)")
                     .arg(tag, value);
    }
    // A NULL column yields NULL, which printf's %s and CONCAT_WS both leave out, so that column is
    // not listed.
    return QStringLiteral("CASE WHEN %1 IS NULL THEN NULL ELSE %2 END").arg(name, object);
}

// The most arguments an SQLite function takes (SQLITE_MAX_FUNCTION_ARG).
constexpr int kMostFunctionArguments = 100;

} // namespace

QString AccountHistory::loginName()
{
    // The effective user's account name is used first, then $USER, then "unknown".
    if (const passwd* entry = getpwuid(geteuid()); entry && entry->pw_name) {
        return QString::fromLocal8Bit(entry->pw_name);
    }
    const QString user = qEnvironmentVariable("USER");
    return user.isEmpty() ? QStringLiteral("unknown") : user;
}

void AccountHistory::create(Database& db)
{
    // On the server the table is one statement. The file needs four, run in a transaction so that
    // a failure leaves no half-made table.
    if (onServer(db)) {
        db.executeScript(serverTableStatement());
        return;
    }
    Transaction transaction(db);
    for (const QString& statement : fileTableStatements()) {
        db.execute(statement);
    }
    transaction.commit();
}

void AccountHistory::plugIn()
{
    // Registers a maker that returns a new HistoryHook each time it is called.
    Database::setWriteHookMaker([] { return std::make_shared<HistoryHook>(); });
}

void AccountHistory::createDatabase(const QString& name, const std::optional<QString>& password)
{
    Database::create(name, password);
    const std::shared_ptr<Database> db = Database::open(name, password);
    // Creation errors are swallowed, so the new database stays usable without a history table.
    try {
        create(*db);
    } catch (const DatabaseError&) {
        // A user who may not create it works on without it, as on any database.
    }
}

void AccountHistory::attach(Database& db)
{
    // An existing hook is kept, so its off or refused state is not lost.
    if (!db.writeHook()) {
        db.setWriteHook(std::make_shared<HistoryHook>());
    }
}

bool AccountHistory::kept(Database& db)
{
    const HistoryHook* hook = HistoryHook::of(db);
    // Only looks: a switched-off hook or a missing table means no history, and nothing is created
    // here.
    return !(hook && hook->off()) && tableExists(db);
}

bool AccountHistory::ready(Database& db)
{
    HistoryHook* hook = HistoryHook::of(db);
    if (hook && hook->off()) {
        return false;
    }
    try {
        if (tableExists(db)) {
            return true;
        }
        // Once creation has failed on this database, it is not tried again on every later call.
        if (hook && hook->refused()) {
            return false;
        }
        // Made by whoever may; a user who may not works on without it.
        create(db);
    } catch (const DatabaseError&) {
        if (hook) {
            hook->setRefused();
        }
        return false;
    }
    // The notice is added only when this call created the table.
    db.addNotice(QStringLiteral("The database had no table AccountHistory; it was added, and "
                                "every change of an account is recorded there from now on."));
    return true;
}

void AccountHistory::setRecording(Database& db, bool recording)
{
    // attach() runs first, so recording can be switched off even on a database that had no hook.
    attach(db);
    if (HistoryHook* hook = HistoryHook::of(db)) {
        hook->setOff(!recording);
    }
}

void AccountHistory::append(Database& db, const HistoryRecord& record)
{
    const QVariantList values{record.how, QVariant::fromValue<qlonglong>(record.accountId),
                              record.accountName, changesText(record.changes)};
    if (onServer(db)) {
        db.execute(QStringLiteral("INSERT INTO \"AccountHistory\" (\"ChangedAt\", \"ChangedBy\", "
                                  "\"How\", \"AccountID\", \"AccountName\", \"Changes\") VALUES "
                                  "(%1, %2, ?, ?, ?, ?)")
                       .arg(kServerNow, kServerUser),
                   values);
        return;
    }
    // Looked up once per process and reused after that.
    static const QString user = loginName();
    // On a file the program supplies the time and the user; on the server, kServerNow and
    // kServerUser supply the server's own.
    QVariantList bound{historyTimeText(QDateTime::currentDateTimeUtc()), user};
    bound << values;
    db.execute(QStringLiteral("INSERT INTO \"AccountHistory\" (\"ChangedAt\", \"ChangedBy\", "
                              "\"How\", \"AccountID\", \"AccountName\", \"Changes\") VALUES (?, ?, "
                              "?, ?, ?, ?)"),
               bound);
}

void AccountHistory::recordCopy(Database& db, const QString& from, qint64 accounts)
{
    if (!ready(db)) {
        return;
    }
    HistoryRecord record;
    // The count is stored under the name accounts with no old value, as an integer-tagged new
    // value such as i:42.
    record.how = QStringLiteral("copy ") + from;
    record.changes.push_back(
        {QStringLiteral("accounts"), std::nullopt, QStringLiteral("i:%1").arg(accounts), false});
    append(db, record);
}

bool AccountHistory::recordCreated(Database& db, const QString& how)
{
    const bool server = onServer(db);
    QString id;
    QString username;
    QStringList pieces;
    QStringList nulls;
    QVariantList names;
    // For each column but the ID this builds one JSON piece, one IS NULL test and one bound column
    // name, all in the order of their placeholders.
    for (const TableColumn& column : db.columns()) {
        // A table with a real column is refused: false is returned and nothing is written.
        if (column.kind == ColumnKind::Real) {
            return false;
        }
        const QString name = Database::quotedIdentifier(column.name);
        if (column.name.compare(u"ID", Qt::CaseInsensitive) == 0) {
            id = name;
            continue;
        }
        if (column.name.compare(u"Username", Qt::CaseInsensitive) == 0) {
            username = name;
        }
        pieces << createdExpression(column, server);
        nulls << name + QStringLiteral(" IS NULL");
        names << jsonString(column.name);
    }
    // printf takes its format as the first argument, so at most 99 pieces fit in SQLite's 100
    // arguments: 99 pieces plus the format make 100.
    if (id.isEmpty() || username.isEmpty() || pieces.isEmpty() ||
        (!server && pieces.size() > kMostFunctionArguments - 1)) {
        return false;
    }
    // Each value is evaluated once and the record's text made in one pass
    // (a chain of || copies the growing text again for each part): on a file
    // by printf, whose %s takes a NULL as nothing, with the first piece's
    // comma cut off; on the server by CONCAT_WS, which passes NULLs over.
    const QString changes = server ? QStringLiteral("CONCAT('[', CONCAT_WS(',', %1), ']')")
                                         .arg(pieces.join(QStringLiteral(", ")))
                                   : QStringLiteral("'[' || substr(printf('%1', %2), 2) || ']'")
                                         .arg(QStringLiteral("%s").repeated(pieces.size()),
                                              pieces.join(QStringLiteral(", ")));
    // An account whose every column but the ID is Null has no change to record.
    const QString sql =
        QStringLiteral("INSERT INTO \"AccountHistory\" (\"ChangedAt\", \"ChangedBy\", \"How\", "
                       "\"AccountID\", \"AccountName\", \"Changes\") SELECT %1, %2, ?, %3, "
                       "COALESCE(%4, ''), %5 FROM \"Accounts\" WHERE NOT (%6) ORDER BY %3")
            .arg(server ? kServerNow : QStringLiteral("?"),
                 server ? kServerUser : QStringLiteral("?"), id, username, changes,
                 nulls.join(QStringLiteral(" AND ")));
    // Values are bound in placeholder order: time and user (file only), then how, then one column
    // name per piece.
    QVariantList bound;
    if (!server) {
        static const QString user = loginName();
        bound << historyTimeText(QDateTime::currentDateTimeUtc()) << user;
    }
    bound << how << names;
    // ORDER BY the ID inserts the records in account order, so their record numbers rise with the
    // account IDs.
    db.execute(sql, bound);
    return true;
}

void AccountHistory::chooseAccount(Database& db, HistoryFilter& filter)
{
    // An explicit ID wins, and an empty name leaves nothing to resolve.
    if (filter.accountName.isEmpty() || filter.accountId) {
        return;
    }
    // A name that names an account is replaced by that account's ID. Otherwise the name stays, and
    // page() matches it against AccountName without case.
    if (const std::optional<qint64> id = db.accountNamed(filter.accountName)) {
        filter.accountId = id;
        filter.accountName.clear();
    }
}

std::vector<HistoryRecord> AccountHistory::page(Database& db, const HistoryFilter& filter,
                                                int limit,
                                                const std::optional<HistoryCursor>& after)
{
    QStringList conditions;
    QVariantList bound;
    if (filter.accountId) {
        conditions << QStringLiteral("\"AccountID\" = ?");
        bound << QVariant::fromValue<qlonglong>(*filter.accountId);
    }
    if (!filter.accountName.isEmpty()) {
        conditions << (onServer(db) ? QStringLiteral("LOWER(\"AccountName\") = LOWER(?)")
                                    : QStringLiteral("\"AccountName\" = ? COLLATE NOCASE"));
        bound << filter.accountName;
    }
    if (!filter.user.isEmpty()) {
        conditions << QStringLiteral("\"ChangedBy\" = ?");
        bound << filter.user;
    }
    if (!filter.how.isEmpty()) {
        // How matches exactly or as the first word: copy matches "copy main". % and _ are removed
        // from the prefix so that they cannot act as LIKE wildcards.
        conditions << QStringLiteral("(\"How\" = ? OR \"How\" LIKE ?)");
        QString prefix = filter.how;
        prefix.remove(u'%').remove(u'_');
        bound << filter.how << prefix + QStringLiteral(" %");
    }
    if (filter.since) {
        conditions << QStringLiteral("\"ChangedAt\" >= ?");
        bound << historyTimeText(*filter.since);
    }
    if (filter.until) {
        conditions << QStringLiteral("\"ChangedAt\" <= ?");
        bound << historyTimeText(*filter.until);
    }
    if (after) {
        // A range on the index by time, then the records of the same moment.
        conditions << QStringLiteral("\"ChangedAt\" <= ? AND (\"ChangedAt\" < ? OR \"ID\" < ?)");
        // The cursor continues ORDER BY ChangedAt DESC, ID DESC: it takes rows strictly older than
        // the cursor, or of the same moment with a lower ID.
        bound << after->changedAt << after->changedAt << QVariant::fromValue<qlonglong>(after->id);
    }
    QString sql = QStringLiteral("SELECT \"ID\", \"ChangedAt\", \"ChangedBy\", \"How\", "
                                 "\"AccountID\", \"AccountName\", \"Changes\" FROM "
                                 "\"AccountHistory\"");
    if (!conditions.isEmpty()) {
        sql += QStringLiteral(" WHERE ") + conditions.join(QStringLiteral(" AND "));
    }
    sql += QStringLiteral(" ORDER BY \"ChangedAt\" DESC, \"ID\" DESC LIMIT ?");
    // LIMIT's placeholder comes last in the SQL, so the limit is bound last.
    bound << QVariant::fromValue<qlonglong>(limit);
    std::vector<HistoryRecord> records;
    db.query(sql, bound, [&records](const RowReader& row) { records.push_back(recordOf(row)); });
    return records;
}

void AccountHistory::each(Database& db, const HistoryFilter& filter,
                          const std::function<void(const HistoryRecord&)>& onRecord)
{
    std::optional<HistoryCursor> cursor;
    for (;;) {
        const std::vector<HistoryRecord> records = page(db, filter, kEachPage, cursor);
        for (const HistoryRecord& record : records) {
            onRecord(record);
        }
        // A short page is the last one. When the final page is exactly 1000 records, one more
        // query runs and returns nothing.
        if (records.size() < std::size_t(kEachPage)) {
            return;
        }
        // The last record's time and ID start the next page just past it.
        cursor = HistoryCursor{records.back().changedAt, records.back().id};
    }
}

qint64 AccountHistory::prune(Database& db, int days)
{
    // The cutoff lies the given number of days before now in UTC, and rows whose ChangedAt text is
    // smaller are deleted.
    const QString cutoff =
        historyTimeText(QDateTime::currentDateTimeUtc().addDays(-static_cast<qint64>(days)));
    Transaction transaction(db);
    db.execute(QStringLiteral("DELETE FROM \"AccountHistory\" WHERE \"ChangedAt\" < ?"), {cutoff});
    // Read right after the DELETE, inside the same transaction, so it counts that statement's
    // rows.
    const qint64 removed = db.changes();
    transaction.commit();
    return removed;
}

void AccountHistory::enableTriggers(Database& db)
{
    // Triggers are refused on a file, since only this program writes a database file.
    if (!onServer(db)) {
        throw DatabaseError(Code::WriteRefused,
                            QStringLiteral("Only a server database records other programs' "
                                           "writes by triggers: a database file is written by "
                                           "this program alone."));
    }
    if (!ready(db)) {
        throw DatabaseError(Code::WriteRefused,
                            QStringLiteral("The database %1 has no table AccountHistory that this "
                                           "user may write, so no triggers were added. Open it "
                                           "once as a user who may create tables.")
                                .arg(db.name()));
    }
    // Existing triggers are dropped first, so running this again rebuilds them over the current
    // columns.
    const QString statements[] = {
        QStringLiteral("DROP TRIGGER IF EXISTS \"AccountsHistoryInsert\""),
        QStringLiteral("DROP TRIGGER IF EXISTS \"AccountsHistoryUpdate\""),
        QStringLiteral("DROP TRIGGER IF EXISTS \"AccountsHistoryDelete\""),
        triggerStatement(db, QStringLiteral("AccountsHistoryInsert"), QStringLiteral("INSERT"),
                         QString(), QStringLiteral("NEW")),
        triggerStatement(db, QStringLiteral("AccountsHistoryUpdate"), QStringLiteral("UPDATE"),
                         QStringLiteral("OLD"), QStringLiteral("NEW")),
        triggerStatement(db, QStringLiteral("AccountsHistoryDelete"), QStringLiteral("DELETE"),
                         QStringLiteral("OLD"), QString()),
    };
    try {
        for (const QString& statement : statements) {
            db.executeScript(statement);
        }
    } catch (const DatabaseError& error) {
        // Only a missing right gets the longer message with its GRANT hint; any other error passes
        // on unchanged.
        if (error.code() != Code::RightMissing) {
            throw;
        }
        throw DatabaseError(Code::RightMissing,
                            QStringLiteral("The triggers cannot be added to %1: the server user "
                                           "lacks the right TRIGGER on table Accounts. Ask the "
                                           "server's administrator to grant it (GRANT TRIGGER ON "
                                           "database.Accounts TO user), then run this again.")
                                .arg(db.name()));
    }
}

} // namespace brackwen

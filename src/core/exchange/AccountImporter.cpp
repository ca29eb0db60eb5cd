#include "exchange/AccountImporter.h"

#include "data/Database.h"
#include "data/DatabaseError.h"
#include "data/DatabaseFile.h"
#include "data/StagedFile.h"
#include "exchange/AccountFileReader.h"
#include "exchange/AccountFileScan.h"
#include "exchange/AccountFileSource.h"
#include "exchange/AccountFileText.h"
#include "exchange/ExchangeError.h"
#include "history/ChangeRecorder.h"
#include "model/AccountStatus.h"

#include <QDateTime>
#include <QDir>
#include <QHash>
#include <QStringList>
#include <algorithm>
#include <optional>
#include <unordered_set>

namespace brackwen {

namespace {

// How the history names an import: by the file's absolute, clean path, so
// that two records of the same file read alike however it was named.
QString howOfImport(const QString& path)
{
    if (path.isEmpty()) {
        return QStringLiteral("import");
    }
    return QStringLiteral("import ") + QDir::cleanPath(QDir().absoluteFilePath(path));
}

// The value a key gives a column: the file's text, the import's default when
// the key is missing, nothing (leave the column) when the key has no value.
std::optional<QVariant> columnValue(const std::optional<QString>& text, int missing)
{
    if (!text) {
        return QVariant(missing);
    }
    if (text->isEmpty()) {
        return std::nullopt;
    }
    return QVariant(*text);
}

// A date in the server's form "yyyy/M/d H:m:s" (also without seconds, or
// without a time) as a date and time. Other text is left to the column's own
// conversion, which reads every form the program knows but is much slower.
std::optional<QDateTime> serverDate(const QString& text)
{
    int parts[6] = {0, 0, 0, 0, 0, 0};
    int count = 0;
    int digits = 0;
    static constexpr char kSeparators[] = "// ::";
    for (const QChar c : text) {
        if (c >= u'0' && c <= u'9') {
            if (++digits > 4) {
                return std::nullopt;
            }
            parts[count] = parts[count] * 10 + (c.unicode() - u'0');
        } else if (digits > 0 && count < 5 && c == QLatin1Char(kSeparators[count])) {
            ++count;
            digits = 0;
        } else {
            return std::nullopt;
        }
    }
    if (digits == 0 || (count != 2 && count != 4 && count != 5)) {
        return std::nullopt;
    }
    const QDate date(parts[0], parts[1], parts[2]);
    const QTime time(parts[3], parts[4], parts[5]);
    if (parts[0] < 1000 || !date.isValid() || !time.isValid()) {
        return std::nullopt;
    }
    return QDateTime(date, time, Qt::UTC);
}

// A value the server leaves out while it is unknown (a last connect date, a
// last IP, a language): missing, it is unknown, and the column is emptied.
std::optional<QVariant> unknownWhenMissing(const std::optional<QString>& text)
{
    if (!text) {
        return QVariant();
    }
    return columnValue(text, 0);
}

std::optional<QVariant> dateValue(const std::optional<QString>& text)
{
    if (text) {
        if (const auto date = serverDate(*text)) {
            return QVariant(*date);
        }
    }
    return unknownWhenMissing(text);
}

// PLEVEL as a level's name gives its number; other text goes to the column as it is.
std::optional<QVariant> plevelValue(const std::optional<QString>& text)
{
    static const char* const kLevels[] = {"Guest", "Player", "Counsel", "Seer",
                                          "GM",    "Dev",    "Admin",   "Owner"};
    if (text) {
        for (int level = 0; level < 8; ++level) {
            if (text->compare(QLatin1String(kLevels[level]), Qt::CaseInsensitive) == 0) {
                return QVariant(level);
            }
        }
    }
    return columnValue(text, 1);
}

// The server reads a level above 7 as Owner and one below 0 as Guest: such a
// number is a typo, never stored. Returns why, or nothing for a level it keeps
// (and for text that is no number, which the column refuses on its own).
std::optional<QString> levelRefusal(const QVariant& converted, const QString& given)
{
    if (converted.isNull()) {
        return std::nullopt;
    }
    bool isNumber = false;
    const qlonglong level = converted.toLongLong(&isNumber);
    if (!isNumber || (level >= 0 && level <= 7)) {
        return std::nullopt;
    }
    if (level > 7) {
        return QStringLiteral("PLEVEL=%1 is above 7, the highest level (Owner): the server would "
                              "read it as Owner. Give a level from 0 (Guest) to 7 (Owner), or "
                              "its name.")
            .arg(given);
    }
    return QStringLiteral("PLEVEL=%1 is below 0, the lowest level (Guest): the server would read "
                          "it as Guest. Give a level from 0 (Guest) to 7 (Owner), or its name.")
        .arg(given);
}

// The email a section gives: EMAIL, or TAG.EMAIL when EMAIL is missing or empty.
QString emailOf(const AccountSection& section)
{
    QString email = section.email.value_or(QString());
    return email.isEmpty() ? section.tagEmail.value_or(QString()) : email;
}

// The columns whose values, as the section gives them, an export could not write
// back: the database must never hold text that stops the next export.
QStringList unwritableColumns(const AccountSection& section)
{
    QStringList columns;
    if (!fileCanCarryName(section.name)) {
        columns << QStringLiteral("Username");
    }
    const std::pair<const char*, std::optional<QString>> values[] = {
        {"Password", section.password},
        {"Email", emailOf(section)},
        {"plevel", section.plevel},
        {"TotalConnectTime", section.totalConnectTime},
        {"LastConnectDate", section.lastConnectDate},
        {"LastIP", section.lastIP},
        {"Lang", section.lang},
    };
    for (const auto& [column, value] : values) {
        if (value && !fileCanCarry(*value)) {
            columns << QLatin1String(column);
        }
    }
    return columns;
}

// Sections stored together: their accounts looked up with one statement
// (within the database's limit of bound values) and written together.
constexpr std::size_t kBatchSize = 256;

// A name that every database compares as the import does (ASCII letters
// without regard to case, everything else exactly): printable ASCII without
// a blank at its end, which some comparisons pass over. Other names are
// stored one at a time, by the database's own comparison.
bool isPlainName(const QString& name)
{
    for (const QChar c : name) {
        if (c.unicode() < 0x20 || c.unicode() > 0x7E) {
            return false;
        }
    }
    return !name.isEmpty() && name.back() != u' ';
}

// Whether a value read from a row is the value a write would give it: the
// same kind and the same value (Null only as Null).
bool sameStored(const QVariant& stored, const QVariant& given)
{
    if (!stored.isValid() || !given.isValid()) {
        return stored.isValid() == given.isValid();
    }
    return stored.typeId() == given.typeId() && stored == given;
}

// A set of account IDs that grows as they come: a sorted part searched by
// halves, and the newest in a hash set until there are enough of them to merge.
class IdSet
{
public:
    void insert(qint64 id)
    {
        if (contains(id)) {
            return;
        }
        m_recent.insert(id);
        if (m_recent.size() > std::max<std::size_t>(4096, m_sorted.size() / 8)) {
            const std::size_t middle = m_sorted.size();
            m_sorted.insert(m_sorted.end(), m_recent.begin(), m_recent.end());
            std::sort(m_sorted.begin() + std::ptrdiff_t(middle), m_sorted.end());
            std::inplace_merge(m_sorted.begin(), m_sorted.begin() + std::ptrdiff_t(middle),
                               m_sorted.end());
            m_recent.clear();
        }
    }
    bool contains(qint64 id) const
    {
        return m_recent.contains(id) || std::binary_search(m_sorted.begin(), m_sorted.end(), id);
    }

private:
    std::vector<qint64> m_sorted;
    std::unordered_set<qint64> m_recent;
};

} // namespace

// What one import keeps while it runs: the recorder of the history (none for
// a dry run), the highest ID the table held before it (none: the table was
// empty), and the accounts it stored that were there before it.
struct AccountImporter::Run
{
    ChangeRecorder* recorder = nullptr;
    std::optional<qint64> highestId;
    IdSet stored;

    // Whether the import has stored the account of that ID already: added by
    // it, or stored by an earlier section.
    bool storedBefore(qint64 id) const
    {
        return !highestId || id > *highestId || stored.contains(id);
    }
    void write(Database& db, const std::vector<Database::RowWrite>& writes) const
    {
        if (recorder) {
            recorder->writeRows(writes);
        } else {
            db.writeRows(writes);
        }
    }
};

// A section ready to be stored: its values converted for their columns,
// but for the name and the status, which depend on the account found.
struct AccountImporter::Pending
{
    QString name;
    qsizetype line = 0;
    std::vector<std::pair<int, QVariant>> values;
    int status = AccountStatus::Active;
};

AccountImporter::AccountImporter(std::shared_ptr<Database> db) : m_db(std::move(db)) {}

AccountImporter::~AccountImporter() = default;

ImportResult AccountImporter::importFile(const QString& path)
{
    AccountFileSource file(path);
    const AccountFileScan scan = AccountFileScan::of(file);
    return importScanned(file, scan);
}

ImportResult AccountImporter::importContent(QByteArray content)
{
    AccountFileSource file = AccountFileSource::fromBytes(std::move(content));
    const AccountFileScan scan = AccountFileScan::of(file);
    return importScanned(file, scan);
}

ImportResult AccountImporter::importScanned(AccountFileSource& file, const AccountFileScan& scan)
{
    if (!m_db) {
        throw ExchangeError(QStringLiteral("There is no open database to import into."));
    }
    if (!scan.namesAnAccount()) {
        throw ExchangeError(QStringLiteral("The file names no account; nothing was changed."));
    }

    ImportResult result;
    result.dryRun = m_dryRun;
    // The history records each account's net change: values as the import
    // found them against values as it leaves them. A dry run records nothing,
    // and leaves a database without the history's table as it is. The
    // recorder is made before the transaction, which then readies the table.
    std::optional<ChangeRecorder> recorder;
    if (!m_dryRun) {
        recorder.emplace(*m_db, howOfImport(file.path()));
    }
    // Waits for the write lock, as any writer does; from here on no other
    // program changes the database until the import ends.
    Transaction transaction(*m_db);
    // The copy of the database as the import finds it, made before the first
    // change and put in place only once the import has committed. A server
    // database keeps no copy beside it: its backups are the server's.
    std::unique_ptr<StagedFile> copy;
    if (!m_dryRun) {
        if (const DatabaseFile* databaseFile = m_db->file()) {
            const QString copyPath = databaseFile->filePath() + copySuffix();
            StagedFile::removeLeftovers(copyPath);
            try {
                copy = databaseFile->stageCopyBeside(copySuffix());
            } catch (const DatabaseError& error) {
                throw ExchangeError(error.message() +
                                    QStringLiteral(" The import stopped before any change."));
            }
        }
    }

    Run run;
    if (recorder) {
        run.recorder = &*recorder;
        recorder->beginWrites();
    }
    m_db->query(QStringLiteral("SELECT MAX(\"ID\") FROM \"Accounts\""), {},
                [&run](const RowReader& row) {
                    if (row.type(0) == ValueType::Integer) {
                        run.highestId = row.integer(0);
                    }
                });
    file.rewind();
    AccountFileCheck check(file);
    AccountFileReader reader(file, scan.encoding());
    reader.setInspector(check.inspector());
    std::vector<Pending> batch;
    batch.reserve(kBatchSize);
    qsizetype index = 0;
    while (const auto section = reader.next()) {
        const bool later = scan.superseded(index++);
        const QStringList unwritable = later ? QStringList() : unwritableColumns(*section);
        if (later) {
            result.merged.push_back({section->name, section->line,
                                     QStringLiteral("The file names the account again later; "
                                                    "the later section was stored.")});
        } else if (!unwritable.isEmpty()) {
            result.skipped.push_back(
                {section->name, section->line,
                 QStringLiteral("%1 would hold text that an account file cannot carry (a "
                                "character outside the Windows-1252 code page, a line break or "
                                "control character).")
                     .arg(unwritable.join(QStringLiteral(", ")))});
        } else {
            try {
                Pending account = prepare(*section);
                if (isPlainName(account.name)) {
                    batch.push_back(std::move(account));
                    if (batch.size() >= kBatchSize) {
                        storeBatch(batch, run, result);
                    }
                } else {
                    // Stored in its place in the file, after the sections before it.
                    storeBatch(batch, run, result);
                    storeOne(account, run, result);
                }
            } catch (const DatabaseError& error) {
                if (!m_db->refusedValuesOnly(error)) {
                    throw;
                }
                result.skipped.push_back({section->name, section->line, error.message()});
            }
        }
        if (m_progress && !m_progress(reader.position(), reader.size())) {
            result.cancelled = true;
            return result; // the transaction rolls back
        }
    }
    storeBatch(batch, run, result);
    if (check.bytes() != scan.bytes() || check.checksum() != scan.checksum()) {
        throw ExchangeError(QStringLiteral("%1 changed while it was imported, so the import was "
                                           "rolled back; nothing was changed. Import it again "
                                           "once it is complete.")
                                .arg(file.shownName()));
    }
    for (const qsizetype line : reader.emptyNameLines()) {
        result.skipped.push_back({QString(), line, QStringLiteral("The section has no name.")});
    }
    std::stable_sort(
        result.skipped.begin(), result.skipped.end(),
        [](const SkippedAccount& a, const SkippedAccount& b) { return a.line < b.line; });
    if (result.stored == 0) {
        QStringList lines;
        lines << QStringLiteral("None of the %1 accounts the file names could be stored, so the "
                                "import was rolled back; nothing was changed:")
                     .arg(result.skipped.size());
        lines << listedAccounts(result.skipped);
        throw ExchangeError(lines.join(QStringLiteral("\r\n")));
    }
    // The accounts the import did not store end Inactive: every account it
    // stored is at least Active. Counted, and for a dry run named.
    markUnstoredInactive(run);
    const QString inactive = QStringLiteral(" FROM Accounts WHERE ustatus = ?");
    const QVariantList none{QVariant(AccountStatus::Inactive)};
    if (m_dryRun) {
        m_db->query(QStringLiteral("SELECT ID, Username") + inactive, none,
                    [&](const RowReader& row) {
                        result.inactiveNames
                            << QStringLiteral("ID %1 (%2)")
                                   .arg(QString::number(row.integer(0)), row.value(1).toString());
                    });
        result.markedInactive = result.inactiveNames.size();
    } else {
        m_db->query(QStringLiteral("SELECT COUNT(*)") + inactive, none,
                    [&](const RowReader& row) { result.markedInactive = row.integer(0); });
        recorder->finish();
        transaction.commit();
        if (copy) {
            if (copy->place()) {
                result.copyPath = copy->path();
            } else {
                result.copyFailure =
                    QStringLiteral("The copy of the database from before the "
                                   "import could not be put in %1: %2. The "
                                   "import itself is stored.")
                        .arg(QDir::toNativeSeparators(copy->path()), copy->errorText());
            }
        }
    }
    return result;
}

AccountImporter::Pending AccountImporter::prepare(const AccountSection& section) const
{
    const Database& db = *m_db;
    Pending account;
    account.name = section.name;
    account.line = section.line;
    // Each value converted to the column's kind as any write through a record
    // set would be (a refusal names the column and the value).
    const auto assign = [&](QStringView column, const QVariant& value) {
        const int index = db.columnIndex(column);
        account.values.emplace_back(index, db.convertForColumn(index, value));
    };
    const QString password = section.password.value_or(QString());
    assign(u"Password", password.isEmpty() ? QStringLiteral(" ") : password);
    const QString email = emailOf(section);
    if (!email.isEmpty()) {
        assign(u"Email", email);
    }
    if (section.jailed) {
        account.status |= AccountStatus::Jailed;
    }
    if (section.blocked) {
        account.status |= AccountStatus::Blocked;
    }
    if (const std::optional<QVariant> plevel = plevelValue(section.plevel)) {
        assign(u"plevel", *plevel);
        if (const auto refusal =
                levelRefusal(account.values.back().second, section.plevel.value_or(QString()))) {
            throw DatabaseError(DatabaseError::Code::ConversionRefused, *refusal);
        }
    }
    const std::pair<const char16_t*, std::optional<QVariant>> given[] = {
        {u"LastConnectDate", dateValue(section.lastConnectDate)},
        {u"TotalConnectTime", columnValue(section.totalConnectTime, 0)},
        {u"LastIP", unknownWhenMissing(section.lastIP)},
        {u"Lang", unknownWhenMissing(section.lang)},
    };
    for (const auto& [column, value] : given) {
        if (value) {
            assign(QStringView(column), *value);
        }
    }
    return account;
}

void AccountImporter::addWrite(const Pending& account, const std::optional<qint64>& id,
                               const QVariant& storedName, const QVariant& storedStatus,
                               std::vector<Database::RowWrite>& writes) const
{
    const Database& db = *m_db;
    Database::RowWrite write;
    write.id = id;
    // The name takes the file's spelling; a name written as it stands is left
    // alone, which spares the index on names an update of its entry.
    if (!id || storedName.typeId() != QMetaType::QString || storedName.toString() != account.name) {
        const int column = db.columnIndex(u"Username");
        write.values.emplace_back(column, db.convertForColumn(column, account.name));
    }
    write.values.insert(write.values.end(), account.values.begin(), account.values.end());
    // A status other than Active replaces the row's; Active is added to the
    // status an earlier section of this run gave the row (storedStatus, Null
    // for a row no section stored yet).
    int status = account.status;
    if (status == AccountStatus::Active && id && !storedStatus.isNull()) {
        status |= storedStatus.toInt();
    }
    const int column = db.columnIndex(u"ustatus");
    write.values.emplace_back(column, db.convertForColumn(column, status));
    writes.push_back(std::move(write));
}

void AccountImporter::count(const Pending& account, const std::optional<qint64>& id,
                            ImportResult& result) const
{
    ++(id ? result.updated : result.created);
    ++result.stored;
    if (m_dryRun) {
        if (id) {
            result.updatedNames
                << QStringLiteral("ID %1 (%2)").arg(QString::number(*id), account.name);
        } else {
            result.createdNames << account.name;
        }
    }
}

void AccountImporter::storeBatch(std::vector<Pending>& batch, Run& run, ImportResult& result)
{
    if (batch.empty()) {
        return;
    }
    Database& db = *m_db;
    // The accounts of the batch's names, by the database's comparison; each
    // found account is matched to its section by the import's (the same for
    // plain names).
    struct Found
    {
        qint64 id = 0;
        QVariant status;
        QVariant name;
        QVariantList values; // every column, in the order of columns()
    };
    constexpr int kFirstColumn = 3; // after ID, ustatus and Username
    std::vector<std::optional<Found>> found(batch.size());
    QHash<QString, std::size_t> byKey;
    QStringList names;
    for (std::size_t i = 0; i < batch.size(); ++i) {
        byKey.insert(nameKey(batch[i].name), i);
        names << batch[i].name;
    }
    bool oneByOne = false;
    db.accountsNamed(
        names,
        [&](const RowReader& row) {
            const QVariant name = row.value(2);
            const auto at = byKey.constFind(nameKey(name.toString()));
            // An account no section explains, or a second account for one
            // section (a table that allows twins): the database decides alone.
            if (at == byKey.constEnd() || found[*at]) {
                oneByOne = true;
                return;
            }
            Found account{row.integer(0), row.value(1), name, {}};
            account.values.reserve(row.columnCount() - kFirstColumn);
            for (int c = kFirstColumn; c < row.columnCount(); ++c) {
                account.values << row.value(c);
            }
            found[*at] = std::move(account);
        },
        Database::NamedRows::Whole);
    if (!oneByOne) {
        std::vector<Database::RowWrite> writes;
        writes.reserve(batch.size());
        for (std::size_t i = 0; i < batch.size(); ++i) {
            if (!found[i]) {
                addWrite(batch[i], std::nullopt, QVariant(), QVariant(), writes);
                continue;
            }
            const Found& account = *found[i];
            addWrite(batch[i], account.id, account.name,
                     run.storedBefore(account.id) ? account.status : QVariant(), writes);
            // A row that holds every value already is left as it is.
            const bool same = std::all_of(
                writes.back().values.begin(), writes.back().values.end(), [&](const auto& value) {
                    return value.first >= 0 && value.first < account.values.size() &&
                           sameStored(account.values[value.first], value.second);
                });
            if (same) {
                writes.pop_back();
            }
        }
        // A value the database refuses fails the whole batch: it is undone and
        // its sections stored one at a time, to skip the refused ones alone.
        try {
            Transaction batchWrite(db);
            run.write(db, writes);
            batchWrite.commit();
        } catch (const DatabaseError& error) {
            if (!db.refusedValuesOnly(error)) {
                throw;
            }
            oneByOne = true;
        }
    }
    if (oneByOne) {
        for (const Pending& account : batch) {
            try {
                storeOne(account, run, result);
            } catch (const DatabaseError& error) {
                if (!db.refusedValuesOnly(error)) {
                    throw;
                }
                result.skipped.push_back({account.name, account.line, error.message()});
            }
        }
    } else {
        for (std::size_t i = 0; i < batch.size(); ++i) {
            if (found[i]) {
                run.stored.insert(found[i]->id);
            }
            count(batch[i], found[i] ? std::optional<qint64>(found[i]->id) : std::nullopt, result);
        }
    }
    batch.clear();
}

void AccountImporter::storeOne(const Pending& account, Run& run, ImportResult& result)
{
    Database& db = *m_db;
    // The first account of that name, by the database's own comparison of names
    // (the index on Username makes this a lookup).
    std::optional<qint64> id;
    QVariant storedStatus;
    QVariant storedName;
    db.accountsNamed({account.name}, [&](const RowReader& row) {
        if (!id) {
            id = row.integer(0);
            storedStatus = row.value(1);
            storedName = row.value(2);
        }
    });
    std::vector<Database::RowWrite> writes;
    addWrite(account, id, storedName, id && run.storedBefore(*id) ? storedStatus : QVariant(),
             writes);
    run.write(db, writes);
    if (id) {
        run.stored.insert(*id);
    }
    count(account, id, result);
}

void AccountImporter::markUnstoredInactive(Run& run)
{
    if (!run.highestId) {
        return; // every account there is, the import stored
    }
    Database& db = *m_db;
    std::vector<qint64> unstored;
    db.query(QStringLiteral("SELECT \"ID\" FROM \"Accounts\" WHERE \"ID\" <= ? AND "
                            "(\"ustatus\" IS NULL OR \"ustatus\" <> ?)"),
             {QVariant::fromValue<qlonglong>(*run.highestId), QVariant(AccountStatus::Inactive)},
             [&](const RowReader& row) {
                 const qint64 id = row.integer(0);
                 if (!run.stored.contains(id)) {
                     unstored.push_back(id);
                 }
             });
    const int column = db.columnIndex(u"ustatus");
    const QVariant inactive = db.convertForColumn(column, AccountStatus::Inactive);
    std::vector<Database::RowWrite> writes;
    for (std::size_t i = 0; i < unstored.size(); ++i) {
        writes.push_back({unstored[i], {{column, inactive}}});
        if (writes.size() == kBatchSize || i + 1 == unstored.size()) {
            run.write(db, writes);
            writes.clear();
        }
    }
}

QStringList listedAccounts(const std::vector<SkippedAccount>& accounts, std::size_t limit)
{
    QStringList lines;
    for (std::size_t i = 0; i < accounts.size() && i < limit; ++i) {
        const SkippedAccount& account = accounts[i];
        lines << QStringLiteral("%1 (line %2): %3")
                     .arg(account.name, QString::number(account.line), account.reason);
    }
    if (accounts.size() > limit) {
        lines << QStringLiteral("... and %1 more.").arg(accounts.size() - limit);
    }
    return lines;
}

} // namespace brackwen

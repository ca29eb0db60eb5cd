/*
 * Copies the rows of an Access table Accounts into an account database, converting each value to
 * the kind its account column takes. The constructor maps each account column to a source column
 * and refuses a table that lacks one. run reads row after row, converts through toInteger, toDate
 * or toText, and refuses a row on a conversion failure, a missing or repeated name, or a repeated
 * ID. It batches the other rows into writes inside one transaction that commits only after the
 * last row. dryRun does the same with no target and writes nothing. copyIntoNewFile builds a new
 * database under a hidden temporary name and links it into place. accessReportLines turns the
 * resulting report into lines of text.
 */
#include "exchange/AccessCopier.h"

#include "data/Database.h"
#include "data/DatabaseError.h"
#include "data/access/AccessReader.h"
#include "exchange/ExchangeError.h"
#include "history/AccountHistory.h"
#include "model/DateForms.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QRandomGenerator>
#include <QSet>
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <unistd.h>

namespace brackwen {

namespace {

// Rows handed to the target at once.
constexpr std::size_t kRowsPerWrite = 500;
// The most values a file database binds to one statement.
constexpr int kMostBoundValues = 999;

QString quotedPath(const QString& path)
{
    return u'"' + QDir::toNativeSeparators(path) + u'"';
}

// One value on its way to its column: the value, or why it is refused.
struct Outcome
{
    QVariant value;
    QString refusal;
    // A default Outcome has a null value, no refusal and converted false. This is what a Null
    // source value gives, so Nulls are neither refused nor counted as converted.
    bool converted = false;
};

Outcome refused(const QString& why)
{
    Outcome outcome;
    outcome.refusal = why;
    return outcome;
}

Outcome changed(QVariant value)
{
    Outcome outcome;
    outcome.value = std::move(value);
    outcome.converted = true;
    return outcome;
}

// Money is held in ten-thousandths, so 125000 shows as 12.5. For Other, the text field holds the
// name of the value's type.
QString shown(const AccessValue& value)
{
    switch (value.kind) {
    case AccessValue::Kind::Text:
        return u'"' + value.text + u'"';
    case AccessValue::Kind::Real:
    case AccessValue::Kind::Date:
        return QString::number(value.real, 'g', QLocale::FloatingPointShortest);
    case AccessValue::Kind::Money:
        return QString::number(double(value.integer) / 10000.0, 'g', 19);
    case AccessValue::Kind::Boolean:
        return value.integer ? QStringLiteral("Yes") : QStringLiteral("No");
    case AccessValue::Kind::Integer:
        return QString::number(value.integer);
    case AccessValue::Kind::Null:
        return QStringLiteral("Null");
    case AccessValue::Kind::Other:
        break;
    }
    return QStringLiteral("a value of type %1").arg(value.text);
}

// Money in ten-thousandths as exact decimal text: "12.5", "-3".
QString moneyText(qint64 units)
{
    const bool negative = units < 0;
    // The magnitude is negated in unsigned arithmetic, so even the most negative qint64 gets its
    // magnitude without signed overflow.
    const quint64 magnitude = negative ? quint64(0) - quint64(units) : quint64(units);
    // Example: 125000 gives whole part 12 and fraction "2500", chopped to "25", so "12.5" results.
    // -30000 gives "3" and fraction "0000", chopped to nothing, so "-3" results.
    QString text = QString::number(magnitude / 10000);
    QString fraction = QStringLiteral("%1").arg(magnitude % 10000, 4, 10, QLatin1Char('0'));
    while (fraction.endsWith(u'0')) {
        fraction.chop(1);
    }
    if (!fraction.isEmpty()) {
        text += u'.' + fraction;
    }
    return negative ? u'-' + text : text;
}

Outcome toInteger(const AccessValue& value)
{
    switch (value.kind) {
    case AccessValue::Kind::Null:
        return {};
    case AccessValue::Kind::Integer:
        // A value that already is an integer passes as it is and is not counted as converted.
        return {QVariant::fromValue<qlonglong>(value.integer), {}, false};
    case AccessValue::Kind::Boolean:
        return changed(QVariant::fromValue<qlonglong>(value.integer));
    case AccessValue::Kind::Money:
        // Only a whole amount converts. 50000 gives 5, while 12345 is refused as "1.2345 is not a
        // whole number".
        if (value.integer % 10000 == 0) {
            return changed(QVariant::fromValue<qlonglong>(value.integer / 10000));
        }
        return refused(QStringLiteral("%1 is not a whole number").arg(moneyText(value.integer)));
    case AccessValue::Kind::Real:
        // The bound keeps the cast to qlonglong within its range of about ±9.22e18. NaN, infinity
        // and fractions are refused.
        if (std::isfinite(value.real) && value.real == std::trunc(value.real) &&
            std::fabs(value.real) < 9.2e18) {
            return changed(QVariant::fromValue<qlonglong>(qlonglong(value.real)));
        }
        return refused(QStringLiteral("%1 is not a whole number").arg(shown(value)));
    case AccessValue::Kind::Text: {
        const QString text = value.text.trimmed();
        // Blank text becomes Null but counts as a converted value.
        if (text.isEmpty()) {
            return changed(QVariant());
        }
        bool ok = false;
        // The text is trimmed first, so " 42 " reads as 42. Anything that is not a whole decimal
        // number in range fails.
        const qlonglong number = text.toLongLong(&ok);
        if (ok) {
            return changed(QVariant::fromValue(number));
        }
        return refused(QStringLiteral("the text %1 is not a whole number").arg(shown(value)));
    }
    case AccessValue::Kind::Date:
        return refused(QStringLiteral("a date is not a number"));
    case AccessValue::Kind::Other:
        break;
    }
    return refused(QStringLiteral("a value of type %1 cannot be read").arg(value.text));
}

Outcome toDate(const AccessValue& value, const QLocale& locale)
{
    // A date returned by dateOfAccessDays is kept. A day count that gives no date is refused,
    // showing the source value.
    const auto fromDays = [&](double days, bool converted) {
        if (const auto date = dateOfAccessDays(days)) {
            Outcome outcome{*date, {}, converted};
            return outcome;
        }
        return refused(QStringLiteral("%1 is no date").arg(shown(value)));
    };
    switch (value.kind) {
    case AccessValue::Kind::Null:
        return {};
    case AccessValue::Kind::Date:
        // A stored Access date is not counted as converted; numbers read as day counts are.
        return fromDays(value.real, false);
    case AccessValue::Kind::Real:
        return fromDays(value.real, true);
    case AccessValue::Kind::Integer:
        return fromDays(double(value.integer), true);
    case AccessValue::Kind::Text: {
        const QString text = value.text.trimmed();
        if (text.isEmpty()) {
            return changed(QVariant());
        }
        // The text "0" is read as day 0 of the Access day count, as the number 0 would be, rather
        // than through readDateText.
        if (text == u"0") {
            return fromDays(0, true);
        }
        // Other text is read in the forms readDateText accepts under the copier's locale.
        if (const auto date = readDateText(text, locale)) {
            return changed(*date);
        }
        return refused(QStringLiteral("the text %1 is not a date in a form this program reads")
                           .arg(shown(value)));
    }
    case AccessValue::Kind::Boolean:
    case AccessValue::Kind::Money:
        return refused(QStringLiteral("%1 is no date").arg(shown(value)));
    case AccessValue::Kind::Other:
        break;
    }
    return refused(QStringLiteral("a value of type %1 cannot be read").arg(value.text));
}

Outcome toText(const AccessValue& value)
{
    switch (value.kind) {
    case AccessValue::Kind::Null:
        return {};
    case AccessValue::Kind::Text:
        // Text is the one kind that passes unchanged into a text column.
        return {value.text, {}, false};
    case AccessValue::Kind::Integer:
        return changed(QString::number(value.integer));
    case AccessValue::Kind::Money:
        return changed(moneyText(value.integer));
    case AccessValue::Kind::Real:
        if (!std::isfinite(value.real)) {
            return refused(QStringLiteral("%1 is not a number").arg(shown(value)));
        }
        // This is the shortest decimal text that reads back as the same double.
        return changed(QString::number(value.real, 'g', QLocale::FloatingPointShortest));
    case AccessValue::Kind::Boolean:
        return changed(value.integer ? QStringLiteral("Yes") : QStringLiteral("No"));
    case AccessValue::Kind::Date:
        // A date put into a text column is stored in the database's own date text form.
        if (const auto date = dateOfAccessDays(value.real)) {
            return changed(storedDateText(*date));
        }
        return refused(QStringLiteral("%1 is no date").arg(shown(value)));
    case AccessValue::Kind::Other:
        break;
    }
    return refused(QStringLiteral("a value of type %1 cannot be read").arg(value.text));
}

// Names compared as the account database's index compares them: the letters
// A to Z without regard to case.
QString foldedName(const QString& name)
{
    // Only ASCII letters are folded, so "JÖRG" and "jörg" stay two names, while "Jörg" and "JÖRG"
    // do not.
    QString folded = name;
    for (QChar& c : folded) {
        if (c >= u'A' && c <= u'Z') {
            c = QChar(c.unicode() + 32);
        }
    }
    return folded;
}

qint64 accountCount(Database& db)
{
    // The query yields one row, the count; it is 0 if no row is handed over.
    qint64 count = 0;
    db.query(QStringLiteral("SELECT COUNT(*) FROM Accounts"), {},
             [&count](const RowReader& row) { count = row.integer(0); });
    return count;
}

void removeDatabaseFile(const QString& path)
{
    // The file goes, along with the journal, write-ahead log and shared-memory files SQLite may
    // keep beside it. Files that do not exist are skipped.
    for (const char* suffix : {"", "-journal", "-wal", "-shm"}) {
        QFile::remove(path + QString::fromLatin1(suffix));
    }
}

} // namespace

AccessCopier::AccessCopier(AccessReader& reader) : m_reader(reader)
{
    // -1 marks an account column with no source column yet.
    m_source.fill(-1);
    const std::vector<AccessColumn>& columns = reader.columns();
    for (int i = 0; i < int(columns.size()); ++i) {
        const std::optional<AccountColumn> column = columnByName(columns[std::size_t(i)].name);
        // The first source column whose name maps to an account column is used. A later column
        // mapping to the same one, and a column mapping to none, are listed as left behind.
        if (column && m_source[std::size_t(*column)] < 0) {
            m_source[std::size_t(*column)] = i;
        } else {
            m_leftBehind << columns[std::size_t(i)].name;
        }
    }
    QStringList missing;
    for (const ColumnSpec& entry : accountColumns()) {
        if (m_source[std::size_t(entry.column)] < 0) {
            missing << QString::fromLatin1(entry.name);
        }
    }
    // Any missing account column stops the copy before a row is read. The message uses the plural
    // only for two or more columns.
    if (!missing.isEmpty()) {
        throw ExchangeError(
            QStringLiteral("The table Accounts of the Access file %1 lacks the column%2 %3; "
                           "nothing was brought over. Add %4 in Access (an empty column will "
                           "do) and bring it over again.")
                .arg(quotedPath(reader.path()),
                     missing.size() > 1 ? QStringLiteral("s") : QString(),
                     missing.join(QStringLiteral(", ")),
                     missing.size() > 1 ? QStringLiteral("them") : QStringLiteral("it")));
    }
}

AccessCopyReport AccessCopier::dryRun()
{
    // With no target, every row is converted and checked and the report is the same, but nothing
    // is written and no transaction is opened.
    return run(nullptr, false);
}

AccessCopyReport AccessCopier::copyInto(Database& target, bool replace)
{
    return run(&target, replace);
}

AccessCopyReport AccessCopier::copyIntoNewFile(const QString& path,
                                               const std::optional<QString>& password)
{
    // QFileInfo::exists follows links, so a link to nothing would pass it; the isSymLink test
    // refuses that too.
    if (QFileInfo::exists(path) || QFileInfo(path).isSymLink()) {
        throw ExchangeError(
            QStringLiteral("%1 exists already; nothing was brought over. Name a new file.")
                .arg(quotedPath(path)));
    }
    const QFileInfo info(path);
    // The staged file is hidden and kept in the folder of path, so the link at the end stays on
    // one file system. The random part keeps two copies from meeting; "accounts.db" becomes
    // ".accounts.db.partial-" plus 8 hex digits.
    const QString staged = info.dir().filePath(
        QStringLiteral(".%1.partial-%2")
            .arg(info.fileName())
            .arg(QRandomGenerator::system()->generate(), 8, 16, QLatin1Char('0')));
    AccessCopyReport report;
    try {
        AccountHistory::createDatabase(staged, password);
        std::shared_ptr<Database> db = Database::open(staged, password);
        report = run(db.get(), false);
        // The connection closes here, before the file is linked into place.
        db.reset();
    } catch (...) {
        // Any failure while building, creating or copying leaves no staged file behind before it
        // is rethrown.
        removeDatabaseFile(staged);
        throw;
    }
    // A cancelled run has rolled back its transaction. The staged file is dropped, so nothing
    // appears at path.
    if (report.cancelled) {
        removeDatabaseFile(staged);
        return report;
    }
    // Into place only if nothing took the name meanwhile: a link fails when
    // the name exists.
    const QByteArray from = QFile::encodeName(staged);
    const QByteArray to = QFile::encodeName(path);
    // Unlike rename, link fails with EEXIST when the name is taken, so a file made at path in the
    // meantime is kept. After success, the staged name is removed and the database stays only at
    // path.
    if (::link(from.constData(), to.constData()) != 0) {
        const int error = errno;
        removeDatabaseFile(staged);
        throw ExchangeError(QStringLiteral("The new database cannot be put in place at %1: %2; "
                                           "nothing was brought over.")
                                .arg(quotedPath(path), QString::fromLocal8Bit(strerror(error))));
    }
    ::unlink(from.constData());
    return report;
}

AccessCopyReport AccessCopier::run(Database* target, bool replace)
{
    AccessCopyReport report;
    report.leftBehind = m_leftBehind;
    // This is only the count the reader reports. Progress uses the larger of it and the rows read,
    // so the total never falls below the rows read.
    const qint64 total = m_reader.rowCount();

    // The place of each account column in the target.
    std::array<int, kAccountColumnCount> targetIndex{};
    // -1 marks an account column the target lacks. Its values are converted and checked but not
    // written.
    targetIndex.fill(-1);
    std::optional<Transaction> transaction;
    if (target) {
        for (const ColumnSpec& entry : accountColumns()) {
            targetIndex[std::size_t(entry.column)] =
                target->columnIndex(QString::fromLatin1(entry.name));
        }
        // The transaction begins before the count and the delete, so the delete and every insert
        // commit or roll back together. Leaving run by a throw or a return leaves nothing changed.
        transaction.emplace(*target);
        const qint64 held = accountCount(*target);
        if (held > 0) {
            // Accounts already held are replaced only on request; otherwise the copy is refused
            // before any row is read.
            if (!replace) {
                throw ExchangeError(
                    QStringLiteral("%1 already holds %2 accounts; nothing was brought over. Give "
                                   "--replace to replace them with the accounts of %3.")
                        .arg(quotedPath(target->name()))
                        .arg(held)
                        .arg(quotedPath(m_reader.path())));
            }
            target->execute(QStringLiteral("DELETE FROM Accounts"));
        }
    }

    const int idColumn = m_source[std::size_t(AccountColumn::ID)];
    const int nameColumn = m_source[std::size_t(AccountColumn::Username)];
    // The keys are folded names, so names that differ only in ASCII case meet here.
    QHash<QString, qint64> names; // folded name -> ID of the account that has it
    QSet<qint64> ids;
    std::vector<Database::RowWrite> batch;
    batch.reserve(kRowsPerWrite);
    const auto flush = [&] {
        // A target without a file takes the rows through writeRows. A file takes multi-row INSERT
        // statements instead.
        if (target && !batch.empty() && !target->file()) {
            target->writeRows(batch);
        } else if (target && !batch.empty()) {
            // A file takes many rows by one INSERT of at most 999 values:
            // fewer statements to step than one a row.
            const int width = int(batch.front().values.size());
            QStringList columnNames;
            for (const auto& [index, value] : batch.front().values) {
                columnNames << Database::quotedIdentifier(
                    target->columns()[std::size_t(index)].name);
            }
            // Example: 12 columns allow 999 / 12 = 83 rows a statement, so a batch of 500 rows
            // takes 6 statements of 83 rows and one of 2.
            const std::size_t perStatement = std::size_t(std::max(1, kMostBoundValues / width));
            // For a width of 3, this gives "(?, ?, ?)", repeated once per row of the statement.
            const QString group =
                u'(' + QStringLiteral("?, ").repeated(width - 1) + QStringLiteral("?)");
            for (std::size_t at = 0; at < batch.size(); at += perStatement) {
                const std::size_t rows = std::min(perStatement, batch.size() - at);
                QVariantList bound;
                bound.reserve(qsizetype(rows) * width);
                for (std::size_t r = at; r < at + rows; ++r) {
                    for (auto& entry : batch[r].values) {
                        // Values are moved out of the batch, which is cleared right after.
                        bound << std::move(entry.second);
                    }
                }
                QStringList groups;
                for (std::size_t r = 0; r < rows; ++r) {
                    groups << group;
                }
                target->execute(QStringLiteral("INSERT INTO Accounts (%1) VALUES %2")
                                    .arg(columnNames.join(QStringLiteral(", ")),
                                         groups.join(QStringLiteral(", "))),
                                bound);
            }
        }
        batch.clear();
    };

    std::vector<AccessValue> values;
    while (m_reader.next(values)) {
        ++report.read;
        const AccessValue& rawId = values[std::size_t(idColumn)];
        const AccessValue& rawName = values[std::size_t(nameColumn)];
        AccessRefusal refusal;
        // The ID and name shown in a refusal are the raw source values. Null shows as "(none)",
        // and text and integers show without quotes.
        refusal.id =
            rawId.kind == AccessValue::Kind::Null ? QStringLiteral("(none)") : shown(rawId);
        if (rawId.kind == AccessValue::Kind::Text || rawId.kind == AccessValue::Kind::Integer) {
            refusal.id =
                rawId.kind == AccessValue::Kind::Text ? rawId.text : QString::number(rawId.integer);
        }
        refusal.name = rawName.kind == AccessValue::Kind::Null ? QString() : shown(rawName);
        if (rawName.kind == AccessValue::Kind::Text) {
            refusal.name = rawName.text;
        }

        Database::RowWrite write;
        write.values.reserve(kAccountColumnCount);
        qint64 converted = 0;
        qint64 emptied = 0;
        std::optional<qint64> id;
        QString name;
        bool nameNull = false;
        // The first refused column ends the row, so later columns are neither converted nor
        // checked.
        for (const ColumnSpec& entry : accountColumns()) {
            const AccessValue& value = values[std::size_t(m_source[std::size_t(entry.column)])];
            Outcome outcome;
            switch (entry.kind) {
            case ColumnKind::Integer:
                outcome = toInteger(value);
                break;
            case ColumnKind::Date:
                outcome = toDate(value, m_locale);
                break;
            case ColumnKind::Text:
            case ColumnKind::Real:
                outcome = toText(value);
                break;
            }
            if (!outcome.refusal.isEmpty()) {
                refusal.column = QString::fromLatin1(entry.name);
                refusal.reason = outcome.refusal;
                break;
            }
            converted += outcome.converted ? 1 : 0;
            // The old import's placeholders for values the server had not
            // given: stored empty, as the import stores them now.
            const bool placeholder =
                ((entry.column == AccountColumn::LastIP || entry.column == AccountColumn::Lang) &&
                 outcome.value.typeId() == QMetaType::QString &&
                 outcome.value.toString() == u"0") ||
                (entry.column == AccountColumn::LastConnectDate &&
                 outcome.value.typeId() == QMetaType::QDateTime &&
                 outcome.value.toDateTime() == QDateTime(kDateSerialEpoch, QTime(0, 0), Qt::UTC));
            // Such a placeholder is stored as Null and counted as emptied. It can also have been
            // counted as converted above.
            if (placeholder) {
                outcome.value = QVariant();
                ++emptied;
            }
            if (entry.column == AccountColumn::ID) {
                // A row with no ID is refused here, so a row that reaches the checks below has an
                // ID.
                if (outcome.value.isNull()) {
                    refusal.reason = QStringLiteral("the account has no ID");
                    break;
                }
                id = outcome.value.toLongLong();
            }
            if (entry.column == AccountColumn::Username) {
                nameNull = outcome.value.isNull();
                name = outcome.value.toString();
            }
            const int index = targetIndex[std::size_t(entry.column)];
            if (target && index >= 0) {
                try {
                    // The target may still refuse the converted value. Its DatabaseError message
                    // becomes the refusal of this column.
                    write.values.emplace_back(index,
                                              target->convertForColumn(index, outcome.value));
                } catch (const DatabaseError& error) {
                    refusal.column = QString::fromLatin1(entry.name);
                    refusal.reason = error.message();
                    break;
                }
            }
        }
        // The row-wide checks run in order: a Null name, an empty name, a name already taken after
        // folding, then an ID already taken.
        if (refusal.reason.isEmpty()) {
            if (nameNull) {
                refusal.reason = QStringLiteral("the account has no name (Null)");
            } else if (name.isEmpty()) {
                refusal.reason = QStringLiteral("the account's name is empty");
            } else if (const auto twin = names.constFind(foldedName(name)); twin != names.cend()) {
                refusal.reason = QStringLiteral("the name is that of the account with ID %1 "
                                                "(names differing only in case are one name)")
                                     .arg(*twin);
            } else if (ids.contains(*id)) {
                refusal.reason = QStringLiteral("the ID is that of an earlier account");
            }
        }
        if (!refusal.reason.isEmpty()) {
            report.refused.push_back(refusal);
        } else {
            // Only copied rows claim their name and ID, so a refused row blocks no later row.
            names.insert(foldedName(name), *id);
            ids.insert(*id);
            report.converted += converted;
            report.emptied += emptied;
            ++report.copied;
            if (target) {
                batch.push_back(std::move(write));
                // A batch is written once it holds 500 rows, so memory stays bounded however long
                // the table is.
                if (batch.size() >= kRowsPerWrite) {
                    flush();
                }
            }
        }
        // A progress callback returning false cancels the copy. The counts so far are returned and
        // nothing stays written.
        if (m_progress && !m_progress(report.read, std::max(total, report.read))) {
            report.cancelled = true;
            return report; // the transaction rolls back
        }
    }
    // A table with no rows is an error, even in a dry run. A table whose rows were all refused is
    // not an error.
    if (report.read == 0) {
        throw ExchangeError(QStringLiteral("The table Accounts of the Access file %1 holds no "
                                           "accounts; nothing was brought over.")
                                .arg(quotedPath(m_reader.path())));
    }
    if (target) {
        // The last partial batch is written and the copy recorded in the history, both inside the
        // transaction, before the single commit.
        flush();
        AccountHistory::recordCopy(
            *target, QDir::toNativeSeparators(QFileInfo(m_reader.path()).absoluteFilePath()),
            report.copied);
        transaction->commit();
    }
    return report;
}

// Builds a summary line first, then up to listed refusals, then a count of those not listed, then
// the columns left behind. For example, 120 refusals with listed 20 give 20 refusal lines and "...
// and 100 more accounts refused.".
QStringList accessReportLines(const AccessCopyReport& report, bool dryRun, std::size_t listed)
{
    QStringList lines;
    lines << QStringLiteral("%1 %2 of %3 accounts; %4 values converted; %5 placeholders stored "
                            "empty; %6 accounts refused.")
                 .arg(dryRun ? QStringLiteral("Would bring over") : QStringLiteral("Brought over"))
                 .arg(report.copied)
                 .arg(report.read)
                 .arg(report.converted)
                 .arg(report.emptied)
                 .arg(report.refused.size());
    for (std::size_t i = 0; i < report.refused.size() && i < listed; ++i) {
        const AccessRefusal& refusal = report.refused[i];
        QString account = QStringLiteral("ID %1").arg(refusal.id);
        if (!refusal.name.isEmpty()) {
            account += QStringLiteral(" (\"%1\")").arg(refusal.name);
        }
        // A refusal without a column concerns the whole account, such as its name or ID.
        lines << (refusal.column.isEmpty()
                      ? QStringLiteral("Refused: account %1: %2.").arg(account, refusal.reason)
                      : QStringLiteral("Refused: account %1, column %2: %3.")
                            .arg(account, refusal.column, refusal.reason));
    }
    if (report.refused.size() > listed) {
        lines << QStringLiteral("... and %1 more accounts refused.")
                     .arg(report.refused.size() - listed);
    }
    if (!report.leftBehind.isEmpty()) {
        lines << QStringLiteral("Columns left behind (not account columns): %1.")
                     .arg(report.leftBehind.join(QStringLiteral(", ")));
    }
    return lines;
}

} // namespace brackwen

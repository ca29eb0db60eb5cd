#include "exchange/AccountImporter.h"

#include "data/Database.h"
#include "data/DatabaseError.h"
#include "exchange/AccountFileReader.h"
#include "exchange/AccountFileText.h"
#include "exchange/ExchangeError.h"
#include "model/AccountStatus.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>

namespace brackwen {

namespace {

// Larger files are refused rather than read into memory: a server's account
// file holds a few hundred bytes per account.
constexpr qint64 kLargestFile = qint64(1) << 30;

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

std::optional<QVariant> dateValue(const std::optional<QString>& text)
{
    if (text) {
        if (const auto date = serverDate(*text)) {
            return QVariant(*date);
        }
    }
    return columnValue(text, 0);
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

// Whether a failed write refused only the values of one account, so that the
// import can pass over it: a value the column conversion refuses, or a write
// the database turned down for its values (a constraint, a size) while the
// transaction stays open. A write that failed for another reason (disk full,
// I/O error, a lock, a missing right) stops the import.
bool refusesValuesOnly(const DatabaseError& error)
{
    return error.code() == DatabaseError::Code::ConversionRefused ||
           error.code() == DatabaseError::Code::ValueRefused;
}

QString shown(const QString& path)
{
    return QDir::toNativeSeparators(path);
}

} // namespace

AccountImporter::AccountImporter(std::shared_ptr<Database> db) : m_db(std::move(db)) {}

QByteArray AccountImporter::readAccountFile(const QString& path)
{
    const QFileInfo info(path);
    if (!info.exists()) {
        throw ExchangeError(
            QStringLiteral("The account file \"%1\" does not exist.").arg(shown(path)));
    }
    if (info.isDir()) {
        throw ExchangeError(
            QStringLiteral("\"%1\" is a folder, not an account file.").arg(shown(path)));
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        throw ExchangeError(QStringLiteral("The account file \"%1\" cannot be read: %2")
                                .arg(shown(path), file.errorString()));
    }
    if (file.size() > kLargestFile) {
        throw ExchangeError(
            QStringLiteral("\"%1\" is too large to be an account file.").arg(shown(path)));
    }
    QByteArray content = file.readAll();
    if (file.error() != QFileDevice::NoError) {
        throw ExchangeError(QStringLiteral("The account file \"%1\" cannot be read: %2")
                                .arg(shown(path), file.errorString()));
    }
    const qsizetype bad = findNonTextByte(content.constData(), content.size());
    if (bad >= 0) {
        throw ExchangeError(QStringLiteral("\"%1\" is not an account file: it holds binary data "
                                           "(byte %2 at offset %3), not text. Nothing was changed.")
                                .arg(shown(path))
                                .arg(static_cast<unsigned char>(content[bad]))
                                .arg(bad));
    }
    return content;
}

ImportResult AccountImporter::importFile(const QString& path)
{
    return importContent(readAccountFile(path));
}

ImportResult AccountImporter::importContent(QByteArray content)
{
    if (!m_db) {
        throw ExchangeError(QStringLiteral("There is no open database to import into."));
    }
    const qsizetype bad = findNonTextByte(content.constData(), content.size());
    if (bad >= 0) {
        throw ExchangeError(QStringLiteral(
            "This is not an account file: it holds binary data, not text. Nothing was changed."));
    }
    AccountFileReader reader(std::move(content));
    ImportResult result;
    Transaction transaction(*m_db);
    // Every account is Inactive until a section of the file names it.
    m_db->execute(QStringLiteral("UPDATE Accounts SET ustatus = ?"),
                  {QVariant(AccountStatus::Inactive)});
    while (const auto section = reader.next()) {
        try {
            store(*section);
            ++result.stored;
        } catch (const DatabaseError& error) {
            if (!refusesValuesOnly(error)) {
                throw;
            }
            result.skipped.push_back({section->name, section->line, error.message()});
        }
        if (m_progress && !m_progress(reader.position(), reader.size())) {
            result.cancelled = true;
            return result; // the transaction rolls back
        }
    }
    transaction.commit();
    return result;
}

void AccountImporter::store(const AccountSection& section)
{
    Database& db = *m_db;
    // The first account of that name, by the database's own comparison of names
    // (the index on Username makes this a lookup).
    std::optional<QVariant> id;
    QVariant currentStatus;
    db.execute(QStringLiteral("SELECT ID, ustatus FROM Accounts WHERE username= ? LIMIT 1"),
               {section.name}, [&](const QVariantList& row) {
                   id = row.value(0);
                   currentStatus = row.value(1);
               });

    // Columns to write, each value converted to the column's kind as any write
    // through a record set would be (a refusal names the column and the value).
    QStringList columns;
    QVariantList values;
    const auto assign = [&](QStringView column, const QVariant& value) {
        const int index = db.columnIndex(column);
        columns << u'"' + db.columns()[static_cast<std::size_t>(index)].name + u'"';
        values << db.convertForColumn(index, value);
    };
    assign(u"Username", section.name);
    const QString password = section.password.value_or(QString());
    assign(u"Password", password.isEmpty() ? QStringLiteral(" ") : password);
    QString email = section.email.value_or(QString());
    if (email.isEmpty()) {
        email = section.tagEmail.value_or(QString());
    }
    if (!email.isEmpty()) {
        assign(u"Email", email);
    }
    int status = AccountStatus::Active;
    if (section.jailed) {
        status |= AccountStatus::Jailed;
    }
    if (section.blocked) {
        status |= AccountStatus::Blocked;
    }
    const std::pair<const char16_t*, std::optional<QVariant>> given[] = {
        {u"plevel", plevelValue(section.plevel)},
        {u"LastConnectDate", dateValue(section.lastConnectDate)},
        {u"TotalConnectTime", columnValue(section.totalConnectTime, 0)},
        {u"LastIP", columnValue(section.lastIP, 0)},
        {u"Lang", columnValue(section.lang, 0)},
    };
    for (const auto& [column, value] : given) {
        if (value) {
            assign(QStringView(column), *value);
        }
    }
    // A status other than Active replaces the row's; Active is added to what the
    // row holds (0 after the marking, or an earlier section's status in this run).
    if (status == AccountStatus::Active && id && !currentStatus.isNull()) {
        status |= currentStatus.toInt();
    }
    assign(u"ustatus", status);

    if (id) {
        values << *id;
        db.execute(QStringLiteral("UPDATE Accounts SET %1 = ? WHERE ID = ?")
                       .arg(columns.join(QStringLiteral(" = ?, "))),
                   values);
    } else {
        db.execute(QStringLiteral("INSERT INTO Accounts (%1) VALUES (?%2)")
                       .arg(columns.join(u','), QStringLiteral(", ?").repeated(columns.size() - 1)),
                   values);
    }
}

} // namespace brackwen

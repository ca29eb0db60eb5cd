#include "exchange/AccountImporter.h"

#include "data/Database.h"
#include "data/DatabaseError.h"
#include "exchange/AccountFileReader.h"
#include "exchange/AccountFileText.h"
#include "exchange/ExchangeError.h"
#include "exchange/FileReplacement.h"
#include "model/AccountStatus.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QScopeGuard>
#include <QStringList>
#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <unordered_set>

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
    const auto cannotRead = [&path](int error) {
        throw ExchangeError(QStringLiteral("The account file \"%1\" cannot be read: %2.")
                                .arg(shown(path), systemErrorText(error)));
    };
    // Opened without waiting, so that a FIFO without a writer cannot block the
    // program; what it is decides before anything is read.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        cannotRead(errno);
    }
    const auto closeFile = qScopeGuard([fd] { ::close(fd); });
    struct stat status = {};
    if (::fstat(fd, &status) != 0) {
        cannotRead(errno);
    }
    if (!S_ISREG(status.st_mode)) {
        throw ExchangeError(
            QStringLiteral("\"%1\" is not an account file: it is not a regular file "
                           "but a FIFO, a device or a socket. Nothing was changed.")
                .arg(shown(path)));
    }
    // The limit counts the bytes actually read: a file may grow while it is read.
    QByteArray content;
    content.reserve(qsizetype(std::min<qint64>(status.st_size, kLargestFile) + 1));
    char buffer[64 * 1024];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof(buffer));
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            cannotRead(errno);
        }
        if (n == 0) {
            break;
        }
        if (content.size() + n > kLargestFile) {
            throw ExchangeError(
                QStringLiteral("\"%1\" is too large to be an account file (more than %2 bytes). "
                               "Nothing was changed.")
                    .arg(shown(path))
                    .arg(kLargestFile));
        }
        content.append(buffer, n);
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

    // The first reading finds the names: whether there is any account at all,
    // and which section is the last to name each account (in any case).
    QHash<QString, qsizetype> lastSection;
    qsizetype sections = 0;
    {
        AccountFileReader names = reader;
        names.setNamesOnly(true);
        while (const auto section = names.next()) {
            lastSection.insert(nameKey(section->name), sections++);
        }
        if (sections == 0 && names.emptyNameLines().empty()) {
            throw ExchangeError(QStringLiteral("The file names no account; nothing was changed."));
        }
    }

    ImportResult result;
    result.dryRun = m_dryRun;
    if (!m_dryRun) {
        try {
            // A server database keeps no copy beside it: its backups are the server's.
            result.copyPath = m_db->copyBeside(copySuffix()).value_or(QString());
        } catch (const DatabaseError& error) {
            throw ExchangeError(error.message() +
                                QStringLiteral(" The import stopped before any change."));
        }
    }

    Transaction transaction(*m_db);
    // Every account is Inactive until a section of the file names it.
    m_db->execute(QStringLiteral("UPDATE Accounts SET ustatus = ?"),
                  {QVariant(AccountStatus::Inactive)});
    const qint64 accountsBefore = m_db->changes();
    std::unordered_set<qint64> storedIds;
    qsizetype index = 0;
    while (const auto section = reader.next()) {
        const bool later = index++ != lastSection.value(nameKey(section->name));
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
                const auto [id, added] = store(*section);
                storedIds.insert(id);
                ++(added ? result.created : result.updated);
                ++result.stored;
                if (m_dryRun) {
                    (added ? result.createdNames : result.updatedNames)
                        << (added ? section->name
                                  : QStringLiteral("ID %1 (%2)")
                                        .arg(QString::number(id), section->name));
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
    // The accounts the import did not store end Inactive: counted, and for a dry
    // run named.
    if (m_dryRun) {
        m_db->execute(
            QStringLiteral("SELECT ID, Username FROM Accounts"), {}, [&](const QVariantList& row) {
                const qint64 id = row.value(0).toLongLong();
                if (storedIds.count(id) == 0) {
                    result.inactiveNames << QStringLiteral("ID %1 (%2)")
                                                .arg(QString::number(id), row.value(1).toString());
                }
            });
        result.markedInactive = result.inactiveNames.size();
    } else {
        result.markedInactive = accountsBefore + result.created - qint64(storedIds.size());
        transaction.commit();
    }
    return result;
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

std::pair<qint64, bool> AccountImporter::store(const AccountSection& section)
{
    Database& db = *m_db;
    // The first account of that name, by the database's own comparison of names
    // (the index on Username makes this a lookup).
    std::optional<QVariant> id;
    QVariant currentStatus;
    QVariant currentName;
    db.execute(QStringLiteral("SELECT ID, ustatus, Username FROM Accounts WHERE %1 LIMIT 1")
                   .arg(db.sameNameCondition(QStringLiteral("\"Username\""))),
               {section.name}, [&](const QVariantList& row) {
                   id = row.value(0);
                   currentStatus = row.value(1);
                   currentName = row.value(2);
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
    // The name takes the file's spelling; a name written as it stands is left
    // alone, which spares the index on names an update of its entry.
    if (!id || currentName.typeId() != QMetaType::QString ||
        currentName.toString() != section.name) {
        assign(u"Username", section.name);
    }
    const QString password = section.password.value_or(QString());
    assign(u"Password", password.isEmpty() ? QStringLiteral(" ") : password);
    const QString email = emailOf(section);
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
        return {id->toLongLong(), false};
    }
    db.execute(QStringLiteral("INSERT INTO Accounts (%1) VALUES (?%2)")
                   .arg(columns.join(u','), QStringLiteral(", ?").repeated(columns.size() - 1)),
               values);
    return {db.lastInsertId(), true};
}

} // namespace brackwen

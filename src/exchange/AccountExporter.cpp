#include "exchange/AccountExporter.h"

#include "data/Database.h"
#include "data/RecordSet.h"
#include "exchange/AccountEntry.h"
#include "exchange/AccountFileText.h"
#include "exchange/AccountFileWriter.h"
#include "exchange/ExchangeError.h"
#include "exchange/FileReplacement.h"
#include "model/DateForms.h"
#include "model/ValueText.h"

#include <QDir>
#include <QStringList>
#include <algorithm>
#include <vector>

namespace brackwen {

namespace {

// How many accounts a refusal lists by name before it only counts the rest.
constexpr int kListedAccounts = 20;

// Columns read from each row, with the kind their values are turned into text by.
struct ColumnKinds
{
    ColumnKind lastConnectDate = ColumnKind::Date;
    ColumnKind totalConnectTime = ColumnKind::Integer;
};

ColumnKind kindOf(const Database& db, QStringView column, ColumnKind fallback)
{
    const int index = db.columnIndex(column);
    return index < 0 ? fallback : db.columns()[static_cast<std::size_t>(index)].kind;
}

// The database stores dates as "yyyy-MM-dd HH:mm:ss"; such a text becomes the
// server's "yyyy/MM/dd HH:mm:ss" without going through the date parser, which
// is slow (it consults the time zone for every form it tries).
std::optional<QString> serverFormOfStoredDate(const QString& text)
{
    static constexpr char kPattern[] = "dddd-dd-dd dd:dd:dd";
    if (text.size() != qsizetype(sizeof(kPattern) - 1)) {
        return std::nullopt;
    }
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        const bool fits =
            kPattern[i] == 'd' ? (c >= u'0' && c <= u'9') : c == QLatin1Char(kPattern[i]);
        if (!fits) {
            return std::nullopt;
        }
    }
    QString server = text;
    server[4] = u'/';
    server[7] = u'/';
    return server;
}

QString fileText(const QVariant& value, ColumnKind kind)
{
    if (!value.isNull() && value.typeId() == QMetaType::QDateTime) {
        return serverDateText(value.toDateTime());
    }
    const QString text = plainValueText(value);
    if (kind == ColumnKind::Date && !text.isEmpty()) {
        if (auto server = serverFormOfStoredDate(text)) {
            return *server;
        }
        if (const auto date = readDateText(text, QLocale())) {
            return serverDateText(*date);
        }
    }
    return text;
}

AccountEntry entryOf(const RecordSet& rows, const ColumnKinds& kinds)
{
    AccountEntry entry;
    entry.name = fileText(rows.value(u"Username"), ColumnKind::Text);
    entry.password = fileText(rows.value(u"Password"), ColumnKind::Text);
    entry.email = fileText(rows.value(u"Email"), ColumnKind::Text);
    entry.plevel = fileText(rows.value(u"plevel"), ColumnKind::Integer);
    const QVariant status = rows.value(u"ustatus");
    bool isNumber = false;
    const qint64 bits = status.toLongLong(&isNumber);
    if (!status.isNull() && isNumber) {
        entry.status = bits;
    }
    entry.totalConnectTime = fileText(rows.value(u"TotalConnectTime"), kinds.totalConnectTime);
    entry.lastIP = fileText(rows.value(u"LastIP"), ColumnKind::Text);
    entry.lastConnectDate = fileText(rows.value(u"LastConnectDate"), kinds.lastConnectDate);
    entry.lang = fileText(rows.value(u"Lang"), ColumnKind::Text);
    return entry;
}

// What stops an export: accounts the file or the server could not keep.
struct Refusals
{
    QStringList text;   // "name: columns" of accounts holding text the file cannot carry
    QStringList noName; // "ID n" of accounts with an empty or Null name
    QStringList twins;  // "ID n (name), ID m (Name)" per name held more than once
    bool any() const { return !text.isEmpty() || !noName.isEmpty() || !twins.isEmpty(); }
};

void appendGroup(QStringList& lines, const QString& lead, const QStringList& accounts)
{
    if (accounts.isEmpty()) {
        return;
    }
    lines << (lines.isEmpty() ? QStringLiteral("The account file was not written. ") + lead : lead);
    for (qsizetype i = 0; i < accounts.size() && i < kListedAccounts; ++i) {
        lines << accounts[i];
    }
    if (accounts.size() > kListedAccounts) {
        lines << QStringLiteral("... and %1 more.").arg(accounts.size() - kListedAccounts);
    }
}

QString refusal(const Refusals& refusals)
{
    QStringList lines;
    appendGroup(lines,
                QStringLiteral("These accounts hold text that an account file cannot carry (a "
                               "character outside the Windows-1252 code page, a line break or "
                               "control character, or the name EOF):"),
                refusals.text);
    appendGroup(lines,
                QStringLiteral("These accounts have no name, so the server would drop them; give "
                               "each a name:"),
                refusals.noName);
    appendGroup(lines,
                QStringLiteral("These accounts have names that differ only in case, which the "
                               "server takes for one account; rename all but one of each:"),
                refusals.twins);
    return lines.join(QStringLiteral("\r\n"));
}

QString idText(const QVariant& id)
{
    return QStringLiteral("ID %1").arg(plainValueText(id));
}

// Names the server compares without regard to case, gathered over the walk.
// Each name is kept with a hash of its compared form; names are compared only
// where hashes meet, so a table of a million accounts costs one sort.
class NameRegister
{
public:
    void add(const QVariant& id, const QString& name)
    {
        m_names.push_back({nameKeyHash(name), id.toLongLong(), name});
    }

    // One line per name held more than once, its accounts in walk order; the
    // lines in the order of their first accounts.
    QStringList twins() const
    {
        std::vector<std::size_t> order(m_names.size());
        for (std::size_t i = 0; i < order.size(); ++i) {
            order[i] = i;
        }
        std::sort(order.begin(), order.end(), [this](std::size_t a, std::size_t b) {
            return m_names[a].hash != m_names[b].hash ? m_names[a].hash < m_names[b].hash : a < b;
        });
        std::vector<std::pair<std::size_t, QString>> lines; // first account, line
        std::vector<bool> listed(m_names.size(), false);
        for (std::size_t run = 0; run < order.size();) {
            std::size_t end = run + 1;
            while (end < order.size() && m_names[order[end]].hash == m_names[order[run]].hash) {
                ++end;
            }
            for (std::size_t i = run; i < end; ++i) {
                if (listed[order[i]]) {
                    continue;
                }
                const QString key = nameKey(m_names[order[i]].name);
                QStringList same{idAndName(order[i])};
                for (std::size_t j = i + 1; j < end; ++j) {
                    if (!listed[order[j]] && nameKey(m_names[order[j]].name) == key) {
                        listed[order[j]] = true;
                        same << idAndName(order[j]);
                    }
                }
                if (same.size() > 1) {
                    lines.emplace_back(order[i], same.join(QStringLiteral(", ")));
                }
            }
            run = end;
        }
        std::sort(lines.begin(), lines.end());
        QStringList result;
        for (const auto& line : lines) {
            result << line.second;
        }
        return result;
    }

private:
    struct Name
    {
        quint64 hash;
        qint64 id;
        QString name;
    };

    QString idAndName(std::size_t index) const
    {
        return QStringLiteral("ID %1 (%2)")
            .arg(QString::number(m_names[index].id), m_names[index].name);
    }

    std::vector<Name> m_names;
};

[[noreturn]] void cannotWrite(const QString& path, const QString& reason)
{
    throw ExchangeError(QStringLiteral("The account file \"%1\" cannot be written: %2.")
                            .arg(QDir::toNativeSeparators(path), reason));
}

} // namespace

AccountExporter::AccountExporter(RecordSet& rows, QString path)
    : m_rows(rows), m_path(std::move(path))
{
}

bool AccountExporter::run()
{
    m_written = 0;
    if (!m_rows.isOpen() || !m_rows.database()) {
        throw ExchangeError(
            QStringLiteral("There is no open account table to export. Open a database first."));
    }
    // A write past a file-size limit fails with a reason instead of ending the program.
    ignoreFileSizeLimitSignal();
    const Database& db = *m_rows.database();
    if (db.usesFile(m_path)) {
        cannotWrite(m_path, QStringLiteral("it is the open account database itself"));
    }
    FileReplacement file(m_path);
    if (!file.create()) {
        cannotWrite(m_path, file.errorString());
    }
    ColumnKinds kinds;
    kinds.lastConnectDate = kindOf(db, u"LastConnectDate", ColumnKind::Date);
    kinds.totalConnectTime = kindOf(db, u"TotalConnectTime", ColumnKind::Integer);

    AccountFileWriter writer(file);
    writer.writeHeader();
    Refusals refused;
    NameRegister names;
    const qint64 total = m_rows.recordCount();
    if (total > 0) {
        m_rows.moveFirst();
        qint64 done = 0;
        while (!m_rows.eof()) {
            const AccountEntry entry = entryOf(m_rows, kinds);
            if (entry.name.isEmpty()) {
                refused.noName << idText(m_rows.value(u"ID"));
            } else {
                names.add(m_rows.value(u"ID"), entry.name);
                if (writer.writeAccount(entry)) {
                    ++m_written;
                } else {
                    refused.text << QStringLiteral("%1: %2").arg(
                        entry.name, AccountFileWriter::unwritableColumns(entry).join(u", "));
                }
            }
            if (writer.failed()) {
                cannotWrite(m_path, file.errorString());
            }
            ++done;
            if (m_progress && !m_progress(done, total)) {
                file.cancel();
                return false;
            }
            m_rows.moveNext();
        }
        m_rows.movePrevious();
    }
    refused.twins = names.twins();
    if (refused.any()) {
        file.cancel();
        m_written = 0;
        throw ExchangeError(refusal(refused));
    }
    if (!writer.flush() || !file.commit()) {
        cannotWrite(m_path, file.errorString());
    }
    return true;
}

} // namespace brackwen

#include "exchange/AccountExporter.h"

#include "data/Database.h"
#include "data/DatabaseFile.h"
#include "data/RecordSet.h"
#include "exchange/AccountEntry.h"
#include "exchange/AccountFileText.h"
#include "exchange/AccountFileWriter.h"
#include "exchange/ExchangeError.h"
#include "exchange/ExportRefusals.h"
#include "exchange/ServerNames.h"
#include "files/FileReplacement.h"
#include "model/DateForms.h"
#include "model/NumberReading.h"
#include "model/ValueText.h"

#include <QDir>
#include <QStringList>
#include <algorithm>
#include <iterator>

namespace brackwen {

namespace {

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

// A value's text in the file, from its plain text: a date of a date column in
// the server's form.
QString fileTextOfPlain(QString text, ColumnKind kind)
{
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

QString fileText(const QVariant& value, ColumnKind kind)
{
    if (!value.isNull() && value.typeId() == QMetaType::QDateTime) {
        return serverDateText(value.toDateTime());
    }
    return fileTextOfPlain(plainValueText(value), kind);
}

// The same for a value of a result row, read as it stands (the same text as
// fileText(row.value(index), kind), without the QVariant between).
QString fileText(const RowReader& row, int index, ColumnKind kind)
{
    if (index < 0) {
        return {};
    }
    switch (row.type(index)) {
    case ValueType::Integer:
        return fileTextOfPlain(QString::number(row.integer(index)), kind);
    case ValueType::Real:
        return fileTextOfPlain(numberText(row.real(index)), kind);
    case ValueType::Text:
    case ValueType::Blob: {
        const QByteArrayView bytes = row.bytes(index);
        return fileTextOfPlain(QString::fromUtf8(bytes.data(), bytes.size()), kind);
    }
    case ValueType::Null:
        break;
    }
    return {};
}

// The columns an export reads, in the order of kFieldColumns.
enum Field
{
    Name,
    Password,
    Email,
    Plevel,
    Status,
    TotalConnectTime,
    LastIP,
    LastConnectDate,
    Lang,
    Id,
    FieldCount
};

constexpr const char16_t* kFieldColumns[FieldCount] = {
    u"Username",         u"Password", u"Email",           u"plevel", u"ustatus",
    u"TotalConnectTime", u"LastIP",   u"LastConnectDate", u"Lang",   u"ID"};

// The account of one row: text(field, kind) gives the file text of a column's
// value, value(field) the value itself.
template <typename Text, typename Value>
AccountEntry entryOf(const Text& text, const Value& value, const ColumnKinds& kinds)
{
    AccountEntry entry;
    entry.name = text(Name, ColumnKind::Text);
    entry.password = text(Password, ColumnKind::Text);
    entry.email = text(Email, ColumnKind::Text);
    entry.plevel = text(Plevel, ColumnKind::Integer);
    const QVariant status = value(Status);
    bool isNumber = false;
    const qint64 bits = status.toLongLong(&isNumber);
    if (!status.isNull() && isNumber) {
        entry.status = bits;
    }
    entry.totalConnectTime = text(TotalConnectTime, kinds.totalConnectTime);
    entry.lastIP = text(LastIP, ColumnKind::Text);
    entry.lastConnectDate = text(LastConnectDate, kinds.lastConnectDate);
    entry.lang = text(Lang, ColumnKind::Text);
    return entry;
}

QString idText(const QVariant& id)
{
    return QStringLiteral("ID %1").arg(plainValueText(id));
}

[[noreturn]] void cannotWrite(const QString& path, const QString& reason)
{
    throw ExchangeError(QStringLiteral("The account file \"%1\" cannot be written: %2.")
                            .arg(QDir::toNativeSeparators(path), reason));
}

// Thrown from a row handler to stop reading rows.
struct Cancelled
{
};

} // namespace

// The file an export writes, beside its target until it is complete, with
// what stops it gathered over the rows.
class AccountExporter::Output
{
public:
    Output(const Database& db, const QString& path) : m_path(path), m_file(path), m_writer(m_file)
    {
        if (db.file() && db.file()->usesFile(m_path)) {
            cannotWrite(m_path, QStringLiteral("it is the open account database itself"));
        }
        QString refusal;
        if (const std::optional<QString> target = followLinks(m_path, refusal);
            target && db.file() && db.file()->isCompanion(*target)) {
            cannotWrite(m_path, QStringLiteral("it is a file the open account database keeps "
                                               "beside itself while it writes"));
        }
        if (!m_file.create()) {
            cannotWrite(m_path, m_file.errorString());
        }
        m_kinds.lastConnectDate = kindOf(db, u"LastConnectDate", ColumnKind::Date);
        m_kinds.totalConnectTime = kindOf(db, u"TotalConnectTime", ColumnKind::Integer);
        m_writer.writeHeader();
    }

    const ColumnKinds& kinds() const { return m_kinds; }

    void add(const QVariant& id, const AccountEntry& entry)
    {
        if (entry.name.isEmpty()) {
            m_refused.noName << idText(id);
        } else if (const std::optional<QString> refusal = serverNameRefusal(entry.name);
                   refusal && AccountFileWriter::unwritableColumns(entry).isEmpty()) {
            // Written, the server would keep it under another name (Zoë as
            // Zo), or none; two such names could even become one account.
            m_refused.serverNames
                << QStringLiteral("%1 (%2): %3").arg(idText(id), entry.name, *refusal);
        } else {
            m_names.add(id.toLongLong(), entry.name);
            if (m_writer.writeAccount(entry)) {
                ++m_written;
            } else {
                m_refused.text << QStringLiteral("%1: %2").arg(
                    entry.name, AccountFileWriter::unwritableColumns(entry).join(u", "));
            }
        }
        if (m_writer.failed()) {
            cannotWrite(m_path, m_file.errorString());
        }
    }

    void cancel() { m_file.cancel(); }

    // Puts the file in place, or refuses the accounts and drops it.
    void finish()
    {
        m_refused.twins = m_names.twins();
        if (m_refused.any()) {
            m_file.cancel();
            throw ExchangeError(m_refused.message());
        }
        if (!m_writer.flush() || !m_file.commit()) {
            cannotWrite(m_path, m_file.errorString());
        }
    }

    qint64 written() const { return m_written; }

private:
    QString m_path;
    FileReplacement m_file;
    AccountFileWriter m_writer;
    ColumnKinds m_kinds;
    ExportRefusals m_refused;
    ExportNames m_names;
    qint64 m_written = 0;
};

AccountExporter::AccountExporter(RecordSet& rows, QString path)
    : m_rows(&rows), m_path(std::move(path))
{
}

AccountExporter::AccountExporter(std::shared_ptr<Database> db, QString path)
    : m_db(std::move(db)), m_path(std::move(path))
{
}

bool AccountExporter::run()
{
    m_written = 0;
    const Database* db = m_rows ? m_rows->database().get() : m_db.get();
    if ((m_rows && !m_rows->isOpen()) || !db) {
        throw ExchangeError(
            QStringLiteral("There is no open account table to export. Open a database first."));
    }
    // A write past a file-size limit fails with a reason instead of ending the program.
    ignoreFileSizeLimitSignal();
    Output output(*db, m_path);
    if (!(m_rows ? walk(output) : read(output))) {
        output.cancel();
        return false;
    }
    output.finish();
    m_written = output.written();
    return true;
}

bool AccountExporter::walk(Output& output)
{
    RecordSet& rows = *m_rows;
    const qint64 total = rows.recordCount();
    if (total == 0) {
        return true;
    }
    const auto value = [&rows](Field field) { return rows.value(kFieldColumns[field]); };
    const auto text = [&value](Field field, ColumnKind kind) {
        return fileText(value(field), kind);
    };
    rows.moveFirst();
    qint64 done = 0;
    while (!rows.eof()) {
        output.add(value(Id), entryOf(text, value, output.kinds()));
        ++done;
        if (m_progress && !m_progress(done, total)) {
            return false;
        }
        rows.moveNext();
    }
    rows.movePrevious();
    return true;
}

bool AccountExporter::read(Output& output)
{
    Database& db = *m_db;
    qint64 total = 0;
    if (m_progress) {
        db.query(QStringLiteral("SELECT COUNT(*) FROM Accounts"), {},
                 [&total](const RowReader& row) { total = row.integer(0); });
    }
    // Where each column the export reads stands in the rows.
    int at[FieldCount];
    std::fill(std::begin(at), std::end(at), -1);
    const auto findColumns = [&at](const RowReader& row) {
        for (int i = row.columnCount() - 1; i >= 0; --i) {
            const QString name = row.columnName(i);
            for (int field = 0; field < FieldCount; ++field) {
                if (name.compare(QStringView(kFieldColumns[field]), Qt::CaseInsensitive) == 0) {
                    at[field] = i;
                }
            }
        }
    };
    qint64 done = 0;
    try {
        db.stream(
            QStringLiteral("SELECT * FROM Accounts"), {},
            [&](const RowReader& row) {
                const auto value = [&row, &at](Field field) {
                    return at[field] < 0 ? QVariant() : row.value(at[field]);
                };
                const auto text = [&row, &at](Field field, ColumnKind kind) {
                    return fileText(row, at[field], kind);
                };
                output.add(value(Id), entryOf(text, value, output.kinds()));
                ++done;
                if (m_progress && !m_progress(done, total)) {
                    throw Cancelled();
                }
            },
            findColumns);
    } catch (const Cancelled&) {
        return false;
    }
    return true;
}

} // namespace brackwen

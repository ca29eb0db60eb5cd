/*
 * Prints history records to a text stream as text, CSV or JSON, and reads the format name and date
 * arguments of the history command. A HistoryReport needs begin(), then record() for each record,
 * then end(). m_first notes whether a record has been written yet, which lets JSON place its
 * commas and its closing bracket. Values are shown as shownHistoryValue gives them, and a withheld
 * password as "(changed)".
 */
#include "history/HistoryReport.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStringList>
#include <QTimeZone>

namespace brackwen {

namespace {

// A CSV field: in double quotes (inner ones doubled) when it holds a comma, a
// quote or a line break.
QString csvField(const QString& text)
{
    // A field needs quotes only when it holds a comma, a double quote or a line break.
    if (!text.contains(u',') && !text.contains(u'"') && !text.contains(u'\n') &&
        !text.contains(u'\r')) {
        return text;
    }
    QString inner = text;
    // For example, He said "hi" becomes "He said ""hi""".
    inner.replace(QStringLiteral("\""), QStringLiteral("\"\""));
    return u'"' + inner + u'"';
}

QString oldShown(const ColumnChange& change)
{
    return change.valuesWithheld ? QStringLiteral("(changed)") : shownHistoryValue(change.oldValue);
}

QString newShown(const ColumnChange& change)
{
    return change.valuesWithheld ? QStringLiteral("(changed)") : shownHistoryValue(change.newValue);
}

QJsonValue jsonValue(const std::optional<QString>& kept)
{
    // Values go out as their shown text, so numbers become JSON strings; no value stays JSON null.
    return kept ? QJsonValue(shownHistoryValue(kept)) : QJsonValue(QJsonValue::Null);
}

} // namespace

std::optional<HistoryFormat> historyFormatNamed(const QString& text)
{
    // Names must match exactly and in lower case.
    if (text == u"text") {
        return HistoryFormat::Text;
    }
    if (text == u"csv") {
        return HistoryFormat::Csv;
    }
    if (text == u"json") {
        return HistoryFormat::Json;
    }
    return std::nullopt;
}

std::optional<QDateTime> historyDateArgument(const QString& text, bool endOfDay)
{
    const QDate day = QDate::fromString(text, Qt::ISODate);
    // A date alone is taken only when it is exactly ten characters; any longer text goes to the
    // date-and-time parse below.
    if (day.isValid() && text.size() == 10) {
        return endOfDay ? QDateTime(day, QTime(23, 59, 59, 999), QTimeZone::utc())
                        : QDateTime(day, QTime(0, 0), QTimeZone::utc());
    }
    QDateTime time = QDateTime::fromString(text, Qt::ISODateWithMs);
    if (!time.isValid()) {
        return std::nullopt;
    }
    // A time written without a zone is read as UTC rather than local time, and one with an offset
    // is converted to UTC.
    if (time.timeSpec() == Qt::LocalTime) {
        time.setTimeZone(QTimeZone::utc());
    }
    return time.toUTC();
}

QString HistoryReport::isoTime(const QString& changedAt)
{
    return historyTime(changedAt).toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzzZ"));
}

void HistoryReport::begin()
{
    switch (m_format) {
    case HistoryFormat::Csv:
        // The header's order must match the fields that record() writes for each CSV line.
        m_out << "when,who,how,account_id,account,column,old,new\n";
        break;
    case HistoryFormat::Json:
        m_out << "[";
        break;
    case HistoryFormat::Text:
        break;
    }
}

void HistoryReport::record(const HistoryRecord& record)
{
    const QString when = isoTime(record.changedAt);
    switch (m_format) {
    case HistoryFormat::Text:
        m_out << when << "  " << record.changedBy << "  " << record.how;
        // A record of no account (a copy's) names none.
        if (record.accountId != 0 || !record.accountName.isEmpty()) {
            m_out << "  account " << record.accountId << " (" << record.accountName << ")";
        }
        m_out << "\n";
        for (const ColumnChange& change : record.changes) {
            if (change.valuesWithheld) {
                m_out << "    " << change.column << ": changed\n";
            } else {
                m_out << "    " << change.column << ": " << oldShown(change) << " -> "
                      << newShown(change) << "\n";
            }
        }
        break;
    case HistoryFormat::Csv:
        // Each changed column gets its own CSV line that repeats the record's fields, so a record
        // with no changes prints nothing.
        for (const ColumnChange& change : record.changes) {
            const QStringList fields{when,
                                     record.changedBy,
                                     record.how,
                                     QString::number(record.accountId),
                                     record.accountName,
                                     change.column,
                                     oldShown(change),
                                     newShown(change)};
            QStringList quoted;
            for (const QString& field : fields) {
                quoted << csvField(field);
            }
            m_out << quoted.join(u',') << "\n";
        }
        break;
    case HistoryFormat::Json: {
        QJsonArray changes;
        for (const ColumnChange& change : record.changes) {
            QJsonObject object{{QStringLiteral("column"), change.column}};
            if (change.valuesWithheld) {
                object.insert(QStringLiteral("changed"), true);
            } else {
                object.insert(QStringLiteral("old"), jsonValue(change.oldValue));
                object.insert(QStringLiteral("new"), jsonValue(change.newValue));
            }
            changes.append(object);
        }
        const QJsonObject object{{QStringLiteral("when"), when},
                                 {QStringLiteral("who"), record.changedBy},
                                 {QStringLiteral("how"), record.how},
                                 {QStringLiteral("account_id"), record.accountId},
                                 {QStringLiteral("account"), record.accountName},
                                 {QStringLiteral("changes"), changes}};
        // Only records after the first get a leading comma, so the array never holds a stray
        // comma.
        m_out << (m_first ? "\n  " : ",\n  ")
              << QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
        break;
    }
    }
    // This is set for every format, though only JSON reads it.
    m_first = false;
}

void HistoryReport::end()
{
    if (m_format == HistoryFormat::Json) {
        // With no records the output is "[]".
        m_out << (m_first ? "]\n" : "\n]\n");
    }
    m_out.flush();
}

} // namespace brackwen

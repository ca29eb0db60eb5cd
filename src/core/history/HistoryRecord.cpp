/*
 * Turns a record's column changes into the JSON array text the history table keeps and back again,
 * turns kept value strings (a one-letter tag, a colon, then the body) into values to write or text
 * to show, and reads and writes record times in UTC. changesText and changesFromText mirror each
 * other: a withheld change is stored only as "changed": true, with no old or new value.
 */
#include "history/HistoryRecord.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTimeZone>

namespace brackwen {

namespace {

const QString kColumn = QStringLiteral("column");
const QString kOld = QStringLiteral("old");
const QString kNew = QStringLiteral("new");
const QString kChanged = QStringLiteral("changed");

// No value is written as JSON null, which keptOf reads back as no value.
QJsonValue keptJson(const std::optional<QString>& kept)
{
    return kept ? QJsonValue(*kept) : QJsonValue(QJsonValue::Null);
}

// A null, missing or non-string entry all read as no value.
std::optional<QString> keptOf(const QJsonValue& value)
{
    if (!value.isString()) {
        return std::nullopt;
    }
    return value.toString();
}

} // namespace

QString changesText(const std::vector<ColumnChange>& changes)
{
    QJsonArray array;
    for (const ColumnChange& change : changes) {
        QJsonObject object;
        object.insert(kColumn, change.column);
        if (change.valuesWithheld) {
            object.insert(kChanged, true);
        } else {
            object.insert(kOld, keptJson(change.oldValue));
            object.insert(kNew, keptJson(change.newValue));
        }
        array.append(object);
    }
    return QString::fromUtf8(QJsonDocument(array).toJson(QJsonDocument::Compact));
}

// Text that is not valid JSON gives an empty document whose array is empty, so the result is no
// changes; an item that is not an object reads as a change with an empty column.
std::vector<ColumnChange> changesFromText(const QString& text)
{
    std::vector<ColumnChange> changes;
    const QJsonDocument document = QJsonDocument::fromJson(text.toUtf8());
    for (const QJsonValue& item : document.array()) {
        const QJsonObject object = item.toObject();
        ColumnChange change;
        change.column = object.value(kColumn).toString();
        // A missing "changed" key reads as false, so the old and new values are read.
        change.valuesWithheld = object.value(kChanged).toBool(false);
        if (!change.valuesWithheld) {
            change.oldValue = keptOf(object.value(kOld));
            change.newValue = keptOf(object.value(kNew));
        }
        changes.push_back(std::move(change));
    }
    return changes;
}

QVariant valueOfHistory(const std::optional<QString>& kept)
{
    // Anything shorter than a tag and a colon counts as Null.
    if (!kept || kept->size() < 2 || kept->at(1) != u':') {
        return {};
    }
    const QString body = kept->mid(2);
    switch (kept->at(0).unicode()) {
    case u'i': {
        bool ok = false;
        const qlonglong number = body.toLongLong(&ok);
        // For example, "i:42" gives the number 42, while "i:abc" falls back to the text "abc";
        // "r:" works the same way for a double.
        return ok ? QVariant::fromValue<qlonglong>(number) : QVariant(body);
    }
    case u'r': {
        bool ok = false;
        const double number = body.toDouble(&ok);
        return ok ? QVariant(number) : QVariant(body);
    }
    case u'x':
    // Both tags hold hexadecimal bytes and give a QByteArray.
    case u'b':
        return QByteArray::fromHex(body.toLatin1());
    default:
        // "t:" and any unknown tag give the body as text.
        return body;
    }
}

QString shownHistoryValue(const std::optional<QString>& kept)
{
    if (!kept) {
        return QStringLiteral("(empty)");
    }
    const QVariant value = valueOfHistory(kept);
    // Bytes are shown as "0x" followed by lowercase hex, so "b:FF00" shows as "0xff00"; every
    // other value shows its body as kept.
    if (value.typeId() == QMetaType::QByteArray) {
        return QStringLiteral("0x") + QString::fromLatin1(value.toByteArray().toHex());
    }
    return kept->mid(2);
}

QDateTime historyTime(const QString& changedAt)
{
    // The form with milliseconds is tried first, then the form without. The clock time is then
    // marked as UTC without being shifted.
    QDateTime time = QDateTime::fromString(changedAt, QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"));
    if (!time.isValid()) {
        time = QDateTime::fromString(changedAt, QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    }
    time.setTimeZone(QTimeZone::utc());
    return time;
}

QString historyTimeText(const QDateTime& time)
{
    // The time is converted to UTC first, so the same moment gives the same text from any zone.
    return time.toUTC().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"));
}

} // namespace brackwen

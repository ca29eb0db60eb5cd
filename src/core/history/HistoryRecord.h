#pragma once

#include <QDateTime>
#include <QString>
#include <QVariant>
#include <optional>
#include <vector>

namespace brackwen {

// One column an account change touched. Values are kept exactly, in the form
// historyValue() gives them: "i:" and a whole number, "r:" and a number,
// "t:" and a text, "x:" and the hexadecimal bytes of a text that is not UTF-8,
// "b:" and the hexadecimal bytes of a blob; nothing for Null. A password is
// recorded as changed, without either value.
struct ColumnChange
{
    QString column;
    std::optional<QString> oldValue;
    std::optional<QString> newValue;
    bool valuesWithheld = false; // a password: changed, values not kept

    bool operator==(const ColumnChange&) const = default;
};

// One record of the account history: one account changed by one write.
struct HistoryRecord
{
    qint64 id = 0;        // the record's own number, rising with each record
    QString changedAt;    // UTC, "yyyy-MM-dd HH:mm:ss.zzz"
    QString changedBy;    // the server user, or the login name on a file
    QString how;          // window, import FILE, sync FOLDER, copy, delete, create, other program
    qint64 accountId = 0; // the account's ID
    QString accountName;
    std::vector<ColumnChange> changes;
};

// The text of the changes as the table keeps them (a JSON array), and back.
// Throws nothing: text that is not such an array reads as no changes.
QString changesText(const std::vector<ColumnChange>& changes);
std::vector<ColumnChange> changesFromText(const QString& text);

// A kept value as a value to write back into a column: qlonglong, double,
// QString or QByteArray; an invalid QVariant for Null.
QVariant valueOfHistory(const std::optional<QString>& kept);
// A kept value as the operator reads it: the text or number itself, "(empty)"
// for Null, "(changed)" for a withheld password.
QString shownHistoryValue(const std::optional<QString>& kept);

// The time of a record as a UTC date and time, and a UTC date and time in
// the records' form.
QDateTime historyTime(const QString& changedAt);
QString historyTimeText(const QDateTime& time);

} // namespace brackwen

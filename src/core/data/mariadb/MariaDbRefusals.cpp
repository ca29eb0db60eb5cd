/*
 * Turns a MariaDB error number and the server's error text into a sentence for the operator.
 * fieldIn picks the column a text names and shows it under its field label. duplicateReason reads
 * the key from a duplicate-entry text to tell a username clash, an ID clash and any other unique
 * value apart. mariaDbRefusalReason chooses the message by code, puts in the field or "a value",
 * and falls back to a generic text that carries the number.
 */
#include "data/mariadb/MariaDbRefusals.h"

#include "model/FieldLabels.h"

#include <QRegularExpression>
#include <errmsg.h>
#include <mysqld_error.h>

namespace brackwen {

namespace {

// The field a server text names in "column 'Lang'", "column `db`.`Accounts`.`Lang`"
// or "Column 'Lang'", as the operator knows it; empty when it names none.
QString fieldIn(const QString& text)
{
    // Group 1 takes the whole chain of quoted parts, each with an optional dot after it, so the
    // last part is the column even when a database and table come before it.
    static const QRegularExpression column(
        QStringLiteral("[Cc]olumn ((?:[`'\"][^`'\"]*[`'\"]\\.?)+)"));
    const QRegularExpressionMatch match = column.match(text);
    if (!match.hasMatch()) {
        return {};
    }
    // For "`db`.`Accounts`.`Lang`", the last section is "`Lang`", and stripping the quotes leaves
    // "Lang" for fieldLabel.
    QString name = match.captured(1).section(u'.', -1);
    name.remove(u'`').remove(u'\'').remove(u'"');
    return u'"' + fieldLabel(name) + u'"';
}

QString duplicateReason(const QString& text)
{
    static const QRegularExpression duplicate(
        QStringLiteral("^Duplicate entry '(.*)' for key '(.*)'$"));
    const QRegularExpressionMatch match = duplicate.match(text);
    // A text that does not match leaves the key empty, so neither test below passes and the
    // generic sentence is returned.
    const QString key = match.hasMatch() ? match.captured(2) : QString();
    // The key is checked case-insensitively, and before PRIMARY, so any key whose name holds
    // Username is reported as a username clash quoting the entry.
    if (key.contains(QLatin1String("Username"), Qt::CaseInsensitive)) {
        return QStringLiteral("another account already has the username \"%1\", perhaps written "
                              "in other capitals; give this account a name of its own")
            .arg(match.captured(1));
    }
    // endsWith accepts both "PRIMARY" and a table-qualified "Accounts.PRIMARY".
    if (key.endsWith(QLatin1String("PRIMARY"))) {
        return QStringLiteral("another account already has this ID");
    }
    return QStringLiteral("another account already holds the same value where the database "
                          "wants each account's own; change it");
}

} // namespace

QString mariaDbRefusalReason(unsigned int code, const QString& serverText)
{
    // The field is read once for every code, even for codes whose message does not use it. With
    // "Data too long for column 'Lang' at row 1", named becomes the quoted label of Lang.
    const QString field = fieldIn(serverText);
    const QString named = field.isEmpty() ? QStringLiteral("a value") : field;
    switch (code) {
    case ER_DUP_ENTRY:
        return duplicateReason(serverText);
    case ER_DATA_TOO_LONG:
        return QStringLiteral("%1 is too long for the database; shorten it").arg(named);
    case ER_WARN_DATA_OUT_OF_RANGE:
        return QStringLiteral("%1 is beyond what the database holds there; enter a smaller "
                              "number")
            .arg(named);
    case ER_TRUNCATED_WRONG_VALUE:
    case ER_TRUNCATED_WRONG_VALUE_FOR_FIELD:
        return QStringLiteral("%1 holds a value of another kind than the database takes there; "
                              "correct it")
            .arg(named);
    case ER_BAD_NULL_ERROR:
        return QStringLiteral("%1 must not be empty; fill it in").arg(named);
    case CR_SERVER_GONE_ERROR:
    case CR_SERVER_LOST:
        return QStringLiteral("the server stopped answering; check the network and the server, "
                              "then try again");
    case ER_NO_SUCH_TABLE:
        return QStringLiteral("table Accounts is gone from the server (another program may have "
                              "removed it); open the database again");
    case ER_BAD_FIELD_ERROR:
        return QStringLiteral("table Accounts has no column for %1 any more; open the database "
                              "again")
            .arg(named);
    case ER_OPTION_PREVENTS_STATEMENT:
    case ER_OPEN_AS_READONLY:
        return QStringLiteral("the server takes no changes now (it runs read-only); ask its "
                              "administrator");
    case ER_RECORD_FILE_FULL:
    case ER_DISK_FULL:
        return QStringLiteral("the server's disk or table is full; ask its administrator");
    case ER_ROW_IS_REFERENCED_2:
    case ER_NO_REFERENCED_ROW_2:
        return QStringLiteral("another table of the database refers to this account; change "
                              "that table first");
    case ER_SIGNAL_EXCEPTION:
        // A trigger's SIGNAL: the table owner's own words.
        return QStringLiteral("a rule of table Accounts refused it: %1").arg(serverText);
    case CR_PARAMS_NOT_BOUND:
        return serverText; // the program's own words
    default:
        break;
    }
    // Any code without a case of its own ends here, with its number in the text.
    return QStringLiteral("the server could not do it (MariaDB error %1); try again").arg(code);
}

} // namespace brackwen

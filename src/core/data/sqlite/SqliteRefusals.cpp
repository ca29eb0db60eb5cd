/*
 * Turns an SQLite result code and the engine's message into a sentence for the operator that says
 * what happened and what to do. sqliteRefusalReason picks a text by the primary code. Constraint
 * failures and plain errors go to helpers that match the engine's message with anchored regular
 * expressions. Those helpers name columns through fieldLabel by way of fieldsOf. A message
 * matching none of their patterns is quoted or answered with a general text.
 */
#include "data/sqlite/SqliteRefusals.h"

#include "model/FieldLabels.h"

#include <QRegularExpression>
#include <QStringList>
#include <sqlcipher/sqlite3.h>

namespace brackwen {

namespace {

// The fields of "Accounts.Username, Accounts.Email" as the operator knows them.
QString fieldsOf(const QString& columns)
{
    // Each comma-separated part is trimmed and cut to what follows its last dot. For example,
    // "Accounts.Username, Accounts.Email" gives the labels of Username and Email, each quoted,
    // joined by " and ".
    QStringList fields;
    for (const QString& column : columns.split(u',', Qt::SkipEmptyParts)) {
        const QString name = column.trimmed().section(u'.', -1);
        fields << u'"' + fieldLabel(name) + u'"';
    }
    return fields.join(QStringLiteral(" and "));
}

QString constraintReason(const QString& text)
{
    // The patterns are static, so they are built once. They are anchored at both ends, so the
    // whole message must have that form.
    static const QRegularExpression unique(QStringLiteral("^UNIQUE constraint failed: (.*)$"));
    static const QRegularExpression notNull(QStringLiteral("^NOT NULL constraint failed: (.*)$"));
    static const QRegularExpression check(QStringLiteral("^CHECK constraint failed: (.*)$"));
    if (const auto match = unique.match(text); match.hasMatch()) {
        const QString columns = match.captured(1);
        // Only what follows the last dot of the whole list is compared, without regard to case. So
        // a list of several columns that ends in Username gets the username text too.
        if (columns.section(u'.', -1).trimmed().compare(QLatin1String("Username"),
                                                        Qt::CaseInsensitive) == 0) {
            return QStringLiteral("another account already has this username, perhaps written "
                                  "in other capitals; give this account a name of its own");
        }
        // A message that names an index rather than columns has no column whose label could be
        // shown.
        if (columns.startsWith(QLatin1String("index "))) {
            return QStringLiteral("another account already holds the same value where the "
                                  "database wants each account's own; change it");
        }
        return QStringLiteral("another account already holds this %1, which must differ from "
                              "account to account; change it")
            .arg(fieldsOf(columns));
    }
    if (const auto match = notNull.match(text); match.hasMatch()) {
        return QStringLiteral("%1 must not be empty; fill it in").arg(fieldsOf(match.captured(1)));
    }
    if (const auto match = check.match(text); match.hasMatch()) {
        return QStringLiteral("a value breaks the rule \"%1\" of table Accounts; correct it")
            .arg(match.captured(1));
    }
    // The whole text must match exactly; a longer message falls through to the trigger case.
    if (text == u"FOREIGN KEY constraint failed") {
        return QStringLiteral("another table of the database refers to this account; change "
                              "that table first");
    }
    // The text of a trigger's RAISE: the table owner's own words.
    return QStringLiteral("a rule of table Accounts refused it: %1").arg(text);
}

QString errorReason(const QString& text)
{
    if (text.startsWith(QLatin1String("no such table"))) {
        return QStringLiteral("table Accounts is gone (another program may have removed it); "
                              "open the database again");
    }
    // This covers both wordings the engine uses for a missing column. The column is taken as one
    // token with no spaces.
    static const QRegularExpression column(
        QStringLiteral("^(?:no such column: |table \\S+ has no column named )(\\S+)$"));
    if (const auto match = column.match(text); match.hasMatch()) {
        return QStringLiteral("table Accounts has no column for %1 any more; open the database "
                              "again")
            .arg(fieldsOf(match.captured(1)));
    }
    // Any other plain error is reported with the number of SQLITE_ERROR, not with its message.
    return QStringLiteral("the database engine failed (SQLite error %1); open the database "
                          "again and retry")
        .arg(SQLITE_ERROR);
}

} // namespace

QString sqliteRefusalReason(int code, const QString& engineText)
{
    // Extended codes keep their primary code in the low byte. For example,
    // SQLITE_CONSTRAINT_UNIQUE (2067) & 0xff is 19, which is SQLITE_CONSTRAINT, so every unique,
    // not-null or check failure reaches the same case.
    switch (code & 0xff) {
    case SQLITE_CONSTRAINT:
        return constraintReason(engineText);
    case SQLITE_TOOBIG:
        return QStringLiteral("a value is too long for the database; shorten it");
    case SQLITE_MISMATCH:
        return QStringLiteral("a value is not of the kind its field takes; correct it");
    case SQLITE_READONLY:
        return QStringLiteral("the database file may not be written (it or its folder is "
                              "read-only); ask for the right to write it, or open a copy you "
                              "may write");
    case SQLITE_FULL:
        return QStringLiteral("the disk is full; free some space and try again");
    case SQLITE_IOERR:
        return QStringLiteral("the disk could not be read or written; check the disk and try "
                              "again");
    // A damaged file and a file that is not a database get one text.
    case SQLITE_CORRUPT:
    case SQLITE_NOTADB:
        return QStringLiteral("the database file is damaged; put a backup in its place, such as "
                              "the copy an import leaves beside it (.before-import)");
    case SQLITE_CANTOPEN:
        return QStringLiteral("the file the database keeps beside itself while writing cannot "
                              "be made; check that its folder may be written");
    case SQLITE_PERM:
    case SQLITE_AUTH:
        return QStringLiteral("access to the database file was denied; check its permissions");
    case SQLITE_NOMEM:
        return QStringLiteral("the computer ran out of memory; close other programs and try "
                              "again");
    case SQLITE_SCHEMA:
        return QStringLiteral("another program changed the structure of the database; open it "
                              "again");
    case SQLITE_ERROR:
        return errorReason(engineText);
    default:
        break;
    }
    // The program's own texts (values that do not fit a statement) and codes
    // without words of their own.
    if (code == SQLITE_RANGE) {
        // The whole code, not its low byte, must equal SQLITE_RANGE for the message to pass
        // unchanged.
        return engineText;
    }
    // The code is shown in full, extended part included. For example, a busy code 5 and its
    // extended form 517 show different numbers.
    return QStringLiteral("the database engine failed (SQLite error %1); try again").arg(code);
}

} // namespace brackwen

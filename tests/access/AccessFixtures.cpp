/*
 * Builds Access account tables for import tests and turns both a source row and a stored database
 * row into the same map of column name to text, so tests can compare the two directly.
 * accountCases() fills six hand-made edge-case rows and then generated rows up to count.
 * expectedAccount() walks accountColumns() and picks each value out of a row by its AccountColumn
 * index. storedAccounts() reads the Accounts table in ID order and keys each value by the column
 * spec's name. Row entries must therefore stay in the order of accountJetColumns().
 */
#include "AccessFixtures.h"

#include "data/Database.h"
#include "data/access/AccessReader.h"
#include "model/AccountColumns.h"

#include <QDateTime>

namespace brackwen::test {

// The second and third wide texts depend on the version; the first is the same for both. Each row
// lists fifteen values in the column order given by the comment below, because expectedAccount()
// indexes rows by column number. A count of six or less returns just the six case rows, never
// fewer.
JetTable accountCases(JetVersion version, int count)
{
    JetTable table;
    table.columns = accountJetColumns();
    const bool jet4 = version == JetVersion::Jet4;
    const QString wide1 = QString::fromUtf8("Zo\u00eb");
    const QString wide2 =
        jet4 ? QString::fromUtf8("\u0141ukasz") : QString::fromUtf8("M\u00fcller");
    const QString wide3 =
        jet4 ? QString::fromUtf8("\u6771\u4eac") : QString::fromUtf8("\u20acuro \u2122");
    // std::monostate is the Null alternative of JetValue; expectedAccount() maps it to an invalid
    // QVariant.
    const std::monostate null;
    const auto text = [](const QString& s) { return JetValue(s); };
    const auto whole = [](qint64 n) { return JetValue(n); };
    // ID, Username, Password, Signdate, plevel, Email, ustatus, TotalConnectTime,
    // LastConnectDate, LastIP, Lang, Age, Sex, ICQ, AOL
    table.rows = {
        {whole(1), text(QStringLiteral("nulls")), null, null, null, null, null, null, null, null,
         null, null, null, null, null},
        {whole(2), text(QStringLiteral("empties")), text({}), null, whole(0), text({}), whole(0),
         whole(0), null, text({}), text({}), whole(0), text({}), text({}), text({})},
        {whole(3), text(QStringLiteral("ascii")), text(QStringLiteral("pa;ss word")),
         jetDate(2003, 4, 5, 6, 7, 8), whole(4), text(QStringLiteral("a@example.org")), whole(1),
         whole(3600), jetDate(2024, 2, 29, 23, 59, 59), text(QStringLiteral("10.1.2.3")),
         text(QStringLiteral("enu")), whole(30), text(QStringLiteral("Female")),
         text(QStringLiteral("48213377")), text(QStringLiteral("aol name"))},
        {whole(4), text(wide1), text(wide2), jetDate(1899, 12, 29, 6, 0, 0), whole(255),
         text(wide3), whole(-32768), whole(2147483647), jetDate(1850, 6, 1, 23, 59, 59),
         text(QStringLiteral("0")), text(QStringLiteral("0")), whole(-2147483647 - 1), text(wide2),
         text(wide3), text(wide1)},
        {whole(5), text(wide2), text(QString(255, u'p')), jetDate(1899, 12, 30, 12, 0, 0), whole(1),
         text(QString(255, u'e')), whole(32767), whole(-1), JetValue(JetDate{0.0}),
         text(QString(255, u'i')), text(QString(255, u'l')), whole(-1), text(QString(255, u's')),
         text(QString(255, u'q')), text(QString(255, u'a'))},
        {whole(6), text(wide3), text(QStringLiteral("x")), jetDate(100, 1, 1), whole(7), null,
         whole(15), whole(1), jetDate(9999, 12, 31, 23, 59, 59), null, null, null, null, null,
         null},
    };
    // Gaps in the IDs stay gaps.
    for (int i = int(table.rows.size()); i < count; ++i) {
        // The generated rows start at i = 6, so the first ID is 22, then 24, 26 and so on. IDs 7
        // to 21 and all odd IDs above them never occur.
        const qint64 id = 10 + 2 * qint64(i);
        table.rows.push_back({whole(id), text(QStringLiteral("user%1").arg(id)),
                              text(QStringLiteral("pw%1").arg(i)),
                              jetDate(2000 + i % 25, 1 + i % 12, 1 + i % 28, i % 24, i % 60),
                              whole(i % 8), text(QStringLiteral("u%1@example.org").arg(i)),
                              whole(1 + i % 16), whole(i * 37), jetDate(2024, 1 + i % 12, 1),
                              text(QStringLiteral("192.168.%1.%2").arg(i % 256).arg(i / 256 % 256)),
                              text(QStringLiteral("enu")), whole(18 + i % 60),
                              i % 2 ? text(QStringLiteral("Male")) : null, null,
                              text(QStringLiteral("aol%1").arg(i))});
    }
    return table;
}

// Integers become decimal text, texts stay as they are, dates are formatted as "yyyy-MM-dd
// HH:mm:ss", and Null is left as an invalid QVariant. The row must hold an entry at every column
// index that accountColumns() names.
QVariantMap expectedAccount(const std::vector<JetValue>& row)
{
    QVariantMap account;
    for (const ColumnSpec& entry : accountColumns()) {
        const JetValue& value = row[std::size_t(entry.column)];
        const QString name = QString::fromLatin1(entry.name);
        QVariant expected;
        // Every integer column keeps "0" as text, for example plevel 0 in the "empties" row. Only
        // the text "0" in LastIP and Lang is blanked below.
        if (const auto* whole = std::get_if<qint64>(&value)) {
            expected = QString::number(*whole);
        } else if (const auto* text = std::get_if<QString>(&value)) {
            expected = *text;
        } else if (const auto* date = std::get_if<JetDate>(&value)) {
            expected =
                dateOfAccessDays(date->days)->toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
        }
        // The old import's placeholders are stored empty.
        if (((entry.column == AccountColumn::LastIP || entry.column == AccountColumn::Lang) &&
             expected == QVariant(QStringLiteral("0"))) ||
            (entry.column == AccountColumn::LastConnectDate &&
             expected == QVariant(QStringLiteral("1899-12-30 00:00:00")))) {
            // In the cases, row 4 has "0" in both LastIP and Lang, so both expect Null there. Row
            // 5 uses JetDate{0.0} as its LastConnectDate and is checked against the 1899-12-30
            // midnight text.
            expected = QVariant();
        }
        account.insert(name, expected);
    }
    return account;
}

// Each result row goes through the callback. The column name for position i comes from
// db.columns(), and columnByName() maps it to its spec. Columns it does not recognise are left out
// of the map. Known ones are keyed by the spec's own spelling, so the keys match
// expectedAccount().
std::vector<QVariantMap> storedAccounts(Database& db)
{
    std::vector<QVariantMap> result;
    db.execute(
        QStringLiteral("SELECT * FROM Accounts ORDER BY ID"), {}, [&](const QVariantList& values) {
            QVariantMap row;
            for (qsizetype i = 0; i < values.size(); ++i) {
                const QVariant& value = values[i];
                QVariant shown;
                // Dates are checked first so they get the same text format as expectedAccount().
                // Any other non-null value, integers included, becomes its toString() text, and
                // Null stays invalid.
                if (value.typeId() == QMetaType::QDateTime) {
                    shown = value.toDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
                } else if (!value.isNull()) {
                    shown = value.toString();
                }
                const ColumnSpec* entry = nullptr;
                if (const auto column = columnByName(db.columns()[std::size_t(i)].name)) {
                    entry = &columnSpec(*column);
                }
                if (entry) {
                    row.insert(QString::fromLatin1(entry->name), shown);
                }
            }
            result.push_back(row);
        });
    return result;
}

} // namespace brackwen::test

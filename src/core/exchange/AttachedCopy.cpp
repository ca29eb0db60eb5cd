/*
 * Copies table Accounts from a database file attached as "copysource" into the connection's main
 * database. check() must run before copy(): it reads every source row once to test each non-null
 * value against its column's kind, counts the rows, and compares the two databases' definitions of
 * the table and its indexes. copy() then either copies all rows in one statement, when those
 * definitions match, or copies the chosen columns in rowid ranges whose ends check() recorded. The
 * source stays attached for the object's lifetime.
 */
#include "exchange/AttachedCopy.h"

#include "data/Database.h"
#include "data/DatabaseError.h"

#include <QDate>
#include <QStringList>
#include <QTime>
#include <algorithm>

namespace brackwen {

namespace {

// Rows one INSERT ... SELECT copies: few enough that the progress moves and a
// cancel is heard soon, many enough that the statements cost nothing.
constexpr qint64 kRowsPerStatement = 20000;

// About how many of the engine's steps it takes to copy one account and its
// entry in the index of names when both tables are alike.
constexpr qint64 kStepsPerRow = 9;

// Reads count ASCII digits as a decimal number, or -1 when any byte is not a digit, so "0931"
// gives 931 and "09a1" gives -1; -1 then fails the year, date and time range checks.
int digits(const char* text, int count)
{
    int value = 0;
    for (int i = 0; i < count; ++i) {
        if (text[i] < '0' || text[i] > '9') {
            return -1;
        }
        value = value * 10 + (text[i] - '0');
    }
    return value;
}

const QString kAttach = QStringLiteral("ATTACH DATABASE ? AS \"copysource\" KEY ''");
const QString kDetach = QStringLiteral("DETACH DATABASE \"copysource\"");

} // namespace

// True only for exactly "YYYY-MM-DD hh:mm:ss" with a real calendar date from year 1000 on and a
// valid time of day: "2023-02-29 10:00:00" fails, because that February has 28 days.
bool isStoredDateText(QByteArrayView text)
{
    if (text.size() != 19) {
        return false;
    }
    const char* p = text.data();
    if (p[4] != '-' || p[7] != '-' || p[10] != ' ' || p[13] != ':' || p[16] != ':') {
        return false;
    }
    const int year = digits(p, 4);
    return year >= 1000 && QDate::isValid(year, digits(p + 5, 2), digits(p + 8, 2)) &&
           QTime::isValid(digits(p + 11, 2), digits(p + 14, 2), digits(p + 17, 2));
}

// True when the bytes are well-formed UTF-8 holding no byte below 0x20 and no 0x7f; an empty view
// is true.
bool isPlainText(QByteArrayView bytes)
{
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    const auto* const end = p + bytes.size();
    while (p < end) {
        const unsigned char lead = *p++;
        if (lead < 0x20 || lead == 0x7f) {
            return false;
        }
        if (lead < 0x80) {
            continue;
        }
        int following = 0;
        unsigned char low = 0x80;
        unsigned char high = 0xbf;
        // Leads 0xc0, 0xc1 and 0xf5 and up fall to the else branch, since they can only start
        // overlong or out-of-range sequences.
        if (lead >= 0xc2 && lead <= 0xdf) {
            following = 1;
        } else if (lead >= 0xe0 && lead <= 0xef) {
            following = 2;
            // The bounds on the second byte refuse overlong forms (e0 80 80 fails, as 0x80 <
            // 0xa0), surrogates (after ed) and code points above U+10FFFF (after f4).
            low = lead == 0xe0 ? 0xa0 : 0x80;
            high = lead == 0xed ? 0x9f : 0xbf;
        } else if (lead >= 0xf0 && lead <= 0xf4) {
            following = 3;
            low = lead == 0xf0 ? 0x90 : 0x80;
            high = lead == 0xf4 ? 0x8f : 0xbf;
        } else {
            return false;
        }
        // A sequence cut short by the end of the bytes is refused rather than read past the end.
        if (end - p < following) {
            return false;
        }
        for (int i = 0; i < following; ++i, ++p) {
            if (*p < (i == 0 ? low : 0x80) || *p > (i == 0 ? high : 0xbf)) {
                return false;
            }
        }
    }
    return true;
}

AttachedCopy::AttachedCopy(Database& target, const QString& sourcePath) : m_target(target)
{
    // KEY '': the source is read as it is, unencrypted, whatever the target's key.
    m_target.execute(kAttach, {sourcePath});
}

AttachedCopy::~AttachedCopy()
{
    try {
        m_target.execute(kDetach);
    } catch (const DatabaseError&) {
        // Left attached, it goes with the connection; nothing reads it.
    }
}

// Resets every result of an earlier check, so it can run again; textsToCheck false skips the
// plain-text test entirely.
bool AttachedCopy::check(const std::vector<Column>& columns, bool textsToCheck)
{
    m_columns = columns;
    m_ends.clear();
    m_rows = 0;
    m_plainTexts = textsToCheck;
    m_alike = tablesAlike();
    QStringList read;
    for (const Column& column : m_columns) {
        read << Database::quotedIdentifier(column.source);
    }
    bool fits = true;
    m_target.stream(QStringLiteral("SELECT rowid, %1 FROM \"copysource\".\"Accounts\" ORDER BY "
                                   "rowid")
                        .arg(read.join(QStringLiteral(", "))),
                    {}, [&](const RowReader& row) {
                        // After the first misfit the remaining rows are still streamed but neither
                        // checked nor counted.
                        if (!fits) {
                            return;
                        }
                        for (int i = 0; i < int(m_columns.size()) && fits; ++i) {
                            // Column 0 is rowid, so column i of m_columns is read at i + 1.
                            const ValueType type = row.type(i + 1);
                            // A null fits every column kind.
                            if (type == ValueType::Null) {
                                continue;
                            }
                            switch (m_columns[std::size_t(i)].kind) {
                            case ColumnKind::Integer:
                                fits = type == ValueType::Integer;
                                break;
                            case ColumnKind::Real:
                                fits = type == ValueType::Real;
                                break;
                            case ColumnKind::Date:
                                fits =
                                    type == ValueType::Text && isStoredDateText(row.bytes(i + 1));
                                break;
                            case ColumnKind::Text:
                                fits = type == ValueType::Text;
                                // Once one text fails, m_plainTexts stays false and later texts
                                // are not tested.
                                if (fits && m_plainTexts) {
                                    m_plainTexts = isPlainText(row.bytes(i + 1));
                                }
                                break;
                            }
                        }
                        ++m_rows;
                        // Ends are only recorded for the ranged copy: with 45000 rows, the rowids
                        // of the 20000th and 40000th rows.
                        if (!m_alike && m_rows % kRowsPerStatement == 0) {
                            m_ends.push_back(row.integer(0));
                        }
                    });
    return fits;
}

// Compares type, name and statement of every schema entry whose table is Accounts (in any case),
// ordered, so both sides must hold the same table and indexes made by identical statements.
bool AttachedCopy::tablesAlike()
{
    // The statements that made the table and its indexes, in each database.
    const auto definitions = [this](const QString& schema) {
        QStringList texts;
        m_target.query(QStringLiteral("SELECT type, name, sql FROM %1.sqlite_master WHERE "
                                      "tbl_name = 'Accounts' COLLATE NOCASE ORDER BY type, name")
                           .arg(schema),
                       {}, [&texts](const RowReader& row) {
                           texts << row.value(0).toString() << row.value(1).toString()
                                 << row.value(2).toString();
                       });
        return texts;
    };
    return definitions(QStringLiteral("\"copysource\"")) == definitions(QStringLiteral("\"main\""));
}

// The estimate is checks × kFileStepsPerCheck / 9, capped at one below the counted rows; a
// progress answering false makes the check return false, and a statement ending Cancelled returns
// false while any other database error propagates.
bool AttachedCopy::copyWhole(const std::function<bool(qint64 copied)>& progress)
{
    // One statement copies every row; the engine calls the interrupt check
    // every thousand of its steps, which tells the progress about how many
    // rows went over (never all of them before the statement ends).
    qint64 checks = 0;
    const InterruptScope scope(m_target, [&] {
        const qint64 estimate =
            std::min(checks++ * Database::kFileStepsPerCheck / kStepsPerRow, m_rows - 1);
        // An estimate of zero or less (including m_rows 0, giving a cap of -1) continues without
        // calling progress.
        return estimate <= 0 || !progress || progress(estimate);
    });
    try {
        m_target.execute(QStringLiteral(
            "INSERT INTO \"main\".\"Accounts\" SELECT * FROM \"copysource\".\"Accounts\""));
    } catch (const DatabaseError& error) {
        if (error.code() == DatabaseError::Code::Cancelled) {
            return false;
        }
        throw;
    }
    // The final call reports the rows the statement actually inserted.
    return !progress || progress(m_target.changes());
}

// With ends {20000, 40000} this runs three statements: rowid <= 20000, then > 20000 and <= 40000,
// then > 40000; with no ends, one statement without WHERE.
bool AttachedCopy::copy(const std::function<bool(qint64 copied)>& progress)
{
    if (m_alike) {
        return copyWhole(progress);
    }
    QStringList read;
    QStringList written;
    for (const Column& column : m_columns) {
        read << Database::quotedIdentifier(column.source);
        written << Database::quotedIdentifier(column.target);
    }
    const QString columns = written.join(QStringLiteral(", "));
    const QString values = read.join(QStringLiteral(", "));
    qint64 copied = 0;
    // The rows up to the first end, those after each end up to the next one,
    // and the rest.
    for (std::size_t i = 0; i <= m_ends.size(); ++i) {
        QStringList range;
        QVariantList bound;
        if (i > 0) {
            range << QStringLiteral("rowid > ?");
            bound << QVariant::fromValue<qlonglong>(m_ends[i - 1]);
        }
        if (i < m_ends.size()) {
            range << QStringLiteral("rowid <= ?");
            bound << QVariant::fromValue<qlonglong>(m_ends[i]);
        }
        const QString where = range.isEmpty()
                                  ? QString()
                                  : QStringLiteral(" WHERE ") + range.join(QStringLiteral(" AND "));
        m_target.execute(QStringLiteral("INSERT INTO \"main\".\"Accounts\" (%1) SELECT %2 FROM "
                                        "\"copysource\".\"Accounts\"%3 ORDER BY rowid")
                             .arg(columns, values, where),
                         bound);
        copied += m_target.changes();
        // A false progress stops before the next range; ranges already inserted stay written here.
        if (progress && !progress(copied)) {
            return false;
        }
    }
    return true;
}

} // namespace brackwen

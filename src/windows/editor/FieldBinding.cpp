/*
 * Ties line edits and combo boxes to columns of a data source's record set, in both directions.
 * Each bind call records a Binding. Edits to Text and Choice fields are written at once through
 * store(); refused writes are remembered in m_unstored, retried by storePending() and listed by
 * unstoredTexts(). When the source's current row changes, showCurrentRow() refills every field
 * with its signals blocked and clears m_unstored. Display fields are filled only, and date columns
 * are shown in the locale's general form.
 */
#include "editor/FieldBinding.h"

#include "data/DataSource.h"
#include "data/DatabaseError.h"
#include "model/AccountColumns.h"
#include "model/DateForms.h"
#include "model/ValueText.h"

#include <QComboBox>
#include <QDateTime>
#include <QLineEdit>
#include <QSignalBlocker>

namespace brackwen {

namespace {

// Dates are stored as ISO text; older rows may lack the seconds or the time.
std::optional<QDateTime> storedDate(const QString& text)
{
    // Formats are tried in order and the first that parses wins; a text with hours and minutes but
    // no seconds fails the first and matches the second, with zero seconds.
    for (const char* format :
         {"yyyy-MM-dd HH:mm:ss", "yyyy-MM-dd HH:mm", "yyyy-MM-dd", "yyyy-MM-ddTHH:mm:ss"}) {
        const QDateTime value = QDateTime::fromString(text, QString::fromLatin1(format));
        if (value.isValid()) {
            // The parsed date and time are kept as they stand and only marked as UTC, not
            // converted.
            return QDateTime(value.date(), value.time(), Qt::UTC);
        }
    }
    return std::nullopt;
}

} // namespace

FieldBinding::FieldBinding(DataSource& source, QLocale locale, QObject* parent)
    : QObject(parent), m_source(source), m_locale(std::move(locale))
{
    connect(&m_source, &DataSource::currentRowChanged, this, &FieldBinding::showCurrentRow);
}

FieldBinding::~FieldBinding() = default;

void FieldBinding::bindText(QLineEdit* field, const QString& column)
{
    m_bindings.push_back({field, column, Kind::Text});
    // A copy is captured, not a reference into m_bindings, because later push_back calls may move
    // the vector's elements.
    const Binding binding = m_bindings.back();
    connect(field, &QLineEdit::textChanged, this, [this, binding] { store(binding); });
}

void FieldBinding::bindDisplay(QLineEdit* field, const QString& column)
{
    // A Display field gets no change connection, so typing in it never reaches the record set.
    m_bindings.push_back({field, column, Kind::Display});
}

void FieldBinding::bindChoice(QComboBox* field, const QString& column)
{
    m_bindings.push_back({field, column, Kind::Choice});
    const Binding binding = m_bindings.back();
    connect(field, &QComboBox::currentIndexChanged, this, [this, binding] { store(binding); });
}

QString FieldBinding::fieldText(const Binding& binding) const
{
    if (binding.kind == Kind::Choice) {
        return static_cast<QComboBox*>(binding.field)->currentText();
    }
    return static_cast<QLineEdit*>(binding.field)->text();
}

void FieldBinding::store(const Binding& binding)
{
    try {
        m_source.recordset().setValue(binding.column, fieldText(binding));
        // A write that now succeeds clears an earlier failure for the same field.
        m_unstored.remove(binding.field);
    } catch (const std::exception&) {
        // Kept in the field; storePending() reports it when the row is stored.
        m_unstored.insert(binding.field);
    }
}

void FieldBinding::storePending()
{
    // Retries run in binding order and are not caught here, so the first value still refused
    // throws out with later fields still marked.
    for (const Binding& binding : m_bindings) {
        if (m_unstored.contains(binding.field)) {
            m_source.recordset().setValue(binding.column, fieldText(binding));
            m_unstored.remove(binding.field);
        }
    }
}

std::vector<std::pair<QLineEdit*, QString>> FieldBinding::unstoredTexts() const
{
    std::vector<std::pair<QLineEdit*, QString>> texts;
    for (const Binding& binding : m_bindings) {
        // Only Text fields are reported; a Choice whose write failed stays in m_unstored but is
        // left out of this list.
        if (binding.kind == Kind::Text && m_unstored.contains(binding.field)) {
            auto* field = static_cast<QLineEdit*>(binding.field);
            texts.emplace_back(field, field->text());
        }
    }
    return texts;
}

bool FieldBinding::isDateColumn(const QString& column) const
{
    // The open database's own column list decides first; a column it lacks, or a set with no
    // database, falls back to the fixed account columns.
    if (const auto& db = m_source.recordset().database()) {
        const int index = db->columnIndex(column);
        if (index >= 0) {
            return db->columns()[static_cast<std::size_t>(index)].kind == ColumnKind::Date;
        }
    }
    const auto known = columnByName(column);
    return known && columnSpec(*known).kind == ColumnKind::Date;
}

QString FieldBinding::displayText(const QString& column, const QVariant& value) const
{
    const QString text = plainValueText(value);
    // Text that parses as none of the stored forms is shown unchanged.
    if (!text.isEmpty() && isDateColumn(column)) {
        if (const auto date = storedDate(text)) {
            return generalDateText(*date, m_locale);
        }
    }
    return text;
}

bool FieldBinding::enterValue(const QString& column, const QVariant& value)
{
    for (const Binding& binding : m_bindings) {
        // Names match regardless of case; Display bindings are passed over, and only the first
        // Text or Choice binding is filled. Signals are not blocked, so the value is written to
        // the record set as if it had been typed.
        if (binding.column.compare(column, Qt::CaseInsensitive) != 0) {
            continue;
        }
        const QString text = displayText(binding.column, value);
        if (binding.kind == Kind::Text) {
            auto* field = static_cast<QLineEdit*>(binding.field);
            field->setText(text);
            field->setCursorPosition(0); // a long value shows its beginning
            return true;
        }
        if (binding.kind == Kind::Choice) {
            auto* choice = static_cast<QComboBox*>(binding.field);
            // findText gives -1 when nothing matches, which leaves the combo with no current item.
            choice->setCurrentIndex(
                choice->findText(text, Qt::MatchFixedString | Qt::MatchCaseSensitive));
            return true;
        }
    }
    return false;
}

void FieldBinding::showCurrentRow()
{
    RecordSet& rs = m_source.recordset();
    bool onRow = false;
    try {
        // Any exception while testing the position counts as no row, so the fields are emptied
        // instead of the call failing.
        onRow = rs.isOpen() && !rs.eof() && !rs.bof();
    } catch (const std::exception&) {
        onRow = false;
    }
    for (const Binding& binding : m_bindings) {
        QString text;
        if (onRow) {
            try {
                const QVariant value = rs.value(binding.column);
                // Display fields show any non-null value as a whole number, without date
                // formatting; a null or invalid value goes through displayText.
                text = binding.kind == Kind::Display && value.isValid() && !value.isNull()
                           ? QString::number(value.toLongLong())
                           : displayText(binding.column, value);
            } catch (const std::exception&) {
                text.clear();
            }
        }
        // Blocking signals keeps the filled text from going back to the record set through store()
        // as if it were an edit.
        const QSignalBlocker blocker(binding.field);
        if (binding.kind == Kind::Choice) {
            auto* choice = static_cast<QComboBox*>(binding.field);
            choice->setCurrentIndex(
                choice->findText(text, Qt::MatchFixedString | Qt::MatchCaseSensitive));
            choice->setEnabled(onRow);
        } else {
            auto* field = static_cast<QLineEdit*>(binding.field);
            field->setText(text);
            field->setCursorPosition(0); // a long value shows its beginning
            if (binding.kind == Kind::Text) {
                // Typing without a row would go nowhere.
                field->setReadOnly(!onRow);
            }
        }
    }
    m_onRow = onRow;
    // Failures recorded for the previous row no longer apply once its fields have been replaced.
    m_unstored.clear();
    // Emitted after m_onRow and m_unstored are updated, so receivers see the new row's state.
    Q_EMIT rowShown();
}

} // namespace brackwen

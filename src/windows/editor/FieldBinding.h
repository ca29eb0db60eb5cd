#pragma once

#include <QLocale>
#include <QObject>
#include <QSet>
#include <QString>
#include <QVariant>
#include <utility>
#include <vector>

class QComboBox;
class QLineEdit;
class QWidget;

namespace brackwen {

class DataSource;

// Binds fields to columns of a data source's current row, both ways.
//
// Whenever the current row changes every field shows its column: Null as an
// empty field, dates in the locale's general date form (with four-digit years),
// numbers as plain decimals, and a choice list the item whose text equals the
// value (no item for any other value). While no row is current (an empty or
// closed set, BOF/EOF) the fields are empty and take no typing: text fields are
// read-only and choice lists disabled. Every change of a field's text, typed or
// set by code, goes
// into the current row at once. A text the record set refuses then (no current
// row, a value its column cannot hold) stays in the field and is tried again by
// storePending(), which the window calls before every operation that stores the
// row, so that such an edit is reported instead of being lost.
class FieldBinding : public QObject
{
    Q_OBJECT

public:
    FieldBinding(DataSource& source, QLocale locale, QObject* parent = nullptr);
    ~FieldBinding() override;

    // An editable text field bound to column.
    void bindText(QLineEdit* field, const QString& column);
    // A text field that only shows column as a whole number (the row's ID).
    void bindDisplay(QLineEdit* field, const QString& column);
    // A choice list without typing whose chosen item's text goes into column.
    void bindChoice(QComboBox* field, const QString& column);

    // Shows the current row (or empties every field when there is none).
    void showCurrentRow();
    // Whether the fields show a current row.
    bool onRow() const { return m_onRow; }

    // Writes again every field text that the record set refused when it was
    // changed. Throws DatabaseError when one is refused again.
    void storePending();
    bool hasUnstoredEdits() const { return !m_unstored.isEmpty(); }
    // The text fields holding text the record set refused, with their texts.
    std::vector<std::pair<QLineEdit*, QString>> unstoredTexts() const;

    // The text a stored value is shown as in a field of the given column.
    QString displayText(const QString& column, const QVariant& value) const;
    // Puts a value into the editable field of column (any case) as if typed,
    // so that it goes into the current row; false when no such field is bound.
    bool enterValue(const QString& column, const QVariant& value);

Q_SIGNALS:
    // After every field shows a newly current row.
    void rowShown();

private:
    enum class Kind
    {
        Text,
        Display,
        Choice
    };
    struct Binding
    {
        QWidget* field;
        QString column;
        Kind kind;
    };

    void store(const Binding& binding);
    QString fieldText(const Binding& binding) const;
    bool isDateColumn(const QString& column) const;

    DataSource& m_source;
    QLocale m_locale;
    std::vector<Binding> m_bindings;
    QSet<QWidget*> m_unstored;
    bool m_onRow = false;
};

} // namespace brackwen

#pragma once

#include "history/HistoryRecord.h"

#include <QString>
#include <QTextStream>
#include <optional>

namespace brackwen {

// The forms in which the history is printed.
enum class HistoryFormat
{
    Text, // for people: a line per record, a line per changed column below it
    Csv,  // a header line, then a line per changed column
    Json, // an array of objects, one per record
};

// The form named by text ("text", "csv", "json"), or nothing.
std::optional<HistoryFormat> historyFormatNamed(const QString& text);

// A date as given on the command line: "yyyy-MM-dd" or an ISO date and time,
// in UTC; a day alone stands for its first moment, or with endOfDay for its
// last. Nothing when the text is no such date.
std::optional<QDateTime> historyDateArgument(const QString& text, bool endOfDay);

// Writes records to out in one form: begin(), record() for each, end().
class HistoryReport
{
public:
    HistoryReport(QTextStream& out, HistoryFormat format) : m_out(out), m_format(format) {}

    void begin();
    void record(const HistoryRecord& record);
    void end();

    // The time of a record in UTC ISO form: "2026-12-14T01:02:03.456Z".
    static QString isoTime(const QString& changedAt);

private:
    QTextStream& m_out;
    HistoryFormat m_format;
    bool m_first = true;
};

} // namespace brackwen

#include "exchange/AccountFileWriter.h"

#include "exchange/AccountFileText.h"

#include <QIODevice>

namespace brackwen {

namespace {

constexpr qsizetype kFlushSize = 256 * 1024;

bool isBlank(QChar c)
{
    return c == u' ' || c == u'\t';
}

// The reader trims blanks and removes one pair of surrounding double quotes.
bool needsQuotes(const QString& value)
{
    if (value.isEmpty()) {
        return false;
    }
    if (isBlank(value.front()) || isBlank(value.back())) {
        return true;
    }
    return value.size() >= 2 && value.front() == u'"' && value.back() == u'"';
}

} // namespace

AccountFileWriter::AccountFileWriter(QIODevice& device) : m_device(device)
{
    m_buffer.reserve(kFlushSize + 4096);
}

void AccountFileWriter::writeHeader()
{
    m_buffer.append("//Brackwen Account Management\r\n//Created from database\r\n \r\n \r\n");
}

QStringList AccountFileWriter::unwritableColumns(const AccountEntry& entry)
{
    QStringList columns;
    // An empty name is refused by the export itself, by ID, with the accounts
    // whose names differ only in case.
    if (!entry.name.isEmpty() && !fileCanCarryName(entry.name)) {
        columns << QStringLiteral("Username");
    }
    const std::pair<const char*, const QString*> values[] = {
        {"Password", &entry.password}, {"Email", &entry.email},
        {"plevel", &entry.plevel},     {"TotalConnectTime", &entry.totalConnectTime},
        {"LastIP", &entry.lastIP},     {"LastConnectDate", &entry.lastConnectDate},
        {"Lang", &entry.lang},
    };
    for (const auto& [column, value] : values) {
        if (!fileCanCarry(*value)) {
            columns << QLatin1String(column);
        }
    }
    return columns;
}

bool AccountFileWriter::appendLine(const char* key, const QString& value)
{
    if (value.isEmpty()) {
        return true;
    }
    m_buffer.append(key);
    bool carried = false;
    if (needsQuotes(value)) {
        m_buffer.append('"');
        carried = appendFileText(value, m_buffer);
        m_buffer.append('"');
    } else {
        carried = appendFileText(value, m_buffer);
    }
    m_buffer.append("\r\n");
    return carried;
}

bool AccountFileWriter::writeAccount(const AccountEntry& entry)
{
    // Written straight into the buffer, and taken back when a value cannot be
    // carried.
    const qsizetype start = m_buffer.size();
    m_buffer.append('[');
    // A header "[EOF]" would end the file (an empty name is the export's to refuse).
    bool carried = entry.name.compare(u"EOF", Qt::CaseInsensitive) != 0 &&
                   appendFileText(entry.name, m_buffer);
    m_buffer.append("]\r\n");
    carried = appendLine("Password=", entry.password) && carried;
    carried = appendLine("Email=", entry.email) && carried;
    carried = appendLine("Plevel=", entry.plevel) && carried;
    const qint64 status = entry.status.value_or(0);
    if (status & 4) {
        m_buffer.append("BLOCK=1\r\n");
    }
    if (status & 8) {
        m_buffer.append("BLOCK=1\r\n");
    }
    if (status & 2) {
        m_buffer.append("JAIL=1\r\n");
    }
    carried = appendLine("TotalConnectTime=", entry.totalConnectTime) && carried;
    carried = appendLine("LastIP=", entry.lastIP) && carried;
    carried = appendLine("LastConnectDate=", entry.lastConnectDate) && carried;
    carried = appendLine("Lang=", entry.lang) && carried;
    if (!carried) {
        m_buffer.resize(start);
        return false;
    }
    m_buffer.append(" \r\n");
    if (m_buffer.size() >= kFlushSize) {
        flush();
    }
    return true;
}

bool AccountFileWriter::flush()
{
    if (m_failed) {
        return false;
    }
    if (!m_buffer.isEmpty()) {
        if (m_device.write(m_buffer) != m_buffer.size()) {
            m_failed = true;
            return false;
        }
        m_buffer.resize(0); // keeps the room it has
    }
    return true;
}

} // namespace brackwen

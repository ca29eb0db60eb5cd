/*
 * Formats accounts as Windows-1252 lines of an account file in a byte buffer and writes the buffer
 * to a QIODevice in chunks. Callers use writeHeader, then writeAccount for each account, then
 * flush for the remainder. writeAccount appends nothing for an entry that unwritableColumns
 * rejects. After one short device write, m_failed stays set and every later flush returns false.
 * Values are quoted where the reader's trimming or quote stripping would otherwise change them.
 */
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
    // A leading or trailing blank would be trimmed on reading, so " x" is written as `" x"`.
    if (isBlank(value.front()) || isBlank(value.back())) {
        return true;
    }
    // A value already in quotes, such as `"a"`, gets a second pair so that the reader's single
    // strip returns `"a"`. A lone `"` is left bare because the reader keeps it.
    return value.size() >= 2 && value.front() == u'"' && value.back() == u'"';
}

} // namespace

AccountFileWriter::AccountFileWriter(QIODevice& device) : m_device(device)
{
    // The extra 4096 bytes leave room for the account that carries the buffer past the flush size.
    m_buffer.reserve(kFlushSize + 4096);
}

void AccountFileWriter::writeHeader()
{
    // The header lines come before any section, so the reader passes over them.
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
    // Columns are listed in this fixed order, each tested with fileCanCarry.
    for (const auto& [column, value] : values) {
        if (!fileCanCarry(*value)) {
            columns << QLatin1String(column);
        }
    }
    return columns;
}

void AccountFileWriter::appendLine(const char* key, const QString& value)
{
    m_buffer.append(key);
    if (needsQuotes(value)) {
        m_buffer.append('"');
        encodeWindows1252(value, m_buffer);
        m_buffer.append('"');
    } else {
        encodeWindows1252(value, m_buffer);
    }
    m_buffer.append("\r\n");
}

bool AccountFileWriter::writeAccount(const AccountEntry& entry)
{
    // Checking first keeps a refused entry from leaving a partial section in the buffer.
    if (!unwritableColumns(entry).isEmpty()) {
        return false;
    }
    m_buffer.append('[');
    encodeWindows1252(entry.name, m_buffer);
    m_buffer.append("]\r\n");
    appendLine("Password=", entry.password);
    appendLine("Email=", entry.email);
    appendLine("Plevel=", entry.plevel);
    // A missing status counts as 0, which writes no BLOCK or JAIL line. A status of 12 writes
    // BLOCK=1 twice, which the reader takes as one block.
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
    appendLine("TotalConnectTime=", entry.totalConnectTime);
    appendLine("LastIP=", entry.lastIP);
    appendLine("LastConnectDate=", entry.lastConnectDate);
    appendLine("Lang=", entry.lang);
    // The single-space line carries no key, so the reader passes over it.
    m_buffer.append(" \r\n");
    if (m_buffer.size() >= kFlushSize) {
        // The result is not checked here; a failure stays in m_failed for the caller's later flush
        // or failed().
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
        // On a short write the buffer is kept and nothing more is ever written.
        if (m_device.write(m_buffer) != m_buffer.size()) {
            m_failed = true;
            return false;
        }
        m_buffer.clear();
    }
    return true;
}

} // namespace brackwen

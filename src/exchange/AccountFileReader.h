#pragma once

#include "exchange/AccountFileText.h"
#include "exchange/AccountSection.h"

#include <QByteArray>
#include <optional>
#include <vector>

namespace brackwen {

// Reads the sections of an account file, one at a time.
//
// Lines end at CR LF, LF or CR. A section header is a line that starts with "["
// and ends with "]"; the name between them is taken exactly. Consecutive headers
// of the same name make one section, lines before the first header belong to no
// account, a section with an empty name is passed over, and a header "[EOF]" (any
// case) ends the file. Inside a section a key counts only at the start of a line
// (after blanks), compared without regard to case, followed by optional blanks
// and "="; its value is the rest of the line, trimmed of blanks, with one pair of
// surrounding double quotes removed. Lines without a known key (comments, other
// keys) are passed over. When a key appears twice the later value holds.
class AccountFileReader
{
public:
    explicit AccountFileReader(QByteArray content);

    TextEncoding encoding() const { return m_encoding; }

    // Gives the sections with their names and header lines only, without
    // reading their keys: a quick first reading for the names a file holds.
    void setNamesOnly(bool namesOnly) { m_namesOnly = namesOnly; }

    // The next section, or nothing at the end of the file.
    std::optional<AccountSection> next();

    // Header lines of the sections passed over so far for an empty name ("[]").
    const std::vector<qsizetype>& emptyNameLines() const { return m_emptyNameLines; }

    // Bytes read so far, out of size().
    qsizetype position() const { return m_pos; }
    qsizetype size() const { return m_content.size(); }

private:
    bool readLine(const char*& line, qsizetype& length);
    QString decode(const char* data, qsizetype size) const;
    void applyKey(AccountSection& section, const char* line, qsizetype length) const;

    QByteArray m_content;
    TextEncoding m_encoding = TextEncoding::Utf8;
    qsizetype m_pos = 0;
    qsizetype m_lineNumber = 0;
    bool m_finished = false;
    bool m_namesOnly = false;
    std::optional<AccountSection> m_open; // the section being gathered
    std::vector<qsizetype> m_emptyNameLines;
};

} // namespace brackwen

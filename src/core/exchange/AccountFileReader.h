#pragma once

#include "exchange/AccountFileSource.h"
#include "exchange/AccountFileText.h"
#include "exchange/AccountSection.h"

#include <QByteArray>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace brackwen {

// Reads the sections of an account file, one at a time, holding only the
// lines of the section at hand (the file itself is read in pieces).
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
    // Reads bytes held in memory; the encoding is found from all of them.
    explicit AccountFileReader(QByteArray content);
    // Reads source from where it stands, in the given encoding (found
    // beforehand from the whole file, see AccountFileScan).
    AccountFileReader(AccountFileSource& source, TextEncoding encoding);
    ~AccountFileReader();
    AccountFileReader(const AccountFileReader&) = delete;
    AccountFileReader& operator=(const AccountFileReader&) = delete;

    TextEncoding encoding() const { return m_encoding; }

    // Gives the sections with their names and header lines only, without
    // reading their keys: a quick first reading for the names a file holds.
    // Names are then given byte for byte, each byte one character (Latin-1),
    // whatever the encoding: enough to tell names apart and to compare them
    // without regard to case, as both encodings agree on ASCII.
    void setNamesOnly(bool namesOnly) { m_namesOnly = namesOnly; }

    // Shown every piece of the file as it is read, all of it by the time
    // next() has given its last section (also what follows an [EOF] header).
    using Inspector = std::function<void(const char* data, qsizetype size)>;
    void setInspector(Inspector inspector) { m_inspector = std::move(inspector); }

    // The next section, or nothing at the end of the file.
    std::optional<AccountSection> next();

    // Header lines of the sections passed over so far for an empty name ("[]").
    const std::vector<qsizetype>& emptyNameLines() const { return m_emptyNameLines; }

    // Bytes read so far, out of size().
    qint64 position() const { return m_base + m_start; }
    qint64 size() const { return m_source->size(); }

private:
    bool readLine(const char*& line, qsizetype& length);
    bool fill();
    void readToEnd();
    QString decode(const char* data, qsizetype size) const;
    QString nameOf(const QByteArray& raw) const;
    void applyKey(AccountSection& section, const char* line, qsizetype length) const;

    std::unique_ptr<AccountFileSource> m_ownSource; // for bytes held in memory
    AccountFileSource* m_source = nullptr;
    TextEncoding m_encoding = TextEncoding::Utf8;
    Inspector m_inspector;

    QByteArray m_buffer;      // bytes read and not yet passed, from m_start
    qsizetype m_start = 0;    // the first byte not yet read as a line
    qsizetype m_searched = 0; // bytes from m_start known to hold no line end
    qint64 m_base = 0;        // position of m_buffer's first byte in the file
    bool m_ended = false;     // the source has no more bytes
    bool m_begun = false;     // the first piece has been read (and a BOM passed)

    qsizetype m_lineNumber = 0;
    bool m_finished = false;
    bool m_namesOnly = false;
    std::optional<AccountSection> m_open; // the section being gathered
    QByteArray m_openName;                // its name's bytes
    std::vector<qsizetype> m_emptyNameLines;
};

} // namespace brackwen

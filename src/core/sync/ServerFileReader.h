#pragma once

#include "sync/ServerFileRules.h"

#include <QByteArray>
#include <QByteArrayView>

namespace brackwen {

class AccountFileSource;

// Reads an account file line by line as a running server does
// (ServerFileRules.h), from where the source stands, in pieces, and hands the
// sections and their keys to a handler:
//
// - lines end at LF (a CR before it is trimmed; a CR alone does not end a line);
// - "//" starts a comment anywhere; blank and comment lines are passed over;
// - lines before the first line starting with "[" are passed over;
// - a line starting with "[" opens a section; one whose first non-blank
//   character is "[" further in only ends the section before it, whose
//   following keys then belong to no account;
// - a header whose text starts with EOF ends the reading;
// - a key starting with ON ends its section.
class ServerFileReader
{
public:
    class Handler
    {
    public:
        virtual ~Handler() = default;
        // A section header naming name (stripped as the server strips names;
        // possibly empty), on line (1-based). Returns whether the section's
        // keys are wanted.
        virtual bool section(QByteArrayView name, qsizetype line) = 0;
        // A key the sync reads (not ServerKey::Other), in a wanted section.
        virtual void key(ServerKey key, QByteArrayView value) = 0;
    };

    explicit ServerFileReader(AccountFileSource& source);

    // Reads to the end of the file or to a header that ends it.
    void read(Handler& handler);

    // Where the reading ended: the offset of the line that ended the file (a
    // header starting with EOF), or the file's size.
    qint64 endOffset() const { return m_endOffset; }
    // Whether a header that ends the file ended the reading.
    bool endedAtHeader() const { return m_endedAtHeader; }

private:
    bool readLine(QByteArrayView& line, qint64& offset);

    AccountFileSource& m_source;
    QByteArray m_buffer;
    qsizetype m_start = 0;
    qint64 m_base = 0;
    bool m_ended = false;
    qint64 m_endOffset = 0;
    bool m_endedAtHeader = false;
};

} // namespace brackwen

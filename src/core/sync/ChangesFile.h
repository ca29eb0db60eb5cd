#pragma once

#include "sync/SyncValues.h"

#include <QByteArray>
#include <QString>
#include <QStringView>
#include <vector>

namespace brackwen {

// The server's changes file (sphereacct.scp): the only way into a running
// server, written by other programs too (a registration page appends its
// sections at any moment). The sync reads it, and adds its own sections only
// by appending them in one synced write: nothing another program wrote is
// ever rewritten, moved or lost. A link or anything but a regular file in its
// place is refused, never followed.
class ChangesFile
{
public:
    explicit ChangesFile(QString path);

    const QString& path() const { return m_path; }

    // Reads the file as it stands (a missing file reads as empty). Throws
    // ExchangeError, naming the file and the reason, when it cannot be read
    // or is a link or no regular file.
    void read();
    bool exists() const { return m_exists; }
    const QByteArray& content() const { return m_content; }
    // The content split in two: the sections the sync itself appended
    // (between its own comment lines, which the server passes over), and
    // everything else, other programs' sections, as the server reads it.
    QByteArray ownContent() const;
    const QByteArray& othersContent() const { return m_others; }
    // The same in the file's order: runs of lines, each the sync's own or not.
    struct Segment
    {
        bool own = false;
        QByteArray text;
    };
    const std::vector<Segment>& segments() const { return m_segments; }

    // Where the server's reading of othersContent() ends (see
    // ServerFileReader::endOffset()): a header starting with EOF before the
    // end means that nothing appended would ever be read.
    void setReadingEnd(qint64 offset) { m_readingEnd = offset; }
    bool readingEndsEarly() const { return m_readingEnd < m_others.size(); }

    // Whether the file still holds what read() found.
    bool unchanged() const;

    // Appends the sections: in one write at the file's end, on a line of
    // their own, after the server's three comment lines where the file is
    // missing or empty, between two comment lines that mark them as the
    // sync's own; then synced to disk. A missing file is made with the
    // owner and group of the server's full file at fullPath where the sync may
    // set them (else the folder's group) and its permissions less any for
    // other users, so that the server's user reads it. Returns a sentence for
    // the operator when the new file may be unreadable to the server, else
    // nothing. Throws ExchangeError naming the system's reason when the file
    // cannot be written.
    QString append(const QByteArray& sections, const QByteArray& lineEnd,
                   const QString& fullPath) const;

private:
    QString m_path;
    QByteArray m_content;
    QByteArray m_others;
    std::vector<Segment> m_segments;
    bool m_exists = false;
    qint64 m_readingEnd = 0;
};

// One section of the changes file in the server's own form: the header, then
// the keys of the given fields in the server's order (PLEVEL by name, JAIL and
// BLOCK as 1 or 0, PASSWORD, then the play values TOTALCONNECTTIME,
// LASTCONNECTDATE, LASTIP and LANG where they are set), each line ended by
// lineEnd. The name, the password and the level must have passed
// serverNameRefusal(), serverPasswordRefusal() and serverLevelRefusal().
QByteArray changesSection(QStringView name, SyncFieldSet fields, const SyncValues& values,
                          const QByteArray& lineEnd);

} // namespace brackwen

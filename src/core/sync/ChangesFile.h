#pragma once

#include "sync/SyncValues.h"

#include <QByteArray>
#include <QString>
#include <QStringView>

namespace brackwen {

// The server's changes file (sphereacct.scp): the only way into a running
// server. The sync reads it once, adds its own sections and puts the result
// in the file's place in one step, only when the file still holds what was
// read; every section another program left there stays as it was.
class ChangesFile
{
public:
    explicit ChangesFile(QString path);

    const QString& path() const { return m_path; }

    // Reads the file as it stands (a missing file reads as empty). Throws
    // ExchangeError, naming the file and the reason, when it cannot be read.
    void read();
    bool exists() const { return m_exists; }
    const QByteArray& content() const { return m_content; }

    // Where new sections go: the offset of the line that ends the server's
    // reading (a header starting with EOF), or the end.
    void setInsertAt(qint64 offset) { m_insertAt = offset; }

    // Whether the file still holds what read() found.
    bool unchanged() const;

    // The content with sections put in: after what the file holds, before a
    // line that ends the reading, on a line of their own. A file that is
    // missing or empty starts with the server's three comment lines.
    QByteArray contentWith(const QByteArray& sections, const QByteArray& lineEnd) const;

    // Puts contentWith(sections, lineEnd) in the file's place in one step
    // (a new file is readable by its owner only; a replaced one keeps its
    // permissions and owner), unless the file changed since read(): then
    // nothing is written and the result is false. Throws ExchangeError naming
    // the system's reason when the file cannot be written.
    bool replace(const QByteArray& sections, const QByteArray& lineEnd) const;

private:
    QString m_path;
    QByteArray m_content;
    bool m_exists = false;
    qint64 m_insertAt = 0;
};

// One section of the changes file in the server's own form: the header, then
// the keys of the given fields in the server's order (PLEVEL by name, JAIL and
// BLOCK as 1 or 0, PASSWORD), each line ended by lineEnd. The name and the
// password must have passed serverNameRefusal() and serverPasswordRefusal().
QByteArray changesSection(QStringView name, SyncFieldSet fields, const SyncValues& values,
                          const QByteArray& lineEnd);

} // namespace brackwen

#pragma once

#include "sync/ChangesFile.h"
#include "sync/SyncValues.h"

#include <QByteArray>
#include <QHash>
#include <QString>

namespace brackwen {

// The sync's own sections still waiting in the server's changes file: for
// each account, the fields they set and the values the server will take from
// them at its next save (a later section winning). They are never read as a
// change the game or another program made.
class OwnSections
{
public:
    struct Entry
    {
        SyncFieldSet fields = 0; // set by the sync's own sections
        SyncFieldSet last = 0;   // of those, set by no other program's section after them
        SyncValues values;       // the values the sync's own sections set
    };

    // Reads the changes file's runs of lines in the file's order (the
    // sync's own and other programs', ChangesFile::segments()).
    void read(const std::vector<ChangesFile::Segment>& segments);

    // The entry of an account by its name's key (lower case), or null.
    const Entry* find(const QString& key) const;
    bool isEmpty() const { return m_entries.empty(); }

private:
    QHash<QString, Entry> m_entries;
};

} // namespace brackwen

#pragma once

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
        SyncFieldSet fields = 0;
        SyncValues values;
    };

    // Reads the sections of the sync's own batches (ChangesFile::ownContent()).
    void read(const QByteArray& content);

    // The entry of an account by its name's key (lower case), or null.
    const Entry* find(const QString& key) const;
    bool isEmpty() const { return m_entries.empty(); }

private:
    QHash<QString, Entry> m_entries;
};

} // namespace brackwen

/*
 * Replays the changes file's runs through ServerFileReader to learn what the sync's own waiting
 * sections set for each account and which of those fields no later section from another program
 * overrides. Runs before the first own run are skipped. The Loader handler keeps one Section per
 * lower-case name; read() turns these into entries that find() serves by key.
 */
#include "sync/OwnSections.h"

#include "exchange/AccountFileSource.h"
#include "exchange/AccountFileText.h"
#include "sync/ServerAccount.h"
#include "sync/ServerFileReader.h"

namespace brackwen {

namespace {

// Keys outside these eight map to no field, so they leave the field sets as they are.
SyncFieldSet fieldOf(ServerKey key)
{
    switch (key) {
    case ServerKey::Plevel:
        return fieldBit(SyncField::Plevel);
    case ServerKey::Jail:
        return fieldBit(SyncField::Jailed);
    case ServerKey::Block:
        return fieldBit(SyncField::Blocked);
    case ServerKey::Password:
        return fieldBit(SyncField::Password);
    case ServerKey::TotalConnectTime:
        return fieldBit(SyncField::TotalConnectTime);
    case ServerKey::LastConnectDate:
        return fieldBit(SyncField::LastConnectDate);
    case ServerKey::LastIP:
        return fieldBit(SyncField::LastIP);
    case ServerKey::Lang:
        return fieldBit(SyncField::Lang);
    default:
        break;
    }
    return 0;
}

class Loader : public ServerFileReader::Handler
{
public:
    struct Section
    {
        SyncFieldSet fields = 0;
        SyncFieldSet last = 0;
        ServerAccount account;
    };

    bool own = false; // reading the sync's own sections

    bool section(QByteArrayView name, qsizetype) override
    {
        // A section with an empty name is declined.
        if (name.isEmpty()) {
            return false;
        }
        const QString key = nameKey(QString::fromLatin1(name));
        auto found = sections.find(key);
        if (found == sections.end()) {
            // Another program's section is followed only for an account the sync's own sections
            // have already named.
            if (!own) {
                return false; // another program's section of an account the sync sent nothing
            }
            found = sections.insert(key, Section{});
            found->account.reset(name);
        }
        m_current = &*found;
        return true;
    }

    void key(ServerKey key, QByteArrayView value) override
    {
        const SyncFieldSet field = fieldOf(key);
        if (own) {
            m_current->fields |= field;
            // An own section sets the field again, so the last word is back with the sync.
            m_current->last |= field;
            m_current->account.apply(key, value);
        } else {
            // Another program's later section sets the value at the save.
            m_current->last &= ~field;
        }
    }

    QHash<QString, Section> sections;

private:
    Section* m_current = nullptr;
};

} // namespace

void OwnSections::read(const std::vector<ChangesFile::Segment>& segments)
{
    m_entries.clear();
    Loader loader;
    bool anyOwn = false;
    for (const ChangesFile::Segment& segment : segments) {
        // Runs before the first own run come before anything the sync sent, so they cannot
        // override it.
        anyOwn = anyOwn || segment.own;
        if (!anyOwn) {
            continue; // nothing of the sync's own before it
        }
        loader.own = segment.own;
        AccountFileSource source = AccountFileSource::fromBytes(segment.text);
        ServerFileReader reader(source);
        reader.read(loader);
    }
    for (auto it = loader.sections.cbegin(); it != loader.sections.cend(); ++it) {
        // Each account's parsed server values become SyncValues, next to both field sets.
        m_entries.insert(it.key(), Entry{it->fields, it->last, syncValuesOf(it->account)});
    }
}

const OwnSections::Entry* OwnSections::find(const QString& key) const
{
    const auto found = m_entries.constFind(key);
    return found == m_entries.cend() ? nullptr : &*found;
}

} // namespace brackwen

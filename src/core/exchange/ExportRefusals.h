#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <deque>
#include <string>
#include <vector>

namespace brackwen {

// Names the server compares without regard to case, gathered over an export
// to find those held by more than one account. Each name is kept compactly
// (its UTF-8 bytes and account ID in one growing store, beside a hash of its
// compared form); names are compared only where hashes meet, so that a
// million accounts cost one sort and some 40 MB.
class ExportNames
{
public:
    void add(qint64 id, QStringView name);

    // One line per name held more than once, "ID n (name), ID m (Name)", its
    // accounts in the order they were added; the lines in the order of their
    // first accounts. Called once, at the end.
    QStringList twins();

private:
    struct Entry
    {
        quint64 hash;
        quint64 offset; // of the account's ID and name in m_store
    };

    qint64 idAt(quint64 offset) const;
    QString nameAt(quint64 offset) const;

    std::deque<Entry> m_entries;
    // Blocks of ID (8 bytes), name length (4 bytes) and name bytes.
    std::vector<std::string> m_store;
};

// What stops an export: accounts the file or the server could not keep.
struct ExportRefusals
{
    QStringList text;   // "name: columns" of accounts holding text the file cannot carry
    QStringList noName; // "ID n" of accounts with an empty or Null name
    QStringList twins;  // "ID n (name), ID m (Name)" per name held more than once
    // "ID n (name): why" of accounts whose names the server would cut down,
    // strip or refuse, and so keep as another account or none.
    QStringList serverNames;

    bool any() const
    {
        return !text.isEmpty() || !noName.isEmpty() || !twins.isEmpty() || !serverNames.isEmpty();
    }
    // The message of the refusal: each group led by what is wrong, its first
    // twenty accounts listed, then "... and N more.".
    QString message() const;
};

} // namespace brackwen

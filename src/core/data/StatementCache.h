#pragma once

#include <QString>
#include <cstddef>
#include <unordered_map>

namespace brackwen {

// The prepared statements of one connection, kept by their text. A kept
// statement is lent to one run at a time: a query started from inside another
// one's row handler prepares a statement of its own, which is not kept. Close
// is called on every kept statement that is let go.
template <typename Handle, typename Close> class StatementCache
{
public:
    struct Entry
    {
        Handle statement = nullptr;
        bool busy = false;
    };

    StatementCache() = default;
    ~StatementCache()
    {
        for (const auto& [sql, entry] : m_cache) {
            m_close(entry.statement);
        }
    }
    StatementCache(const StatementCache&) = delete;
    StatementCache& operator=(const StatementCache&) = delete;

    // The statement kept for sql, now in use; nullptr when none is kept or the
    // kept one is in use.
    Entry* borrow(const QString& sql)
    {
        trim();
        const auto found = m_cache.find(sql);
        if (found == m_cache.end() || found->second.busy) {
            return nullptr;
        }
        found->second.busy = true;
        return &found->second;
    }

    // Keeps a statement just prepared for sql, in use, when none is kept for
    // it yet; nullptr otherwise (the caller closes its statement after use).
    Entry* keep(const QString& sql, Handle statement)
    {
        const auto [at, added] = m_cache.try_emplace(sql);
        if (!added) {
            return nullptr;
        }
        at->second = Entry{statement, true};
        return &at->second;
    }

    // Ends the use of a borrowed or kept statement.
    static void giveBack(Entry& entry) { entry.busy = false; }

private:
    // Search texts make new statements without end; past this many the idle
    // ones are let go.
    static constexpr std::size_t kLimit = 64;

    void trim()
    {
        if (m_cache.size() < kLimit) {
            return;
        }
        for (auto it = m_cache.begin(); it != m_cache.end();) {
            if (it->second.busy) {
                ++it;
            } else {
                m_close(it->second.statement);
                it = m_cache.erase(it);
            }
        }
    }

    std::unordered_map<QString, Entry> m_cache; // node-based: entries stay put while in use
    Close m_close;
};

} // namespace brackwen

#pragma once
// A connection's prepared statements: the ones kept by their text for the
// next run, and the private ones handed out for a single run.
//
// 200 statements by text in an LruCache (a hash to a recency list: a hit and
// an eviction cost O(1)). A statement in use is never evicted; a second user
// of a text gets a private copy. A text enters the cache when it comes a
// second time (a direct-mapped table of recent text hashes, seenBefore): a
// text run once, like a script's statement built with its values, is prepared
// as a private statement and finalized after its run, so it evicts nothing.
//
// The cache holds statements; what a statement is prepared from (the
// translation, the schema it read) is the connection's business
// (Statements.cpp).

#include "platform/object/Export.h"

#include "platform/sql/LruCache.h"
#include "platform/sql/Statement.h"

#include <array>
#include <cstdint>
#include <vector>

namespace sql KV_PUBLIC {

class StatementCache {
public:
    StatementCache() = default;
    ~StatementCache() { finalizeAll(); }
    StatementCache(const StatementCache&) = delete;
    StatementCache& operator=(const StatementCache&) = delete;

    // The statement kept under `key`, in use or not; nullptr when none is.
    Stmt* find(const TextKey& key) {
        Stmt** hit = m_cache.find(key);
        return hit ? *hit : nullptr;
    }
    // Whether `key` came lately (and marks it as come): a text seen for the
    // first time is not kept. A collision merely keeps a text on its first use.
    bool seenBefore(const TextKey& key) {
        uint32_t& slot = m_seen[key.hash % m_seen.size()];
        const auto mark = uint32_t(key.hash >> 32) | 1u;  // never 0, the empty slot
        if (slot == mark) return true;
        slot = mark;
        return false;
    }
    // A new statement, in use: kept under `key` (evicting the least recently
    // used statements not in use) or private, finalized when handed back.
    StmtRef add(const TextKey& key, Stmt* s, bool keep);
    // Hands out the kept statement `s`, marked as in use.
    StmtRef lend(Stmt* s) {
        s->busy = true;
        return StmtRef(this, s);
    }
    // Finalizes the kept statement under `key`, which is not in use.
    void discard(const TextKey& key);
    // Finalizes every kept statement not in use; one in use becomes
    // private, finalized when handed back (schema changes, rollbacks).
    void clear();
    // Finalizes everything, in use or not (the connection closes).
    void finalizeAll();

private:
    friend class StmtRef;
    // A statement's run ended: reset, and finalized when private.
    void giveBack(Stmt* s);

    LruCache<TextKey, Stmt*> m_cache{200};  // the least recently used one leaves first
    std::vector<Stmt*> m_private;
    std::array<uint32_t, 1024> m_seen{};  // texts prepared lately, by a part of their hash
};

}  // namespace sql

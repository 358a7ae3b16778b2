#include "platform/sql/StatementCache.h"

#include <sqlite3.h>

#include <algorithm>

namespace sql {

namespace {

void finalize(Stmt* s) {
    sqlite3_finalize(s->stmt);
    delete s;
}

bool notInUse(Stmt* s) { return !s->busy; }

}  // namespace

StmtRef& StmtRef::operator=(StmtRef&& o) noexcept {
    if (this != &o) {
        release();
        m_cache = o.m_cache;
        m_s = o.m_s;
        o.m_s = nullptr;
    }
    return *this;
}

void StmtRef::release() {
    if (m_s && m_cache) m_cache->giveBack(m_s);
    m_s = nullptr;
}

StmtRef StatementCache::add(const TextKey& key, Stmt* s, bool keep) {
    s->busy = true;
    s->cached = keep;
    if (keep) m_cache.insert(key, s, notInUse, finalize);
    else m_private.push_back(s);
    return StmtRef(this, s);
}

void StatementCache::discard(const TextKey& key) {
    if (Stmt* s = find(key)) {
        m_cache.erase(key);
        finalize(s);
    }
}

void StatementCache::giveBack(Stmt* s) {
    sqlite3_reset(s->stmt);
    sqlite3_clear_bindings(s->stmt);
    s->busy = false;
    if (!s->cached) {
        m_private.erase(std::remove(m_private.begin(), m_private.end(), s), m_private.end());
        finalize(s);
    }
}

void StatementCache::clear() {
    m_cache.clear([this](Stmt* s) {
        if (s->busy) {
            s->cached = false;  // finalized when handed back
            m_private.push_back(s);
        } else {
            finalize(s);
        }
    });
}

void StatementCache::finalizeAll() {
    clear();
    for (Stmt* s : m_private) finalize(s);
    m_private.clear();
}

}  // namespace sql

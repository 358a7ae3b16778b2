#include "platform/sql/RowBuffer.h"
#include "platform/sql/RowBufferTesting.h"

#include "platform/sql/Values.h"

#include "platform/object/ComError.h"

#include <sqlite3.h>

#include <sys/mman.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <cstring>
#include <new>
#include <unordered_map>
#include <vector>

namespace sql {

namespace {

// Pages of ended row buffers, kept by the thread for its next results.
// Reading a large result into fresh memory costs a kernel page fault per
// page, and handing the memory back when the result ends (as the allocator
// does with large blocks) makes every following result pay again; kept
// pages cost nothing to write again. At most kKeptBytes stay per thread
// (a result of a million narrow rows fits); beyond that, pages go back to
// the kernel. Marking kept pages free to the kernel (MADV_FREE) was
// measured: it costs more on reuse than the faults it saves.
constexpr size_t kPageBytes = 4096;
constexpr size_t kKeptFrom = size_t(64) << 10;  // smaller storage comes from the heap
constexpr size_t kKeptBytes = size_t(128) << 20;

size_t pagesFor(size_t bytes) { return (bytes + kPageBytes - 1) & ~(kPageBytes - 1); }

class SparePages {
public:
    ~SparePages() {
        for (auto& [size, pages] : m_free)
            for (char* p : pages) munmap(p, size);
    }
    char* take(size_t size) {
        auto it = m_free.find(size);
        if (it == m_free.end() || it->second.empty()) return nullptr;
        char* p = it->second.back();
        it->second.pop_back();
        m_kept -= size;
        return p;
    }
    // False when the page is not kept (the caller gives it back); never
    // throws, as buffers end in destructors.
    bool keep(char* p, size_t size) noexcept {
        if (m_kept + size > kKeptBytes) return false;
        try {
            m_free[size].push_back(p);
        } catch (...) {
            return false;
        }
        m_kept += size;
        return true;
    }

private:
    std::unordered_map<size_t, std::vector<char*>> m_free;  // by size
    size_t m_kept = 0;
};

// The thread's pages; nullptr once the thread is ending (a buffer that ends
// later gives its pages straight back).
thread_local SparePages* t_spares = nullptr;
thread_local bool t_sparesEnded = false;
struct SparesOwner {
    ~SparesOwner() {
        delete t_spares;
        t_spares = nullptr;
        t_sparesEnded = true;
    }
};
thread_local SparesOwner t_sparesOwner;

// Tests make an allocation of the store fail through this.
std::atomic<bool (*)()> g_allocationFault{nullptr};

bool allocationFails() {
    bool (*fault)() = g_allocationFault.load(std::memory_order_relaxed);
    return fault && fault();
}

SparePages* spares() {
    if (t_sparesEnded) return nullptr;
    if (!t_spares) {
        (void)&t_sparesOwner;  // registers the owner's end with the thread
        t_spares = new SparePages;
    }
    return t_spares;
}

}  // namespace

void RowBufferTesting::setAllocationFault(bool (*fault)()) { g_allocationFault.store(fault); }

RowBuffer::Storage::Storage(size_t bytes) {
    if (allocationFails()) kv::raiseRuntime(kv::rt::OutOfMemory);
    if (bytes < kKeptFrom) {
        m_bytes = new char[bytes];
        m_size = bytes;
        return;
    }
    m_size = pagesFor(bytes);
    SparePages* pages = spares();
    m_bytes = pages ? pages->take(m_size) : nullptr;
    if (m_bytes) return;
    void* p = mmap(nullptr, m_size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) kv::raiseRuntime(kv::rt::OutOfMemory);
    m_bytes = static_cast<char*>(p);
}

RowBuffer::Storage& RowBuffer::Storage::operator=(Storage&& o) noexcept {
    if (this != &o) {
        release();
        m_bytes = o.m_bytes;
        m_size = o.m_size;
        o.m_bytes = nullptr;
    }
    return *this;
}

void RowBuffer::Storage::release() {
    if (!m_bytes) return;
    if (m_size < kKeptFrom) {
        delete[] m_bytes;
    } else {
        SparePages* pages = spares();
        if (!pages || !pages->keep(m_bytes, m_size)) munmap(m_bytes, m_size);
    }
    m_bytes = nullptr;
}

void RowBuffer::clear() {
    m_blocks.clear();
    m_rows = 0;
    m_chunks.clear();
    m_vars.clear();
}

RowBuffer::Block& RowBuffer::blockForNewRow(size_t& at) {
    const size_t b = size_t(m_rows >> kBlockShift);
    if (b == m_blocks.size()) m_blocks.emplace_back();
    Block& block = m_blocks[b];
    if (block.used == block.capacity) {
        // the first block grows with the rows (most results are small);
        // every further one is made at its full size once
        const int capacity = b > 0 ? kBlockRows : std::min(kBlockRows, std::max(16, block.capacity * 2));
        const size_t n = size_t(capacity) * size_t(columns), old = size_t(block.used) * size_t(columns);
        Storage storage(n * (sizeof(uint64_t) + 1));
        auto* cells = reinterpret_cast<uint64_t*>(storage.get());
        auto* kinds = reinterpret_cast<uint8_t*>(cells + n);
        if (old) {
            std::memcpy(cells, block.cells, old * sizeof(uint64_t));
            std::memcpy(kinds, block.kinds, old);
        }
        block.storage = std::move(storage);
        block.cells = cells;
        block.kinds = kinds;
        block.capacity = capacity;
    }
    at = size_t(block.used++) * size_t(columns);
    return block;
}

uint64_t RowBuffer::storeBytes(const void* data, uint32_t len) {
    const size_t need = sizeof len + len;
    if (m_chunks.empty() || m_chunks.back().used + need > m_chunks.back().capacity()) {
        Chunk* last = m_chunks.empty() ? nullptr : &m_chunks.back();
        if (last && last->capacity() < kChunkBytes && last->used + need <= kChunkBytes) {
            // a chunk below its full size grows in place (positions are
            // within their chunk, so they stay valid)
            Storage bytes(kChunkBytes);
            std::memcpy(bytes.get(), last->bytes(), last->used);
            last->storage = std::move(bytes);
        } else {
            const size_t capacity = std::max(need, m_chunks.empty() ? size_t(4096) : kChunkBytes);
            m_chunks.emplace_back().storage = Storage(capacity);
        }
    }
    Chunk& chunk = m_chunks.back();
    const uint64_t position = (uint64_t(m_chunks.size() - 1) << 32) | uint64_t(chunk.used);
    char* p = chunk.bytes() + chunk.used;
    std::memcpy(p, &len, sizeof len);
    if (len) std::memcpy(p + sizeof len, data, len);
    chunk.used += need;
    return position;
}

const char* RowBuffer::bytesAt(uint64_t position, int& len) const {
    const char* p = m_chunks[size_t(position >> 32)].bytes() + (position & 0xffffffffu);
    uint32_t n;
    std::memcpy(&n, p, sizeof n);
    len = int(n);
    return p + sizeof n;
}

void RowBuffer::appendRow(sqlite3_stmt* stmt) {
    size_t at = 0;
    Block& block = blockForNewRow(at);
    uint64_t* cells = block.cells + at;
    uint8_t* kinds = block.kinds + at;
    for (int c = 0; c < columns; ++c) {
        // one look at the column (the layer's connections have no mutex, see readColumn)
        sqlite3_value* v = sqlite3_column_value(stmt, c);
        const int kind = sqlite3_value_type(v);
        uint64_t cell = 0;
        switch (kind) {
        case SQLITE_INTEGER: cell = uint64_t(sqlite3_value_int64(v)); break;
        case SQLITE_FLOAT: cell = std::bit_cast<uint64_t>(sqlite3_value_double(v)); break;
        case SQLITE_TEXT:
        case SQLITE_BLOB: {
            const void* p = kind == SQLITE_TEXT ? static_cast<const void*>(sqlite3_value_text(v)) : sqlite3_value_blob(v);
            cell = storeBytes(p, uint32_t(sqlite3_value_bytes(v)));
            break;
        }
        default: break;
        }
        cells[c] = cell;
        kinds[c] = uint8_t(kind);
    }
    ++m_rows;
}

int RowBuffer::appendEmptyRow() {
    size_t at = 0;
    Block& block = blockForNewRow(at);
    std::fill_n(block.cells + at, size_t(columns), uint64_t(0));
    std::fill_n(block.kinds + at, size_t(columns), kNull);
    return m_rows++;
}

void RowBuffer::appendRow(const std::vector<kv::Variant>& values) {
    const int r = appendEmptyRow();
    for (int c = 0; c < columns && c < int(values.size()); ++c) set(r, c, values[size_t(c)]);
}

kv::Variant RowBuffer::value(int row, int col, int dataType, QString* buffer) const {
    const uint64_t slot = slotAt(row, col);
    switch (const uint8_t kind = kindAt(row, col)) {
    case kInteger: return makeValue(dataType, SQLITE_INTEGER, int64_t(slot), 0, nullptr, 0, buffer);
    case kFloat: return makeValue(dataType, SQLITE_FLOAT, 0, std::bit_cast<double>(slot), nullptr, 0, buffer);
    case kText:
    case kBlob: {
        int len = 0;
        const char* p = bytesAt(slot, len);
        return makeValue(dataType, kind, 0, 0, p, len, buffer);
    }
    case kVariant: return m_vars[size_t(slot)];
    default: return kv::Variant::null();
    }
}

kv::Variant RowBuffer::read(int row, int col, int dataType, ReadKind kind, QString* buffer) const {
    const Block& block = blockOf(row);
    const size_t i = indexIn(row, col);
    const uint8_t stored = block.kinds[i];
    const uint64_t slot = block.cells[i];
    switch (kind) {
    case ReadKind::Integer:
        if (stored == kInteger) return integerVariant(dataType, int64_t(slot));
        break;
    case ReadKind::Double:
        if (stored == kFloat) return kv::Variant(std::bit_cast<double>(slot));
        if (stored == kInteger) return kv::Variant(double(int64_t(slot)));
        break;
    case ReadKind::Text:
        if (stored == kText) {
            int len = 0;
            const char* p = bytesAt(slot, len);
            return textVariant(p, len, buffer);
        }
        break;
    case ReadKind::Date:
        if (stored == kFloat) return kv::Variant::date(std::bit_cast<double>(slot));
        break;
    case ReadKind::General:
        break;
    }
    return value(row, col, dataType, buffer);
}

void RowBuffer::set(int row, int col, const kv::Variant& v) {
    Block& block = m_blocks[size_t(row >> kBlockShift)];
    const size_t i = indexIn(row, col);
    if (v.isNull() || v.isEmpty()) {
        block.kinds[i] = kNull;
        return;
    }
    if (block.kinds[i] == kVariant) {
        m_vars[size_t(block.cells[i])] = v;
        return;
    }
    block.kinds[i] = kVariant;
    block.cells[i] = m_vars.size();
    m_vars.push_back(v);
}

size_t RowBuffer::bytesReserved() const {
    size_t n = m_blocks.capacity() * sizeof(Block) + m_chunks.capacity() * sizeof(Chunk) +
               m_vars.capacity() * sizeof(kv::Variant);
    for (const Block& b : m_blocks) n += b.storage.size();
    for (const Chunk& c : m_chunks) n += c.capacity();
    return n;
}

}  // namespace sql

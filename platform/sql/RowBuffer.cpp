#include "platform/sql/RowBuffer.h"

#include "platform/sql/Values.h"

#include <sqlite3.h>

#include <algorithm>
#include <bit>
#include <cstring>

namespace sql {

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
        auto cells = std::make_unique_for_overwrite<uint64_t[]>(n);
        auto kinds = std::make_unique_for_overwrite<uint8_t[]>(n);
        if (old) {
            std::memcpy(cells.get(), block.cells.get(), old * sizeof(uint64_t));
            std::memcpy(kinds.get(), block.kinds.get(), old);
        }
        block.cells = std::move(cells);
        block.kinds = std::move(kinds);
        block.capacity = capacity;
    }
    at = size_t(block.used++) * size_t(columns);
    return block;
}

uint64_t RowBuffer::storeBytes(const void* data, uint32_t len) {
    const size_t need = sizeof len + len;
    if (m_chunks.empty() || m_chunks.back().used + need > m_chunks.back().capacity) {
        Chunk* last = m_chunks.empty() ? nullptr : &m_chunks.back();
        if (last && last->capacity < kChunkBytes && last->used + need <= kChunkBytes) {
            // a chunk below its full size grows in place (positions are
            // within their chunk, so they stay valid)
            auto bytes = std::make_unique_for_overwrite<char[]>(kChunkBytes);
            std::memcpy(bytes.get(), last->bytes.get(), last->used);
            last->bytes = std::move(bytes);
            last->capacity = kChunkBytes;
        } else {
            Chunk& chunk = m_chunks.emplace_back();
            chunk.capacity = std::max(need, m_chunks.size() == 1 ? size_t(4096) : kChunkBytes);
            chunk.bytes = std::make_unique_for_overwrite<char[]>(chunk.capacity);
        }
    }
    Chunk& chunk = m_chunks.back();
    const uint64_t position = (uint64_t(m_chunks.size() - 1) << 32) | uint64_t(chunk.used);
    char* p = chunk.bytes.get() + chunk.used;
    std::memcpy(p, &len, sizeof len);
    if (len) std::memcpy(p + sizeof len, data, len);
    chunk.used += need;
    return position;
}

const char* RowBuffer::bytesAt(uint64_t position, int& len) const {
    const char* p = m_chunks[size_t(position >> 32)].bytes.get() + (position & 0xffffffffu);
    uint32_t n;
    std::memcpy(&n, p, sizeof n);
    len = int(n);
    return p + sizeof n;
}

void RowBuffer::appendRow(sqlite3_stmt* stmt) {
    size_t at = 0;
    Block& block = blockForNewRow(at);
    uint64_t* cells = block.cells.get() + at;
    uint8_t* kinds = block.kinds.get() + at;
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
    std::fill_n(block.cells.get() + at, size_t(columns), uint64_t(0));
    std::fill_n(block.kinds.get() + at, size_t(columns), kNull);
    return m_rows++;
}

void RowBuffer::appendRow(const std::vector<kv::Variant>& values) {
    const int r = appendEmptyRow();
    for (int c = 0; c < columns && c < int(values.size()); ++c) set(r, c, values[size_t(c)]);
}

kv::Variant RowBuffer::value(int row, int col, int adoType, QString* buffer) const {
    const uint64_t slot = slotAt(row, col);
    switch (const uint8_t kind = kindAt(row, col)) {
    case kInteger: return makeValue(adoType, SQLITE_INTEGER, int64_t(slot), 0, nullptr, 0, buffer);
    case kFloat: return makeValue(adoType, SQLITE_FLOAT, 0, std::bit_cast<double>(slot), nullptr, 0, buffer);
    case kText:
    case kBlob: {
        int len = 0;
        const char* p = bytesAt(slot, len);
        return makeValue(adoType, kind, 0, 0, p, len, buffer);
    }
    case kVariant: return m_vars[size_t(slot)];
    default: return kv::Variant::null();
    }
}

kv::Variant RowBuffer::read(int row, int col, int adoType, ReadKind kind, QString* buffer) const {
    const Block& block = blockOf(row);
    const size_t i = indexIn(row, col);
    const uint8_t stored = block.kinds[i];
    const uint64_t slot = block.cells[i];
    switch (kind) {
    case ReadKind::Integer:
        if (stored == kInteger) return integerVariant(adoType, int64_t(slot));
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
    case ReadKind::General:
        break;
    }
    return value(row, col, adoType, buffer);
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
    for (const Block& b : m_blocks) n += size_t(b.capacity) * size_t(columns) * (sizeof(uint64_t) + 1);
    for (const Chunk& c : m_chunks) n += c.capacity;
    return n;
}

}  // namespace sql

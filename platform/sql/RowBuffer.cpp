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

RowBuffer::Block& RowBuffer::blockForNewRow() {
    const size_t b = size_t(m_rows >> kBlockShift);
    if (b == m_blocks.size()) {
        Block& block = m_blocks.emplace_back();
        // the first block grows with the rows (most results are small);
        // every further one is made at its full size once
        if (b > 0) {
            block.cells.reserve(size_t(kBlockRows) * size_t(columns));
            block.kinds.reserve(size_t(kBlockRows) * size_t(columns));
        }
    }
    return m_blocks[b];
}

uint64_t RowBuffer::storeBytes(const void* data, uint32_t len) {
    const size_t need = sizeof len + len;
    if (m_chunks.empty() || m_chunks.back().size() + need > std::max(m_chunks.back().capacity(), kChunkBytes)) {
        m_chunks.emplace_back().reserve(std::max(need, m_chunks.empty() ? size_t(256) : kChunkBytes));
    }
    std::vector<char>& chunk = m_chunks.back();
    // a chunk still below its full size may grow (positions are within
    // their chunk, so they stay valid)
    const uint64_t position = (uint64_t(m_chunks.size() - 1) << 32) | uint64_t(chunk.size());
    const char* lenBytes = reinterpret_cast<const char*>(&len);
    chunk.insert(chunk.end(), lenBytes, lenBytes + sizeof len);
    if (len) chunk.insert(chunk.end(), static_cast<const char*>(data), static_cast<const char*>(data) + len);
    return position;
}

const char* RowBuffer::bytesAt(uint64_t position, int& len) const {
    const char* p = m_chunks[size_t(position >> 32)].data() + (position & 0xffffffffu);
    uint32_t n;
    std::memcpy(&n, p, sizeof n);
    len = int(n);
    return p + sizeof n;
}

void RowBuffer::appendRow(sqlite3_stmt* stmt) {
    Block& block = blockForNewRow();
    for (int c = 0; c < columns; ++c) {
        // one look at the column (the layer's connections have no mutex, see readColumn)
        sqlite3_value* v = sqlite3_column_value(stmt, c);
        const int kind = sqlite3_value_type(v);
        uint64_t slot = 0;
        switch (kind) {
        case SQLITE_INTEGER: slot = uint64_t(sqlite3_value_int64(v)); break;
        case SQLITE_FLOAT: slot = std::bit_cast<uint64_t>(sqlite3_value_double(v)); break;
        case SQLITE_TEXT:
        case SQLITE_BLOB: {
            const void* p = kind == SQLITE_TEXT ? static_cast<const void*>(sqlite3_value_text(v)) : sqlite3_value_blob(v);
            slot = storeBytes(p, uint32_t(sqlite3_value_bytes(v)));
            break;
        }
        default: break;
        }
        block.cells.push_back(slot);
        block.kinds.push_back(uint8_t(kind));
    }
    ++m_rows;
}

int RowBuffer::appendEmptyRow() {
    Block& block = blockForNewRow();
    block.cells.resize(block.cells.size() + size_t(columns), 0);
    block.kinds.resize(block.kinds.size() + size_t(columns), kNull);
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
    size_t n = m_blocks.capacity() * sizeof(Block) + m_vars.capacity() * sizeof(kv::Variant);
    for (const Block& b : m_blocks) n += b.cells.capacity() * sizeof(uint64_t) + b.kinds.capacity();
    for (const auto& c : m_chunks) n += c.capacity();
    return n;
}

}  // namespace sql

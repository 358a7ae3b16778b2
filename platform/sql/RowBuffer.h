#pragma once
// Rows held in memory. Each value is one 8-byte slot and one kind byte;
// text and blobs go to an arena of large chunks with their length in front.
// Rows are kept in blocks of a fixed number of rows (the first block grows
// from a few rows), so that appending never moves what was read before and
// the cost of a row is the same at a thousand rows as at a million. Full-size
// blocks and chunks come from pages the thread keeps when a buffer ends
// (see RowBuffer.cpp), so that the next result does not take fresh memory
// from the kernel, page by page.

#include "platform/object/Export.h"

#include "platform/object/Variant.h"
#include "platform/sql/ProviderCodes.h"

#include <QString>

#include <cstdint>
#include <memory>
#include <vector>

struct sqlite3_stmt;

namespace sql KV_PUBLIC {

enum class ReadKind : uint8_t;

struct ColumnInfo {
    QString name;
    QString declaredType;
    QString table;       // base table (empty for expressions)
    QString schema;      // the attached file of a linked table ("link2"); empty for the connection's own file
    QString origin;      // base column
    int dataType = adVarWChar;
    int definedSize = 0;
    int precision = 255;
    int scale = 255;
    bool notNull = false;
    bool primaryKey = false;
    bool autoIncrement = false;
    bool isLong = false;
    bool fixed = false;
    bool typeFromValue = false;  // no declared type: taken from the first value
};

class RowBuffer {
public:
    int columns = 0;  // set before the first row

    int rows() const { return m_rows; }
    void clear();
    // Copies the current row of a statement (columns 0..columns-1).
    void appendRow(sqlite3_stmt* stmt);
    int appendEmptyRow();  // a row of Nulls; returns its index
    void appendRow(const std::vector<kv::Variant>& values);
    kv::Variant value(int row, int col, int dataType, QString* buffer = nullptr) const;
    // The same value, read straight for the common pairs of type and storage.
    kv::Variant read(int row, int col, int dataType, ReadKind kind, QString* buffer = nullptr) const;
    void set(int row, int col, const kv::Variant& v);
    bool isNull(int row, int col) const { return kindAt(row, col) == kNull; }
    // The memory the rows hold, for measuring.
    size_t bytesReserved() const;

private:
    // kinds: SQLite's storage classes, and a Variant set by the caller
    static constexpr uint8_t kInteger = 1, kFloat = 2, kText = 3, kBlob = 4, kNull = 5, kVariant = 6;
    static constexpr int kBlockShift = 12;  // 4096 rows a block
    static constexpr int kBlockRows = 1 << kBlockShift;
    static constexpr size_t kChunkBytes = size_t(1) << 18;

    // Bytes owned by a block or chunk: large ones are pages kept for reuse.
    class Storage {
    public:
        Storage() = default;
        explicit Storage(size_t bytes);
        Storage(Storage&& o) noexcept : m_bytes(o.m_bytes), m_size(o.m_size) { o.m_bytes = nullptr; }
        Storage& operator=(Storage&& o) noexcept;
        Storage(const Storage&) = delete;
        Storage& operator=(const Storage&) = delete;
        ~Storage() { release(); }
        char* get() const { return m_bytes; }
        size_t size() const { return m_size; }

    private:
        void release();
        char* m_bytes = nullptr;
        size_t m_size = 0;
    };
    struct Block {
        Storage storage;           // the cells, then the kinds
        uint64_t* cells = nullptr;  // integer, double bits, arena position or Variant index
        uint8_t* kinds = nullptr;
        int capacity = 0;  // rows
        int used = 0;
    };
    struct Chunk {
        Storage storage;
        size_t used = 0;
        char* bytes() const { return storage.get(); }
        size_t capacity() const { return storage.size(); }
    };

    size_t indexIn(int row, int col) const { return size_t(row & (kBlockRows - 1)) * size_t(columns) + size_t(col); }
    const Block& blockOf(int row) const { return m_blocks[size_t(row >> kBlockShift)]; }
    uint8_t kindAt(int row, int col) const { return blockOf(row).kinds[indexIn(row, col)]; }
    uint64_t slotAt(int row, int col) const { return blockOf(row).cells[indexIn(row, col)]; }
    // Room for one more row; its index within the block in `at`.
    Block& blockForNewRow(size_t& at);
    uint64_t storeBytes(const void* data, uint32_t len);
    const char* bytesAt(uint64_t position, int& len) const;

    std::vector<Block> m_blocks;
    int m_rows = 0;
    std::vector<Chunk> m_chunks;  // the arena
    std::vector<kv::Variant> m_vars;
};

}  // namespace sql

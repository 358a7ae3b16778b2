#pragma once
// Rows held in memory: one compact cell per value, text in one arena, so
// that reading 100,000 rows allocates per row set, not per value.

#include "platform/Export.h"

#include "platform/Variant.h"

#include <QString>

#include <cstdint>
#include <string>
#include <vector>

struct sqlite3_stmt;

namespace sql KV_PUBLIC {

enum class ReadKind : uint8_t;

struct ColumnInfo {
    QString name;
    QString declaredType;
    QString table;       // base table (empty for expressions)
    QString origin;      // base column
    int adoType = 202;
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

struct Cell {
    union {
        int64_t i;
        double d;
        uint64_t offset;  // text/blob: offset into the arena; Var: index into vars
    };
    uint32_t len = 0;
    uint8_t kind = 5;  // SQLITE_INTEGER 1, FLOAT 2, TEXT 3, BLOB 4, NULL 5, 6 = Variant
    Cell() : i(0) {}
};

struct RowBuffer {
    int columns = 0;
    std::vector<Cell> cells;
    std::string arena;
    std::vector<kv::Variant> vars;

    int rows() const { return columns ? int(cells.size() / size_t(columns)) : 0; }
    void clear() {
        cells.clear();
        arena.clear();
        vars.clear();
    }
    // Copies the current row of a statement (columns 0..columns-1).
    void appendRow(sqlite3_stmt* stmt);
    int appendEmptyRow();  // a row of Nulls; returns its index
    void appendRow(const std::vector<kv::Variant>& values);
    const Cell& cell(int row, int col) const { return cells[size_t(row) * size_t(columns) + size_t(col)]; }
    kv::Variant value(int row, int col, int adoType, QString* buffer = nullptr) const;
    // The same value, read straight for the common pairs of type and storage.
    kv::Variant read(int row, int col, int adoType, ReadKind kind, QString* buffer = nullptr) const;
    void set(int row, int col, const kv::Variant& v);
    bool isNull(int row, int col) const { return cell(row, col).kind == 5; }
};

}  // namespace sql

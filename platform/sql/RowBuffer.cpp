#include "platform/sql/RowBuffer.h"

#include "platform/sql/Values.h"

#include <sqlite3.h>

#include <cstring>

namespace sql {

void RowBuffer::appendRow(sqlite3_stmt* stmt) {
    for (int c = 0; c < columns; ++c) {
        Cell& cell = cells.emplace_back();
        // one look at the column (the layer's connections have no mutex, see readColumn)
        sqlite3_value* v = sqlite3_column_value(stmt, c);
        const int kind = sqlite3_value_type(v);
        cell.kind = uint8_t(kind);
        switch (kind) {
        case SQLITE_INTEGER: cell.i = sqlite3_value_int64(v); break;
        case SQLITE_FLOAT: cell.d = sqlite3_value_double(v); break;
        case SQLITE_TEXT:
        case SQLITE_BLOB: {
            const char* p = kind == SQLITE_TEXT ? reinterpret_cast<const char*>(sqlite3_value_text(v))
                                                : static_cast<const char*>(sqlite3_value_blob(v));
            const int n = sqlite3_value_bytes(v);
            cell.offset = arena.size();
            cell.len = uint32_t(n);
            if (n) arena.append(p, size_t(n));
            break;
        }
        default: break;
        }
    }
}

int RowBuffer::appendEmptyRow() {
    cells.resize(cells.size() + size_t(columns));
    return rows() - 1;
}

void RowBuffer::appendRow(const std::vector<kv::Variant>& values) {
    const int r = appendEmptyRow();
    for (int c = 0; c < columns && c < int(values.size()); ++c) set(r, c, values[size_t(c)]);
}

kv::Variant RowBuffer::value(int row, int col, int adoType, QString* buffer) const {
    const Cell& c = cell(row, col);
    switch (c.kind) {
    case SQLITE_INTEGER: return makeValue(adoType, SQLITE_INTEGER, c.i, 0, nullptr, 0, buffer);
    case SQLITE_FLOAT: return makeValue(adoType, SQLITE_FLOAT, 0, c.d, nullptr, 0, buffer);
    case SQLITE_TEXT:
    case SQLITE_BLOB:
        return makeValue(adoType, c.kind, 0, 0, arena.data() + c.offset, int(c.len), buffer);
    case 6: return vars[size_t(c.offset)];
    default: return kv::Variant::null();
    }
}

kv::Variant RowBuffer::read(int row, int col, int adoType, ReadKind kind, QString* buffer) const {
    const Cell& c = cell(row, col);
    switch (kind) {
    case ReadKind::Integer:
        if (c.kind == SQLITE_INTEGER) return integerVariant(adoType, c.i);
        break;
    case ReadKind::Double:
        if (c.kind == SQLITE_FLOAT) return kv::Variant(c.d);
        if (c.kind == SQLITE_INTEGER) return kv::Variant(double(c.i));
        break;
    case ReadKind::Text:
        if (c.kind == SQLITE_TEXT) return textVariant(arena.data() + c.offset, int(c.len), buffer);
        break;
    case ReadKind::General:
        break;
    }
    return value(row, col, adoType, buffer);
}

void RowBuffer::set(int row, int col, const kv::Variant& v) {
    Cell& c = cells[size_t(row) * size_t(columns) + size_t(col)];
    if (v.isNull() || v.isEmpty()) {
        c.kind = 5;
        return;
    }
    if (c.kind == 6) {
        vars[size_t(c.offset)] = v;
        return;
    }
    c.kind = 6;
    c.offset = vars.size();
    vars.push_back(v);
}

}  // namespace sql

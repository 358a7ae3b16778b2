#include "platform/sql/RowBuffer.h"

#include "platform/sql/Values.h"

#include <sqlite3.h>

#include <cstring>

namespace sql {

void RowBuffer::appendRow(sqlite3_stmt* stmt) {
    for (int c = 0; c < columns; ++c) {
        Cell cell;
        const int kind = sqlite3_column_type(stmt, c);
        cell.kind = uint8_t(kind);
        switch (kind) {
        case SQLITE_INTEGER: cell.i = sqlite3_column_int64(stmt, c); break;
        case SQLITE_FLOAT: cell.d = sqlite3_column_double(stmt, c); break;
        case SQLITE_TEXT:
        case SQLITE_BLOB: {
            const char* p = kind == SQLITE_TEXT ? reinterpret_cast<const char*>(sqlite3_column_text(stmt, c))
                                                : static_cast<const char*>(sqlite3_column_blob(stmt, c));
            const int n = sqlite3_column_bytes(stmt, c);
            cell.offset = arena.size();
            cell.len = uint32_t(n);
            if (n) arena.append(p, size_t(n));
            break;
        }
        default: break;
        }
        cells.push_back(cell);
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

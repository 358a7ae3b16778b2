#pragma once
// Reading and binding a prepared statement of a connection for the layers
// above (ADO's recordsets and commands, SQL-DMO's results): the next row,
// the rest of the rows, a kept statement's shape, values bound and run. A
// failed step or bind raises through the connection, never reads as the end
// of the rows.

#include "platform/object/Export.h"

#include "platform/object/Variant.h"
#include "platform/sql/ExecResult.h"
#include "platform/sql/Statement.h"

#include <utility>

#include <QString>

#include <functional>

struct sqlite3_stmt;

namespace sql KV_PUBLIC {

class Database;
class RowBuffer;

// The next row of a statement a reader steps on; false after the last.
bool nextRow(Database& db, sqlite3_stmt* stmt);
// One step of a reader that reports a failure later (a row read ahead):
// true on a row; false at the end, or on a failure, whose code and message
// (read at once, as the connection has them) `failure` keeps.
struct StepFailure {
    int code = 0;  // 0: none
    QString message;
};
bool stepKeepingFailure(Database& db, sqlite3_stmt* stmt, StepFailure& failure);
// The rows of a statement standing on a row appended to `rows`, that row
// first, up to `limit` rows (0: all).
void readRows(Database& db, RowBuffer& rows, sqlite3_stmt* stmt, int limit = 0);
// The row id of the row the connection inserted last.
qint64 lastInsertRowId(Database& db);
// What the connection has seen change in its file: the file's data version
// (moves with other connections' commits; -1 when it cannot be read) and the
// rows this connection changed.
std::pair<qint64, qint64> changesSeen(Database& db);

// What a caller that keeps a prepared statement to run it again knows of it:
// its "?" parameters and whether all are positional (none named, no Jet
// parameter names), whether it only reads, its result columns.
struct StatementShape {
    int parameters = 0;
    bool positional = true;
    bool readOnly = false;
    int columns = 0;
};
StatementShape shapeOf(const Stmt& s);

// Binds the values of one run to a statement's placeholders (from 1); a
// value that does not bind raises.
class Binder {
public:
    Binder(Database& db, sqlite3_stmt* stmt) : m_db(db), m_stmt(stmt) {}
    // UTF-8 text, read from the caller's buffer while the statement runs
    // (copy false: the buffer outlives the run), else copied.
    void text(int k, const char* utf8, int bytes, bool copy);
    void integer(int k, int value);
    void real(int k, double value);
    // Any value, stored as the connection's dialect stores it.
    void value(int k, const kv::Variant& value);

private:
    Database& m_db;
    sqlite3_stmt* m_stmt;
};

// A kept statement without rows run once with the values `bind` binds:
// stepped to its end (a write waits as Database::stepWrite does) and reset,
// also when it fails; returns the rows it changed.
int runBound(Database& db, sqlite3_stmt* stmt, const std::function<void(Binder&)>& bind);
// A statement with rows bound by `bind` and stepped to its first row: the
// result a recordset reads on (live).
ExecResult openBound(Database& db, StmtRef s, const std::function<void(Binder&)>& bind);

}  // namespace sql

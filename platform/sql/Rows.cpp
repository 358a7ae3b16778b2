#include "platform/sql/Rows.h"

#include "platform/sql/Authorizer.h"
#include "platform/sql/Database.h"
#include "platform/sql/RowBuffer.h"
#include "platform/sql/Values.h"

#include <QScopeGuard>

#include <sqlite3.h>

namespace sql {

bool nextRow(Database& db, sqlite3_stmt* st) {
    const int rc = sqlite3_step(st);
    if (rc == SQLITE_ROW) return true;
    if (rc != SQLITE_DONE) db.raiseSqlite(rc);
    return false;
}

bool stepKeepingFailure(Database& db, sqlite3_stmt* st, StepFailure& failure) {
    const int rc = sqlite3_step(st);
    if (rc == SQLITE_ROW) return true;
    if (rc != SQLITE_DONE) {
        failure.code = rc;
        failure.message = QString::fromUtf8(sqlite3_errmsg(db.handle()));
    }
    return false;
}

void readRows(Database& db, RowBuffer& rows, sqlite3_stmt* st, int limit) {
    for (int count = 0; limit <= 0 || count < limit; ++count) {
        rows.appendRow(st);
        if (!nextRow(db, st)) break;
    }
}

qint64 lastInsertRowId(Database& db) { return sqlite3_last_insert_rowid(db.handle()); }

std::pair<qint64, qint64> changesSeen(Database& db) {
    std::pair<qint64, qint64> seen{-1, sqlite3_total_changes64(db.handle())};
    const InternalWork internal;
    StmtRef v = db.prepare(QStringLiteral("PRAGMA main.data_version"), false, true);
    if (v && sqlite3_step(v.get()) == SQLITE_ROW) seen.first = sqlite3_column_int64(v.get(), 0);
    return seen;
}

StatementShape shapeOf(const Stmt& s) {
    StatementShape shape;
    shape.parameters = sqlite3_bind_parameter_count(s.stmt);
    shape.readOnly = sqlite3_stmt_readonly(s.stmt) != 0;
    shape.positional = s.aliases.isEmpty();
    for (int i = 1; i <= shape.parameters && shape.positional; ++i)
        if (sqlite3_bind_parameter_name(s.stmt, i)) shape.positional = false;
    shape.columns = sqlite3_column_count(s.stmt);
    return shape;
}

void Binder::text(int k, const char* utf8, int bytes, bool copy) {
    const int rc = sqlite3_bind_text(m_stmt, k, utf8, bytes, copy ? SQLITE_TRANSIENT : SQLITE_STATIC);
    if (rc != SQLITE_OK) m_db.raiseSqlite(rc);
}

void Binder::integer(int k, int value) {
    const int rc = sqlite3_bind_int(m_stmt, k, value);
    if (rc != SQLITE_OK) m_db.raiseSqlite(rc);
}

void Binder::real(int k, double value) {
    const int rc = sqlite3_bind_double(m_stmt, k, value);
    if (rc != SQLITE_OK) m_db.raiseSqlite(rc);
}

void Binder::value(int k, const kv::Variant& value) {
    const int rc = bindValue(m_stmt, k, value, m_db.dialect());
    if (rc != SQLITE_OK) m_db.raiseSqlite(rc);
}

int runBound(Database& db, sqlite3_stmt* st, const std::function<void(Binder&)>& bind) {
    const auto reset = qScopeGuard([st] { sqlite3_reset(st); });  // after an error's message is read
    Binder binder(db, st);
    bind(binder);
    const int rc = db.stepWrite(st);
    if (rc != SQLITE_DONE && rc != SQLITE_ROW) db.raiseSqlite(rc);
    return sqlite3_changes(db.handle());
}

ExecResult openBound(Database& db, StmtRef s, const std::function<void(Binder&)>& bind) {
    sqlite3_stmt* st = s.get();
    Binder binder(db, st);
    bind(binder);
    const int rc = sqlite3_step(st);
    if (rc != SQLITE_ROW && rc != SQLITE_DONE) db.raiseSqlite(rc);
    ExecResult r;
    r.hasColumns = true;
    r.columns = db.columnsOf(*s.stmt());
    r.liveHasRow = rc == SQLITE_ROW;
    r.live = std::move(s);
    return r;
}

}  // namespace sql

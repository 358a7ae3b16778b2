#pragma once
// The raw side of the benchmarks: a SQLite connection opened the way the
// data layer opens its own (read-write without a mutex, the layer's text
// collation, extended result codes, busy timeout, WAL with
// synchronous=NORMAL, foreign keys on), so that a ratio measures the layer
// and not a difference in settings. A raw side that cannot open its file or
// prepare a statement stops the program with SQLite's message: a ratio
// against a side that did nothing means nothing.

#include "platform/sql/Collation.h"

#include <QFile>
#include <QString>

#include <sqlite3.h>

#include <cstdio>
#include <cstdlib>

namespace benchraw {

[[noreturn]] inline void fail(sqlite3* db, const char* what) {
    std::fprintf(stderr, "raw side: %s: %s\n", what, sqlite3_errmsg(db));
    std::abort();
}

inline void exec(sqlite3* db, const char* text) {
    if (sqlite3_exec(db, text, nullptr, nullptr, nullptr) != SQLITE_OK) fail(db, text);
}

// `beforeSchema`, when given, sets up more of the connection before its
// schema is first read (functions that views and indexes call).
inline sqlite3* openLikeTheLayer(const QString& file, void (*beforeSchema)(sqlite3*) = nullptr) {
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(QFile::encodeName(file).constData(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX,
                        nullptr) != SQLITE_OK)
        fail(db, qPrintable(file));
    // Before the schema is first read: the files' text columns and indexes
    // name the layer's collation.
    sql::registerTextCollation(db);
    if (beforeSchema) beforeSchema(db);
    sqlite3_extended_result_codes(db, 1);
    sqlite3_busy_timeout(db, 30000);
    exec(db, "PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL; PRAGMA foreign_keys=ON");
    return db;
}

// A statement prepared once and kept (as the layer keeps its own).
inline sqlite3_stmt* prepare(sqlite3* db, const char* text, unsigned flags = SQLITE_PREPARE_PERSISTENT) {
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v3(db, text, -1, flags, &st, nullptr) != SQLITE_OK) fail(db, text);
    return st;
}

}  // namespace benchraw

#pragma once
// The benchmarks' data sets: a Jet file of the data layer in a temporary
// folder, written once with raw SQLite in one transaction.

#include "RawSqlite.h"
#include "platform/sql/Database.h"

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>

namespace benchdata {

// A fresh Jet file; `file` is its path, `cs()` the connect string.
struct JetFile {
    QTemporaryDir dir;
    QString file;
    explicit JetFile(const char* name) : file(dir.filePath(QString::fromUtf8(name))) {
        sql::Database::createFile(file);
    }
    QString cs() const { return QStringLiteral("Provider=Microsoft.Jet.OLEDB.4.0;Data Source=") + file; }
};

// One prepared statement; each call binds its arguments in order, steps
// and resets.
class Statement {
public:
    Statement(sqlite3* db, const char* sql) { sqlite3_prepare_v2(db, sql, -1, &m_st, nullptr); }
    ~Statement() { sqlite3_finalize(m_st); }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    template <class... Values>
    void operator()(const Values&... values) {
        int index = 0;
        (bind(++index, values), ...);
        sqlite3_step(m_st);
        sqlite3_reset(m_st);
    }

private:
    void bind(int i, int v) { sqlite3_bind_int(m_st, i, v); }
    void bind(int i, double v) { sqlite3_bind_double(m_st, i, v); }
    void bind(int i, const QByteArray& v) {
        sqlite3_bind_text(m_st, i, v.constData(), int(v.size()), SQLITE_TRANSIENT);
    }
    sqlite3_stmt* m_st = nullptr;
};

// Raw writes into a file: the schema first, then rows after begin(); the
// transaction commits when the writer ends. Statements made by insert()
// must end before their writer (declare them after it).
class Writer {
public:
    explicit Writer(const QString& file) : m_db(benchraw::openLikeTheLayer(file)) {}
    ~Writer() {
        if (!sqlite3_get_autocommit(m_db)) exec("COMMIT");
        sqlite3_close(m_db);
    }
    Writer(const Writer&) = delete;
    Writer& operator=(const Writer&) = delete;

    void exec(const char* sql) { sqlite3_exec(m_db, sql, nullptr, nullptr, nullptr); }
    void begin() { exec("BEGIN"); }
    Statement insert(const char* sql) { return Statement(m_db, sql); }

private:
    sqlite3* m_db;
};

}  // namespace benchdata

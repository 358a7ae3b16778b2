#pragma once
// What the parts of the local server share: LocalServer.cpp (the server's
// start, its folder and catalogues) and the units beside it, each holding
// LocalServer's members of one role: ServerDatabases.cpp, ServerLogins.cpp
// (logins and server roles), ServerUsers.cpp (users, database roles and who
// opens a database), ServerBackups.cpp (devices, backups, restores),
// ServerJobs.cpp (msdb's agent jobs) and ServerErrorLog.cpp. Here: the
// connection and query on the server's files, the server's state behind
// LocalServer::Impl, and the functions more than one unit calls.

#include "platform/sql/LocalServer.h"

#include "platform/sql/Collation.h"
#include "platform/sql/DatabaseFiles.h"
#include "platform/sql/ProviderCodes.h"
#include "platform/sql/SqliteFiles.h"

#include <QFileInfo>
#include <QHash>
#include <QString>

#include <sqlite3.h>

#include <functional>
#include <memory>
#include <mutex>
#include <optional>

namespace sql {
namespace serverimpl {

// Raises the provider's error (DbError) with the text, the engine's or
// server's own error number and the SQL state.
[[noreturn]] void fail(int32_t number, const QString& text, int native = 0,
                       const QString& state = QStringLiteral("42000"));
[[noreturn]] void failEngine(int rc, const QString& text);

// A small RAII helper around one SQLite connection of the server files.
class Conn {
public:
    // Works through a connection of the caller, which stays open.
    explicit Conn(sqlite3* borrowed) : m_db(borrowed), m_owned(false) {}
    // `readOnly`: the file is read where nothing may be written (a folder
    // of another user, a read-only medium).
    Conn(const QString& file, bool create, bool readOnly = false) {
        if (create) createPrivateFile(file);
        const int rc = readOnly ? sqlite3_open_v2(kv::readOnlySqliteUri(QFileInfo(file)).constData(), &m_db,
                                                  SQLITE_OPEN_READONLY | SQLITE_OPEN_URI, nullptr)
                                : sqlite3_open_v2(file.toUtf8().constData(), &m_db, SQLITE_OPEN_READWRITE, nullptr);
        if (rc != SQLITE_OK) {
            sqlite3_close_v2(m_db);
            failEngine(rc, QStringLiteral("Cannot open the server catalogue '%1'.").arg(file));
        }
        sqlite3_busy_timeout(m_db, 30000);
        if (!readOnly) {
            sqlite3_exec(m_db, "PRAGMA journal_mode=WAL", nullptr, nullptr, nullptr);
            // the log and its index stay beside the catalogue, emptied, when the
            // server's last connection closes: the next start makes no files
            int persist = 1;
            sqlite3_file_control(m_db, "main", SQLITE_FCNTL_PERSIST_WAL, &persist);
            sqlite3_exec(m_db, "PRAGMA journal_size_limit=1048576", nullptr, nullptr, nullptr);
        }
        // the catalogues' names compare as in every connection that attaches them
        useTextCollation(m_db, !readOnly);
    }
    ~Conn() {
        if (m_owned) sqlite3_close_v2(m_db);
    }
    Conn(const Conn&) = delete;
    Conn& operator=(const Conn&) = delete;
    void exec(const char* sql) {
        char* e = nullptr;
        if (const int rc = sqlite3_exec(m_db, sql, nullptr, nullptr, &e); rc != SQLITE_OK) {
            QString msg = QString::fromUtf8(e ? e : sqlite3_errmsg(m_db));
            sqlite3_free(e);
            failEngine(rc, msg);
        }
    }
    sqlite3* db() const { return m_db; }

private:
    sqlite3* m_db = nullptr;
    bool m_owned = true;
};

// Prepared query with bound values, stepping rows.
class Query {
public:
    Query(sqlite3* db, const char* sql) : m_db(db) {
        if (int rc = sqlite3_prepare_v2(db, sql, -1, &m_st, nullptr); rc != SQLITE_OK) check(rc);
    }
    ~Query() { sqlite3_finalize(m_st); }
    // A value that does not bind (out of memory) fails the query: left
    // unbound it would read or write NULL.
    Query& bind(int i, const QString& v) {
        if (v.isNull()) return check(sqlite3_bind_null(m_st, i));
        const QByteArray u = v.toUtf8();
        return check(sqlite3_bind_text(m_st, i, u.constData(), int(u.size()), SQLITE_TRANSIENT));
    }
    Query& bind(int i, int v) { return check(sqlite3_bind_int(m_st, i, v)); }
    Query& bind(int i, double v) { return check(sqlite3_bind_double(m_st, i, v)); }
    Query& bindBlob(int i, const QByteArray& v) {
        return check(sqlite3_bind_blob(m_st, i, v.constData(), int(v.size()), SQLITE_TRANSIENT));
    }
    bool next() {
        int rc = sqlite3_step(m_st);
        if (rc == SQLITE_ROW) return true;
        if (rc != SQLITE_DONE) check(rc);
        return false;
    }
    void run() {
        while (next()) {
        }
    }
    // The whole text, by its length: a NUL inside does not end it.
    QString text(int c) const {
        const unsigned char* t = sqlite3_column_text(m_st, c);
        return t ? QString::fromUtf8(reinterpret_cast<const char*>(t), sqlite3_column_bytes(m_st, c)) : QString();
    }
    int integer(int c) const { return sqlite3_column_int(m_st, c); }
    double real(int c) const { return sqlite3_column_double(m_st, c); }
    QByteArray blob(int c) const {
        return QByteArray(static_cast<const char*>(sqlite3_column_blob(m_st, c)), sqlite3_column_bytes(m_st, c));
    }

private:
    Query& check(int rc) {
        if (rc == SQLITE_OK) return *this;
        failEngine(sqlite3_extended_errcode(m_db), QString::fromUtf8(sqlite3_errmsg(m_db)));
    }

    sqlite3* m_db;
    sqlite3_stmt* m_st = nullptr;
};

// Today as a day number.
double now();
QString realFolder(const QString& folder);
bool hasColumn(sqlite3* db, const char* table, const char* column);
// Whether the file and its folder can be written.
bool writable(const QString& file);

// The user this process runs as, and the login id integrated security maps
// it to (ServerLogins.cpp).
QString processUser();
QString osUserSid();

// A name as T-SQL compares it: trailing blanks do not count (ServerLogins.cpp).
QString comparedName(const QString& name);
// Whether a name holds a control character (NUL, a tab, a line break, ...):
// no login, user or role takes such a name.
bool hasControlCharacter(const QString& name);

// The sessions of a server's logins. This process counts its own per login
// id; every process marks that it has one of a login by a shared lock on a
// byte of the folder's file "sessions.lock" (the byte's place made of the
// login id), which the system lets go when the process ends, killed too.
// One object per server folder in a process (sessionsOf): the locks of a file
// belong to the process, and closing any descriptor of it would let them go.
struct Sessions {
    explicit Sessions(QString lockFile);
    ~Sessions();
    Sessions(const Sessions&) = delete;
    Sessions& operator=(const Sessions&) = delete;
    std::mutex mutex;
    QHash<QString, int> open;
    QString lockFile;
    int fd = -1;  // -1 where the file cannot be opened: this process's sessions alone are seen
    int openOf(const QString& sid) {
        std::lock_guard<std::mutex> g(mutex);
        return open.value(sid);
    }
};
// The sessions of the server in that folder, one object per process.
std::shared_ptr<Sessions> sessionsOf(const QString& folder);
// Counts a session of the login until the hold is released.
std::shared_ptr<const void> holdSession(const std::shared_ptr<Sessions>& sessions, const QString& sid);
// Runs `change` while no session of the login can begin in any process, or
// answers false without running it when one is open (in this process or
// another).
bool withoutSessions(Sessions& sessions, const QString& sid, const std::function<void()>& change);

// A line of the error log (ServerErrorLog.cpp).
QString logLine(const QString& source, const QString& text);

// Databases (ServerDatabases.cpp): a name a database may take (raises
// otherwise); where a path really leads; whether a connection of any
// process holds the file; the database of that name, raising the
// provider's "does not exist" for none.
void checkDbName(const QString& name);
// The system databases the server has no file of (tempdb, model): no
// database takes their names.
bool systemDatabaseName(const QString& name);
QString resolvedPath(const QString& path);
bool databaseInUse(const QString& file);
// A new database's file in the folder: its name with what a file name may
// not hold replaced, numbered where that name is taken.
QString newDatabaseFile(const QString& folder, const QString& name);
// Registers a database in master under the next id (under the server's
// mutex); `recordedFile` as LocalServer::recordedPath writes it.
void addDatabaseRow(sqlite3* master, const QString& name, const QString& recordedFile);
std::optional<DatabaseInfo> requireDatabase(const LocalServer& server, const QString& name);

}  // namespace serverimpl

struct LocalServer::Impl {
    ~Impl() { sqlite3_finalize(accessQuery); }
    mutable std::mutex mutex;
    std::shared_ptr<serverimpl::Sessions> sessions;  // sessionsOf(the folder)
    // what every opening of a database asks of master, prepared once
    sqlite3_stmt* accessQuery = nullptr;
    std::unique_ptr<serverimpl::Conn> master;
    std::unique_ptr<serverimpl::Conn> msdbConn;
    QString msdbFile;
    // msdb opens when the server first needs it (an open of a database does not)
    serverimpl::Conn& msdb() {
        if (!msdbConn)
            msdbConn =
                std::make_unique<serverimpl::Conn>(msdbFile, !readOnly && !QFileInfo::exists(msdbFile), readOnly);
        return *msdbConn;
    }
    // the catalogues could not be written when the server opened (a folder
    // of another user): the error log's lines are counted, not written,
    // until the folder can be written again
    mutable bool readOnly = false;
    mutable int unwrittenLogLines = 0;
    // characters of archive 0 up to its line logCountedTo, as this process
    // last counted them; -1 not yet counted
    mutable qint64 currentLogSize = -1;
    mutable qint64 logCountedTo = 0;
    // the folder that master's own row names when it is not the server's
    // (a folder of an earlier build copied or moved): its files are read
    // in the server's folder
    QString origin;
};

}  // namespace sql

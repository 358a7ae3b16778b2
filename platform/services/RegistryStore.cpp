#include "platform/services/RegistryStore.h"

#include "platform/object/ComError.h"
#include "platform/object/Text.h"
#include "platform/sql/SqliteFiles.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QHash>
#include <QPair>
#include <QStandardPaths>
#include <QThread>

#include <sqlite3.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>

namespace kv {

namespace {

constexpr int kBusyTimeoutMs = 30000;
constexpr int kMaxKeyNameLength = 255;
// The platform's limits on key paths: a tree 512 levels deep, at most 32
// levels made by one call.
constexpr int kMaxKeyDepth = 512;
constexpr int kMaxLevelsPerCall = 32;
// The log: a checkpoint that waits for the readers once it holds this many
// pages, and the size its file is cut back to.
constexpr int kCheckpointPages = 1000;
constexpr int kCheckpointWaitMs = 2000;
constexpr int kLogSizeLimit = 4 << 20;
// Pages freed by deletions are given back to the file system once this many
// lie unused.
constexpr int kFreePagesToReturn = 64;
// 2: the file carries the store's mark (kv::kRegistryStoreMark) and frees
// the pages of deleted keys (auto_vacuum); 1: files of earlier builds.
constexpr int kFormatVersion = 2;
constexpr int kEarlierFormatVersion = 1;

struct RootInfo {
    HKEY handle;
    const char* name;
};
constexpr RootInfo kRoots[] = {
    {HKEY_CLASSES_ROOT, "HKEY_CLASSES_ROOT"},   {HKEY_CURRENT_USER, "HKEY_CURRENT_USER"},
    {HKEY_LOCAL_MACHINE, "HKEY_LOCAL_MACHINE"}, {HKEY_USERS, "HKEY_USERS"},
    {HKEY_CURRENT_CONFIG, "HKEY_CURRENT_CONFIG"},
};

bool isPredefined(HKEY key) { return uint32_t(key) >= 0x80000000u && uint32_t(key) <= 0x80000006u; }

const char* const kSchema[] = {
    "CREATE TABLE IF NOT EXISTS regkey("
    " id INTEGER PRIMARY KEY AUTOINCREMENT,"
    " parent INTEGER NOT NULL,"   // 0 for the roots
    " name TEXT NOT NULL,"        // as first given
    " fold TEXT NOT NULL,"        // upper case, for comparing
    " path TEXT NOT NULL UNIQUE," // folded full path from the root
    " UNIQUE(parent, fold))",
    "CREATE TABLE IF NOT EXISTS regval("
    " key INTEGER NOT NULL,"
    " fold TEXT NOT NULL,"
    " name TEXT NOT NULL,"
    " type INTEGER NOT NULL,"
    " data BLOB NOT NULL,"        // text types: UTF-8 with their zero characters
    " ord INTEGER NOT NULL,"      // order of first writing
    " PRIMARY KEY(key, fold)) WITHOUT ROWID",
    "CREATE INDEX IF NOT EXISTS regval_order ON regval(key, ord)",
};

// ---------------------------------------------------------------- value data

// Stored bytes of a value written through the ANSI interface.
QByteArray storedFromAnsi(uint32_t type, const QByteArray& data) {
    return isRegTextType(type) ? fromAnsi(data).toUtf8() : data;
}

// The stored bytes as the ANSI interface hands them out.
QByteArray ansiFromStored(uint32_t type, const QByteArray& stored) {
    return isRegTextType(type) ? toAnsi(QString::fromUtf8(stored)) : stored;
}

QString textFromStored(uint32_t type, QByteArrayView stored) {
    if (type == REG_MULTI_SZ) {
        // One zero after each string; the list's closing zero goes.
        QString text = QString::fromUtf8(stored.data(), stored.size());
        if (text.endsWith(QChar(0))) text.chop(1);
        return text;
    }
    if (isRegTextType(type)) {
        // Up to the first zero (in UTF-8 a zero byte is only ever U+0000).
        const qsizetype zero = stored.indexOf('\0');
        return QString::fromUtf8(stored.data(), zero < 0 ? stored.size() : zero);
    }
    if (type == REG_DWORD && stored.size() == 4) {
        uint32_t v;
        std::memcpy(&v, stored.data(), 4);
        return QString::number(v);
    }
    const qsizetype zero = stored.indexOf('\0');
    return fromAnsi(stored.data(), int(zero < 0 ? stored.size() : zero));
}

QByteArray storedFromText(uint32_t type, const QString& text) {
    if (type == REG_DWORD) {
        bool ok = false;
        const uint32_t v = text.toUInt(&ok);
        QByteArray b(4, '\0');
        std::memcpy(b.data(), &v, 4);
        return ok ? b : QByteArray();
    }
    if (isRegTextType(type)) {
        QString t = text;
        t.append(QChar(0));
        if (type == REG_MULTI_SZ && !text.endsWith(QChar(0))) t.append(QChar(0));
        return t.toUtf8();
    }
    return toAnsi(text);
}

int32_t statusOf(int rc) {
    switch (rc & 0xFF) {
    case SQLITE_OK:
    case SQLITE_ROW:
    case SQLITE_DONE: return ERROR_SUCCESS;
    case SQLITE_CORRUPT:
    case SQLITE_NOTADB: return ERROR_BADDB;
    case SQLITE_CANTOPEN: return ERROR_CANTOPEN;
    case SQLITE_READONLY:
    case SQLITE_PERM:
    case SQLITE_AUTH: return ERROR_ACCESS_DENIED;
    default: return ERROR_REGISTRY_IO_FAILED;
    }
}

// A prepared statement that is reset when the scope ends.
class Query {
public:
    explicit Query(sqlite3_stmt* stmt) : m_stmt(stmt) {}
    ~Query() {
        sqlite3_reset(m_stmt);
        sqlite3_clear_bindings(m_stmt);
    }
    Query(const Query&) = delete;
    Query& operator=(const Query&) = delete;

    Query& bind(int i, int64_t v) {
        sqlite3_bind_int64(m_stmt, i, v);
        return *this;
    }
    Query& bind(int i, const QByteArray& utf8) {
        sqlite3_bind_text(m_stmt, i, utf8.constData(), int(utf8.size()), SQLITE_TRANSIENT);
        return *this;
    }
    // For text that outlives the query (no copy).
    Query& bindKept(int i, const QByteArray& utf8) {
        sqlite3_bind_text(m_stmt, i, utf8.constData(), int(utf8.size()), SQLITE_STATIC);
        return *this;
    }
    Query& bindBlob(int i, const QByteArray& bytes) {
        sqlite3_bind_blob(m_stmt, i, bytes.isNull() ? "" : bytes.constData(), int(bytes.size()), SQLITE_TRANSIENT);
        return *this;
    }
    int step() { return m_rc = sqlite3_step(m_stmt); }
    bool row() { return step() == SQLITE_ROW; }
    int rc() const { return m_rc; }
    int64_t integer(int col) const { return sqlite3_column_int64(m_stmt, col); }
    QString text(int col) const {
        return QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(m_stmt, col)),
                                 sqlite3_column_bytes(m_stmt, col));
    }
    // The column's bytes, valid until the next step or reset.
    QByteArrayView view(int col) const {
        const void* p = sqlite3_column_blob(m_stmt, col);
        return QByteArrayView(static_cast<const char*>(p), sqlite3_column_bytes(m_stmt, col));
    }
    QByteArray blob(int col) const {
        const void* p = sqlite3_column_blob(m_stmt, col);
        return QByteArray(static_cast<const char*>(p), sqlite3_column_bytes(m_stmt, col));
    }

private:
    sqlite3_stmt* m_stmt;
    int m_rc = SQLITE_OK;
};

enum StatementId {
    kBegin,
    kCommit,
    kRollback,
    kKeyByPath,
    kKeyById,
    kInsertKey,
    kChildCount,
    kChildAt,
    kChildNames,
    kValue,
    kValueAt,
    kValueByPath,
    kUpsertValue,
    kDeleteValue,
    kValueNames,
    kValueStats,
    kDeleteKeyValues,
    kDeleteKey,
    kDeleteTreeValues,
    kDeleteTreeKeys,
    kChildWithFold,
    kChildAfter,
    kValueWithOrd,
    kValueAfter,
    kDataVersion,
    kFreePages,
    kStatementCount
};

const char* const kStatements[kStatementCount] = {
    "BEGIN IMMEDIATE",
    "COMMIT",
    "ROLLBACK",
    "SELECT id FROM regkey WHERE path = ?1",
    "SELECT path FROM regkey WHERE id = ?1",
    "INSERT INTO regkey(parent, name, fold, path) VALUES(?1, ?2, ?3, ?4)",
    "SELECT count(*), coalesce(max(length(name)), 0) FROM regkey WHERE parent = ?1",
    "SELECT name, fold FROM regkey WHERE parent = ?1 ORDER BY fold LIMIT 1 OFFSET ?2",
    "SELECT name FROM regkey WHERE parent = ?1 ORDER BY fold",
    "SELECT type, data FROM regval WHERE key = ?1 AND fold = ?2",
    "SELECT name, type, data, ord FROM regval WHERE key = ?1 ORDER BY ord LIMIT 1 OFFSET ?2",
    "SELECT v.type, v.data FROM regkey k JOIN regval v ON v.key = k.id WHERE k.path = ?1 AND v.fold = ?2",
    "INSERT INTO regval(key, fold, name, type, data, ord) VALUES(?1, ?2, ?3, ?4, ?5,"
    " (SELECT coalesce(max(ord), 0) + 1 FROM regval WHERE key = ?1))"
    " ON CONFLICT(key, fold) DO UPDATE SET type = excluded.type, data = excluded.data",
    "DELETE FROM regval WHERE key = ?1 AND fold = ?2",
    "SELECT name, type, data FROM regval WHERE key = ?1 ORDER BY ord",
    "SELECT name, type, data FROM regval WHERE key = ?1",
    "DELETE FROM regval WHERE key = ?1",
    "DELETE FROM regkey WHERE id = ?1",
    "WITH RECURSIVE t(id) AS (SELECT ?1 UNION ALL SELECT k.id FROM regkey k JOIN t ON k.parent = t.id)"
    " DELETE FROM regval WHERE key IN t",
    "WITH RECURSIVE t(id) AS (SELECT ?1 UNION ALL SELECT k.id FROM regkey k JOIN t ON k.parent = t.id)"
    " DELETE FROM regkey WHERE id IN t AND id <> ?2",
    "SELECT name, fold FROM regkey WHERE parent = ?1 AND fold = ?2",
    "SELECT name, fold FROM regkey WHERE parent = ?1 AND fold > ?2 ORDER BY fold LIMIT 1",
    // by the order index (the engine would look through the key's values)
    "SELECT name, type, data, ord FROM regval INDEXED BY regval_order WHERE key = ?1 AND ord = ?2",
    "SELECT name, type, data, ord FROM regval INDEXED BY regval_order WHERE key = ?1 AND ord > ?2"
    " ORDER BY ord LIMIT 1",
    "PRAGMA data_version",
    "PRAGMA freelist_count",
};

// Splits a sub-key text into its parts; false for a name that cannot be a
// key. One trailing "\" is allowed.
int32_t splitKeyPath(const QString& subKey, QStringList* parts) {
    parts->clear();
    if (subKey.isEmpty()) return ERROR_SUCCESS;
    if (subKey.startsWith(QLatin1Char('\\'))) return ERROR_BAD_PATHNAME;
    QString s = subKey;
    if (s.endsWith(QLatin1Char('\\'))) s.chop(1);
    *parts = s.split(QLatin1Char('\\'));
    for (const QString& p : *parts)
        if (p.isEmpty() || p.size() > kMaxKeyNameLength) return ERROR_BADKEY;
    return ERROR_SUCCESS;
}

// What a file is to the store, judged before anything is written to it.
enum class FileKind {
    New,      // missing, empty, or an SQLite file without any object or mark
    Own,      // carries the store's mark
    Earlier,  // a store of an earlier build: no mark, user version 1, exactly its tables
    Foreign,  // anything else: never opened for writing, never changed
};

// The text SQLite keeps of a schema statement (without "IF NOT EXISTS").
QByteArray keptSchemaText(const char* sql) { return QByteArray(sql).replace("IF NOT EXISTS ", ""); }

// The schema an earlier build made, and nothing else: its two tables and
// their index exactly as it wrote them (SQLite's own objects aside).
bool earlierSchema(sqlite3* db, int* rc) {
    sqlite3_stmt* st = nullptr;
    *rc = sqlite3_prepare_v2(db, "SELECT type, name, sql FROM sqlite_master", -1, &st, nullptr);
    bool keys = false, values = false, other = false;
    while (*rc == SQLITE_OK && sqlite3_step(st) == SQLITE_ROW) {
        const QByteArray type = reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
        const QByteArray name = reinterpret_cast<const char*>(sqlite3_column_text(st, 1));
        const QByteArray sql = reinterpret_cast<const char*>(sqlite3_column_text(st, 2));
        if (type == "table" && name == "regkey" && sql == keptSchemaText(kSchema[0])) keys = true;
        else if (type == "table" && name == "regval" && sql == keptSchemaText(kSchema[1])) values = true;
        else if (type == "index" && name == "regval_order" && sql == keptSchemaText(kSchema[2])) continue;
        else if (type == "index" && name.startsWith("sqlite_autoindex_regkey_") && sql.isEmpty()) continue;
        else if (type == "table" && name == "sqlite_sequence") continue;
        else other = true;
    }
    if (*rc == SQLITE_OK) *rc = sqlite3_reset(st);
    sqlite3_finalize(st);
    return keys && values && !other;
}

int pragmaValue(sqlite3* db, const char* pragma, int* rc) {
    sqlite3_stmt* st = nullptr;
    int value = 0;
    *rc = sqlite3_prepare_v2(db, pragma, -1, &st, nullptr);
    if (*rc == SQLITE_OK) {
        const int step = sqlite3_step(st);
        if (step == SQLITE_ROW) value = sqlite3_column_int(st, 0);
        else *rc = step == SQLITE_DONE ? SQLITE_ERROR : step;
    }
    sqlite3_finalize(st);
    return value;
}

// What the file open on `db` is, read through SQLite (its log included).
FileKind kindOfDatabase(sqlite3* db, int* rc) {
    const int mark = pragmaValue(db, "PRAGMA application_id", rc);
    if (*rc != SQLITE_OK) return FileKind::Foreign;
    if (mark == kRegistryStoreMark) return FileKind::Own;
    if (mark != 0) return FileKind::Foreign;
    const int version = pragmaValue(db, "PRAGMA user_version", rc);
    if (*rc != SQLITE_OK) return FileKind::Foreign;
    const int objects = pragmaValue(db, "SELECT count(*) FROM sqlite_master", rc);
    if (*rc != SQLITE_OK) return FileKind::Foreign;
    if (objects == 0 && version == 0) return FileKind::New;
    if (version != kEarlierFormatVersion) return FileKind::Foreign;
    const bool earlier = earlierSchema(db, rc);
    return *rc == SQLITE_OK && earlier ? FileKind::Earlier : FileKind::Foreign;
}

// What the file is, without writing to it: its header first (a file that
// is no SQLite file or carries another program's mark is never opened by
// SQLite), then, for a file without a mark, its contents through a
// read-only connection. A pipe or device is never opened.
FileKind kindOfFile(const QFileInfo& info, int* rc) {
    *rc = SQLITE_OK;
    const QByteArray path = QFile::encodeName(info.absoluteFilePath());
    struct stat st {};
    if (::stat(path.constData(), &st) != 0) return errno == ENOENT ? FileKind::New : FileKind::Foreign;
    if (!S_ISREG(st.st_mode)) return FileKind::Foreign;
    const int fd = ::open(path.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) return FileKind::Foreign;
    unsigned char header[100] = {};
    struct stat opened {};
    const bool regular = ::fstat(fd, &opened) == 0 && S_ISREG(opened.st_mode);
    const ssize_t got = regular ? ::read(fd, header, sizeof header) : -1;
    ::close(fd);
    if (got == 0) return FileKind::New;
    if (got != ssize_t(sizeof header) || std::memcmp(header, "SQLite format 3", 16) != 0) return FileKind::Foreign;
    const int mark = int((quint32(header[68]) << 24) | (quint32(header[69]) << 16) | (quint32(header[70]) << 8) |
                         quint32(header[71]));
    if (mark == kRegistryStoreMark) return FileKind::Own;
    if (mark != 0) return FileKind::Foreign;
    // Without pages in a log the file alone is read, as unchanging: no log
    // or index file is made beside another program's file.
    const bool pendingLog = QFileInfo(info.absoluteFilePath() + QStringLiteral("-wal")).size() > 0;
    const QByteArray uri = pendingLog ? readOnlySqliteUri(info) : sqliteUri(info, "mode=ro&immutable=1");
    sqlite3* probe = nullptr;
    FileKind kind = FileKind::Foreign;
    *rc = sqlite3_open_v2(uri.constData(), &probe, SQLITE_OPEN_READONLY | SQLITE_OPEN_URI, nullptr);
    if (*rc == SQLITE_OK) {
        sqlite3_busy_timeout(probe, kBusyTimeoutMs);
        kind = kindOfDatabase(probe, rc);
    }
    sqlite3_close_v2(probe);
    return kind;
}

// Held while a store file is looked at and set up. The file is looked at
// without SQLite's locks (another program's file must not get a journal
// beside it), so a process of ours setting up a new store at that moment
// would show a half-written file. Every process of ours opening a store
// takes this lock on the store's folder first. It is a lock of the folder,
// not of the file: closing any descriptor of the file would drop the locks
// SQLite holds on it in this process. Another program holding a lock on the
// folder only delays us for a while.
class OpenGuard {
public:
    explicit OpenGuard(const QFileInfo& info) {
        const QByteArray folder = QFile::encodeName(info.absolutePath());
        fd_ = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd_ < 0) return;  // no folder yet: no file to look at either
        QElapsedTimer waited;
        waited.start();
        for (int attempt = 0; ::flock(fd_, LOCK_EX | LOCK_NB) != 0; ++attempt) {
            if ((errno != EWOULDBLOCK && errno != EINTR) || waited.elapsed() > kBusyTimeoutMs) {
                release();
                return;
            }
            QThread::msleep(1 + (attempt % 10));
        }
    }
    ~OpenGuard() { release(); }
    OpenGuard(const OpenGuard&) = delete;
    OpenGuard& operator=(const OpenGuard&) = delete;

private:
    void release() {
        if (fd_ >= 0) ::close(fd_);  // closing drops the lock
        fd_ = -1;
    }
    int fd_ = -1;
};

struct Handle {
    int64_t keyId = 0;
    QString path;  // folded
    uint32_t access = 0;
};

// Where the last enumeration of a key's values or sub-keys stopped.
struct Cursor {
    int64_t keyId = 0;
    uint32_t index = 0;
    int64_t ord = 0;       // values: the order number of the item at `index`
    QByteArray fold;       // sub-keys: its folded name
    int64_t version = -1;  // what the file held then (Impl::fileVersion)
};

}  // namespace

struct RegistryStore::Impl {
    mutable std::recursive_mutex mutex;
    QString file;
    sqlite3* db = nullptr;
    int32_t openStatus = -1;  // -1: not tried yet
    bool readOnly = false;    // the store's place cannot be written
    int lastRc = SQLITE_OK;
    bool warned = false;
    sqlite3_stmt* statements[kStatementCount] = {};
    QHash<HKEY, Handle> handles;
    // Key ids by the path text as callers give it (GetSetting, SaveSetting).
    // An id enters only once the key is committed, and a failed write empties
    // the cache; ids of committed keys are never reused (AUTOINCREMENT), and
    // a deleted key takes its values with it, so a value found under a
    // cached id is current; a miss asks by path again.
    QHash<QPair<HKEY, QString>, int64_t> pathCache;
    Handle roots[8];
    HKEY nextHandle = 0x100;
    Cursor valueCursor, keyCursor;
    int logPages = 0;  // pages in the log after this connection's last commit

    explicit Impl(QString f) : file(std::move(f)) {}
    ~Impl() { close(); }

    void close() {
        closeConnection();
        openStatus = -1;
        warned = false;
        handles.clear();
        pathCache.clear();
    }

    void rememberPath(HKEY root, const QString& keyPath, int64_t id) {
        if (pathCache.size() >= 512) pathCache.clear();
        pathCache.insert(qMakePair(root, keyPath), id);
    }

    int32_t ensureOpen() {
        if (openStatus == ERROR_SUCCESS) return openStatus;
        closeConnection();
        // Two processes that meet a new file at once may find it locked
        // while the other one sets it up: try again for a while.
        QElapsedTimer waited;
        waited.start();
        for (int attempt = 0;; ++attempt) {
            lastRc = SQLITE_OK;
            openStatus = open();
            if (openStatus == ERROR_SUCCESS) return openStatus;
            closeConnection();
            const int primary = lastRc & 0xFF;
            if ((primary != SQLITE_BUSY && primary != SQLITE_LOCKED) || waited.elapsed() > kBusyTimeoutMs) break;
            QThread::msleep(1 + (attempt % 10) * 2);
        }
        if (!warned) qWarning("registry store %s cannot be opened (status %d)", qPrintable(file), openStatus);
        warned = true;
        return openStatus;  // not kept: the next call tries again
    }

    void closeConnection() {
        valueCursor = keyCursor = Cursor();
        for (auto*& s : statements) {
            if (s) sqlite3_finalize(s);
            s = nullptr;
        }
        if (db) sqlite3_close_v2(db);
        db = nullptr;
    }

    int32_t failOpen(int rc) {
        lastRc = rc;
        if (db && !sqlite3_get_autocommit(db)) exec("ROLLBACK");
        return statusOf(rc);
    }

    int exec(const char* sql) { return sqlite3_exec(db, sql, nullptr, nullptr, nullptr); }

    // A store in a place that cannot be written (a read-only folder or
    // file) is opened read-only: reads answer, writes answer
    // ERROR_ACCESS_DENIED. Where SQLite could not even make its lock files,
    // the file is read as unchanging, without its WAL.
    int openConnection(const QFileInfo& info) {
        if (info.exists() && (!info.isWritable() || !kv::folderWritable(info))) {
            readOnly = true;
            return sqlite3_open_v2(kv::readOnlySqliteUri(info).constData(), &db,
                                   SQLITE_OPEN_READONLY | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX, nullptr);
        }
        readOnly = false;
        if (!makePrivate(info)) return SQLITE_CANTOPEN;
        return sqlite3_open_v2(QFile::encodeName(file).constData(), &db,
                               SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
    }

    // The store holds secrets (stored passwords): its folder is entered and
    // its file read by its owner only. A new folder and file are made so; an
    // existing file (and its log, which SQLite makes with the file's mode)
    // and the store's own folder are tightened. Where the name is a link,
    // that is the file the link leads to (SQLite keeps its log beside it).
    static bool makePrivate(const QFileInfo& info) {
        const QString folder = info.absolutePath();
        const QByteArray folderName = QFile::encodeName(folder);
        if (!QFileInfo::exists(folder)) {
            if (!QDir().mkpath(QFileInfo(folder).absolutePath())) return false;
            if (::mkdir(folderName.constData(), 0700) != 0 && errno != EEXIST) return false;
        } else if (QFileInfo(folder).fileName() == QLatin1String("kvcomponents") && QFileInfo(folder).isWritable()) {
            ::chmod(folderName.constData(), 0700);
        }
        const QByteArray name = QFile::encodeName(info.absoluteFilePath());
        const int fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_NONBLOCK | O_CLOEXEC | O_NOCTTY, 0600);
        if (fd < 0) return false;
        struct stat st {};
        const bool regular = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
        if (regular && st.st_uid == ::geteuid() && (st.st_mode & 077) != 0) ::fchmod(fd, st.st_mode & 0700);
        ::close(fd);
        if (!regular) return false;
        char* real = ::realpath(name.constData(), nullptr);
        if (!real) return true;
        const QByteArray realName(real);
        ::free(real);
        for (const char* companion : {"-wal", "-shm"}) {
            const QByteArray path = realName + companion;
            if (::lstat(path.constData(), &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid() &&
                (st.st_mode & 077) != 0)
                ::chmod(path.constData(), st.st_mode & 0700);
        }
        return true;
    }

    // A store of the current format needs no write to be opened.
    bool formatCurrent() {
        int rc = SQLITE_OK;
        return pragmaValue(db, "PRAGMA application_id", &rc) == kRegistryStoreMark && rc == SQLITE_OK &&
               pragmaValue(db, "PRAGMA user_version", &rc) == kFormatVersion && rc == SQLITE_OK;
    }

    // The file is opened only when it is the store's own (its mark, or a
    // store of an earlier build, which gets the mark), new or empty; any
    // other file gives ERROR_BADDB and stays as it was.
    int32_t open() {
        const QFileInfo info(file);
        const OpenGuard guard(info);
        int rc = SQLITE_OK;
        const FileKind kind = kindOfFile(info, &rc);
        if (rc != SQLITE_OK) return failOpen(rc);
        if (kind == FileKind::Foreign) return failOpen(SQLITE_NOTADB);
        if ((rc = openConnection(info)) != SQLITE_OK) return failOpen(rc);
        sqlite3_busy_timeout(db, kBusyTimeoutMs);
        sqlite3_extended_result_codes(db, 0);
        for (int i = 0; i < kStatementCount && i < kKeyByPath; ++i)
            if ((rc = sqlite3_prepare_v3(db, kStatements[i], -1, SQLITE_PREPARE_PERSISTENT, &statements[i],
                                         nullptr)) != SQLITE_OK)
                return failOpen(rc);
        if (readOnly) {
            if (kind == FileKind::New) return failOpen(SQLITE_CANTOPEN);
            rc = openWithoutWriting();
            return rc == SQLITE_OK ? ERROR_SUCCESS : failOpen(rc);
        }
        if (formatCurrent()) {
            if ((rc = useLog()) != SQLITE_OK) return failOpen(rc);
            rc = openWithoutWriting();
            if (rc == SQLITE_OK) {
                freePagesFromNowOn();
                return ERROR_SUCCESS;
            }
            if (rc != SQLITE_NOTFOUND) return failOpen(rc);
        }
        // a new file frees the pages of deleted keys from the start
        if (kind == FileKind::New && (rc = exec("PRAGMA auto_vacuum=INCREMENTAL")) != SQLITE_OK) return failOpen(rc);
        if ((rc = setUp()) != SQLITE_OK) return failOpen(rc);
        if ((rc = useLog()) != SQLITE_OK) return failOpen(rc);
        freePagesFromNowOn();
        return ERROR_SUCCESS;
    }

    // WAL: readers never wait for a writer, and a commit is atomic even
    // when the process dies right after it. NORMAL keeps committed data
    // across a crash of the process (not of the machine).
    //
    // SQLite's own checkpoint after a commit copies back only what no reader
    // still needs, and the log starts again from its beginning only when no
    // reader is in it at that moment, which under several writing processes
    // may never come: the log would grow without end. So once it holds
    // kCheckpointPages pages, the writer that committed copies all of it
    // back and waits a moment for the readers to leave it; the next write
    // then starts the log anew and cuts its file to kLogSizeLimit.
    int useLog() {
        int rc = exec("PRAGMA journal_mode=WAL");
        if (rc == SQLITE_OK) rc = exec("PRAGMA synchronous=NORMAL");
        if (rc == SQLITE_OK) rc = exec("PRAGMA journal_size_limit=" + QByteArray::number(kLogSizeLimit));
        if (rc == SQLITE_OK) sqlite3_wal_hook(db, &Impl::logWritten, this);
        return rc;
    }

    static int logWritten(void* self, sqlite3*, const char*, int pages) {
        static_cast<Impl*>(self)->logPages = pages;
        return SQLITE_OK;
    }

    void boundLog() {
        if (logPages < kCheckpointPages) return;
        logPages = 0;
        sqlite3_busy_timeout(db, kCheckpointWaitMs);
        sqlite3_wal_checkpoint_v2(db, nullptr, SQLITE_CHECKPOINT_RESTART, nullptr, nullptr);
        sqlite3_busy_timeout(db, kBusyTimeoutMs);
    }

    // Gives the pages that deletions freed back to the file system (the file
    // shrinks at the next checkpoint); a failure leaves them for later.
    void returnFreePages() {
        {
            Query q(statements[kFreePages]);
            if (!q.row() || q.integer(0) < kFreePagesToReturn) return;
        }
        exec("PRAGMA incremental_vacuum");
        if (!sqlite3_get_autocommit(db)) exec("ROLLBACK");
    }

    // A file that does not free pages yet (one of an earlier build) is
    // rewritten once so that it does; a failure tries again at the next open.
    void freePagesFromNowOn() {
        int rc = SQLITE_OK;
        if (pragmaValue(db, "PRAGMA auto_vacuum", &rc) == 2 || rc != SQLITE_OK) return;
        if (exec("PRAGMA auto_vacuum=INCREMENTAL") == SQLITE_OK) exec("VACUUM");
    }

    // Makes the tables, the root keys and the mark in one transaction, after
    // looking at the file again under the write lock: another process may
    // have made it meanwhile, or something else may be there now.
    int setUp() {
        int rc = SQLITE_OK;
        if ((rc = exec("BEGIN IMMEDIATE")) != SQLITE_OK) return rc;
        auto fail = [&](int code) {
            exec("ROLLBACK");
            return code;
        };
        const FileKind kind = kindOfDatabase(db, &rc);
        if (rc != SQLITE_OK) return fail(rc);
        if (kind == FileKind::Foreign) return fail(SQLITE_NOTADB);
        for (const char* sql : kSchema)
            if ((rc = exec(sql)) != SQLITE_OK) return fail(rc);
        if ((rc = exec("PRAGMA application_id=" + QByteArray::number(kRegistryStoreMark))) != SQLITE_OK ||
            (rc = exec("PRAGMA user_version=" + QByteArray::number(kFormatVersion))) != SQLITE_OK)
            return fail(rc);
        for (int i = kKeyByPath; i < kStatementCount; ++i) {
            if (statements[i]) continue;
            if ((rc = sqlite3_prepare_v3(db, kStatements[i], -1, SQLITE_PREPARE_PERSISTENT, &statements[i], nullptr)) !=
                SQLITE_OK)
                return fail(rc);
        }
        for (const RootInfo& r : kRoots) {
            const QString name = QString::fromLatin1(r.name);
            const QByteArray path = name.toUtf8();
            int64_t id = findKey(path);
            if (id == 0) {
                Query q(statements[kInsertKey]);
                q.bind(1, int64_t(0)).bind(2, path).bind(3, path).bind(4, path);
                if (q.step() != SQLITE_DONE) return fail(q.rc());
                id = sqlite3_last_insert_rowid(db);
            }
            roots[uint32_t(r.handle) - 0x80000000u] = Handle{id, name, KEY_ALL_ACCESS};
        }
        if ((rc = exec("COMMIT")) != SQLITE_OK) return fail(rc);
        return SQLITE_OK;
    }

    int exec(const QByteArray& sql) { return exec(sql.constData()); }

    // Prepares the statements and finds the root keys; SQLITE_NOTFOUND
    // when a root key is missing (the caller then makes it).
    int openWithoutWriting() {
        for (int i = kKeyByPath; i < kStatementCount; ++i) {
            if (statements[i]) continue;
            if (int rc = sqlite3_prepare_v3(db, kStatements[i], -1, SQLITE_PREPARE_PERSISTENT, &statements[i], nullptr);
                rc != SQLITE_OK)
                return rc;
        }
        for (const RootInfo& r : kRoots) {
            const QString name = QString::fromLatin1(r.name);
            const int64_t id = findKey(name.toUtf8());
            if (id == 0 && !readOnly) return SQLITE_NOTFOUND;
            roots[uint32_t(r.handle) - 0x80000000u] = Handle{id, name, readOnly ? KEY_READ : KEY_ALL_ACCESS};
        }
        return SQLITE_OK;
    }

    // ---- transactions
    int32_t begin() {
        Query q(statements[kBegin]);
        return q.step() == SQLITE_DONE ? ERROR_SUCCESS : statusOf(q.rc());
    }
    int32_t commit() {
        int rc;
        {
            Query q(statements[kCommit]);
            rc = q.step();
        }
        if (rc == SQLITE_DONE) {
            boundLog();
            return ERROR_SUCCESS;
        }
        rollback();
        return statusOf(rc);
    }
    // Ends a failed write. Whatever it found or made goes from the key cache
    // too: the engine hands the ids of keys made in a transaction rolled back
    // out again. A connection that cannot end its transaction is closed by
    // the next call (which ends it) and opened again.
    void rollback() {
        pathCache.clear();
        if (sqlite3_get_autocommit(db)) return;
        {
            Query q(statements[kRollback]);
            q.step();
        }
        if (!sqlite3_get_autocommit(db)) exec("ROLLBACK");
        if (!sqlite3_get_autocommit(db)) openStatus = -1;
    }
    // Ends a write: commits on success, rolls back otherwise.
    int32_t finish(int32_t status) {
        if (status == ERROR_SUCCESS) return commit();
        rollback();
        return status;
    }

    // ---- keys
    int64_t findKey(const QByteArray& foldedPath) {
        Query q(statements[kKeyByPath]);
        q.bind(1, foldedPath);
        return q.row() ? q.integer(0) : 0;
    }
    bool keyExists(int64_t id) {
        Query q(statements[kKeyById]);
        q.bind(1, id);
        return q.row();
    }

    // Resolves a handle; ERROR_INVALID_HANDLE for an unknown one.
    int32_t handle(HKEY key, Handle* out) {
        if (int32_t s = ensureOpen(); s != ERROR_SUCCESS) return s;
        if (isPredefined(key)) {
            const Handle& h = roots[uint32_t(key) - 0x80000000u];
            if (h.keyId == 0) return ERROR_INVALID_HANDLE;
            *out = h;
            return ERROR_SUCCESS;
        }
        auto it = handles.constFind(key);
        if (it == handles.constEnd()) return ERROR_INVALID_HANDLE;
        *out = it.value();
        return ERROR_SUCCESS;
    }

    // Resolves a handle and checks that it carries `right` (0: none needed).
    int32_t access(HKEY key, uint32_t right, Handle* out) {
        if (int32_t s = handle(key, out); s != ERROR_SUCCESS) return s;
        return (right && !(out->access & right)) ? ERROR_ACCESS_DENIED : ERROR_SUCCESS;
    }

    // Resolves the handle a key path starts from, and splits the path.
    int32_t resolvePath(HKEY parent, const QString& subKey, Handle* p, QStringList* parts) {
        if (int32_t s = handle(parent, p); s != ERROR_SUCCESS) return s;
        return splitKeyPath(subKey, parts);
    }

    // The status of an enumeration that found no row at its index.
    int32_t noRowAt(const Query& q, const Handle& h) {
        if (q.rc() != SQLITE_DONE) return statusOf(q.rc());
        return keyExists(h.keyId) ? ERROR_NO_MORE_ITEMS : ERROR_KEY_DELETED;
    }

    // What the file holds now, as a number that changes with every commit
    // of this connection or another one (-1 when it cannot be read).
    int64_t fileVersion() {
        Query q(statements[kDataVersion]);
        if (!q.row()) return -1;
        return (q.integer(0) << 40) + sqlite3_total_changes64(db);
    }

    // The statement for the item at `index` of an enumeration: from where
    // the last one of the same key stopped when nothing changed since (the
    // same item again, or the next one), else counted from the start.
    // Callers go through a key with 0, 1, 2, ..., each index usually twice
    // (the size, then the data), so a whole walk is linear.
    sqlite3_stmt* enumerationStep(Cursor& cursor, int64_t keyId, uint32_t index, int64_t version, StatementId same,
                                  StatementId next, StatementId counted, bool byOrder) {
        const bool valid = version != -1 && cursor.keyId == keyId && cursor.version == version;
        StatementId id = counted;
        if (valid && index == cursor.index) id = same;
        else if (valid && index == cursor.index + 1) id = next;
        sqlite3_stmt* st = statements[id];
        sqlite3_bind_int64(st, 1, keyId);
        if (id == counted) sqlite3_bind_int64(st, 2, int64_t(index));
        else if (byOrder) sqlite3_bind_int64(st, 2, cursor.ord);
        else sqlite3_bind_text(st, 2, cursor.fold.constData(), int(cursor.fold.size()), SQLITE_TRANSIENT);
        return st;
    }

    // The value at `index` in writing order, its data in ANSI form.
    int32_t valueAt(const Handle& h, uint32_t index, QString* name, uint32_t* type, QByteArray* ansi) {
        const int64_t version = fileVersion();
        Query q(enumerationStep(valueCursor, h.keyId, index, version, kValueWithOrd, kValueAfter, kValueAt, true));
        if (!q.row()) {
            valueCursor = Cursor();
            return noRowAt(q, h);
        }
        *name = q.text(0);
        *type = uint32_t(q.integer(1));
        *ansi = ansiFromStored(*type, q.blob(2));
        valueCursor = Cursor{h.keyId, index, q.integer(3), QByteArray(), version};
        return ERROR_SUCCESS;
    }

    // The name of the sub-key at `index` by name without case.
    int32_t subKeyAt(const Handle& h, uint32_t index, QString* name) {
        const int64_t version = fileVersion();
        Query q(enumerationStep(keyCursor, h.keyId, index, version, kChildWithFold, kChildAfter, kChildAt, false));
        if (!q.row()) {
            keyCursor = Cursor();
            return noRowAt(q, h);
        }
        *name = q.text(0);
        keyCursor = Cursor{h.keyId, index, 0, q.blob(1), version};
        return ERROR_SUCCESS;
    }

    HKEY newHandle(const Handle& h) {
        HKEY k;
        do {
            k = nextHandle;
            nextHandle = nextHandle >= 0x7FFFFFF0 ? 0x100 : nextHandle + 4;
        } while (handles.contains(k));
        handles.insert(k, h);
        return k;
    }

    // How many levels below its root the handle's key lies.
    static qsizetype depthOf(const Handle& h) { return h.path.count(QLatin1Char('\\')); }

    static QString childPath(const QString& parent, const QStringList& parts) {
        QString p = parent;
        for (const QString& part : parts) {
            p += QLatin1Char('\\');
            p += UCase(part);
        }
        return p;
    }

    // The status for a missing item of a handle's key: its key may be gone.
    int32_t missing(const Handle& h) { return keyExists(h.keyId) ? ERROR_FILE_NOT_FOUND : ERROR_KEY_DELETED; }

    int32_t readValue(const Handle& h, const QString& name, uint32_t* type, QByteArray* stored) {
        const QByteArray fold = UCase(name).toUtf8();
        Query q(statements[kValue]);
        q.bind(1, h.keyId).bindKept(2, fold);
        if (!q.row()) return q.rc() == SQLITE_DONE ? missing(h) : statusOf(q.rc());
        *type = uint32_t(q.integer(0));
        *stored = q.blob(1);
        return ERROR_SUCCESS;
    }

    // A value by handle and name: access check and read in one.
    int32_t readValue(HKEY key, const QString& name, uint32_t* type, QByteArray* stored) {
        Handle h;
        if (int32_t s = access(key, KEY_QUERY_VALUE, &h); s != ERROR_SUCCESS) return s;
        return readValue(h, name, type, stored);
    }

    int32_t writeValue(const Handle& h, const QString& name, uint32_t type, const QByteArray& stored) {
        if (!(h.access & KEY_SET_VALUE)) return ERROR_ACCESS_DENIED;
        if (int32_t s = begin(); s != ERROR_SUCCESS) return s;
        if (!keyExists(h.keyId)) return finish(ERROR_KEY_DELETED);
        Query q(statements[kUpsertValue]);
        q.bind(1, h.keyId).bind(2, UCase(name).toUtf8()).bind(3, name.toUtf8()).bind(4, int64_t(type));
        q.bindBlob(5, stored);
        const int rc = q.step();
        return finish(rc == SQLITE_DONE ? ERROR_SUCCESS : statusOf(rc));
    }

    // Creates the missing keys of `parts` below `parent` (inside a
    // transaction); `created` tells whether the last one is new.
    // Beyond the platform's limits (kMaxKeyDepth, kMaxLevelsPerCall) nothing
    // is made: ERROR_BADKEY.
    int32_t createPath(const Handle& parent, const QStringList& parts, int64_t* id, QString* path,
                       bool* created) {
        if (depthOf(parent) + parts.size() > kMaxKeyDepth) return ERROR_BADKEY;
        int64_t current = parent.keyId;
        QString currentPath = parent.path;
        *created = false;
        for (qsizetype i = 0; i < parts.size(); ++i) {
            const QString& part = parts[i];
            const QString fold = UCase(part);
            currentPath += QLatin1Char('\\');
            currentPath += fold;
            const QByteArray pathUtf8 = currentPath.toUtf8();
            int64_t next = findKey(pathUtf8);
            *created = next == 0;
            if (next == 0) {
                if (parts.size() - i > kMaxLevelsPerCall) return ERROR_BADKEY;
                Query q(statements[kInsertKey]);
                q.bind(1, current).bind(2, part.toUtf8()).bind(3, fold.toUtf8()).bind(4, pathUtf8);
                if (q.step() != SQLITE_DONE) return statusOf(q.rc());
                next = sqlite3_last_insert_rowid(db);
            }
            current = next;
        }
        *id = current;
        *path = currentPath;
        return ERROR_SUCCESS;
    }

    int32_t deleteTree(int64_t id, bool keepTop) {
        {
            Query q(statements[kDeleteTreeValues]);
            q.bind(1, id);
            if (q.step() != SQLITE_DONE) return statusOf(q.rc());
        }
        Query q(statements[kDeleteTreeKeys]);
        q.bind(1, id).bind(2, keepTop ? id : int64_t(-1));
        return q.step() == SQLITE_DONE ? ERROR_SUCCESS : statusOf(q.rc());
    }
};

// =========================================================== process-wide

namespace {
std::mutex& instanceMutex() {
    static std::mutex m;
    return m;
}
QString& overrideFile() {
    static QString f;
    return f;
}
}  // namespace

QString RegistryStore::defaultFilePath() {
    {
        std::lock_guard lock(instanceMutex());
        if (!overrideFile().isEmpty()) return overrideFile();
    }
    return registryFileOfEnvironment();
}

RegistryStore& RegistryStore::instance() {
    static RegistryStore store(defaultFilePath());
    return store;
}

void RegistryStore::setDefaultFile(const QString& path) {
    {
        std::lock_guard lock(instanceMutex());
        overrideFile() = path;
    }
    RegistryStore& store = instance();
    std::lock_guard lock(store.d->mutex);
    store.d->close();
    store.d->file = defaultFilePath();
}

RegistryStore::RegistryStore(const QString& file) : d(std::make_unique<Impl>(file)) {}
RegistryStore::~RegistryStore() = default;

QString RegistryStore::filePath() const {
    std::lock_guard lock(d->mutex);
    return d->file;
}

int32_t RegistryStore::status() {
    std::lock_guard lock(d->mutex);
    return d->ensureOpen();
}

int RegistryStore::openHandleCount() const {
    std::lock_guard lock(d->mutex);
    return int(d->handles.size());
}

// =================================================================== keys

int32_t RegistryStore::openKey(HKEY parent, const QString& subKey, HKEY* result, uint32_t access) {
    std::lock_guard lock(d->mutex);
    if (!result) return ERROR_INVALID_PARAMETER;
    Handle p;
    QStringList parts;
    if (int32_t s = d->resolvePath(parent, subKey, &p, &parts); s != ERROR_SUCCESS) return s;
    Handle h{p.keyId, p.path, access};
    if (Impl::depthOf(p) + parts.size() > kMaxKeyDepth) return d->missing(p);  // no key lies so deep
    if (!parts.isEmpty()) {
        h.path = Impl::childPath(p.path, parts);
        h.keyId = d->findKey(h.path.toUtf8());
        if (h.keyId == 0) return d->missing(p);
    } else if (!d->keyExists(p.keyId)) {
        return ERROR_KEY_DELETED;
    }
    *result = d->newHandle(h);
    return ERROR_SUCCESS;
}

int32_t RegistryStore::createKey(HKEY parent, const QString& subKey, HKEY* result, uint32_t* disposition,
                                 uint32_t access) {
    std::lock_guard lock(d->mutex);
    if (!result) return ERROR_INVALID_PARAMETER;
    Handle p;
    QStringList parts;
    if (int32_t s = d->resolvePath(parent, subKey, &p, &parts); s != ERROR_SUCCESS) return s;
    // Opening an existing key needs no right on the parent; creating does.
    Handle h{0, QString(), access};
    if (int32_t s = d->begin(); s != ERROR_SUCCESS) return s;
    if (!d->keyExists(p.keyId)) return d->finish(ERROR_KEY_DELETED);
    const QString path = Impl::childPath(p.path, parts);
    h.keyId = d->findKey(path.toUtf8());
    h.path = path;
    bool created = false;
    if (h.keyId == 0) {
        if (!(p.access & KEY_CREATE_SUB_KEY)) return d->finish(ERROR_ACCESS_DENIED);
        if (int32_t s = d->createPath(p, parts, &h.keyId, &h.path, &created); s != ERROR_SUCCESS)
            return d->finish(s);
    }
    if (int32_t s = d->finish(ERROR_SUCCESS); s != ERROR_SUCCESS) return s;
    if (disposition) *disposition = created ? REG_CREATED_NEW_KEY : REG_OPENED_EXISTING_KEY;
    *result = d->newHandle(h);
    return ERROR_SUCCESS;
}

int32_t RegistryStore::closeKey(HKEY key) {
    std::lock_guard lock(d->mutex);
    if (isPredefined(key)) return ERROR_SUCCESS;
    return d->handles.remove(key) ? ERROR_SUCCESS : ERROR_INVALID_HANDLE;
}

int32_t RegistryStore::deleteKey(HKEY parent, const QString& subKey) {
    std::lock_guard lock(d->mutex);
    Handle p;
    QStringList parts;
    if (int32_t s = d->resolvePath(parent, subKey, &p, &parts); s != ERROR_SUCCESS) return s;
    if (parts.isEmpty() && isPredefined(parent)) return ERROR_ACCESS_DENIED;
    if (int32_t s = d->begin(); s != ERROR_SUCCESS) return s;
    const int64_t id = parts.isEmpty() ? p.keyId : d->findKey(Impl::childPath(p.path, parts).toUtf8());
    if (id == 0 || !d->keyExists(id)) return d->finish(d->missing(p));
    {
        Query q(d->statements[kChildCount]);
        q.bind(1, id);
        if (!q.row()) return d->finish(statusOf(q.rc()));
        if (q.integer(0) > 0) return d->finish(ERROR_ACCESS_DENIED);
    }
    {
        Query q(d->statements[kDeleteKeyValues]);
        q.bind(1, id);
        if (q.step() != SQLITE_DONE) return d->finish(statusOf(q.rc()));
    }
    int rc;
    {
        Query q(d->statements[kDeleteKey]);
        q.bind(1, id);
        rc = q.step();
    }
    d->pathCache.clear();
    const int32_t status = d->finish(rc == SQLITE_DONE ? ERROR_SUCCESS : statusOf(rc));
    if (status == ERROR_SUCCESS) d->returnFreePages();
    return status;
}

int32_t RegistryStore::deleteTree(HKEY parent, const QString& subKey) {
    std::lock_guard lock(d->mutex);
    Handle p;
    QStringList parts;
    if (int32_t s = d->resolvePath(parent, subKey, &p, &parts); s != ERROR_SUCCESS) return s;
    if (parts.isEmpty() && !(p.access & KEY_SET_VALUE)) return ERROR_ACCESS_DENIED;
    if (int32_t s = d->begin(); s != ERROR_SUCCESS) return s;
    const int64_t id = parts.isEmpty() ? p.keyId : d->findKey(Impl::childPath(p.path, parts).toUtf8());
    if (id == 0 || !d->keyExists(id)) return d->finish(d->missing(p));
    d->pathCache.clear();
    const int32_t status = d->finish(d->deleteTree(id, parts.isEmpty()));
    if (status == ERROR_SUCCESS) d->returnFreePages();
    return status;
}

// ================================================================= values

int32_t RegistryStore::queryValueEx(HKEY key, const QString& name, uint32_t* type, uint8_t* data,
                                    uint32_t* cbData) {
    std::lock_guard lock(d->mutex);
    if (data && !cbData) return ERROR_INVALID_PARAMETER;
    uint32_t t = 0;
    QByteArray stored;
    if (int32_t s = d->readValue(key, name, &t, &stored); s != ERROR_SUCCESS) return s;
    const QByteArray bytes = ansiFromStored(t, stored);
    if (type) *type = t;
    if (!cbData) return ERROR_SUCCESS;
    const uint32_t size = uint32_t(bytes.size());
    if (data) {
        if (*cbData < size) {
            *cbData = size;
            return ERROR_MORE_DATA;
        }
        if (size) std::memcpy(data, bytes.constData(), size);
    }
    *cbData = size;
    return ERROR_SUCCESS;
}

int32_t RegistryStore::queryValue(HKEY key, const QString& name, RegValue* value) {
    std::lock_guard lock(d->mutex);
    uint32_t t = 0;
    QByteArray stored;
    if (int32_t s = d->readValue(key, name, &t, &stored); s != ERROR_SUCCESS) return s;
    if (value) {
        value->type = t;
        value->data = ansiFromStored(t, stored);
    }
    return ERROR_SUCCESS;
}

int32_t RegistryStore::setValueEx(HKEY key, const QString& name, uint32_t type, const uint8_t* data,
                                  uint32_t cbData) {
    if (!data && cbData) return ERROR_INVALID_PARAMETER;
    return setValue(key, name, type, QByteArray(reinterpret_cast<const char*>(data), int(cbData)));
}

int32_t RegistryStore::setValue(HKEY key, const QString& name, uint32_t type, const QByteArray& data) {
    std::lock_guard lock(d->mutex);
    Handle h;
    if (int32_t s = d->handle(key, &h); s != ERROR_SUCCESS) return s;
    return d->writeValue(h, name, type, storedFromAnsi(type, data));
}

int32_t RegistryStore::deleteValue(HKEY key, const QString& name) {
    std::lock_guard lock(d->mutex);
    Handle h;
    if (int32_t s = d->access(key, KEY_SET_VALUE, &h); s != ERROR_SUCCESS) return s;
    if (int32_t s = d->begin(); s != ERROR_SUCCESS) return s;
    Query q(d->statements[kDeleteValue]);
    q.bind(1, h.keyId).bind(2, UCase(name).toUtf8());
    if (q.step() != SQLITE_DONE) return d->finish(statusOf(q.rc()));
    if (sqlite3_changes(d->db) == 0) return d->finish(d->missing(h));
    return d->finish(ERROR_SUCCESS);
}

int32_t RegistryStore::queryString(HKEY key, const QString& name, QString* text, uint32_t* type) {
    std::lock_guard lock(d->mutex);
    uint32_t t = 0;
    QByteArray stored;
    if (int32_t s = d->readValue(key, name, &t, &stored); s != ERROR_SUCCESS) return s;
    if (text) *text = textFromStored(t, stored);
    if (type) *type = t;
    return ERROR_SUCCESS;
}

int32_t RegistryStore::setString(HKEY key, const QString& name, const QString& text, uint32_t type) {
    if (!isRegTextType(type) || halfSurrogateAt(text) >= 0 || halfSurrogateAt(name) >= 0)
        return ERROR_INVALID_PARAMETER;
    std::lock_guard lock(d->mutex);
    Handle h;
    if (int32_t s = d->handle(key, &h); s != ERROR_SUCCESS) return s;
    return d->writeValue(h, name, type, storedFromText(type, text));
}

int32_t RegistryStore::queryDword(HKEY key, const QString& name, uint32_t* value) {
    RegValue v;
    if (int32_t s = queryValue(key, name, &v); s != ERROR_SUCCESS) return s;
    if (v.type != REG_DWORD || v.data.size() != 4) return ERROR_INVALID_DATA;
    if (value) std::memcpy(value, v.data.constData(), 4);
    return ERROR_SUCCESS;
}

int32_t RegistryStore::setDword(HKEY key, const QString& name, uint32_t value) {
    QByteArray b(4, '\0');
    std::memcpy(b.data(), &value, 4);
    return setValue(key, name, REG_DWORD, b);
}

int32_t RegistryStore::queryStringAt(HKEY root, const QString& keyPath, const QString& name, QString* text,
                                     uint32_t* type) {
    std::lock_guard lock(d->mutex);
    Handle r;
    if (int32_t s = d->handle(root, &r); s != ERROR_SUCCESS) return s;
    const QByteArray foldedName = UCase(name).toUtf8();
    auto deliver = [&](const Query& q) {
        const uint32_t t = uint32_t(q.integer(0));
        if (text) *text = textFromStored(t, q.view(1));
        if (type) *type = t;
        return ERROR_SUCCESS;
    };
    const auto cached = d->pathCache.constFind(qMakePair(root, keyPath));
    if (cached != d->pathCache.constEnd()) {
        Query q(d->statements[kValue]);
        q.bind(1, cached.value()).bindKept(2, foldedName);
        if (q.row()) return deliver(q);
    }
    QStringList parts;
    if (int32_t s = splitKeyPath(keyPath, &parts); s != ERROR_SUCCESS) return s;
    const QByteArray path = Impl::childPath(r.path, parts).toUtf8();
    if (const int64_t id = d->findKey(path)) d->rememberPath(root, keyPath, id);
    Query q(d->statements[kValueByPath]);
    q.bind(1, path).bind(2, foldedName);
    if (!q.row()) return q.rc() == SQLITE_DONE ? ERROR_FILE_NOT_FOUND : statusOf(q.rc());
    return deliver(q);
}

int32_t RegistryStore::setStringAt(HKEY root, const QString& keyPath, const QString& name, const QString& text,
                                   uint32_t type) {
    if (!isRegTextType(type) || halfSurrogateAt(text) >= 0 || halfSurrogateAt(name) >= 0 ||
        halfSurrogateAt(keyPath) >= 0)
        return ERROR_INVALID_PARAMETER;
    std::lock_guard lock(d->mutex);
    Handle r;
    QStringList parts;
    if (int32_t s = d->resolvePath(root, keyPath, &r, &parts); s != ERROR_SUCCESS) return s;
    if (int32_t s = d->begin(); s != ERROR_SUCCESS) return s;
    Handle h{0, QString(), KEY_ALL_ACCESS};
    const auto cached = d->pathCache.constFind(qMakePair(root, keyPath));
    if (cached != d->pathCache.constEnd() && d->keyExists(cached.value())) {
        h.keyId = cached.value();
    } else {
        bool created = false;
        if (int32_t s = d->createPath(r, parts, &h.keyId, &h.path, &created); s != ERROR_SUCCESS) return d->finish(s);
    }
    int rc;
    {
        Query q(d->statements[kUpsertValue]);
        q.bind(1, h.keyId).bind(2, UCase(name).toUtf8()).bind(3, name.toUtf8()).bind(4, int64_t(type));
        q.bindBlob(5, storedFromText(type, text));
        rc = q.step();
    }
    const int32_t status = d->finish(rc == SQLITE_DONE ? ERROR_SUCCESS : statusOf(rc));
    // a key made in this write is known to others from its commit on
    if (status == ERROR_SUCCESS) d->rememberPath(root, keyPath, h.keyId);
    return status;
}

int32_t RegistryStore::readStrings(HKEY key, QStringList* names, QStringList* texts) {
    std::lock_guard lock(d->mutex);
    Handle h;
    if (int32_t s = d->access(key, KEY_QUERY_VALUE, &h); s != ERROR_SUCCESS) return s;
    if (names) names->clear();
    if (texts) texts->clear();
    Query q(d->statements[kValueNames]);
    q.bind(1, h.keyId);
    while (q.row()) {
        if (names) names->append(q.text(0));
        if (texts) texts->append(textFromStored(uint32_t(q.integer(1)), q.view(2)));
    }
    if (q.rc() != SQLITE_DONE) return statusOf(q.rc());
    return d->keyExists(h.keyId) ? ERROR_SUCCESS : ERROR_KEY_DELETED;
}

// ============================================================ enumeration

int32_t RegistryStore::enumValue(HKEY key, uint32_t index, QString* name, uint32_t* cchName, uint32_t* type,
                                 uint8_t* data, uint32_t* cbData) {
    std::lock_guard lock(d->mutex);
    if (data && !cbData) return ERROR_INVALID_PARAMETER;
    Handle h;
    if (int32_t s = d->access(key, KEY_QUERY_VALUE, &h); s != ERROR_SUCCESS) return s;
    QString n;
    uint32_t t = 0;
    QByteArray bytes;
    if (int32_t s = d->valueAt(h, index, &n, &t, &bytes); s != ERROR_SUCCESS) return s;
    const uint32_t nameLength = uint32_t(toAnsi(n).size());
    if (cchName && *cchName <= nameLength) {
        *cchName = nameLength;
        return ERROR_MORE_DATA;
    }
    if (data && *cbData < uint32_t(bytes.size())) {
        *cbData = uint32_t(bytes.size());
        return ERROR_MORE_DATA;
    }
    if (name) *name = n;
    if (cchName) *cchName = nameLength;
    if (type) *type = t;
    if (data && !bytes.isEmpty()) std::memcpy(data, bytes.constData(), size_t(bytes.size()));
    if (cbData) *cbData = uint32_t(bytes.size());
    return ERROR_SUCCESS;
}

int32_t RegistryStore::enumValue(HKEY key, uint32_t index, QString* name, RegValue* value) {
    std::lock_guard lock(d->mutex);
    Handle h;
    if (int32_t s = d->access(key, KEY_QUERY_VALUE, &h); s != ERROR_SUCCESS) return s;
    QString n;
    RegValue v;
    if (int32_t s = d->valueAt(h, index, &n, &v.type, &v.data); s != ERROR_SUCCESS) return s;
    if (name) *name = n;
    if (value) *value = v;
    return ERROR_SUCCESS;
}

int32_t RegistryStore::enumKey(HKEY key, uint32_t index, QString* name, uint32_t* cchName) {
    std::lock_guard lock(d->mutex);
    Handle h;
    if (int32_t s = d->access(key, KEY_ENUMERATE_SUB_KEYS, &h); s != ERROR_SUCCESS) return s;
    QString n;
    if (int32_t s = d->subKeyAt(h, index, &n); s != ERROR_SUCCESS) return s;
    const uint32_t length = uint32_t(toAnsi(n).size());
    if (cchName && *cchName <= length) {
        *cchName = length;
        return ERROR_MORE_DATA;
    }
    if (name) *name = n;
    if (cchName) *cchName = length;
    return ERROR_SUCCESS;
}

int32_t RegistryStore::queryInfoKey(HKEY key, RegKeyInfo* info) {
    std::lock_guard lock(d->mutex);
    Handle h;
    if (int32_t s = d->access(key, KEY_QUERY_VALUE, &h); s != ERROR_SUCCESS) return s;
    if (!d->keyExists(h.keyId)) return ERROR_KEY_DELETED;
    RegKeyInfo r;
    {
        Query q(d->statements[kChildCount]);
        q.bind(1, h.keyId);
        if (!q.row()) return statusOf(q.rc());
        r.subKeys = uint32_t(q.integer(0));
        r.maxSubKeyLen = uint32_t(q.integer(1));
    }
    Query q(d->statements[kValueStats]);
    q.bind(1, h.keyId);
    while (q.row()) {
        ++r.values;
        r.maxValueNameLen = std::max(r.maxValueNameLen, uint32_t(toAnsi(q.text(0)).size()));
        r.maxValueLen =
            std::max(r.maxValueLen, uint32_t(ansiFromStored(uint32_t(q.integer(1)), q.blob(2)).size()));
    }
    if (q.rc() != SQLITE_DONE) return statusOf(q.rc());
    if (info) *info = r;
    return ERROR_SUCCESS;
}

QStringList RegistryStore::subKeyNames(HKEY key) {
    std::lock_guard lock(d->mutex);
    QStringList out;
    Handle h;
    if (d->handle(key, &h) != ERROR_SUCCESS) return out;
    Query q(d->statements[kChildNames]);
    q.bind(1, h.keyId);
    while (q.row()) out << q.text(0);
    return out;
}

QStringList RegistryStore::valueNames(HKEY key) {
    QStringList names;
    readStrings(key, &names, nullptr);
    return names;
}

// ====================================================== runtime settings

namespace {
const QString& settingsRoot() {
    static const QString root = QStringLiteral("Software\\VB and VBA Program Settings");
    return root;
}
}  // namespace

QString settingsKeyPath(const QString& appName, const QString& section) {
    QString path = settingsRoot();
    if (!appName.isEmpty()) path += QLatin1Char('\\') + appName;
    if (!section.isEmpty()) path += QLatin1Char('\\') + section;
    return path;
}

QString GetSetting(const QString& appName, const QString& section, const QString& key,
                   const QString& defaultValue) {
    if (appName.isEmpty() || section.isEmpty()) return defaultValue;
    QString text;
    if (RegistryStore::instance().queryStringAt(HKEY_CURRENT_USER, settingsKeyPath(appName, section), key,
                                                &text) != ERROR_SUCCESS)
        return defaultValue;
    return text;
}

void SaveSetting(const QString& appName, const QString& section, const QString& key, const QString& setting) {
    if (appName.isEmpty() || section.isEmpty()) raise(rt::InvalidProcedureCall);
    // half of a surrogate pair has no stored form: said by name, not kept as "?"
    for (const QString* text : {&appName, &section, &key, &setting})
        if (const qsizetype half = halfSurrogateAt(*text); half >= 0)
            raise(rt::InvalidProcedureCall, QString(), halfSurrogateMessage(*text, half, QStringLiteral("the setting")));
    const int32_t s =
        RegistryStore::instance().setStringAt(HKEY_CURRENT_USER, settingsKeyPath(appName, section), key, setting);
    if (s != ERROR_SUCCESS) raise(rt::InvalidProcedureCall);
}

Variant GetAllSettings(const QString& appName, const QString& section) {
    if (appName.isEmpty() || section.isEmpty()) return Variant();
    RegistryStore& store = RegistryStore::instance();
    HKEY key = 0;
    if (store.openKey(HKEY_CURRENT_USER, settingsKeyPath(appName, section), &key, KEY_READ) != ERROR_SUCCESS)
        return Variant();
    QStringList names, texts;
    const int32_t s = store.readStrings(key, &names, &texts);
    store.closeKey(key);
    if (s != ERROR_SUCCESS || names.isEmpty()) return Variant();
    auto data = std::make_shared<ArrayData>();
    data->elementType = vbVariant;
    data->lower = {0, 0};
    data->count = {int32_t(names.size()), 2};
    data->items.resize(names.size() * 2);
    // The first dimension varies fastest.
    for (qsizetype i = 0; i < names.size(); ++i) {
        data->items[i] = Variant(names[i]);
        data->items[names.size() + i] = Variant(texts[i]);
    }
    return Variant::array(data);
}

void DeleteSetting(const QString& appName) {
    if (appName.isEmpty()) raise(rt::InvalidProcedureCall);
    if (RegistryStore::instance().deleteTree(HKEY_CURRENT_USER, settingsKeyPath(appName)) != ERROR_SUCCESS)
        raise(rt::InvalidProcedureCall);
}

void DeleteSetting(const QString& appName, const QString& section) {
    if (appName.isEmpty() || section.isEmpty()) raise(rt::InvalidProcedureCall);
    if (RegistryStore::instance().deleteTree(HKEY_CURRENT_USER, settingsKeyPath(appName, section)) !=
        ERROR_SUCCESS)
        raise(rt::InvalidProcedureCall);
}

void DeleteSetting(const QString& appName, const QString& section, const QString& key) {
    if (appName.isEmpty() || section.isEmpty()) raise(rt::InvalidProcedureCall);
    RegistryStore& store = RegistryStore::instance();
    HKEY h = 0;
    if (store.openKey(HKEY_CURRENT_USER, settingsKeyPath(appName, section), &h, KEY_ALL_ACCESS) != ERROR_SUCCESS)
        raise(rt::InvalidProcedureCall);
    const int32_t s = store.deleteValue(h, key);
    store.closeKey(h);
    if (s != ERROR_SUCCESS) raise(rt::InvalidProcedureCall);
}

void DeleteSetting(const QString& appName, const Variant& section, const Variant& key) {
    const bool noSection = section.isMissing() || section.isEmpty();
    const bool noKey = key.isMissing() || key.isEmpty();
    if (noSection && noKey) return DeleteSetting(appName);
    if (noSection) raise(rt::InvalidProcedureCall);
    if (noKey) return DeleteSetting(appName, section.toString());
    DeleteSetting(appName, section.toString(), key.toString());
}

}  // namespace kv

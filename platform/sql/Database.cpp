#include "platform/sql/Database.h"
#include "platform/sql/Database_p.h"

#include "platform/sql/Collation.h"
#include "platform/sql/DatabaseFiles.h"
#include "platform/sql/ProviderCodes.h"
#include "platform/sql/Schema.h"
#include "platform/sql/ServerAccess.h"
#include "platform/sql/SqliteFiles.h"
#include "platform/sql/Translator.h"
#include "platform/sql/Values.h"

#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>

#include <sqlite3.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <memory>
#include <mutex>
#include <random>
#include <set>
#include <thread>

namespace sql {

namespace {
// The journal of a savepoint (a batch inside the update's transaction) is
// kept in memory up to 4 MiB before it goes to a temporary file (SQLite's
// own threshold is 64 KiB). Set as the library loads, before SQLite starts;
// should SQLite be running already, its own threshold stays.
const int g_statementJournalSpill = sqlite3_config(SQLITE_CONFIG_STMTJRNL_SPILL, 4 << 20);

// The log (WAL) beside a file the layer writes. SQLite's own checkpoint
// after a commit copies back only what no reader still needs, and the log
// starts again from its beginning only when no reader is in it at that
// moment -- which under several writing processes may never come: the log
// would grow with everything written. So once the log holds
// kCheckpointPages pages, the connection that committed copies all of it
// back and waits up to kCheckpointWaitMs for the readers to leave it
// (RESTART); the next write then starts the log anew and cuts its file back
// to kLogSizeLimit. A checkpoint a reader kept from finishing is tried again
// once the log has grown by another kCheckpointPages pages.
constexpr int kCheckpointPages = 1000;
constexpr int kCheckpointWaitMs = 250;
constexpr int kLogSizeLimit = 4 << 20;

// The file a connection writes, as it was when the connection opened it.
// Before a write transaction commits, the file at that path must still be
// this one: a file removed (with its -wal and -shm), renamed or replaced
// under the connection would take the rows with it, or never hold them.
struct FileWatch {
    QString file;  // as the connection was given it
    QByteArray path;
    dev_t device = 0;
    ino_t inode = 0;
    bool gone = false;  // the last commit found another file, or none
    bool checksFile = true;
    // The connection's transaction level: while the layer holds a transaction
    // open, only its own COMMIT may commit. Anything else committing means
    // the engine rolled the transaction back after a failure (out of memory,
    // I/O) and a later statement runs alone: that commit is refused.
    const int* level = nullptr;
    bool committing = false;
    bool alone = false;  // the last commit refused was such a statement's
};

bool identityOf(const QByteArray& path, dev_t* device, ino_t* inode) {
    struct stat st;
    if (::stat(path.constData(), &st) != 0) return false;
    *device = st.st_dev;
    *inode = st.st_ino;
    return true;
}

// The commit hook: a non-zero answer turns the commit into a rollback.
int checkFileBeforeCommit(void* arg) {
    auto* watch = static_cast<FileWatch*>(arg);
    watch->alone = watch->level && *watch->level > 0 && !watch->committing;
    if (watch->alone) return 1;
    if (!watch->checksFile) return 0;
    dev_t device = 0;
    ino_t inode = 0;
    watch->gone = !identityOf(watch->path, &device, &inode) || device != watch->device || inode != watch->inode;
    return watch->gone ? 1 : 0;
}

void watchFile(sqlite3* db, const QString& file, const QString& absolutePath, const int* level) {
    auto watch = std::make_unique<FileWatch>();
    watch->file = file;
    watch->path = QFile::encodeName(absolutePath);
    watch->checksFile = identityOf(watch->path, &watch->device, &watch->inode);
    watch->level = level;
    sqlite3_commit_hook(db, &checkFileBeforeCommit, watch.release());
}

// The connection's watch (the commit hook's argument); nullptr when none.
FileWatch* fileWatchOf(sqlite3* db) {
    void* arg = sqlite3_commit_hook(db, nullptr, nullptr);
    if (arg) sqlite3_commit_hook(db, &checkFileBeforeCommit, arg);
    return static_cast<FileWatch*>(arg);
}

// The files whose write transaction a connection holds, by thread: a
// connection of the same thread waiting for that lock would wait for
// itself (no component starts a thread), so it fails at once instead.
std::mutex g_writeHoldsMutex;
std::multiset<std::pair<QString, std::thread::id>> g_writeHolds;

std::shared_ptr<void> holdWrite(const QString& file) {
    const std::pair<QString, std::thread::id> key{QFileInfo(file).absoluteFilePath(), std::this_thread::get_id()};
    {
        const std::lock_guard lock(g_writeHoldsMutex);
        g_writeHolds.insert(key);
    }
    return std::shared_ptr<void>(nullptr, [key](void*) {
        const std::lock_guard lock(g_writeHoldsMutex);
        if (const auto it = g_writeHolds.find(key); it != g_writeHolds.end()) g_writeHolds.erase(it);
    });
}

// The last lock wait of the thread was refused so.
thread_local bool t_waitRefused = false;

bool writeHeldOnThisThread(const QString& file) {
    const std::pair<QString, std::thread::id> key{QFileInfo(file).absoluteFilePath(), std::this_thread::get_id()};
    const std::lock_guard lock(g_writeHoldsMutex);
    return g_writeHolds.count(key) > 0;
}

}  // namespace

// ---------------------------------------------------------------- open

Database::Database(const OpenParams& params) : m_params(params) {
    m_session.dialect = params.dialect;
    m_session.serverName = params.server ? params.server->name() : QString();
    m_session.databaseName = params.databaseName;
    m_session.userName = params.userName;
    m_session.server = params.server.get();
}

namespace {

// A file of an earlier build may keep text columns with numeric affinity:
// upgraded here (in one transaction), or refused when it cannot be written.
void upgradeEarlierFile(sqlite3* db, const Database::OpenParams& params) {
    const QStringList affected = tablesNeedingTextUpgrade(db, params.dialect);
    if (affected.isEmpty()) return;
    QString why;
    if (params.readOnly) why = QStringLiteral("the file is opened read-only");
    else why = upgradeTextColumns(db, params.dialect, affected);
    if (why.isEmpty()) return;
    throw DbError(err::E_FAIL, params.providerName,
                  QStringLiteral("The database '%1' was written by an earlier version and its text columns (%2) "
                                 "must be upgraded before use; the upgrade failed (%3).")
                      .arg(params.file, affected.join(QStringLiteral(", ")), why),
                  SQLITE_CANTOPEN, QStringLiteral("HY000"));
}

}  // namespace


DbError refusedServerFile(const QString& source, const QString& file) {
    return DbError(err::E_FAIL, source,
                   QStringLiteral("The database engine cannot open the file '%1'. It is already opened exclusively by "
                                  "another user, or you need permission to view its data.")
                       .arg(file),
                   SQLITE_PERM, QStringLiteral("HY000"));
}

void Database::armClock() {
    if (m_clockDepth++ == 0)
        m_deadlineMs = m_commandTimeout > 0 ? CommandClock::steadyMs() + qint64(m_commandTimeout) * 1000 : 0;
}

void Database::disarmClock() {
    if (--m_clockDepth == 0) m_deadlineMs = 0;
}

std::shared_ptr<Database> Database::open(const OpenParams& params) {
    std::shared_ptr<Database> db(new Database(params));
    const bool jet = params.dialect == Dialect::Jet;
    const QString source = params.providerName;
    QFileInfo fi(params.file);
    if (!fi.exists()) {
        throw DbError(err::E_FAIL, source,
                      jet ? QStringLiteral("Could not find file '%1'.").arg(params.file)
                          : QStringLiteral("Cannot open database file '%1'.").arg(params.file),
                      SQLITE_CANTOPEN, QStringLiteral("HY000"));
    }
    // a server's files (its catalogues, its databases, the registry store)
    // are opened by the server alone, with its rights
    if (!params.server && isServerFile(fi.absoluteFilePath())) throw refusedServerFile(source, params.file);
    int rc = db->openFile(fi);
    if (rc != SQLITE_OK) {
        const QString msg = QString::fromUtf8(sqlite3_errmsg(db->m_db));
        throw DbError(err::E_FAIL, source, QStringLiteral("Cannot open '%1': %2").arg(params.file, msg), rc,
                      QStringLiteral("HY000"));
    }
    db->m_fileUse = holdOpenFile(fi.absoluteFilePath());
    if (!db->m_params.readOnly) watchFile(db->m_db, params.file, fi.absoluteFilePath(), &db->m_levelCount);
    sqlite3_extended_result_codes(db->m_db, 1);
    configureConnection(db->m_db);
    // before the schema is read: the schema's indexes bind to the text collation of the layer
    registerFunctions(db->m_db, &db->m_session);
    useTextCollation(db->m_db, !db->m_params.readOnly, !jet);
    db->setBusyTimeout(params.busyTimeoutMs);
    db->m_commandTimeout = params.commandTimeout;
    sqlite3_progress_handler(db->m_db, 1000, &CommandClock::expired, db.get());
    // A file that is no database fails on its first read.
    rc = sqlite3_exec(db->m_db, "SELECT count(*) FROM sqlite_master", nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK) {
        const bool notDb = (rc & 0xff) == SQLITE_NOTADB || (rc & 0xff) == SQLITE_CORRUPT;
        throw DbError(err::NotADatabase, source,
                      notDb ? QStringLiteral("Unrecognized database format '%1'.").arg(params.file)
                            : QString::fromUtf8(sqlite3_errmsg(db->m_db)),
                      rc, QStringLiteral("HY000"));
    }
    // before anything is written: may the login open this database at all?
    if (params.server) {
        const auto access = params.server->databaseAccess(params.userName, params.databaseName, db->m_db);
        if (!access)
            throw DbError(err::E_FAIL, source,
                          QStringLiteral("Cannot open database \"%1\" requested by the login. The login failed.")
                              .arg(params.databaseName),
                          4060, QStringLiteral("42000"));
        const bool onMaster = params.databaseName.compare(QLatin1String("master"), Qt::CaseInsensitive) == 0;
        db->m_seesAllLogins = access->securityadmin;
        db->m_session.loginSid = access->loginSid;
        db->m_session.loginName = access->loginName;
        db->m_session.databaseUser = access->userName;
        db->m_session.loginSession = access->session;
        db->m_rights = StatementRights{true, onMaster,
                                       params.databaseName.compare(QLatin1String("msdb"), Qt::CaseInsensitive) == 0,
                                       access->securityadmin, access->sysadmin};
        // what its user may do inside: read again before a command when another connection changed the file
        db->m_access = access;
        db->refreshRights(true);
    }
    if (!db->m_params.readOnly) {
        char* mode = nullptr;
        sqlite3_exec(db->m_db, "PRAGMA journal_mode=WAL", nullptr, nullptr, &mode);
        sqlite3_free(mode);
        sqlite3_exec(db->m_db, "PRAGMA synchronous=NORMAL", nullptr, nullptr, nullptr);
        db->boundLog("main");
        sqlite3_wal_hook(db->m_db, &Database::logWritten, db.get());
    }
    sqlite3_exec(db->m_db, "PRAGMA foreign_keys=ON", nullptr, nullptr, nullptr);
    upgradeEarlierFile(db->m_db, params);
    if (params.server) {
        db->attachServerCatalogues();
        if (!db->m_params.readOnly) db->m_objects.ensureCatalogTables();
        const InternalWork internal;  // the catalogue views are the layer's: no statement makes or drops one
        db->exec(
            QStringLiteral("CREATE TEMP VIEW IF NOT EXISTS sysobjects AS SELECT name, id, xtype, type, uid, "
                           "parent_obj, crdate FROM __kv_sysobjects"));
        db->exec(QStringLiteral("CREATE TEMP VIEW IF NOT EXISTS sysdatabases AS SELECT name, dbid, filename, status, "
                                "crdate FROM %1.sysdatabases")
                     .arg(db->m_rights.onMaster ? QStringLiteral("main") : QStringLiteral("master")));
    } else {
        db->m_objects.attachLinks();
    }
    db->guardStatements();
    return db;
}

void Database::boundLog(const QString& schema) {
    const QByteArray pragma =
        "PRAGMA " + quoteName(schema).toUtf8() + ".journal_size_limit=" + QByteArray::number(kLogSizeLimit);
    sqlite3_exec(m_db, pragma.constData(), nullptr, nullptr, nullptr);
}

// Called by SQLite after each commit with the pages the schema's log holds.
int Database::logWritten(void* self, sqlite3* handle, const char* schema, int pages) {
    auto& db = *static_cast<Database*>(self);
    const bool main = std::strcmp(schema, "main") == 0;
    int& next = main ? db.m_nextCheckpoint : db.m_nextAttachedCheckpoint;
    if (pages < kCheckpointPages) {
        next = kCheckpointPages;
        return SQLITE_OK;
    }
    if (pages < next) return SQLITE_OK;
    db.m_checkpointEndMs = CommandClock::steadyMs() + kCheckpointWaitMs;
    const int rc = sqlite3_wal_checkpoint_v2(handle, schema, SQLITE_CHECKPOINT_RESTART, nullptr, nullptr);
    db.m_checkpointEndMs = 0;
    next = rc == SQLITE_OK ? kCheckpointPages : pages + kCheckpointPages;
    return SQLITE_OK;
}

int Database::openFile(const QFileInfo& fi) {
    // A file or folder that cannot be written (a CD, a shared folder without
    // rights) opens read-only; where SQLite could not even make its lock
    // files (a read-only folder), the file opens as unchanging, without WAL.
    if (!fi.isWritable() || !kv::folderWritable(fi)) m_params.readOnly = true;
    // connections see the server's own catalogues read-only, also as their database
    if (m_params.server && (fi.absoluteFilePath() == QFileInfo(m_params.server->masterFile()).absoluteFilePath() ||
                            fi.absoluteFilePath() == QFileInfo(m_params.server->msdbFile()).absoluteFilePath()))
        m_params.readOnly = true;
    const QByteArray uri = m_params.readOnly ? kv::readOnlySqliteUri(fi) : kv::sqliteUri(fi, "mode=rw");
    const int flags = (m_params.readOnly ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE) | SQLITE_OPEN_NOMUTEX |
                      SQLITE_OPEN_URI;
    return sqlite3_open_v2(uri.constData(), &m_db, flags, nullptr);
}

// The server's catalogues are attached read-only: a user database's
// transaction then holds no write lock on them (the server writes them
// through its own connection, briefly), and no login changes them with
// plain SQL.
void Database::attachServerCatalogues() {
    const QString self = QFileInfo(m_params.file).absoluteFilePath();
    for (const auto& [file, schema] : {std::pair{m_params.server->masterFile(), "master"},
                                      std::pair{m_params.server->msdbFile(), "msdb"}}) {
        const QString path = QFileInfo(file).absoluteFilePath();
        if (path == self) continue;
        exec(QStringLiteral("ATTACH DATABASE %1 AS %2")
                 .arg(quoteString(QString::fromUtf8(kv::readOnlySqliteUri(QFileInfo(path)))), QLatin1String(schema)));
    }
    // found also as master.syslogins: master holds no object of that name
    registerCatalogue(m_db, "syslogins",
                      "name TEXT COLLATE KVTEXT, loginname TEXT COLLATE KVTEXT, dbname TEXT COLLATE KVTEXT, "
                      "createdate DATETIME, updatedate DATETIME, password, isntname INT, sysadmin INT, "
                      "securityadmin INT, serveradmin INT, setupadmin INT, processadmin INT, diskadmin INT, "
                      "dbcreator INT, bulkadmin INT",
                      [this] { return loginRows(); });
    registerCatalogue(m_db, "__kv_sysobjects",
                      "name TEXT, id INT, xtype CHAR(2), type CHAR(2), uid SMALLINT, parent_obj INT, crdate DATETIME",
                      [this] { return objectRows(); });
}

// The rows of "syslogins": every login for sysadmin and securityadmin,
// others their own, with the server roles as columns in the order of
// ServerAccess::serverRoles(); never a password.
std::vector<CatalogueRow> Database::loginRows() const {
    const ServerAccess& server = *m_params.server;
    QVector<QStringList> members;
    for (const QString& role : server.serverRoles()) members << server.roleMembers(role);
    std::vector<CatalogueRow> rows;
    for (const LoginInfo& login : server.logins()) {
        if (!m_seesAllLogins && (login.sid.isEmpty() || login.sid != m_session.loginSid)) continue;
        CatalogueRow row{login.name,    login.name,       login.defaultDatabase,          login.created,
                         login.created, std::monostate{}, qint64(login.type == 2 ? 0 : 1)};
        for (const QStringList& m : members) row.emplace_back(qint64(m.contains(login.name, Qt::CaseInsensitive)));
        rows.push_back(std::move(row));
    }
    return rows;
}

// The rows of "sysobjects": the tables, views and triggers of the database
// and its procedures, without SQLite's and the layer's own objects.
std::vector<CatalogueRow> Database::objectRows() {
    const InternalWork internal;
    static const char* const objects =
        "SELECT name, rowid + 100, CASE type WHEN 'table' THEN 'U' WHEN 'view' THEN 'V' ELSE 'TR' END, NULL "
        "FROM main.sqlite_master WHERE type IN ('table','view','trigger') AND name NOT LIKE 'sqlite!_%' ESCAPE '!' "
        "AND name NOT LIKE '!_!_kv!_%' ESCAPE '!'";
    const QByteArray withProcedures =
        QByteArray(objects) + " UNION ALL SELECT name, rowid + 1000100, 'P', created FROM main.__kv_procedures";
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(m_db, withProcedures.constData(), -1, &st, nullptr) != SQLITE_OK) {
        sqlite3_finalize(st);  // a file without the procedure table
        st = prepareOrRaise(objects);
    }
    const auto finalize = qScopeGuard([st] { sqlite3_finalize(st); });
    std::vector<CatalogueRow> rows;
    int rc;
    while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
        const QString name = QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)));
        if (hiddenTable(name)) continue;  // the server roles' table on master
        const QString type = QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st, 2)));
        CatalogueValue created;
        if (sqlite3_column_type(st, 3) != SQLITE_NULL) created = sqlite3_column_double(st, 3);
        rows.push_back({name, qint64(sqlite3_column_int64(st, 1)), type, type, qint64(1), qint64(0), created});
    }
    if (rc != SQLITE_DONE) raiseSqlite(rc);
    return rows;
}

// After the connection's own set-up: the checks of Authorizer.h for every
// statement prepared from now on.
void Database::guardStatements() { sqlite3_set_authorizer(m_db, &authorizeStatement, &m_rights); }

void Database::createFile(const QString& file, bool serverFile) {
    if (QFileInfo::exists(file))
        throw DbError(err::E_FAIL, QStringLiteral("Microsoft.Jet.OLEDB.4.0"),
                      QStringLiteral("Database '%1' already exists.").arg(file), 0, QStringLiteral("HY000"));
    if (serverFile) createPrivateFile(file);  // SQLite gives its -wal and -shm files the same mode
    sqlite3* db = nullptr;
    int rc = sqlite3_open_v2(file.toUtf8().constData(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    if (rc == SQLITE_OK) {
        // the layer's mark first, while the header is still written in place (not into the log);
        // the user version says its text indexes are in the current order (Collation.h)
        markDatabaseFile(db, serverFile ? kServerDatabaseMark : kDatabaseFileMark);
        const QByteArray setUp =
            "PRAGMA user_version=" + QByteArray::number(textOrderUserVersion()) + "; PRAGMA journal_mode=WAL;";
        rc = sqlite3_exec(db, setUp.constData(), nullptr, nullptr, nullptr);
    }
    const QString msg = db ? QString::fromUtf8(sqlite3_errmsg(db)) : QString();
    sqlite3_close_v2(db);
    if (rc != SQLITE_OK)
        throw DbError(err::E_FAIL, QStringLiteral("Microsoft.Jet.OLEDB.4.0"),
                      QStringLiteral("Cannot create '%1': %2").arg(file, msg), rc, QStringLiteral("HY000"));
}

Database::~Database() {
    m_statements.finalizeAll();
    m_objects.close();
    sqlite3_finalize(m_realOf);
    sqlite3_finalize(m_schemaVersion);
    sqlite3_finalize(m_tableInfo);
    sqlite3_finalize(m_tempSchemaVersion);
    sqlite3_finalize(m_rightsVersion);
    if (m_engineLevels > 0) sqlite3_exec(m_db, "ROLLBACK", nullptr, nullptr, nullptr);
    if (m_db) delete static_cast<FileWatch*>(sqlite3_commit_hook(m_db, nullptr, nullptr));
    sqlite3_close_v2(m_db);
}

void Database::setBusyTimeout(int ms) {
    m_busyTimeoutMs = std::max(ms, 0);
    sqlite3_busy_handler(m_db, &Database::waitForLock, this);
}

// SQLite asks again and again while another connection holds the lock: the
// wait ends at the running command's deadline (none with CommandTimeout 0),
// outside a command after the busy time-out. The pauses stay short and
// vary, so a writer that has waited long tries as often as one that came
// later and none starves.
int Database::waitForLock(void* self, int count) {
    auto& db = *static_cast<Database*>(self);
    const qint64 now = CommandClock::steadyMs();
    if (count == 0) db.m_waitStartMs = now;
    if (db.m_checkpointEndMs != 0) {
        // a checkpoint after a commit waits briefly, whatever the command's time
        if (now >= db.m_checkpointEndMs) return 0;
    } else if (count == 0 && db.m_engineLevels == 0 &&
               (db.m_clockDepth > 0 ? db.m_deadlineMs == 0 : db.m_busyTimeoutMs == 0) &&
               writeHeldOnThisThread(db.m_params.file)) {
        // a wait without end for a lock another connection of this thread
        // holds: nothing could end it (no component starts a thread)
        t_waitRefused = true;
        return 0;
    } else if (db.m_clockDepth > 0) {
        if (db.m_deadlineMs != 0 && now >= db.m_deadlineMs) return 0;
    } else if (db.m_busyTimeoutMs > 0 && now - db.m_waitStartMs >= db.m_busyTimeoutMs) {
        return 0;
    }
    thread_local std::minstd_rand jitter(std::random_device{}());
    const int longest = 50 << std::min(count, 5);  // microseconds: 50 ... 1600
    std::this_thread::sleep_for(std::chrono::microseconds(longest / 2 + int(jitter() % unsigned(longest / 2 + 1))));
    return 1;
}

int Database::schemaVersion() {
    const InternalWork internal;  // a pragma: the layer's own look, prepared and stepped
    if (!m_schemaVersion) m_schemaVersion = prepareOrRaise("PRAGMA main.schema_version");
    const int rc = sqlite3_step(m_schemaVersion);
    const int version = rc == SQLITE_ROW ? sqlite3_column_int(m_schemaVersion, 0) : -1;
    sqlite3_reset(m_schemaVersion);
    if (rc != SQLITE_ROW) raiseSqlite(rc);
    return version;
}

int Database::statementSchemaVersion() {
    unsigned data = 0;
    const bool open = sqlite3_txn_state(m_db, "main") != SQLITE_TXN_NONE &&
                      sqlite3_file_control(m_db, "main", SQLITE_FCNTL_DATA_VERSION, &data) == SQLITE_OK;
    if (open && m_seenSchema.version >= 0 && m_seenSchema.dataVersion == data &&
        m_seenSchema.edits == m_rights.schemaEdits)
        return m_seenSchema.version;
    const int version = schemaVersion();
    m_seenSchema = {open ? version : -1, data, m_rights.schemaEdits};
    return version;
}

bool Database::readSchemaAgain() {
    const InternalWork internal;
    sqlite3_stmt* probe = nullptr;
    if (sqlite3_prepare_v2(m_db, "SELECT 1 FROM main.sqlite_master WHERE 0", -1, &probe, nullptr) != SQLITE_OK) {
        sqlite3_finalize(probe);
        return false;
    }
    // its step finds the file's schema changed, reads it and prepares the probe again
    sqlite3_step(probe);
    const bool changed = sqlite3_stmt_status(probe, SQLITE_STMTSTATUS_REPREPARE, 0) > 0;
    sqlite3_finalize(probe);
    return changed;
}

void Database::addReader(std::weak_ptr<LiveReader> reader) {
    std::erase_if(m_readers, [](const std::weak_ptr<LiveReader>& r) { return r.expired(); });
    m_readers.push_back(std::move(reader));
}

void Database::startCommand() {
    refreshRights();
    if (m_engineLevels > 0) return;
    if (!m_readers.empty()) readersReadRest();
    if (m_objects.linksMoved()) m_objects.attachLinks();
}

bool Database::readersReadRest() {
    if (m_engineLevels > 0 || m_readers.empty()) return false;  // a transaction holds its lock already
    bool any = false;
    for (const auto& weak : std::exchange(m_readers, {}))
        if (auto reader = weak.lock()) any = reader->readRest() || any;
    return any;
}

// ---------------------------------------------------------------- errors

void Database::raise(int32_t number, const QString& description, int native, const QString& sqlState) {
    m_session.error = native ? native : 1;
    throw DbError(number, m_params.providerName, description, native, sqlState);
}

QString Database::missingObjectText(const QString& name) const {
    if (m_params.dialect == Dialect::Jet)
        return QStringLiteral(
                   "The database engine cannot find the input table or query '%1'. Make sure it exists and that its "
                   "name is spelled correctly.")
            .arg(name);
    return QStringLiteral("Invalid object name '%1'.").arg(name);
}

void Database::raiseSqlite(int rc, const QString& sqlText) {
    Q_UNUSED(sqlText);
    raiseSqliteMessage(rc, QString::fromUtf8(sqlite3_errmsg(m_db)));
}

void Database::raiseSqliteMessage(int rc, const QString& msg) {
    const int primary = rc & 0xff;
    if (rc == SQLITE_CONSTRAINT_COMMITHOOK)
        if (FileWatch* watch = fileWatchOf(m_db); watch && watch->alone) {
            watch->alone = false;
            raise(err::E_FAIL,
                  QStringLiteral("The transaction was rolled back after an earlier error%1; nothing of it was "
                                 "saved.")
                      .arg(m_rolledBackBy.isEmpty() ? QString() : QStringLiteral(" (%1)").arg(m_rolledBackBy)),
                  0, QStringLiteral("40000"));
        }
    if (m_engineLevels > 0 && m_rolledBackBy.isEmpty() && sqlite3_get_autocommit(m_db))
        m_rolledBackBy = primary == SQLITE_NOMEM ? QStringLiteral("Out of memory") : msg;
    if (rc == SQLITE_CONSTRAINT_COMMITHOOK)
        if (const FileWatch* watch = fileWatchOf(m_db); watch && watch->gone)
            raise(err::E_FAIL,
                  QStringLiteral("The database file '%1' was removed, renamed or replaced while this connection had "
                                 "it open; nothing was written.")
                      .arg(watch->file),
                  rc, QStringLiteral("HY000"));
    const bool jet = m_params.dialect == Dialect::Jet;
    if (m_session.functionError != 0) {
        // a function of the layer raised a runtime error: that error, not SQLite's wrapping
        const int32_t number = m_session.functionError;
        const QString text = m_session.functionMessage;
        const int native = std::exchange(m_session.functionNative, 0);
        const QString state = std::exchange(m_session.functionState, QString());
        m_session.functionError = 0;
        m_session.functionMessage.clear();
        if (primary == SQLITE_ERROR && msg == text)
            raise(number, text, native ? native : rc, state.isEmpty() ? QStringLiteral("HY000") : state);
    }
    switch (primary) {
    case SQLITE_FULL:
        raise(err::E_FAIL, QStringLiteral("Could not write to the database file '%1'. (%2)").arg(m_params.file, msg), rc,
              QStringLiteral("HY000"));
    case SQLITE_IOERR:
        raise(err::E_FAIL, QStringLiteral("Disk or network error. (%1)").arg(msg), rc, QStringLiteral("HY000"));
    case SQLITE_NOMEM: raise(kv::rt::OutOfMemory, QStringLiteral("Out of memory"), rc, QStringLiteral("HY001"));
    case SQLITE_TOOBIG: raise(err::E_FAIL, QStringLiteral("Out of memory. (%1)").arg(msg), rc, QStringLiteral("HY001"));
    case SQLITE_LOCKED:
        // only this connection's own statements lock a table against it
        raise(err::E_FAIL,
              QStringLiteral(
                  "The table is in use by an open recordset of this connection; close the recordset first. (%1)")
                  .arg(msg),
              rc, QStringLiteral("HY000"));
    case SQLITE_BUSY:
        if (std::exchange(t_waitRefused, false))
            raise(jet ? err::E_FAIL : err::Timeout,
                  QStringLiteral("The database is locked by another connection of this program, which holds a "
                                 "transaction that has written; this connection cannot wait for it. (%1)")
                      .arg(msg),
                  rc, jet ? QStringLiteral("HY000") : QStringLiteral("HYT00"));
        if (jet)
            raise(err::E_FAIL,
                  QStringLiteral("Could not update; currently locked by another session on this machine. (%1)").arg(msg),
                  rc, QStringLiteral("HY000"));
        raise(err::Timeout,
              QStringLiteral("Timeout expired: the database is locked by another connection, which holds a transaction "
                             "that has written. (%1)")
                  .arg(msg),
              rc, QStringLiteral("HYT00"));
    case SQLITE_CONSTRAINT:
        raise(err::IntegrityViolation, msg, rc, QStringLiteral("23000"));
    case SQLITE_READONLY:
        raise(err::ReadOnly, QStringLiteral("Cannot update. Database or object is read-only. (%1)").arg(msg), rc,
              QStringLiteral("HY000"));
    case SQLITE_NOTADB:
    case SQLITE_CORRUPT:
        raise(err::NotADatabase, QStringLiteral("Unrecognized database format '%1'.").arg(m_params.file), rc,
              QStringLiteral("HY000"));
    case SQLITE_AUTH: {
        if (m_rights.deniedAction == 0)
            raise(err::ErrorsInCommand, QStringLiteral("Permission denied. (%1)").arg(msg), 229,
                  QStringLiteral("42000"));
        int native = 0;
        const QString text = refusalText(m_rights, m_params.databaseName, native);
        m_rights.deniedAction = 0;
        raise(native == 208 ? err::NoSuchTable : err::ErrorsInCommand, text, native,
              native == 208 ? QStringLiteral("42S02") : QStringLiteral("42000"));
    }
    case SQLITE_INTERRUPT:
        raise(err::Timeout, QStringLiteral("Timeout expired"), rc, QStringLiteral("HYT00"));
    case SQLITE_MISMATCH:
        raise(err::CantConvert, QStringLiteral("Data type mismatch in criteria expression. (%1)").arg(msg), rc,
              QStringLiteral("22018"));
    default:
        break;
    }
    if (msg.startsWith(QLatin1String("no such table")) || msg.startsWith(QLatin1String("no such view"))) {
        // the object as the statement names it (SQLite writes "main." before a view's tables)
        QString name = msg.mid(msg.indexOf(u':') + 1).trimmed();
        if (name.startsWith(QLatin1String("main."))) name = name.mid(5);
        raise(err::NoSuchTable, missingObjectText(name), jet ? 0 : 208, QStringLiteral("42S02"));
    }
    if (const QLatin1String circular(" is circularly defined");
        msg.startsWith(QLatin1String("view ")) && msg.endsWith(circular)) {
        const QString name = msg.chopped(circular.size()).mid(5);
        raise(err::ErrorsInCommand,
              jet ? QStringLiteral("Circular reference caused by '%1'.").arg(name)
                  : QStringLiteral("View '%1' contains a self-reference. Views cannot reference themselves directly "
                                   "or indirectly.")
                        .arg(name),
              jet ? 0 : 4429, QStringLiteral("42000"));
    }
    if (msg.startsWith(QLatin1String("no such column")))
        raise(err::ErrorsInCommand, QStringLiteral("Invalid column name. (%1)").arg(msg), rc, QStringLiteral("42S22"));
    // a table or view of that name is there: the server's 2714, as for any object of the namespace
    if (!jet && (msg.startsWith(QLatin1String("table ")) || msg.startsWith(QLatin1String("view "))) &&
        msg.endsWith(QLatin1String(" already exists"))) {
        QString name = msg.mid(msg.indexOf(u' ') + 1);
        name.chop(int(qstrlen(" already exists")));
        if (name.size() >= 2 && name.front() == u'"' && name.back() == u'"') name = name.mid(1, name.size() - 2);
        raise(err::ErrorsInCommand, QStringLiteral("There is already an object named '%1' in the database.").arg(name),
              2714, QStringLiteral("42S01"));
    }
    if (const QLatin1String unknown("no such function: "); msg.startsWith(unknown)) {
        // the function as the statement names it, in the engine's own words
        const QString name = msg.mid(unknown.size());
        raise(err::ErrorsInCommand,
              jet ? QStringLiteral("Undefined function '%1' in expression.").arg(name)
                  : QStringLiteral("'%1' is not a recognized function name.").arg(name),
              jet ? 0 : 195, QStringLiteral("42000"));
    }
    raise(err::ErrorsInCommand, QStringLiteral("Syntax error or unsupported statement. (%1)").arg(msg), rc,
          QStringLiteral("42000"));
}

int Database::stepWrite(sqlite3_stmt* st) {
    if (!sqlite3_stmt_readonly(st)) ensureWrite();
    const int rc = sqlite3_step(st);
    // SQLite does not wait while this connection reads (the lock could never
    // come): the readers read the rest, then the write waits as any does
    if ((rc & 0xff) != SQLITE_BUSY || !readersReadRest()) return rc;
    sqlite3_reset(st);
    return sqlite3_step(st);
}

int Database::stepToEnd(sqlite3_stmt* st) {
    for (bool first = true;; first = false) {
        int rc = first ? stepWrite(st) : sqlite3_step(st);
        if (rc == SQLITE_DONE) break;
        if (rc == SQLITE_ROW) continue;
        sqlite3_reset(st);
        raiseSqlite(rc);
    }
    return sqlite3_changes(m_db);
}

// Statement by statement, so that what SQLite itself reads for an ALTER or
// a DROP is allowed during that statement's prepare only.
void Database::exec(const QString& sqliteText) {
    const QByteArray text = sqliteText.toUtf8();
    const char* next = text.constData();
    while (next && *next) {
        sqlite3_stmt* st = nullptr;
        m_rights.schemaChange = false;
        m_rights.statementText = &sqliteText;
        m_rights.defers = true;
        m_rights.forgetNoted();
        int rc = sqlite3_prepare_v2(m_db, next, -1, &st, &next);
        m_rights.schemaChange = false;
        m_rights.statementText = nullptr;
        m_rights.defers = false;
        const auto finalize = qScopeGuard([st] { sqlite3_finalize(st); });  // after an error's message is read
        if (rc == SQLITE_OK && !afterPrepare(sqliteText)) rc = SQLITE_AUTH;
        if (rc == SQLITE_OK && st) {
            if (!sqlite3_stmt_readonly(st)) ensureWrite();
            while ((rc = sqlite3_step(st)) == SQLITE_ROW) {}
            if (rc == SQLITE_DONE) rc = SQLITE_OK;
        }
        if (rc != SQLITE_OK) raiseSqlite(rc, sqliteText);
    }
}

void Database::setRightsInside(DatabaseRights rights) {
    m_rights.inside = std::move(rights);
    clearCache();  // statements prepared under the rights before
}

void Database::refreshRights(bool now) {
    if (!m_access || !m_params.server) return;
    if (!now && (m_access->sysadmin || m_access->owner || m_rights.onMaster || m_rights.onMsdb)) return;
    const unsigned generation = rightsGeneration();
    int version = -1;
    {
        const InternalWork internal;
        if (m_rightsVersion || sqlite3_prepare_v3(m_db, "PRAGMA main.data_version", -1, SQLITE_PREPARE_PERSISTENT,
                                                  &m_rightsVersion, nullptr) == SQLITE_OK) {
            // the counter moves with every commit of another connection to the file
            if (sqlite3_step(m_rightsVersion) == SQLITE_ROW) version = sqlite3_column_int(m_rightsVersion, 0);
            sqlite3_reset(m_rightsVersion);
        }
    }
    if (!now && version >= 0 && version == m_seenRightsVersion && generation == m_seenRightsGeneration) return;
    m_seenRightsVersion = version;
    m_seenRightsGeneration = generation;
    DatabaseRights rights = m_params.server->databaseRights(m_params.userName, *m_access, m_params.databaseName, m_db);
    if (rights == m_rights.inside) return;
    setRightsInside(std::move(rights));
}

bool Database::hasTableOrView(const QString& name) {
    return inMainSchema("SELECT 1 FROM main.sqlite_master WHERE type IN ('table', 'view') AND name = ?1 COLLATE NOCASE",
                        name);
}

// Whether the query of the main schema finds a row for the name; a failure to
// read it (out of memory, a damaged file) raises rather than reads as "none".
bool Database::inMainSchema(const char* sql, const QString& name) {
    const InternalWork internal;
    sqlite3_stmt* st = prepareOrRaise(sql);
    const auto finalize = qScopeGuard([st] { sqlite3_finalize(st); });  // after an error's message is read
    const QByteArray n = name.toUtf8();
    if (const int rc = sqlite3_bind_text(st, 1, n.constData(), int(n.size()), SQLITE_TRANSIENT); rc != SQLITE_OK)
        raiseSqlite(rc);
    const int rc = sqlite3_step(st);
    if (rc != SQLITE_ROW && rc != SQLITE_DONE) raiseSqlite(rc);
    return rc == SQLITE_ROW;
}

void Database::runBound(const char* sql, const QString& a, const QString& b) {
    ensureWrite();
    const InternalWork internal;
    sqlite3_stmt* st = prepareOrRaise(sql);
    const auto finalize = qScopeGuard([st] { sqlite3_finalize(st); });  // after an error's message is read
    const QByteArray first = a.toUtf8(), second = b.toUtf8();
    int rc = sqlite3_bind_text(st, 1, first.constData(), int(first.size()), SQLITE_TRANSIENT);
    if (rc == SQLITE_OK && !b.isNull())
        rc = sqlite3_bind_text(st, 2, second.constData(), int(second.size()), SQLITE_TRANSIENT);
    if (rc == SQLITE_OK) rc = sqlite3_step(st);
    if (rc != SQLITE_DONE) raiseSqlite(rc);
}

// Permissions and the owner kept under a name that no object has now: an
// object made later under it starts without them.
void Database::forgetObject(const QString& name) {
    if (hasTableOrView(QStringLiteral("__kv_permissions")))
        runBound("DELETE FROM main.__kv_permissions WHERE object = ?1 COLLATE NOCASE", name);
    if (hasTableOrView(QStringLiteral("__kv_owners")))
        runBound("DELETE FROM main.__kv_owners WHERE object = ?1 COLLATE NOCASE", name);
}

void Database::objectMade(const QString& name) {
    if (!m_params.server || m_params.readOnly) return;
    forgetObject(name);
    if (!m_rights.inside.makesForDbo() && !m_rights.inside.user.isEmpty()) {
        const InternalWork internal;
        exec(
            QStringLiteral("CREATE TABLE IF NOT EXISTS main.__kv_owners (object TEXT PRIMARY KEY COLLATE NOCASE, "
                           "owner TEXT NOT NULL COLLATE NOCASE)"));
        runBound("INSERT INTO main.__kv_owners (object, owner) VALUES (?1, ?2)", name, m_rights.inside.user);
    }
    rightsChanged();
    refreshRights(true);
}

void Database::moveObjectRights(const QString& from, const QString& to) {
    if (objectKey(from) != objectKey(to)) forgetObject(to);
    if (hasTableOrView(QStringLiteral("__kv_permissions")))
        runBound("UPDATE main.__kv_permissions SET object = ?2 WHERE object = ?1 COLLATE NOCASE", from, to);
    if (hasTableOrView(QStringLiteral("__kv_owners")))
        runBound("UPDATE main.__kv_owners SET object = ?2 WHERE object = ?1 COLLATE NOCASE", from, to);
    rightsChanged();
    refreshRights(true);
}

void Database::renameObject(const QString& from, const QString& to, const std::function<void()>& rename) {
    // the savepoint is the layer's own; `rename` is checked as it says
    const auto savepoint = [this](const char* statement) {
        const InternalWork internal;
        exec(QLatin1StringView(statement));
    };
    savepoint("SAVEPOINT kv_rename_object");
    try {
        rename();
        if (m_params.server && !m_params.readOnly) moveObjectRights(from, to);
    } catch (...) {
        savepoint("ROLLBACK TO kv_rename_object; RELEASE kv_rename_object");
        rightsChanged();
        refreshRights(true);
        throw;
    }
    savepoint("RELEASE kv_rename_object");
}

void Database::objectDropped(const QString& name) {
    if (!m_params.server || m_params.readOnly) return;
    forgetObject(name);
    rightsChanged();
    refreshRights(true);
}

bool Database::afterPrepare(const QString& sqliteText) {
    const QStringList made = std::exchange(m_rights.made, {});
    const QStringList dropped = std::exchange(m_rights.dropped, {});
    const auto renamed = std::exchange(m_rights.renamed, {});
    const int judged = judgeReadsThroughViews(m_rights, sqliteText, [this](const QString& name) {
        return inMainSchema("SELECT 1 FROM main.sqlite_master WHERE type = 'view' AND name = ?1 COLLATE NOCASE", name);
    });
    if (judged != SQLITE_OK) return false;
    // Tables, views and procedures share one namespace, and a name is taken
    // by every object whose name the layer's comparison of names finds equal
    // (letter case, blanks at the end, "ss" and "ß"), not only by the one the
    // engine would find under it: 2714. So the owner, permissions and texts
    // the layer keeps under a name belong to one object.
    std::vector<std::pair<QString, QString>> taken;  // (name, the object being renamed to it)
    for (const QString& name : made) taken.emplace_back(name, QString());
    for (const auto& [from, to] : renamed) taken.emplace_back(to, from);
    for (const auto& [name, renaming] : taken) {
        StoredText procedure;
        bool clash = m_objects.findProcedure(name, procedure);
        if (!clash) {
            const InternalWork internal;
            sqlite3_stmt* st = prepareOrRaise(
                "SELECT name FROM main.sqlite_master WHERE type IN ('table', 'view') AND name = ?1 COLLATE NOCASE");
            const auto finalize = qScopeGuard([st] { sqlite3_finalize(st); });
            const QByteArray n = name.toUtf8();
            int rc = sqlite3_bind_text(st, 1, n.constData(), int(n.size()), SQLITE_TRANSIENT);
            if (rc != SQLITE_OK) raiseSqlite(rc);
            while (!clash && (rc = sqlite3_step(st)) == SQLITE_ROW) {
                // the object of that very name (CREATE TABLE IF NOT EXISTS) or the one being renamed is none
                const QString there = QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)));
                clash = objectKey(there) != objectKey(name) &&
                        (renaming.isEmpty() || objectKey(there) != objectKey(renaming));
            }
            if (!clash && rc != SQLITE_DONE) raiseSqlite(rc);
        }
        if (!clash) continue;
        m_rights.deniedAction = SQLITE_CREATE_TABLE;
        m_rights.deniedObject = name;
        m_rights.deniedSchema.clear();
        m_rights.deniedReferences = false;
        m_rights.deniedTaken = true;
        return false;
    }
    // before the statement runs: a statement that then fails leaves a name without permissions
    for (const QString& name : dropped) objectDropped(name);
    for (const auto& [from, to] : renamed) {
        if (!m_params.server || m_params.readOnly) break;
        moveObjectRights(from, to);
    }
    for (const QString& name : made) {
        // CREATE TABLE IF NOT EXISTS of a table that is there makes nothing
        if (!hasTableOrView(name)) objectMade(name);
    }
    return true;
}

int Database::setOwnershipChain(int chain) {
    std::swap(m_rights.chain, chain);
    // a statement prepared in the chain does not serve outside it, nor one of outside in it
    if (chain != m_rights.chain && !m_rights.inside.all) clearCache();
    return chain;
}

void Database::execKeptView(const QString& sqliteText) {
    const UserWork checked;  // whatever work of the layer is around it
    const QByteArray text = sqliteText.toUtf8();
    const char* tail = nullptr;
    sqlite3_stmt* st = nullptr;
    const auto prepare = [&](const char* from, sqlite3_stmt** out) {
        m_rights.schemaChange = false;
        m_rights.keptView = true;
        m_rights.statementText = &sqliteText;
        const int rc = sqlite3_prepare_v2(m_db, from, int(text.constData() + text.size() - from), out, &tail);
        m_rights.schemaChange = false;
        m_rights.keptView = false;
        m_rights.statementText = nullptr;
        return rc;
    };
    int rc = prepare(text.constData(), &st);
    const auto finalize = qScopeGuard([&st] { sqlite3_finalize(st); });  // after an error's message is read
    if (rc != SQLITE_OK) raiseSqlite(rc, sqliteText);
    // nothing after the view's statement but blanks, comments and semicolons
    bool one = st != nullptr;
    while (one && tail && *tail) {
        sqlite3_stmt* more = nullptr;
        const int next = prepare(tail, &more);
        one = next == SQLITE_OK && !more;
        sqlite3_finalize(more);
        m_rights.deniedAction = 0;
    }
    if (!one)
        raise(err::ErrorsInCommand,
              QStringLiteral("The text kept of a view is not one query; the view is not made again from it."), 0);
    while ((rc = sqlite3_step(st)) == SQLITE_ROW) {}
    if (rc != SQLITE_DONE) raiseSqlite(rc, sqliteText);
}

// ---------------------------------------------------------------- transactions

void Database::setTransactionFloor(int level) {
    m_floor = level;
    levelChanged();
}

void Database::levelChanged() {
    m_levelCount = int(m_levels.size());
    int own = 0;
    for (size_t i = size_t(std::max(m_floor, 0)); i < m_levels.size(); ++i)
        if (!m_levels[i].unit) ++own;
    m_session.trancount = own;
    if (m_levels.empty()) m_rolledBackBy.clear();
}

int Database::begin() {
    // BEGIN TRANSACTION with no level of the caller's open: what the
    // layer's units around it did so far is done, as each statement before
    // it would have been on its own
    if (innermostOwnLevel() < 0) {
        int first = int(m_levels.size());
        for (int i = std::max(m_floor, 0); i < int(m_levels.size()); ++i)
            if (m_levels[size_t(i)].unit) {
                first = i;
                break;
            }
        if (first < int(m_levels.size())) endLevels(first, true);
    }
    if (m_levels.empty() && m_objects.linksMoved()) {  // the transaction's commands use the links of now
        readersReadRest();
        m_objects.attachLinks();
    }
    m_levels.push_back(Level{false, m_nextLevelId++, QString()});
    levelChanged();
    return level();
}

Database::Unit Database::beginUnit() {
    const Unit unit{level(), m_nextLevelId++};
    m_levels.push_back(Level{true, unit.id, QString()});
    levelChanged();
    return unit;
}

void Database::endUnit(const Unit& unit, bool commit) {
    if (unit.id == 0 || int(m_levels.size()) <= unit.level || m_levels[size_t(unit.level)].id != unit.id) return;
    if (unit.level + 1 == int(m_levels.size())) {
        endLevels(unit.level, commit);
        return;
    }
    // Levels of the caller's begun inside it are still open: it ends with
    // them (its savepoint stays with theirs), no statement sees it.
    if (!commit) {
        endLevels(unit.level, false);
        return;
    }
    m_levels.erase(m_levels.begin() + unit.level);
    if (unit.level < m_engineLevels) --m_engineLevels;
    levelChanged();
}

int Database::innermostOwnLevel() const {
    for (int i = int(m_levels.size()) - 1; i >= std::max(m_floor, 0); --i)
        if (!m_levels[size_t(i)].unit) return i;
    return -1;
}

void Database::ensureWrite() {
    if (m_engineLevels >= int(m_levels.size())) return;
    if (m_engineLevels == 0) {
        int rc = sqlite3_exec(m_db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
        if ((rc & 0xff) == SQLITE_BUSY && readersReadRest())
            rc = sqlite3_exec(m_db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
        if (rc != SQLITE_OK) raiseSqlite(rc);
        m_writeHold = holdWrite(m_params.file);
        m_writeBeganChanges = sqlite3_total_changes64(m_db);
        try {
            m_writeBeganSchema = schemaVersion();
        } catch (...) {
            m_writeBeganSchema = -2;  // unknown: the transaction counts as written
        }
    }
    const InternalWork internal;  // no statement sets a savepoint
    for (; m_engineLevels < int(m_levels.size()); ++m_engineLevels) {
        try {
            exec(QStringLiteral("SAVEPOINT kv_level_%1").arg(m_levels[size_t(m_engineLevels)].id));
        } catch (...) {
            if (m_engineLevels == 0) {
                sqlite3_exec(m_db, "ROLLBACK", nullptr, nullptr, nullptr);
                m_writeHold.reset();
            }
            throw;
        }
    }
}

void Database::releaseUnwrittenWrite() noexcept {
    if (m_engineLevels == 0 || sqlite3_get_autocommit(m_db)) return;
    // a statement still reading would end with the transaction
    for (sqlite3_stmt* st = sqlite3_next_stmt(m_db, nullptr); st; st = sqlite3_next_stmt(m_db, st))
        if (sqlite3_stmt_busy(st)) return;
    // rows changed, or a table, view or index made: the transaction has written
    if (sqlite3_total_changes64(m_db) != m_writeBeganChanges) return;
    try {
        if (schemaVersion() != m_writeBeganSchema) return;
    } catch (...) {
        return;
    }
    if (sqlite3_exec(m_db, "ROLLBACK", nullptr, nullptr, nullptr) != SQLITE_OK && !sqlite3_get_autocommit(m_db)) return;
    m_engineLevels = 0;
    m_writeHold.reset();
}

// Identity and AutoNumber counters are kept outside the transaction, as
// both engines keep them: a number handed out is never handed out again,
// though its row was undone.
struct Database::Counters {
    std::vector<std::pair<QByteArray, qint64>> sequences;  // sqlite_sequence: table, last number
    std::vector<std::pair<qint64, qint64>> identities;     // __kv_identity: id, last number
};

Database::Counters Database::readCounters() {
    Counters c;
    const InternalWork internal;
    for (const char* sql : {"SELECT name, seq FROM main.sqlite_sequence",
                            "SELECT id, last FROM main.__kv_identity "
                            "WHERE last IS NOT NULL"}) {
        sqlite3_stmt* st = nullptr;
        if (sqlite3_prepare_v2(m_db, sql, -1, &st, nullptr) != SQLITE_OK) {  // a file without such counters
            sqlite3_finalize(st);
            continue;
        }
        const bool sequences = sql[7] == 'n';
        while (sqlite3_step(st) == SQLITE_ROW) {
            if (sequences)
                c.sequences.emplace_back(QByteArray(reinterpret_cast<const char*>(sqlite3_column_text(st, 0))),
                                         sqlite3_column_int64(st, 1));
            else c.identities.emplace_back(sqlite3_column_int64(st, 0), sqlite3_column_int64(st, 1));
        }
        sqlite3_finalize(st);
    }
    return c;
}

// After an undo inside the write transaction: each counter goes back up to
// the number it had reached. True when one was set.
bool Database::restoreCounters(const Counters& before) {
    if (before.sequences.empty() && before.identities.empty()) return false;
    const InternalWork internal;
    bool changed = false;
    const auto run = [&](const char* sql, const auto& bind) {
        sqlite3_stmt* st = nullptr;
        if (sqlite3_prepare_v2(m_db, sql, -1, &st, nullptr) == SQLITE_OK) {
            bind(st);
            if (sqlite3_step(st) == SQLITE_DONE && sqlite3_changes(m_db) > 0) changed = true;
        }
        sqlite3_finalize(st);
    };
    for (const auto& [name, seq] : before.sequences) {
        run("INSERT INTO main.sqlite_sequence (name, seq) SELECT ?1, ?2 WHERE NOT EXISTS (SELECT 1 FROM "
            "main.sqlite_sequence WHERE name = ?1)",
            [&](sqlite3_stmt* st) {
                sqlite3_bind_text(st, 1, name.constData(), int(name.size()), SQLITE_TRANSIENT);
                sqlite3_bind_int64(st, 2, seq);
            });
        run("UPDATE main.sqlite_sequence SET seq = ?2 WHERE name = ?1 AND seq < ?2", [&](sqlite3_stmt* st) {
            sqlite3_bind_text(st, 1, name.constData(), int(name.size()), SQLITE_TRANSIENT);
            sqlite3_bind_int64(st, 2, seq);
        });
    }
    for (const auto& [id, last] : before.identities)
        run("UPDATE main.__kv_identity SET last = ?2 WHERE id = ?1 AND (last IS NULL OR last < ?2)",
            [&](sqlite3_stmt* st) {
                sqlite3_bind_int64(st, 1, id);
                sqlite3_bind_int64(st, 2, last);
            });
    return changed;
}

void Database::endLevels(int index, bool commit) {
    const auto forget = [&] {
        m_engineLevels = std::min(m_engineLevels, index);
        if (m_engineLevels == 0) m_writeHold.reset();
        m_levels.resize(size_t(index));
        levelChanged();
    };
    if (index >= m_engineLevels) {  // nothing of these levels reached the engine
        forget();
        return;
    }
    const QString savepoint = QStringLiteral("kv_level_%1").arg(m_levels[size_t(index)].id);
    if (index > 0 && sqlite3_get_autocommit(m_db)) {
        // The engine rolled the whole transaction back after a failure (out
        // of memory, I/O): these levels end with it, no savepoint is left to
        // go back to; the levels below learn it when they end (a commit of
        // the outermost one fails, nothing of it was saved).
        m_levels.resize(size_t(index));
        m_engineLevels = std::min(m_engineLevels, index);
        levelChanged();
        clearCache();
        return;
    }
    if (index > 0) {
        const InternalWork internal;
        if (commit) {
            exec(QStringLiteral("RELEASE ") + savepoint);
        } else {
            const Counters counters = readCounters();
            exec(QStringLiteral("ROLLBACK TO %1; RELEASE %1").arg(savepoint));
            restoreCounters(counters);
        }
        forget();
        if (!commit) clearCache();  // statements may hold state of the undone work
        return;
    }
    if (sqlite3_get_autocommit(m_db)) {
        // The engine rolled the transaction back after a failure (out of
        // memory, I/O): nothing of it was written, and that is no success.
        forget();
        if (!commit) return;
        raise(err::E_FAIL,
              QStringLiteral("The transaction was rolled back after an earlier error; nothing of it was saved."), 0,
              QStringLiteral("40000"));
    }
    FileWatch* watch = fileWatchOf(m_db);
    const auto finish = [&](const char* sql) {
        if (watch) watch->committing = true;
        const int rc = sqlite3_exec(m_db, sql, nullptr, nullptr, nullptr);
        if (watch) watch->committing = false;
        return rc;
    };
    if (commit) {
        const int rc = finish("COMMIT");
        if (rc != SQLITE_OK && !sqlite3_get_autocommit(m_db)) raiseSqlite(rc);  // still open: the caller may retry
        forget();
        if (rc != SQLITE_OK) raiseSqlite(rc);  // turned into a rollback (the file went away)
        return;
    }
    // undone inside the write transaction, the counters set back up, then
    // that much committed; nothing to keep: rolled back
    bool keep = false;
    {
        const Counters counters = readCounters();
        if (!counters.sequences.empty() || !counters.identities.empty()) {
            const InternalWork internal;
            try {
                exec(QStringLiteral("ROLLBACK TO ") + savepoint);
                keep = restoreCounters(counters);
            } catch (const kv::ComError&) {
                keep = false;
            }
        }
    }
    if (!keep || finish("COMMIT") != SQLITE_OK) sqlite3_exec(m_db, "ROLLBACK", nullptr, nullptr, nullptr);
    forget();
    clearCache();
}

void Database::commit() {
    const int own = innermostOwnLevel();
    if (own < 0) {
        if (m_levels.empty() || m_floor <= 0)
            raise(err::NoTransaction, QStringLiteral("No transaction is active."), 0, QStringLiteral("25000"));
        raise(err::NoTransaction,
              QStringLiteral("The COMMIT TRANSACTION request has no corresponding BEGIN TRANSACTION."), 3902,
              QStringLiteral("25000"));
    }
    endLevels(own, true);
}

void Database::rollback() {
    const int own = innermostOwnLevel();
    // a caller's level below the floor is none of the script's
    if (own < 0) raise(err::NoTransaction, QStringLiteral("No transaction is active."), 0, QStringLiteral("25000"));
    endLevels(own, false);
}

void Database::rollbackAll() {
    int first = -1;
    for (int i = std::max(m_floor, 0); i < int(m_levels.size()) && first < 0; ++i)
        if (!m_levels[size_t(i)].unit) first = i;
    if (first < 0)
        raise(err::NoTransaction,
              QStringLiteral("The ROLLBACK TRANSACTION request has no corresponding BEGIN TRANSACTION."), 3903,
              QStringLiteral("25000"));
    endLevels(first, false);
}

void Database::saveTransaction(const QString& name) {
    if (innermostOwnLevel() < 0)
        raise(err::NoTransaction, QStringLiteral("Cannot issue SAVE TRANSACTION when there is no active transaction."),
              628, QStringLiteral("25000"));
    m_levels.push_back(Level{true, m_nextLevelId++, name.isEmpty() ? QStringLiteral(" ") : name});
    levelChanged();
}

bool Database::rollbackToSavepoint(const QString& name) {
    for (int i = int(m_levels.size()) - 1; i >= std::max(m_floor, 0); --i) {
        if (m_levels[size_t(i)].savepoint.compare(name, Qt::CaseInsensitive) != 0) continue;
        Level kept = m_levels[size_t(i)];
        endLevels(i, false);
        kept.id = m_nextLevelId++;
        m_levels.push_back(kept);
        levelChanged();
        return true;
    }
    return false;
}

void Database::requireEndedTransactions(uint64_t firstLevel, const QString& what) {
    for (int i = 0; i < level(); ++i) {
        if (m_levels[size_t(i)].id < firstLevel) continue;
        const int count = m_session.trancount;
        endLevels(i, false);
        raise(err::E_FAIL,
              QStringLiteral("%1 began a transaction and did not end it (@@TRANCOUNT = %2); it was rolled back.")
                  .arg(what)
                  .arg(count),
              0, QStringLiteral("25000"));
    }
}

void Database::rollbackTo(int level) {
    if (level < 0) level = 0;
    if (level < int(m_levels.size())) endLevels(level, false);
}

void Database::rollbackSince(uint64_t id) {
    for (int i = 0; i < int(m_levels.size()); ++i)
        if (m_levels[size_t(i)].id >= id) {
            endLevels(i, false);
            return;
        }
}

Database::RunScope::~RunScope() {
    if (--m_db.m_runDepth == 0 && !m_finished) m_db.m_statementError.reset();
}

void Database::RunScope::finished() {
    m_finished = true;
    if (m_db.m_runDepth != 1 || !m_db.m_statementError) return;
    const DbError error = *std::exchange(m_db.m_statementError, std::nullopt);
    m_db.m_session.error = error.nativeError() ? error.nativeError() : 1;
    throw error;
}

void Database::statementFailed(const kv::ComError& error) {
    if (m_statementError) return;
    if (const auto* db = dynamic_cast<const DbError*>(&error)) m_statementError = *db;
    else m_statementError = DbError(error.number(), error.source(), error.description(), 0, QStringLiteral("42000"));
}

void Database::statementError(const DbError& error) {
    if (m_runDepth == 0) throw error;
    m_session.error = error.nativeError() ? error.nativeError() : 1;
    statementFailed(error);
}

sqlite3_stmt* Database::prepareOrRaise(const char* sql) {
    sqlite3_stmt* st = nullptr;
    const int rc = sqlite3_prepare_v2(m_db, sql, -1, &st, nullptr);
    if (rc != SQLITE_OK) {
        sqlite3_finalize(st);
        raiseSqlite(rc);
    }
    return st;
}

void Database::bindOrRaise(sqlite3_stmt* st, int rc) {
    if (rc == SQLITE_OK) return;
    const auto finalize = qScopeGuard([st] { sqlite3_finalize(st); });  // after the message is read
    raiseSqlite(rc);
}

}  // namespace sql

#include "platform/sql/Database.h"

#include "platform/ado/AdoEnums.h"
#include "platform/sql/Batch.h"
#include "platform/sql/Collation.h"
#include "platform/sql/DatabaseFiles.h"
#include "platform/sql/LocalServer.h"
#include "platform/sql/Schema.h"
#include "platform/sql/ServerStatements.h"
#include "platform/sql/SqliteFiles.h"
#include "platform/sql/Translator.h"
#include "platform/sql/TranslatorDates.h"
#include "platform/sql/Values.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>

#include <sqlite3.h>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <ctime>
#include <deque>
#include <random>
#include <thread>

namespace sql {

using namespace ADODB;

namespace {
// The journal of a savepoint (a batch inside the update's transaction) is
// kept in memory up to 4 MiB before it goes to a temporary file (SQLite's
// own threshold is 64 KiB). Set as the library loads, before SQLite starts;
// should SQLite be running already, its own threshold stays.
const int g_statementJournalSpill = sqlite3_config(SQLITE_CONFIG_STMTJRNL_SPILL, 4 << 20);
}  // namespace

// ---------------------------------------------------------------- statements

StmtRef& StmtRef::operator=(StmtRef&& o) noexcept {
    if (this != &o) {
        release();
        m_db = o.m_db;
        m_s = o.m_s;
        o.m_s = nullptr;
    }
    return *this;
}

void StmtRef::release() {
    if (m_s && m_db) m_db->returnStmt(m_s);
    m_s = nullptr;
}

void Database::returnStmt(Stmt* s) {
    sqlite3_reset(s->stmt);
    sqlite3_clear_bindings(s->stmt);
    s->busy = false;
    if (!s->cached) {
        sqlite3_finalize(s->stmt);
        m_private.erase(std::remove(m_private.begin(), m_private.end(), s), m_private.end());
        delete s;
    }
}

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

DbError refusedServerFile(const QString& source, const QString& file) {
    return DbError(err::E_FAIL, source,
                   QStringLiteral("The database engine cannot open the file '%1'. It is already opened exclusively by "
                                  "another user, or you need permission to view its data.")
                       .arg(file),
                   SQLITE_PERM, QStringLiteral("HY000"));
}

}  // namespace

// Arms the command's deadline; SQLite's progress handler interrupts the
// statement once it has passed.
struct CommandClock {
    explicit CommandClock(Database& db) : m_db(db) { m_db.armClock(); }
    ~CommandClock() { m_db.disarmClock(); }
    CommandClock(const CommandClock&) = delete;
    CommandClock& operator=(const CommandClock&) = delete;
    // A coarse monotonic clock: a few milliseconds fine, far finer than a
    // time-out in seconds, and cheaper to read (every command reads it).
    static qint64 steadyMs() {
        timespec now{};
        clock_gettime(CLOCK_MONOTONIC_COARSE, &now);
        return qint64(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
    }
    static int expired(void* db) {
        const qint64 deadline = static_cast<Database*>(db)->m_deadlineMs;
        return deadline != 0 && steadyMs() > deadline;
    }

private:
    Database& m_db;
};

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
    sqlite3_extended_result_codes(db->m_db, 1);
    configureConnection(db->m_db);
    // before the schema is read: the schema's indexes bind to the text collation of the layer
    registerFunctions(db->m_db, &db->m_session);
    useTextCollation(db->m_db, !db->m_params.readOnly);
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
        db->m_rights = StatementRights{true, onMaster,
                                       params.databaseName.compare(QLatin1String("msdb"), Qt::CaseInsensitive) == 0,
                                       access->securityadmin, access->sysadmin};
    }
    if (!db->m_params.readOnly) {
        char* mode = nullptr;
        sqlite3_exec(db->m_db, "PRAGMA journal_mode=WAL", nullptr, nullptr, &mode);
        sqlite3_free(mode);
        sqlite3_exec(db->m_db, "PRAGMA synchronous=NORMAL", nullptr, nullptr, nullptr);
    }
    sqlite3_exec(db->m_db, "PRAGMA foreign_keys=ON", nullptr, nullptr, nullptr);
    upgradeEarlierFile(db->m_db, params);
    if (params.server) {
        db->attachServerCatalogues();
        if (!db->m_params.readOnly) db->ensureCatalogTables();
        db->exec(
            QStringLiteral("CREATE TEMP VIEW IF NOT EXISTS sysobjects AS SELECT name, id, xtype, type, uid, "
                           "parent_obj, crdate FROM kv_sysobjects"));
        db->exec(QStringLiteral("CREATE TEMP VIEW IF NOT EXISTS sysdatabases AS SELECT name, dbid, filename, status, "
                                "crdate FROM %1.sysdatabases")
                     .arg(db->m_rights.onMaster ? QStringLiteral("main") : QStringLiteral("master")));
    } else {
        db->attachLinks();
    }
    db->guardStatements();
    return db;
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
    registerCatalogue(m_db, "kv_sysobjects",
                      "name TEXT, id INT, xtype CHAR(2), type CHAR(2), uid SMALLINT, parent_obj INT, crdate DATETIME",
                      [this] { return objectRows(); });
}

// The rows of "syslogins": every login for sysadmin and securityadmin,
// others their own, with the server roles as columns in the order of
// LocalServer::serverRoles(); never a password.
std::vector<CatalogueRow> Database::loginRows() const {
    const LocalServer& server = *m_params.server;
    QVector<QStringList> members;
    for (const QString& role : server.serverRoles()) members << server.roleMembers(role);
    std::vector<CatalogueRow> rows;
    for (const LoginInfo& login : server.logins()) {
        if (!m_seesAllLogins && login.name.compare(m_params.userName, Qt::CaseInsensitive) != 0) continue;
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

void Database::createServerDatabase(const QString& name, const QString& file) {
    m_params.server->requireRole(m_params.userName, {QStringLiteral("dbcreator")},
                                 QStringLiteral("CREATE DATABASE permission denied in database 'master'."));
    // a file outside the server's folder for a sysadmin alone
    m_params.server->createDatabase(name, file, m_params.server->hasRole(m_params.userName, {}));
    m_params.server->setDatabaseOwner(name, m_params.userName);
}

void Database::dropServerDatabase(const QString& name) {
    m_params.server->requireRole(m_params.userName, {QStringLiteral("dbcreator")},
                                 QStringLiteral("Cannot drop the database '%1', because it does not exist or you do not have permission.").arg(name));
    m_params.server->dropDatabase(name);
}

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
    clearCache();
    sqlite3_finalize(m_findProcedure);
    sqlite3_finalize(m_realOf);
    sqlite3_finalize(m_schemaVersion);
    for (Stmt* s : m_private) {
        sqlite3_finalize(s->stmt);
        delete s;
    }
    if (m_level > 0) sqlite3_exec(m_db, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close_v2(m_db);
}

void Database::clearCache() {
    m_cache.clear([this](Stmt* s) {
        if (s->busy) {
            s->cached = false;  // finalized when returned
            m_private.push_back(s);
        } else {
            sqlite3_finalize(s->stmt);
            delete s;
        }
    });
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
    if (db.m_clockDepth > 0) {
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
    if (m_level == 0 && !m_readers.empty()) readersReadRest();
}

bool Database::readersReadRest() {
    if (m_level > 0 || m_readers.empty()) return false;  // a transaction holds its lock already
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

void Database::raiseSqlite(int rc, const QString& sqlText) {
    Q_UNUSED(sqlText);
    raiseSqliteMessage(rc, QString::fromUtf8(sqlite3_errmsg(m_db)));
}

void Database::raiseSqliteMessage(int rc, const QString& msg) {
    const int primary = rc & 0xff;
    const bool jet = m_params.dialect == Dialect::Jet;
    if (m_session.functionError != 0) {
        // a function of the layer raised a runtime error: that error, not SQLite's wrapping
        const int32_t number = m_session.functionError;
        const QString text = m_session.functionMessage;
        m_session.functionError = 0;
        m_session.functionMessage.clear();
        if (primary == SQLITE_ERROR && msg == text) raise(number, text, rc, QStringLiteral("HY000"));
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
        if (jet)
            raise(err::E_FAIL,
                  QStringLiteral("Could not update; currently locked by another session on this machine. (%1)").arg(msg),
                  rc, QStringLiteral("HY000"));
        raise(err::Timeout, QStringLiteral("Timeout expired: the database is locked by another connection. (%1)").arg(msg),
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
    if (msg.startsWith(QLatin1String("no such table")) || msg.startsWith(QLatin1String("no such view")))
        raise(err::NoSuchTable, jet ? QStringLiteral("The Microsoft Jet database engine cannot find the input table or query. (%1)").arg(msg).replace(QStringLiteral("Microsoft Jet database engine"), QStringLiteral("database engine"))
                                    : QStringLiteral("Invalid object name. (%1)").arg(msg),
              rc, QStringLiteral("42S02"));
    if (msg.startsWith(QLatin1String("no such column")))
        raise(err::ErrorsInCommand, QStringLiteral("Invalid column name. (%1)").arg(msg), rc, QStringLiteral("42S22"));
    if (msg.startsWith(QLatin1String("no such function")))
        raise(err::ErrorsInCommand, QStringLiteral("Undefined function in expression. (%1)").arg(msg), rc,
              QStringLiteral("42000"));
    raise(err::ErrorsInCommand, QStringLiteral("Syntax error or unsupported statement. (%1)").arg(msg), rc,
          QStringLiteral("42000"));
}

// ---------------------------------------------------------------- prepare and bind

namespace {

// Runs f; an error raised by the layer's own reading of the text (tokenizer,
// translator, batch parser, conversions) leaves as the provider's error, like
// every failure of the engine, so that the connection's Errors hold it.
template <class F>
auto providerErrors(Database& db, F&& f) -> decltype(f()) {
    try {
        return f();
    } catch (const DbError&) {
        throw;
    } catch (const kv::ComError& e) {
        db.raise(e.number(), e.description(), 0, QStringLiteral("42000"));
    }
}

}  // namespace

bool Database::tryJetParameters(const QString& text, const QString& message, QSet<QString>& names) {
    if (m_params.dialect != Dialect::Jet) return false;
    static const QString prefix = QStringLiteral("no such column: ");
    if (!message.startsWith(prefix)) return false;
    QString name = message.mid(prefix.size()).trimmed();
    if (name.contains(u'.')) return false;  // a qualified name is a real column reference
    const QString folded = name.toCaseFolded();
    if (names.contains(folded) || names.size() > 50) return false;
    names.insert(folded);
    Q_UNUSED(text);
    return true;
}

// A command's text read once: its tokens serve the classification, the
// translation and the batch runner alike.
struct Database::CommandText {
    const TextKey& key;
    const Token* tokens;
    int count;
    int first;  // the first significant token
    // Tokens [from, to) of a longer source (a batch's statement) instead of
    // the key's text; such a text is not classified as a command.
    QStringView source = {};
    int from = 0, to = 0;
};

namespace {

// Room for the tokens of a command, kept per thread and per nesting level (a
// command may run another one while its own tokens are still in use).
class TokenRoom {
public:
    TokenRoom() : m_level(level()++) {
        if (rooms().size() <= m_level) rooms().emplace_back();
    }
    ~TokenRoom() {
        --level();
        std::vector<Token>& r = tokens();
        if (r.capacity() > kKept) std::vector<Token>().swap(r);  // a long text's room goes with it
    }
    TokenRoom(const TokenRoom&) = delete;
    TokenRoom& operator=(const TokenRoom&) = delete;
    std::vector<Token>& tokens() { return rooms()[m_level]; }

private:
    static constexpr size_t kKept = 65536;
    static size_t& level() {
        thread_local size_t depth = 0;
        return depth;
    }
    static std::deque<std::vector<Token>>& rooms() {  // a deque: rooms stay where they are as it grows
        thread_local std::deque<std::vector<Token>> all;
        return all;
    }
    size_t m_level;
};

}  // namespace

StmtRef Database::prepare(const QString& text, bool translateIt, bool cache) {
    return providerErrors(
        *this, [&] { return prepareStatement(TextKey(text), translateIt, cache ? Keep::Repeated : Keep::Not); });
}

StmtRef Database::prepare(const TextKey& text) {
    return providerErrors(*this, [&] { return prepareStatement(text, true, Keep::Repeated); });
}

StmtRef Database::prepare(const QString& text, QStringView source, const std::vector<Token>& tokens, int from, int to) {
    return providerErrors(*this, [&] {
        const TextKey key(text);
        const CommandText read{key, tokens.data(), int(tokens.size()), from, source, from, to};
        return prepareStatement(key, true, Keep::Repeated, &read);
    });
}

StmtRef Database::cachedStatement(const TextKey& key) {
    if (Stmt** hit = m_cache.find(key)) {
        Stmt* s = *hit;
        if (!s->busy) {
            if (s->schemaVersion >= 0 && s->schemaVersion != schemaVersion()) {
                // translated for the column types of an earlier schema
                m_cache.erase(key);
                sqlite3_finalize(s->stmt);
                delete s;
                return StmtRef();
            }
            s->busy = true;
            return StmtRef(this, s);
        }
    }
    return StmtRef();
}

bool Database::seenBefore(const TextKey& key) {
    uint32_t& slot = m_seen[key.hash % m_seen.size()];
    const auto mark = uint32_t(key.hash >> 32) | 1u;  // never 0, the empty slot
    if (slot == mark) return true;
    slot = mark;
    return false;
}

StmtRef Database::prepareStatement(const TextKey& key, bool translateIt, Keep keep, const CommandText* read) {
    const QString& text = key.text;
    if (keep != Keep::Not) {
        if (StmtRef hit = cachedStatement(key)) return hit;
        if (m_cache.find(key)) keep = Keep::Not;  // in use: a private copy
        else if (keep == Keep::Repeated && !seenBefore(key)) keep = Keep::Not;
    }
    bool cache = keep != Keep::Not;
    QSet<QString> names = m_jetParams.isEmpty() ? QSet<QString>() : m_jetParams.value(text);
    bool schemaReadAgain = false;
    for (int attempt = 0;; ++attempt) {
        Translation tr;
        int readSchema = -1;  // the schema version whose columns the translation read
        if (translateIt) {
            TranslateOptions opt;
            opt.dialect = m_params.dialect;
            opt.currentDatabase = m_params.databaseName;
            opt.jetParameters = names;
            opt.markUnnamedColumns = true;
            opt.collateExpressions = true;
            opt.tableColumns = [this, &readSchema](const QString& table) {
                if (readSchema < 0) readSchema = schemaVersion();
                return tableColumns(m_db, m_params.dialect, table);
            };
            if (!read) tr = translate(text, opt);
            else if (read->source.isNull()) tr = translate({text, read->tokens, read->count}, opt);
            else tr = translate({read->source, read->tokens, read->count, read->from, read->to}, opt);
            if (tr.dependsOnSchema) cache = false;  // the day numbers hold for today's column types only
        } else {
            tr.sql = text;
        }
        sqlite3_stmt* st = nullptr;
        const char* tail = nullptr;
        m_rights.schemaChange = false;  // what SQLite itself reads for an ALTER or DROP holds for its prepare only
        m_rights.statementText = &tr.sql;
        // SQLite reads UTF-8: written here at once rather than by its own
        // character-by-character reading of UTF-16
        const QByteArray utf8 = tr.sql.toUtf8();
        int rc = sqlite3_prepare_v3(m_db, utf8.constData(), int(utf8.size()), cache ? SQLITE_PREPARE_PERSISTENT : 0,
                                    &st, &tail);
        m_rights.schemaChange = false;
        m_rights.statementText = nullptr;
        if (rc != SQLITE_OK) {
            const QString msg = QString::fromUtf8(sqlite3_errmsg(m_db));
            sqlite3_finalize(st);
            if (tryJetParameters(text, msg, names)) {
                m_jetParams.insert(text, names);
                continue;
            }
            // SQLite judged the text by the schema it read last; another
            // connection may have changed it since (a column added)
            if (!schemaReadAgain && (schemaReadAgain = readSchemaAgain())) continue;
            raiseSqliteMessage(rc, msg);
        }
        if (tail && tail < utf8.constData() + utf8.size()) {
            const QString rest = QString::fromUtf8(tail, utf8.constData() + utf8.size() - tail);
            const QChar* t = rest.constData();
            const QChar* end = t + rest.size();
            while (t < end && (t->isSpace() || *t == u';')) ++t;
            if (t < end) {
                sqlite3_finalize(st);
                raise(err::ErrorsInCommand, QStringLiteral("Characters found after end of SQL statement."), 0,
                      QStringLiteral("42000"));
            }
        }
        if (!st) {
            raise(err::ErrorsInCommand, QStringLiteral("The command text is empty."), 0, QStringLiteral("42000"));
        }
        Stmt* s = new Stmt;
        s->stmt = st;
        s->aliases = tr.aliasedParameters;
        s->columnTypes = std::move(tr.columnTypes);
        s->columnQualifiers = std::move(tr.columnQualifiers);
        s->tableAliases = std::move(tr.tableAliases);
        s->translatedColumns = sqlite3_column_count(st);
        s->schemaVersion = readSchema;
        s->busy = true;
        s->cached = cache;
        s->oneStatement = read && read->source.isNull();
        if (cache) {
            m_cache.insert(
                key, s, [](Stmt* old) { return !old->busy; },
                [](Stmt* old) {
                    sqlite3_finalize(old->stmt);
                    delete old;
                });
        } else {
            m_private.push_back(s);
        }
        return StmtRef(this, s);
    }
}

StmtRef Database::prepareTranslated(const QString& sqliteText, const QStringList& aliases, bool cache) {
    StmtRef r = prepare(sqliteText, false, cache);
    r.stmt()->aliases = aliases;
    return r;
}

namespace {

// A parameter's name without its marks ("@", ":", "$") and brackets.
QStringView bareParamName(QStringView n) {
    while (n.startsWith(u'@') || n.startsWith(u':') || n.startsWith(u'$')) n = n.mid(1);
    if (n.size() >= 2 && n.startsWith(u'[') && n.endsWith(u']')) n = n.mid(1, n.size() - 2);
    return n;
}

}  // namespace

void Database::bind(Stmt& s, const std::vector<ParamValue>& params) {
    sqlite3_stmt* st = s.stmt;
    const int n = sqlite3_bind_parameter_count(st);
    if (n == 0) return;
    size_t pos = 0;
    auto nextPositional = [&]() -> const ParamValue* {
        while (pos < params.size() && params[pos].direction == 4) ++pos;  // return values
        return pos < params.size() ? &params[pos++] : nullptr;
    };
    auto byName = [&](const QString& name) -> const ParamValue* {
        const QStringView wanted = bareParamName(name);
        for (const ParamValue& p : params)
            if (p.direction != 4 && !p.name.isEmpty() &&
                bareParamName(p.name).compare(wanted, Qt::CaseInsensitive) == 0)
                return &p;
        return nullptr;
    };
    for (int i = 1; i <= n; ++i) {
        const char* raw = sqlite3_bind_parameter_name(st, i);
        const ParamValue* p = nullptr;
        if (!raw) {
            p = nextPositional();
        } else if (raw[0] == '?') {
            const int idx = atoi(raw + 1) - 1;
            p = (idx >= 0 && idx < s.aliases.size()) ? byName(s.aliases[idx]) : nullptr;
            if (!p) p = nextPositional();
        } else {
            p = byName(QString::fromUtf8(raw));
            if (!p && m_params.dialect == Dialect::TSql)
                raise(err::ErrorsInCommand, QStringLiteral("Must declare the scalar variable \"%1\".").arg(QString::fromUtf8(raw)),
                      0, QStringLiteral("42000"));
            if (!p) p = nextPositional();
        }
        if (!p) {
            raise(err::ColumnNotFound, QStringLiteral("No value given for one or more required parameters."), 0,
                  QStringLiteral("07002"));
        }
        int rc;
        if (p->adoType != 0 && p->adoType != adVariant) {
            rc = bindValue(st, i, coerce(p->value, p->adoType), m_params.dialect);
        } else {
            rc = bindValue(st, i, p->value, m_params.dialect);
        }
        if (rc != SQLITE_OK) raiseSqlite(rc);
    }
}

namespace {

// Jet names result columns of one name from different tables by table (or the
// alias the query gives it) and column: "a.ID", "b.ID".
void qualifySharedNames(Stmt& s, bool positionsHold) {
    std::vector<ColumnInfo>& columns = s.columns;
    const auto qualifierOf = [&](size_t c) -> QString {
        const ColumnInfo& ci = columns[c];
        if (ci.table.isEmpty() || ci.name.compare(ci.origin, Qt::CaseInsensitive) != 0) return {};  // an alias
        if (positionsHold)
            for (const auto& [column, written] : s.columnQualifiers)
                if (column == int(c)) return written;
        QString alias;
        int aliases = 0;
        const QString table = ci.table.toCaseFolded();
        for (const auto& [aliased, name] : s.tableAliases)
            if (aliased == table) {
                alias = name;
                ++aliases;
            }
        return aliases == 1 ? alias : ci.table;
    };
    std::vector<QString> qualifiers(columns.size());
    for (size_t c = 0; c < columns.size(); ++c) qualifiers[c] = qualifierOf(c);
    std::vector<QString> names(columns.size());
    for (size_t c = 0; c < columns.size(); ++c) {
        if (qualifiers[c].isEmpty()) continue;
        for (size_t k = 0; k < columns.size(); ++k)
            if (k != c && !qualifiers[k].isEmpty() &&
                columns[k].name.compare(columns[c].name, Qt::CaseInsensitive) == 0 &&
                qualifiers[k].compare(qualifiers[c], Qt::CaseInsensitive) != 0)
                names[c] = qualifiers[c] + u'.' + columns[c].name;
    }
    for (size_t c = 0; c < columns.size(); ++c)
        if (!names[c].isEmpty()) columns[c].name = names[c];
}

}  // namespace

const std::vector<ColumnInfo>& Database::columnsOf(Stmt& s) {
    sqlite3_stmt* st = s.stmt;
    // the columns of the statement as SQLite prepared it last (a `*` reads
    // the table's columns of now)
    const int prepared = sqlite3_stmt_status(st, SQLITE_STMTSTATUS_REPREPARE, 0);
    if (s.columnsKnown && s.columnsPrepared == prepared) return s.columns;
    const int n = sqlite3_column_count(st);
    const bool positionsHold = n == s.translatedColumns;
    s.columns.clear();
    s.columns.reserve(size_t(n));
    for (int c = 0; c < n; ++c) {
        ColumnInfo ci;
        const char* name = sqlite3_column_name(st, c);
        if (name && strncmp(name, kUnnamedColumn, sizeof kUnnamedColumn - 1) == 0)
            ci.name = m_params.dialect == Dialect::Jet ? QStringLiteral("Expr%1").arg(1000 + c) : QString();
        else ci.name = QString::fromUtf8(name);
        const char* decl = sqlite3_column_decltype(st, c);
        ci.declaredType = decl ? QString::fromUtf8(decl) : QString();
        const char* tab = sqlite3_column_table_name(st, c);
        const char* org = sqlite3_column_origin_name(st, c);
        const char* dbn = sqlite3_column_database_name(st, c);
        if (tab && org && dbn && strcmp(dbn, "main") == 0) {
            ci.table = QString::fromUtf8(tab);
            ci.origin = QString::fromUtf8(org);
            const char* dt = nullptr;
            const char* coll = nullptr;
            int notNull = 0, pk = 0, autoinc = 0;
            if (sqlite3_table_column_metadata(m_db, dbn, tab, org, &dt, &coll, &notNull, &pk, &autoinc) == SQLITE_OK) {
                ci.notNull = notNull;
                ci.primaryKey = pk;
                ci.autoIncrement = autoinc;
            }
        }
        if (ci.declaredType.isEmpty()) {
            // a type by the expression alone holds also where the values carry none
            if (positionsHold)
                for (const auto& [column, type] : s.columnTypes)
                    if (column == c) ci.declaredType = type;
            ci.typeFromValue = ci.declaredType.isEmpty();
        }
        const ColumnType ct = mapDeclaredType(ci.declaredType, m_params.dialect, 0);
        ci.adoType = ct.adoType;
        ci.definedSize = ct.definedSize;
        ci.precision = ct.precision;
        ci.scale = ct.scale;
        ci.isLong = ct.isLong;
        ci.fixed = ct.fixed;
        s.columns.push_back(ci);
    }
    if (m_params.dialect == Dialect::Jet && n > 1) qualifySharedNames(s, positionsHold);
    s.columnsKnown = true;
    s.columnsPrepared = prepared;
    return s.columns;
}

int Database::stepWrite(sqlite3_stmt* st) {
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
        int rc = sqlite3_prepare_v2(m_db, next, -1, &st, &next);
        m_rights.schemaChange = false;
        m_rights.statementText = nullptr;
        const auto finalize = qScopeGuard([st] { sqlite3_finalize(st); });  // after an error's message is read
        if (rc == SQLITE_OK && st) {
            while ((rc = sqlite3_step(st)) == SQLITE_ROW) {}
            if (rc == SQLITE_DONE) rc = SQLITE_OK;
        }
        if (rc != SQLITE_OK) raiseSqlite(rc, sqliteText);
    }
}

// ---------------------------------------------------------------- execution

ExecResult Database::runSimple(const QString& text, std::vector<ParamValue>& params, bool wantRows) {
    return runPrepared(prepare(text), params, wantRows);
}

ExecResult Database::runPrepared(StmtRef s, std::vector<ParamValue>& params, bool wantRows, bool bound) {
    ExecResult r;
    if (!bound) bind(*s.stmt(), params);
    sqlite3_stmt* st = s.get();
    if (sqlite3_column_count(st) > 0) {
        const int rc = sqlite3_step(st);
        if (rc != SQLITE_ROW && rc != SQLITE_DONE) {
            sqlite3_reset(st);
            raiseSqlite(rc);
        }
        r.hasColumns = true;
        r.columns = columnsOf(*s.stmt());
        if (!wantRows) {
            if (rc == SQLITE_ROW) stepToEnd(st);
            return r;
        }
        r.liveHasRow = rc == SQLITE_ROW;
        r.live = std::move(s);
        return r;
    }
    const int before = sqlite3_total_changes(m_db);
    stepToEnd(st);
    const bool dml = sqlite3_total_changes(m_db) != before || !sqlite3_stmt_readonly(st);
    const char* sqlText = sqlite3_sql(st);
    const bool isDml = sqlText && (qstrnicmp(sqlText, "INSERT", 6) == 0 || qstrnicmp(sqlText, "UPDATE", 6) == 0 ||
                                   qstrnicmp(sqlText, "DELETE", 6) == 0 || qstrnicmp(sqlText, "REPLACE", 7) == 0);
    r.recordsAffected = (isDml && dml) ? sqlite3_changes(m_db) : (isDml ? 0 : -1);
    m_session.rowcount = r.recordsAffected < 0 ? 0 : r.recordsAffected;
    m_session.error = 0;
    return r;
}

// 1: one plain statement that the engine runs as it is; 2: a batch, a call,
// or a form that the layer runs itself.
int Database::classify(const CommandText& read) {
    const QString& text = read.key.text;
    const Token* toks = read.tokens;
    const int to = read.count;
    const int first = read.first;
    if (first >= to) raise(err::ErrorsInCommand, QStringLiteral("The command text is empty."));
    const Token& head = toks[first];
    const auto word = [&](const Token& t, QStringView w) { return isWord(text, t, w); };
    const auto headIs = [&](QStringView w) { return word(head, w); };
    const bool simpleWord = headIs(u"SELECT") || headIs(u"INSERT") || headIs(u"UPDATE") || headIs(u"DELETE") ||
                            headIs(u"WITH") || headIs(u"TRUNCATE");
    const auto significantAfter = [&](int i) {
        for (++i; i < to; ++i)
            if (toks[i].type != Tok::Space && toks[i].type != Tok::Comment) return i;
        return to;
    };
    if (m_params.dialect == Dialect::Jet) {
        const bool alone = head.type == Tok::Word && !simpleWord && significantAfter(first) >= to;  // a query's name
        return headIs(u"EXEC") || headIs(u"EXECUTE") || headIs(u"CREATE") || headIs(u"DROP") || headIs(u"ALTER") ||
                       head.type == Tok::Quoted || alone
                   ? 2
                   : 1;
    }
    if (!simpleWord) return 2;
    // one statement, no assignment to a variable, no GO, no second statement
    const bool select = headIs(u"SELECT"), insert = headIs(u"INSERT"), update = headIs(u"UPDATE"),
               del = headIs(u"DELETE"), with = headIs(u"WITH");
    int depth = 0;
    bool sawSet = false;
    for (int i = first + 1; i < to; ++i) {
        const Token& t = toks[i];
        if (t.type == Tok::LParen) {
            ++depth;
        } else if (t.type == Tok::RParen) {
            --depth;
        } else if (t.type == Tok::Semicolon) {
            if (significantAfter(i) < to) return 2;
        } else if (t.type == Tok::Variable && select && depth == 0) {
            const int n = significantAfter(i);
            if (n < to && toks[n].type == Tok::Op && sql::text(text, toks[n]) == u"=") return 2;
        } else if (t.type == Tok::Word && depth == 0) {
            if (word(t, u"SET") && update && !sawSet) {
                sawSet = true;
            } else if (word(t, u"GO") && t.lineStart && t.lineEnd) {
                return 2;
            } else if ((word(t, u"SELECT") && !insert && !with) || word(t, u"DECLARE") || word(t, u"IF") ||
                       word(t, u"PRINT") || word(t, u"EXEC") || word(t, u"EXECUTE") || word(t, u"SET") ||
                       word(t, u"BEGIN") || word(t, u"RETURN") || word(t, u"INSERT") || word(t, u"UPDATE") ||
                       (word(t, u"DELETE") && !del)) {
                // a second statement (SELECT after a UNION continues the first)
                int p = i - 1;
                while (p > first && (toks[p].type == Tok::Space || toks[p].type == Tok::Comment)) --p;
                const bool afterSetOperator = word(toks[p], u"UNION") || word(toks[p], u"ALL") ||
                                              word(toks[p], u"EXCEPT") || word(toks[p], u"INTERSECT");
                if (!(word(t, u"SELECT") && afterSetOperator)) return 2;
            }
        }
    }
    return isOnePlainStatement(*this, text, std::vector<Token>(toks, toks + to)) ? 1 : 2;
}

StmtRef Database::prepareIfSimple(const QString& text) {
    return providerErrors(*this, [&] {
        const TextKey key(text);
        if (StmtRef hit = cachedStatement(key); hit && hit.stmt()->oneStatement) return hit;
        TokenRoom room;
        const int count = tokenizeInto(text, m_params.dialect, room.tokens());
        const Token* tokens = room.tokens().data();
        const CommandText read{key, tokens, count, nextSignificant(room.tokens(), 0, count)};
        if (classify(read) != 1) return StmtRef();
        return prepareStatement(key, true, Keep::Always, &read);
    });
}

namespace {

// A literal of a one-row INSERT ... VALUES that the statement takes as a
// bound value instead: an integer, a decimal number or a text.
struct Literal {
    enum Kind : uint8_t { Integer, Decimal, Text } kind;
    bool negative;       // a number after "-"
    int start;           // of the "-" or the literal
    const Token* token;  // the literal
};

// Is the Number token a plain decimal: digits, or digits "." digits?
bool plainDecimal(QStringView number, bool& fraction) {
    fraction = false;
    bool digitBefore = false, digitAfter = false;
    for (QChar c : number) {
        if (c == u'.') {
            if (fraction || !digitBefore) return false;
            fraction = true;
        } else if (c >= u'0' && c <= u'9') {
            (fraction ? digitAfter : digitBefore) = true;
        } else {
            return false;
        }
    }
    return digitBefore && (!fraction || digitAfter);
}

// Tokens [first, count) of `text` as "INSERT ... VALUES (v, ...)" of one row whose values are numbers, texts
// and NULL only (a number may have a "-"), with nothing before VALUES that
// is a literal or a parameter: the text with each number (with its sign) and
// text as "?"
// (the statement it gives is the one a command of that text gets), and those
// literals in order.
// A text that begins with a digit may be a date, which the translation
// writes into a date column as its day number: such a statement is left as
// it is.
bool valuesTemplate(const QString& text, const Token* t, int first, int count, QString& shape,
                    std::vector<Literal>& literals) {
    if (!isWord(text, t[first], u"INSERT")) return false;
    const auto next = [&](int i) {
        while (i < count && (t[i].type == Tok::Space || t[i].type == Tok::Comment)) ++i;
        return i;
    };
    int values = first + 1;
    for (; values < count && !isWord(text, t[values], u"VALUES"); ++values) {
        switch (t[values].type) {
        case Tok::String:
        case Tok::NString:
        case Tok::Number:
        case Tok::Hex:
        case Tok::Date:
        case Tok::Guid:
        case Tok::Param:
        case Tok::NamedParam:
        case Tok::Variable:
        case Tok::SysVar:
        case Tok::Semicolon: return false;
        default: break;
        }
    }
    int i = next(values + 1);
    if (i >= count || t[i].type != Tok::LParen) return false;
    literals.clear();
    for (i = next(i + 1);; i = next(i + 1)) {
        const int start = i < count ? t[i].start : 0;
        const bool negative = i < count && t[i].type == Tok::Op && t[i].len == 1 && text[t[i].start] == u'-';
        if (negative) i = next(i + 1);
        if (i >= count) return false;
        const Token& v = t[i];
        bool fraction = false;
        if (v.type == Tok::Number && plainDecimal(sql::text(text, v), fraction)) {
            literals.push_back({fraction ? Literal::Decimal : Literal::Integer, negative, start, &v});
        } else if (negative) {
            return false;
        } else if (v.type == Tok::String || v.type == Tok::NString) {
            const QStringView inner = sql::text(text, v).mid(v.type == Tok::NString ? 2 : 1).trimmed();
            if (!inner.isEmpty() && inner.front().isDigit()) return false;
            literals.push_back({Literal::Text, false, start, &v});
        } else if (!isWord(text, v, u"NULL")) {
            return false;
        }
        i = next(i + 1);
        if (i < count && t[i].type == Tok::Comma) continue;
        if (i >= count || t[i].type != Tok::RParen) return false;
        break;
    }
    const int end = t[i].start + t[i].len;  // of the closing parenthesis
    for (i = next(i + 1); i < count; i = next(i + 1))
        if (t[i].type != Tok::Semicolon) return false;
    if (literals.empty()) return false;
    shape.clear();
    shape.reserve(end - t[first].start);
    int from = t[first].start;
    for (const Literal& l : literals) {
        shape += QStringView(text).mid(from, l.start - from);
        shape += u'?';
        from = l.token->start + l.token->len;
    }
    shape += QStringView(text).mid(from, end - from);
    return true;
}

}  // namespace

// SQLite's reading of a number's text is the one its parser gives the same
// literal: a value bound in its place is the very same double.
bool Database::realOf(QStringView number, double& value) {
    if (!m_realOf && sqlite3_prepare_v3(m_db, "SELECT CAST(?1 AS REAL)", -1, SQLITE_PREPARE_PERSISTENT, &m_realOf,
                                        nullptr) != SQLITE_OK) {
        sqlite3_finalize(m_realOf);
        m_realOf = nullptr;
        return false;
    }
    const bool read = bindText(m_realOf, 1, number) == SQLITE_OK && sqlite3_step(m_realOf) == SQLITE_ROW;
    if (read) value = sqlite3_column_double(m_realOf, 0);
    sqlite3_reset(m_realOf);
    sqlite3_clear_bindings(m_realOf);
    return read;
}

StmtRef Database::prepareBoundValues(const QString& text, const Token* tokens, int from, int to) {
    QString shape;
    std::vector<Literal> literals;
    literals.reserve(16);
    while (from < to && (tokens[from].type == Tok::Space || tokens[from].type == Tok::Comment)) ++from;
    if (from >= to || !valuesTemplate(text, tokens, from, to, shape, literals)) return StmtRef();
    StmtRef s;
    try {
        s = prepareStatement(TextKey(shape), true, Keep::Repeated);
    } catch (const kv::ComError&) {
        m_session.error = 0;
        return StmtRef();
    }
    sqlite3_stmt* st = s.get();
    if (sqlite3_bind_parameter_count(st) != int(literals.size()) || !s.stmt()->aliases.isEmpty()) return StmtRef();
    for (int k = 0; k < int(literals.size()); ++k) {
        const Literal& literal = literals[size_t(k)];
        const Token& v = *literal.token;
        const QStringView written = sql::text(text, v);
        if (sqlite3_bind_parameter_name(st, k + 1)) return StmtRef();
        int rc = SQLITE_OK;
        switch (literal.kind) {
        case Literal::Integer: {
            bool fits = false;
            const qint64 n = written.toLongLong(&fits);
            if (!fits) return StmtRef();  // SQLite reads it as a double
            rc = sqlite3_bind_int64(st, k + 1, literal.negative ? -n : n);
            break;
        }
        case Literal::Decimal: {
            double d = 0;
            if (!realOf(written, d)) return StmtRef();
            rc = sqlite3_bind_double(st, k + 1, literal.negative ? -d : d);
            break;
        }
        case Literal::Text: {
            const QStringView quoted = written.mid(v.type == Tok::NString ? 1 : 0);
            const QStringView inner = quoted.mid(1, quoted.size() - 2);
            rc = inner.contains(u'\'') ? bindText(st, k + 1, stringValue(text, v)) : bindText(st, k + 1, inner);
            break;
        }
        }
        if (rc != SQLITE_OK) return StmtRef();
    }
    return s;
}

ExecResult Database::executeText(const QString& text, std::vector<ParamValue>& params, bool wantRows) {
    const TextKey key(text);
    // a text run before as one statement: its statement at once
    if (StmtRef hit = cachedStatement(key)) {
        if (hit.stmt()->oneStatement) return runPrepared(std::move(hit), params, wantRows);
    }
    TokenRoom room;
    const int count = tokenizeInto(text, m_params.dialect, room.tokens());
    const CommandText read{key, room.tokens().data(), count, nextSignificant(room.tokens(), 0, count)};
    if (classify(read) != 1)
        return runBatch(*this, text, std::vector<Token>(read.tokens, read.tokens + count), params, wantRows);
    if (StmtRef shaped = prepareBoundValues(text, read.tokens, read.first, read.count))
        return runPrepared(std::move(shaped), params, wantRows, true);
    return runPrepared(prepareStatement(key, true, Keep::Repeated, &read), params, wantRows);
}

ExecResult Database::execute(const QString& text, int commandType, std::vector<ParamValue>& params, bool wantRows) {
    const CommandClock clock(*this);
    startCommand();
    return providerErrors(*this, [&] { return executeCommand(text, commandType, params, wantRows); });
}

ExecResult Database::executeCommand(const QString& text, int commandType, std::vector<ParamValue>& params,
                                    bool wantRows) {
    switch (commandType) {
    case adCmdStoredProc:
        return callProcedure(*this, text, params, false, wantRows);
    case adCmdTable:
    case adCmdTableDirect: {
        QString name = text.trimmed();
        if (name.startsWith(u'[') && name.endsWith(u']')) name = name.mid(1, name.size() - 2);
        return runSimple(QStringLiteral("SELECT * FROM ") + quoteName(name), params, wantRows);
    }
    default:
        break;
    }
    if (commandType == adCmdUnknown || commandType == adCmdUnspecified) {
        // a bare name: a procedure, or a table
        const QString t = text.trimmed();
        bool bare = !t.isEmpty();
        for (QChar c : t)
            if (!(c.isLetterOrNumber() || c == u'_' || c == u'[' || c == u']' || c == u'.')) {
                bare = false;
                break;
            }
        static const QSet<QString> keywords = {QStringLiteral("COMMIT"), QStringLiteral("ROLLBACK"),
                                               QStringLiteral("BEGIN"), QStringLiteral("RETURN")};
        if (bare && !keywords.contains(t.toUpper())) {
            ProcInfo info;
            QString name = t;
            name.remove(u'[').remove(u']');
            if (name.startsWith(QLatin1String("dbo."), Qt::CaseInsensitive)) name = name.mid(4);
            if ((m_params.server && namesSystemProcedure(name)) || findProcedure(name, info))
                return callProcedure(*this, name, params, false, wantRows);
            if (auto system = runSystemProcedure(*this, name, params, false)) return std::move(*system);
            return runSimple(QStringLiteral("SELECT * FROM ") + quoteName(name), params, wantRows);
        }
    }
    return executeText(text, params, wantRows);
}

// ---------------------------------------------------------------- transactions

int Database::begin() {
    if (m_level == 0) {
        int rc = sqlite3_exec(m_db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
        if ((rc & 0xff) == SQLITE_BUSY && readersReadRest())
            rc = sqlite3_exec(m_db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
        if (rc != SQLITE_OK) raiseSqlite(rc);
    } else {
        exec(QStringLiteral("SAVEPOINT kv_level_%1").arg(m_level + 1));
    }
    m_session.trancount = ++m_level;
    return m_level;
}

void Database::commit() {
    if (m_level == 0)
        raise(err::NoTransaction, QStringLiteral("No transaction is active."), 0, QStringLiteral("25000"));
    if (m_level <= m_floor)
        raise(err::NoTransaction,
              QStringLiteral("The COMMIT TRANSACTION request has no corresponding BEGIN TRANSACTION."), 3902,
              QStringLiteral("25000"));
    if (m_level == 1) {
        if (sqlite3_get_autocommit(m_db)) {
            // The engine rolled the transaction back after a failure (out of
            // memory, I/O): nothing of it was written, and that is no success.
            m_session.trancount = m_level = 0;
            raise(err::E_FAIL,
                  QStringLiteral("The transaction was rolled back after an earlier error; nothing of it was saved."), 0,
                  QStringLiteral("40000"));
        }
        int rc = sqlite3_exec(m_db, "COMMIT", nullptr, nullptr, nullptr);
        if (rc != SQLITE_OK) raiseSqlite(rc);
    } else {
        exec(QStringLiteral("RELEASE kv_level_%1").arg(m_level));
    }
    m_session.trancount = --m_level;
}

void Database::rollback() {
    if (m_level == 0)
        raise(err::NoTransaction, QStringLiteral("No transaction is active."), 0, QStringLiteral("25000"));
    if (m_level <= m_floor) {
        // the caller's transaction ends here: all of it goes, and the
        // statements after this one must not run without it
        sqlite3_exec(m_db, "ROLLBACK", nullptr, nullptr, nullptr);
        m_session.trancount = m_level = 0;
        clearCache();
        raise(err::NoTransaction,
              QStringLiteral("The ROLLBACK TRANSACTION request ended the transaction the batch runs in; the whole "
                             "transaction was rolled back and the batch has been aborted."),
              3903, QStringLiteral("25000"));
    }
    if (m_level == 1) {
        sqlite3_exec(m_db, "ROLLBACK", nullptr, nullptr, nullptr);
    } else {
        exec(QStringLiteral("ROLLBACK TO kv_level_%1; RELEASE kv_level_%1").arg(m_level));
    }
    m_session.trancount = --m_level;
    clearCache();  // statements may hold state of the undone work
}

// ---------------------------------------------------------------- catalogue tables

void Database::ensureCatalogTables() {
    const InternalWork internal;
    exec(QStringLiteral(
        "CREATE TABLE IF NOT EXISTS __kv_procedures (name TEXT PRIMARY KEY COLLATE KVTEXT, text TEXT NOT NULL, "
        "created REAL, modified REAL);"
        "CREATE TABLE IF NOT EXISTS __kv_views (name TEXT PRIMARY KEY COLLATE KVTEXT, text TEXT NOT NULL, "
        "created REAL, modified REAL);"));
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

bool Database::findProcedure(const QString& name, ProcInfo& info) {
    const InternalWork internal;  // the texts are no statement's (SQLite may prepare the query again on a step)
    // prepared on the first call that finds the table, kept for the connection
    if (!m_findProcedure &&
        sqlite3_prepare_v3(m_db, "SELECT name, text, created, modified FROM main.__kv_procedures WHERE name = ? COLLATE NOCASE",
                           -1, SQLITE_PREPARE_PERSISTENT, &m_findProcedure, nullptr) != SQLITE_OK) {
        sqlite3_finalize(m_findProcedure);
        m_findProcedure = nullptr;
        // no catalogue table yet: no procedure; anything else is the engine's error
        if (sqlite3_errcode(m_db) == SQLITE_ERROR) return false;
        raiseSqlite(sqlite3_errcode(m_db));
    }
    sqlite3_stmt* st = m_findProcedure;
    const auto reset = qScopeGuard([st] {  // after an error's message is read
        sqlite3_reset(st);
        sqlite3_clear_bindings(st);
    });
    if (const int bound = sqlite3_bind_text16(st, 1, name.utf16(), int(name.size() * 2), SQLITE_TRANSIENT);
        bound != SQLITE_OK)
        raiseSqlite(bound);
    bool found = false;
    const int rc = sqlite3_step(st);
    if (rc != SQLITE_ROW && rc != SQLITE_DONE) raiseSqlite(rc);
    if (rc == SQLITE_ROW) {
        info.name = QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)));
        info.text = QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st, 1)));
        info.created = sqlite3_column_double(st, 2);
        info.modified = sqlite3_column_double(st, 3);
        found = true;
    }
    return found;
}

namespace {
QVector<Database::ProcInfo> listTexts(sqlite3* db, const char* sql) {
    QVector<Database::ProcInfo> out;
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db, sql, -1, &st, nullptr) == SQLITE_OK) {
        while (sqlite3_step(st) == SQLITE_ROW) {
            Database::ProcInfo p;
            p.name = QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)));
            p.text = QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st, 1)));
            p.created = sqlite3_column_double(st, 2);
            p.modified = sqlite3_column_double(st, 3);
            out.append(p);
        }
    }
    sqlite3_finalize(st);
    return out;
}
}  // namespace

QVector<Database::ProcInfo> Database::procedures() {
    const InternalWork internal;
    return listTexts(m_db, "SELECT name, text, created, modified FROM main.__kv_procedures ORDER BY name");
}

QVector<Database::ProcInfo> Database::views() {
    const InternalWork internal;
    QVector<ProcInfo> out = listTexts(
        m_db,
        "SELECT m.name, COALESCE(v.text, substr(m.sql, instr(upper(m.sql), ' AS ') + 4)), COALESCE(v.created, 0), "
        "COALESCE(v.modified, 0) FROM main.sqlite_master m LEFT JOIN main.__kv_views v ON v.name = m.name COLLATE NOCASE "
        "WHERE m.type = 'view' ORDER BY m.name");
    if (out.isEmpty()) {
        // without the layer's text table
        out = listTexts(m_db,
                        "SELECT name, substr(sql, instr(upper(sql), ' AS ') + 4), 0, 0 FROM main.sqlite_master "
                        "WHERE type = 'view' ORDER BY name");
    }
    return out;
}

void Database::saveProcedure(const QString& name, const QString& text, bool replace) {
    // the name of a system procedure of the server is taken
    if (m_params.server && namesSystemProcedure(name))
        raise(err::ErrorsInCommand, QStringLiteral("There is already an object named '%1' in the database.").arg(name),
              2714, QStringLiteral("42S01"));
    const InternalWork internal;
    ensureCatalogTables();
    const double now = kv::dayNumber(QDateTime::currentDateTime());
    ProcInfo old;
    const bool exists = findProcedure(name, old);
    if (exists && !replace)
        raise(err::ErrorsInCommand, QStringLiteral("There is already an object named '%1' in the database.").arg(name),
              2714, QStringLiteral("42S01"));
    sqlite3_stmt* st = prepareOrRaise(
        "INSERT OR REPLACE INTO main.__kv_procedures (name, text, created, modified) VALUES (?, ?, ?, ?)");
    const QByteArray n = name.toUtf8(), t = text.toUtf8();
    bindOrRaise(st, sqlite3_bind_text(st, 1, n.constData(), int(n.size()), SQLITE_TRANSIENT));
    bindOrRaise(st, sqlite3_bind_text(st, 2, t.constData(), int(t.size()), SQLITE_TRANSIENT));
    bindOrRaise(st, sqlite3_bind_double(st, 3, exists ? old.created : now));
    bindOrRaise(st, sqlite3_bind_double(st, 4, now));
    int rc = sqlite3_step(st);
    sqlite3_finalize(st);
    if (rc != SQLITE_DONE) raiseSqlite(rc);
}

bool Database::dropProcedure(const QString& name) {
    const InternalWork internal;
    ProcInfo info;
    if (!findProcedure(name, info)) return false;
    sqlite3_stmt* st = prepareOrRaise("DELETE FROM main.__kv_procedures WHERE name = ? COLLATE NOCASE");
    const QByteArray n = name.toUtf8();
    bindOrRaise(st, sqlite3_bind_text(st, 1, n.constData(), int(n.size()), SQLITE_TRANSIENT));
    int rc = sqlite3_step(st);
    sqlite3_finalize(st);
    if (rc != SQLITE_DONE) raiseSqlite(rc);
    return true;
}

void Database::saveViewText(const QString& name, const QString& text) {
    const InternalWork internal;
    ensureCatalogTables();
    const double now = kv::dayNumber(QDateTime::currentDateTime());
    sqlite3_stmt* st = prepareOrRaise(
        "INSERT INTO main.__kv_views (name, text, created, modified) VALUES (?1, ?2, ?3, ?3) "
        "ON CONFLICT(name) DO UPDATE SET text = excluded.text, modified = excluded.modified");
    const QByteArray n = name.toUtf8(), t = text.toUtf8();
    bindOrRaise(st, sqlite3_bind_text(st, 1, n.constData(), int(n.size()), SQLITE_TRANSIENT));
    bindOrRaise(st, sqlite3_bind_text(st, 2, t.constData(), int(t.size()), SQLITE_TRANSIENT));
    bindOrRaise(st, sqlite3_bind_double(st, 3, now));
    int rc = sqlite3_step(st);
    sqlite3_finalize(st);
    if (rc != SQLITE_DONE) raiseSqlite(rc);
}

void Database::dropViewText(const QString& name) {
    const InternalWork internal;
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(m_db, "DELETE FROM main.__kv_views WHERE name = ? COLLATE NOCASE", -1, &st, nullptr) ==
        SQLITE_OK) {
        const QByteArray n = name.toUtf8();
        sqlite3_bind_text(st, 1, n.constData(), int(n.size()), SQLITE_TRANSIENT);
        sqlite3_step(st);
    }
    sqlite3_finalize(st);
}

QVector<Database::LinkInfo> Database::links() {
    QVector<LinkInfo> out;
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(m_db, "SELECT name, datasource, remote FROM main.__kv_links ORDER BY name", -1, &st,
                           nullptr) == SQLITE_OK) {
        while (sqlite3_step(st) == SQLITE_ROW) {
            LinkInfo l;
            l.name = QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)));
            l.datasource = QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st, 1)));
            l.remote = QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st, 2)));
            out.append(l);
        }
    }
    sqlite3_finalize(st);
    return out;
}

void Database::saveLink(const LinkInfo& link) {
    if (isServerFile(link.datasource)) throw refusedServerFile(m_params.providerName, link.datasource);
    // the data file must hold the remote table
    {
        sqlite3* other = nullptr;
        bool found = false;
        if (QFileInfo::exists(link.datasource) &&
            sqlite3_open_v2(link.datasource.toUtf8().constData(), &other, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
            sqlite3_stmt* st = nullptr;
            if (sqlite3_prepare_v2(other, "SELECT 1 FROM sqlite_master WHERE type IN ('table','view') AND name = ? COLLATE NOCASE",
                                   -1, &st, nullptr) == SQLITE_OK) {
                const QByteArray r = link.remote.toUtf8();
                sqlite3_bind_text(st, 1, r.constData(), int(r.size()), SQLITE_TRANSIENT);
                found = sqlite3_step(st) == SQLITE_ROW;
            }
            sqlite3_finalize(st);
        }
        sqlite3_close_v2(other);
        if (!found)
            raise(err::NoSuchTable,
                  QStringLiteral("The table '%1' cannot be found in '%2'.").arg(link.remote, link.datasource), 0,
                  QStringLiteral("42S02"));
    }
    const InternalWork internal;
    exec(
        QStringLiteral("CREATE TABLE IF NOT EXISTS __kv_links (name TEXT PRIMARY KEY COLLATE KVTEXT, "
                       "datasource TEXT NOT NULL, remote TEXT NOT NULL)"));
    exec(QStringLiteral("INSERT OR REPLACE INTO __kv_links (name, datasource, remote) VALUES (%1, %2, %3)")
             .arg(quoteString(link.name), quoteString(link.datasource), quoteString(link.remote)));
    attachLinks();
}

void Database::dropLink(const QString& name) {
    const InternalWork internal;
    exec(QStringLiteral("DELETE FROM __kv_links WHERE name = %1").arg(quoteString(name)));
    attachLinks();
}

void Database::attachLinks() {
    const InternalWork internal;
    // detach what an earlier call attached, drop the temp views
    for (int i = 1; i <= m_linkCount; ++i)
        sqlite3_exec(m_db, QStringLiteral("DETACH DATABASE link%1").arg(i).toUtf8().constData(), nullptr, nullptr, nullptr);
    m_linkCount = 0;
    clearCache();
    const auto all = links();
    QHash<QString, int> attached;
    for (const LinkInfo& l : all) {
        const QString key = QFileInfo(l.datasource).absoluteFilePath();
        sqlite3_exec(m_db, QStringLiteral("DROP VIEW IF EXISTS temp.%1").arg(quoteName(l.name)).toUtf8().constData(),
                     nullptr, nullptr, nullptr);
        if (!QFileInfo::exists(l.datasource) || isServerFile(l.datasource)) continue;
        int n = attached.value(key);
        if (!n) {
            if (m_linkCount >= 8) continue;
            n = m_linkCount + 1;
            int rc = sqlite3_exec(m_db,
                                  QStringLiteral("ATTACH DATABASE %1 AS link%2").arg(quoteString(l.datasource)).arg(n)
                                      .toUtf8().constData(),
                                  nullptr, nullptr, nullptr);
            if (rc != SQLITE_OK) continue;
            m_linkCount = n;
            attached.insert(key, n);
        }
        if (l.name.compare(l.remote, Qt::CaseInsensitive) != 0)
            sqlite3_exec(m_db,
                         QStringLiteral("CREATE TEMP VIEW %1 AS SELECT * FROM link%2.%3")
                             .arg(quoteName(l.name)).arg(n).arg(quoteName(l.remote))
                             .toUtf8().constData(),
                         nullptr, nullptr, nullptr);
    }
}

}  // namespace sql

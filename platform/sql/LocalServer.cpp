// The local server: its object per folder, its start, master and msdb.
//
// One LocalServer object per server folder while anything holds it; each new
// object opens master (msdb only when it is needed) and starts the server.
// What a start does is remembered per folder for the process: the line
// "Server started." once; the catalogue set-up and upgrade (one write
// transaction) once, and again when master or msdb is another file (device,
// inode) or master's schema cookie moved since (another build, a dropped
// table); temporary copies listed in master are removed at every start, the
// folder swept for unlisted ones once and whenever the list held any. So a
// later open of a current catalogue writes nothing to it. master and msdb
// keep their emptied WAL files when the server's connection closes
// (SQLITE_FCNTL_PERSIST_WAL, limit 1 MiB).

#include "platform/sql/LocalServer.h"

#include "platform/sql/LocalServer_p.h"

#include "platform/object/Variant.h"
#include "platform/sql/DbError.h"
#include "platform/sql/Passwords.h"

#include <QDateTime>
#include <QDir>
#include <QHash>

#include <sys/stat.h>

#include <cerrno>
#include <map>

namespace sql {

using namespace serverimpl;

// The catalogue files of a server as one start found them: which files
// (device and inode), master at which schema cookie. Set-up that finds the
// same files, master at the same cookie, has nothing to add or upgrade.
struct CatalogueStamp {
    dev_t masterDevice = 0;
    ino_t masterInode = 0;
    int masterSchema = -1;
    dev_t msdbDevice = 0;
    ino_t msdbInode = 0;
    bool operator==(const CatalogueStamp&) const = default;
};

namespace {

std::recursive_mutex g_mutex;
QString g_root;
std::map<QString, std::weak_ptr<LocalServer>>& servers() {
    static std::map<QString, std::weak_ptr<LocalServer>> m;
    return m;
}

const char* const kSource = "SQLOLEDB.1";

// What this process did when a server started in it (by folder): the start
// logged, the folder swept for unlisted temporary copies, the catalogues set
// up as the stamp found them.
struct StartSeen {
    bool logged = false;
    bool folderSwept = false;
    std::optional<CatalogueStamp> setUp;
};

QHash<QString, StartSeen>& startsSeen() {
    static QHash<QString, StartSeen> s;
    return s;
}

QString canonicalName(const QString& serverName) {
    QString n = serverName.trimmed().toLower();
    if (n.isEmpty() || n == QLatin1String(".") || n == QLatin1String("(local)") || n == QLatin1String("localhost") ||
        n == QLatin1String("127.0.0.1"))
        return QStringLiteral("local");
    QString out;
    for (QChar c : n) out += (c.isLetterOrNumber() || c == u'-' || c == u'_' || c == u'.') ? c : QChar(u'_');
    while (out.startsWith(u'.')) out.remove(0, 1);
    return out.isEmpty() ? QStringLiteral("local") : out;
}

[[noreturn]] void noServer() {
    fail(err::E_FAIL, QStringLiteral("[DBNETLIB][ConnectionOpen (Connect()).]SQL Server does not exist or access denied."),
         17, QStringLiteral("08001"));
}

// A folder only its owner may enter (the folders above it as they come).
void makePrivateFolder(const QString& folder) {
    const QString parent = QFileInfo(folder).absolutePath();
    if (!QDir().mkpath(parent) || (::mkdir(QFile::encodeName(folder).constData(), 0700) != 0 && errno != EEXIST))
        fail(err::E_FAIL, QStringLiteral("The server folder '%1' cannot be created.").arg(folder));
}

// Login ids: a random one per SQL login; the operating-system user that
// integrated security maps to has one made of its user name.
const char* const kNewSid = "lower(hex(randomblob(16)))";

// Salts and hashes live in "__kv_logins", server roles in "sysserverroles",
// neither of which connections read; "syslogins" is a table that each
// server connection computes (Database::loginRows: a login without sysadmin
// or securityadmin sees its own row, nobody a password). Older master files
// kept the hashes in a table "syslogins", later ones had a view of that name
// over the hidden tables.
void upgradeLoginTable(Conn& ms) {
    QString type;
    {
        Query q(ms.db(), "SELECT type FROM sqlite_master WHERE name = 'syslogins'");
        if (q.next()) type = q.text(0);
    }
    if (type == QLatin1String("table"))
        ms.exec("INSERT OR IGNORE INTO __kv_logins (name, type, salt, hash, iterations, dbname, createdate) "
                "SELECT name, type, salt, hash, iterations, dbname, createdate FROM syslogins; DROP TABLE syslogins;");
    else if (type == QLatin1String("view")) ms.exec("DROP VIEW syslogins");
    // the layer's own catalogue tables, so that read-only connections find them
    ms.exec(
        "CREATE TABLE IF NOT EXISTS __kv_procedures (name TEXT PRIMARY KEY COLLATE KVTEXT, text TEXT NOT NULL, "
        "created REAL, modified REAL);"
        "CREATE TABLE IF NOT EXISTS __kv_views (name TEXT PRIMARY KEY COLLATE KVTEXT, text TEXT NOT NULL, "
        "created REAL, modified REAL);");
}

}  // namespace

namespace serverimpl {

[[noreturn]] void fail(int32_t number, const QString& text, int native, const QString& state) {
    throw DbError(number, QString::fromLatin1(kSource), text, native, state);
}

// A failure of the engine on the server's own files: out of memory as the
// runtime's error 7, anything else as the provider's failure.
[[noreturn]] void failEngine(int rc, const QString& text) {
    switch (rc & 0xff) {
    case SQLITE_NOMEM: fail(kv::rt::OutOfMemory, QStringLiteral("Out of memory"), rc, QStringLiteral("HY001"));
    case SQLITE_CONSTRAINT: fail(err::IntegrityViolation, text, rc);
    default: fail(err::E_FAIL, text, rc);
    }
}

double now() { return kv::dayNumber(QDateTime::currentDateTime()); }

// A folder's path with its links resolved; empty when there is no such folder.
QString realFolder(const QString& folder) {
    const QFileInfo info(folder);
    return info.isDir() ? info.canonicalFilePath() : QString();
}

bool hasColumn(sqlite3* db, const char* table, const char* column) {
    Query q(db, "SELECT 1 FROM pragma_table_info(?) WHERE name = ?");
    q.bind(1, QString::fromLatin1(table)).bind(2, QString::fromLatin1(column));
    return q.next();
}

bool writable(const QString& file) {
    const QFileInfo info(file);
    return info.isWritable() && kv::folderWritable(info);
}

}  // namespace serverimpl

LocalServer::LocalServer(QString name, QString folder)
    : m_name(std::move(name)), m_folder(std::move(folder)), m_impl(std::make_unique<Impl>()) {
    m_impl->sessions = sessionsOf(m_folder);
}

LocalServer::~LocalServer() = default;

QString LocalServer::rootFolder() {
    std::lock_guard<std::recursive_mutex> g(g_mutex);
    if (!g_root.isEmpty()) return g_root;
    const QByteArray env = qgetenv("KV_SERVER_ROOT");
    if (!env.isEmpty()) return QString::fromLocal8Bit(env);
    QString base = QString::fromLocal8Bit(qgetenv("XDG_DATA_HOME"));
    if (base.isEmpty()) base = QDir::homePath() + QStringLiteral("/.local/share");
    return base + QStringLiteral("/kvcomponents/servers");
}

void LocalServer::setRootFolder(const QString& folder) {
    std::lock_guard<std::recursive_mutex> g(g_mutex);
    g_root = folder;
}

QString LocalServer::folderFor(const QString& serverName) { return rootFolder() + u'/' + canonicalName(serverName); }

bool LocalServer::exists(const QString& serverName) {
    return QFileInfo::exists(folderFor(serverName) + QStringLiteral("/master.sqlite"));
}

std::shared_ptr<LocalServer> LocalServer::open(const QString& serverName) {
    const QString folder = QFileInfo(folderFor(serverName)).absoluteFilePath();
    std::lock_guard<std::recursive_mutex> g(g_mutex);
    auto& m = servers();
    auto it = m.find(folder);
    if (it != m.end())
        if (auto s = it->second.lock()) return s;
    if (!QFileInfo::exists(folder + QStringLiteral("/master.sqlite"))) noServer();
    std::shared_ptr<LocalServer> s(new LocalServer(serverName.trimmed().isEmpty() ? QStringLiteral("(local)") : serverName.trimmed(), folder));
    s->connectFiles(false);
    StartSeen& seen = startsSeen()[folder];
    // the catalogues are set up once in a process, and again when their files
    // or master's schema changed since (another build, a replaced file)
    if (!seen.setUp || *seen.setUp != s->catalogueStamp()) {
        seen.setUp.reset();
        if (s->initialise(QString(), QString(), false)) seen.setUp = s->catalogueStamp();
    }
    // no backup or restore of this process works while no object of the
    // server lives: what one of a killed process left goes now
    s->removeLeftovers(!seen.folderSwept);
    if (!s->m_impl->readOnly) seen.folderSwept = true;
    // a server starts once in a process: its log records that without beginning anew
    if (!seen.logged) {
        seen.logged = true;
        s->log(QStringLiteral("Server"), QStringLiteral("Server started."));
    }
    m[folder] = s;
    return s;
}

std::shared_ptr<LocalServer> LocalServer::create(const QString& serverName, const QString& adminUser,
                                                 const QString& adminPassword) {
    if (!adminUser.trimmed().isEmpty() && adminPassword.isEmpty())
        fail(err::E_FAIL, QStringLiteral("The administrator login '%1' needs a password.").arg(adminUser), 15118);
    // a SQL login's name: at most 128 characters, no backslash
    if (adminUser.trimmed().size() > kMaxNameLength || adminUser.contains(u'\\'))
        fail(err::E_FAIL,
             QStringLiteral("'%1' is not a valid name because it contains invalid characters.")
                 .arg(adminUser.left(kMaxNameLength)),
             15006);
    const QString folder = QFileInfo(folderFor(serverName)).absoluteFilePath();
    std::lock_guard<std::recursive_mutex> g(g_mutex);
    if (QFileInfo::exists(folder + QStringLiteral("/master.sqlite")))
        fail(err::E_FAIL, QStringLiteral("The server '%1' already exists.").arg(serverName));
    if (!QFileInfo::exists(rootFolder())) makePrivateFolder(rootFolder());
    makePrivateFolder(folder);
    std::shared_ptr<LocalServer> s(new LocalServer(serverName.trimmed().isEmpty() ? QStringLiteral("(local)") : serverName.trimmed(), folder));
    s->connectFiles(true);
    s->initialise(adminUser.trimmed(), adminPassword, true);
    // a new server's start is logged, its folder holds no copies
    startsSeen()[folder] = StartSeen{true, true, s->catalogueStamp()};
    servers()[folder] = s;
    return s;
}

std::shared_ptr<LocalServer> LocalServer::create(const QString& serverName) {
    return create(serverName, QString::fromLocal8Bit(qgetenv("KV_SERVER_ADMIN_USER")),
                  QString::fromLocal8Bit(qgetenv("KV_SERVER_ADMIN_PASSWORD")));
}

QString LocalServer::masterFile() const { return m_folder + QStringLiteral("/master.sqlite"); }
QString LocalServer::msdbFile() const { return m_folder + QStringLiteral("/msdb.sqlite"); }

void LocalServer::connectFiles(bool create) {
    m_impl->readOnly = !create && !writable(masterFile());
    m_impl->master = std::make_unique<Conn>(masterFile(), create, m_impl->readOnly);
    m_impl->msdbFile = msdbFile();
    m_impl->msdbConn.reset();
    m_impl->origin.clear();
    if (create) return;
    try {
        Query q(m_impl->master->db(), "SELECT filename FROM sysdatabases WHERE name = 'master'");
        if (q.next() && !QDir::isRelativePath(q.text(0))) {
            const QString recordedFolder = QFileInfo(q.text(0)).absolutePath();
            if (QDir::cleanPath(recordedFolder) != QDir::cleanPath(m_folder))
                m_impl->origin = QDir::cleanPath(recordedFolder);
        }
    } catch (const DbError&) {
        // a master without its table yet: set-up makes it
    }
}

// A file as master records it: by its absolute path (as sysdatabases shows
// it), one in the server's own folder under the folder's present path.
QString LocalServer::recordedPath(const QString& file) const {
    const QFileInfo at(QDir::cleanPath(QFileInfo(file).absoluteFilePath()));
    const QString folder = at.absolutePath();
    if (folder != QDir::cleanPath(m_folder) && !realFolder(folder).isEmpty() &&
        realFolder(folder) == realFolder(m_folder))
        return m_folder + u'/' + at.fileName();
    return at.absoluteFilePath();
}

// The file a recorded path names now: the server's own files are those in
// the folder that master's own row names, wherever the folder is now (a
// copy works on its own files, a moved folder keeps working; each start
// that can write records them under the folder's present path).
QString LocalServer::filePath(const QString& recorded) const {
    if (recorded.isEmpty()) return recorded;
    if (QDir::isRelativePath(recorded)) return m_folder + u'/' + recorded;
    const QFileInfo at(recorded);
    if (!m_impl->origin.isEmpty() && QDir::cleanPath(at.absolutePath()) == m_impl->origin)
        return m_folder + u'/' + at.fileName();
    return recorded;
}

std::optional<CatalogueStamp> LocalServer::catalogueStamp() const {
    if (m_impl->readOnly) return std::nullopt;  // never set up
    CatalogueStamp stamp;
    struct stat st {};
    if (::stat(QFile::encodeName(masterFile()).constData(), &st) != 0) return std::nullopt;
    stamp.masterDevice = st.st_dev;
    stamp.masterInode = st.st_ino;
    if (::stat(QFile::encodeName(msdbFile()).constData(), &st) != 0) return std::nullopt;
    stamp.msdbDevice = st.st_dev;
    stamp.msdbInode = st.st_ino;
    Query master(m_impl->master->db(), "PRAGMA schema_version");
    if (!master.next()) return std::nullopt;
    stamp.masterSchema = master.integer(0);
    return stamp;
}

bool LocalServer::initialise(const QString& adminUser, const QString& adminPassword, bool fresh) {
    if (m_impl->readOnly) return false;  // read as it is
    Conn& ms = *m_impl->master;
    ms.exec("BEGIN IMMEDIATE");
    try {
        ms.exec(
            "CREATE TABLE IF NOT EXISTS sysdatabases (name TEXT PRIMARY KEY COLLATE KVTEXT, dbid INTEGER, "
            "filename TEXT NOT NULL, status INTEGER NOT NULL DEFAULT 0, crdate DATETIME);"
            "CREATE TABLE IF NOT EXISTS __kv_logins (name TEXT PRIMARY KEY COLLATE KVTEXT, type INTEGER NOT NULL, "
            "salt BLOB, hash BLOB, iterations INTEGER, dbname TEXT, createdate DATETIME, sid TEXT);"
            "CREATE TABLE IF NOT EXISTS sysserverroles (role TEXT NOT NULL COLLATE KVTEXT, member TEXT NOT NULL "
            "COLLATE KVTEXT, "
            "PRIMARY KEY (role, member));"
            "CREATE TABLE IF NOT EXISTS sysdevices (name TEXT PRIMARY KEY COLLATE KVTEXT, type INTEGER, phyname TEXT);"
            "CREATE TABLE IF NOT EXISTS sysconfig (key TEXT PRIMARY KEY, value TEXT);"
            "CREATE TABLE IF NOT EXISTS errorlog (id INTEGER PRIMARY KEY AUTOINCREMENT, archive INTEGER NOT NULL "
            "DEFAULT 0, "
            "text TEXT, continuation INTEGER NOT NULL DEFAULT 0);"
            "CREATE TABLE IF NOT EXISTS __kv_temporaries (path TEXT PRIMARY KEY);");
        upgradeLoginTable(ms);
        // login ids and database owners came with this build
        if (!hasColumn(ms.db(), "__kv_logins", "sid")) ms.exec("ALTER TABLE __kv_logins ADD COLUMN sid TEXT");
        if (!hasColumn(ms.db(), "sysdatabases", "sid")) ms.exec("ALTER TABLE sysdatabases ADD COLUMN sid TEXT");
        if (fresh) {
            Query(ms.db(), "INSERT INTO sysconfig (key, value) VALUES ('created', ?)")
                .bind(1, QDateTime::currentDateTime().toString(Qt::ISODate))
                .run();
            Query(ms.db(),
                  "INSERT INTO sysdatabases (name, dbid, filename, status, crdate) VALUES ('master', 1, ?, 0, ?), "
                  "('msdb', 4, ?, 0, ?)")
                .bind(1, recordedPath(masterFile()))
                .bind(2, now())
                .bind(3, recordedPath(msdbFile()))
                .bind(4, now())
                .run();
            const QString& user = adminUser;
            if (!user.isEmpty()) {
                const QByteArray salt = passwords::newSalt();
                Query(ms.db(), "INSERT INTO __kv_logins (name, type, salt, hash, iterations, dbname, createdate) "
                               "VALUES (?, 2, ?, ?, ?, 'master', ?)")
                    .bind(1, user)
                    .bindBlob(2, salt)
                    .bindBlob(3, passwords::hash(adminPassword.toUtf8(), salt, passwords::kIterations))
                    .bind(4, passwords::kIterations)
                    .bind(5, now())
                    .run();
                Query(ms.db(), "INSERT INTO sysserverroles (role, member) VALUES ('sysadmin', ?)").bind(1, user).run();
            }
            Query(ms.db(), "INSERT INTO errorlog (archive, text, continuation) VALUES (0, ?, 0)")
                .bind(1, logLine(QStringLiteral("Server"), QStringLiteral("Server started.")))
                .run();
        }
        // the server's own files under the folder's present path (a copied or moved folder)
        {
            QVector<QPair<QString, QString>> recorded;  // name, path
            {
                Query q(ms.db(), "SELECT name, filename FROM sysdatabases");
                while (q.next()) recorded.append({q.text(0), q.text(1)});
            }
            for (const auto& [name, path] : recorded) {
                const QString own = recordedPath(filePath(path));
                if (own != path)
                    Query(ms.db(), "UPDATE sysdatabases SET filename = ? WHERE name = ?")
                        .bind(1, own)
                        .bind(2, name)
                        .run();
            }
        }
        ms.exec(QStringLiteral("UPDATE __kv_logins SET sid = %1 WHERE sid IS NULL")
                    .arg(QLatin1String(kNewSid))
                    .toUtf8()
                    .constData());
        ms.exec("COMMIT");
    } catch (...) {
        sqlite3_exec(ms.db(), "ROLLBACK", nullptr, nullptr, nullptr);
        throw;
    }
    m_impl->msdb().exec(
        "CREATE TABLE IF NOT EXISTS backupset (backup_set_id INTEGER PRIMARY KEY AUTOINCREMENT, "
        "database_name TEXT COLLATE KVTEXT, type CHAR(1), backup_start_date DATETIME, backup_finish_date DATETIME, "
        "device_name TEXT, physical_device_name TEXT);"
        "CREATE TABLE IF NOT EXISTS sysjobs (job_id TEXT PRIMARY KEY, name TEXT NOT NULL UNIQUE COLLATE KVTEXT, "
        "enabled BIT, description TEXT, category TEXT, owner TEXT, eventlog_level INTEGER, originating_server TEXT, "
        "date_created DATETIME);"
        "CREATE TABLE IF NOT EXISTS sysjobsteps (job_id TEXT NOT NULL, step_id INTEGER NOT NULL, step_name TEXT, "
        "subsystem TEXT, database_name TEXT, command TEXT, cmdexec_success_code INTEGER, "
        "PRIMARY KEY (job_id, step_id));"
        "CREATE TABLE IF NOT EXISTS sysjobschedules (job_id TEXT NOT NULL, schedule_id INTEGER NOT NULL, name TEXT, "
        "enabled BIT, freq_type INTEGER, freq_interval INTEGER, freq_recurrence_factor INTEGER, "
        "active_start_time INTEGER, active_start_date INTEGER, PRIMARY KEY (job_id, schedule_id));"
        "CREATE TABLE IF NOT EXISTS sysjobhistory (instance_id INTEGER PRIMARY KEY AUTOINCREMENT, "
        "job_id TEXT NOT NULL, step_id INTEGER, step_name TEXT, run_status INTEGER, message TEXT, run_date DATETIME);");
    // jobs are owned by a login id since this build; those of earlier builds
    // get the id of the login of their owner's name once, else none
    if (!hasColumn(m_impl->msdb().db(), "sysjobs", "owner_sid")) {
        Conn& msdb = m_impl->msdb();
        msdb.exec("BEGIN IMMEDIATE");
        try {
            msdb.exec("ALTER TABLE sysjobs ADD COLUMN owner_sid TEXT");
            QVector<QPair<QString, QString>> owners;  // job id, owner name
            {
                Query q(msdb.db(), "SELECT job_id, owner FROM sysjobs");
                while (q.next()) owners.append({q.text(0), q.text(1)});
            }
            for (const auto& [id, owner] : owners)
                Query(msdb.db(), "UPDATE sysjobs SET owner_sid = ? WHERE job_id = ?")
                    .bind(1, loginSid(owner))
                    .bind(2, id)
                    .run();
            msdb.exec("COMMIT");
        } catch (...) {
            sqlite3_exec(msdb.db(), "ROLLBACK", nullptr, nullptr, nullptr);
            throw;
        }
    }
    // the users of databases made by earlier builds, once
    bool adopted = false;
    {
        Query q(ms.db(), "SELECT 1 FROM sysconfig WHERE key = 'user-sids'");
        adopted = q.next();
    }
    if (!adopted) {
        for (const DatabaseInfo& d : databases()) {
            const QString n = d.name.toLower();
            if (n == QLatin1String("master") || n == QLatin1String("msdb")) continue;
            adoptEarlierUsers(d.name);
        }
        try {
            Query(ms.db(), "INSERT OR REPLACE INTO sysconfig (key, value) VALUES ('user-sids', '1')").run();
        } catch (const DbError&) {
            // a catalogue that cannot be written now: the next start maps them
            return false;
        }
    }
    // the server's mark on databases made by earlier builds, once (a file
    // that cannot be written now is marked by a later start)
    bool marked = false;
    {
        Query q(ms.db(), "SELECT 1 FROM sysconfig WHERE key = 'server-marks'");
        marked = q.next();
    }
    if (!marked) {
        bool all = true;
        for (const DatabaseInfo& d : databases()) {
            const QString n = d.name.toLower();
            if (n != QLatin1String("master") && n != QLatin1String("msdb") && QFileInfo::exists(d.file))
                all = markServerDatabaseFile(d.file) && all;
        }
        if (!all) return false;
        try {
            Query(ms.db(), "INSERT OR REPLACE INTO sysconfig (key, value) VALUES ('server-marks', '1')").run();
        } catch (const DbError&) {
            return false;
        }
    }
    return true;
}

QString LocalServer::version() const {
    std::lock_guard<std::mutex> g(m_impl->mutex);
    Query q(m_impl->master->db(), "SELECT value FROM sysconfig WHERE key = 'version'");
    if (q.next()) return q.text(0);
    return QStringLiteral("KV Local Server 1.0 (SQLite %1) on Linux").arg(QString::fromLatin1(sqlite3_libversion()));
}

void LocalServer::setVersion(const QString& text) {
    std::lock_guard<std::mutex> g(m_impl->mutex);
    Query(m_impl->master->db(), "INSERT OR REPLACE INTO sysconfig (key, value) VALUES ('version', ?)").bind(1, text).run();
}

}  // namespace sql

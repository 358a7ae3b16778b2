#include "platform/sql/LocalServer.h"

#include "platform/sql/Collation.h"

#include "platform/object/Variant.h"
#include "platform/sql/Authorizer.h"
#include "platform/sql/Database.h"
#include "platform/sql/DatabaseFiles.h"
#include "platform/sql/Passwords.h"
#include "platform/sql/ProviderCodes.h"
#include "platform/sql/SqliteFiles.h"
#include "platform/sql/Tokenizer.h"

#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMessageAuthenticationCode>
#include <QMutex>
#include <QRandomGenerator>
#include <QSaveFile>
#include <QSet>
#include <QStandardPaths>
#include <QSysInfo>
#include <QUuid>

#include <sqlite3.h>

#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <map>
#include <mutex>

namespace sql {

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

[[noreturn]] void fail(int32_t number, const QString& text, int native = 0, const QString& state = QStringLiteral("42000")) {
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

// A time in the error log: "2026-03-15 22:27:43.39" (hundredths of a second).
QString logTime(const QDateTime& at) { return at.toString(QStringLiteral("yyyy-MM-dd hh:mm:ss.zzz")).left(22); }

// The time a line of the error log begins with (an invalid one when none);
// lines of earlier builds carry more digits after the point.
QDateTime logLineTime(const QString& line) {
    QDateTime at = QDateTime::fromString(line.left(19), QStringLiteral("yyyy-MM-dd hh:mm:ss"));
    if (!at.isValid() || line.size() < 22 || line[19] != u'.') return at;
    bool ok = false;
    const int hundredths = line.mid(20, 2).toInt(&ok);
    return ok ? at.addMSecs(hundredths * 10) : at;
}

// One line of the error log: time, the part of the server that writes, text.
// The text stays one line (line breaks and other control characters are
// written as escapes, so that no name forges a line of its own), cut at the
// longest line the log keeps.
QString logLine(const QString& source, const QString& text) {
    QString line = logTime(QDateTime::currentDateTime()) + u' ' + source.leftJustified(12);
    const int limit = LocalServer::kMaxLogLine;
    const QString cut = QStringLiteral(" [cut]");
    for (const QChar c : text) {
        if (line.size() >= limit) {
            line.truncate(limit - int(cut.size()));
            return line + cut;
        }
        if (c == u'\r') line += QStringLiteral("\\r");
        else if (c == u'\n') line += QStringLiteral("\\n");
        else if (c.category() == QChar::Other_Control || c == QChar::LineSeparator || c == QChar::ParagraphSeparator)
            line += QStringLiteral("\\x%1").arg(c.unicode(), 2, 16, QChar(u'0'));
        else line += c;
    }
    if (line.size() > limit) {
        line.truncate(limit - int(cut.size()));
        line += cut;
    }
    return line;
}

// The current error log begins anew once it holds more characters than this.
constexpr qint64 kErrorLogLimit = 1 << 20;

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
    QString text(int c) const {
        const unsigned char* t = sqlite3_column_text(m_st, c);
        return t ? QString::fromUtf8(reinterpret_cast<const char*>(t)) : QString();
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

// The user this process runs as, from the system's user database (its
// number where that has no entry); never a name from the environment.
QString processUser() {
    const uid_t uid = ::geteuid();
    long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    QByteArray buffer(size > 0 ? int(size) : 16384, Qt::Uninitialized);
    struct passwd entry {};
    struct passwd* found = nullptr;
    if (::getpwuid_r(uid, &entry, buffer.data(), size_t(buffer.size()), &found) == 0 && found && found->pw_name &&
        *found->pw_name)
        return QString::fromLocal8Bit(found->pw_name);
    return QString::number(uid);
}

// Login ids: a random one per SQL login; the operating-system user that
// integrated security maps to has one made of its user name.
const char* const kNewSid = "lower(hex(randomblob(16)))";
QString osUserSid() {
    static const QString sid = QStringLiteral("os:") + processUser();
    return sid;
}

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

const char* const kRoles[] = {"sysadmin", "securityadmin", "serveradmin", "setupadmin", "processadmin",
                              "diskadmin", "dbcreator", "bulkadmin"};

}  // namespace

struct LocalServer::Impl {
    ~Impl() { sqlite3_finalize(accessQuery); }
    mutable std::mutex mutex;
    // what every opening of a database asks of master, prepared once
    sqlite3_stmt* accessQuery = nullptr;
    std::unique_ptr<Conn> master;
    std::unique_ptr<Conn> msdbConn;
    QString msdbFile;
    // msdb opens when the server first needs it (an open of a database does not)
    Conn& msdb() {
        if (!msdbConn) msdbConn = std::make_unique<Conn>(msdbFile, !readOnly && !QFileInfo::exists(msdbFile), readOnly);
        return *msdbConn;
    }
    // the catalogues could not be written when the server opened (a folder
    // of another user): the error log's lines are counted, not written,
    // until the folder can be written again
    mutable bool readOnly = false;
    mutable int unwrittenLogLines = 0;
    mutable qint64 currentLogSize = -1;           // characters of archive 0; -1 not yet counted
    // the folder that master's own row names when it is not the server's
    // (a folder of an earlier build copied or moved): its files are read
    // in the server's folder
    QString origin;
};

LocalServer::LocalServer(QString name, QString folder)
    : m_name(std::move(name)), m_folder(std::move(folder)), m_impl(std::make_unique<Impl>()) {}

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

QString LocalServer::osUser() {
    static const QString name = [] {
        QString machine = QSysInfo::machineHostName().section(u'.', 0, 0).toUpper();
        if (machine.isEmpty()) machine = QStringLiteral("LOCALHOST");
        return machine + u'\\' + processUser();
    }();
    return name;
}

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

namespace {
bool writable(const QString& file) {
    const QFileInfo info(file);
    return info.isWritable() && kv::folderWritable(info);
}
}  // namespace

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

// ---------------------------------------------------------------- databases

QVector<DatabaseInfo> LocalServer::databases() const {
    std::lock_guard<std::mutex> g(m_impl->mutex);
    QVector<DatabaseInfo> out;
    Query q(m_impl->master->db(), "SELECT name, filename, status, crdate FROM sysdatabases ORDER BY dbid, name");
    while (q.next()) out.append(DatabaseInfo{q.text(0), filePath(q.text(1)), q.integer(2), q.real(3)});
    return out;
}

std::optional<DatabaseInfo> LocalServer::database(const QString& name) const {
    std::lock_guard<std::mutex> g(m_impl->mutex);
    Query q(m_impl->master->db(), "SELECT name, filename, status, crdate FROM sysdatabases WHERE name = ? COLLATE NOCASE");
    q.bind(1, name.trimmed());
    if (!q.next()) return std::nullopt;
    return DatabaseInfo{q.text(0), filePath(q.text(1)), q.integer(2), q.real(3)};
}

namespace {
void checkDbName(const QString& name) {
    if (name.trimmed().isEmpty() || name.size() > 128 || name.contains(u'/') || name.contains(u'\\') ||
        name.contains(QChar(0)))
        fail(err::ErrorsInCommand, QStringLiteral("Invalid database name '%1'.").arg(name));
}
}  // namespace

DatabaseInfo LocalServer::createDatabase(const QString& name, const QString& file, bool anyFolder) {
    checkDbName(name);
    if (database(name)) fail(err::ErrorsInCommand, QStringLiteral("Database '%1' already exists.").arg(name), 1801);
    QString path = file;
    if (path.isEmpty()) {
        QString safe;
        for (QChar c : name) safe += (c.isLetterOrNumber() || c == u'_' || c == u'-') ? c : QChar(u'_');
        path = m_folder + u'/' + safe + QStringLiteral(".sqlite");
        for (int i = 2; QFileInfo::exists(path); ++i)
            path = m_folder + u'/' + safe + QStringLiteral("_%1.sqlite").arg(i);
    }
    NewFileRefusal refusal = NewFileRefusal::None;
    const QString real = placeNewDatabaseFile(path, anyFolder, &refusal);
    switch (refusal) {
    case NewFileRefusal::NoFolder:
        fail(err::E_FAIL,
             QStringLiteral("Directory lookup for the file \"%1\" failed with the operating system error 3(The system "
                            "cannot find the path specified.).")
                 .arg(path),
             5133);
    case NewFileRefusal::Exists: fail(err::E_FAIL, QStringLiteral("The file '%1' already exists.").arg(path), 1802);
    case NewFileRefusal::Denied:
        fail(err::E_FAIL,
             QStringLiteral("CREATE FILE encountered operating system error 5(Access is denied.) while attempting to "
                            "open or create the physical file '%1'.")
                 .arg(path),
             5123);
    case NewFileRefusal::None: break;
    }
    Database::createFile(real, true);
    {
        std::lock_guard<std::mutex> g(m_impl->mutex);
        Query(m_impl->master->db(),
              "INSERT INTO sysdatabases (name, dbid, filename, status, crdate) "
              "VALUES (?, (SELECT COALESCE(MAX(dbid), 4) + 1 FROM sysdatabases), ?, 0, ?)")
            .bind(1, name.trimmed())
            .bind(2, recordedPath(real))
            .bind(3, now())
            .run();
    }
    return *database(name);
}

namespace {
// Where a path leads: an existing file with all its links resolved; a link
// leading nowhere followed as far as it goes; a name where nothing is yet
// with its folder's links resolved.
QString resolvedPath(const QString& path) {
    QString p = QFileInfo(path).absoluteFilePath();
    for (int hops = 0; hops < 40; ++hops) {
        const QFileInfo at(p);
        if (at.exists()) return at.canonicalFilePath();
        if (!at.isSymLink()) break;
        p = at.symLinkTarget();
    }
    const QFileInfo at(QDir::cleanPath(p));
    const QString folder = realFolder(at.absolutePath());
    return folder.isEmpty() ? at.absoluteFilePath() : folder + u'/' + at.fileName();
}
}  // namespace

bool LocalServer::othersPlace(const QString& path) const {
    return !path.trimmed().isEmpty() && protectedPlace(resolvedPath(path));
}

// Places of others: the folders of the other servers beside this one (and
// the folder that holds them all), and the file of the registry store,
// where the store would write its values into a database somebody reads.
bool LocalServer::protectedPlace(const QString& realPath) const {
    const QFileInfo at(realPath);
    const QString folder = realFolder(at.absolutePath());
    const QString own = realFolder(m_folder);
    const QString servers = realFolder(QFileInfo(m_folder).absolutePath());
    if (folder != own && !servers.isEmpty() && (folder == servers || folder.startsWith(servers + u'/'))) return true;
    const QFileInfo store(kv::registryFileOfEnvironment());
    const QString storeFolder = realFolder(store.absolutePath());
    return !storeFolder.isEmpty() && folder == storeFolder &&
           (at.fileName() == store.fileName() || at.fileName().startsWith(store.fileName() + u'-'));
}

QString LocalServer::placeNewDatabaseFile(const QString& file, bool anyFolder, NewFileRefusal* refusal) const {
    const QFileInfo given(QDir::cleanPath(QFileInfo(file).absoluteFilePath()));
    const QString named = given.absolutePath();
    const QString folder = realFolder(named);
    const auto refuse = [&](NewFileRefusal why) {
        *refusal = why;
        return QString();
    };
    if (file.trimmed().isEmpty() || folder.isEmpty()) return refuse(NewFileRefusal::NoFolder);
    struct stat st {};
    // anything at that name, a link leading nowhere or a pipe too, is never replaced
    if (::lstat(QFile::encodeName(given.absoluteFilePath()).constData(), &st) == 0)
        return refuse(NewFileRefusal::Exists);
    const QString real = folder + u'/' + given.fileName();
    const bool inOwnFolder = folder == realFolder(m_folder);
    // outside the server's folder: a sysadmin's file, in a folder named as it is (no link leads elsewhere)
    if (!inOwnFolder && (!anyFolder || named != folder)) return refuse(NewFileRefusal::Denied);
    if (isCompanionFile(real) || protectedPlace(real)) return refuse(NewFileRefusal::Denied);
    *refusal = NewFileRefusal::None;
    return real;
}

namespace {
[[noreturn]] void raiseInUse(const QString& file) {
    fail(err::E_FAIL,
         QStringLiteral("Unable to open the physical file \"%1\". Operating system error 32: \"32(The process cannot "
                        "access the file because it is being used by another process.)\".")
             .arg(file),
         5120);
}
}  // namespace

// A file is attached only when it is a database file of the layer that no
// database of this server uses and no connection holds open.
bool LocalServer::fileInUse(const QString& file) const {
    for (const DatabaseInfo& d : databases())
        if (sameFile(d.file, file)) return true;
    return openConnections(file) > 0 || heldByAnotherProcess(file);
}

namespace {
bool databaseInUse(const QString& file) { return openConnections(file) > 0 || heldByAnotherProcess(file); }
}  // namespace

void LocalServer::checkAttachable(const QString& file) const {
    if (fileInUse(file)) raiseInUse(file);
    // where the file really is: a link of the server's folder may lead into another's
    if (othersPlace(file))
        fail(err::E_FAIL,
             QStringLiteral("Unable to open the physical file \"%1\". Operating system error 5: \"5(Access is "
                            "denied.)\".")
                 .arg(file),
             5120);
    switch (isCompanionFile(file) ? DatabaseFileCheck::NotDatabase : checkDatabaseFile(file)) {
    case DatabaseFileCheck::Missing:
        fail(err::E_FAIL,
             QStringLiteral("Unable to open the physical file \"%1\". Operating system error 2: \"2(The system cannot "
                            "find the file specified.)\".")
                 .arg(file),
             5120);
    case DatabaseFileCheck::Database:
    case DatabaseFileCheck::ServerDatabase: break;
    default:
        fail(err::NotADatabase,
             QStringLiteral("The header for file '%1' is not a valid database file header.").arg(file), 5172);
    }
}

DatabaseInfo LocalServer::attachDatabase(const QString& name, const QString& file) {
    checkDbName(name);
    if (database(name)) fail(err::ErrorsInCommand, QStringLiteral("Database '%1' already exists.").arg(name), 1801);
    checkAttachable(file);
    // from now on the file is the server's: no Jet connection opens it
    markServerDatabaseFile(file);
    const QString real = resolvedPath(file);  // a link changed later leads the server nowhere else
    {
        std::lock_guard<std::mutex> g(m_impl->mutex);
        Query(m_impl->master->db(),
              "INSERT INTO sysdatabases (name, dbid, filename, status, crdate) "
              "VALUES (?, (SELECT COALESCE(MAX(dbid), 4) + 1 FROM sysdatabases), ?, 0, ?)")
            .bind(1, name.trimmed())
            .bind(2, recordedPath(real))
            .bind(3, now())
            .run();
    }
    const DatabaseInfo info = *database(name);
    appendErrorLog(logLine(QStringLiteral("Server"), QStringLiteral("Database '%1' attached from '%2'.").arg(info.name, info.file)));
    return info;
}

namespace {

// Folds the file's log into it, so that no later file at that path meets
// the log; false when another connection (of another process) still holds
// the file, and the log stays.
bool settleJournal(const QString& file) {
    if (!QFileInfo::exists(file)) return true;
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(file.toUtf8().constData(), &db, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK)
        sqlite3_exec(db, "PRAGMA wal_checkpoint(TRUNCATE)", nullptr, nullptr, nullptr);
    sqlite3_close_v2(db);  // the last connection removes the log and its index
    return !QFileInfo::exists(file + QStringLiteral("-wal")) && !QFileInfo::exists(file + QStringLiteral("-shm"));
}

}  // namespace

void LocalServer::detachDatabase(const QString& name) {
    const QString n = name.trimmed().toLower();
    if (n == QLatin1String("master") || n == QLatin1String("msdb"))
        fail(err::ErrorsInCommand, QStringLiteral("Cannot detach the system database '%1'.").arg(name));
    const auto info = database(name);
    if (!info) fail(err::ErrorsInCommand, QStringLiteral("Database '%1' does not exist.").arg(name), 911);
    if (databaseInUse(info->file) || !settleJournal(info->file))
        fail(err::ErrorsInCommand,
             QStringLiteral("Cannot detach the database '%1' because it is currently in use.").arg(info->name), 3703);
    {
        std::lock_guard<std::mutex> g(m_impl->mutex);
        Query(m_impl->master->db(), "DELETE FROM sysdatabases WHERE name = ? COLLATE NOCASE").bind(1, name.trimmed()).run();
    }
    log(QStringLiteral("Server"), QStringLiteral("Database '%1' detached.").arg(name.trimmed()));
}

void LocalServer::dropDatabase(const QString& name) {
    auto info = database(name);
    if (!info) fail(err::ErrorsInCommand, QStringLiteral("Cannot drop the database '%1', because it does not exist.").arg(name), 3701);
    if (databaseInUse(info->file))
        fail(err::ErrorsInCommand,
             QStringLiteral("Cannot drop database \"%1\" because it is currently in use.").arg(info->name), 3702);
    detachDatabase(name);
    QFile::remove(info->file);
    QFile::remove(info->file + QStringLiteral("-wal"));
    QFile::remove(info->file + QStringLiteral("-shm"));
}

void LocalServer::renameDatabase(const QString& name, const QString& newName) {
    checkDbName(newName);
    if (!database(name)) fail(err::ErrorsInCommand, QStringLiteral("Database '%1' does not exist.").arg(name), 911);
    if (database(newName) && newName.compare(name, Qt::CaseInsensitive) != 0)
        fail(err::ErrorsInCommand, QStringLiteral("Database '%1' already exists.").arg(newName), 1801);
    std::lock_guard<std::mutex> g(m_impl->mutex);
    Query(m_impl->master->db(), "UPDATE sysdatabases SET name = ? WHERE name = ? COLLATE NOCASE")
        .bind(1, newName.trimmed()).bind(2, name.trimmed()).run();
}

void LocalServer::setDatabaseStatus(const QString& name, int status) {
    if (!database(name)) fail(err::ErrorsInCommand, QStringLiteral("Database '%1' does not exist.").arg(name), 911);
    std::lock_guard<std::mutex> g(m_impl->mutex);
    Query(m_impl->master->db(), "UPDATE sysdatabases SET status = ? WHERE name = ? COLLATE NOCASE")
        .bind(1, status).bind(2, name.trimmed()).run();
}

// ---------------------------------------------------------------- logins and roles

QVector<LoginInfo> LocalServer::logins() const {
    std::lock_guard<std::mutex> g(m_impl->mutex);
    QVector<LoginInfo> out;
    Query q(m_impl->master->db(), "SELECT name, type, dbname, createdate FROM __kv_logins ORDER BY name");
    while (q.next()) out.append(LoginInfo{q.text(0), q.integer(1), q.text(2), q.real(3)});
    return out;
}

bool LocalServer::loginExists(const QString& name) const {
    std::lock_guard<std::mutex> g(m_impl->mutex);
    Query q(m_impl->master->db(), "SELECT 1 FROM __kv_logins WHERE name = ? COLLATE NOCASE");
    q.bind(1, name);
    return q.next();
}

void LocalServer::addLogin(const QString& name, const QString& password, int type) {
    if (name.trimmed().isEmpty()) fail(err::ErrorsInCommand, QStringLiteral("A login needs a name."), 15007);
    // a SQL login's name holds no backslash (that is how operating-system logins are written)
    if (name.size() > kMaxNameLength || (type == 2 && name.contains(u'\\')) || name == osUser())
        fail(err::ErrorsInCommand,
             QStringLiteral("'%1' is not a valid name because it contains invalid characters.")
                 .arg(name.left(kMaxNameLength)),
             15006);
    if (loginExists(name)) fail(err::ErrorsInCommand, QStringLiteral("The login '%1' already exists.").arg(name), 15025);
    const QByteArray salt = passwords::newSalt();
    const QByteArray hash = passwords::hash(password.toUtf8(), salt, passwords::kIterations);
    std::lock_guard<std::mutex> g(m_impl->mutex);
    Query(m_impl->master->db(),
          "INSERT INTO __kv_logins (name, type, salt, hash, iterations, dbname, createdate, sid) "
          "VALUES (?, ?, ?, ?, ?, 'master', ?, lower(hex(randomblob(16))))")
        .bind(1, name)
        .bind(2, type)
        .bindBlob(3, salt)
        .bindBlob(4, hash)
        .bind(5, passwords::kIterations)
        .bind(6, now())
        .run();
}

void LocalServer::removeLogin(const QString& name) {
    if (!loginExists(name))
        fail(err::ErrorsInCommand, QStringLiteral("Cannot drop the login '%1', because it does not exist.").arg(name), 15151);
    std::lock_guard<std::mutex> g(m_impl->mutex);
    Query(m_impl->master->db(), "DELETE FROM __kv_logins WHERE name = ? COLLATE NOCASE").bind(1, name).run();
    Query(m_impl->master->db(), "DELETE FROM sysserverroles WHERE member = ? COLLATE NOCASE").bind(1, name).run();
    passwords::forget(m_folder, name);
}

void LocalServer::setPassword(const QString& name, const QString& password) {
    if (!loginExists(name)) fail(err::ErrorsInCommand, QStringLiteral("The login '%1' does not exist.").arg(name), 15151);
    const QByteArray salt = passwords::newSalt();
    const QByteArray hash = passwords::hash(password.toUtf8(), salt, passwords::kIterations);
    std::lock_guard<std::mutex> g(m_impl->mutex);
    Query(m_impl->master->db(), "UPDATE __kv_logins SET salt = ?, hash = ?, iterations = ? WHERE name = ? COLLATE NOCASE")
        .bindBlob(1, salt).bindBlob(2, hash).bind(3, passwords::kIterations).bind(4, name)
        .run();
    passwords::forget(m_folder, name);
}

void LocalServer::logFailedLogin(const QString& name) const {
    // a name longer than any login's is cut, and says so
    if (name.size() <= kMaxNameLength)
        log(QStringLiteral("Logon"), QStringLiteral("Login failed for user '%1'.").arg(name));
    else
        log(QStringLiteral("Logon"), QStringLiteral("Login failed for user '%1...' (a name of %2 characters, cut).")
                                         .arg(name.left(kMaxNameLength))
                                         .arg(name.size()));
}

namespace {
// What a failed login for an unknown name computes, so that it costs as
// long as one for a known name.
const QByteArray& dummySalt() {
    static const QByteArray salt = passwords::newSalt();
    return salt;
}
}  // namespace

bool LocalServer::checkPassword(const QString& name, const QString& password) const {
    QByteArray salt, hash;
    int iterations = 0;
    bool known = false;
    // no login has a longer name, nor a SQL login a backslash in its name
    if (name.size() > kMaxNameLength || name.contains(u'\\')) {
        passwords::hash(password.toUtf8(), dummySalt(), passwords::kIterations);
        logFailedLogin(name);
        return false;
    }
    {
        std::lock_guard<std::mutex> g(m_impl->mutex);
        Query q(m_impl->master->db(), "SELECT salt, hash, iterations, type FROM __kv_logins WHERE name = ? COLLATE NOCASE");
        q.bind(1, name);
        known = q.next() && q.integer(3) == 2;  // operating-system logins have no password
        if (known) {
            salt = q.blob(0);
            hash = q.blob(1);
            iterations = q.integer(2);
        }
    }
    if (!known) {
        passwords::hash(password.toUtf8(), dummySalt(), passwords::kIterations);
        logFailedLogin(name);
        return false;
    }
    if (!passwords::verify(m_folder, name, salt, hash, iterations, password)) {
        logFailedLogin(name);
        return false;
    }
    return true;
}

QStringList LocalServer::serverRoles() const {
    QStringList out;
    for (const char* r : kRoles) out << QString::fromLatin1(r);
    return out;
}

QStringList LocalServer::roleMembers(const QString& role) const {
    std::lock_guard<std::mutex> g(m_impl->mutex);
    QStringList out;
    Query q(m_impl->master->db(), "SELECT member FROM sysserverroles WHERE role = ? COLLATE NOCASE ORDER BY member");
    q.bind(1, role);
    while (q.next()) out << q.text(0);
    return out;
}

bool LocalServer::isRoleMember(const QString& role, const QString& login) const {
    if (role.compare(QLatin1String("sysadmin"), Qt::CaseInsensitive) == 0 && login == osUser()) return true;
    std::lock_guard<std::mutex> g(m_impl->mutex);
    Query q(m_impl->master->db(), "SELECT 1 FROM sysserverroles WHERE role = ? COLLATE NOCASE AND member = ? COLLATE NOCASE");
    q.bind(1, role).bind(2, login);
    return q.next();
}

void LocalServer::addRoleMember(const QString& role, const QString& login) {
    if (!serverRoles().contains(role, Qt::CaseInsensitive))
        fail(err::ErrorsInCommand, QStringLiteral("'%1' is not a valid role.").arg(role), 15014);
    if (!loginExists(login) && login != osUser())
        fail(err::ErrorsInCommand, QStringLiteral("The login '%1' does not exist.").arg(login), 15007);
    std::lock_guard<std::mutex> g(m_impl->mutex);
    Query(m_impl->master->db(), "INSERT OR IGNORE INTO sysserverroles (role, member) VALUES (?, ?)")
        .bind(1, role.toLower()).bind(2, login).run();
}

void LocalServer::removeRoleMember(const QString& role, const QString& login) {
    std::lock_guard<std::mutex> g(m_impl->mutex);
    Query(m_impl->master->db(), "DELETE FROM sysserverroles WHERE role = ? COLLATE NOCASE AND member = ? COLLATE NOCASE")
        .bind(1, role).bind(2, login).run();
}

bool LocalServer::hasRole(const QString& login, const QStringList& roles) const {
    if (isRoleMember(QStringLiteral("sysadmin"), login)) return true;
    for (const QString& role : roles)
        if (isRoleMember(role, login)) return true;
    return false;
}

void LocalServer::requireRole(const QString& login, const QStringList& roles, const QString& deniedText) const {
    if (!hasRole(login, roles)) fail(err::ErrorsInCommand, deniedText, 262);
}

QVector<LocalServer::Device> LocalServer::backupDevices() const {
    std::lock_guard<std::mutex> g(m_impl->mutex);
    QVector<Device> out;
    Query q(m_impl->master->db(), "SELECT name, type, phyname FROM sysdevices ORDER BY rowid");
    while (q.next()) out.append(Device{q.text(0), q.integer(1), q.text(2)});
    return out;
}

void LocalServer::addBackupDevice(const Device& d) {
    std::lock_guard<std::mutex> g(m_impl->mutex);
    Query(m_impl->master->db(), "INSERT OR REPLACE INTO sysdevices (name, type, phyname) VALUES (?, ?, ?)")
        .bind(1, d.name).bind(2, d.type).bind(3, d.physicalName).run();
}

// ---------------------------------------------------------------- msdb

void LocalServer::addBackupRecord(const BackupRecord& r) {
    std::lock_guard<std::mutex> g(m_impl->mutex);
    Query(m_impl->msdb().db(),
          "INSERT INTO backupset (database_name, type, backup_start_date, backup_finish_date, device_name, "
          "physical_device_name) VALUES (?, ?, ?, ?, ?, ?)")
        .bind(1, r.databaseName)
        .bind(2, r.type)
        .bind(3, r.startDate)
        .bind(4, r.finishDate)
        .bind(5, r.deviceName)
        .bind(6, r.physicalName)
        .run();
}

QVector<BackupRecord> LocalServer::backupHistory(const QString& databaseName) const {
    std::lock_guard<std::mutex> g(m_impl->mutex);
    QVector<BackupRecord> out;
    Query q(m_impl->msdb().db(),
            "SELECT database_name, type, backup_start_date, backup_finish_date, device_name, physical_device_name "
            "FROM backupset WHERE ?1 IS NULL OR database_name = ?1 ORDER BY backup_finish_date");
    q.bind(1, databaseName.isEmpty() ? QString() : databaseName);
    while (q.next()) out.append(BackupRecord{q.text(0), q.text(1), q.real(2), q.real(3), q.text(4), q.text(5)});
    return out;
}

QStringList LocalServer::jobNames() const {
    std::lock_guard<std::mutex> g(m_impl->mutex);
    QStringList out;
    Query q(m_impl->msdb().db(), "SELECT name FROM sysjobs ORDER BY date_created, rowid");
    while (q.next()) out << q.text(0);
    return out;
}

std::optional<JobInfo> LocalServer::job(const QString& name) const {
    std::lock_guard<std::mutex> g(m_impl->mutex);
    sqlite3* db = m_impl->msdb().db();
    Query q(db,
            "SELECT job_id, name, description, category, owner, enabled, eventlog_level, originating_server, "
            "owner_sid FROM sysjobs WHERE name = ? COLLATE NOCASE");
    q.bind(1, name);
    if (!q.next()) return std::nullopt;
    JobInfo j;
    const QString id = q.text(0);
    j.name = q.text(1);
    j.description = q.text(2);
    j.category = q.text(3);
    j.owner = q.text(4);
    j.enabled = q.integer(5) != 0;
    j.eventlogLevel = q.integer(6);
    j.originatingServer = q.text(7);
    j.ownerSid = q.text(8);
    Query s(db, "SELECT step_id, step_name, subsystem, database_name, command, cmdexec_success_code FROM sysjobsteps "
                "WHERE job_id = ? ORDER BY step_id");
    s.bind(1, id);
    while (s.next()) j.steps.append(JobStepInfo{s.integer(0), s.text(1), s.text(2), s.text(3), s.text(4), s.integer(5)});
    Query c(db, "SELECT name, enabled, freq_type, freq_interval, freq_recurrence_factor, active_start_time, "
                "active_start_date FROM sysjobschedules WHERE job_id = ? ORDER BY schedule_id");
    c.bind(1, id);
    while (c.next())
        j.schedules.append(JobScheduleInfo{c.text(0), c.integer(1) != 0, c.integer(2), c.integer(3), c.integer(4),
                                           c.integer(5), c.integer(6)});
    return j;
}

void LocalServer::saveJob(const JobInfo& j) {
    std::lock_guard<std::mutex> g(m_impl->mutex);
    sqlite3* db = m_impl->msdb().db();
    m_impl->msdb().exec("BEGIN IMMEDIATE");
    try {
        Query del(db, "SELECT job_id FROM sysjobs WHERE name = ? COLLATE NOCASE");
        del.bind(1, j.name);
        if (del.next()) {
            const QString old = del.text(0);
            Query(db, "DELETE FROM sysjobsteps WHERE job_id = ?").bind(1, old).run();
            Query(db, "DELETE FROM sysjobschedules WHERE job_id = ?").bind(1, old).run();
            Query(db, "DELETE FROM sysjobs WHERE job_id = ?").bind(1, old).run();
        }
        const QString id = QUuid::createUuid().toString(QUuid::WithBraces).toUpper();
        Query(db,
              "INSERT INTO sysjobs (job_id, name, enabled, description, category, owner, eventlog_level, "
              "originating_server, date_created, owner_sid) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)")
            .bind(1, id)
            .bind(2, j.name)
            .bind(3, j.enabled ? 1 : 0)
            .bind(4, j.description)
            .bind(5, j.category)
            .bind(6, j.owner)
            .bind(7, j.eventlogLevel)
            .bind(8, j.originatingServer.isEmpty() ? m_name : j.originatingServer)
            .bind(9, now())
            .bind(10, j.ownerSid.isEmpty() ? QString() : j.ownerSid)
            .run();
        for (const JobStepInfo& s : j.steps)
            Query(db, "INSERT INTO sysjobsteps (job_id, step_id, step_name, subsystem, database_name, command, "
                      "cmdexec_success_code) VALUES (?, ?, ?, ?, ?, ?, ?)")
                .bind(1, id).bind(2, s.stepId).bind(3, s.name).bind(4, s.subsystem).bind(5, s.databaseName)
                .bind(6, s.command).bind(7, s.successCode)
                .run();
        int k = 0;
        for (const JobScheduleInfo& s : j.schedules)
            Query(db, "INSERT INTO sysjobschedules (job_id, schedule_id, name, enabled, freq_type, freq_interval, "
                      "freq_recurrence_factor, active_start_time, active_start_date) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)")
                .bind(1, id).bind(2, ++k).bind(3, s.name).bind(4, s.enabled ? 1 : 0).bind(5, s.frequencyType)
                .bind(6, s.frequencyInterval).bind(7, s.recurrenceFactor).bind(8, s.activeStartTime)
                .bind(9, s.activeStartDate)
                .run();
        m_impl->msdb().exec("COMMIT");
    } catch (...) {
        sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
        throw;
    }
}

bool LocalServer::removeJob(const QString& name) {
    std::lock_guard<std::mutex> g(m_impl->mutex);
    sqlite3* db = m_impl->msdb().db();
    Query q(db, "SELECT job_id FROM sysjobs WHERE name = ? COLLATE NOCASE");
    q.bind(1, name);
    if (!q.next()) return false;
    const QString id = q.text(0);
    Query(db, "DELETE FROM sysjobsteps WHERE job_id = ?").bind(1, id).run();
    Query(db, "DELETE FROM sysjobschedules WHERE job_id = ?").bind(1, id).run();
    Query(db, "DELETE FROM sysjobhistory WHERE job_id = ?").bind(1, id).run();
    Query(db, "DELETE FROM sysjobs WHERE job_id = ?").bind(1, id).run();
    return true;
}

QVector<ErrorLogLine> LocalServer::errorLog(int archive) const {
    std::lock_guard<std::mutex> g(m_impl->mutex);
    QVector<ErrorLogLine> out;
    Query q(m_impl->master->db(), "SELECT text, continuation FROM errorlog WHERE archive = ? ORDER BY id");
    q.bind(1, archive);
    while (q.next()) out.append(ErrorLogLine{q.text(0), q.integer(1) != 0});
    return out;
}

void LocalServer::appendErrorLog(const QString& text) const {
    const QStringList lines = text.split(u'\n');
    bool cycle = false;
    {
        std::lock_guard<std::mutex> g(m_impl->mutex);
        if (!catalogueWritable()) {
            m_impl->unwrittenLogLines += int(lines.size());
            return;
        }
        if (m_impl->currentLogSize < 0) {
            Query q(m_impl->master->db(), "SELECT COALESCE(SUM(length(text)), 0) FROM errorlog WHERE archive = 0");
            m_impl->currentLogSize = q.next() ? qint64(q.real(0)) : 0;
        }
        for (int i = 0; i < lines.size(); ++i) {
            Query(m_impl->master->db(), "INSERT INTO errorlog (archive, text, continuation) VALUES (0, ?, ?)")
                .bind(1, lines[i])
                .bind(2, i > 0 ? 1 : 0)
                .run();
            m_impl->currentLogSize += lines[i].size();
        }
        cycle = m_impl->currentLogSize > kErrorLogLimit;
    }
    if (cycle) const_cast<LocalServer*>(this)->cycleErrorLog();
}

// Whether the error log can be written now; a server opened where nothing
// could be written takes up its catalogues read-write once that changes,
// and notes first how many lines went unwritten. Called under the mutex.
bool LocalServer::catalogueWritable() const {
    if (!m_impl->readOnly) return true;
    if (!writable(masterFile()) || !writable(msdbFile())) return false;
    try {
        auto master = std::make_unique<Conn>(masterFile(), false);
        auto msdb = std::make_unique<Conn>(msdbFile(), false);
        Query(master->db(), "INSERT INTO errorlog (archive, text, continuation) VALUES (0, ?, 0)")
            .bind(1,
                  logLine(QStringLiteral("Server"),
                          QStringLiteral("%1 lines of the error log were not written: the server folder could not be "
                                         "written.")
                              .arg(m_impl->unwrittenLogLines)))
            .run();
        m_impl->master = std::move(master);
        m_impl->msdbConn = std::move(msdb);
    } catch (const DbError&) {
        return false;
    }
    m_impl->readOnly = false;
    m_impl->unwrittenLogLines = 0;
    m_impl->currentLogSize = -1;
    return true;
}

// ---------------------------------------------------------------- error log

QVector<ErrorLogArchive> LocalServer::errorLogs() const {
    std::lock_guard<std::mutex> g(m_impl->mutex);
    QVector<ErrorLogArchive> out;
    Query q(m_impl->master->db(), "SELECT archive, MAX(id), SUM(length(text)) FROM errorlog GROUP BY archive ORDER BY archive");
    while (q.next()) out.append(ErrorLogArchive{q.integer(0), 0, qint64(q.real(2))});
    for (ErrorLogArchive& a : out) {
        Query d(m_impl->master->db(), "SELECT text FROM errorlog WHERE archive = ? AND continuation = 0 ORDER BY id DESC LIMIT 1");
        d.bind(1, a.archive);
        if (d.next()) {
            const QDateTime at = logLineTime(d.text(0));
            a.date = at.isValid() ? kv::dayNumber(at) : 0;
        }
    }
    return out;
}

void LocalServer::log(const QString& source, const QString& text) const { appendErrorLog(logLine(source, text)); }

void LocalServer::cycleErrorLog() {
    {
        std::lock_guard<std::mutex> g(m_impl->mutex);
        if (!catalogueWritable()) return;
        m_impl->master->exec("BEGIN IMMEDIATE; UPDATE errorlog SET archive = archive + 1; "
                             "DELETE FROM errorlog WHERE archive > 6; COMMIT");
        m_impl->currentLogSize = 0;
    }
    log(QStringLiteral("Server"),
        QStringLiteral("The error log has been reinitialized. See the previous log for older entries."));
}

// ---------------------------------------------------------------- database files

namespace {

// A connection to a database file for the server's own work on it.
std::optional<DatabaseInfo> requireDatabase(const LocalServer& server, const QString& name) {
    auto info = server.database(name);
    if (!info) fail(err::ErrorsInCommand, QStringLiteral("Database '%1' does not exist.").arg(name), 911);
    return info;
}

bool hasTable(sqlite3* db, const char* table) {
    Query q(db, "SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = ?");
    q.bind(1, QString::fromLatin1(table));
    return q.next();
}

// Makes the user tables where they are missing; a file of an earlier build
// has its users mapped to logins first.
std::unique_ptr<Conn> userTables(LocalServer& server, const QString& database, sqlite3* through) {
    auto c = through ? std::make_unique<Conn>(through) : std::make_unique<Conn>(requireDatabase(server, database)->file, false);
    server.adoptEarlierUsers(database, c->db());
    c->exec(
        "CREATE TABLE IF NOT EXISTS __kv_users (name TEXT PRIMARY KEY COLLATE KVTEXT, login TEXT COLLATE KVTEXT, "
        "createdate REAL, sid TEXT);"
        "CREATE TABLE IF NOT EXISTS __kv_rolemembers (role TEXT NOT NULL COLLATE KVTEXT, "
        "member TEXT NOT NULL COLLATE KVTEXT, PRIMARY KEY (role, member));");
    return c;
}

bool isGuest(const QString& name) { return name.compare(QLatin1String("guest"), Qt::CaseInsensitive) == 0; }

// Whether a user of the database file is mapped to the login id, or its
// guest user is enabled (a "guest" without a login). A file whose users
// were never mapped to login ids maps them by login name.
bool mappedUser(sqlite3* file, const QString& sid, const QString& login) {
    sqlite3_stmt* st = nullptr;
    QByteArray key = sid.toUtf8();
    if (sqlite3_prepare_v2(file,
                           "SELECT 1 FROM main.__kv_users WHERE sid = ?1 OR (sid IS NULL AND name = 'guest' "
                           "COLLATE NOCASE AND COALESCE(login, '') = '') LIMIT 1",
                           -1, &st, nullptr) != SQLITE_OK) {
        sqlite3_finalize(st);
        st = nullptr;
        key = login.toUtf8();
        if (sqlite3_prepare_v2(file,
                               "SELECT 1 FROM main.__kv_users WHERE login = ?1 COLLATE NOCASE OR (name = 'guest' "
                               "COLLATE NOCASE AND COALESCE(login, '') = '') LIMIT 1",
                               -1, &st, nullptr) != SQLITE_OK) {
            sqlite3_finalize(st);
            return false;  // no users at all
        }
    }
    if (key.isEmpty()) sqlite3_bind_null(st, 1);
    else sqlite3_bind_text(st, 1, key.constData(), int(key.size()), SQLITE_TRANSIENT);
    const bool found = sqlite3_step(st) == SQLITE_ROW;
    sqlite3_finalize(st);
    return found;
}

const char* const kDatabaseRoles[] = {"public", "db_owner", "db_accessadmin", "db_securityadmin", "db_ddladmin",
                                      "db_backupoperator", "db_datareader", "db_datawriter", "db_denydatareader",
                                      "db_denydatawriter"};

constexpr char kBackupMagic[8] = {'K', 'V', 'B', 'A', 'C', 'K', 'U', 'P'};
constexpr quint32 kBackupVersion = 1;

[[noreturn]] void deniedDevice(const QString& file) {
    fail(err::E_FAIL,
         QStringLiteral("Cannot open backup device '%1'. Operating system error 5(Access is denied.).").arg(file),
         3201);
}

[[noreturn]] void badMedia(const QString& file) {
    fail(err::E_FAIL,
         QStringLiteral("The media family on device '%1' is incorrectly formed. The server cannot process this media family.")
             .arg(file),
         3241);
}

// Copies `from` into `to` with SQLite's online backup (pages of a database
// in use are copied consistently); waits at most `waitMs` for the locks of
// other connections, then fails with the provider's time-out.
void onlineCopy(const QString& from, const QString& to, int waitMs = 30000) {
    sqlite3* src = nullptr;
    sqlite3* dst = nullptr;
    int rc = sqlite3_open_v2(kv::readOnlySqliteUri(QFileInfo(from)).constData(), &src, SQLITE_OPEN_READONLY | SQLITE_OPEN_URI, nullptr);
    if (rc == SQLITE_OK) rc = sqlite3_open_v2(to.toUtf8().constData(), &dst, SQLITE_OPEN_READWRITE, nullptr);
    QString message;
    if (rc == SQLITE_OK) {
        QElapsedTimer waited;
        waited.start();
        sqlite3_busy_timeout(src, std::min(waitMs, 1000));
        sqlite3_busy_timeout(dst, std::min(waitMs, 1000));
        sqlite3_backup* b = sqlite3_backup_init(dst, "main", src, "main");
        if (!b) {
            rc = sqlite3_errcode(dst);
        } else {
            do {
                rc = sqlite3_backup_step(b, 256);
                if (rc == SQLITE_BUSY || rc == SQLITE_LOCKED) sqlite3_sleep(20);
            } while (rc == SQLITE_OK || ((rc == SQLITE_BUSY || rc == SQLITE_LOCKED) && waited.elapsed() < waitMs));
            sqlite3_backup_finish(b);
            if (rc == SQLITE_DONE) rc = SQLITE_OK;
        }
    }
    if (rc != SQLITE_OK) message = QString::fromUtf8(sqlite3_errstr(rc));
    sqlite3_close_v2(src);
    sqlite3_close_v2(dst);
    if (rc == SQLITE_BUSY || rc == SQLITE_LOCKED)
        fail(err::Timeout, QStringLiteral("Timeout expired: '%1' is locked by another connection.").arg(to), rc,
             QStringLiteral("HYT00"));
    if (rc != SQLITE_OK) failEngine(rc, QStringLiteral("Cannot copy '%1' to '%2': %3").arg(from, to, message));
}

QJsonObject headerJson(const BackupHeader& h) {
    QJsonArray files;
    for (const BackupFile& f : h.files)
        files.append(QJsonObject{{QStringLiteral("logicalName"), f.logicalName},
                                 {QStringLiteral("physicalName"), f.physicalName},
                                 {QStringLiteral("type"), f.type},
                                 {QStringLiteral("size"), double(f.size)}});
    return QJsonObject{{QStringLiteral("backupName"), h.backupName},     {QStringLiteral("serverName"), h.serverName},
                       {QStringLiteral("databaseName"), h.databaseName}, {QStringLiteral("userName"), h.userName},
                       {QStringLiteral("backupStart"), h.backupStart},   {QStringLiteral("backupFinish"), h.backupFinish},
                       {QStringLiteral("size"), double(h.size)},         {QStringLiteral("files"), files}};
}

// Reads the header; `dataOffset` receives where the copy begins.
BackupHeader readHeader(QFile& in, qint64& dataOffset) {
    const QString file = in.fileName();
    char magic[8];
    QByteArray lengths;
    if (in.read(magic, 8) != 8 || memcmp(magic, kBackupMagic, 8) != 0) badMedia(file);
    lengths = in.read(8);
    if (lengths.size() != 8) badMedia(file);
    const auto word = [&](int at) {
        return (quint32(quint8(lengths[at])) << 24) | (quint32(quint8(lengths[at + 1])) << 16) |
               (quint32(quint8(lengths[at + 2])) << 8) | quint32(quint8(lengths[at + 3]));
    };
    if (word(0) != kBackupVersion || word(4) > (1u << 20)) badMedia(file);
    const QByteArray json = in.read(qint64(word(4)));
    QJsonParseError error{};
    const QJsonObject o = QJsonDocument::fromJson(json, &error).object();
    if (error.error != QJsonParseError::NoError) badMedia(file);
    BackupHeader h;
    h.backupName = o.value(QStringLiteral("backupName")).toString();
    h.serverName = o.value(QStringLiteral("serverName")).toString();
    h.databaseName = o.value(QStringLiteral("databaseName")).toString();
    h.userName = o.value(QStringLiteral("userName")).toString();
    h.backupStart = o.value(QStringLiteral("backupStart")).toDouble();
    h.backupFinish = o.value(QStringLiteral("backupFinish")).toDouble();
    h.size = qint64(o.value(QStringLiteral("size")).toDouble());
    for (const QJsonValue& v : o.value(QStringLiteral("files")).toArray()) {
        const QJsonObject f = v.toObject();
        h.files.append(BackupFile{f.value(QStringLiteral("logicalName")).toString(),
                                  f.value(QStringLiteral("physicalName")).toString(),
                                  f.value(QStringLiteral("type")).toString(),
                                  qint64(f.value(QStringLiteral("size")).toDouble())});
    }
    dataOffset = 16 + qint64(word(4));
    // a backup holds a copy: one without data (its copy failed) restores nothing
    if (h.databaseName.isEmpty() || h.files.isEmpty() || h.size <= 0 || in.size() - dataOffset != h.size)
        badMedia(file);
    return h;
}

void removeDatabaseFiles(const QString& file) {
    QFile::remove(file);
    QFile::remove(file + QStringLiteral("-wal"));
    QFile::remove(file + QStringLiteral("-shm"));
}

// Removes a temporary copy unless a process still works on it (holds its lock).
bool removeUnlocked(const QString& file) {
    const int fd = ::open(QFile::encodeName(file).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        return false;
    }
    removeDatabaseFiles(file);
    if (fd >= 0) ::close(fd);
    return true;
}

}  // namespace

// A temporary copy that a backup or restore makes beside its target: listed
// in master and locked while it exists, so that a later start of the server
// removes what a killed process left behind.
class LocalServer::TemporaryFile {
public:
    TemporaryFile(const LocalServer& server, QString path) : m_server(server), m_path(std::move(path)) {
        removeDatabaseFiles(m_path);
        m_server.listTemporary(m_path, true);
        createPrivateFile(m_path);
        m_fd = ::open(QFile::encodeName(m_path).constData(), O_RDONLY | O_CLOEXEC);
        if (m_fd >= 0) ::flock(m_fd, LOCK_EX);
    }
    ~TemporaryFile() {
        removeDatabaseFiles(m_path);
        if (m_fd >= 0) ::close(m_fd);  // after SQLite's own handles on the file are closed
        try {
            m_server.listTemporary(m_path, false);
        } catch (...) {}
    }
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;
    const QString& path() const { return m_path; }

private:
    const LocalServer& m_server;
    QString m_path;
    int m_fd = -1;
};

void LocalServer::listTemporary(const QString& path, bool add) const {
    std::lock_guard<std::mutex> g(m_impl->mutex);
    if (m_impl->readOnly) return;
    Query(m_impl->master->db(), add ? "INSERT OR IGNORE INTO __kv_temporaries (path) VALUES (?)"
                                    : "DELETE FROM __kv_temporaries WHERE path = ?")
        .bind(1, path)
        .run();
}

void LocalServer::removeLeftovers(bool sweepFolder) {
    if (m_impl->readOnly) return;
    QStringList listed;
    {
        std::lock_guard<std::mutex> g(m_impl->mutex);
        Query q(m_impl->master->db(), "SELECT path FROM __kv_temporaries");
        while (q.next()) listed << q.text(0);
    }
    // those listed, and those in the server's folder (of builds that kept no
    // list, or beside a listed one that a killed process left)
    if (sweepFolder || !listed.isEmpty())
        for (const QString& name :
             QDir(m_folder).entryList({QStringLiteral("*.kvcopy"), QStringLiteral("*.kvrestore")}, QDir::Files))
            listed << m_folder + u'/' + name;
    for (const QString& path : listed) {
        const bool ours = path.endsWith(QLatin1String(".kvcopy")) || path.endsWith(QLatin1String(".kvrestore"));
        if (ours && !removeUnlocked(path)) continue;
        std::lock_guard<std::mutex> g(m_impl->mutex);
        Query(m_impl->master->db(), "DELETE FROM __kv_temporaries WHERE path = ?").bind(1, path).run();
    }
}

DatabaseSpace LocalServer::databaseSpace(const QString& name) const {
    const auto info = requireDatabase(*this, name);
    sqlite3* db = nullptr;
    DatabaseSpace space;
    if (sqlite3_open_v2(kv::readOnlySqliteUri(QFileInfo(info->file)).constData(), &db,
                        SQLITE_OPEN_READONLY | SQLITE_OPEN_URI, nullptr) == SQLITE_OK) {
        sqlite3_busy_timeout(db, 30000);
        Query q(db, "SELECT page_count * page_size, freelist_count * page_size FROM pragma_page_count(), "
                    "pragma_page_size(), pragma_freelist_count()");
        if (q.next()) space = DatabaseSpace{qint64(q.real(0)), qint64(q.real(1))};
    }
    sqlite3_close_v2(db);
    return space;
}

QStringList LocalServer::fixedDatabaseRoles() {
    QStringList out;
    for (const char* r : kDatabaseRoles) out << QString::fromLatin1(r);
    return out;
}

namespace {
// Whether the login is a user of the database in one of the roles.
bool userInRole(const LocalServer& server, const QString& login, const QString& database,
                std::initializer_list<const char*> roles) {
    for (const DatabaseUser& user : server.databaseUsers(database))
        if (!user.login.isEmpty() && user.login.compare(login, Qt::CaseInsensitive) == 0)
            for (const char* role : roles)
                if (server.databaseRoleMembers(database, QString::fromLatin1(role))
                        .contains(user.name, Qt::CaseInsensitive))
                    return true;
    return false;
}
}  // namespace

bool LocalServer::managesUsers(const QString& login, const QString& database) const {
    return hasRole(login, {}) || userInRole(*this, login, database, {"db_owner", "db_accessadmin"});
}

bool LocalServer::managesRoleMembers(const QString& login, const QString& database) const {
    return hasRole(login, {}) || userInRole(*this, login, database, {"db_owner"});
}

QString LocalServer::loginOfSid(const QString& sid) const {
    if (sid.isEmpty()) return QString();
    if (sid == osUserSid()) return osUser();
    std::lock_guard<std::mutex> g(m_impl->mutex);
    Query q(m_impl->master->db(), "SELECT name FROM __kv_logins WHERE sid = ?");
    q.bind(1, sid);
    return q.next() ? q.text(0) : QString();
}

QString LocalServer::loginSid(const QString& login) const {
    if (login == osUser()) return osUserSid();
    {
        std::lock_guard<std::mutex> g(m_impl->mutex);
        Query q(m_impl->master->db(), "SELECT sid FROM __kv_logins WHERE name = ? COLLATE NOCASE");
        q.bind(1, login);
        if (q.next()) return q.text(0);
    }
    return QString();
}

QString LocalServer::databaseOwner(const QString& database) const {
    QString sid;
    {
        std::lock_guard<std::mutex> g(m_impl->mutex);
        Query q(m_impl->master->db(),
                "SELECT d.sid, l.name FROM sysdatabases d LEFT JOIN __kv_logins l ON l.sid = d.sid "
                "WHERE d.name = ? COLLATE NOCASE");
        q.bind(1, database.trimmed());
        if (!q.next()) return QString();
        if (!q.text(1).isEmpty()) return q.text(1);
        sid = q.text(0);
    }
    return sid == osUserSid() ? osUser() : QString();
}

void LocalServer::setDatabaseOwner(const QString& database, const QString& login) {
    const QString sid = loginSid(login);
    std::lock_guard<std::mutex> g(m_impl->mutex);
    Query(m_impl->master->db(), "UPDATE sysdatabases SET sid = ? WHERE name = ? COLLATE NOCASE")
        .bind(1, sid.isEmpty() ? QString() : sid)
        .bind(2, database.trimmed())
        .run();
}

void LocalServer::adoptEarlierUsers(const QString& database, sqlite3* through) {
    const InternalWork internal;
    try {
        auto c = through ? std::make_unique<Conn>(through)
                         : std::make_unique<Conn>(requireDatabase(*this, database)->file, false);
        if (!hasTable(c->db(), "__kv_users") || hasColumn(c->db(), "__kv_users", "sid")) return;
        QVector<QPair<QString, QString>> logins;  // name, id
        {
            std::lock_guard<std::mutex> g(m_impl->mutex);
            Query q(m_impl->master->db(), "SELECT name, sid FROM __kv_logins");
            while (q.next()) logins.append({q.text(0), q.text(1)});
        }
        // earlier builds named the operating-system user by its user name alone
        logins.append({processUser(), osUserSid()});
        c->exec("SAVEPOINT kv_adopt_users");
        try {
            c->exec("ALTER TABLE __kv_users ADD COLUMN sid TEXT");
            for (const auto& [name, sid] : logins)
                Query(c->db(), "UPDATE __kv_users SET sid = ? WHERE sid IS NULL AND login = ? COLLATE NOCASE")
                    .bind(1, sid)
                    .bind(2, name)
                    .run();
            c->exec("RELEASE kv_adopt_users");
        } catch (...) {
            sqlite3_exec(c->db(), "ROLLBACK TO kv_adopt_users; RELEASE kv_adopt_users", nullptr, nullptr, nullptr);
            throw;
        }
    } catch (const DbError&) {
        // a file that cannot be written now keeps mapping its users by name until it can
    }
}

std::optional<DatabaseAccess> LocalServer::databaseAccess(const QString& login, const QString& database,
                                                          sqlite3* file) const {
    DatabaseAccess access;
    QString sid, owner;
    {
        std::lock_guard<std::mutex> g(m_impl->mutex);
        sqlite3_stmt*& q = m_impl->accessQuery;
        if (!q &&
            sqlite3_prepare_v3(m_impl->master->db(),
                               "SELECT (SELECT sid FROM __kv_logins WHERE name = ?1 COLLATE NOCASE), "
                               "(SELECT sid FROM sysdatabases WHERE name = ?2 COLLATE NOCASE), "
                               "EXISTS (SELECT 1 FROM sysserverroles WHERE role = 'sysadmin' AND member = ?1 COLLATE "
                               "NOCASE), EXISTS (SELECT 1 FROM sysserverroles WHERE role = 'securityadmin' AND member "
                               "= ?1 COLLATE NOCASE)",
                               -1, SQLITE_PREPARE_PERSISTENT, &q, nullptr) != SQLITE_OK)
            fail(err::E_FAIL, QString::fromUtf8(sqlite3_errmsg(m_impl->master->db())));
        const QByteArray name = login.toUtf8(), db = database.trimmed().toUtf8();
        sqlite3_bind_text(q, 1, name.constData(), int(name.size()), SQLITE_STATIC);
        sqlite3_bind_text(q, 2, db.constData(), int(db.size()), SQLITE_STATIC);
        const bool row = sqlite3_step(q) == SQLITE_ROW;
        const auto text = [&](int c) {
            const unsigned char* t = row ? sqlite3_column_text(q, c) : nullptr;
            return t ? QString::fromUtf8(reinterpret_cast<const char*>(t)) : QString();
        };
        sid = text(0);
        owner = text(1);
        access.sysadmin = row && sqlite3_column_int(q, 2) != 0;
        access.securityadmin = row && sqlite3_column_int(q, 3) != 0;
        sqlite3_reset(q);
        sqlite3_clear_bindings(q);
    }
    if (login == osUser()) {
        access.sysadmin = true;
        sid = osUserSid();
    }
    access.securityadmin = access.securityadmin || access.sysadmin;
    const QString lower = database.trimmed().toLower();
    if (access.sysadmin || lower == QLatin1String("master") || lower == QLatin1String("msdb")) return access;
    if (!sid.isEmpty() && sid == owner) return access;
    if (mappedUser(file, sid, login)) return access;
    return std::nullopt;
}

QVector<DatabaseUser> LocalServer::databaseUsers(const QString& database, sqlite3* through) const {
    const auto info = requireDatabase(*this, database);
    QString owner = databaseOwner(info->name);
    if (owner.isEmpty()) {
        const QStringList admins = roleMembers(QStringLiteral("sysadmin"));
        owner = admins.isEmpty() ? osUser() : admins.first();
    }
    QVector<DatabaseUser> out{DatabaseUser{QStringLiteral("dbo"), owner}};
    const InternalWork internal;
    auto owned = through ? std::make_unique<Conn>(through) : std::make_unique<Conn>(info->file, false);
    Conn& c = *owned;
    if (!hasTable(c.db(), "__kv_users")) return out;
    if (!hasColumn(c.db(), "__kv_users", "sid")) {
        // not yet mapped to login ids
        Query q(c.db(), "SELECT name, login FROM __kv_users ORDER BY createdate, rowid");
        while (q.next()) out.append(DatabaseUser{q.text(0), q.text(1)});
        return out;
    }
    QHash<QString, QString> names;  // id -> login
    {
        std::lock_guard<std::mutex> g(m_impl->mutex);
        Query q(m_impl->master->db(), "SELECT sid, name FROM __kv_logins WHERE sid IS NOT NULL");
        while (q.next()) names.insert(q.text(0), q.text(1));
    }
    names.insert(osUserSid(), osUser());
    Query q(c.db(), "SELECT name, sid FROM __kv_users ORDER BY createdate, rowid");
    while (q.next()) out.append(DatabaseUser{q.text(0), names.value(q.text(1))});
    return out;
}

void LocalServer::addDatabaseUser(const QString& database, const QString& user, const QString& login, sqlite3* through) {
    const InternalWork internal;
    const QString name = user.trimmed().isEmpty() ? login.trimmed() : user.trimmed();
    if (name.isEmpty()) fail(err::ErrorsInCommand, QStringLiteral("A user needs a name or a login."), 15007);
    // "guest" without a login of that name: the database's guest user, which lets every login in
    const bool guest =
        isGuest(name) && (login.trimmed().isEmpty() || (isGuest(login.trimmed()) && !loginExists(login)));
    const QString sid = guest ? QString() : loginSid(login.trimmed());
    if (!guest && sid.isEmpty())
        fail(err::ErrorsInCommand, QStringLiteral("'%1' is not a valid login or you do not have permission.").arg(login), 15007);
    for (const DatabaseUser& u : databaseUsers(database, through)) {
        if (u.name.compare(name, Qt::CaseInsensitive) == 0 || fixedDatabaseRoles().contains(name, Qt::CaseInsensitive))
            fail(err::ErrorsInCommand, QStringLiteral("User or role '%1' already exists in the current database.").arg(name), 15023);
        if (!guest && u.login.compare(login.trimmed(), Qt::CaseInsensitive) == 0)
            fail(err::ErrorsInCommand, QStringLiteral("The login already has an account under a different user name."), 15063);
    }
    auto c = userTables(*this, database, through);
    Query(c->db(), "INSERT INTO __kv_users (name, login, createdate, sid) VALUES (?, ?, ?, ?)")
        .bind(1, guest ? QStringLiteral("guest") : name)
        .bind(2, guest ? QString() : login.trimmed())
        .bind(3, now())
        .bind(4, sid)
        .run();
}

void LocalServer::removeDatabaseUser(const QString& database, const QString& user, sqlite3* through) {
    const InternalWork internal;
    if (user.compare(QLatin1String("dbo"), Qt::CaseInsensitive) == 0)
        fail(err::ErrorsInCommand, QStringLiteral("The user 'dbo' cannot be dropped."), 15150);
    auto c = userTables(*this, database, through);
    Query(c->db(), "DELETE FROM __kv_users WHERE name = ? COLLATE NOCASE").bind(1, user).run();
    if (sqlite3_changes(c->db()) == 0)
        fail(err::ErrorsInCommand, QStringLiteral("User '%1' does not exist in the current database.").arg(user), 15008);
    Query(c->db(), "DELETE FROM __kv_rolemembers WHERE member = ? COLLATE NOCASE").bind(1, user).run();
}

QStringList LocalServer::databaseRoleMembers(const QString& database, const QString& role) const {
    const auto info = requireDatabase(*this, database);
    QStringList out;
    if (role.compare(QLatin1String("db_owner"), Qt::CaseInsensitive) == 0) out << QStringLiteral("dbo");
    Conn c(info->file, false);
    if (!hasTable(c.db(), "__kv_rolemembers")) return out;
    Query q(c.db(), "SELECT member FROM __kv_rolemembers WHERE role = ? COLLATE NOCASE ORDER BY member");
    q.bind(1, role);
    while (q.next()) out << q.text(0);
    return out;
}

void LocalServer::addDatabaseRoleMember(const QString& database, const QString& role, const QString& user,
                                        sqlite3* through) {
    if (!fixedDatabaseRoles().contains(role, Qt::CaseInsensitive))
        fail(err::ErrorsInCommand, QStringLiteral("The role '%1' does not exist in the current database.").arg(role), 15014);
    bool known = false;
    for (const DatabaseUser& u : databaseUsers(database, through))
        known = known || u.name.compare(user, Qt::CaseInsensitive) == 0;
    if (!known)
        fail(err::ErrorsInCommand, QStringLiteral("User or role '%1' does not exist in this database.").arg(user), 15410);
    const InternalWork internal;
    auto c = userTables(*this, database, through);
    Query(c->db(), "INSERT OR IGNORE INTO __kv_rolemembers (role, member) VALUES (?, ?)").bind(1, role.toLower()).bind(2, user).run();
}

void LocalServer::removeDatabaseRoleMember(const QString& database, const QString& role, const QString& user,
                                           sqlite3* through) {
    const InternalWork internal;
    auto c = userTables(*this, database, through);
    Query(c->db(), "DELETE FROM __kv_rolemembers WHERE role = ? COLLATE NOCASE AND member = ? COLLATE NOCASE")
        .bind(1, role).bind(2, user).run();
}

BackupHeader LocalServer::backupDatabase(const QString& name, const QString& file, const QString& backupName,
                                         const QString& userName) {
    auto info = database(name);
    if (!info)
        fail(err::ErrorsInCommand,
             QStringLiteral("Could not locate entry in sysdatabases for database '%1'. No entry found with that name.").arg(name),
             911);
    const QFileInfo target(file);
    if (file.trimmed().isEmpty() || !target.absoluteDir().exists())
        fail(err::E_FAIL, QStringLiteral("Cannot open backup device '%1'. The folder does not exist.").arg(file), 3201);
    // never into another server's folder (which would then name its next database after it) or the registry store
    if (othersPlace(file) || isCompanionFile(resolvedPath(file))) deniedDevice(file);
    // an existing file is replaced only when it is a backup itself: no
    // statement overwrites a database or any other file this way
    if (target.exists()) {
        QFile old(target.absoluteFilePath());
        char magic[8] = {};
        if (!target.isFile() || !old.open(QIODevice::ReadOnly) || old.read(magic, 8) != 8 || memcmp(magic, kBackupMagic, 8) != 0)
            fail(err::E_FAIL,
                 QStringLiteral("Cannot use '%1' as a backup device: the file exists and holds no backup.").arg(file), 3201);
    }
    BackupHeader h;
    h.backupName = backupName;
    h.serverName = m_name;
    h.databaseName = info->name;
    h.userName = userName;
    h.backupStart = now();
    try {
        const TemporaryFile temporary(*this, target.absoluteFilePath() + QStringLiteral(".kvcopy"));
        const QString& copy = temporary.path();
        onlineCopy(info->file, copy);
        h.size = QFileInfo(copy).size();
        h.files = {BackupFile{info->name + QStringLiteral("_Data"), info->file, QStringLiteral("D"), h.size}};
        h.backupFinish = now();
        QSaveFile out(target.absoluteFilePath());
        QFile in(copy);
        if (!out.open(QIODevice::WriteOnly) || !in.open(QIODevice::ReadOnly))
            fail(err::E_FAIL, QStringLiteral("Cannot open backup device '%1'.").arg(file), 3201);
        out.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        const QByteArray json = QJsonDocument(headerJson(h)).toJson(QJsonDocument::Compact);
        QByteArray head(kBackupMagic, 8);
        for (quint32 v : {kBackupVersion, quint32(json.size())})
            for (int shift : {24, 16, 8, 0}) head.append(char((v >> shift) & 0xff));
        out.write(head + json);
        while (!in.atEnd()) out.write(in.read(1 << 20));
        if (!out.commit()) fail(err::E_FAIL, QStringLiteral("Cannot write backup device '%1'.").arg(file), 3202);
    } catch (...) {
        log(QStringLiteral("Backup"), QStringLiteral("BACKUP failed to complete the command BACKUP DATABASE %1.").arg(info->name));
        throw;
    }
    addBackupRecord(BackupRecord{info->name, QStringLiteral("D"), h.backupStart, h.backupFinish, backupName,
                                 target.absoluteFilePath()});
    log(QStringLiteral("Backup"), QStringLiteral("Database backed up. Database: %1, pages dumped: %2, file: '%3'.")
                                      .arg(info->name).arg(h.size / 4096).arg(target.absoluteFilePath()));
    return h;
}

void LocalServer::checkBackupSource(const QString& file) const {
    if (othersPlace(file)) deniedDevice(file);
}

namespace {
// A backup file to read: a regular file only (opening a FIFO or a device
// would block or read forever).
void openBackupFile(QFile& in) {
    if (!QFileInfo(in.fileName()).isFile() || !in.open(QIODevice::ReadOnly))
        fail(err::E_FAIL,
             QStringLiteral("Cannot open backup device '%1'. The file does not exist or cannot be read.")
                 .arg(in.fileName()),
             3201);
}
}  // namespace

BackupHeader LocalServer::readBackupHeader(const QString& file) {
    QFile in(file);
    openBackupFile(in);
    qint64 offset = 0;
    return readHeader(in, offset);
}

DatabaseInfo LocalServer::restoreDatabase(const QString& name, const QString& file, bool replace,
                                          const QHash<QString, QString>& moves, int waitSeconds, bool anyFolder) {
    checkBackupSource(file);
    QFile in(file);
    openBackupFile(in);
    qint64 offset = 0;
    const BackupHeader h = readHeader(in, offset);
    const QString target = name.trimmed().isEmpty() ? h.databaseName : name.trimmed();
    checkDbName(target);
    const QString lower = target.toLower();
    if (lower == QLatin1String("master") || lower == QLatin1String("msdb"))
        fail(err::ErrorsInCommand, QStringLiteral("The system database '%1' cannot be restored.").arg(target), 3108);
    const auto existing = database(target);
    if (existing && !replace)
        fail(err::ErrorsInCommand,
             QStringLiteral("The database '%1' already exists. Restore it WITH REPLACE to overwrite it.").arg(target), 3154);
    for (auto it = moves.begin(); it != moves.end(); ++it) {
        bool known = false;
        for (const BackupFile& f : h.files) known = known || f.logicalName.compare(it.key(), Qt::CaseInsensitive) == 0;
        if (!known)
            fail(err::ErrorsInCommand,
                 QStringLiteral("Logical file '%1' is not part of database '%2'.").arg(it.key(), h.databaseName), 3234);
    }
    QString path;
    for (auto it = moves.begin(); it != moves.end(); ++it)
        if (it.key().compare(h.files.first().logicalName, Qt::CaseInsensitive) == 0) path = QFileInfo(it.value()).absoluteFilePath();
    if (path.isEmpty() && existing) path = existing->file;
    if (path.isEmpty()) {
        QString safe;
        for (QChar c : target) safe += (c.isLetterOrNumber() || c == u'_' || c == u'-') ? c : QChar(u'_');
        path = m_folder + u'/' + safe + QStringLiteral(".sqlite");
        for (int i = 2; QFileInfo::exists(path); ++i) path = m_folder + u'/' + safe + QStringLiteral("_%1.sqlite").arg(i);
    }
    if (isCompanionFile(path))
        fail(err::ErrorsInCommand,
             QStringLiteral("The file '%1' is a journal or temporary file of a database; RESTORE does not write it.")
                 .arg(path),
             3156);
    for (const DatabaseInfo& d : databases())
        if ((QFileInfo(d.file).absoluteFilePath() == path || sameFile(d.file, path)) &&
            d.name.compare(target, Qt::CaseInsensitive) != 0)
            fail(err::ErrorsInCommand,
                 QStringLiteral("The file '%1' is in use by database '%2'.").arg(path, d.name), 3156);
    const bool intoExisting =
        existing && (QFileInfo(existing->file).absoluteFilePath() == path || sameFile(existing->file, path));
    if (!intoExisting) {
        NewFileRefusal refusal = NewFileRefusal::None;
        const QString real = placeNewDatabaseFile(path, anyFolder, &refusal);
        // only the database's own file is ever overwritten, REPLACE or not
        if (refusal == NewFileRefusal::Exists)
            fail(err::ErrorsInCommand,
                 QStringLiteral(
                     "The file '%1' already exists and is not a file of database '%2'; RESTORE does not overwrite it.")
                     .arg(path, target),
                 3156);
        if (refusal != NewFileRefusal::None)
            fail(err::ErrorsInCommand,
                 QStringLiteral("The operating system returned the error '%1' while attempting to create '%2'. File "
                                "'%3' cannot be restored to '%2'. Use WITH MOVE to identify a valid location for the "
                                "file.")
                     .arg(refusal == NewFileRefusal::NoFolder
                              ? QStringLiteral("3(The system cannot find the path specified.)")
                              : QStringLiteral("5(Access is denied.)"),
                          path, h.files.first().logicalName),
                 3156);
        path = real;
    }
    if (existing && databaseInUse(existing->file))
        fail(err::ErrorsInCommand,
             QStringLiteral("Exclusive access could not be obtained because the database is in use."), 3101);
    // the copy goes to a file of its own first and is checked there
    try {
        const TemporaryFile staged(*this, path + QStringLiteral(".kvrestore"));
        {
            QFile out(staged.path());
            if (!out.open(QIODevice::WriteOnly))
                fail(err::E_FAIL, QStringLiteral("Cannot write '%1'.").arg(staged.path()));
            in.seek(offset);
            while (!in.atEnd()) out.write(in.read(1 << 20));
            if (!out.flush()) fail(err::E_FAIL, QStringLiteral("Cannot write '%1'.").arg(staged.path()));
        }
        const DatabaseFileCheck kind = checkDatabaseFile(staged.path());
        if (kind != DatabaseFileCheck::Database && kind != DatabaseFileCheck::ServerDatabase) badMedia(file);
        {
            Conn check(staged.path(), false);
            Query q(check.db(), "PRAGMA quick_check");
            if (!q.next() || q.text(0) != QLatin1String("ok")) badMedia(file);
        }
        if (!markServerDatabaseFile(staged.path()))
            fail(err::E_FAIL, QStringLiteral("Cannot write '%1'.").arg(staged.path()));
        if (intoExisting) {
            onlineCopy(staged.path(), path, waitSeconds > 0 ? waitSeconds * 1000 : 300000);
        } else {
            removeDatabaseFiles(path);  // a log left at that path would be read into the new file
            if (!QFile::rename(staged.path(), path)) fail(err::E_FAIL, QStringLiteral("Cannot write '%1'.").arg(path));
        }
    } catch (...) {
        log(QStringLiteral("Backup"), QStringLiteral("RESTORE DATABASE %1 from '%2' failed.").arg(target, file));
        throw;
    }
    {
        std::lock_guard<std::mutex> g(m_impl->mutex);
        if (existing)
            Query(m_impl->master->db(),
                  "UPDATE sysdatabases SET filename = ?, status = 0 WHERE name = ? COLLATE NOCASE")
                .bind(1, recordedPath(path))
                .bind(2, target)
                .run();
        else
            Query(m_impl->master->db(),
                  "INSERT INTO sysdatabases (name, dbid, filename, status, crdate) "
                  "VALUES (?, (SELECT COALESCE(MAX(dbid), 4) + 1 FROM sysdatabases), ?, 0, ?)")
                .bind(1, target)
                .bind(2, recordedPath(path))
                .bind(3, now())
                .run();
    }
    log(QStringLiteral("Backup"), QStringLiteral("Database restored: Database: %1, from file: '%2'.").arg(target, file));
    return *database(target);
}

void LocalServer::addJobHistory(const QString& job, const JobHistoryEntry& e) {
    std::lock_guard<std::mutex> g(m_impl->mutex);
    sqlite3* db = m_impl->msdb().db();
    Query q(db, "SELECT job_id FROM sysjobs WHERE name = ? COLLATE NOCASE");
    q.bind(1, job);
    if (!q.next()) fail(err::ErrorsInCommand, QStringLiteral("The specified @job_name ('%1') does not exist.").arg(job), 14262);
    Query(db, "INSERT INTO sysjobhistory (job_id, step_id, step_name, run_status, message, run_date) VALUES (?, ?, ?, ?, ?, ?)")
        .bind(1, q.text(0)).bind(2, e.stepId).bind(3, e.stepName).bind(4, e.runStatus).bind(5, e.message)
        .bind(6, e.runDate == 0 ? now() : e.runDate)
        .run();
}

QVector<JobHistoryEntry> LocalServer::jobHistory(const QString& job) const {
    std::lock_guard<std::mutex> g(m_impl->mutex);
    QVector<JobHistoryEntry> out;
    Query q(m_impl->msdb().db(),
            "SELECT h.step_id, h.step_name, h.run_status, h.message, h.run_date FROM sysjobhistory h "
            "JOIN sysjobs j ON j.job_id = h.job_id WHERE j.name = ? COLLATE NOCASE ORDER BY h.instance_id");
    q.bind(1, job);
    while (q.next()) out.append(JobHistoryEntry{q.integer(0), q.text(1), q.integer(2), q.text(3), q.real(4)});
    return out;
}

}  // namespace sql

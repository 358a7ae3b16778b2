// LocalServer's databases: made, attached, detached, dropped, renamed; where
// their files may go.
//
// A new database file (RESTORE with or without WITH MOVE, SQL-DMO
// Restore.RelocateFiles, createDatabase with a file) goes into a folder that
// exists, under a name where nothing is yet (no file, link, pipe): into the
// server's own folder, or for sysadmin also into another folder named without
// links; never into another server's folder (or the folder of all servers),
// onto the registry store's file (kv::registryFileOfEnvironment) or a
// journal's name. Refused: error 3156 "... cannot be restored to ..."
// (RESTORE), 5123 "CREATE FILE encountered operating system error 5(Access is
// denied.) ...", 5133 for a folder that does not exist.
//
// Every path is judged where it really leads (all links resolved,
// othersPlace): attach takes no file from another server's folder or the
// registry store's place (5120, operating system error 5) and records the
// file's real path; a backup is neither read (RESTORE and its FILELISTONLY,
// HEADERONLY, VERIFYONLY) nor written (BACKUP TO DISK) there (3201, operating
// system error 5, ServerBackups.cpp); KVSQLDMO.SaveAttach copies from, copies
// to and deletes no such file (sqlDMOErrCopyFile "... (Access is denied.
// ...)" before anything changes).
//
// Master records the server's own files by their names, relative to its
// folder, others by absolute path (paths of earlier builds are converted at
// the first writable start; those naming the folder master's own row names
// are read in the folder the server is in now), so a copied server folder
// works on its own files and a moved one keeps working; sysdatabases shows
// absolute paths. The server's database files carry their own mark
// (application id "KVSD", set when made, restored or attached; files of
// earlier builds once at the first start of this build); the Jet provider
// opens no server file (that mark, a catalogue's or the registry store's
// tables: isServerFile, DatabaseFiles.h), neither directly nor as a linked
// table's data file: "The database engine cannot open the file '...'. It is
// already opened exclusively by another user, or you need permission to view
// its data."

#include "platform/sql/LocalServer_p.h"

#include "platform/sql/Database.h"

#include <QDir>

#include <sys/stat.h>

namespace sql {

using namespace serverimpl;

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

namespace serverimpl {

bool systemDatabaseName(const QString& name) {
    const QString lower = name.trimmed().toLower();
    return lower == QLatin1String("tempdb") || lower == QLatin1String("model");
}

void checkDbName(const QString& name) {
    if (name.trimmed().isEmpty() || name.size() > 128 || name.contains(u'/') || name.contains(u'\\') ||
        name.contains(QChar(0)))
        fail(err::ErrorsInCommand, QStringLiteral("Invalid database name '%1'.").arg(name));
}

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

bool databaseInUse(const QString& file) { return openConnections(file) > 0 || heldByAnotherProcess(file); }

QString newDatabaseFile(const QString& folder, const QString& name) {
    QString safe;
    for (QChar c : name) safe += (c.isLetterOrNumber() || c == u'_' || c == u'-') ? c : QChar(u'_');
    QString path = folder + u'/' + safe + QStringLiteral(".sqlite");
    for (int i = 2; QFileInfo::exists(path); ++i) path = folder + u'/' + safe + QStringLiteral("_%1.sqlite").arg(i);
    return path;
}

void addDatabaseRow(sqlite3* master, const QString& name, const QString& recordedFile) {
    Query(master,
          "INSERT INTO sysdatabases (name, dbid, filename, status, crdate) "
          "VALUES (?, (SELECT COALESCE(MAX(dbid), 4) + 1 FROM sysdatabases), ?, 0, ?)")
        .bind(1, name)
        .bind(2, recordedFile)
        .bind(3, now())
        .run();
}

std::optional<DatabaseInfo> requireDatabase(const LocalServer& server, const QString& name) {
    auto info = server.database(name);
    if (!info) fail(err::ErrorsInCommand, QStringLiteral("Database '%1' does not exist.").arg(name), 911);
    return info;
}

}  // namespace serverimpl

DatabaseInfo LocalServer::createDatabase(const QString& name, const QString& file, bool anyFolder) {
    checkDbName(name);
    if (database(name) || systemDatabaseName(name)) fail(err::ErrorsInCommand, QStringLiteral("Database '%1' already exists.").arg(name), 1801);
    QString path = file;
    if (path.isEmpty()) path = newDatabaseFile(m_folder, name);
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
        addDatabaseRow(m_impl->master->db(), name.trimmed(), recordedPath(real));
    }
    return *database(name);
}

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

bool LocalServer::inOwnFolder(const QString& path) const {
    const QString own = realFolder(m_folder);
    const QString folder = realFolder(QFileInfo(resolvedPath(path)).absolutePath());
    return !own.isEmpty() && !folder.isEmpty() && (folder == own || folder.startsWith(own + u'/'));
}

DatabaseInfo LocalServer::attachDatabase(const QString& name, const QString& file, bool anyFolder) {
    checkDbName(name);
    if (database(name) || systemDatabaseName(name))
        fail(err::ErrorsInCommand, QStringLiteral("Database '%1' already exists.").arg(name), 1801);
    // a file outside the server's folder is a sysadmin's to attach (another
    // program's file, the user's own Jet databases)
    if (!anyFolder && !inOwnFolder(file))
        fail(err::E_FAIL,
             QStringLiteral("Unable to open the physical file \"%1\". Operating system error 5: \"5(Access is "
                            "denied.)\".")
                 .arg(file),
             5120);
    checkAttachable(file);
    // from now on the file is the server's: no Jet connection opens it; a
    // file of the layer's own kind gets its mark back when it is detached
    const bool layerFile = checkDatabaseFile(file) == DatabaseFileCheck::Database;
    markServerDatabaseFile(file);
    const QString real = resolvedPath(file);  // a link changed later leads the server nowhere else
    {
        std::lock_guard<std::mutex> g(m_impl->mutex);
        addDatabaseRow(m_impl->master->db(), name.trimmed(), recordedPath(real));
        if (layerFile)
            Query(m_impl->master->db(), "INSERT OR REPLACE INTO sysconfig (key, value) VALUES (?, ?)")
                .bind(1, QStringLiteral("attached-layer-file:") + recordedPath(real))
                .bind(2, QString::number(kDatabaseFileMark))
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
    bool layerFile = false;
    {
        std::lock_guard<std::mutex> g(m_impl->mutex);
        const QString key = QStringLiteral("attached-layer-file:") + recordedPath(info->file);
        Query was(m_impl->master->db(), "SELECT 1 FROM sysconfig WHERE key = ?");
        was.bind(1, key);
        layerFile = was.next();
        Query(m_impl->master->db(), "DELETE FROM sysdatabases WHERE name = ? COLLATE NOCASE").bind(1, name.trimmed()).run();
        Query(m_impl->master->db(), "DELETE FROM sysconfig WHERE key = ?").bind(1, key).run();
    }
    // a file attached as a database of the layer's own kind opens with its provider again
    if (layerFile) markDatabaseFileAgain(info->file);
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
    if ((database(newName) && newName.compare(name, Qt::CaseInsensitive) != 0) || systemDatabaseName(newName))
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

}  // namespace sql

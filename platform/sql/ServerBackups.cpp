// LocalServer's backup devices, backups, restores and the backup history
// msdb keeps.

#include "platform/sql/LocalServer_p.h"

#include "platform/sql/DbError.h"

#include <QDir>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

namespace sql {

using namespace serverimpl;

namespace {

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
    if (lower == QLatin1String("master") || lower == QLatin1String("msdb") || systemDatabaseName(target))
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
    if (path.isEmpty()) path = newDatabaseFile(m_folder, target);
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
        else addDatabaseRow(m_impl->master->db(), target, recordedPath(path));
    }
    log(QStringLiteral("Backup"), QStringLiteral("Database restored: Database: %1, from file: '%2'.").arg(target, file));
    return *database(target);
}

}  // namespace sql

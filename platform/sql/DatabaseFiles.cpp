#include "platform/sql/DatabaseFiles.h"

#include "platform/sql/Collation.h"
#include "platform/sql/DbError.h"
#include "platform/sql/ProviderCodes.h"

#include "platform/sql/SqliteFiles.h"

#include <QFile>
#include <QFileInfo>
#include <QStringList>

#include <sqlite3.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <map>
#include <mutex>
#include <optional>

namespace sql {

namespace {

struct FileId {
    dev_t device = 0;
    ino_t inode = 0;
    bool operator<(const FileId& o) const { return device != o.device ? device < o.device : inode < o.inode; }
};

std::optional<FileId> fileId(const QString& file) {
    struct stat st {};
    if (file.isEmpty() || ::stat(QFile::encodeName(file).constData(), &st) != 0) return std::nullopt;
    return FileId{st.st_dev, st.st_ino};
}

std::mutex g_openMutex;
std::map<FileId, int>& openFiles() {
    static std::map<FileId, int> files;
    return files;
}

// Tables that only a server's catalogues or the registry store hold.
const char* const kForeignTables[] = {"__kv_logins", "sysdatabases", "sysserverroles", "errorlog",
                                      "sysjobs",     "backupset",    "regkey",         "regval"};

// Files of earlier builds carry no mark: a database of theirs has a user
// version whose format part is 1 to 4 (Collation.h) and none of
// the tables above; a file with one of those is a catalogue or the registry
// store, whatever its version.
DatabaseFileCheck checkUnmarked(const QString& file) {
    sqlite3* db = nullptr;
    DatabaseFileCheck result = DatabaseFileCheck::NotDatabase;
    if (sqlite3_open_v2(kv::readOnlySqliteUri(QFileInfo(file)).constData(), &db, SQLITE_OPEN_READONLY | SQLITE_OPEN_URI,
                        nullptr) == SQLITE_OK) {
        int version = -1;
        sqlite3_stmt* st = nullptr;
        if (sqlite3_prepare_v2(db, "PRAGMA user_version", -1, &st, nullptr) == SQLITE_OK &&
            sqlite3_step(st) == SQLITE_ROW)
            version = sqlite3_column_int(st, 0);
        sqlite3_finalize(st);
        st = nullptr;
        bool foreign = false;
        int rc = SQLITE_ERROR;
        if (sqlite3_prepare_v2(db, "SELECT name FROM sqlite_master WHERE type = 'table'", -1, &st, nullptr) ==
            SQLITE_OK) {
            while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
                const char* name = reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
                for (const char* table : kForeignTables)
                    foreign = foreign || (name && sqlite3_stricmp(name, table) == 0);
            }
        }
        sqlite3_finalize(st);
        if (rc == SQLITE_DONE)
            result = foreign ? DatabaseFileCheck::ServerCatalogue
                     : textFormatOf(version) >= 1 && textFormatOf(version) <= kTextOrderVersion
                         ? DatabaseFileCheck::Database
                         : DatabaseFileCheck::NotDatabase;
    }
    sqlite3_close_v2(db);
    return result;
}

}  // namespace

void markDatabaseFile(sqlite3* db, int mark) {
    sqlite3_exec(db, QByteArray("PRAGMA application_id=" + QByteArray::number(mark)).constData(), nullptr, nullptr,
                 nullptr);
}

namespace {
// Gives a database file of the layer the mark `to` when it has the other one.
bool remarkFile(const QString& file, DatabaseFileCheck from, DatabaseFileCheck to, int mark) {
    const DatabaseFileCheck check = checkDatabaseFile(file);
    if (check != from) return check == to;
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(QFile::encodeName(file).constData(), &db, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK) {
        sqlite3_busy_timeout(db, 5000);
        markDatabaseFile(db, mark);
        // the header goes back into the file, where the checks read it
        sqlite3_exec(db, "PRAGMA wal_checkpoint(TRUNCATE)", nullptr, nullptr, nullptr);
    }
    sqlite3_close_v2(db);
    return checkDatabaseFile(file) == to;
}
}  // namespace

bool markServerDatabaseFile(const QString& file) {
    return remarkFile(file, DatabaseFileCheck::Database, DatabaseFileCheck::ServerDatabase, kServerDatabaseMark);
}

bool markDatabaseFileAgain(const QString& file) {
    return remarkFile(file, DatabaseFileCheck::ServerDatabase, DatabaseFileCheck::Database, kDatabaseFileMark);
}

std::shared_ptr<void> holdOpenFile(const QString& file) {
    const auto id = fileId(file);
    if (!id) return nullptr;
    {
        std::lock_guard<std::mutex> g(g_openMutex);
        ++openFiles()[*id];
    }
    return std::shared_ptr<void>(nullptr, [key = *id](void*) {
        std::lock_guard<std::mutex> g(g_openMutex);
        auto it = openFiles().find(key);
        if (it != openFiles().end() && --it->second <= 0) openFiles().erase(it);
    });
}

int openConnections(const QString& file) {
    const auto id = fileId(file);
    if (!id) return 0;
    std::lock_guard<std::mutex> g(g_openMutex);
    const auto it = openFiles().find(*id);
    return it == openFiles().end() ? 0 : it->second;
}

namespace {
// Whether a process other than this one locks `length` bytes from `start`.
bool lockedElsewhere(const QString& file, off_t start, off_t length) {
    const int fd = ::open(QFile::encodeName(file).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) return false;
    struct flock probe {};
    probe.l_type = F_WRLCK;
    probe.l_whence = SEEK_SET;
    probe.l_start = start;
    probe.l_len = length;
    const bool locked = ::fcntl(fd, F_GETLK, &probe) == 0 && probe.l_type != F_UNLCK;
    ::close(fd);
    return locked;
}
}  // namespace

bool heldByAnotherProcess(const QString& file) {
    struct stat st {};
    if (::stat(QFile::encodeName(file).constData(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
    // SQLite's connections in WAL mode keep a read lock on byte 128 of the
    // index; in rollback mode a transaction locks the bytes from 1 GiB on
    return lockedElsewhere(file + QStringLiteral("-shm"), 128, 1) || lockedElsewhere(file, 0x40000000, 512 + 2);
}

bool sameFile(const QString& a, const QString& b) {
    const auto x = fileId(a);
    const auto y = fileId(b);
    return x && y && !(*x < *y) && !(*y < *x);
}

bool isCompanionFile(const QString& file) {
    static const QStringList endings = {QStringLiteral("-wal"), QStringLiteral("-shm"), QStringLiteral("-journal"),
                                        QStringLiteral(".kvcopy"), QStringLiteral(".kvrestore")};
    for (const QString& e : endings)
        if (file.endsWith(e, Qt::CaseInsensitive) || file.contains(e + u'-', Qt::CaseInsensitive)) return true;
    return false;
}

DatabaseFileCheck checkDatabaseFile(const QString& file) {
    const QByteArray path = QFile::encodeName(file);
    struct stat st {};
    if (file.isEmpty() || ::stat(path.constData(), &st) != 0) return DatabaseFileCheck::Missing;
    if (!S_ISREG(st.st_mode)) return DatabaseFileCheck::NotRegular;
    // never blocks: a file that became a pipe meanwhile is refused by fstat
    const int fd = ::open(path.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) return DatabaseFileCheck::NotDatabase;
    unsigned char header[100] = {};
    struct stat opened {};
    const bool regular = ::fstat(fd, &opened) == 0 && S_ISREG(opened.st_mode);
    const ssize_t got = regular ? ::read(fd, header, sizeof header) : -1;
    ::close(fd);
    if (!regular) return DatabaseFileCheck::NotRegular;
    if (got != ssize_t(sizeof header) || memcmp(header, "SQLite format 3", 16) != 0)
        return DatabaseFileCheck::NotDatabase;
    const int mark = int((quint32(header[68]) << 24) | (quint32(header[69]) << 16) | (quint32(header[70]) << 8) |
                         quint32(header[71]));
    if (mark == kDatabaseFileMark) return DatabaseFileCheck::Database;
    if (mark == kServerDatabaseMark) return DatabaseFileCheck::ServerDatabase;
    if (mark == kv::kRegistryStoreMark) return DatabaseFileCheck::ServerCatalogue;
    if (mark != 0) return DatabaseFileCheck::NotDatabase;
    return checkUnmarked(file);
}

bool isServerFile(const QString& file) {
    const DatabaseFileCheck check = checkDatabaseFile(file);
    return check == DatabaseFileCheck::ServerDatabase || check == DatabaseFileCheck::ServerCatalogue;
}

void createPrivateFile(const QString& file) {
    const int fd = ::open(QFile::encodeName(file).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0)
        throw DbError(err::E_FAIL, QStringLiteral("SQLOLEDB.1"),
                      QStringLiteral("Cannot create '%1': %2").arg(file, QString::fromLocal8Bit(strerror(errno))), 0,
                      QStringLiteral("HY000"));
    ::close(fd);
}

}  // namespace sql

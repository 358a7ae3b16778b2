#include "platform/sql/FileShare.h"

#include <QDir>
#include <QStandardPaths>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <utility>

namespace sql {

namespace {

// One byte each for those that read, write, deny reading, deny writing, in a
// lock file of the user's runtime folder named by the database file's
// device and inode: locks of an open file description, so they hold between
// the connections of a process as between processes and end with the
// connection (or the process). The database file itself carries none: closing
// a descriptor of it would end SQLite's own (per process) locks on it.
enum Byte : off_t { Reads = 0, Writes = 1, DeniesRead = 2, DeniesWrite = 3 };
constexpr off_t kBytes = 4;

QByteArray lockFileOf(const struct stat& file) {
    QString folder = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (folder.isEmpty() || !QDir(folder).exists()) folder = QDir::tempPath();
    return QDir(folder)
        .filePath(QStringLiteral("kv-jet-share-%1-%2").arg(qulonglong(file.st_dev)).arg(qulonglong(file.st_ino)))
        .toLocal8Bit();
}

bool lockBytes(int fd, off_t from, off_t count, short type) {
    struct flock l {};
    l.l_type = type;
    l.l_whence = SEEK_SET;
    l.l_start = from;
    l.l_len = count;
    return fcntl(fd, F_OFD_SETLK, &l) == 0;
}

// Whether another open holds the byte.
bool heldByOther(int fd, Byte byte) {
    struct flock l {};
    l.l_type = F_WRLCK;
    l.l_whence = SEEK_SET;
    l.l_start = byte;
    l.l_len = 1;
    if (fcntl(fd, F_OFD_GETLK, &l) != 0) return false;
    return l.l_type != F_UNLCK;
}

bool sameFile(int fd, const QByteArray& path) {
    struct stat open {}, named {};
    return fstat(fd, &open) == 0 && ::stat(path.constData(), &named) == 0 && open.st_dev == named.st_dev &&
           open.st_ino == named.st_ino;
}

struct Share {
    Share(int descriptor, QByteArray file) : fd(descriptor), path(std::move(file)) {}
    Share(const Share&) = delete;
    Share& operator=(const Share&) = delete;
    ~Share() {
        // the last one out removes the lock file (one that came meanwhile
        // finds it gone and makes it again)
        if (lockBytes(fd, 0, kBytes, F_WRLCK) && sameFile(fd, path)) ::unlink(path.constData());
        ::close(fd);
    }
    int fd;
    QByteArray path;
};

}  // namespace

std::shared_ptr<void> takeShare(const QString& file, const ShareRequest& request, ShareRefusal& refusal) {
    refusal = ShareRefusal::None;
    struct stat st {};
    if (::stat(file.toLocal8Bit().constData(), &st) != 0) return {};
    const QByteArray path = lockFileOf(st);
    for (int attempt = 0; attempt < 8; ++attempt) {
        const int fd = ::open(path.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (fd < 0) return {};
        auto share = std::make_shared<Share>(fd, path);
        // take first, then look: of two opens that conflict at the same moment
        // at least one sees the other
        if ((request.read && !lockBytes(fd, Reads, 1, F_RDLCK)) ||
            (request.write && !lockBytes(fd, Writes, 1, F_RDLCK)) ||
            (request.denyRead && !lockBytes(fd, DeniesRead, 1, F_RDLCK)) ||
            (request.denyWrite && !lockBytes(fd, DeniesWrite, 1, F_RDLCK))) {
            refusal = ShareRefusal::InUseByOther;
            return nullptr;
        }
        if (!sameFile(fd, path)) continue;  // removed by the last one out meanwhile: again
        if ((request.read && heldByOther(fd, DeniesRead)) || (request.write && heldByOther(fd, DeniesWrite))) {
            refusal = ShareRefusal::DeniedByOther;
            return nullptr;
        }
        if ((request.denyRead && heldByOther(fd, Reads)) || (request.denyWrite && heldByOther(fd, Writes))) {
            refusal = ShareRefusal::InUseByOther;
            return nullptr;
        }
        return share;
    }
    return {};
}

}  // namespace sql

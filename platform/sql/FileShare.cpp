#include "platform/sql/FileShare.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <map>
#include <mutex>
#include <utility>
#include <vector>

namespace sql {

namespace {

// One byte each for those that read, write, deny reading, deny writing.
// Beyond SQLite's own lock bytes (from 1 GiB on, 512 of them), so that the
// two never meet; and locks of an open file description, which end with that
// description, not with any descriptor of the process being closed.
constexpr off_t kShareBytes = off_t(0x40000000) + 0x300;
enum Byte : off_t { Reads = 0, Writes = 1, DeniesRead = 2, DeniesWrite = 3 };

// Closing a descriptor of the file would end SQLite's own (per process) locks
// on it: a descriptor once opened for shares stays open, and the next open of
// the same file uses it again.
struct Pool {
    std::mutex mutex;
    std::map<std::pair<dev_t, ino_t>, std::vector<int>> idle;
};

Pool& pool() {
    static Pool* p = new Pool;  // outlives every handle
    return *p;
}

bool lockByte(int fd, Byte byte, short type, int command) {
    struct flock l {};
    l.l_type = type;
    l.l_whence = SEEK_SET;
    l.l_start = kShareBytes + byte;
    l.l_len = 1;
    return fcntl(fd, command, &l) == 0;
}

// Whether another open of the file holds the byte.
bool heldByOther(int fd, Byte byte) {
    struct flock l {};
    l.l_type = F_WRLCK;
    l.l_whence = SEEK_SET;
    l.l_start = kShareBytes + byte;
    l.l_len = 1;
    if (fcntl(fd, F_OFD_GETLK, &l) != 0) return false;
    return l.l_type != F_UNLCK;
}

struct Share {
    Share(int descriptor, std::pair<dev_t, ino_t> file) : fd(descriptor), key(file) {}
    Share(const Share&) = delete;
    Share& operator=(const Share&) = delete;
    int fd;
    std::pair<dev_t, ino_t> key;
    ~Share() {
        struct flock l {};
        l.l_type = F_UNLCK;
        l.l_whence = SEEK_SET;
        l.l_start = kShareBytes;
        l.l_len = 4;
        fcntl(fd, F_OFD_SETLK, &l);
        const std::lock_guard lock(pool().mutex);
        pool().idle[key].push_back(fd);
    }
};

}  // namespace

std::shared_ptr<void> takeShare(const QString& file, const ShareRequest& request, ShareRefusal& refusal) {
    refusal = ShareRefusal::None;
    const QByteArray path = file.toLocal8Bit();
    struct stat st {};
    if (::stat(path.constData(), &st) != 0) return {};
    const std::pair<dev_t, ino_t> key{st.st_dev, st.st_ino};
    int fd = -1;
    {
        const std::lock_guard lock(pool().mutex);
        auto& idle = pool().idle[key];
        if (!idle.empty()) {
            fd = idle.back();
            idle.pop_back();
        }
    }
    if (fd < 0) {
        fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) return {};
        struct stat opened {};
        if (fstat(fd, &opened) != 0 || opened.st_dev != key.first || opened.st_ino != key.second) {
            ::close(fd);  // replaced meanwhile: no share of this file was taken on it
            return {};
        }
    }
    auto share = std::make_shared<Share>(fd, key);
    // take first, then look: of two opens that conflict at the same moment
    // at least one sees the other
    if ((request.read && !lockByte(fd, Reads, F_RDLCK, F_OFD_SETLK)) ||
        (request.write && !lockByte(fd, Writes, F_RDLCK, F_OFD_SETLK)) ||
        (request.denyRead && !lockByte(fd, DeniesRead, F_RDLCK, F_OFD_SETLK)) ||
        (request.denyWrite && !lockByte(fd, DeniesWrite, F_RDLCK, F_OFD_SETLK))) {
        refusal = ShareRefusal::InUseByOther;
        return nullptr;
    }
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

}  // namespace sql

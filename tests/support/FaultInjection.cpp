/*
 * Makes SQLite fail on demand for fault loops. A counting allocator, the row buffer hook and a VFS
 * shim each ask failNow whether the current allocation or file operation is the one to fail.
 * install puts them in place once, before the first connection, and makes the shim the default
 * VFS. FaultScope arms a countdown of n events of one kind, and loop repeats an operation with
 * growing n until the armed fault is no longer reached, handing each outcome to a check.
 * integrityCheck opens a file read-only and returns SQLite's integrity report.
 */
#include "support/FaultInjection.h"

#include "platform/object/ComError.h"
#include "platform/sql/Collation.h"
#include "platform/sql/RowBufferTesting.h"

#include <sqlite3.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <exception>

namespace kvtest::faults {

namespace {

// ---------------------------------------------------------------- state

// Counts down to the event that fails; 0 is unarmed. One fault at a time.
struct Armed {
    // The kind of event being counted. Events of any other kind never fail.
    std::atomic<Kind> kind{Kind::Allocation};
    // Events left until the failing one. FaultScope sets it and puts it back to 0 on exit.
    std::atomic<int> countdown{0};
    // Set when the countdown reached its failing event, so loop can tell a fault that fired from
    // one the operation never reached.
    std::atomic<bool> hit{false};
    // Makes a failed write report SQLITE_FULL instead of a write I/O error. It is written only
    // while arming.
    bool diskFull = false;
};
Armed g_armed;

// True for the event that is to fail (each countable event calls it once).
bool failNow(Kind kind) {
    if (g_armed.kind.load() != kind) return false;
    // The compare-exchange takes exactly one step off the countdown per event even when threads
    // race; on failure it reloads left and tries again. Example: armed with 3, events see 3, 2 and
    // 1, only the third returns true, and the fourth sees 0 and passes.
    int left = g_armed.countdown.load();
    while (left > 0) {
        if (g_armed.countdown.compare_exchange_weak(left, left - 1)) {
            if (left == 1) {
                g_armed.hit = true;
                return true;
            }
            return false;
        }
    }
    return false;
}

// ---------------------------------------------------------------- allocator

sqlite3_mem_methods g_real{};

// On the failing event a counted allocation returns null, which SQLite handles as out of memory.
// Frees and size queries are never failed.
void* faultMalloc(int n) { return failNow(Kind::Allocation) ? nullptr : g_real.xMalloc(n); }
void faultFree(void* p) { g_real.xFree(p); }
void* faultRealloc(void* p, int n) { return failNow(Kind::Allocation) ? nullptr : g_real.xRealloc(p, n); }
int faultSize(void* p) { return g_real.xSize(p); }
int faultRoundup(int n) { return g_real.xRoundup(n); }
int faultInit(void* data) { return g_real.xInit(data); }
void faultShutdown(void* data) { g_real.xShutdown(data); }

// Row buffer allocations share the allocator's countdown, so a loop over Allocation reaches them
// too.
bool rowStoreFault() { return failNow(Kind::Allocation); }

// ---------------------------------------------------------------- VFS shim

sqlite3_vfs* g_realVfs = nullptr;
sqlite3_vfs g_shimVfs{};

// Each file opened through the shim is this header followed by the real VFS's file in the same
// block. install enlarges szOsFile to make room for both.
struct ShimFile {
    sqlite3_file base;
    sqlite3_file* real;  // lies right behind this struct
};

sqlite3_file* realOf(sqlite3_file* f) { return reinterpret_cast<ShimFile*>(f)->real; }

// Returns the given code on the failing I/O event and SQLITE_OK otherwise, so the caller goes on
// to the real method.
int ioFault(int code) { return failNow(Kind::Io) ? code : SQLITE_OK; }

// Close, file size, unlock and the methods after them forward to the real file with no fault
// point.
int shimClose(sqlite3_file* f) { return realOf(f)->pMethods->xClose(realOf(f)); }
int shimRead(sqlite3_file* f, void* buf, int amount, sqlite3_int64 offset) {
    if (int rc = ioFault(SQLITE_IOERR_READ)) return rc;
    return realOf(f)->pMethods->xRead(realOf(f), buf, amount, offset);
}
int shimWrite(sqlite3_file* f, const void* buf, int amount, sqlite3_int64 offset) {
    if (int rc = ioFault(g_armed.diskFull ? SQLITE_FULL : SQLITE_IOERR_WRITE)) return rc;
    return realOf(f)->pMethods->xWrite(realOf(f), buf, amount, offset);
}
int shimTruncate(sqlite3_file* f, sqlite3_int64 size) {
    if (int rc = ioFault(SQLITE_IOERR_TRUNCATE)) return rc;
    return realOf(f)->pMethods->xTruncate(realOf(f), size);
}
// A sync is a fault point like any other, but it never reaches the disk: what
// the loops check (an error or a whole result, integrity, the next operation)
// does not depend on the data being on the platter, and waiting for the disk
// thousands of times made the loops slow on a busy machine.
int shimSync(sqlite3_file*, int) { return ioFault(SQLITE_IOERR_FSYNC); }
int shimFileSize(sqlite3_file* f, sqlite3_int64* size) { return realOf(f)->pMethods->xFileSize(realOf(f), size); }
// Only taking a lock is a fault point. shimUnlock below always forwards.
int shimLock(sqlite3_file* f, int level) {
    if (int rc = ioFault(SQLITE_IOERR_LOCK)) return rc;
    return realOf(f)->pMethods->xLock(realOf(f), level);
}
int shimUnlock(sqlite3_file* f, int level) { return realOf(f)->pMethods->xUnlock(realOf(f), level); }
int shimCheckReservedLock(sqlite3_file* f, int* out) { return realOf(f)->pMethods->xCheckReservedLock(realOf(f), out); }
int shimFileControl(sqlite3_file* f, int op, void* arg) {
    return realOf(f)->pMethods->xFileControl(realOf(f), op, arg);
}
int shimSectorSize(sqlite3_file* f) { return realOf(f)->pMethods->xSectorSize(realOf(f)); }
int shimDeviceCharacteristics(sqlite3_file* f) { return realOf(f)->pMethods->xDeviceCharacteristics(realOf(f)); }
int shimShmMap(sqlite3_file* f, int page, int size, int extend, void volatile** out) {
    return realOf(f)->pMethods->xShmMap(realOf(f), page, size, extend, out);
}
int shimShmLock(sqlite3_file* f, int offset, int n, int flags) {
    return realOf(f)->pMethods->xShmLock(realOf(f), offset, n, flags);
}
void shimShmBarrier(sqlite3_file* f) { realOf(f)->pMethods->xShmBarrier(realOf(f)); }
int shimShmUnmap(sqlite3_file* f, int deleteFlag) { return realOf(f)->pMethods->xShmUnmap(realOf(f), deleteFlag); }
int shimFetch(sqlite3_file* f, sqlite3_int64 offset, int amount, void** out) {
    return realOf(f)->pMethods->xFetch(realOf(f), offset, amount, out);
}
int shimUnfetch(sqlite3_file* f, sqlite3_int64 offset, void* p) {
    return realOf(f)->pMethods->xUnfetch(realOf(f), offset, p);
}

// One table per version of the real file's methods, so that the shim
// offers exactly what the real file offers.
sqlite3_io_methods shimMethods(int version) {
    // Zero-initialised, so the members of higher versions stay null in the version 1 and 2 tables.
    sqlite3_io_methods m{};
    m.iVersion = version;
    m.xClose = shimClose;
    m.xRead = shimRead;
    m.xWrite = shimWrite;
    m.xTruncate = shimTruncate;
    m.xSync = shimSync;
    m.xFileSize = shimFileSize;
    m.xLock = shimLock;
    m.xUnlock = shimUnlock;
    m.xCheckReservedLock = shimCheckReservedLock;
    m.xFileControl = shimFileControl;
    m.xSectorSize = shimSectorSize;
    m.xDeviceCharacteristics = shimDeviceCharacteristics;
    if (version >= 2) {
        m.xShmMap = shimShmMap;
        m.xShmLock = shimShmLock;
        m.xShmBarrier = shimShmBarrier;
        m.xShmUnmap = shimShmUnmap;
    }
    if (version >= 3) {
        m.xFetch = shimFetch;
        m.xUnfetch = shimUnfetch;
    }
    return m;
}
// Built once at startup. Entry version - 1 holds the table for that version.
const sqlite3_io_methods g_methods[3] = {shimMethods(1), shimMethods(2), shimMethods(3)};

int shimOpen(sqlite3_vfs*, sqlite3_filename name, sqlite3_file* f, int flags, int* outFlags) {
    auto* shim = reinterpret_cast<ShimFile*>(f);
    // The real file sits right after the ShimFile header, in the extra space added to szOsFile.
    shim->real = reinterpret_cast<sqlite3_file*>(shim + 1);
    // Cleared first, so when the real open leaves no methods the shim has none either, and SQLite
    // does not call shimClose on it.
    shim->base.pMethods = nullptr;
    const int rc = g_realVfs->xOpen(g_realVfs, name, shim->real, flags, outFlags);
    if (shim->real->pMethods) {
        // Versions above 3 use the version 3 table and versions below 1 use the version 1 table.
        // For example, a real version 2 file gets g_methods[1].
        const int version = std::clamp(shim->real->pMethods->iVersion, 1, 3);
        shim->base.pMethods = &g_methods[version - 1];
    }
    // The real open's result is returned unchanged, errors included.
    return rc;
}
// The sync flag is always passed on as 0, so a delete does not sync the directory, matching
// shimSync.
int shimDelete(sqlite3_vfs*, const char* name, int) { return g_realVfs->xDelete(g_realVfs, name, 0); }
int shimAccess(sqlite3_vfs*, const char* name, int flags, int* out) {
    return g_realVfs->xAccess(g_realVfs, name, flags, out);
}
int shimFullPathname(sqlite3_vfs*, const char* name, int n, char* out) {
    return g_realVfs->xFullPathname(g_realVfs, name, n, out);
}
void* shimDlOpen(sqlite3_vfs*, const char* name) { return g_realVfs->xDlOpen(g_realVfs, name); }
void shimDlError(sqlite3_vfs*, int n, char* out) { g_realVfs->xDlError(g_realVfs, n, out); }
void (*shimDlSym(sqlite3_vfs*, void* handle, const char* symbol))(void) {
    return g_realVfs->xDlSym(g_realVfs, handle, symbol);
}
void shimDlClose(sqlite3_vfs*, void* handle) { g_realVfs->xDlClose(g_realVfs, handle); }
int shimRandomness(sqlite3_vfs*, int n, char* out) { return g_realVfs->xRandomness(g_realVfs, n, out); }
int shimSleep(sqlite3_vfs*, int micros) { return g_realVfs->xSleep(g_realVfs, micros); }
int shimCurrentTime(sqlite3_vfs*, double* out) { return g_realVfs->xCurrentTime(g_realVfs, out); }
int shimGetLastError(sqlite3_vfs*, int n, char* out) { return g_realVfs->xGetLastError(g_realVfs, n, out); }
int shimCurrentTimeInt64(sqlite3_vfs*, sqlite3_int64* out) { return g_realVfs->xCurrentTimeInt64(g_realVfs, out); }

// ---------------------------------------------------------------- environment

// Installs the allocator and the shim before the first test of the process.
class FaultEnvironment : public ::testing::Environment {
public:
    void SetUp() override { install(); }
};
// Registered during static initialisation, so gtest runs install before the first test, including
// tests that never arm a fault.
[[maybe_unused]] ::testing::Environment* const g_environment =
    ::testing::AddGlobalTestEnvironment(new FaultEnvironment);

// How many points a loop tried, in the test's output and its XML report;
// `last` is the first point the operation no longer reached (-1: the cap
// ended the loop first).
int reportPoints(int points, int last) {
    // printf goes to the console and RecordProperty to the XML report. Example: 5 runs ending at n
    // = 5 print "5 injection points, the operation needs 4".
    if (last < 0) std::printf("[ faults   ] %d injection points (capped)\n", points);
    else std::printf("[ faults   ] %d injection points, the operation needs %d\n", points, last - 1);
    ::testing::Test::RecordProperty("injection_points", points);
    return points;
}

}  // namespace

void install() {
    // Later calls return at once, so the allocator and VFS are never wrapped twice.
    static bool installed = false;
    if (installed) return;
    installed = true;
    // The allocator can change only while SQLite is shut down, i.e. before
    // the process's first connection.
    if (sqlite3_shutdown() != SQLITE_OK) std::terminate();
    // Saves SQLite's current allocator so the counting one can forward to it.
    sqlite3_config(SQLITE_CONFIG_GETMALLOC, &g_real);
    static sqlite3_mem_methods counting{faultMalloc,  faultFree, faultRealloc,  faultSize,
                                        faultRoundup, faultInit, faultShutdown, nullptr};
    if (sqlite3_config(SQLITE_CONFIG_MALLOC, &counting) != SQLITE_OK) std::terminate();
    if (sqlite3_initialize() != SQLITE_OK) std::terminate();
    // Row buffers ask rowStoreFault before allocating, which ties them to the same countdown.
    sql::RowBufferTesting::setAllocationFault(rowStoreFault);

    // Looked up before the shim is registered, so this is the real default VFS that everything
    // forwards to.
    g_realVfs = sqlite3_vfs_find(nullptr);
    g_shimVfs = sqlite3_vfs{};
    // Capped at 2 so SQLite never calls version 3 members, which the shim leaves null.
    g_shimVfs.iVersion = std::min(g_realVfs->iVersion, 2);
    // Room for the ShimFile header plus the real file behind it.
    g_shimVfs.szOsFile = int(sizeof(ShimFile)) + g_realVfs->szOsFile;
    g_shimVfs.mxPathname = g_realVfs->mxPathname;
    g_shimVfs.zName = "kvfault";
    g_shimVfs.xOpen = shimOpen;
    g_shimVfs.xDelete = shimDelete;
    g_shimVfs.xAccess = shimAccess;
    g_shimVfs.xFullPathname = shimFullPathname;
    g_shimVfs.xDlOpen = shimDlOpen;
    g_shimVfs.xDlError = shimDlError;
    g_shimVfs.xDlSym = shimDlSym;
    g_shimVfs.xDlClose = shimDlClose;
    g_shimVfs.xRandomness = shimRandomness;
    g_shimVfs.xSleep = shimSleep;
    g_shimVfs.xCurrentTime = shimCurrentTime;
    g_shimVfs.xGetLastError = shimGetLastError;
    g_shimVfs.xCurrentTimeInt64 = shimCurrentTimeInt64;
    // The 1 makes the shim the default VFS, so every connection opened afterwards goes through it
    // without naming it.
    sqlite3_vfs_register(&g_shimVfs, 1);
}

FaultScope::FaultScope(Kind kind, int n, bool diskFull) {
    g_armed.hit = false;
    g_armed.diskFull = diskFull;
    g_armed.kind = kind;
    // The countdown is set last. While it still holds the 0 left by the previous scope nothing can
    // fail, so the other fields are in place before anything is armed.
    g_armed.countdown = n;
}

// Disarms on exit, so nothing in check or in the next setup is failed.
FaultScope::~FaultScope() { g_armed.countdown = 0; }

bool FaultScope::hit() const { return g_armed.hit; }

int loop(Kind kind, int cap, const std::function<void()>& setup, const std::function<void()>& operation,
         const std::function<void(const Outcome&)>& check, bool diskFull, Sampling sampling) {
    int runs = 0;
    // n steps by 1 while below denseUpTo, then by stride. With denseUpTo 3 and stride 10 it runs
    // 1, 2, 3, 13, 23, for at most cap runs.
    for (int n = 1; runs < cap; n += n < sampling.denseUpTo ? 1 : sampling.stride) {
        ++runs;
        // setup runs before the scope arms, so it is never failed.
        setup();
        Outcome outcome;
        outcome.n = n;
        {
            FaultScope scope(kind, n, diskFull);
            try {
                operation();
            } catch (const kv::ComError& e) {
                outcome.failed = true;
                outcome.number = e.number();
                outcome.description = e.description();
            }
            // Read inside the scope, before the destructor disarms and the next scope resets hit.
            outcome.hit = scope.hit();
        }
        check(outcome);
        // A run whose fault was not hit finished before event n, so a larger n would reach no
        // further. A fatal failure in check stops the loop as well.
        if (!outcome.hit || ::testing::Test::HasFatalFailure()) return reportPoints(runs, n);
    }
    // -1 tells reportPoints that the cap ended the loop, not the operation.
    return reportPoints(runs, -1);
}

QString integrityCheck(const QString& file) {
    sqlite3* db = nullptr;
    QString result;
    // Opened read-only so the check cannot change the file it inspects.
    if (sqlite3_open_v2(file.toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sql::registerTextCollation(db);  // the indexes of text are in the layer's order
        sqlite3_stmt* stmt = nullptr;
        if (sqlite3_prepare_v2(db, "PRAGMA integrity_check", -1, &stmt, nullptr) == SQLITE_OK) {
            // Each result row becomes one line. A sound file gives the single row "ok".
            while (sqlite3_step(stmt) == SQLITE_ROW) {
                if (!result.isEmpty()) result += QLatin1Char('\n');
                result += QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0)));
            }
        }
        // Runs even if prepare failed, since finalizing a null statement does nothing.
        sqlite3_finalize(stmt);
    } else {
        // When the open fails, its error message becomes the result, which still differs from
        // "ok".
        result = QString::fromUtf8(sqlite3_errmsg(db));
    }
    // Runs on both paths, because sqlite3_open_v2 can return a handle even when it fails.
    sqlite3_close(db);
    return result;
}

}  // namespace kvtest::faults

// The file seam of the database file: an SQLite VFS named "lodestore" that forwards to the default
// VFS and lets a test's FileFaults refuse any open, read, write, sync, truncation or removal.
#include <sqlite3.h>
#include <sys/stat.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <string>
#include <utility>

#include "PersistInternal.h"
#include "lodestore/Persist.h"

namespace lodestore {

FileFaults::~FileFaults() = default;

namespace {

std::atomic<FileFaults*> g_faults{nullptr};

// Set when a real write failed at the file-size limit (the unix VFS reports it as a plain I/O error).
thread_local bool t_fileSizeLimitHit = false;
// The last file an open refused for not being a regular file.
thread_local std::string t_refusedFile;

sqlite3_vfs* RealVfs(sqlite3_vfs* vfs) { return static_cast<sqlite3_vfs*>(vfs->pAppData); }

// An open file: our header, followed by the real VFS's file object.
struct SeamFile {
  sqlite3_file base;
  sqlite3_file* real;
  char path[512];  // for the fault hook (truncated; informative only)
};

bool Allow(FileOp op, const char* path, sqlite3_int64 offset, int size, int* partial) {
  FileFaults* f = g_faults.load(std::memory_order_acquire);
  return !f || f->Allow(op, path ? path : "", offset, size, partial);
}

SeamFile* AsSeam(sqlite3_file* f) { return reinterpret_cast<SeamFile*>(f); }

int SeamClose(sqlite3_file* f) {
  SeamFile* s = AsSeam(f);
  int rc = SQLITE_OK;
  if (s->real->pMethods) rc = s->real->pMethods->xClose(s->real);
  return rc;
}

int SeamRead(sqlite3_file* f, void* buf, int amt, sqlite3_int64 off) {
  SeamFile* s = AsSeam(f);
  if (!Allow(FileOp::READ, s->path, off, amt, nullptr)) return SQLITE_IOERR_READ;
  return s->real->pMethods->xRead(s->real, buf, amt, off);
}

int SeamWrite(sqlite3_file* f, const void* buf, int amt, sqlite3_int64 off) {
  SeamFile* s = AsSeam(f);
  int partial = -1;
  if (!Allow(FileOp::WRITE, s->path, off, amt, &partial)) {
    if (partial > 0 && partial < amt) s->real->pMethods->xWrite(s->real, buf, partial, off);
    return SQLITE_IOERR_WRITE;
  }
  errno = 0;
  const int rc = s->real->pMethods->xWrite(s->real, buf, amt, off);
  if (rc != SQLITE_OK && errno == EFBIG) t_fileSizeLimitHit = true;
  return rc;
}

int SeamTruncate(sqlite3_file* f, sqlite3_int64 size) {
  SeamFile* s = AsSeam(f);
  if (!Allow(FileOp::TRUNCATE, s->path, size, 0, nullptr)) return SQLITE_IOERR_TRUNCATE;
  return s->real->pMethods->xTruncate(s->real, size);
}

int SeamSync(sqlite3_file* f, int flags) {
  SeamFile* s = AsSeam(f);
  if (!Allow(FileOp::SYNC, s->path, 0, 0, nullptr)) return SQLITE_IOERR_FSYNC;
  return s->real->pMethods->xSync(s->real, flags);
}

int SeamFileSize(sqlite3_file* f, sqlite3_int64* size) { return AsSeam(f)->real->pMethods->xFileSize(AsSeam(f)->real, size); }
int SeamLock(sqlite3_file* f, int level) { return AsSeam(f)->real->pMethods->xLock(AsSeam(f)->real, level); }
int SeamUnlock(sqlite3_file* f, int level) { return AsSeam(f)->real->pMethods->xUnlock(AsSeam(f)->real, level); }
int SeamCheckReservedLock(sqlite3_file* f, int* out) {
  return AsSeam(f)->real->pMethods->xCheckReservedLock(AsSeam(f)->real, out);
}
int SeamFileControl(sqlite3_file* f, int op, void* arg) {
  return AsSeam(f)->real->pMethods->xFileControl(AsSeam(f)->real, op, arg);
}
int SeamSectorSize(sqlite3_file* f) { return AsSeam(f)->real->pMethods->xSectorSize(AsSeam(f)->real); }
int SeamDeviceCharacteristics(sqlite3_file* f) {
  return AsSeam(f)->real->pMethods->xDeviceCharacteristics(AsSeam(f)->real);
}

// Version 1: no shared memory (the rollback journal is used) and no memory mapping.
const sqlite3_io_methods kSeamMethods = {
    1,
    SeamClose,
    SeamRead,
    SeamWrite,
    SeamTruncate,
    SeamSync,
    SeamFileSize,
    SeamLock,
    SeamUnlock,
    SeamCheckReservedLock,
    SeamFileControl,
    SeamSectorSize,
    SeamDeviceCharacteristics,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
};

int SeamOpen(sqlite3_vfs* vfs, const char* name, sqlite3_file* f, int flags, int* outFlags) {
  SeamFile* s = AsSeam(f);
  s->base.pMethods = nullptr;
  s->real = reinterpret_cast<sqlite3_file*>(s + 1);
  s->path[0] = 0;
  if (name) {
    std::strncpy(s->path, name, sizeof s->path - 1);
    s->path[sizeof s->path - 1] = 0;
  }
  if (!Allow(FileOp::OPEN, s->path, 0, 0, nullptr)) return SQLITE_CANTOPEN;
  // Only a regular file is opened: the real open would wait for ever on a FIFO put at a journal's
  // path (SQLite opens a journal it finds, to see whether to roll it back), or on a device.
  if (struct stat there {}; name && ::stat(name, &there) == 0 && !S_ISREG(there.st_mode)) {
    t_refusedFile = name;
    return SQLITE_CANTOPEN;
  }
  const int rc = RealVfs(vfs)->xOpen(RealVfs(vfs), name, s->real, flags, outFlags);
  if (rc != SQLITE_OK) {
    // The real file may still need closing.
    if (s->real->pMethods) s->real->pMethods->xClose(s->real);
    s->real->pMethods = nullptr;
    return rc;
  }
  s->base.pMethods = &kSeamMethods;
  return SQLITE_OK;
}

int SeamDelete(sqlite3_vfs* vfs, const char* name, int syncDir) {
  if (!Allow(FileOp::REMOVE, name, 0, 0, nullptr)) return SQLITE_IOERR_DELETE;
  return RealVfs(vfs)->xDelete(RealVfs(vfs), name, syncDir);
}
int SeamAccess(sqlite3_vfs* vfs, const char* name, int flags, int* out) {
  return RealVfs(vfs)->xAccess(RealVfs(vfs), name, flags, out);
}
int SeamFullPathname(sqlite3_vfs* vfs, const char* name, int n, char* out) {
  return RealVfs(vfs)->xFullPathname(RealVfs(vfs), name, n, out);
}
void* SeamDlOpen(sqlite3_vfs* vfs, const char* name) { return RealVfs(vfs)->xDlOpen(RealVfs(vfs), name); }
void SeamDlError(sqlite3_vfs* vfs, int n, char* msg) { RealVfs(vfs)->xDlError(RealVfs(vfs), n, msg); }
void (*SeamDlSym(sqlite3_vfs* vfs, void* h, const char* sym))(void) { return RealVfs(vfs)->xDlSym(RealVfs(vfs), h, sym); }
void SeamDlClose(sqlite3_vfs* vfs, void* h) { RealVfs(vfs)->xDlClose(RealVfs(vfs), h); }
int SeamRandomness(sqlite3_vfs* vfs, int n, char* out) { return RealVfs(vfs)->xRandomness(RealVfs(vfs), n, out); }
int SeamSleep(sqlite3_vfs* vfs, int us) { return RealVfs(vfs)->xSleep(RealVfs(vfs), us); }
int SeamCurrentTime(sqlite3_vfs* vfs, double* out) { return RealVfs(vfs)->xCurrentTime(RealVfs(vfs), out); }
int SeamGetLastError(sqlite3_vfs* vfs, int n, char* out) { return RealVfs(vfs)->xGetLastError(RealVfs(vfs), n, out); }

sqlite3_vfs g_seamVfs;

}  // namespace

void SetFileFaultsForTest(FileFaults* faults) { g_faults.store(faults, std::memory_order_release); }

bool TakeFileSizeLimitHit() { return std::exchange(t_fileSizeLimitHit, false); }

std::string TakeRefusedFile() { return std::exchange(t_refusedFile, std::string()); }

const char* SeamVfsName() {
  static std::once_flag once;
  std::call_once(once, [] {
    sqlite3_initialize();
    sqlite3_vfs* real = sqlite3_vfs_find(nullptr);
    std::memset(&g_seamVfs, 0, sizeof g_seamVfs);
    g_seamVfs.iVersion = 1;
    g_seamVfs.szOsFile = static_cast<int>(sizeof(SeamFile)) + real->szOsFile;
    g_seamVfs.mxPathname = real->mxPathname;
    g_seamVfs.zName = "lodestore";
    g_seamVfs.pAppData = real;
    g_seamVfs.xOpen = SeamOpen;
    g_seamVfs.xDelete = SeamDelete;
    g_seamVfs.xAccess = SeamAccess;
    g_seamVfs.xFullPathname = SeamFullPathname;
    g_seamVfs.xDlOpen = SeamDlOpen;
    g_seamVfs.xDlError = SeamDlError;
    g_seamVfs.xDlSym = SeamDlSym;
    g_seamVfs.xDlClose = SeamDlClose;
    g_seamVfs.xRandomness = SeamRandomness;
    g_seamVfs.xSleep = SeamSleep;
    g_seamVfs.xCurrentTime = SeamCurrentTime;
    g_seamVfs.xGetLastError = SeamGetLastError;
    sqlite3_vfs_register(&g_seamVfs, 0);
  });
  return g_seamVfs.zName;
}

}  // namespace lodestore

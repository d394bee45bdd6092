#include "common/data/DiskReserve.h"

#include <QByteArray>
#include <QFile>

#include <sqlite3.h>

#include <atomic>
#include <chrono>
#include <mutex>

#include <sys/stat.h>
#include <sys/statvfs.h>

namespace qv {

DiskReserve DiskReserve::fromEnvironment()
{
    bool ok = false;
    const qint64 mib = qEnvironmentVariable("QV_SERVER_MIN_FREE_MB").trimmed().toLongLong(&ok);
    if (!ok || mib < 0 || mib > 1024 * 1024)
        return DiskReserve(DefaultMiB * 1024 * 1024);
    return DiskReserve(mib * 1024 * 1024);
}

qint64 DiskReserve::allowance(const QString &path) const
{
    struct statvfs fs{};
    if (::statvfs(QFile::encodeName(path).constData(), &fs) != 0)
        return -1;
    const qint64 available = qint64(fs.f_bavail) * qint64(fs.f_frsize);
    return qMax<qint64>(0, available - m_bytes);
}

QString DiskReserve::refusal() const
{
    return QStringLiteral("数据库所在磁盘的剩余空间不足 %1 MB，数据暂时不能保存（查询不受影响）。"
                          "请清理磁盘空间后再试。")
        .arg(m_bytes / (1024 * 1024));
}

// The layer under SQLite's files. A write or truncation that makes a file larger asks for the
// room it adds; a mapping that grows the -shm asks for its new pages. The free space is asked
// of the file system at most every 50 ms; in between, each growth is taken from what was
// left above the reserve then, so a burst of -wal appends costs no system call each.
namespace {

std::atomic<qint64> heldBytes{-1}; // -1: writes are not checked
sqlite3_vfs *baseVfs = nullptr;
sqlite3_vfs layerVfs;

struct Room {
    std::mutex mutex;
    std::atomic<qint64> left{0};      // bytes above the reserve, as of the last look
    std::atomic<qint64> lookedAtMs{-1000000};
};
Room room;

qint64 nowMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

qint64 availableAbove(const char *path, qint64 reserve)
{
    struct statvfs fs{};
    if (::statvfs(path, &fs) != 0)
        return -1;
    return qint64(fs.f_bavail) * qint64(fs.f_frsize) - reserve;
}

// Whether growth bytes may be added to the file at path.
bool mayGrow(const char *path, qint64 growth, qint64 reserve)
{
    if (growth <= 0)
        return true;
    const qint64 now = nowMs();
    if (now - room.lookedAtMs.load(std::memory_order_relaxed) < 50
        && room.left.fetch_sub(growth, std::memory_order_relaxed) - growth >= 0)
        return true;
    std::lock_guard lock(room.mutex);
    const qint64 above = availableAbove(path, reserve);
    if (above < 0 && reserve <= 0)
        return true; // the file system cannot be asked: the write itself tells
    room.left.store(above - growth, std::memory_order_relaxed);
    room.lookedAtMs.store(now, std::memory_order_relaxed);
    return above - growth >= 0;
}

struct LayerFile {
    sqlite3_file base;
    sqlite3_file *real; // SQLite's own, right behind this one
    const char *name;   // lives as long as the file is open
    qint64 size;        // as this connection last knew it
};

LayerFile *layerOf(sqlite3_file *f) { return reinterpret_cast<LayerFile *>(f); }
sqlite3_file *realOf(sqlite3_file *f) { return layerOf(f)->real; }

int layerClose(sqlite3_file *f)
{
    const int rc = realOf(f)->pMethods->xClose(realOf(f));
    f->pMethods = nullptr;
    return rc;
}
int layerRead(sqlite3_file *f, void *buffer, int amount, sqlite3_int64 offset)
{
    return realOf(f)->pMethods->xRead(realOf(f), buffer, amount, offset);
}
int layerWrite(sqlite3_file *f, const void *buffer, int amount, sqlite3_int64 offset)
{
    LayerFile *file = layerOf(f);
    const qint64 end = offset + amount;
    const qint64 held = heldBytes.load(std::memory_order_relaxed);
    if (end > file->size && held >= 0 && file->name && !mayGrow(file->name, end - file->size, held))
        return SQLITE_FULL;
    const int rc = file->real->pMethods->xWrite(file->real, buffer, amount, offset);
    if (rc == SQLITE_OK && end > file->size)
        file->size = end;
    return rc;
}
int layerTruncate(sqlite3_file *f, sqlite3_int64 size)
{
    LayerFile *file = layerOf(f);
    const qint64 held = heldBytes.load(std::memory_order_relaxed);
    if (size > file->size && held >= 0 && file->name && !mayGrow(file->name, size - file->size, held))
        return SQLITE_FULL;
    const int rc = file->real->pMethods->xTruncate(file->real, size);
    if (rc == SQLITE_OK)
        file->size = size;
    return rc;
}
int layerSync(sqlite3_file *f, int flags) { return realOf(f)->pMethods->xSync(realOf(f), flags); }
int layerFileSize(sqlite3_file *f, sqlite3_int64 *size)
{
    const int rc = realOf(f)->pMethods->xFileSize(realOf(f), size);
    if (rc == SQLITE_OK)
        layerOf(f)->size = *size; // another program's writes show here
    return rc;
}
int layerLock(sqlite3_file *f, int level) { return realOf(f)->pMethods->xLock(realOf(f), level); }
int layerUnlock(sqlite3_file *f, int level) { return realOf(f)->pMethods->xUnlock(realOf(f), level); }
int layerCheckReservedLock(sqlite3_file *f, int *out) { return realOf(f)->pMethods->xCheckReservedLock(realOf(f), out); }
int layerFileControl(sqlite3_file *f, int op, void *arg) { return realOf(f)->pMethods->xFileControl(realOf(f), op, arg); }
int layerSectorSize(sqlite3_file *f) { return realOf(f)->pMethods->xSectorSize(realOf(f)); }
int layerDeviceCharacteristics(sqlite3_file *f) { return realOf(f)->pMethods->xDeviceCharacteristics(realOf(f)); }
int layerShmMap(sqlite3_file *f, int page, int pageSize, int extend, void volatile **at)
{
    LayerFile *file = layerOf(f);
    if (extend && file->name) {
        // SQLite grows the -shm by one byte at the end of each of its pages and then maps it:
        // on a file system with blocks smaller than a page the rest of the page has none, and
        // touching it without room is SIGBUS. It grows only while the whole page fits.
        const QByteArray shm = QByteArray(file->name) + "-shm";
        struct stat st{};
        const qint64 had = ::stat(shm.constData(), &st) == 0 ? qint64(st.st_size) : 0;
        const qint64 growth = qint64(page + 1) * pageSize - had;
        if (growth > 0 && availableAbove(file->name, 0) < growth)
            return SQLITE_FULL;
    }
    return file->real->pMethods->xShmMap(file->real, page, pageSize, extend, at);
}
int layerShmLock(sqlite3_file *f, int offset, int n, int flags) { return realOf(f)->pMethods->xShmLock(realOf(f), offset, n, flags); }
void layerShmBarrier(sqlite3_file *f) { realOf(f)->pMethods->xShmBarrier(realOf(f)); }
int layerShmUnmap(sqlite3_file *f, int deleteFlag) { return realOf(f)->pMethods->xShmUnmap(realOf(f), deleteFlag); }
int layerFetch(sqlite3_file *f, sqlite3_int64 offset, int amount, void **at)
{
    return realOf(f)->pMethods->xFetch(realOf(f), offset, amount, at);
}
int layerUnfetch(sqlite3_file *f, sqlite3_int64 offset, void *at) { return realOf(f)->pMethods->xUnfetch(realOf(f), offset, at); }

const sqlite3_io_methods layerMethods = {3, layerClose, layerRead, layerWrite, layerTruncate, layerSync, layerFileSize,
                                        layerLock, layerUnlock, layerCheckReservedLock, layerFileControl, layerSectorSize,
                                        layerDeviceCharacteristics, layerShmMap, layerShmLock, layerShmBarrier,
                                        layerShmUnmap, layerFetch, layerUnfetch};

int layerOpen(sqlite3_vfs *, const char *name, sqlite3_file *f, int flags, int *outFlags)
{
    LayerFile *file = layerOf(f);
    file->real = reinterpret_cast<sqlite3_file *>(file + 1);
    file->name = name;
    file->size = 0;
    const int rc = baseVfs->xOpen(baseVfs, name, file->real, flags, outFlags);
    if (rc != SQLITE_OK || !file->real->pMethods) {
        f->pMethods = nullptr;
        return rc;
    }
    sqlite3_int64 size = 0;
    if (file->real->pMethods->xFileSize(file->real, &size) == SQLITE_OK)
        file->size = size;
    // A layer of the same version as the file below it: absent calls stay absent.
    static sqlite3_io_methods byVersion[4];
    static std::once_flag made;
    std::call_once(made, [] {
        for (int v = 1; v <= 3; ++v) {
            byVersion[v] = layerMethods;
            byVersion[v].iVersion = v;
        }
    });
    const int version = qBound(1, file->real->pMethods->iVersion, 3);
    f->pMethods = &byVersion[version];
    return SQLITE_OK;
}

} // namespace

namespace {
void registerLayer()
{
    static std::once_flag registered;
    std::call_once(registered, [] {
        baseVfs = sqlite3_vfs_find(nullptr);
        if (!baseVfs)
            return;
        layerVfs = *baseVfs;
        layerVfs.zName = "qv-reserve";
        layerVfs.szOsFile = int(sizeof(LayerFile)) + baseVfs->szOsFile;
        layerVfs.xOpen = layerOpen;
        layerVfs.pAppData = nullptr;
        layerVfs.pNext = nullptr;
        if (sqlite3_vfs_register(&layerVfs, 1) != SQLITE_OK)
            baseVfs = nullptr;
    });
}
} // namespace

void DiskReserve::guardSharedMemory() { registerLayer(); }

void DiskReserve::holdOnEveryWrite(const DiskReserve &reserve)
{
    registerLayer();
    heldBytes = baseVfs ? reserve.bytes() : -1;
    room.lookedAtMs = -1000000; // asked again at the next growth
}

bool DiskReserve::roomFor(const QString &path, qint64 bytes)
{
    const qint64 above = availableAbove(QFile::encodeName(path).constData(), qMax<qint64>(0, heldBytes.load()));
    return above < 0 || above >= bytes;
}

namespace {
std::atomic<qint64> keptBytes{0}; // in files kept for a while, all together
}

bool DiskReserve::keepBytes(const QString &path, qint64 bytes)
{
    if (bytes <= 0)
        return true;
    const qint64 above = availableAbove(QFile::encodeName(path).constData(), qMax<qint64>(0, heldBytes.load()));
    // With what is kept already, and these bytes, at most half of what is above the reserve
    // (the kept files' bytes are not free any more: they count on both sides).
    if (above >= 0 && keptBytes.load(std::memory_order_relaxed) + 2 * bytes > above)
        return false;
    keptBytes.fetch_add(bytes, std::memory_order_relaxed);
    // The room SQLite's writes see meanwhile shrinks by them too.
    room.left.fetch_sub(bytes, std::memory_order_relaxed);
    return true;
}

void DiskReserve::releaseKept(qint64 bytes)
{
    if (bytes > 0)
        keptBytes.fetch_sub(bytes, std::memory_order_relaxed);
}

} // namespace qv

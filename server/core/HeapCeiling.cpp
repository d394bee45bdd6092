#include "server/core/HeapCeiling.h"

#include "server/core/EngineMutexes.h"

#include <sqlite3.h>

#include <atomic>
#include <thread>
#include <utility>
#include <new>

#include <malloc.h>

namespace qv::server {

namespace {

// This SQLite has no hard heap limit of its own: its allocator is wrapped and counted.
sqlite3_mem_methods base;
std::atomic<qint64> usedBytes{0};
std::atomic<qint64> ceilingBytes{0}; // 0: none

// Each thread counts its own allocations and settles them with the shared count once they
// reach this much either way: one count written by every allocation of every session would
// bounce its cache line between the cores at each of them. The shared count is behind by at
// most this much per thread.
constexpr qint64 SettleBytes = 64 * 1024;

// Blocks from this size on are mapped on their own and go back to the system when freed.
constexpr int MappedFromBytes = 1024 * 1024;

// glibc keeps what is freed in the heap of the thread that had it, where only the threads of
// that heap use it again: 96 sessions whose scratch tables met the ceiling held 140 MiB freed in
// their heaps, resident beside the 256 MiB in use. Once the bytes in the heaps (blocks below the
// mapping size) have fallen this far below their highest since, the heaps give their free pages
// back to the system. Memory freed and taken again (a page cache emptied by a write and filled
// again) asks for nothing, and neither do large blocks, which went back when freed.
constexpr qint64 TrimBytes = 4 * 1024 * 1024;
std::atomic<qint64> heapBytes{0}; // of usedBytes, in blocks below MappedFromBytes
std::atomic<qint64> highHeapBytes{0}; // their highest since the last trim
std::atomic<bool> trimWanted{false};
std::atomic<bool> trimmerStarted{false};

qint64 inHeaps(qint64 blockBytes) { return blockBytes < MappedFromBytes ? blockBytes : 0; }

void settleHeaps(qint64 bytes)
{
    const qint64 now = heapBytes.fetch_add(bytes, std::memory_order_relaxed) + bytes;
    qint64 high = highHeapBytes.load(std::memory_order_relaxed);
    while (now > high && !highHeapBytes.compare_exchange_weak(high, now, std::memory_order_relaxed)) {
    }
    if (high - now >= TrimBytes && trimmerStarted.load(std::memory_order_relaxed) && !trimWanted.exchange(true))
        trimWanted.notify_one();
}

struct ThreadCount {
    qint64 unsettled = 0;
    qint64 unsettledInHeaps = 0;
    bool ended = false; // the thread is ending: its later allocations count at once
    ~ThreadCount()
    {
        usedBytes.fetch_add(std::exchange(unsettled, 0), std::memory_order_relaxed);
        settleHeaps(std::exchange(unsettledInHeaps, 0));
        ended = true;
    }
};
thread_local ThreadCount threadCount;

// bytes more (or fewer) in use, of them inHeapBytes in the heaps.
void count(qint64 bytes, qint64 inHeapBytes)
{
    ThreadCount &own = threadCount;
    own.unsettled += bytes;
    own.unsettledInHeaps += inHeapBytes;
    if (own.ended || own.unsettled >= SettleBytes || own.unsettled <= -SettleBytes)
        usedBytes.fetch_add(std::exchange(own.unsettled, 0), std::memory_order_relaxed);
    if (own.ended || own.unsettledInHeaps >= SettleBytes || own.unsettledInHeaps <= -SettleBytes)
        settleHeaps(std::exchange(own.unsettledInHeaps, 0));
}

// Gives the heaps' free pages back on a thread of its own, whenever they have fallen far
// enough: no session waits for it.
void startTrimmer()
{
    if (trimmerStarted.exchange(true))
        return;
    std::thread([] {
        for (;;) {
            trimWanted.wait(false);
            const qint64 trimmedAt = heapBytes.load(std::memory_order_relaxed);
            highHeapBytes.store(trimmedAt, std::memory_order_relaxed);
            malloc_trim(0);
            trimWanted.store(false);
            // What was freed while it ran asked for nothing: it may be enough for another.
            if (trimmedAt - heapBytes.load(std::memory_order_relaxed) >= TrimBytes)
                trimWanted.store(true);
        }
    }).detach();
}

qint64 used() { return usedBytes.load(std::memory_order_relaxed) + threadCount.unsettled; }

thread_local int waived = 0; // > 0: this thread's allocations are not refused

bool fits(qint64 more)
{
    const qint64 limit = ceilingBytes.load(std::memory_order_relaxed);
    return limit <= 0 || more <= 0 || used() + more <= limit;
}

void *countedMalloc(int size)
{
    if (!waived && !fits(size))
        return nullptr;
    void *p = base.xMalloc(size);
    if (p) {
        const qint64 got = base.xSize(p);
        count(got, inHeaps(got));
    }
    return p;
}

void countedFree(void *p)
{
    if (p) {
        const qint64 had = base.xSize(p);
        count(-had, -inHeaps(had));
    }
    base.xFree(p);
}

void *countedRealloc(void *p, int size)
{
    const qint64 before = p ? base.xSize(p) : 0;
    if (!waived && !fits(qint64(size) - before))
        return nullptr;
    void *q = base.xRealloc(p, size);
    if (q) {
        const qint64 after = base.xSize(q);
        count(after - before, inHeaps(after) - inHeaps(before));
    }
    return q;
}

int countedSize(void *p) { return base.xSize(p); }
int countedRoundup(int size) { return base.xRoundup(size); }
int countedInit(void *data) { return base.xInit(data); }
void countedShutdown(void *data) { base.xShutdown(data); }

// SQLite's own page cache, wrapped: while the heap is above three quarters of the ceiling, a
// cache holds at most the pages it has and reuses the least recently used of them; below it,
// the size its connection asked for again.
sqlite3_pcache_methods2 basePages;
std::atomic<qint64> pressureBytes{0}; // 0: none

bool underPressure()
{
    const qint64 pressure = pressureBytes.load(std::memory_order_relaxed);
    return pressure > 0 && used() > pressure;
}

struct PageCache {
    sqlite3_pcache *base;
    bool purgeable;
    int wanted = 0;      // pages its connection asked for
    bool capped = false; // held at the pages it has
};

PageCache *cacheOf(sqlite3_pcache *p) { return reinterpret_cast<PageCache *>(p); }

sqlite3_pcache *pagesCreate(int pageSize, int extraSize, int purgeable)
{
    sqlite3_pcache *inner = basePages.xCreate(pageSize, extraSize, purgeable);
    if (!inner)
        return nullptr;
    auto *cache = new (std::nothrow) PageCache{inner, purgeable != 0};
    if (!cache) {
        basePages.xDestroy(inner);
        return nullptr;
    }
    return reinterpret_cast<sqlite3_pcache *>(cache);
}

void pagesCachesize(sqlite3_pcache *p, int pages)
{
    PageCache *cache = cacheOf(p);
    cache->wanted = pages;
    if (!cache->capped)
        basePages.xCachesize(cache->base, pages);
}

int pagesPagecount(sqlite3_pcache *p) { return basePages.xPagecount(cacheOf(p)->base); }

sqlite3_pcache_page *pagesFetch(sqlite3_pcache *p, unsigned key, int createFlag)
{
    PageCache *cache = cacheOf(p);
    if (createFlag && cache->purgeable) {
        const bool pressed = underPressure();
        if (pressed != cache->capped) {
            cache->capped = pressed;
            basePages.xCachesize(cache->base, pressed ? qMax(basePages.xPagecount(cache->base), 16) : cache->wanted);
        }
    }
    return basePages.xFetch(cache->base, key, createFlag);
}

void pagesUnpin(sqlite3_pcache *p, sqlite3_pcache_page *page, int discard)
{
    basePages.xUnpin(cacheOf(p)->base, page, discard);
}

void pagesRekey(sqlite3_pcache *p, sqlite3_pcache_page *page, unsigned oldKey, unsigned newKey)
{
    basePages.xRekey(cacheOf(p)->base, page, oldKey, newKey);
}

void pagesTruncate(sqlite3_pcache *p, unsigned limit) { basePages.xTruncate(cacheOf(p)->base, limit); }

void pagesDestroy(sqlite3_pcache *p)
{
    PageCache *cache = cacheOf(p);
    basePages.xDestroy(cache->base);
    delete cache;
}

void pagesShrink(sqlite3_pcache *p) { basePages.xShrink(cacheOf(p)->base); }

int pagesInit(void *data) { return basePages.xInit(data); }
void pagesShutdown(void *data) { basePages.xShutdown(data); }

bool install()
{
    installSpinningMutexes();
    sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0);
    if (sqlite3_config(SQLITE_CONFIG_GETMALLOC, &base) != SQLITE_OK
        || sqlite3_config(SQLITE_CONFIG_GETPCACHE2, &basePages) != SQLITE_OK)
        return false;
    static sqlite3_mem_methods counted{countedMalloc, countedFree, countedRealloc, countedSize,
                                       countedRoundup, countedInit, countedShutdown, nullptr};
    static sqlite3_pcache_methods2 pages{1, basePages.pArg, pagesInit, pagesShutdown, pagesCreate,
                                         pagesCachesize, pagesPagecount, pagesFetch, pagesUnpin,
                                         pagesRekey, pagesTruncate, pagesDestroy, pagesShrink};
    return sqlite3_config(SQLITE_CONFIG_MALLOC, &counted) == SQLITE_OK
           && sqlite3_config(SQLITE_CONFIG_PCACHE2, &pages) == SQLITE_OK;
}

// SQLite takes an allocator only before its first use: it is counted from the program's
// start, whatever opens a database before the server starts listening.
const bool installed = install();

// The ceiling is to hold for the process's resident memory, not only for SQLite's count. With
// the threshold glibc raises by itself, blocks of many megabytes (a request's frame and values,
// an answer being built) came from the threads' heaps too: 32 sessions with one 16 MiB request
// each kept a gigabyte after they were answered. Blocks from 1 MiB on are mapped on their own
// and go back to the system when freed.
[[maybe_unused]] const bool largeBlocksMapped = mallopt(M_MMAP_THRESHOLD, MappedFromBytes) == 1;
// What one heap frees only the threads of that heap use again, so each heap more keeps more
// freed memory resident. As many as the processor runs threads at once, as the connections
// lent at once (ConnectionPool): 96 sessions whose scratch tables met a 256 MiB ceiling peaked
// at 355 MiB resident with glibc's default of eight heaps a processor thread, 310 MiB with one
// heap a processor thread, and lookups by 32 sessions went no slower.
[[maybe_unused]] const bool heapsLimited =
    mallopt(M_ARENA_MAX, int(qBound(1u, std::thread::hardware_concurrency(), 64u))) == 1;

} // namespace

bool HeapCeiling::set(qint64 bytes)
{
    ceilingBytes = installed ? bytes : 0;
    // Page caches stop growing before a statement meets the ceiling.
    pressureBytes = installed && bytes > 0 ? bytes / 4 * 3 : 0;
    if (installed && bytes > 0)
        startTrimmer();
    return installed;
}

qint64 HeapCeiling::ceiling() { return ceilingBytes.load(); }

// Counted like SQLite's allocations: a small request costs its thread no shared cache line.
bool HeapCeiling::take(qint64 bytes)
{
    if (!fits(bytes))
        return false;
    count(bytes, inHeaps(bytes));
    return true;
}

bool HeapCeiling::fits(qint64 bytes) { return qv::server::fits(bytes); }

CeilingWaived::CeilingWaived() { ++waived; }

CeilingWaived::~CeilingWaived() { --waived; }

void HeapCeiling::giveBack(qint64 bytes) { count(-bytes, -inHeaps(bytes)); }

} // namespace qv::server

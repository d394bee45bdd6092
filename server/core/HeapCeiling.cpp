#include "server/core/HeapCeiling.h"

#include <sqlite3.h>

#include <atomic>

namespace qv::server {

namespace {

// This SQLite has no hard heap limit of its own: its allocator is wrapped and counted.
sqlite3_mem_methods base;
std::atomic<qint64> usedBytes{0};
std::atomic<qint64> ceilingBytes{0}; // 0: none

bool fits(qint64 more)
{
    const qint64 limit = ceilingBytes.load(std::memory_order_relaxed);
    return limit <= 0 || more <= 0 || usedBytes.load(std::memory_order_relaxed) + more <= limit;
}

void *countedMalloc(int size)
{
    if (!fits(size))
        return nullptr;
    void *p = base.xMalloc(size);
    if (p)
        usedBytes += base.xSize(p);
    return p;
}

void countedFree(void *p)
{
    if (p)
        usedBytes -= base.xSize(p);
    base.xFree(p);
}

void *countedRealloc(void *p, int size)
{
    const qint64 before = p ? base.xSize(p) : 0;
    if (!fits(qint64(size) - before))
        return nullptr;
    void *q = base.xRealloc(p, size);
    if (q)
        usedBytes += base.xSize(q) - before;
    return q;
}

int countedSize(void *p) { return base.xSize(p); }
int countedRoundup(int size) { return base.xRoundup(size); }
int countedInit(void *data) { return base.xInit(data); }
void countedShutdown(void *data) { base.xShutdown(data); }

bool install()
{
    if (sqlite3_config(SQLITE_CONFIG_GETMALLOC, &base) != SQLITE_OK)
        return false;
    static sqlite3_mem_methods counted{countedMalloc, countedFree, countedRealloc, countedSize,
                                       countedRoundup, countedInit, countedShutdown, nullptr};
    return sqlite3_config(SQLITE_CONFIG_MALLOC, &counted) == SQLITE_OK;
}

// SQLite takes an allocator only before its first use: it is counted from the program's
// start, whatever opens a database before the server starts listening.
const bool installed = install();

} // namespace

bool HeapCeiling::set(qint64 bytes)
{
    ceilingBytes = installed ? bytes : 0;
    // Page caches give up pages before a statement meets the ceiling.
    sqlite3_soft_heap_limit64(installed ? bytes / 4 * 3 : 0);
    return installed;
}

qint64 HeapCeiling::ceiling() { return ceilingBytes.load(); }

} // namespace qv::server

#pragma once

// One ceiling on SQLite's heap for the whole data-server process: every connection's page cache,
// scratch tables, sorts and statement memory together. An allocation that would pass it fails,
// and the statement that asked ends with SQLite's "out of memory"; nothing else is harmed.
// From three quarters of the ceiling the page caches stop growing and reuse their pages.
//
// SQLite's own memory statistics stay off: they take one process-wide lock at every
// allocation, and sessions on many threads would queue on it. The page caches are wrapped
// instead, to feel the pressure. Each thread counts its allocations on its own and settles
// them with the process's count in steps of 64 KiB, so the ceiling holds to within that much
// per thread. Blocks of 1 MiB and more are mapped on their own and go back to the system when
// freed, so that large requests do not leave the process's resident memory above the ceiling;
// the heaps are as many as the processor runs threads, and give their free pages back once what
// they hold has fallen 4 MiB below its highest, so that what one thread freed does not stay
// resident beside what the others hold.
//
//   HeapCeiling::set(512 * 1024 * 1024);

#include <QtGlobal>

#include <utility>

namespace qv::server {

class HeapCeiling {
public:
    // Sets the ceiling in bytes. The counting allocator is installed when the program loads;
    // answers false when SQLite would not take it.
    static bool set(qint64 bytes);
    static qint64 ceiling();

    // Bytes the server holds for a peer outside SQLite (a request while it arrives and is
    // decoded) count against the same ceiling: taken when they would fit, else refused.
    static bool take(qint64 bytes);
    static void giveBack(qint64 bytes);
    // Whether this many more bytes fit under the ceiling now.
    static bool fits(qint64 bytes);
};

// While alive, SQLite's allocations on this thread count against the ceiling but are never
// refused. SQLCipher 3.4 frees one block twice when an allocation fails while it keys a new
// connection (its copy of the key context), and the heap is corrupt from then on: a connection
// is opened only when there is room for it, and then opened whole.
class CeilingWaived {
public:
    CeilingWaived();
    ~CeilingWaived();
    CeilingWaived(const CeilingWaived &) = delete;
    CeilingWaived &operator=(const CeilingWaived &) = delete;
};

// Bytes taken from the ceiling for as long as it lives.
class HeapShare {
public:
    HeapShare() = default;
    explicit HeapShare(qint64 bytes) : m_bytes(HeapCeiling::take(bytes) ? bytes : -1) {}
    ~HeapShare() { reset(); }
    HeapShare(HeapShare &&other) noexcept : m_bytes(std::exchange(other.m_bytes, 0)) {}
    HeapShare &operator=(HeapShare &&other) noexcept
    {
        reset();
        m_bytes = std::exchange(other.m_bytes, 0);
        return *this;
    }
    bool granted() const { return m_bytes >= 0; }
    // Takes more bytes into the share when they fit; false, taking nothing, when they do not.
    bool grow(qint64 more)
    {
        if (!HeapCeiling::take(more))
            return false;
        m_bytes = qMax<qint64>(m_bytes, 0) + more;
        return true;
    }
    void reset()
    {
        if (m_bytes > 0)
            HeapCeiling::giveBack(m_bytes);
        m_bytes = 0;
    }

private:
    qint64 m_bytes = 0; // -1: refused
};

} // namespace qv::server

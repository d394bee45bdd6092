#pragma once

// One ceiling on SQLite's heap for the whole data-server process: every session's page cache,
// scratch tables, sorts and statement memory together. An allocation that would pass it fails,
// and the statement that asked ends with SQLite's "out of memory"; nothing else is harmed.
// From three quarters of the ceiling the page caches stop growing and reuse their pages.
//
// SQLite's own memory statistics stay off: they take one process-wide lock at every
// allocation, and sessions on many threads would queue on it. The page caches are wrapped
// instead, to feel the pressure.
//
//   HeapCeiling::set(512 * 1024 * 1024);

#include <QtGlobal>

namespace qv::server {

class HeapCeiling {
public:
    // Sets the ceiling in bytes. The counting allocator is installed when the program loads;
    // answers false when SQLite would not take it.
    static bool set(qint64 bytes);
    static qint64 ceiling();
};

} // namespace qv::server

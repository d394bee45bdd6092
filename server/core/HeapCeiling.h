#pragma once

// One ceiling on SQLite's heap for the whole data-server process: every session's page cache,
// scratch tables, sorts and statement memory together. An allocation that would pass it fails,
// and the statement that asked ends with SQLite's "out of memory"; nothing else is harmed.
//
//   HeapCeiling::set(512 * 1024 * 1024);   // before the first connection opens

#include <QtGlobal>

namespace qv::server {

class HeapCeiling {
public:
    // Installs the counting allocator (once, before SQLite's first use in the process) and sets
    // the ceiling in bytes. Answers false when SQLite was already in use without it.
    static bool set(qint64 bytes);
    static qint64 ceiling();
    static qint64 used();
};

} // namespace qv::server

#pragma once

// One ceiling on SQLite's heap for the whole data-server process: every session's page cache,
// scratch tables, sorts and statement memory together. An allocation that would pass it fails,
// and the statement that asked ends with SQLite's "out of memory"; nothing else is harmed.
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

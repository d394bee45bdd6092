#pragma once

// SQLite's mutexes in the data server are glibc's adaptive mutexes, which spin a moment before
// they sleep. Every read of every session takes a few process-wide ones (the file's lock
// table, its shared-memory index) for a few instructions each; with plain mutexes a session
// that finds one taken sleeps in the kernel and has to be woken again, which costs far more
// than the wait itself and makes many sessions serve fewer reads than a few.
//
// Installed with the counting allocator (HeapCeiling), before SQLite's first use.

namespace qv::server {

// Answers false when SQLite would not take them (it was used already).
bool installSpinningMutexes();

} // namespace qv::server

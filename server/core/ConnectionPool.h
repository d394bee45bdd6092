#pragma once

// Connections to the database file, lent to sessions one request at a time.
//
// Each connection keeps a cache of decrypted pages, and every change to the file empties the
// caches of all of them. One connection per session would have each session read and decrypt
// the file again on its own; a few connections taken in turn keep their caches warm. A session
// gets the connection it had last when that one is free, else the one given back last, its
// pages the most recent. While as many are lent as the machine runs threads at once, a session
// waits a moment for one to come back before another opens (first yielding its processor, then
// sleeping), so that sessions paused by the scheduler do not spread the work over ever more
// cold connections; a long statement or a slow reader holding one keeps no other session
// waiting longer than that. A session whose peer
// made scratch TEMP tables keeps its connection, as those tables live in it.

#include "common/data/Database.h"

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <vector>

namespace qv::server {

class ConnectionPool {
public:
    // open makes a connection ready for a session. Up to busy connections are lent before a
    // session waits for one up to `wait`; twice that many wait idle to be lent again.
    ConnectionPool(std::function<Database()> open, int busy,
                   std::chrono::microseconds wait = std::chrono::milliseconds(2));

    // The connection with the handle preferred when it is free (the one this session had last,
    // still warm in this thread's processor caches), else the one given back last.
    Database take(const sqlite3 *preferred = nullptr);
    // A connection that holds a transaction is closed instead of kept.
    void giveBack(Database db);
    // A lent connection its session keeps for good (its peer's scratch tables live in it): it
    // no longer counts as lent, and the session closes it.
    void keep();

    int opened() const; // connections opened so far

private:
    std::function<Database()> m_open;
    const int m_busy;
    const std::chrono::microseconds m_wait;
    mutable std::mutex m_mutex;
    std::condition_variable m_returned;
    std::vector<Database> m_idle; // given back last at the end
    int m_lent = 0;
    int m_waiting = 0;
    int m_opened = 0;
};

} // namespace qv::server

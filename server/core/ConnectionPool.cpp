#include "server/core/ConnectionPool.h"

#include <sqlite3.h>

#include <algorithm>
#include <sched.h>

namespace qv::server {

namespace {
// Each a system call of about a microsecond when nothing else is ready to run.
constexpr int YieldsBeforeWaiting = 100;
} // namespace

ConnectionPool::ConnectionPool(std::function<Database()> open, int busy, std::chrono::microseconds wait)
    : m_open(std::move(open)), m_busy(qMax(1, busy)), m_wait(wait)
{
}

Database ConnectionPool::take(const sqlite3 *preferred)
{
    {
        std::unique_lock lock(m_mutex);
        // The connections are most often held by sessions the scheduler paused a moment ago,
        // which give them back within microseconds once they run again: the processor goes to
        // them a few times before this session sleeps, as a sleep and a wake-up cost more.
        for (int yields = YieldsBeforeWaiting; yields > 0 && m_idle.empty() && m_lent >= m_busy; --yields) {
            lock.unlock();
            sched_yield();
            lock.lock();
        }
        if (m_idle.empty() && m_lent >= m_busy) {
            ++m_waiting;
            m_returned.wait_for(lock, m_wait, [this] { return !m_idle.empty() || m_lent < m_busy; });
            --m_waiting;
        }
        ++m_lent;
        if (!m_idle.empty()) {
            const auto own = std::find_if(m_idle.begin(), m_idle.end(),
                                          [preferred](const Database &db) { return db.handle() == preferred; });
            if (own != m_idle.end() && own != m_idle.end() - 1)
                std::iter_swap(own, m_idle.end() - 1);
            Database db = std::move(m_idle.back());
            m_idle.pop_back();
            return db;
        }
        ++m_opened;
    }
    try {
        return m_open(); // outside the lock: opening reads the file
    } catch (...) {
        std::lock_guard lock(m_mutex);
        --m_lent;
        throw;
    }
}

void ConnectionPool::giveBack(Database db)
{
    const bool reusable = db.handle() && sqlite3_get_autocommit(db.handle());
    if (reusable)
        db.watchStatements(nullptr, nullptr, 0); // its last session's watch is no longer there
    std::lock_guard lock(m_mutex);
    --m_lent;
    if (!reusable || int(m_idle.size()) >= 2 * m_busy)
        return; // closed on the way out; closing ends what it held
    m_idle.push_back(std::move(db));
    if (m_waiting > 0)
        m_returned.notify_one();
}

void ConnectionPool::keep()
{
    std::lock_guard lock(m_mutex);
    --m_lent;
    if (m_waiting > 0)
        m_returned.notify_one(); // a session waiting may open another now
}

int ConnectionPool::opened() const
{
    std::lock_guard lock(m_mutex);
    return m_opened;
}

} // namespace qv::server

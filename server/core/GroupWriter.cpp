#include "server/core/GroupWriter.h"

#include <sqlite3.h>

namespace qv::server {

struct GroupWriter::Pending {
    const QCborMap &request;
    std::function<bool()> peerGone;
    QByteArray answer;
    bool failed = false;
    bool peerLeft = false;
    bool done = false;
};

GroupWriter::GroupWriter(SessionConfig config) : m_module(std::move(config)), m_thread([this] { run(); }) {}

GroupWriter::~GroupWriter()
{
    {
        std::lock_guard lock(m_mutex);
        m_ending = true;
    }
    m_wake.notify_one();
    m_thread.join();
}

QByteArray GroupWriter::write(const QCborMap &request, std::function<bool()> peerGone)
{
    Pending pending{request, std::move(peerGone)};
    {
        std::lock_guard lock(m_mutex);
        m_queue.push_back(&pending);
    }
    m_wake.notify_one();
    {
        std::unique_lock lock(m_mutex);
        m_answered.wait(lock, [&] { return pending.done; });
    }
    if (pending.peerLeft)
        throw PeerGone{};
    return pending.answer;
}

void GroupWriter::run()
{
    for (;;) {
        std::vector<Pending *> todo;
        {
            std::unique_lock lock(m_mutex);
            m_wake.wait(lock, [this] { return m_ending || !m_queue.empty(); });
            if (m_queue.empty())
                return;
            todo.assign(m_queue.begin(), m_queue.end());
            m_queue.clear();
        }
        round(todo);
        {
            std::lock_guard lock(m_mutex);
            for (Pending *pending : todo)
                pending->done = true;
        }
        m_answered.notify_all();
    }
}

void GroupWriter::runOne(Pending &pending)
{
    m_module.setPeerCheck(pending.peerGone);
    pending.answer.clear();
    pending.peerLeft = false;
    try {
        m_module.handle(pending.request, [&](const QByteArray &frame) { pending.answer = frame; });
        pending.failed = m_module.lastFailed();
    } catch (const PeerGone &) {
        pending.peerLeft = true;
        pending.failed = true;
    }
    m_module.setPeerCheck({});
}

void GroupWriter::round(std::vector<Pending *> todo)
{
    static const char *const Request = "qv_request";
    Database *db = nullptr;
    try {
        db = &m_module.database();
    } catch (...) {
        db = nullptr; // each request is answered with the reason on its own
    }
    while (db && !todo.empty()) {
        try {
            db->begin();
            bool undone = false;
            for (auto it = todo.begin(); it != todo.end(); ++it) {
                db->savepoint(Request);
                runOne(**it);
                if (sqlite3_get_autocommit(db->handle())) {
                    // Its failure undid the whole transaction: it keeps its answer, the
                    // ones before it run again.
                    todo.erase(it);
                    undone = true;
                    break;
                }
                if ((*it)->failed)
                    db->rollbackToSavepoint(Request);
                else
                    db->releaseSavepoint(Request);
            }
            if (undone)
                continue;
            db->commit(); // the one sync of the round
            return;
        } catch (...) {
            db->rollback();
            break; // nothing of the round stays: each runs again on its own
        }
    }
    // Without the shared transaction each request commits alone, as a lone session would.
    for (Pending *pending : todo)
        runOne(*pending);
}

} // namespace qv::server

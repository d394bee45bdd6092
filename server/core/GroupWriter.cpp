#include "server/core/GroupWriter.h"

#include "common/data/LinkProtocol.h"

#include <sqlite3.h>

namespace qv::server {

namespace {
// Bytes the -wal keeps on the disk once it is reset: a few rounds of the office's writes.
constexpr qint64 WalSizeLimit = 4 * 1024 * 1024;
} // namespace

struct GroupWriter::Pending {
    const QCborMap &request;
    const PreparedApply *prepared;
    std::function<bool()> peerGone;
    StatementWatch::Clock::time_point arrived = StatementWatch::Clock::now();
    QByteArray answer;
    bool failed = false;
    bool peerLeft = false;
    bool done = false;
    std::condition_variable woken; // its answer is ready, or it is to lead the next round
};

GroupWriter::GroupWriter(SessionConfig config) : m_module(std::move(config)) {}

GroupWriter::~GroupWriter()
{
    std::unique_lock lock(m_mutex);
    m_roundOver.wait(lock, [this] { return !m_leading; });
}

QByteArray GroupWriter::write(const QCborMap &request, const PreparedApply *prepared, std::function<bool()> peerGone)
{
    Pending pending{request, prepared, std::move(peerGone)};
    std::unique_lock lock(m_mutex);
    m_queue.push_back(&pending);
    while (!pending.done) {
        if (m_leading) {
            // Woken alone: when answered, or when first in the queue as the round ends.
            pending.woken.wait(lock);
            continue;
        }
        // Nobody runs a round: this session runs one with every request that waits, its own
        // among them.
        m_leading = true;
        std::vector<Pending *> todo(m_queue.begin(), m_queue.end());
        m_queue.clear();
        lock.unlock();
        try {
            round(todo);
        } catch (...) {
            // Never left without an answer, and never without a next leader; the next round
            // starts from no transaction.
            try {
                m_module.database().rollback();
            } catch (...) {
            }
            for (Pending *p : todo)
                if (p->answer.isEmpty() && !p->peerLeft)
                    p->answer = link::encodeFrame(link::errorAnswer(QStringLiteral("The data server could not serve this request")));
        }
        lock.lock();
        m_leading = false;
        // Each answered session is woken on its own, and one of those that came meanwhile to
        // lead the next round; the others sleep on. Woken under the lock: a session that sees
        // its answer returns, and its Pending is gone.
        for (Pending *p : todo) {
            p->done = true;
            if (p != &pending)
                p->woken.notify_one();
        }
        if (!m_queue.empty())
            m_queue.front()->woken.notify_one();
        m_roundOver.notify_all();
    }
    lock.unlock();
    if (pending.peerLeft)
        throw PeerGone{};
    return pending.answer;
}

bool GroupWriter::checkpoint()
{
    std::unique_lock lock(m_mutex);
    m_roundOver.wait(lock, [this] { return !m_leading; });
    try {
        return m_module.database().checkpoint();
    } catch (const DatabaseError &) {
        return false; // the file cannot be opened: nothing of it is in a -wal of this server's
    }
}

StatementWatch::Clock::time_point GroupWriter::earliestArrival(const std::vector<Pending *> &todo)
{
    auto earliest = StatementWatch::Clock::time_point::max();
    for (const Pending *pending : todo)
        earliest = std::min(earliest, pending->arrived);
    return earliest;
}

void GroupWriter::runOne(Pending &pending, TServerMethods1::Savepoints savepoints, StatementWatch::Clock::time_point since)
{
    m_module.setPeerCheck(pending.peerGone);
    // Its time counts from its arrival, or from an earlier one's of its round: a write queued
    // behind slow ones is not held longer, and a slow one that came later holds the answers of
    // the earlier ones in its round no longer than their own limit.
    m_module.setStartedAt(std::min(pending.arrived, since));
    pending.answer.clear();
    pending.peerLeft = false;
    try {
        m_module.handle(pending.request, [&](const QByteArray &frame) { pending.answer = frame; }, savepoints,
                        pending.prepared);
        pending.failed = m_module.lastFailed();
    } catch (const PeerGone &) {
        pending.peerLeft = true;
        pending.failed = true;
    }
    m_module.setPeerCheck({});
    m_module.setStartedAt({});
}

Database *GroupWriter::connection()
{
    try {
        Database &db = m_module.database();
        if (!m_walLimited) {
            // The writer restarts the -wal once checkpoints have written all of it into the file
            // (readers end at full speed, none waits for its peer); the file is then cut back
            // to this size, so that one burst of writes does not leave a large -wal for good.
            OwnStatements own(db);
            db.exec(QStringLiteral("PRAGMA journal_size_limit = %1").arg(WalSizeLimit));
            m_walLimited = true;
        }
        return &db;
    } catch (...) {
        return nullptr; // each request is answered with the reason on its own
    }
}

void GroupWriter::round(std::vector<Pending *> todo)
{
    Database *db = connection();
    while (db && !todo.empty()) {
        try {
            db->begin();
            Pending *failed = nullptr;
            bool needsSavepoints = false;
            const auto since = earliestArrival(todo);
            for (Pending *pending : todo) {
                runOne(*pending, TServerMethods1::Savepoints::None, since);
                if (m_module.neededSavepoints()) {
                    needsSavepoints = true;
                    break;
                }
                if (pending->failed) {
                    failed = pending;
                    break;
                }
            }
            if (!failed && !needsSavepoints)
                failed = leftBeforeCommit(todo);
            if (!failed && !needsSavepoints) {
                db->commit(); // the one sync of the round
                return;
            }
            db->rollback();
            if (needsSavepoints)
                return runWithSavepoints(std::move(todo));
            // Its failure is its answer; the others run again without it.
            std::erase(todo, failed);
        } catch (...) {
            db->rollback();
            break; // nothing of the round stays: each runs again on its own
        }
    }
    // Without the shared transaction each request commits alone, as a lone session would.
    runEachAlone(todo);
}

GroupWriter::Pending *GroupWriter::leftBeforeCommit(const std::vector<Pending *> &todo)
{
    // A client that stopped waiting was told nothing was saved, or that it is not known: what
    // it asked for is not saved behind its back. Its session ends.
    for (Pending *pending : todo)
        if (!pending->failed && pending->peerGone && pending->peerGone()) {
            pending->peerLeft = true;
            pending->failed = true;
            return pending;
        }
    return nullptr;
}

void GroupWriter::runEachAlone(const std::vector<Pending *> &todo)
{
    Database *db = connection();
    for (Pending *pending : todo) {
        if (!db) {
            runOne(*pending, TServerMethods1::Savepoints::Own, pending->arrived); // answers why it cannot run
            continue;
        }
        try {
            db->begin();
            runOne(*pending, TServerMethods1::Savepoints::Own, pending->arrived);
            if (pending->failed || leftBeforeCommit({pending}))
                db->rollback();
            else
                db->commit();
        } catch (const DatabaseError &e) { // the transaction could not begin or commit
            db->rollback();
            if (!pending->peerLeft)
                pending->answer = link::encodeFrame(link::errorAnswer(e.message()));
            pending->failed = true;
        } catch (...) {
            db->rollback();
            if (!pending->peerLeft)
                pending->answer = link::encodeFrame(link::errorAnswer(QStringLiteral("The data server could not serve this request")));
            pending->failed = true;
        }
    }
}

void GroupWriter::runWithSavepoints(std::vector<Pending *> todo)
{
    static const char *const Request = "qv_request";
    Database &db = m_module.database();
    while (!todo.empty()) {
        try {
            db.begin();
            bool undone = false;
            const auto since = earliestArrival(todo);
            for (auto it = todo.begin(); it != todo.end(); ++it) {
                db.savepoint(Request);
                runOne(**it, TServerMethods1::Savepoints::Own, since);
                if (sqlite3_get_autocommit(db.handle())) {
                    // Its failure undid the whole transaction: it keeps its answer, the
                    // ones before it run again.
                    todo.erase(it);
                    undone = true;
                    break;
                }
                if ((*it)->failed)
                    db.rollbackToSavepoint(Request);
                else
                    db.releaseSavepoint(Request);
            }
            if (undone)
                continue;
            if (Pending *left = leftBeforeCommit(todo)) {
                db.rollback();
                std::erase(todo, left);
                continue;
            }
            db.commit();
            return;
        } catch (...) {
            db.rollback();
            break;
        }
    }
    runEachAlone(todo);
}

} // namespace qv::server

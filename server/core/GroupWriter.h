#pragma once

// The one writer of a database file in the data server. The exec and apply requests of every
// session wait here; each round takes all that wait, runs each under a savepoint of its own on
// the writer's connection, commits them together with one sync and only then answers each.
// A request's failure is undone alone. A failure that takes SQLite's whole transaction with it
// (an interrupted statement, no memory left, a full disk) is answered, and the requests that
// ran before it in the round run again: nothing of theirs was answered yet. No session waits
// on SQLite's busy handler for another session's write.
//
//   GroupWriter writer(sessionConfig);                      // one per database file
//   const QByteArray frame = writer.write(request, peerGone); // on a session's thread; blocks

#include "server/core/TServerMethods1.h"

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace qv::server {

class GroupWriter {
public:
    explicit GroupWriter(SessionConfig config);
    // Serves what still waits, then ends the writer's thread.
    ~GroupWriter();
    GroupWriter(const GroupWriter &) = delete;
    GroupWriter &operator=(const GroupWriter &) = delete;

    // Runs one exec or apply request and answers its frame once it is durable (or failed).
    // Throws PeerGone when the requesting peer went away while its statement ran.
    QByteArray write(const QCborMap &request, std::function<bool()> peerGone);

private:
    struct Pending;
    void run();
    void round(std::vector<Pending *> todo);
    void runOne(Pending &pending);

    std::mutex m_mutex;
    std::condition_variable m_wake;     // requests arrived, or the writer ends
    std::condition_variable m_answered; // a round was answered
    std::deque<Pending *> m_queue;
    bool m_ending = false;
    TServerMethods1 m_module; // the writer's own connection, used on its thread alone
    std::thread m_thread;
};

} // namespace qv::server

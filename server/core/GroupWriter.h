#pragma once

// The one writer of a database file in the data server. The exec and apply requests of every
// session wait here; each round takes all that wait, runs them in one transaction on the
// writer's connection, commits them together with one sync and only then answers each.
// No session waits on SQLite's busy handler for another session's write.
//
// A round is led by one of the waiting sessions on its own thread: the others sleep until it
// has answered them, and the first of them still waiting leads the next round. A lone request
// costs no hand-over to another thread.
//
// A round first runs its requests one after another with no savepoint of their own, so a page
// changed is written once, at the commit. A request that fails keeps its failure as its answer
// (a failed statement leaves nothing behind), the round is undone and runs again without it:
// none of the round was answered yet. An apply with a failing change runs in the slower form
// instead, where each request has a savepoint of its own and is undone alone. A failure that
// takes SQLite's whole transaction with it (an interrupted statement, no memory left, a full
// disk) is answered the same way. A request whose client went away before the commit is left
// out of it: a client that stopped waiting never has its write saved behind its back.
// Every request of a round has the write limit counted from the earliest arrival in it, so a
// slow write that came later cannot keep the answers of the earlier ones waiting past theirs.
//
//   GroupWriter writer(sessionConfig);                      // one per database file
//   const QByteArray frame = writer.write(request, nullptr, peerGone); // on a session's thread; blocks

#include "server/core/TServerMethods1.h"

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <vector>

namespace qv::server {

class GroupWriter {
public:
    explicit GroupWriter(SessionConfig config);
    // Waits for a round still running.
    ~GroupWriter();
    GroupWriter(const GroupWriter &) = delete;
    GroupWriter &operator=(const GroupWriter &) = delete;

    // Runs one exec or apply request and answers its frame once it is durable (or failed). An
    // apply may come made ready by its session. Throws PeerGone when the requesting peer went
    // away while its statement ran.
    QByteArray write(const QCborMap &request, const PreparedApply *prepared, std::function<bool()> peerGone);

    // Writes the -wal into the file (after the last round); for the server's end. Answers
    // whether the file alone now holds every write.
    bool checkpoint();

private:
    struct Pending;
    void round(std::vector<Pending *> todo);
    // One request in the round's transaction; false when the round must stop (it failed, or
    // it needs the form with savepoints).
    bool runShared(Pending &pending, bool *needsSavepoints);
    void runWithSavepoints(std::vector<Pending *> todo);
    // Each request in a transaction of its own (after a failure that ended the shared one).
    void runEachAlone(const std::vector<Pending *> &todo);
    // The first request of the round whose client went away meanwhile, marked as such; it is
    // not to be committed.
    static Pending *leftBeforeCommit(const std::vector<Pending *> &todo);
    // Its time counts from `since`: the arrival of the earliest request whose answer waits
    // for it (its own when it commits alone).
    void runOne(Pending &pending, TServerMethods1::Savepoints savepoints, StatementWatch::Clock::time_point since);
    // The earliest arrival among requests answered together.
    static StatementWatch::Clock::time_point earliestArrival(const std::vector<Pending *> &todo);
    // The writer's connection, opened when it has none; null when it cannot be opened.
    Database *connection();

    std::mutex m_mutex;
    std::condition_variable m_roundOver; // a round ended (for the destructor)
    std::deque<Pending *> m_queue;
    bool m_leading = false; // a session runs a round on the writer's connection now
    TServerMethods1 m_module; // the writer's own connection, used by the leading session alone
    bool m_walLimited = false; // its -wal size limit is set
};

} // namespace qv::server

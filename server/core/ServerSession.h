#pragma once

// One client connection after its hello was accepted, living on its own thread: reads frames,
// hands each request to the session module and writes the answer. A frame that is oversized or
// does not decode closes this connection only. A frame's bytes count against the server's
// memory ceiling from its header on (a request that would pass it is refused before it is
// read), and a frame must arrive whole within a deadline after its first byte.
// Answers never wait for the peer: what the socket does not take at once waits in the
// session's AnswerQueue (a window in memory, then a spool file), so a statement runs to its end
// at full speed whatever the peer's pace. While the window is full or the spool holds bytes, no
// further request is read, so a peer that does not read its answers stops itself; one that
// takes nothing of them for a minute is gone.
// The socket is used directly: a small request costs one read and its answer one write, and the
// thread waits on the socket itself, not in an event loop.

#include "common/data/LinkProtocol.h"
#include "server/core/AnswerQueue.h"
#include "server/core/HeapCeiling.h"
#include "server/core/TServerMethods1.h"

#include <QByteArray>

#include <chrono>
#include <optional>

namespace qv::server {

struct SessionLimits {
    qint64 maxFrame = 0;      // largest request frame
    qint64 answerWindow = 0;  // answer bytes held in memory for the peer; more wait in a spool
    int idleTimeoutMs = 0;    // a session that sends nothing for this long is closed
    int frameTimeoutMs = 30000; // a frame must arrive whole within this after its first byte
    QString spoolFolder;      // where answer spools are made (the database's folder)
};

class ServerSession {
public:
    // stopFd becomes readable when the server ends: every session then closes.
    ServerSession(qintptr socketDescriptor, SessionConfig config, SessionLimits limits, int stopFd);
    ~ServerSession();
    ServerSession(const ServerSession &) = delete;
    ServerSession &operator=(const ServerSession &) = delete;

    // Confirms the hello and serves the connection until the peer leaves, a limit ends the
    // session or the server stops; on the session's own thread.
    void run();

private:
    using Clock = std::chrono::steady_clock;
    void stop();
    // Serves the whole frames that wait, after reading what the socket holds (fromSocket), as
    // long as the answers fit.
    void readFrames(bool fromSocket);
    qint64 receive();  // one read into m_in: the bytes read, or -1 when none (or the end)
    bool takeFrame();  // serves the next whole frame in m_in; false when there is none yet
    void send(const QByteArray &frame); // one answer frame; what the socket does not take waits
    void flush();      // sends what waits, as much as the socket takes now
    // Waits for the socket (and for the server's end): the poll flags it reported, 0 when the
    // wait ran out, -1 when the session is to end.
    int wait(short events, int timeoutMs);

    int m_fd;
    const int m_stopFd;
    SessionLimits m_limits;
    Clock::time_point m_lastHeard; // when the peer last sent bytes
    Clock::time_point m_lastTaken; // when the peer last took answer bytes (or they began to wait)
    std::optional<Clock::time_point> m_frameBegun; // when the frame on its way began to arrive
    QByteArray m_in;      // bytes read and not yet taken
    qsizetype m_inAt = 0; // where the untaken ones start
    QByteArray m_frame;   // the frame being received
    qint64 m_length = -1; // its payload length, once its header is in
    std::optional<link::FrameChecker> m_check; // of the frame being received
    link::FrameChecker::State m_checked = link::FrameChecker::NeedMore; // its state after the last bytes
    HeapShare m_held;      // what the frame being received will cost, from the server's memory ceiling
    qint64 m_dropping = 0; // bytes still to come of a frame refused for want of memory
    AnswerQueue m_answers; // answer bytes the socket has not taken yet
    TServerMethods1 m_module;
};

} // namespace qv::server

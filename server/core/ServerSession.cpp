#include "server/core/ServerSession.h"

#include "common/data/LinkProtocol.h"

#include <QCborValue>

#include <cerrno>
#include <new>

#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <sched.h>

namespace qv::server {

using namespace link;

namespace {
// One read takes up to this much; a small request comes in whole with a single read.
constexpr qint64 ReadChunk = 32 * 1024;
// A peer that takes nothing of its answers for this long is gone.
constexpr auto Stall = std::chrono::milliseconds(60000);
// A request is held while it arrives, as its decoded map, and as values to bind (a text as
// UTF-16, then UTF-8 again): about this many times its frame.
constexpr qint64 RequestCopies = 4;

// Looks for the next request this often before sleeping; each look and yield is a system call
// or two of about a microsecond when nothing else is ready to run.
constexpr int YieldsBeforeSleeping = 20;

bool wouldBlock() { return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR; }
} // namespace

ServerSession::ServerSession(qintptr socketDescriptor, SessionConfig config, SessionLimits limits, int stopFd)
    : m_fd(int(socketDescriptor)), m_stopFd(stopFd), m_limits(limits),
      m_answers(limits.answerWindow, limits.spoolFolder), m_module(std::move(config))
{
    // Asked while a statement runs, when this thread is not watching the socket: a peer that
    // hung up or reset needs no answer, and its statement is stopped.
    m_module.setPeerCheck([fd = m_fd] {
        pollfd peer{fd, POLLRDHUP, 0};
        return ::poll(&peer, 1, 0) > 0 && (peer.revents & (POLLRDHUP | POLLHUP | POLLERR | POLLNVAL)) != 0;
    });
}

ServerSession::~ServerSession()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

int ServerSession::wait(short events, int timeoutMs)
{
    pollfd waited[2] = {{m_fd, events, 0}, {m_stopFd, POLLIN, 0}};
    const int rc = ::poll(waited, m_stopFd >= 0 ? 2 : 1, timeoutMs);
    if (rc < 0)
        return errno == EINTR ? 0 : -1;
    if (rc > 0 && waited[1].revents)
        return -1; // the server is ending
    return waited[0].revents;
}

void ServerSession::run()
{
    ::fcntl(m_fd, F_SETFL, ::fcntl(m_fd, F_GETFL) | O_NONBLOCK);
    const int one = 1;
    ::setsockopt(m_fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    m_lastHeard = m_lastTaken = Clock::now();
    try {
        // The hello was accepted before the hand-over. The peer learns how long to wait for an
        // answer, so that it hears the server's own reason for a statement stopped at a limit.
        QCborMap accepted = okAnswer();
        accepted.insert(key::AnswerSeconds, (m_module.config().answerWithinMs() + 999) / 1000);
        send(encodeFrame(accepted));
    } catch (const PeerGone &) {
        stop();
    }
    const auto idleLimit = std::chrono::milliseconds(m_limits.idleTimeoutMs);
    const auto frameLimit = std::chrono::milliseconds(m_limits.frameTimeoutMs);
    while (m_fd >= 0) {
        // Quiet for the idle limit, a frame begun and not whole within its deadline, or answers
        // of which the peer takes nothing for the stall limit: the session ends. A peer that
        // takes its answers is not idle, and while they do not fit no frame is read.
        const bool waiting = !m_answers.isEmpty();
        const bool full = m_answers.isFull();
        Clock::time_point due = waiting ? m_lastTaken + Stall : std::max(m_lastHeard, m_lastTaken) + idleLimit;
        if (m_frameBegun && !full)
            due = std::min(due, *m_frameBegun + frameLimit);
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(due - Clock::now());
        if (left.count() <= 0) {
            stop();
            break;
        }
        // A client busy at its work sends its next request moments after its answer: the thread
        // looks for it while yielding its processor a few times before it sleeps in poll, so
        // that neither side pays for a sleep and a wake-up.
        int ready = 0;
        for (int yields = waiting ? 0 : YieldsBeforeSleeping; yields > 0 && ready == 0; --yields) {
            ready = wait(POLLIN, 0);
            if (ready == 0)
                sched_yield();
        }
        if (ready == 0)
            ready = wait(short((full ? 0 : POLLIN) | (waiting ? POLLOUT : 0)), int(std::min<qint64>(left.count(), 1 << 30)));
        if (ready < 0) {
            stop();
            break;
        }
        try {
            if (ready & POLLOUT)
                flush();
        } catch (const PeerGone &) {
            stop();
            break;
        } catch (const std::bad_alloc &) {
            stop();
            break;
        }
        if (full) {
            if (ready & (POLLHUP | POLLERR | POLLNVAL)) {
                stop();
                break;
            }
            if (!m_answers.isFull()) {
                // The peer has taken its answers: requests are read again, and one that waited
                // meanwhile has its time from now.
                m_lastHeard = Clock::now();
                if (m_frameBegun)
                    m_frameBegun = m_lastHeard;
                readFrames(false);
            }
        } else if (ready & (POLLIN | POLLHUP | POLLERR | POLLNVAL)) {
            m_lastHeard = Clock::now();
            readFrames(true);
        }
    }
}

void ServerSession::stop()
{
    if (m_fd >= 0) {
        ::shutdown(m_fd, SHUT_RDWR);
        ::close(std::exchange(m_fd, -1));
    }
}

void ServerSession::send(const QByteArray &frame)
{
    if (m_fd < 0)
        throw PeerGone{};
    if (m_answers.isEmpty()) {
        // Nothing waits: length and payload leave in one write, mostly in one segment.
        const ssize_t n = ::send(m_fd, frame.constData(), size_t(frame.size()), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n == frame.size())
            return;
        if (n < 0 && !wouldBlock())
            throw PeerGone{};
        // The rest of a frame begun must follow it, whatever it costs.
        const qint64 sent = qMax<ssize_t>(n, 0);
        m_answers.append(frame.constData() + sent, frame.size() - sent, sent > 0);
        m_lastTaken = Clock::now();
        return;
    }
    m_answers.append(frame.constData(), frame.size());
    flush(); // as much as the socket takes now: the peer reads while the next frame is made
}

void ServerSession::flush()
{
    if (m_fd >= 0 && m_answers.sendTo(m_fd) > 0)
        m_lastTaken = Clock::now();
}

qint64 ServerSession::receive()
{
    if (m_inAt == m_in.size()) {
        m_in.truncate(0);
        m_inAt = 0;
    }
    const qsizetype had = m_in.size();
    m_in.resize(had + ReadChunk);
    const ssize_t n = ::recv(m_fd, m_in.data() + had, size_t(ReadChunk), MSG_DONTWAIT);
    m_in.truncate(had + qMax<ssize_t>(n, 0));
    if (n > 0)
        return n;
    if (n < 0 && wouldBlock())
        return -1;
    stop(); // closed by the peer, or failed
    return -1;
}

bool ServerSession::takeFrame()
{
    const char *at = m_in.constData() + m_inAt;
    const qsizetype available = m_in.size() - m_inAt;
    if (m_length < 0) {
        if (available < HeaderSize)
            return false;
        m_length = frameLength(at);
        m_inAt += HeaderSize;
        if (m_length > m_limits.maxFrame) {
            stop();
            return false;
        }
        m_held = HeapShare(m_length * RequestCopies);
        if (!m_held.granted()) {
            // Answered at once; its bytes are read and dropped as they come, and the session goes on.
            m_dropping = m_length;
            send(encodeFrame(errorAnswer(QStringLiteral("The request needs more memory than the data server allows (%1 MiB)")
                                             .arg(HeapCeiling::ceiling() / (1024 * 1024)))));
            if (m_dropping == 0)
                m_length = -1;
            return true;
        }
        m_frame.reserve(m_length);
        m_check.emplace(m_length);
        m_checked = FrameChecker::NeedMore;
        return true;
    }
    if (m_dropping > 0) {
        const qsizetype take = qMin<qint64>(available, m_dropping);
        m_inAt += take;
        m_dropping -= take;
        if (m_dropping > 0)
            return false;
        m_length = -1;
        return true;
    }
    if (m_frame.size() < m_length) {
        const qsizetype take = qMin<qint64>(available, m_length - m_frame.size());
        if (take == 0)
            return false;
        m_frame.append(at, take);
        m_inAt += take;
        // A frame is dropped at its first bad bytes, not held until its end.
        m_checked = m_check->feed(m_frame.constData(), m_frame.size());
        if (m_checked == FrameChecker::Refused) {
            m_frame = QByteArray();
            stop();
            return false;
        }
        if (m_frame.size() < m_length)
            return false; // the rest of the frame is still on its way
    }
    m_length = -1;
    m_frameBegun.reset();
    const HeapShare held = std::move(m_held); // until the request is answered
    // Checked whole while it arrived: only decoded now, and its bytes let go.
    const std::optional<QCborMap> request = m_checked == FrameChecker::Complete
        ? readCheckedFrame(std::exchange(m_frame, QByteArray()))
        : std::nullopt;
    m_frame = QByteArray();
    if (!request) {
        stop();
        return false;
    }
    m_module.handle(*request, [this](const QByteArray &frame) { send(frame); });
    return true;
}

void ServerSession::readFrames(bool fromSocket)
{
    try {
        while (m_fd >= 0) {
            const qint64 got = fromSocket ? receive() : 0;
            if (got < 0)
                return;
            // Frames read already wait in m_in while the answers do not fit.
            while (m_fd >= 0 && !m_answers.isFull() && takeFrame()) {
            }
            // A frame begun must be whole within the deadline, however slowly its bytes come.
            const bool begun = m_length >= 0 || m_inAt < m_in.size();
            if (!begun)
                m_frameBegun.reset();
            else if (!m_frameBegun)
                m_frameBegun = Clock::now();
            // A read that did not fill its room took all there was: the next wait tells of more.
            if (!fromSocket || got < ReadChunk || m_answers.isFull())
                return;
        }
    } catch (const PeerGone &) {
        stop();
    } catch (const std::bad_alloc &) {
        // Out of memory outside a request: this connection ends, the server goes on.
        m_frame = QByteArray();
        m_in = QByteArray();
        stop();
    } catch (const std::exception &) {
        stop(); // an answer that could be held nowhere: this connection ends
    }
}

} // namespace qv::server

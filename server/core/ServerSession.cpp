#include "server/core/ServerSession.h"

#include "common/data/LinkProtocol.h"

#include <QCborValue>
#include <QSocketNotifier>
#include <QTimer>

#include <cerrno>
#include <new>

#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace qv::server {

using namespace link;

namespace {
// One read takes up to this much; a small request comes in whole with a single read.
constexpr qint64 ReadChunk = 32 * 1024;
// A peer that takes nothing of a long answer for this long is gone.
constexpr int StallMs = 60000;
// A request is held while it arrives, as its decoded map, and as values to bind (a text as
// UTF-16, then UTF-8 again): about this many times its frame.
constexpr qint64 RequestCopies = 4;

bool wouldBlock() { return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR; }
} // namespace

ServerSession::ServerSession(qintptr socketDescriptor, SessionConfig config, SessionLimits limits)
    : m_fd(int(socketDescriptor)), m_limits(limits), m_module(std::move(config))
{
    // Asked while a statement runs, when this thread cannot see the socket's events: a peer
    // that hung up or reset needs no answer, and its statement is stopped.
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

void ServerSession::start()
{
    ::fcntl(m_fd, F_SETFL, ::fcntl(m_fd, F_GETFL) | O_NONBLOCK);
    const int one = 1;
    ::setsockopt(m_fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    m_readable = new QSocketNotifier(m_fd, QSocketNotifier::Read, this);
    m_writable = new QSocketNotifier(m_fd, QSocketNotifier::Write, this);
    m_writable->setEnabled(false);
    // The idle limit is checked when it could have run out, not reset at every request: a
    // timer restarted per request costs each one a timer id from the process-wide pool.
    m_idle = new QTimer(this);
    m_idle->setSingleShot(true);
    m_lastHeard = std::chrono::steady_clock::now();
    connect(m_idle, &QTimer::timeout, this, [this] {
        const auto quiet = std::chrono::steady_clock::now() - m_lastHeard;
        const auto limit = std::chrono::milliseconds(m_limits.idleTimeoutMs);
        if (quiet >= limit)
            return stop();
        m_idle->start(std::chrono::ceil<std::chrono::milliseconds>(limit - quiet));
    });
    m_idle->start(m_limits.idleTimeoutMs);
    m_frameDeadline = new QTimer(this);
    m_frameDeadline->setSingleShot(true);
    connect(m_frameDeadline, &QTimer::timeout, this, &ServerSession::stop); // a sender too slow to finish its frame
    connect(m_readable, &QSocketNotifier::activated, this, [this] {
        m_lastHeard = std::chrono::steady_clock::now();
        readFrames();
    });
    connect(m_writable, &QSocketNotifier::activated, this, [this] {
        try {
            flush();
        } catch (const PeerGone &) {
            stop();
        }
    });
    try {
        send(encodeFrame(okAnswer())); // the hello was accepted before the hand-over
    } catch (const PeerGone &) {
        stop();
        return;
    }
    readFrames();
}

void ServerSession::stop()
{
    if (m_fd >= 0) {
        delete std::exchange(m_readable, nullptr);
        delete std::exchange(m_writable, nullptr);
        ::shutdown(m_fd, SHUT_RDWR);
        ::close(std::exchange(m_fd, -1));
    }
    emit finished();
}

void ServerSession::send(const QByteArray &frame)
{
    if (m_fd < 0)
        throw PeerGone{};
    if (m_outAt == m_out.size()) {
        // Nothing waits: length and payload leave in one write, mostly in one segment.
        const ssize_t n = ::send(m_fd, frame.constData(), size_t(frame.size()), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n == frame.size())
            return;
        if (n < 0 && !wouldBlock())
            throw PeerGone{};
        m_out = frame.sliced(qMax<ssize_t>(n, 0));
        m_outAt = 0;
    } else {
        m_out.append(frame);
        flush(); // as much as the socket takes now: the peer reads while the next frame is made
        if (m_outAt == m_out.size())
            return;
    }
    m_writable->setEnabled(true);
    // A long answer goes on only as fast as the peer takes it.
    while (m_out.size() - m_outAt > m_limits.maxUnsent) {
        pollfd peer{m_fd, POLLOUT, 0};
        if (::poll(&peer, 1, StallMs) <= 0 || !(peer.revents & POLLOUT))
            throw PeerGone{};
        flush();
    }
}

void ServerSession::flush()
{
    while (m_fd >= 0 && m_outAt < m_out.size()) {
        const ssize_t n = ::send(m_fd, m_out.constData() + m_outAt, size_t(m_out.size() - m_outAt), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n < 0) {
            if (!wouldBlock())
                throw PeerGone{};
            // The sent part goes once it is half of what is held, so a long answer does not pile up.
            if (m_outAt >= m_out.size() / 2) {
                m_out.remove(0, m_outAt);
                m_outAt = 0;
            }
            return;
        }
        m_outAt += n;
    }
    m_out = QByteArray();
    m_outAt = 0;
    if (m_writable)
        m_writable->setEnabled(false);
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
    m_frameDeadline->stop();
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

void ServerSession::readFrames()
{
    try {
        while (m_fd >= 0) {
            const qint64 got = receive();
            if (got < 0)
                return;
            while (m_fd >= 0 && takeFrame()) {
            }
            // A frame begun must be whole within the deadline, however slowly its bytes come.
            const bool begun = m_length >= 0 || m_inAt < m_in.size();
            if (!begun)
                m_frameDeadline->stop();
            else if (m_fd >= 0 && !m_frameDeadline->isActive())
                m_frameDeadline->start(m_limits.frameTimeoutMs);
            // A read that did not fill its room took all there was: the notifier tells of more.
            if (got < ReadChunk)
                return;
        }
    } catch (const PeerGone &) {
        stop();
    } catch (const std::bad_alloc &) {
        // Out of memory outside a request: this connection ends, the server goes on.
        m_frame = QByteArray();
        m_in = QByteArray();
        stop();
    }
}

} // namespace qv::server

/*
 * Drives a non-blocking TCP socket through plain system calls while giving callers blocking-style
 * operations bounded by deadlines. connectTo tries each resolved address in turn and keeps the
 * first that connects. sendAll and readExactly loop over send and recv, and wait in waitFor
 * whenever the socket would block. Every failure goes through fail, which records the kind in
 * m_failure and a message in m_error and returns false. readExactly keeps a read-ahead buffer
 * between calls, so bytes taken beyond one request serve the next; close empties it.
 */
#include "common/data/LinkSocket.h"

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace qv {

namespace {
// One read takes up to this much of what has arrived; larger reads go straight to the caller.
constexpr qsizetype ReadAhead = 64 * 1024;

QString systemError(int code) { return QString::fromLocal8Bit(std::strerror(code)); }
} // namespace

bool LinkSocket::connectTo(const QString &host, quint16 port, int timeoutMs, QString *error)
{
    close();
    m_failure = None;
    // One deadline covers every address tried, so a host with several addresses still gets
    // timeoutMs in all, not timeoutMs each.
    const QDeadlineTimer deadline(timeoutMs);
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo *found = nullptr;
    const int resolved = ::getaddrinfo(host.toUtf8().constData(), QByteArray::number(port).constData(), &hints, &found);
    if (resolved != 0) {
        if (error)
            *error = QString::fromLocal8Bit(::gai_strerror(resolved));
        return false;
    }
    // Kept only when no address sets a reason of its own.
    QString why = QStringLiteral("Connection refused");
    // The loop stops at the first socket that connects, since m_fd is then set; why keeps the
    // error of the last address that failed.
    for (addrinfo *a = found; a && m_fd < 0; a = a->ai_next) {
        // Non-blocking from the start, so connect returns EINPROGRESS instead of waiting, and
        // every later read and write goes through poll.
        const int fd = ::socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, a->ai_protocol);
        if (fd < 0) {
            why = systemError(errno);
            continue;
        }
        int rc = ::connect(fd, a->ai_addr, a->ai_addrlen);
        if (rc != 0 && errno == EINPROGRESS) {
            pollfd p{fd, POLLOUT, 0};
            // Preset as a timeout so that a poll returning zero leaves rc at -1 and errno at
            // ETIMEDOUT for the message below.
            rc = -1;
            errno = ETIMEDOUT;
            if (::poll(&p, 1, int(qMax<qint64>(0, deadline.remainingTime()))) > 0) {
                int code = 0;
                socklen_t length = sizeof code;
                ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &code, &length);
                // Once the socket is writable, SO_ERROR holds the outcome of the connect: zero for
                // success, otherwise the errno it failed with.
                rc = code == 0 ? 0 : -1;
                errno = code;
            }
        }
        if (rc != 0) {
            why = systemError(errno);
            ::close(fd);
            continue;
        }
        // TCP_NODELAY sends a small request at once rather than holding it back for more data.
        const int one = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        m_fd = fd;
    }
    ::freeaddrinfo(found);
    if (m_fd < 0 && error)
        *error = why;
    return m_fd >= 0;
}

void LinkSocket::close()
{
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
    // Dropping the read-ahead bytes keeps a later connection from returning bytes of this one.
    m_aheadAt = m_aheadEnd = 0;
}

bool LinkSocket::peerHasLeft() const
{
    if (m_fd < 0)
        return true;
    pollfd p{m_fd, POLLIN | POLLRDHUP, 0};
    // A zero timeout only asks about the present state; when nothing is pending the peer is taken
    // as still there.
    if (::poll(&p, 1, 0) <= 0)
        return false;
    if (p.revents & (POLLRDHUP | POLLHUP | POLLERR | POLLNVAL))
        return true;
    // Readable with nothing asked: the end of the stream, or bytes nobody expects.
    char byte;
    // MSG_PEEK leaves any byte in place for a later read; only end of stream (0) or an error
    // counts as the peer having left.
    return ::recv(m_fd, &byte, 1, MSG_PEEK | MSG_DONTWAIT) <= 0;
}

bool LinkSocket::fail(Failure failure)
{
    m_failure = failure;
    // Broken reads errno, so fail must be called before anything else changes it.
    if (failure == Broken)
        m_error = systemError(errno);
    else if (failure == Closed)
        m_error = QStringLiteral("The remote host closed the connection");
    else
        m_error = QStringLiteral("Network operation timed out");
    // Always false, so callers can write return fail(...).
    return false;
}

bool LinkSocket::waitFor(short events, const QDeadlineTimer &deadline)
{
    for (;;) {
        pollfd p{m_fd, events, 0};
        // The remaining time is clamped at zero and capped at 2^30 ms so that it fits poll's int
        // timeout; an interrupted poll (EINTR) goes round again with the time that is left.
        const int rc = ::poll(&p, 1, int(qMin<qint64>(qMax<qint64>(0, deadline.remainingTime()), 1 << 30)));
        if (rc > 0)
            return true;
        if (rc == 0)
            return fail(OutOfTime);
        if (errno != EINTR)
            return fail(Broken);
    }
}

bool LinkSocket::sendAll(const QByteArray &bytes, const QDeadlineTimer &deadline)
{
    if (m_fd < 0)
        return fail(Closed);
    const char *at = bytes.constData();
    qsizetype left = bytes.size();
    while (left > 0) {
        // MSG_NOSIGNAL makes a peer that has gone show as an error instead of raising SIGPIPE; a
        // partial send advances at and loops for the rest.
        const ssize_t n = ::send(m_fd, at, size_t(left), MSG_NOSIGNAL);
        if (n > 0) {
            at += n;
            left -= n;
        } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            if (!waitFor(POLLOUT, deadline))
                return false;
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else {
            return fail(Broken);
        }
    }
    return true;
}

bool LinkSocket::readExactly(char *to, qint64 size, const QDeadlineTimer &deadline, bool awaited)
{
    if (m_fd < 0)
        return fail(Closed);
    // With awaited, an empty buffer first waits for data, so the first recv is not spent on an
    // EAGAIN.
    if (awaited && m_aheadAt == m_aheadEnd && !waitFor(POLLIN, deadline))
        return false;
    // First what was read ahead.
    const qsizetype buffered = qMin<qsizetype>(m_aheadEnd - m_aheadAt, size);
    if (buffered > 0) {
        std::memcpy(to, m_ahead.constData() + m_aheadAt, size_t(buffered));
        m_aheadAt += buffered;
        to += buffered;
        size -= buffered;
    }
    // The loop is entered only once the buffer is used up, so refilling m_ahead overwrites nothing
    // that is still unread.
    while (size > 0) {
        // A small want reads ahead into the buffer; a large one reads straight into place.
        const bool ahead = size < ReadAhead;
        if (ahead && m_ahead.size() < ReadAhead)
            m_ahead.resize(ReadAhead);
        char *into = ahead ? m_ahead.data() : to;
        // A large want reads at most size bytes straight into the caller's buffer, so nothing
        // beyond the request is taken.
        const ssize_t n = ::recv(m_fd, into, size_t(ahead ? ReadAhead : size), MSG_DONTWAIT);
        if (n > 0) {
            const qsizetype take = qMin<qsizetype>(n, size);
            if (ahead) {
                std::memcpy(to, into, size_t(take));
                // Example: asked for 4, recv returns 100; 4 go to the caller, and bytes 4 to 100
                // wait for the next call.
                m_aheadAt = take;
                m_aheadEnd = n;
            }
            to += take;
            size -= take;
        } else if (n == 0) {
            // A zero-byte recv means the peer closed the stream before the wanted bytes arrived.
            return fail(Closed);
        } else if (errno == EAGAIN || errno == EWOULDBLOCK) {
            if (!waitFor(POLLIN, deadline))
                return false;
        } else if (errno != EINTR) {
            return fail(Broken);
        }
    }
    return true;
}

} // namespace qv

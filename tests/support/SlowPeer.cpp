/*
 * Connects a raw loopback socket, sends a hello and keeps the server's bytes only as take() pulls
 * them into m_taken. nextFrame cuts whole frames from m_taken and leaves any surplus for the next
 * call. readAnswer strings frames into one Answer, and closedByServer drains and discards bytes
 * until the server closes. Every read goes through take, so the test sets the pace.
 */
#include "tests/support/SlowPeer.h"

#include "tests/support/LinkFrames.h"

#include <QCborValue>
#include <QDeadlineTimer>

#include <cerrno>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace qv::test {

SlowPeer::SlowPeer(quint16 port, int receiveBuffer)
{
    m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (m_fd < 0)
        return;
    // Before the connection: the window the server sees is made from it.
    ::setsockopt(m_fd, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
    // Sends block at most 10 s, so a server that stops reading makes send fail instead of hanging.
    const timeval patience{10, 0};
    ::setsockopt(m_fd, SOL_SOCKET, SO_SNDTIMEO, &patience, sizeof patience);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(m_fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0)
        return;
    // Any early return leaves m_ready false; it turns true only when the hello's answer carries ok
    // true.
    if (!send(helloMap()))
        return;
    const QByteArray accepted = nextFrame(QDeadlineTimer(10000));
    m_ready = QCborValue::fromCbor(accepted).toMap().value(link::key::Ok).toBool();
}

SlowPeer::~SlowPeer()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

bool SlowPeer::send(const QCborMap &request)
{
    const QByteArray frame = link::encodeFrame(request);
    // send may write less than asked, so the loop resumes from the offset reached.
    for (qsizetype sent = 0; sent < frame.size();) {
        const ssize_t n = ::send(m_fd, frame.constData() + sent, size_t(frame.size() - sent), MSG_NOSIGNAL);
        if (n <= 0)
            return false;
        sent += n;
    }
    return true;
}

qint64 SlowPeer::take(qint64 bytes, int ms)
{
    pollfd readable{m_fd, POLLIN, 0};
    if (::poll(&readable, 1, ms) <= 0)
        return 0;
    // Each take reads at most 256 KiB. After poll, recv does not block: EAGAIN and EINTR give 0,
    // while a closed peer or any other error gives -1.
    QByteArray chunk(qMin<qint64>(bytes, 256 * 1024), Qt::Uninitialized);
    const ssize_t n = ::recv(m_fd, chunk.data(), size_t(chunk.size()), MSG_DONTWAIT);
    if (n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR))
        return -1;
    if (n < 0)
        return 0;
    m_taken.append(chunk.constData(), n);
    return n;
}

QByteArray SlowPeer::nextFrame(const QDeadlineTimer &deadline)
{
    // Pulls only the shortfall, waiting at most 1 s or the time left per round; false once the
    // deadline passes or the connection closes.
    auto have = [&](qint64 bytes) {
        while (m_taken.size() < bytes) {
            if (deadline.hasExpired() || take(bytes - m_taken.size(), int(qMin<qint64>(deadline.remainingTime(), 1000))) < 0)
                return false;
        }
        return true;
    };
    if (!have(link::HeaderSize))
        return {};
    // A header announcing 100 bytes needs HeaderSize + 100 taken before the payload is cut out.
    const qint64 length = link::frameLength(m_taken.constData());
    if (!have(link::HeaderSize + length))
        return {};
    const QByteArray payload = m_taken.mid(link::HeaderSize, length);
    m_taken.remove(0, link::HeaderSize + length);
    return payload;
}

SlowPeer::Answer SlowPeer::readAnswer(int ms, const std::function<bool(const QCborArray &row)> &check)
{
    Answer answer;
    const QDeadlineTimer deadline(ms);
    for (;;) {
        const QByteArray payload = nextFrame(deadline);
        // An empty payload means a timeout or a closed connection; the answer returns with
        // complete still false.
        if (payload.isEmpty())
            return answer;
        // Headers are counted too, so bytes is what crossed the wire.
        answer.bytes += link::HeaderSize + payload.size();
        const QCborMap frame = QCborValue::fromCbor(payload).toMap();
        // An error frame ends the answer, whatever rows came before it.
        if (!frame.value(link::key::Ok).toBool()) {
            answer.error = frame.value(link::key::Error).toString();
            answer.complete = true;
            return answer;
        }
        const QCborArray rows = frame.value(link::key::Rows).toArray();
        answer.rows += rows.size();
        if (check)
            for (const QCborValue &row : rows)
                if (!check(row.toArray()))
                    ++answer.badRows;
        if (!frame.value(link::key::More).toBool()) {
            answer.complete = true;
            return answer;
        }
    }
}

bool SlowPeer::closedByServer(int ms)
{
    const QDeadlineTimer deadline(ms);
    do {
        // Polls in steps of at most 100 ms and clears what it took. The do-while checks once even
        // when ms is 0.
        if (take(256 * 1024, int(qMin<qint64>(deadline.remainingTime(), 100))) < 0)
            return true;
        m_taken.clear();
    } while (!deadline.hasExpired());
    return false;
}

} // namespace qv::test

#include "server/core/ServerSession.h"

#include "common/data/LinkProtocol.h"

#include <QCborValue>
#include <QScopeGuard>
#include <QTcpSocket>
#include <QTimer>

#include <new>

#include <poll.h>

namespace qv::server {

using namespace link;

namespace {
// Bytes the socket holds for a request not yet taken; beyond it TCP holds the sender back.
constexpr qint64 ReadBufferSize = 256 * 1024;
// A peer that takes nothing of a long answer for this long is gone.
constexpr int StallMs = 60000;
} // namespace

ServerSession::ServerSession(qintptr socketDescriptor, SessionConfig config, SessionLimits limits)
    : m_descriptor(socketDescriptor), m_limits(limits), m_module(std::move(config))
{
    // Asked while a statement runs, when this thread cannot see the socket's events: a peer
    // that hung up or reset needs no answer, and its statement is stopped.
    m_module.setPeerCheck([fd = int(socketDescriptor)] {
        pollfd peer{fd, POLLRDHUP, 0};
        return ::poll(&peer, 1, 0) > 0 && (peer.revents & (POLLRDHUP | POLLHUP | POLLERR | POLLNVAL)) != 0;
    });
}

ServerSession::~ServerSession() = default;

void ServerSession::start()
{
    m_socket = new QTcpSocket(this);
    if (!m_socket->setSocketDescriptor(m_descriptor)) {
        emit finished();
        return;
    }
    m_socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    m_socket->setReadBufferSize(ReadBufferSize);
    m_idle = new QTimer(this);
    m_idle->setSingleShot(true);
    connect(m_idle, &QTimer::timeout, this, &ServerSession::stop);
    m_idle->start(m_limits.idleTimeoutMs);
    connect(m_socket, &QTcpSocket::readyRead, this, [this] {
        m_idle->start(m_limits.idleTimeoutMs);
        readFrames();
    });
    // Reading goes on once the waiting answers have gone out.
    connect(m_socket, &QTcpSocket::bytesWritten, this, &ServerSession::readFrames);
    connect(m_socket, &QTcpSocket::disconnected, this, &ServerSession::finished);
    m_socket->write(encodeFrame(okAnswer())); // the hello was accepted before the hand-over
    m_socket->flush();
    readFrames();
}

void ServerSession::stop()
{
    if (m_socket && m_socket->state() != QAbstractSocket::UnconnectedState)
        m_socket->abort();
    emit finished();
}

void ServerSession::send(const QByteArray &frame)
{
    m_socket->write(frame); // one write: length and payload leave in one segment
    m_socket->flush();
    // A long answer goes on only as fast as the peer takes it.
    while (m_socket->bytesToWrite() > m_limits.maxUnsent) {
        if (m_socket->state() != QAbstractSocket::ConnectedState || !m_socket->waitForBytesWritten(StallMs))
            throw PeerGone{};
    }
}

void ServerSession::readFrames()
{
    // Waiting for a long answer to go out may report new data; it is taken after this request.
    if (m_busy || !m_socket || m_socket->state() != QAbstractSocket::ConnectedState)
        return;
    m_busy = true;
    const auto idle = qScopeGuard([this] { m_busy = false; });
    try {
        while (m_socket->bytesToWrite() <= m_limits.maxUnsent) {
            if (m_length < 0) {
                m_buffer.append(m_socket->read(HeaderSize - m_buffer.size()));
                if (m_buffer.size() < HeaderSize)
                    return;
                m_length = frameLength(m_buffer.constData());
                m_buffer.clear();
                if (m_length > m_limits.maxFrame) {
                    stop();
                    return;
                }
                m_check.emplace(m_length);
            }
            if (m_buffer.size() < m_length) {
                m_buffer.append(m_socket->read(m_length - m_buffer.size()));
                // A frame is dropped at its first bad bytes, not held until its end.
                if (m_check->feed(m_buffer.constData(), m_buffer.size()) == FrameChecker::Refused) {
                    m_buffer = QByteArray();
                    stop();
                    return;
                }
                if (m_buffer.size() < m_length)
                    return; // the rest of the frame is still on its way
            }
            const QByteArray payload = std::exchange(m_buffer, QByteArray());
            m_length = -1;

            const std::optional<QCborMap> request = readFrame(payload);
            if (!request) {
                stop();
                return;
            }
            m_module.handle(*request, [this](const QByteArray &frame) { send(frame); });
        }
    } catch (const PeerGone &) {
        stop();
    } catch (const std::bad_alloc &) {
        // Out of memory outside a request: this connection ends, the server goes on.
        m_buffer = QByteArray();
        stop();
    }
}

} // namespace qv::server

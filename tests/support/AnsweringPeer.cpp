/*
 * Listens on a loopback port the system picks and serves one connection at a time on a thread of
 * its own. It reads each request frame whole, answers the first with an ok frame and later ones
 * with the given payloads in turn. The thread and the destructor share m_done: the destructor sets
 * it, joins, then closes the listener, and every wait polls in 50 ms steps so the flag is seen.
 */
#include "tests/support/AnsweringPeer.h"

#include "common/data/LinkProtocol.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace qv::test {

namespace {

// Loops until size bytes arrive; false on a closed peer (0) or an error, so no partial frame is
// handed on.
bool readExactly(int fd, char *into, qint64 size)
{
    while (size > 0) {
        const ssize_t n = ::recv(fd, into, size_t(size), 0);
        if (n <= 0)
            return false;
        into += n;
        size -= n;
    }
    return true;
}

void sendAll(int fd, const QByteArray &bytes)
{
    // MSG_NOSIGNAL keeps a peer that has gone from raising SIGPIPE in the test process.
    [[maybe_unused]] const ssize_t sent = ::send(fd, bytes.constData(), size_t(bytes.size()), MSG_NOSIGNAL);
}

} // namespace

AnsweringPeer::AnsweringPeer(QList<QByteArray> payloads) : m_payloads(std::move(payloads))
{
    m_listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // The port is left 0, so bind takes a free one and getsockname reads it back.
    socklen_t length = sizeof address;
    ::bind(m_listener, reinterpret_cast<sockaddr *>(&address), sizeof address);
    ::listen(m_listener, 8);
    ::getsockname(m_listener, reinterpret_cast<sockaddr *>(&address), &length);
    m_port = ntohs(address.sin_port);
    m_thread = std::thread([this] {
        while (!m_done) {
            pollfd waiting{m_listener, POLLIN, 0};
            // A timed poll rather than a blocking accept, so the loop can see m_done.
            if (::poll(&waiting, 1, 50) <= 0)
                continue;
            const int connection = ::accept(m_listener, nullptr, nullptr);
            if (connection >= 0) {
                serve(connection);
                ::close(connection);
            }
        }
    });
}

AnsweringPeer::~AnsweringPeer()
{
    m_done = true;
    m_thread.join();
    ::close(m_listener);
}

void AnsweringPeer::serve(int connection)
{
    for (int requests = 0; !m_done; ++requests) {
        pollfd request{connection, POLLIN, 0};
        while (!m_done && ::poll(&request, 1, 50) == 0) {
        }
        char header[link::HeaderSize];
        if (!readExactly(connection, header, link::HeaderSize))
            return;
        QByteArray payload(link::frameLength(header), Qt::Uninitialized);
        if (!readExactly(connection, payload.data(), payload.size()))
            return;
        // The first request of a connection counts as the hello and is accepted whatever it holds.
        if (requests == 0) {
            sendAll(connection, link::encodeFrame(link::okAnswer()));
            continue;
        }
        // With payloads {A, B}: request 1 gets A, 2 gets B, and 3 gets B again (min(2, 1) = 1).
        const QByteArray &answer = m_payloads.at(qMin<qsizetype>(requests - 1, m_payloads.size() - 1));
        // Only a default-constructed QByteArray is null; an empty but non-null payload is sent as
        // an empty frame.
        if (answer.isNull())
            return; // hangs up without an answer
        QByteArray frame(link::HeaderSize, Qt::Uninitialized);
        link::writeFrameHeader(frame.data(), answer.size());
        sendAll(connection, frame + answer);
    }
}

} // namespace qv::test

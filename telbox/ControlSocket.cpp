/*
 * Serves a Unix control socket from the caller's poll loop: addPollFds() adds the listening
 * descriptor and then one descriptor per client, and serve() reads the ready slots. Each client
 * sends one line. When the handler returns a reply, it is written and the connection closed; when
 * it returns nothing, the client waits until answer() finds it by id. close() drops every client,
 * then closes and unlinks the socket file.
 */
#include "ControlSocket.h"

#include <QFile>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace qnvsim {

namespace {
// When this many clients are already connected, a new connection gets "error: box busy" and is
// closed.
constexpr size_t MaxClients = 16;
// A client whose buffer grows past this many bytes with no newline gets "error: command too long"
// and is dropped.
constexpr int MaxLine = 4096;

bool fillAddress(const QByteArray &path, sockaddr_un *address)
{
    memset(address, 0, sizeof *address);
    address->sun_family = AF_UNIX;
    // The length check leaves room for the zero that memset put at the end, so a path exactly as
    // long as sun_path is refused.
    if (path.isEmpty() || size_t(path.size()) >= sizeof address->sun_path)
        return false;
    memcpy(address->sun_path, path.constData(), path.size());
    return true;
}

// A socket left behind by a box that ended without closing: ours, and nobody answers.
bool isStaleSocket(const QByteArray &path, const sockaddr_un &address)
{
    struct stat st;
    if (::lstat(path.constData(), &st) != 0 || !S_ISSOCK(st.st_mode) || st.st_uid != ::getuid())
        return false;
    const int probe = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (probe < 0)
        return false;
    const bool answered = ::connect(probe, reinterpret_cast<const sockaddr *>(&address), sizeof address) == 0;
    ::close(probe);
    return !answered;
}

void writeAll(int fd, const QByteArray &data)
{
    qsizetype done = 0;
    while (done < data.size()) {
        // MSG_NOSIGNAL stops a vanished peer from raising SIGPIPE; any error other than EINTR, or
        // a zero send, abandons the rest of the data.
        const ssize_t n = ::send(fd, data.constData() + done, data.size() - done, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return;
        done += n;
    }
}
} // namespace

ControlSocket::~ControlSocket() { close(); }

bool ControlSocket::listen(const QString &path, QString *error)
{
    close();
    const QByteArray native = QFile::encodeName(path);
    sockaddr_un address;
    if (!fillAddress(native, &address)) {
        *error = QStringLiteral("socket path is empty or too long: %1").arg(path);
        return false;
    }
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) {
        *error = QString::fromLocal8Bit(strerror(errno));
        return false;
    }
    // umask 0077 makes the socket file owner-only from the moment bind creates it, before the
    // chmod below runs.
    const mode_t oldMask = ::umask(0077);
    int rc = ::bind(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address);
    // If the path is taken by a socket of this user that nobody answers, it is unlinked and bind
    // is tried once more; a live box keeps its socket and listen fails.
    if (rc != 0 && errno == EADDRINUSE && isStaleSocket(native, address)) {
        ::unlink(native.constData());
        rc = ::bind(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address);
    }
    ::umask(oldMask);
    if (rc != 0 || ::listen(fd, 8) != 0) {
        *error = QStringLiteral("%1: %2").arg(path, QString::fromLocal8Bit(strerror(errno)));
        ::close(fd);
        return false;
    }
    ::chmod(native.constData(), 0600);
    m_listenFd = fd;
    m_path = path;
    return true;
}

void ControlSocket::close()
{
    while (!m_clients.empty())
        drop(m_clients.size() - 1);
    if (m_listenFd >= 0) {
        ::close(m_listenFd);
        m_listenFd = -1;
        ::unlink(QFile::encodeName(m_path).constData());
        m_path.clear();
    }
}

void ControlSocket::addPollFds(std::vector<pollfd> &fds) const
{
    if (m_listenFd < 0)
        return;
    fds.push_back({m_listenFd, POLLIN, 0});
    for (const Client &client : m_clients)
        fds.push_back({client.fd, POLLIN, 0});
}

void ControlSocket::serve(const std::vector<pollfd> &fds, size_t first, const Handler &handler)
{
    if (m_listenFd < 0 || first >= fds.size())
        return;
    // Clients first, from the back, so dropping one keeps the others' slots.
    const size_t clientCount = m_clients.size();
    // Slots follow addPollFds: fds[first] is the listening socket and fds[first+1+i] is client i,
    // so m_clients must not change between the two calls.
    for (size_t i = clientCount; i-- > 0;) {
        const pollfd &p = fds[first + 1 + i];
        if (!(p.revents & (POLLIN | POLLHUP | POLLERR)))
            continue;
        Client &client = m_clients[i];
        char chunk[512];
        const ssize_t n = ::recv(client.fd, chunk, sizeof chunk, 0);
        if (n < 0 && (errno == EAGAIN || errno == EINTR))
            continue;
        // A zero read on a waiting client means it hung up; a later answer() for its id then
        // returns false.
        if (n < 0 || (client.waiting && n == 0)) {
            drop(i); // gone, or broken
            continue;
        }
        if (client.waiting)
            continue; // nothing more is read from a client waiting for its answer
        client.buffer.append(chunk, n);
        const qsizetype newline = client.buffer.indexOf('\n');
        // End of stream without a newline takes the whole buffer as the line; if that line is
        // blank, the client is dropped without calling the handler.
        if (newline >= 0 || n == 0) {
            const QByteArray line = newline >= 0 ? client.buffer.left(newline) : client.buffer;
            if (line.trimmed().isEmpty() && newline < 0) {
                drop(i);
                continue;
            }
            const std::optional<QString> reply = handler(QString::fromUtf8(line).trimmed(), client.id);
            if (!reply) {
                // The connection stays open for answer(); any further data from this client is
                // read and discarded.
                client.waiting = true;
                client.buffer.clear();
                continue;
            }
            writeAll(client.fd, reply->toUtf8() + '\n');
            drop(i);
        } else if (client.buffer.size() > MaxLine) {
            writeAll(client.fd, "error: command too long\n");
            drop(i);
        }
    }
    // Accepting after the loop appends the new client at the back, so it has no slot in this
    // round's fds.
    if (fds[first].revents & POLLIN)
        accept();
}

bool ControlSocket::answer(quint64 client, const QString &text)
{
    for (size_t i = 0; i < m_clients.size(); ++i) {
        if (m_clients[i].id != client)
            continue;
        writeAll(m_clients[i].fd, text.toUtf8() + '\n');
        drop(i);
        return true;
    }
    return false;
}

void ControlSocket::accept()
{
    const int fd = ::accept4(m_listenFd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (fd < 0)
        return;
    ucred peer{};
    socklen_t length = sizeof peer;
    // Peers running as another user are closed without a reply.
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &length) != 0 || peer.uid != ::getuid()) {
        ::close(fd);
        return;
    }
    if (m_clients.size() >= MaxClients) {
        writeAll(fd, "error: box busy\n");
        ::close(fd);
        return;
    }
    m_clients.push_back({fd, {}, m_nextId++, false});
}

void ControlSocket::drop(size_t index)
{
    ::close(m_clients[index].fd);
    m_clients.erase(m_clients.begin() + qsizetype(index));
}

} // namespace qnvsim

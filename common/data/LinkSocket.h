#pragma once

// The client's end of one data-service connection: a blocking TCP socket used straight
// through the system, so that a request costs one write and a small answer one read (plus a
// wait while it is on its way). Every wait has a deadline; nothing here runs an event loop.
//
//   LinkSocket socket;
//   if (!socket.connectTo(host, port, 5000, &error)) ...
//   socket.sendAll(frame, deadline);               // false: the connection is lost
//   socket.readExactly(buffer, 4, deadline);       // false: closed, failed or out of time

#include <QByteArray>
#include <QDeadlineTimer>
#include <QString>

namespace qv {

class LinkSocket {
public:
    LinkSocket() = default;
    ~LinkSocket() { close(); }
    LinkSocket(const LinkSocket &) = delete;
    LinkSocket &operator=(const LinkSocket &) = delete;

    // Resolves the host and connects within the time; on failure *error says why.
    bool connectTo(const QString &host, quint16 port, int timeoutMs, QString *error);
    void close();
    bool isOpen() const { return m_fd >= 0; }
    // Whether the peer has closed or reset the connection while nothing was asked of it.
    bool peerHasLeft() const;

    bool sendAll(const QByteArray &bytes, const QDeadlineTimer &deadline);
    // Reads exactly size bytes into to; false when the connection ends, fails or time runs out
    // (lastFailure() tells which). The first bytes of an answer are seldom there yet when they
    // are asked for: with awaited, it waits for them before reading instead of after.
    bool readExactly(char *to, qint64 size, const QDeadlineTimer &deadline, bool awaited = false);
    enum Failure { None, Closed, Broken, OutOfTime };
    Failure lastFailure() const { return m_failure; }
    QString lastError() const { return m_error; }

private:
    // Waits until the socket is ready for events (POLLIN or POLLOUT) or the deadline passes.
    bool waitFor(short events, const QDeadlineTimer &deadline);
    bool fail(Failure failure);

    int m_fd = -1;
    // Bytes read ahead of what was asked (one read takes what has arrived): those from
    // m_aheadAt to m_aheadEnd are still to be taken.
    QByteArray m_ahead;
    qsizetype m_aheadAt = 0;
    qsizetype m_aheadEnd = 0;
    Failure m_failure = None;
    QString m_error;
};

} // namespace qv

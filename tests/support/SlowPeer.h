#pragma once

// A client of the data server on a raw loopback socket that takes the server's bytes only when
// told, for tests and benchmarks of answers waiting for slow readers. Its receive buffer is
// small, so that what it has not taken waits in the server, not in this side's kernel.
//
//   SlowPeer peer(port);                        // connected, hello accepted: peer.isReady()
//   peer.send(queryMap(QStringLiteral("SELECT ...")));
//   peer.take(64, 1000);                        // a trickle
//   const SlowPeer::Answer answer = peer.readAnswer(30000, [](const QCborArray &row) { ... });

#include <QByteArray>
#include <QCborArray>
#include <QCborMap>
#include <QDeadlineTimer>
#include <QString>

#include <functional>

namespace qv::test {

class SlowPeer {
public:
    explicit SlowPeer(quint16 port, int receiveBuffer = 64 * 1024);
    ~SlowPeer();
    SlowPeer(const SlowPeer &) = delete;
    SlowPeer &operator=(const SlowPeer &) = delete;

    // Connected and its hello accepted.
    bool isReady() const { return m_ready; }
    // Sends one request frame whole; false when the connection failed.
    bool send(const QCborMap &request);
    // Takes at most `bytes` of what the server sent, waiting up to ms for the first of them:
    // the bytes taken, 0 when none came in time, -1 once the connection is closed.
    qint64 take(qint64 bytes, int ms);

    // One answer read to its end: its rows, and its error when it ended with one.
    struct Answer {
        qint64 rows = 0;
        qint64 badRows = 0;  // rows the check refused
        qint64 bytes = 0;    // of all its frames
        QString error;       // the server's words, when it ended with an error
        bool complete = false; // its last frame arrived (with "more" false, or an error)
    };
    // Reads the next answer, every frame of it, within ms; check sees each row.
    Answer readAnswer(int ms, const std::function<bool(const QCborArray &row)> &check = {});
    // Whether the server has closed the connection (waiting up to ms to find out).
    bool closedByServer(int ms);

private:
    // The next whole frame's payload, waiting up to the deadline; empty when none came.
    QByteArray nextFrame(const QDeadlineTimer &deadline);

    int m_fd = -1;
    bool m_ready = false;
    QByteArray m_taken; // bytes taken and not yet read as frames
};

} // namespace qv::test

#pragma once

// The answer bytes a session holds for its peer until the socket takes them, in their order:
// first in a window in memory, then in a spool file. So a query is stepped to its end at full
// speed and its statement (with its read transaction) finished whatever the peer's pace; the
// peer then takes the rest as fast as it reads.
//
// The window counts against the server's memory ceiling (HeapCeiling), and all sessions'
// windows together take at most a quarter of it: past that, answers go to their spools, and
// statements keep the rest. Its pages are mapped while bytes wait and given back once sent.
//
// The spool is a file without a name in the database's folder (O_TMPFILE, else made and
// unlinked at once), owner-only, encrypted with a key of its own that exists only in this
// object (AES-256 in counter mode): customer rows never lie on the disk in the clear, and the
// file is gone with the session, a crash included. The spools of all sessions together keep
// to half the disk's space above the reserve (DiskReserve::keepBytes), so they never take the
// room the database's writes need.
//
//   AnswerQueue answers(1024 * 1024, QStringLiteral("/srv/qv/Data"));
//   answers.append(frame.constData(), frame.size()); // DatabaseError: it can be held nowhere
//   answers.sendTo(fd);                              // as much as the socket takes now

#include <QByteArray>
#include <QString>

#include <memory>

namespace qv::server {

class AnswerQueue {
public:
    // A frame this small that can be held nowhere else is kept in memory all the same: an
    // error ending an answer always reaches the peer.
    static constexpr qint64 SmallFrame = 64 * 1024;

    AnswerQueue(qint64 window, QString spoolFolder);
    ~AnswerQueue();
    AnswerQueue(const AnswerQueue &) = delete;
    AnswerQueue &operator=(const AnswerQueue &) = delete;

    bool isEmpty() const;
    // The window is full, or bytes wait in the spool: the session reads no further request
    // until the peer has taken them.
    bool isFull() const;
    // Bytes waiting in the spool (for tests and the bench).
    qint64 spooled() const;

    // Queues one frame's bytes after those waiting: into the window while it has room, else
    // into the spool. Throws DatabaseError with the reason when they can be held nowhere; with
    // mustKeep (the rest of a frame that has begun to go out) they are kept in memory then.
    void append(const char *data, qint64 size, bool mustKeep = false);
    // Sends what waits, as much as the socket takes now; answers the bytes it took. Throws
    // PeerGone when the connection failed.
    qint64 sendTo(int fd);

private:
    class Spool;
    bool windowTakes(const char *data, qint64 size);
    bool spoolTakes(const char *data, qint64 size, QString *reason);
    // Pages of the window up to `end` counted against the ceiling; forced: used even when the
    // ceiling refuses them.
    bool room(qint64 end, bool forced);
    // The next bytes to send in the window, from the spool or from the frames kept after it;
    // false when nothing waits.
    bool refill();
    void release();

    const qint64 m_window;
    const QString m_spoolFolder;
    char *m_buffer = nullptr; // the window's mapping, while bytes wait
    qint64 m_capacity = 0;    // its size
    qint64 m_head = 0;        // the first byte not yet sent
    qint64 m_tail = 0;        // the end of the bytes waiting
    qint64 m_touched = 0;     // pages used so far (resident until unmapped)
    qint64 m_counted = 0;     // of them, counted against the ceiling
    std::unique_ptr<Spool> m_spool;
    QByteArray m_after;       // frames after the spool that it could not take
    qsizetype m_afterAt = 0;  // the first of them not yet sent
};

} // namespace qv::server

#pragma once

// A stand-in data server that answers what a test tells it to: it takes any hello, then
// answers each request of a connection with the next of the given payloads (the last one
// again once they run out); a null payload closes the connection instead. It serves on a thread of its own, since the client under test
// blocks the calling thread while it waits.
//
//   AnsweringPeer peer({QByteArray::fromHex("a1626f6bf5")});   // {"ok": true}
//   qv::LinkClient link(peer.host(), peer.portText());

#include <QByteArray>
#include <QList>
#include <QString>

#include <atomic>
#include <thread>

namespace qv::test {

class AnsweringPeer {
public:
    explicit AnsweringPeer(QList<QByteArray> payloads);
    ~AnsweringPeer();
    AnsweringPeer(const AnsweringPeer &) = delete;
    AnsweringPeer &operator=(const AnsweringPeer &) = delete;

    QString host() const { return QStringLiteral("127.0.0.1"); }
    QString portText() const { return QString::number(m_port); }

private:
    void serve(int connection);

    QList<QByteArray> m_payloads;
    int m_listener = -1;
    quint16 m_port = 0;
    std::atomic<bool> m_done{false};
    std::thread m_thread;
};

} // namespace qv::test

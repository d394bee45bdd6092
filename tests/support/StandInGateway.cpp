/*
 * Answers HTTP requests on a loopback port the system picks. accept gathers each connection's
 * bytes until the blank line after the header, records the first line and takes the next scripted
 * Answer, or a default one when nothing is scripted. serve writes it after delayMs: whole then
 * disconnect, half then abort, one byte per tick, or not at all. m_next and m_lines are shared by
 * all connections.
 */
#include "tests/support/StandInGateway.h"

#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

namespace qv::test {

StandInGateway::StandInGateway(QObject *parent) : QObject(parent), m_server(new QTcpServer(this))
{
    m_server->listen(QHostAddress::LocalHost, 0);
    connect(m_server, &QTcpServer::newConnection, this, &StandInGateway::accept);
}

StandInGateway::~StandInGateway()
{
    // Aborts connections still open so they do not outlive the gateway; entries that test false
    // are skipped.
    for (const auto &socket : m_sockets) {
        if (socket)
            socket->abort();
    }
}

quint16 StandInGateway::port() const { return m_server->serverPort(); }

QString StandInGateway::address() const { return QStringLiteral("127.0.0.1:%1").arg(port()); }

// Resetting m_next makes a new script start from its first answer.
void StandInGateway::script(const QVector<Answer> &answers)
{
    m_script = answers;
    m_next = 0;
}

int StandInGateway::openConnections() const
{
    int open = 0;
    for (const auto &socket : m_sockets) {
        if (socket && socket->state() == QAbstractSocket::ConnectedState)
            ++open;
    }
    return open;
}

void StandInGateway::close() { m_server->close(); }

void StandInGateway::accept()
{
    // One newConnection signal can cover several pending connections, so all are taken.
    while (QTcpSocket *socket = m_server->nextPendingConnection()) {
        socket->setParent(this);
        m_sockets.append(socket);
        // Peak of connected sockets, counted just after each one is accepted.
        m_mostAtOnce = qMax(m_mostAtOnce, openConnections());
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        // The header buffer belongs to one socket and is freed when that socket is destroyed.
        auto *head = new QByteArray;
        connect(socket, &QObject::destroyed, this, [head] { delete head; });
        connect(socket, &QTcpSocket::readyRead, this, [this, socket, head] {
            // Once the blank line has been seen, later bytes are ignored, so a connection is
            // answered once.
            if (head->contains("\r\n\r\n"))
                return; // already answered or answering
            head->append(socket->readAll());
            if (!head->contains("\r\n\r\n"))
                return;
            const QString line = QString::fromLatin1(head->left(head->indexOf("\r\n")));
            m_lines.append(line);
            emit requestSeen(line);
            Answer answer;
            if (!m_script.isEmpty()) {
                // With three scripted answers, the fourth request takes index min(3, 2) = 2, the
                // last answer again; m_next counts across connections.
                answer = m_script.at(qMin(m_next, int(m_script.size()) - 1));
                ++m_next;
            }
            serve(socket, answer);
        });
    }
}

void StandInGateway::serve(QTcpSocket *socket, const Answer &answer)
{
    if (answer.kind == Answer::Kind::Silent)
        return;
    QByteArray reply = "HTTP/1.1 " + QByteArray::number(answer.status)
                       + (answer.status == 200 ? " OK" : " Error") + "\r\nContent-Type: text/html\r\n";
    if (answer.announceLength)
        reply += "Content-Length: " + QByteArray::number(answer.payload.size()) + "\r\n";
    reply += "Connection: close\r\n\r\n";
    // A socket deleted during the delay (deleteLater on disconnect) is skipped by the timers.
    QPointer<QTcpSocket> guarded(socket);
    if (answer.kind == Answer::Kind::CloseMidAnswer) {
        // A 10-byte payload sends 5 bytes before the reset.
        reply += answer.payload.left(answer.payload.size() / 2);
        QTimer::singleShot(answer.delayMs, this, [guarded, reply] {
            if (!guarded)
                return;
            guarded->write(reply);
            guarded->flush();
            guarded->abort();
        });
        return;
    }
    reply += answer.payload;
    if (answer.dripEveryMs <= 0) {
        QTimer::singleShot(answer.delayMs, this, [guarded, reply] {
            if (!guarded)
                return;
            guarded->write(reply);
            guarded->disconnectFromHost();
        });
        return;
    }
    // One byte at a time: a transfer that never stalls but never ends in time either.
    auto *timer = new QTimer(socket);
    // The timer is the socket's child, so it dies with it; its destroyed signal frees the counter.
    auto *sent = new qsizetype(0);
    connect(timer, &QObject::destroyed, this, [sent] { delete sent; });
    // A 200-byte reply dripped every 50 ms takes 10 s before the disconnect.
    connect(timer, &QTimer::timeout, socket, [socket, timer, reply, sent] {
        if (*sent >= reply.size()) {
            timer->stop();
            socket->disconnectFromHost();
            return;
        }
        socket->write(reply.mid(*sent, 1));
        ++*sent;
    });
    // Dripping begins only after delayMs.
    QTimer::singleShot(answer.delayMs, timer, [timer, every = answer.dripEveryMs] { timer->start(every); });
}

} // namespace qv::test

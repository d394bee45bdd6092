#pragma once

// One client connection, living on its own thread: reads frames, checks the hello, hands each
// request to the session module and writes the answer. A frame that is oversized or does
// not decode closes this connection only.

#include "server/core/TServerMethods1.h"

#include <QByteArray>
#include <QObject>

class QTcpSocket;

namespace qv::server {

class ServerSession : public QObject {
    Q_OBJECT
public:
    ServerSession(qintptr socketDescriptor, SessionConfig config, qint64 maxFrame);
    ~ServerSession() override;

public slots:
    void start();
    void stop();

signals:
    void finished();

private:
    void readFrames();
    void answer(const QByteArray &payload); // an encoded answer
    void answer(const QCborMap &map);
    bool hello(const QCborMap &request);

    qintptr m_descriptor;
    qint64 m_maxFrame;
    QTcpSocket *m_socket = nullptr;
    QByteArray m_buffer;
    bool m_introduced = false;
    TServerMethods1 m_module;
};

} // namespace qv::server

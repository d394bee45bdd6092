#include "server/core/ServerSession.h"

#include "common/LinkProtocol.h"
#include "qvsettings.h"

#include <QCborValue>
#include <QTcpSocket>

namespace qv::server {

using namespace link;

ServerSession::ServerSession(qintptr socketDescriptor, SessionConfig config, qint64 maxFrame)
    : m_descriptor(socketDescriptor), m_maxFrame(maxFrame), m_module(std::move(config))
{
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
    connect(m_socket, &QTcpSocket::readyRead, this, &ServerSession::readFrames);
    connect(m_socket, &QTcpSocket::disconnected, this, &ServerSession::finished);
    readFrames();
}

void ServerSession::stop()
{
    if (m_socket && m_socket->state() != QAbstractSocket::UnconnectedState) {
        m_socket->abort();
    }
    emit finished();
}

void ServerSession::answer(const QByteArray &payload)
{
    m_socket->write(frameHeader(payload.size()));
    m_socket->write(payload);
}

void ServerSession::answer(const QCborMap &map) { m_socket->write(encodeFrame(map)); }

bool ServerSession::hello(const QCborMap &request)
{
    if (request.value(key::Op).toString() != op::Hello) {
        answer(errorAnswer(QStringLiteral("The session has not been opened")));
        return false;
    }
    const QString serverClass = request.value(key::Class).toString();
    if (serverClass.compare(QString::fromUtf8(settings::ServerClass), Qt::CaseInsensitive) != 0) {
        answer(errorAnswer(QStringLiteral("Server class \"%1\" not found").arg(serverClass)));
        return false;
    }
    if (request.value(key::Key).toString() != QString::fromUtf8(settings::LinkKey)) {
        answer(errorAnswer(QStringLiteral("The data server refused the connection")));
        return false;
    }
    m_introduced = true;
    answer(okAnswer());
    return true;
}

void ServerSession::readFrames()
{
    m_buffer.append(m_socket->readAll());
    while (m_buffer.size() >= HeaderSize) {
        const quint32 length = frameLength(m_buffer.constData());
        if (qint64(length) > m_maxFrame) {
            stop();
            return;
        }
        if (m_buffer.size() < HeaderSize + qint64(length))
            return; // the rest of the frame is still on its way
        const QByteArray payload = m_buffer.mid(HeaderSize, length);
        m_buffer.remove(0, HeaderSize + length);

        QCborParserError parseError;
        const QCborValue request = QCborValue::fromCbor(payload, &parseError);
        if (parseError.error != QCborError::NoError || !request.isMap()) {
            stop();
            return;
        }
        if (!m_introduced) {
            if (!hello(request.toMap())) {
                m_socket->flush();
                m_socket->disconnectFromHost();
                return;
            }
            continue;
        }
        answer(m_module.handle(request.toMap()));
    }
}

} // namespace qv::server

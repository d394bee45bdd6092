#include "server/core/ServerContainer.h"

#include "server/core/ServerSession.h"
#include "qvsettings.h"

#include <QThread>

namespace qv::server {

class ServerContainer::Listener : public QTcpServer {
public:
    explicit Listener(ServerContainer *owner) : QTcpServer(owner), m_owner(owner) {}

protected:
    void incomingConnection(qintptr socketDescriptor) override { m_owner->startSession(socketDescriptor); }

private:
    ServerContainer *m_owner;
};

ServerContainer::ServerContainer(ServerConfig config, QObject *parent)
    : QObject(parent), m_config(std::move(config)), m_listener(new Listener(this))
{
    if (m_config.maxFrame <= 0)
        m_config.maxFrame = settings::LinkMaxFrame;
}

ServerContainer::~ServerContainer() { stop(); }

quint16 ServerContainer::portFromEnvironment(bool *ok)
{
    const QByteArray text = qgetenv("QV_SERVER_PORT").trimmed();
    if (ok)
        *ok = true;
    if (text.isEmpty())
        return settings::DefaultPort;
    bool valid = false;
    const uint port = text.toUInt(&valid);
    if (!valid || port > 65535) {
        if (ok)
            *ok = false;
        return 0;
    }
    return quint16(port);
}

bool ServerContainer::start(QString *error)
{
    if (m_listener->listen(m_config.address, m_config.port))
        return true;
    if (error)
        *error = m_listener->errorString();
    return false;
}

bool ServerContainer::isListening() const { return m_listener->isListening(); }

quint16 ServerContainer::port() const { return m_listener->serverPort(); }

int ServerContainer::sessionCount() const
{
    QMutexLocker lock(&m_mutex);
    return int(m_threads.size());
}

void ServerContainer::startSession(qintptr socketDescriptor)
{
    auto *thread = new QThread;
    auto *session = new ServerSession(socketDescriptor,
                                      SessionConfig{m_config.databasePath, m_config.databasePassword},
                                      m_config.maxFrame);
    session->moveToThread(thread);
    connect(thread, &QThread::started, session, &ServerSession::start);
    connect(session, &ServerSession::finished, thread, &QThread::quit);
    connect(thread, &QThread::finished, session, &QObject::deleteLater);
    connect(thread, &QThread::finished, this, [this, thread] {
        QMutexLocker lock(&m_mutex);
        if (m_threads.remove(thread))
            thread->deleteLater();
    });
    {
        QMutexLocker lock(&m_mutex);
        m_threads.insert(thread);
    }
    thread->start();
}

void ServerContainer::stop()
{
    m_listener->close();
    QSet<QThread *> threads;
    {
        QMutexLocker lock(&m_mutex);
        threads.swap(m_threads);
    }
    // Ending a session's thread frees its module, its socket and its database connection.
    for (QThread *thread : threads) {
        thread->quit();
        thread->wait();
        delete thread;
    }
}

} // namespace qv::server

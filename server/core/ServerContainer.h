#pragma once

// The data-service server: listens on TCP and serves each client connection on a thread of
// its own, with its own session module and database connection. Sessions share nothing but
// the database file.

#include "server/core/TServerMethods1.h"

#include <QHostAddress>
#include <QMutex>
#include <QObject>
#include <QSet>
#include <QTcpServer>

class QThread;

namespace qv::server {

struct ServerConfig {
    QString databasePath;
    QString databasePassword;
    QHostAddress address = QHostAddress::Any;
    quint16 port = 0;
    qint64 maxFrame = 0; // 0: the build setting
};

class ServerContainer : public QObject {
    Q_OBJECT
public:
    explicit ServerContainer(ServerConfig config, QObject *parent = nullptr);
    ~ServerContainer() override;

    // Starts listening; answers false with the reason when the port cannot be bound.
    bool start(QString *error = nullptr);
    // Stops listening and ends every session.
    void stop();
    bool isListening() const;
    quint16 port() const;
    int sessionCount() const;

    // The port from QV_SERVER_PORT, or the default 211.
    static quint16 portFromEnvironment(bool *ok = nullptr);

private:
    class Listener;
    void startSession(qintptr socketDescriptor);

    ServerConfig m_config;
    Listener *m_listener;
    mutable QMutex m_mutex;
    QSet<QThread *> m_threads;
};

} // namespace qv::server

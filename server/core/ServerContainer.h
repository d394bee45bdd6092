#pragma once

// The data-service server: listens on TCP and serves each client connection whose hello was
// accepted on a thread of its own, with its own session module. Sessions share the database
// file, its one writer, which runs the writes of all of them (GroupWriter), and the
// connections lent to them request by request (ConnectionPool).
//
// Until its hello arrives a connection costs its socket only: it waits on the listening thread
// with a small frame limit and a deadline. Waiting connections and sessions are each limited;
// when too many wait, the one that has waited longest is closed, so silent peers cannot keep a
// client out.

#include "server/core/TServerMethods1.h"

#include <QHostAddress>
#include <QList>
#include <QMutex>
#include <QObject>
#include <QSet>
#include <QTcpServer>

#include <atomic>
#include <memory>

class QThread;
class QTimer;

namespace qv::server {

class ConnectionPool;
class GroupWriter;

struct ServerConfig {
    QString databasePath;
    QString databasePassword;
    QHostAddress address = QHostAddress::Any;
    quint16 port = 0;
    qint64 maxFrame = 0;                 // 0: the build setting
    int maxConnections = 256;            // sessions at once; also connections waiting for their hello
    int helloTimeoutMs = 10000;          // a connection must say hello within this
    qint64 maxHelloFrame = 4096;         // largest frame before the hello
    int idleTimeoutMs = 30 * 60 * 1000;  // a session that sends nothing for this long is closed
    int frameTimeoutMs = 30 * 1000;      // a request frame must arrive whole within this after its first byte
    qint64 answerWindow = 1024 * 1024;   // answer bytes a session holds in memory for its peer; more wait in a spool
    int pageCacheKiB = 96 * 1024;        // each connection's page cache: a 100,000-customer file stays in it
    qint64 maxWholeAnswer = 256 * 1024 * 1024; // all frames of one query answer together
    qint64 memoryMiB = 0;                // SQLite's heap in the whole process; 0: a quarter of the machine's memory
    int statementLimitMs = 60000;        // a client's statement running longer is stopped
    int writeLimitMs = 5000;             // a write holds the file's writer no longer (at most the statement limit)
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
    int waitingCount() const; // connections that have not said hello yet
    // Whether the database file runs in WAL mode. One found in rollback-journal mode (a
    // restored backup) is switched at start; while another program's transaction keeps it
    // from that, the server serves in the mode it has and tries again every few seconds.
    bool writeAheadLog() const { return m_writeAheadLog; }

    // The port from QV_SERVER_PORT, or the default 211.
    static quint16 portFromEnvironment(bool *ok = nullptr);
    // The limits from QV_SERVER_MAX_CONNECTIONS, QV_SERVER_IDLE_MINUTES, QV_SERVER_CACHE_MB,
    // QV_SERVER_MAX_ANSWER_MB, QV_SERVER_MEMORY_MB, QV_SERVER_STATEMENT_SECONDS,
    // QV_SERVER_WRITE_SECONDS and QV_SERVER_FRAME_SECONDS, where set.
    static void limitsFromEnvironment(ServerConfig &config);
    // SQLite's heap ceiling in bytes for this configuration.
    static qint64 heapCeiling(const ServerConfig &config);

signals:
    // The file was switched to WAL mode after the start.
    void writeAheadLogOn();

private:
    class Listener;
    class Waiting;
    void accept(qintptr socketDescriptor);
    void helloArrived(Waiting *waiting, const QByteArray &payload);
    void drop(Waiting *waiting);
    void startSession(qintptr socketDescriptor);
    SessionConfig sessionConfig() const;
    // Tightens the database file and its -wal/-shm to the owner.
    void protectFiles() const;
    // Puts the file in WAL mode through a connection of the pool; answers whether it is.
    bool useWriteAheadLog(int waitMs);

    ServerConfig m_config;
    Listener *m_listener;
    QList<Waiting *> m_waiting; // oldest first
    mutable QMutex m_mutex;
    QSet<QThread *> m_threads;
    std::atomic<bool> m_stopping{false};
    int m_stopFd = -1; // readable once the server ends: wakes every session
    std::unique_ptr<GroupWriter> m_writer; // every session's writes to the file
    std::unique_ptr<ConnectionPool> m_connections; // lent to the sessions request by request
    std::atomic<bool> m_writeAheadLog{false};
    QTimer *m_writeAheadLogRetry; // while the file is not in WAL mode
};

} // namespace qv::server

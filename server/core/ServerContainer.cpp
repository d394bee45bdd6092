#include "server/core/ServerContainer.h"

#include "common/data/LinkProtocol.h"
#include "server/core/ConnectionPool.h"
#include "server/core/GroupWriter.h"
#include "server/core/HeapCeiling.h"
#include "server/core/ServerSession.h"
#include "qvsettings.h"

#include <QCborValue>
#include <QFile>
#include <QFileInfo>
#include <QSocketNotifier>
#include <QThread>
#include <QTimer>

#include <cerrno>

#include <fcntl.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

namespace qv::server {

using namespace link;

namespace {

// How long the start waits for another program's transaction to let the file go into WAL mode,
// and how often it tries again afterwards.
constexpr int WriteAheadLogWaitMs = 3000;
constexpr int WriteAheadLogRetryMs = 2000;

// Best effort: a refusal goes out if the socket takes it at once, never waits.
void sendFrame(qintptr fd, const QCborMap &map)
{
    const QByteArray frame = encodeFrame(map);
    [[maybe_unused]] const ssize_t sent = ::send(int(fd), frame.constData(), size_t(frame.size()), MSG_NOSIGNAL | MSG_DONTWAIT);
}

void closeDescriptor(qintptr fd)
{
    ::shutdown(int(fd), SHUT_RDWR);
    ::close(int(fd));
}

} // namespace

class ServerContainer::Listener : public QTcpServer {
public:
    explicit Listener(ServerContainer *owner) : QTcpServer(owner), m_owner(owner) {}

protected:
    void incomingConnection(qintptr socketDescriptor) override { m_owner->accept(socketDescriptor); }

private:
    ServerContainer *m_owner;
};

// A connection before its hello: a descriptor, a notifier and a deadline on the listening
// thread. It reads no more than the frame it waits for.
class ServerContainer::Waiting : public QObject {
public:
    Waiting(ServerContainer *owner, qintptr fd)
        : QObject(owner), m_owner(owner), m_fd(fd), m_notifier(fd, QSocketNotifier::Read, this)
    {
        ::fcntl(int(fd), F_SETFL, ::fcntl(int(fd), F_GETFL) | O_NONBLOCK);
        connect(&m_notifier, &QSocketNotifier::activated, this, &Waiting::readable);
        m_deadline.setSingleShot(true);
        connect(&m_deadline, &QTimer::timeout, this, [this] { m_owner->drop(this); });
        m_deadline.start(owner->m_config.helloTimeoutMs);
    }
    ~Waiting() override { close(); }
    // Frees the descriptor at once; the object itself may still be on its way out.
    void close()
    {
        m_notifier.setEnabled(false);
        m_deadline.stop();
        if (m_fd >= 0)
            closeDescriptor(std::exchange(m_fd, -1));
    }
    qintptr descriptor() const { return m_fd; }
    // Hands the descriptor over; this object no longer closes it.
    qintptr take()
    {
        m_notifier.setEnabled(false);
        m_deadline.stop();
        return std::exchange(m_fd, -1);
    }

private:
    void readable()
    {
        const qint64 wanted = (m_length < 0 ? HeaderSize : m_length) - m_buffer.size();
        char chunk[1024];
        const ssize_t n = ::recv(int(m_fd), chunk, size_t(qMin<qint64>(wanted, sizeof chunk)), MSG_DONTWAIT);
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR))
            return;
        if (n <= 0) {
            m_owner->drop(this); // closed by the peer, or failed
            return;
        }
        m_buffer.append(chunk, n);
        if (m_buffer.size() < (m_length < 0 ? HeaderSize : m_length))
            return;
        if (m_length < 0) {
            m_length = frameLength(m_buffer.constData());
            m_buffer.clear();
            if (m_length > m_owner->m_config.maxHelloFrame || m_length == 0) {
                m_owner->drop(this);
                return;
            }
            return;
        }
        m_owner->helloArrived(this, std::exchange(m_buffer, QByteArray()));
    }

    ServerContainer *m_owner;
    qintptr m_fd;
    QSocketNotifier m_notifier;
    QTimer m_deadline;
    QByteArray m_buffer;
    qint64 m_length = -1;
};

ServerContainer::ServerContainer(ServerConfig config, QObject *parent)
    : QObject(parent), m_config(std::move(config)), m_listener(new Listener(this)), m_writeAheadLogRetry(new QTimer(this))
{
    m_writeAheadLogRetry->setInterval(WriteAheadLogRetryMs);
    connect(m_writeAheadLogRetry, &QTimer::timeout, this, [this] {
        if (!m_connections || !useWriteAheadLog(0))
            return;
        m_writeAheadLogRetry->stop();
        emit writeAheadLogOn();
    });
    if (m_config.maxFrame <= 0)
        m_config.maxFrame = settings::LinkMaxFrame;
    m_config.maxConnections = qMax(1, m_config.maxConnections);
    // A burst of connections waits in the kernel, not refused there, until it is taken and
    // sorted out here.
    m_listener->setListenBacklogSize(qMax(1024, m_config.maxConnections * 4));
    // Out of descriptors for a moment: accepting pauses, and starts again shortly after.
    connect(m_listener, &QTcpServer::acceptError, this, [this] {
        QTimer::singleShot(100, this, [this] {
            if (!m_stopping)
                m_listener->resumeAccepting();
        });
    });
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

void ServerContainer::limitsFromEnvironment(ServerConfig &config)
{
    bool ok = false;
    const int connections = qEnvironmentVariableIntValue("QV_SERVER_MAX_CONNECTIONS", &ok);
    if (ok && connections > 0)
        config.maxConnections = connections;
    const int minutes = qEnvironmentVariableIntValue("QV_SERVER_IDLE_MINUTES", &ok);
    if (ok && minutes > 0 && minutes < 35791) // within a timer's range
        config.idleTimeoutMs = minutes * 60 * 1000;
    const int cacheMiB = qEnvironmentVariableIntValue("QV_SERVER_CACHE_MB", &ok);
    if (ok && cacheMiB > 0 && cacheMiB <= 1024 * 1024)
        config.pageCacheKiB = cacheMiB * 1024;
    const int answerMiB = qEnvironmentVariableIntValue("QV_SERVER_MAX_ANSWER_MB", &ok);
    if (ok && answerMiB > 0 && answerMiB <= 4096)
        config.maxWholeAnswer = qint64(answerMiB) * 1024 * 1024;
    const int memoryMiB = qEnvironmentVariableIntValue("QV_SERVER_MEMORY_MB", &ok);
    if (ok && memoryMiB > 0)
        config.memoryMiB = memoryMiB;
    const int seconds = qEnvironmentVariableIntValue("QV_SERVER_STATEMENT_SECONDS", &ok);
    if (ok && seconds > 0 && seconds < 35791 * 60)
        config.statementLimitMs = seconds * 1000;
    const int writeSeconds = qEnvironmentVariableIntValue("QV_SERVER_WRITE_SECONDS", &ok);
    if (ok && writeSeconds > 0 && writeSeconds < 35791 * 60)
        config.writeLimitMs = writeSeconds * 1000;
    const int frameSeconds = qEnvironmentVariableIntValue("QV_SERVER_FRAME_SECONDS", &ok);
    if (ok && frameSeconds > 0 && frameSeconds < 35791 * 60)
        config.frameTimeoutMs = frameSeconds * 1000;
}

qint64 ServerContainer::heapCeiling(const ServerConfig &config)
{
    if (config.memoryMiB > 0)
        return config.memoryMiB * 1024 * 1024;
    const long pages = ::sysconf(_SC_PHYS_PAGES);
    const long pageSize = ::sysconf(_SC_PAGESIZE);
    return pages > 0 && pageSize > 0 ? qint64(pages) * pageSize / 4 : qint64(1024) * 1024 * 1024;
}

bool ServerContainer::start(QString *error)
{
    m_stopping = false;
    if (m_stopFd < 0)
        m_stopFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    protectFiles();
    // Every write of the server's connections keeps the disk reserve, the -wal's too.
    DiskReserve::holdOnEveryWrite(DiskReserve::fromEnvironment());
    // One ceiling for every session together.
    HeapCeiling::set(heapCeiling(m_config));
    if (!m_writer)
        m_writer = std::make_unique<GroupWriter>(sessionConfig());
    if (!m_connections) {
        m_connections = std::make_unique<ConnectionPool>(
            [session = sessionConfig()] { return TServerMethods1::openConnection(session); },
            QThread::idealThreadCount());
    }
    // Readers and the writer must not wait for each other: a file found in rollback-journal
    // mode (a restored backup) goes into WAL mode before the first session comes.
    if (!useWriteAheadLog(WriteAheadLogWaitMs))
        m_writeAheadLogRetry->start();
    if (m_listener->listen(m_config.address, m_config.port))
        return true;
    if (error)
        *error = m_listener->errorString();
    return false;
}

void ServerContainer::protectFiles() const
{
    for (const QString &suffix : {QString(), QStringLiteral("-wal"), QStringLiteral("-shm")}) {
        const QString path = m_config.databasePath + suffix;
        if (QFile::exists(path))
            QFile::setPermissions(path, QFile::permissions(path) & (QFileDevice::ReadOwner | QFileDevice::WriteOwner
                                                                    | QFileDevice::ReadUser | QFileDevice::WriteUser));
    }
}

bool ServerContainer::useWriteAheadLog(int waitMs)
{
    try {
        Database db = m_connections->take();
        m_writeAheadLog = db.useWriteAheadLog(waitMs);
        m_connections->giveBack(std::move(db));
    } catch (const DatabaseError &) {
        m_writeAheadLog = false; // the file cannot be opened now: the start-up check says why
    }
    return m_writeAheadLog.load();
}

bool ServerContainer::isListening() const { return m_listener->isListening(); }

quint16 ServerContainer::port() const { return m_listener->serverPort(); }

int ServerContainer::sessionCount() const
{
    QMutexLocker lock(&m_mutex);
    return int(m_threads.size());
}

int ServerContainer::waitingCount() const { return int(m_waiting.size()); }

void ServerContainer::accept(qintptr socketDescriptor)
{
    if (sessionCount() >= m_config.maxConnections) {
        sendFrame(socketDescriptor, errorAnswer(QStringLiteral("The data server serves no more connections")));
        closeDescriptor(socketDescriptor);
        return;
    }
    if (m_waiting.size() >= m_config.maxConnections)
        drop(m_waiting.first());
    m_waiting.append(new Waiting(this, socketDescriptor));
}

void ServerContainer::drop(Waiting *waiting)
{
    // Often called from the waiting connection's own notifier or timer: deleted later.
    if (m_waiting.removeOne(waiting)) {
        waiting->close();
        waiting->deleteLater();
    }
}

void ServerContainer::helloArrived(Waiting *waiting, const QByteArray &payload)
{
    const std::optional<QCborMap> frame = readFrame(payload);
    const QCborMap hello = frame.value_or(QCborMap());
    const bool accepted =
        frame && hello.value(key::Op).toString() == op::Hello
        && hello.value(key::Class).toString().compare(QString::fromUtf8(settings::ServerClass), Qt::CaseInsensitive) == 0
        && hello.value(key::Key).toString() == QString::fromUtf8(settings::LinkKey);
    if (!accepted) {
        // Nothing of what was sent is echoed.
        sendFrame(waiting->descriptor(), errorAnswer(QStringLiteral("The data server refused the hello")));
        drop(waiting);
        return;
    }
    if (sessionCount() >= m_config.maxConnections) {
        sendFrame(waiting->descriptor(), errorAnswer(QStringLiteral("The data server serves no more connections")));
        drop(waiting);
        return;
    }
    const qintptr fd = waiting->take();
    drop(waiting);
    startSession(fd);
}

void ServerContainer::startSession(qintptr socketDescriptor)
{
    SessionConfig session = sessionConfig();
    session.writer = m_writer.get();
    session.connections = m_connections.get();
    // Answers waiting for slow peers are spooled beside the database, on the disk whose reserve
    // holds for them too.
    const SessionLimits limits{m_config.maxFrame, m_config.answerWindow, m_config.idleTimeoutMs, m_config.frameTimeoutMs,
                               QFileInfo(m_config.databasePath).absolutePath()};
    // The session is made, served and freed on its thread: its connection is closed there.
    QThread *thread = QThread::create([socketDescriptor, session, limits, stopFd = m_stopFd] {
        ServerSession(socketDescriptor, session, limits, stopFd).run();
    });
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

SessionConfig ServerContainer::sessionConfig() const
{
    SessionConfig session{m_config.databasePath, m_config.databasePassword, m_config.maxFrame, &m_stopping,
                          m_config.pageCacheKiB, m_config.maxWholeAnswer};
    session.statementLimitMs = m_config.statementLimitMs;
    session.writeLimitMs = qMin(m_config.writeLimitMs, m_config.statementLimitMs);
    return session;
}

void ServerContainer::stop()
{
    m_stopping = true; // running statements end at their next step
    m_writeAheadLogRetry->stop();
    if (m_stopFd >= 0) {
        const quint64 one = 1;
        [[maybe_unused]] const ssize_t written = ::write(m_stopFd, &one, sizeof one); // wakes every session
    }
    m_listener->close();
    qDeleteAll(std::exchange(m_waiting, {}));
    QSet<QThread *> threads;
    {
        QMutexLocker lock(&m_mutex);
        threads.swap(m_threads);
    }
    // A session ends at the server's signal and frees its module, its socket and its
    // database connection on its thread.
    for (QThread *thread : threads) {
        thread->wait();
        delete thread;
    }
    // Once stopped, the database file alone holds every acknowledged write: the -wal goes into
    // it, and the last connection closing removes the -wal and -shm (another program that
    // still has the file open keeps them, emptied). Whoever copies the file has it all.
    if (m_writer)
        m_writer->checkpoint();
    m_writer.reset(); // no session is left to write
    m_connections.reset();
    if (m_stopFd >= 0)
        ::close(std::exchange(m_stopFd, -1));
}

} // namespace qv::server

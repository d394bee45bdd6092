#pragma once

// The data server in a process of its own (qv_linkhost), and what a test watches of it: its
// memory and descriptors, and raw loopback connections that need not behave.
//
//   LinkHost host;
//   QVERIFY(host.start(databasePath, {{"QV_SERVER_MAX_CONNECTIONS", "4"}}));
//   LinkClient link(QStringLiteral("127.0.0.1"), host.portText());

#include "tests/support/LinkFrames.h"
#include "tests/support/ProcessStatus.h"
#include "tests/support/TestServer.h"

#include <QDir>
#include <QFile>
#include <QMap>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <functional>
#include <thread>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace qv::test {

constexpr qint64 MiB = 1024 * 1024;

inline qint64 residentBytes(qint64 pid) { return processStatusBytes(pid, "VmRSS:"); }

// A folder set up by the real qvsetup, as an office's server folder is; the server under test
// works on its Data/Adata.db.
class SetUpFolder {
public:
    // Runs qvsetup in the folder; answers whether it made the databases.
    bool setUp() const
    {
        return runTool(QStringLiteral("qvsetup"), {m_dir.path(), QStringLiteral("--password"), OperatorPassword}) == 0;
    }
    QString path() const { return m_dir.path(); }
    QString database() const { return QDir(m_dir.path()).filePath(QStringLiteral("Data/Adata.db")); }

private:
    QTemporaryDir m_dir;
};

inline int descriptors(qint64 pid)
{
    return int(QDir(QStringLiteral("/proc/%1/fd").arg(pid)).entryList(QDir::NoDotAndDotDot | QDir::AllEntries | QDir::System).size());
}

// A loopback connection made without waiting.
inline int rawConnect(quint16 port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address);
    return fd;
}

// Whether the server has closed this connection (end of stream or reset).
inline bool closedByServer(int fd)
{
    char byte;
    const ssize_t n = ::recv(fd, &byte, 1, MSG_DONTWAIT);
    return n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR);
}

// Watches the server process's peak memory and descriptors from a thread of its own.
struct Watcher {
    qint64 pid;
    std::atomic<qint64> peakBytes{0};
    std::atomic<int> peakFiles{0};
    std::atomic<bool> done{false};
    std::thread thread;
    explicit Watcher(qint64 p) : pid(p)
    {
        thread = std::thread([this] {
            while (!done) {
                peakBytes = std::max(peakBytes.load(), residentBytes(pid));
                peakFiles = std::max(peakFiles.load(), descriptors(pid));
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
        });
    }
    ~Watcher() { stop(); }
    void stop()
    {
        done = true;
        if (thread.joinable())
            thread.join();
    }
};

class LinkHost {
public:
    ~LinkHost() { stop(); }

    // Starts qv_linkhost on the database with these environment variables added; answers
    // whether it listens. childSetup runs in the child before the server starts.
    bool start(const QString &databasePath, const QMap<QString, QString> &environment = {},
               std::function<void()> childSetup = {})
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        for (auto it = environment.constBegin(); it != environment.constEnd(); ++it)
            env.insert(it.key(), it.value());
        m_process.setProcessEnvironment(env);
        if (childSetup)
            m_process.setChildProcessModifier(childSetup);
        m_process.start(QStringLiteral(QV_LINKHOST), {databasePath});
        if (!m_process.waitForStarted() || !m_process.waitForReadyRead(20000))
            return false;
        const QByteArray line = m_process.readLine().trimmed();
        if (!line.startsWith("port "))
            return false;
        m_port = quint16(line.mid(5).toUInt());
        return m_port != 0;
    }
    void stop()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished();
        }
    }
    // Whether it still runs; an ended process is noticed here, without an event loop.
    bool isRunning() { return m_process.state() == QProcess::Running && !m_process.waitForFinished(0); }
    qint64 pid() const { return m_process.processId(); }
    quint16 port() const { return m_port; }
    QString portText() const { return QString::number(m_port); }

private:
    QProcess m_process;
    quint16 m_port = 0;
};

} // namespace qv::test

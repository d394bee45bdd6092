// The data server under load from peers that misbehave, in a process of its own with the
// common limit of 1,024 descriptors: silent and slow peers before their hello, huge frames
// before a hello, answers that outgrow every limit, and answers nobody reads. A valid client
// must be served throughout; the server's memory and descriptors stay bounded.

#include "common/ClientDataSet.h"
#include "common/LinkProtocol.h"
#include "tests/support/TestServer.h"
#include "qvsettings.h"

#include <QCborMap>
#include <QDir>
#include <QProcess>
#include <QTcpSocket>
#include <QtTest>

#include <atomic>
#include <cerrno>
#include <thread>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace qv;

namespace {

constexpr qint64 MiB = 1024 * 1024;

qint64 residentBytes(qint64 pid)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').first().toLongLong() * 1024;
    return -1;
}

int descriptors(qint64 pid)
{
    return int(QDir(QStringLiteral("/proc/%1/fd").arg(pid)).entryList(QDir::NoDotAndDotDot | QDir::AllEntries | QDir::System).size());
}

// A loopback connection made without waiting.
int rawConnect(quint16 port)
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
bool closedByServer(int fd)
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

QCborMap queryMap(const QString &sql)
{
    QCborMap m;
    m.insert(link::key::Op, link::op::Query);
    m.insert(link::key::Provider, QStringLiteral("GOSQL"));
    m.insert(link::key::Sql, sql);
    m.insert(link::key::Params, QCborArray());
    return m;
}

qint64 operators(LinkClient &link)
{
    ClientDataSet ds(link);
    ds.open(QStringLiteral("SELECT count(*) FROM CZYGGL_CaoZuoYuanGong_SJB"));
    return ds.row(0).at(0).toLongLong();
}

} // namespace

class tst_ServerLoad : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    QProcess m_server;
    quint16 m_port = 0;
    qint64 m_idleBytes = 0;
    int m_idleFiles = 0;

    QString portText() const { return QString::number(m_port); }

private slots:
    void initTestCase()
    {
        // The peers of this test need more descriptors than the server may have.
        rlimit files{};
        getrlimit(RLIMIT_NOFILE, &files);
        files.rlim_cur = files.rlim_max;
        setrlimit(RLIMIT_NOFILE, &files);
        if (files.rlim_cur < 2048)
            QSKIP("the peers of this test need 2,048 descriptors; the machine allows fewer");

        QString output;
        QCOMPARE(test::runTool(QStringLiteral("qvsetup"), {m_dir.path(), QStringLiteral("--password"), test::OperatorPassword}, &output), 0);
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("QV_SERVER_MAX_ANSWER_MB"), QStringLiteral("64"));
        m_server.setProcessEnvironment(environment);
        m_server.setChildProcessModifier([] {
            rlimit limit{1024, 1024};
            setrlimit(RLIMIT_NOFILE, &limit);
        });
        m_server.start(QStringLiteral(QV_LINKHOST), {QDir(m_dir.path()).filePath(QStringLiteral("Data/Adata.db"))});
        QVERIFY(m_server.waitForStarted());
        QVERIFY(m_server.waitForReadyRead(20000));
        const QByteArray line = m_server.readLine().trimmed();
        QVERIFY2(line.startsWith("port "), line.constData());
        m_port = quint16(line.mid(5).toUInt());

        LinkClient warm(QStringLiteral("127.0.0.1"), portText());
        QCOMPARE(operators(warm), 3);
        warm.close();
        QTest::qWait(300);
        m_idleBytes = residentBytes(m_server.processId());
        m_idleFiles = descriptors(m_server.processId());
    }

    void cleanupTestCase()
    {
        m_server.kill();
        m_server.waitForFinished();
    }

    void peersBeforeTheirHelloCannotStarveTheServer()
    {
        LinkClient client(QStringLiteral("127.0.0.1"), portText());
        QCOMPARE(operators(client), 3);
        Watcher watch(m_server.processId());

        std::vector<int> silent, slow, flooding;
        for (int i = 0; i < 1000; ++i)
            silent.push_back(rawConnect(m_port));
        for (int i = 0; i < 200; ++i)
            slow.push_back(rawConnect(m_port));
        for (int i = 0; i < 8; ++i)
            flooding.push_back(rawConnect(m_port));
        std::vector<qint64> flooded(flooding.size(), 0);
        const QByteArray header("\x03\xc0\x00\x00", 4); // 60 MiB announced
        const QByteArray chunk(MiB, 'x');

        int served = 0, failed = 0;
        QElapsedTimer clock;
        clock.start();
        qint64 lastSlowByte = -1000;
        while (clock.elapsed() < 13000) {
            if (clock.elapsed() - lastSlowByte >= 1000) {
                lastSlowByte = clock.elapsed();
                for (int fd : slow)
                    ::send(fd, "\x00", 1, MSG_DONTWAIT | MSG_NOSIGNAL);
            }
            for (size_t i = 0; i < flooding.size(); ++i) {
                while (flooded[i] < 60 * MiB) {
                    const QByteArray &part = flooded[i] == 0 ? header : chunk;
                    const ssize_t n = ::send(flooding[i], part.constData(), size_t(part.size()), MSG_DONTWAIT | MSG_NOSIGNAL);
                    if (n <= 0)
                        break;
                    flooded[i] += n;
                }
            }
            try {
                if (operators(client) == 3)
                    ++served;
            } catch (const LinkError &e) {
                qWarning() << e.message();
                ++failed;
            }
            QTest::qWait(100);
        }
        watch.stop();

        QCOMPARE(failed, 0);
        QVERIFY(served > 50);
        QCOMPARE(m_server.state(), QProcess::Running);
        const qint64 grown = watch.peakBytes - m_idleBytes;
        qInfo("server memory above idle: %lld MiB; descriptors at most %d", grown / MiB, watch.peakFiles.load());
        QVERIFY2(grown < 100 * MiB, qPrintable(QString::number(grown / MiB)));
        QVERIFY(watch.peakFiles < 1024);

        // Past the hello deadline every one of them has been closed.
        int open = 0;
        for (const auto *group : {&silent, &slow, &flooding})
            for (int fd : *group)
                open += closedByServer(fd) ? 0 : 1;
        QCOMPARE(open, 0);
        for (const auto *group : {&silent, &slow, &flooding})
            for (int fd : *group)
                ::close(fd);
        QTRY_VERIFY(descriptors(m_server.processId()) <= m_idleFiles + 8);
        QCOMPARE(operators(client), 3);
    }

    void answersBeyondEveryLimitLeaveTheServerAlive()
    {
        LinkClient client(QStringLiteral("127.0.0.1"), portText());
        QCOMPARE(operators(client), 3);
        Watcher watch(m_server.processId());

        ClientDataSet ds(client);
        QVERIFY_THROWS_EXCEPTION(LinkError, ds.open(QStringLiteral("SELECT zeroblob(999999999)")));
        QVERIFY_THROWS_EXCEPTION(LinkError,
                                 ds.open(QStringLiteral("WITH RECURSIVE n(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM n) SELECT x FROM n")));
        QCOMPARE(operators(client), 3);

        // 300 pipelined 1 MB answers that are never read.
        QTcpSocket greedy;
        greedy.connectToHost(QHostAddress::LocalHost, m_port);
        QVERIFY(greedy.waitForConnected(5000));
        greedy.setReadBufferSize(4096);
        QCborMap hello;
        hello.insert(link::key::Op, link::op::Hello);
        hello.insert(link::key::Class, QStringLiteral("TServerMethods1"));
        hello.insert(link::key::Key, QString::fromUtf8(settings::LinkKey));
        greedy.write(link::encodeFrame(hello));
        const QByteArray request = link::encodeFrame(queryMap(QStringLiteral("SELECT randomblob(1000000)")));
        for (int i = 0; i < 300; ++i)
            greedy.write(request);
        greedy.flush();
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < 4000) {
            QCOMPARE(operators(client), 3);
            QTest::qWait(100);
        }
        watch.stop();

        QCOMPARE(m_server.state(), QProcess::Running);
        const qint64 grown = watch.peakBytes - m_idleBytes;
        qInfo("server memory above idle: %lld MiB", grown / MiB);
        QVERIFY2(grown < 200 * MiB, qPrintable(QString::number(grown / MiB)));
        greedy.abort();
        QCOMPARE(operators(client), 3);
    }
};

QTEST_GUILESS_MAIN(tst_ServerLoad)
#include "tst_serverload.moc"

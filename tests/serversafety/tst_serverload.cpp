// The data server under load from peers that misbehave, in a process of its own with the
// common limit of 1,024 descriptors: silent and slow peers before their hello, huge frames
// before a hello, answers that outgrow every limit, and answers nobody reads. A valid client
// must be served throughout; the server's memory and descriptors stay bounded.

#include "common/data/ClientDataSet.h"
#include "common/data/LinkProtocol.h"
#include "tests/serversafety/LinkHost.h"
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
using namespace qv::test;


class tst_ServerLoad : public QObject {
    Q_OBJECT

    SetUpFolder m_dir;
    LinkHost m_server;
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
        QVERIFY(m_server.start(m_dir.database(),
                               {{QStringLiteral("QV_SERVER_MAX_ANSWER_MB"), QStringLiteral("64")}}, [] {
                                   rlimit limit{1024, 1024};
                                   setrlimit(RLIMIT_NOFILE, &limit);
                               }));
        m_port = m_server.port();

        LinkClient warm(QStringLiteral("127.0.0.1"), portText());
        QCOMPARE(operatorCount(warm), 3);
        warm.close();
        QTest::qWait(300);
        m_idleBytes = residentBytes(m_server.pid());
        m_idleFiles = descriptors(m_server.pid());
    }

    void cleanupTestCase() { m_server.stop(); }

    void peersBeforeTheirHelloCannotStarveTheServer()
    {
        LinkClient client(QStringLiteral("127.0.0.1"), portText());
        QCOMPARE(operatorCount(client), 3);
        // This machine's pace now: a request of the honest client with the pause after it.
        QElapsedTimer paced;
        paced.start();
        for (int i = 0; i < 10; ++i) {
            QCOMPARE(operatorCount(client), 3);
            QTest::qWait(100);
        }
        const qint64 roundMs = paced.elapsed() / 10;
        Watcher watch(m_server.pid());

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
                if (operatorCount(client) == 3)
                    ++served;
            } catch (const LinkError &e) {
                qWarning() << e.message();
                ++failed;
            }
            QTest::qWait(100);
        }
        watch.stop();

        QCOMPARE(failed, 0);
        // Served at least at half the pace it had before the peers came (a starved server
        // answers a few times in all).
        const qint64 paceAllows = 13000 / roundMs;
        qInfo("served %d times in 13 s beside the peers; %lld at the pace measured before (%lld ms a request and pause)",
              served, paceAllows, roundMs);
        QVERIFY2(served > paceAllows / 2, qPrintable(QStringLiteral("served %1 times, wanted over half of %2").arg(served).arg(paceAllows)));
        QVERIFY(m_server.isRunning());
        const qint64 grown = watch.peakBytes - m_idleBytes;
        qInfo("server memory above idle: %lld MiB (allowed 100 MiB); descriptors at most %d (allowed 1023)", grown / MiB,
              watch.peakFiles.load());
        QVERIFY2(grown < 100 * MiB, qPrintable(QStringLiteral("server memory above idle %1 MiB, allowed 100 MiB").arg(grown / MiB)));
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
        QTRY_VERIFY(descriptors(m_server.pid()) <= m_idleFiles + 8);
        QCOMPARE(operatorCount(client), 3);
    }

    void answersBeyondEveryLimitLeaveTheServerAlive()
    {
        LinkClient client(QStringLiteral("127.0.0.1"), portText());
        QCOMPARE(operatorCount(client), 3);
        Watcher watch(m_server.pid());

        ClientDataSet ds(client);
        QVERIFY_THROWS_EXCEPTION(LinkError, ds.open(QStringLiteral(
            "WITH RECURSIVE c(n, s) AS (SELECT 0, 'x' UNION ALL SELECT n + 1, s || s FROM c WHERE n < 30) SELECT s FROM c WHERE n = 30")));
        QVERIFY_THROWS_EXCEPTION(LinkError,
                                 ds.open(QStringLiteral("WITH RECURSIVE n(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM n) SELECT x FROM n")));
        QCOMPARE(operatorCount(client), 3);

        // 300 pipelined 1 MB answers that are never read.
        QTcpSocket greedy;
        greedy.connectToHost(QHostAddress::LocalHost, m_port);
        QVERIFY(greedy.waitForConnected(5000));
        greedy.setReadBufferSize(4096);
        greedy.write(link::encodeFrame(helloMap()));
        const QByteArray request = link::encodeFrame(queryMap(QStringLiteral(
            "WITH RECURSIVE c(n, s) AS (SELECT 0, 'x' UNION ALL SELECT n + 1, s || s FROM c WHERE n < 20) SELECT s FROM c WHERE n = 20")));
        for (int i = 0; i < 300; ++i)
            greedy.write(request);
        greedy.flush();
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < 4000) {
            QCOMPARE(operatorCount(client), 3);
            QTest::qWait(100);
        }
        watch.stop();

        QVERIFY(m_server.isRunning());
        const qint64 grown = watch.peakBytes - m_idleBytes;
        qInfo("server memory above idle: %lld MiB (allowed 200 MiB)", grown / MiB);
        QVERIFY2(grown < 200 * MiB, qPrintable(QStringLiteral("server memory above idle %1 MiB, allowed 200 MiB").arg(grown / MiB)));
        greedy.abort();
        QCOMPARE(operatorCount(client), 3);
    }
};

QTEST_GUILESS_MAIN(tst_ServerLoad)
#include "tst_serverload.moc"

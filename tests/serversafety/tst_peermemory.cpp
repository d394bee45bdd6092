// The data server's memory against peers that attack it, in a process of its own under a low
// ceiling: growing scratch tables and recursions, frames that declare far more than they hold,
// large requests from many sessions at once and one after another. Each is refused in words,
// the resident memory stays within the ceiling and an allowance and comes back once they are
// over, and the server goes on serving.

#include "common/data/ClientDataSet.h"
#include "common/data/Database.h"
#include "common/data/ErrorWords.h"
#include "tests/serversafety/HostilePeer.h"
#include "tests/support/TestServer.h"
#include "qvsettings.h"

#include <QCborValue>
#include <QElapsedTimer>
#include <QTcpSocket>
#include <QtTest>

#include <atomic>
#include <thread>
#include <vector>

using namespace qv;
using namespace qv::test;

class tst_PeerMemory : public QObject {
    Q_OBJECT

    SetUpFolder m_dir;


private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.setUp());
    }

    void memoryAttacksMeetTheCeiling()
    {
        constexpr int CeilingMiB = 64;
        constexpr int AllowanceMiB = 32;
        LinkHost host;
        QVERIFY(host.start(m_dir.database(), {{QStringLiteral("QV_SERVER_MEMORY_MB"), QString::number(CeilingMiB)}}));
        LinkClient client(QStringLiteral("127.0.0.1"), host.portText());
        QCOMPARE(operatorCount(client), 3);
        QTest::qWait(200);
        const qint64 idle = residentBytes(host.pid());
        Watcher watch(host.pid());
        const QString overCeiling = QStringLiteral("more memory than the data server allows (%1 MiB)").arg(CeilingMiB);

        // A scratch table that grows without end.
        try {
            LinkClient attacker(QStringLiteral("127.0.0.1"), host.portText());
            attacker.exec(QStringLiteral("GOSQL"), QStringLiteral(
                "CREATE TEMP TABLE big AS WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c) "
                "SELECT x, ? || x AS b FROM c"), QVariantList{QString(1000, QLatin1Char('b'))});
            QFAIL("the scratch table has no end");
        } catch (const LinkError &e) {
            QVERIFY2(e.message().contains(overCeiling), qPrintable(e.message()));
        }

        // A recursive query over a join whose set of rows grows, once from a peer that goes
        // away at once, then from one that waits for its answer.
        const QString growing = QStringLiteral(
            "WITH RECURSIVE c(x, b) AS (SELECT 1, ? UNION SELECT x + 1, b || x "
            "FROM c, CZYGGL_CaoZuoYuanGong_SJB) SELECT count(*) FROM c");
        const QString firstRow(500, QLatin1Char('b'));
        {
            QTcpSocket leaving;
            QVERIFY(sayHello(leaving, host.port()));
            leaving.write(link::encodeFrame(queryMap(growing, QCborArray{firstRow})));
            QVERIFY(leaving.waitForBytesWritten(5000));
            QTest::qWait(200);
        }
        try {
            LinkClient attacker(QStringLiteral("127.0.0.1"), host.portText());
            ClientDataSet ds(attacker);
            ds.open(growing, QVariantList{firstRow});
            QFAIL("the recursive query has no end");
        } catch (const LinkError &e) {
            QVERIFY2(e.message().contains(overCeiling), qPrintable(e.message()));
        }

        // Three 64 MiB query frames at once, each declaring 67 million one-byte parameters.
        QByteArray start = payloadOf(queryMap(QStringLiteral("SELECT ?")));
        start.chop(1); // the empty parameter array
        start += QByteArray::fromHex("9b0000000004000000");
        const qint64 size = 64 * MiB;
        const QByteArray filler(MiB, '\x01');
        std::vector<std::unique_ptr<QTcpSocket>> flooding;
        for (int i = 0; i < 3; ++i) {
            auto peer = std::make_unique<QTcpSocket>();
            QVERIFY(sayHello(*peer, host.port()));
            QByteArray head(link::HeaderSize, Qt::Uninitialized);
            link::writeFrameHeader(head.data(), size);
            peer->write(head + start);
            for (int m = 0; m < 8; ++m)
                peer->write(filler);
            flooding.push_back(std::move(peer));
        }
        // Each is refused before it is read (its frame alone would pass the ceiling), or closed.
        for (auto &peer : flooding) {
            const QCborMap answer = nextAnswer(*peer, 5000);
            QVERIFY2(peer->state() == QAbstractSocket::UnconnectedState
                         || answer.value(link::key::Error).toString().contains(QStringLiteral("request needs more memory")),
                     qPrintable(answer.value(link::key::Error).toString()));
        }
        flooding.clear();

        QCOMPARE(operatorCount(client), 3);
        watch.stop();
        QVERIFY(host.isRunning());
        const qint64 grown = watch.peakBytes - idle;
        const QString memory = QStringLiteral("server memory above idle: %1 MiB; allowed: the ceiling of %2 MiB and %3 MiB for what "
                                              "the server holds outside SQLite (threads, sockets, frames)")
                                   .arg(grown / MiB).arg(CeilingMiB).arg(AllowanceMiB);
        qInfo("%s", qPrintable(memory));
        QVERIFY2(grown < (CeilingMiB + AllowanceMiB) * MiB, qPrintable(memory));
    }

    // A file larger than the ceiling, read whole twice: the session's page cache, allowed far
    // more than the ceiling, stops growing at three quarters of it and reuses its pages.
    void pageCachesGiveWayToTheCeiling()
    {
        constexpr int CeilingMiB = 16;
        constexpr int Rows = 480;
        const QString text(50 * 1024, QLatin1Char('x'));
        const QString Note = QStringLiteral("page cache");
        {
            Database db = Database::open(m_dir.database(), QString::fromUtf8(settings::AdataPassword));
            Transaction tx(db);
            for (int i = 0; i < Rows; ++i)
                db.exec(QStringLiteral("INSERT INTO CZYGGL_CaoZuoYuanGongCaoZuoJiLu_SJB (C_YuanGongID, C_CaoZuoLeiBie, "
                                       "C_CaoZuoQingKuang, C_BeiZhu) VALUES ('1001', '测试', ?, ?)"),
                        QVariantList{text, Note});
            tx.commit();
        }
        const QString scan = QStringLiteral(
            "SELECT count(*) FROM CZYGGL_CaoZuoYuanGongCaoZuoJiLu_SJB WHERE C_BeiZhu = ? AND C_CaoZuoQingKuang LIKE '%x'");
        {
            LinkHost host;
            QVERIFY(host.start(m_dir.database(), {{QStringLiteral("QV_SERVER_MEMORY_MB"), QString::number(CeilingMiB)}}));
            LinkClient client(QStringLiteral("127.0.0.1"), host.portText());
            for (int pass = 0; pass < 2; ++pass) {
                const ResultSet rs = client.query(QStringLiteral("GOSQL"), scan, QVariantList{Note});
                QCOMPARE(rs.rows.value(0).value(0).toLongLong(), qint64(Rows));
            }
            QCOMPARE(operatorCount(client), 3);
        }
        Database db = Database::open(m_dir.database(), QString::fromUtf8(settings::AdataPassword));
        db.exec(QStringLiteral("DELETE FROM CZYGGL_CaoZuoYuanGongCaoZuoJiLu_SJB WHERE C_BeiZhu = ?"), QVariantList{Note});
    }

    // Large requests count against the memory ceiling from their first bytes: beyond it they
    // are refused in words before they are read, and the server stays within the ceiling
    // plus an allowance for what it holds outside SQLite (threads, sockets, answers).
    void largeFramesMeetTheCeiling()
    {
        constexpr int CeilingMiB = 256;
        constexpr int AllowanceMiB = 64;
        LinkHost host;
        const qint64 idle = startIdle(host, m_dir.database(), CeilingMiB);
        QVERIFY(idle > 0);
        LinkClient client(QStringLiteral("127.0.0.1"), host.portText());
        Watcher watch(host.pid());
        const QByteArray frame = link::encodeFrame(queryMap(QStringLiteral("SELECT ? IS NULL"), {QString(60 * MiB, QLatin1Char('x'))}));
        // Eight at once need twice the ceiling; the soak adds a round of many more.
        QList<int> rounds{1, 8};
        if (const int most = countFromEnvironment("QV_LARGE_FRAME_PEERS", 8); most > 8)
            rounds << most;
        for (int peers : rounds) {
            std::vector<std::unique_ptr<QTcpSocket>> senders;
            for (int i = 0; i < peers; ++i) {
                senders.push_back(std::make_unique<QTcpSocket>());
                QVERIFY(sayHello(*senders.back(), host.port()));
                senders.back()->write(frame);
            }
            // An answer is what counts, not how soon: reading and decoding a 60 MiB frame takes a
            // busy machine far longer than a quiet one (over 30 s at load 50).
            const QDeadlineTimer answered(std::chrono::minutes(5));
            int refused = 0, tooLong = 0;
            for (auto &peer : senders) {
                const QString error = nextAnswer(*peer, int(qMax<qint64>(1000, answered.remainingTime()))).value(link::key::Error).toString();
                if (error.contains(QStringLiteral("request needs more memory than the data server allows (256 MiB)")))
                    ++refused;
                else if (error.contains(QStringLiteral("string or blob too big")))
                    ++tooLong; // within the ceiling, beyond the length a value may have
                else
                    QFAIL(qPrintable(error.isEmpty() ? QStringLiteral("no answer within 5 minutes") : error));
            }
            QCOMPARE(refused + tooLong, peers);
            QVERIFY(refused > 0 || peers == 1);
            QCOMPARE(errorInWords(QStringLiteral("The request needs more memory than the data server allows (256 MiB)")),
                     QStringLiteral("请求太大，需要的内存超过数据服务器允许的 256 MB，没有执行"));
        }
        QCOMPARE(operatorCount(client), 3);
        watch.stop();
        const qint64 grown = watch.peakBytes - idle;
        const QString memory = QStringLiteral("server memory above idle: %1 MiB with rounds of up to %2 peers; allowed: the ceiling "
                                              "of %3 MiB and %4 MiB for what the server holds outside SQLite (threads, sockets, answers)")
                                   .arg(grown / MiB).arg(rounds.last()).arg(CeilingMiB).arg(AllowanceMiB);
        qInfo("%s", qPrintable(memory));
        QVERIFY2(grown < (CeilingMiB + AllowanceMiB) * MiB, qPrintable(memory));
        QVERIFY(host.isRunning());
    }

    // The process's resident memory, not only SQLite's count, stays within the ceiling and an
    // allowance under large requests, and comes back near its idle size once they are over:
    // freed large blocks must not stay in the heaps of the sessions' threads (each thread that
    // kept its 16 MiB request left the server a gigabyte larger after 32).
    void memoryStaysWithinTheCeilingUnderLargeRequests_data()
    {
        QTest::addColumn<QString>("load");
        QTest::addColumn<int>("sessionCount");
        // One after another is slow by nature; the soak runs 32 (QV_SEQUENTIAL_SESSIONS).
        QTest::newRow("sessions one after another, a 16 MiB text each")
            << QStringLiteral("sequential") << countFromEnvironment("QV_SEQUENTIAL_SESSIONS", 8);
        QTest::newRow("32 sessions at once, two 8 MiB values each") << QStringLiteral("concurrent") << 32;
        QTest::newRow("16 MiB rows into scratch tables of 32 sessions") << QStringLiteral("scratch") << 32;
    }

    void memoryStaysWithinTheCeilingUnderLargeRequests()
    {
        QFETCH(QString, load);
        QFETCH(int, sessionCount);
        constexpr int CeilingMiB = 256;
        constexpr int AllowanceMiB = 96;
        constexpr int ConnectedAllowanceMiB = 64;
        constexpr int GoneAllowanceMiB = 32;
        LinkHost host;
        const qint64 idle = startIdle(host, m_dir.database(), CeilingMiB);
        QVERIFY(idle > 0);
        Watcher watch(host.pid());
        const QString text16(16 * MiB, QLatin1Char('a'));
        const QString text15(15 * MiB, QLatin1Char('a'));
        const QString text8(8 * MiB, QLatin1Char('a'));
        std::vector<std::unique_ptr<LinkClient>> sessions;
        std::atomic<int> answered{0}, refused{0};
        auto run = [&](LinkClient &client, auto &&request) {
            try {
                request(client);
                ++answered;
            } catch (const LinkError &e) {
                // Refused for want of memory is fine; anything else is not.
                if (e.message().contains(QStringLiteral("more memory than the data server allows")))
                    ++refused;
                else
                    qWarning("%s", qPrintable(e.message()));
            }
        };
        if (load == QLatin1String("sequential")) {
            for (int i = 0; i < sessionCount; ++i) {
                sessions.push_back(std::make_unique<LinkClient>(QStringLiteral("127.0.0.1"), host.portText()));
                run(*sessions.back(), [&](LinkClient &c) {
                    QCOMPARE(c.query(QStringLiteral("GOSQL"), QStringLiteral("SELECT instr(?, 'b')"), QVariantList{text16})
                                 .rows.value(0).value(0).toLongLong(), 0);
                });
            }
        } else {
            std::vector<std::thread> threads;
            for (int i = 0; i < sessionCount; ++i)
                sessions.push_back(std::make_unique<LinkClient>(QStringLiteral("127.0.0.1"), host.portText()));
            for (int i = 0; i < sessionCount; ++i)
                threads.emplace_back([&, i] {
                    LinkClient &c = *sessions[size_t(i)];
                    if (load == QLatin1String("concurrent")) {
                        run(c, [&](LinkClient &link) {
                            link.query(QStringLiteral("GOSQL"), QStringLiteral("SELECT instr(?, ?)"), QVariantList{text8, text8});
                        });
                        return;
                    }
                    run(c, [&](LinkClient &link) {
                        link.exec(QStringLiteral("GOSQL"), QStringLiteral("CREATE TEMP TABLE big (x)"));
                        // As large as a row may be: the record's header needs a few bytes of the length limit.
                        link.exec(QStringLiteral("GOSQL"), QStringLiteral("INSERT INTO big VALUES (?)"), QVariantList{text15});
                    });
                });
            for (auto &t : threads)
                t.join();
        }
        QVERIFY(answered > 0);
        // Back near the idle size: what a session keeps between requests (its scratch table's
        // rows, in memory), and no more. The server gives memory back as its threads get to it:
        // on a busy machine that takes longer, so each is awaited up to a generous time.
        const qint64 kept = load == QLatin1String("scratch") ? answered * 16 * MiB : 0;
        auto settlesBelow = [&](qint64 bytes) {
            QElapsedTimer waited;
            waited.start();
            QTest::qWait(500);
            while (residentBytes(host.pid()) >= bytes && waited.elapsed() < 20000)
                QTest::qWait(100);
            return residentBytes(host.pid());
        };
        const qint64 connected = settlesBelow(idle + kept + ConnectedAllowanceMiB * MiB);
        sessions.clear();
        const qint64 gone = settlesBelow(idle + GoneAllowanceMiB * MiB);
        watch.stop();
        qInfo("%s, %d sessions: %d answered, %d refused; resident memory idle %lld MiB, peak %lld MiB, with the sessions idle %lld MiB, "
              "after they left %lld MiB (ceiling %d MiB)",
              qPrintable(load), sessionCount, answered.load(), refused.load(), idle / MiB, watch.peakBytes / MiB, connected / MiB,
              gone / MiB, CeilingMiB);
        QVERIFY2(watch.peakBytes - idle < (CeilingMiB + AllowanceMiB) * MiB,
                 qPrintable(QStringLiteral("peak above idle %1 MiB; allowed: the ceiling of %2 MiB and %3 MiB for what the server "
                                           "holds outside SQLite").arg((watch.peakBytes - idle) / MiB).arg(CeilingMiB).arg(AllowanceMiB)));
        QVERIFY2(connected - idle - kept < ConnectedAllowanceMiB * MiB,
                 qPrintable(QStringLiteral("with the sessions idle %1 MiB above idle, %2 MiB of it their scratch rows; allowed %3 MiB more")
                                .arg((connected - idle) / MiB).arg(kept / MiB).arg(ConnectedAllowanceMiB)));
        QVERIFY2(gone - idle < GoneAllowanceMiB * MiB,
                 qPrintable(QStringLiteral("after the sessions left %1 MiB above idle; allowed %2 MiB").arg((gone - idle) / MiB).arg(GoneAllowanceMiB)));
        QVERIFY(host.isRunning());
    }
};

QTEST_GUILESS_MAIN(tst_PeerMemory)
#include "tst_peermemory.moc"

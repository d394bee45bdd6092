// The data server in a process of its own against hostile peers: malformed and over-declared
// frames before and after the hello, memory attacks under a low heap ceiling, and endless
// statements under a connection cap. The server must live and go on serving.

#include "common/data/ClientDataSet.h"
#include "common/data/Database.h"
#include "tests/serversafety/LinkHost.h"
#include "tests/support/TestServer.h"
#include "qvsettings.h"

#include <QCborValue>
#include <QElapsedTimer>
#include <QRandomGenerator>
#include <QTcpSocket>
#include <QtTest>

#include <thread>
#include <vector>

#include <signal.h>

using namespace qv;
using namespace qv::test;

namespace {

QByteArray framed(const QByteArray &payload)
{
    QByteArray frame(link::HeaderSize, Qt::Uninitialized);
    link::writeFrameHeader(frame.data(), payload.size());
    return frame + payload;
}

QByteArray payloadOf(const QCborMap &map) { return map.toCborValue().toCbor(); }

QCborMap execMap(const QString &sql)
{
    QCborMap m = queryMap(sql);
    m.insert(link::key::Op, link::op::Exec);
    return m;
}

// The next whole answer frame of a connection, within the time; empty when none came.
QCborMap nextAnswer(QTcpSocket &socket, int ms)
{
    QDeadlineTimer deadline(ms);
    auto waitFor = [&](qint64 bytes) {
        while (socket.bytesAvailable() < bytes)
            if (deadline.hasExpired() || !socket.waitForReadyRead(int(deadline.remainingTime())))
                return false;
        return true;
    };
    if (!waitFor(link::HeaderSize))
        return {};
    char header[link::HeaderSize];
    socket.peek(header, link::HeaderSize);
    if (!waitFor(link::HeaderSize + link::frameLength(header)))
        return {};
    socket.read(link::HeaderSize);
    return QCborValue::fromCbor(socket.read(link::frameLength(header))).toMap();
}

// A connection that has said hello and had it accepted.
bool sayHello(QTcpSocket &socket, quint16 port)
{
    socket.connectToHost(QHostAddress::LocalHost, port);
    if (!socket.waitForConnected(5000))
        return false;
    socket.write(link::encodeFrame(helloMap()));
    return nextAnswer(socket, 5000).value(link::key::Ok).toBool();
}

// Fuzzing mutations of a valid payload: changed, added and removed bytes, cuts, and heads
// that declare far more than the frame holds.
QByteArray mutated(QByteArray payload, QRandomGenerator &random)
{
    const int changes = 1 + random.bounded(4);
    for (int i = 0; i < changes && !payload.isEmpty(); ++i) {
        const int at = random.bounded(int(payload.size()));
        switch (random.bounded(5)) {
        case 0:
            payload[at] = char(random.bounded(256));
            break;
        case 1:
            payload.insert(at, char(random.bounded(256)));
            break;
        case 2:
            payload.remove(at, 1 + random.bounded(4));
            break;
        case 3:
            payload.truncate(at);
            break;
        default: {
            static const char heads[] = {'\x5b', '\x7b', '\x9b', '\xbb', '\x5a', '\x7a', '\x9a', '\xba'};
            QByteArray head(1, heads[random.bounded(int(sizeof heads))]);
            for (int b = 0; b < 8; ++b)
                head.append(char(random.bounded(256)));
            payload.replace(at, 1, head.left(head[0] & 1 ? 9 : 5));
        }
        }
    }
    return payload;
}

} // namespace

class tst_HostilePeers : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;

    QString database() const { return QDir(m_dir.path()).filePath(QStringLiteral("Data/Adata.db")); }

private slots:
    void initTestCase()
    {
        QCOMPARE(runTool(QStringLiteral("qvsetup"), {m_dir.path(), QStringLiteral("--password"), OperatorPassword}), 0);
    }

    void malformedFramesLeaveTheServerServing_data()
    {
        QTest::addColumn<QByteArray>("payload");
        auto row = [](const char *name, const QByteArray &hex) { QTest::newRow(name) << QByteArray::fromHex(hex); };
        row("text declaring 65,536 bytes, 3 present", "a1636b65797a00010000616263");
        row("truncated text", "a2626f706568656c");
        row("bytes declared past the frame", "a1616b5a7fffffff00");
        row("array count past the frame", "a1616b9b00000000ffffffff00");
        row("map count past the frame", "a1616bbb7fffffffffffffff");
        row("huge declared array", "a1616b9a04000000" + QByteArray(64, '0'));
        row("deep nesting", "a1616b" + QByteArray(400, '8').replace("88", "81") + "00");
        row("indefinite array without its end", "a1616b9f" + QByteArray(2000, '0'));
        row("indefinite text with a foreign chunk", "a1616b7f616101ff");
        row("key without a value", "bf616bff");
        row("stray break", "ff");
        row("tag", "a1616bc11a00000000");
        row("not a map", "83010203");
        row("trailing bytes", payloadOf(helloMap()).toHex() + "00");
        row("text that is not UTF-8", "a1626f7062c328");
        row("empty", "");
    }

    void malformedFramesLeaveTheServerServing()
    {
        QFETCH(QByteArray, payload);
        LinkHost host;
        QVERIFY(host.start(database()));
        // Before the hello, five fresh connections, then as many after one.
        for (bool afterHello : {false, true}) {
            for (int i = 0; i < 5; ++i) {
                QTcpSocket peer;
                if (afterHello) {
                    QVERIFY(sayHello(peer, host.port()));
                } else {
                    peer.connectToHost(QHostAddress::LocalHost, host.port());
                    QVERIFY(peer.waitForConnected(5000));
                }
                peer.write(framed(payload));
                QVERIFY(peer.waitForBytesWritten(5000));
                // The peer is closed, at most after a refusal.
                QTRY_COMPARE_WITH_TIMEOUT(peer.state(), QAbstractSocket::UnconnectedState, 5000);
            }
        }
        QVERIFY(host.isRunning());
        LinkClient client(QStringLiteral("127.0.0.1"), host.portText());
        QCOMPARE(operatorCount(client), 3);
    }

    void fuzzedFramesLeaveTheServerServing_data()
    {
        QTest::addColumn<bool>("afterHello");
        QTest::newRow("before the hello") << false;
        QTest::newRow("after the hello") << true;
    }

    void fuzzedFramesLeaveTheServerServing()
    {
        QFETCH(bool, afterHello);
        LinkHost host;
        QVERIFY(host.start(database()));
        QCborMap apply = queryMap(QStringLiteral("SELECT * FROM KHZL_KeHuZiLiaoXiangXi_SJB WHERE ID = ?"));
        apply.insert(link::key::Op, link::op::Apply);
        apply.insert(link::key::Params, QCborArray{0});
        QCborMap change;
        change.insert(link::key::Kind, link::KindInsert);
        change.insert(link::key::Values, QCborMap{{QStringLiteral("C_BianHaoID"), QStringLiteral("KH-FUZZ")}});
        apply.insert(link::key::Changes, QCborArray{change});
        apply.insert(link::key::MaxErrors, 0);
        QCborMap query = queryMap(QStringLiteral("SELECT ?, ?, ?, ?, ?"));
        query.insert(link::key::Params, QCborArray{1, QStringLiteral("文字"), 2.5, QCborValue(), QByteArray("\x00\x01", 2)});
        const QList<QByteArray> seeds = afterHello
            ? QList<QByteArray>{payloadOf(query), payloadOf(apply), payloadOf(execMap(QStringLiteral("SELECT 1")))}
            : QList<QByteArray>{payloadOf(helloMap())};

        QRandomGenerator random(afterHello ? 20221 : 20220);
        QTcpSocket peer;
        int deaths = 0;
        for (int i = 0; i < 20000; ++i) {
            const QByteArray frame = framed(mutated(seeds.at(random.bounded(int(seeds.size()))), random));
            if (!afterHello) {
                QTcpSocket fresh;
                fresh.connectToHost(QHostAddress::LocalHost, host.port());
                QVERIFY2(fresh.waitForConnected(5000) || host.isRunning(), qPrintable(QStringLiteral("died at frame %1").arg(i)));
                fresh.write(frame);
                fresh.waitForBytesWritten(1000);
                fresh.abort();
            } else {
                if (peer.state() != QAbstractSocket::ConnectedState) {
                    peer.abort();
                    QVERIFY2(sayHello(peer, host.port()) || host.isRunning(), qPrintable(QStringLiteral("died at frame %1").arg(i)));
                }
                peer.write(frame);
                // An answer, or the end of the connection.
                if (peer.waitForReadyRead(2000))
                    peer.readAll();
            }
            if (i % 1000 == 999 && !host.isRunning()) {
                ++deaths;
                break;
            }
        }
        QCOMPARE(deaths, 0);
        QVERIFY(host.isRunning());
        LinkClient client(QStringLiteral("127.0.0.1"), host.portText());
        QCOMPARE(operatorCount(client), 3);
    }

    void memoryAttacksMeetTheCeiling()
    {
        constexpr int CeilingMiB = 64;
        LinkHost host;
        QVERIFY(host.start(database(), {{QStringLiteral("QV_SERVER_MEMORY_MB"), QString::number(CeilingMiB)}}));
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
                "SELECT x, randomblob(1000) AS b FROM c"));
            QFAIL("the scratch table has no end");
        } catch (const LinkError &e) {
            QVERIFY2(e.message().contains(overCeiling), qPrintable(e.message()));
        }

        // A recursive query over a join whose set of rows grows, once from a peer that goes
        // away at once, then from one that waits for its answer.
        const QString growing = QStringLiteral(
            "WITH RECURSIVE c(x, b) AS (SELECT 1, randomblob(500) UNION SELECT x + 1, randomblob(500) "
            "FROM c, CZYGGL_CaoZuoYuanGong_SJB) SELECT count(*) FROM c");
        {
            QTcpSocket leaving;
            QVERIFY(sayHello(leaving, host.port()));
            leaving.write(link::encodeFrame(queryMap(growing)));
            QVERIFY(leaving.waitForBytesWritten(5000));
            QTest::qWait(200);
        }
        try {
            LinkClient attacker(QStringLiteral("127.0.0.1"), host.portText());
            ClientDataSet ds(attacker);
            ds.open(growing);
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
        for (auto &peer : flooding) {
            QTRY_COMPARE_WITH_TIMEOUT(peer->state(), QAbstractSocket::UnconnectedState, 5000);
        }

        QCOMPARE(operatorCount(client), 3);
        watch.stop();
        QVERIFY(host.isRunning());
        const qint64 grown = watch.peakBytes - idle;
        qInfo("server memory above idle: %lld MiB under a ceiling of %d MiB", grown / MiB, CeilingMiB);
        QVERIFY2(grown < (CeilingMiB + 32) * MiB, qPrintable(QString::number(grown / MiB)));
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
            Database db = Database::open(database(), QString::fromUtf8(settings::AdataPassword));
            Transaction tx(db);
            for (int i = 0; i < Rows; ++i)
                db.exec(QStringLiteral("INSERT INTO CZYGGL_CaoZuoYuanGongCaoZuoJiLu_SJB (C_YuanGongID, C_CaoZuoLeiBie, "
                                       "C_CaoZuoQingKuang, C_BeiZhu) VALUES ('1001', '测试', ?, ?)"),
                        QVariantList{text, Note});
            tx.commit();
        }
        const QString scan = QStringLiteral(
            "SELECT count(*), sum(length(C_CaoZuoQingKuang)) FROM CZYGGL_CaoZuoYuanGongCaoZuoJiLu_SJB WHERE C_BeiZhu = ?");
        {
            LinkHost host;
            QVERIFY(host.start(database(), {{QStringLiteral("QV_SERVER_MEMORY_MB"), QString::number(CeilingMiB)}}));
            LinkClient client(QStringLiteral("127.0.0.1"), host.portText());
            for (int pass = 0; pass < 2; ++pass) {
                const ResultSet rs = client.query(QStringLiteral("GOSQL"), scan, QVariantList{Note});
                QCOMPARE(rs.rows.value(0).value(0).toLongLong(), qint64(Rows));
                QCOMPARE(rs.rows.value(0).value(1).toLongLong(), qint64(Rows) * text.size());
            }
            QCOMPARE(operatorCount(client), 3);
        }
        Database db = Database::open(database(), QString::fromUtf8(settings::AdataPassword));
        db.exec(QStringLiteral("DELETE FROM CZYGGL_CaoZuoYuanGongCaoZuoJiLu_SJB WHERE C_BeiZhu = ?"), QVariantList{Note});
    }

    void answeredWritesSurviveAKill()
    {
        // Eight sessions write, by statement and as a dataset saves; the server is killed at
        // once. Every write it answered is there.
        LinkHost host;
        QVERIFY(host.start(database()));
        constexpr int Sessions = 8;
        std::vector<QStringList> answered(Sessions);
        std::vector<std::thread> sessions;
        for (int s = 0; s < Sessions; ++s)
            sessions.emplace_back([&, s] {
                try {
                    LinkClient link(QStringLiteral("127.0.0.1"), host.portText());
                    for (int i = 0;; ++i) {
                        const QString number = QStringLiteral("K-%1-%2").arg(s).arg(i);
                        if (i % 2) {
                            const RecordChange change{RecordChange::Insert, {}, {{QStringLiteral("C_BianHaoID"), number}}};
                            if (link.apply(QStringLiteral("GOSQL"), QStringLiteral("SELECT * FROM KHZL_KeHuZiLiaoXiangXi_SJB"), {},
                                           {change}, 0).errorCount != 0)
                                continue;
                        } else {
                            link.exec(QStringLiteral("GOSQL"), QStringLiteral("INSERT INTO KHZL_KeHuZiLiaoXiangXi_SJB (C_BianHaoID) VALUES (?)"),
                                      QVariantList{number});
                        }
                        answered[size_t(s)] << number;
                    }
                } catch (const LinkError &) {
                    // the server is gone
                }
            });
        QTest::qWait(1500);
        ::kill(pid_t(host.pid()), SIGKILL);
        for (auto &t : sessions)
            t.join();
        host.stop();

        Database db = Database::open(database(), QString::fromUtf8(settings::AdataPassword));
        int total = 0, lost = 0;
        for (const QStringList &numbers : answered)
            for (const QString &number : numbers) {
                ++total;
                if (db.query(QStringLiteral("SELECT 1 FROM KHZL_KeHuZiLiaoXiangXi_SJB WHERE C_BianHaoID = ?"), QVariantList{number}).rows.isEmpty())
                    ++lost;
            }
        QVERIFY(total > Sessions);
        QCOMPARE(lost, 0);
    }

    void endlessStatementsGiveTheirSlotsBack()
    {
        constexpr int LimitMs = 2000;
        LinkHost host;
        QVERIFY(host.start(database(), {{QStringLiteral("QV_SERVER_MAX_CONNECTIONS"), QStringLiteral("4")},
                                        {QStringLiteral("QV_SERVER_STATEMENT_SECONDS"), QString::number(LimitMs / 1000)}}));
        const QByteArray endless = link::encodeFrame(
            queryMap(QStringLiteral("WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c) SELECT count(*) FROM c")));
        auto fifthServedWithin = [&](int ms) {
            QElapsedTimer clock;
            clock.start();
            while (clock.elapsed() < ms) {
                try {
                    LinkClient fifth(QStringLiteral("127.0.0.1"), host.portText());
                    if (operatorCount(fifth) == 3)
                        return true;
                } catch (const LinkError &) {
                }
                QTest::qWait(50);
            }
            return false;
        };

        for (bool leave : {true, false}) {
            std::vector<std::unique_ptr<QTcpSocket>> peers;
            for (int i = 0; i < 4; ++i) {
                peers.push_back(std::make_unique<QTcpSocket>());
                QVERIFY(sayHello(*peers.back(), host.port()));
                peers.back()->write(endless);
                QVERIFY(peers.back()->waitForBytesWritten(5000));
            }
            QElapsedTimer clock;
            clock.start();
            LinkClient refused(QStringLiteral("127.0.0.1"), host.portText());
            QVERIFY_THROWS_EXCEPTION(LinkError, refused.open());
            if (leave) {
                // Their statements stop when their peers go away.
                peers.clear();
                QVERIFY(fifthServedWithin(2000));
                QTest::qWait(500); // the fifth's own session ends too
                continue;
            }
            // Each stays and is told its statement was stopped at the time limit.
            for (auto &peer : peers) {
                const QCborMap answer = nextAnswer(*peer, LimitMs + 2000);
                QCOMPARE(answer.value(link::key::Ok).toBool(true), false);
                QVERIFY2(answer.value(link::key::Error).toString().contains(
                             QStringLiteral("ran longer than the data server allows (2 seconds)")),
                         qPrintable(answer.value(link::key::Error).toString()));
            }
            QVERIFY(clock.elapsed() >= LimitMs - 100);
            peers.clear();
            QVERIFY(fifthServedWithin(LimitMs + 2000 - int(clock.elapsed())));
        }
        QVERIFY(host.isRunning());
    }
};

QTEST_GUILESS_MAIN(tst_HostilePeers)
#include "tst_hostilepeers.moc"

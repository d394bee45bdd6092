// The data server in a process of its own against hostile peers: malformed and over-declared
// frames before and after the hello, memory attacks under a low heap ceiling, and endless
// statements under a connection cap. The server must live and go on serving.

#include "common/data/ClientDataSet.h"
#include "common/data/Database.h"
#include "common/data/ErrorWords.h"
#include "tests/serversafety/LinkHost.h"
#include "tests/support/TestServer.h"
#include "qvsettings.h"

#include <QCborValue>
#include <QElapsedTimer>
#include <QRandomGenerator>
#include <QTcpSocket>
#include <QtTest>

#include <limits>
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

QCborMap queryMap(const QString &sql, const QCborArray &params)
{
    QCborMap m = qv::test::queryMap(sql);
    m.insert(link::key::Params, params);
    return m;
}

QCborMap execMap(const QString &sql, const QCborArray &params = {})
{
    QCborMap m = queryMap(sql, params);
    m.insert(link::key::Op, link::op::Exec);
    return m;
}

// A text of 8 MiB made by the statement itself, and a pattern that fails at its end only.
const QString LongText = QStringLiteral(
    "WITH RECURSIVE c(n, s) AS (SELECT 0, 'a' UNION ALL SELECT n + 1, s || s FROM c WHERE n < 23) ");
const QString LongLike = LongText + QStringLiteral("SELECT s LIKE ? FROM c WHERE n = 23");
const QString LongLikeWritten = LongText + QStringLiteral(
    "INSERT INTO CZYGGL_CaoZuoYuanGongCaoZuoJiLu_SJB (C_BeiZhu) SELECT s LIKE ? FROM c WHERE n = 23");
const QString LongPattern = QLatin1Char('%') + QString(1000, QLatin1Char('a')) + QLatin1Char('b');

// The time this machine takes now for the longest work a statement here cannot be stopped in:
// the engine builds an 8 MiB text by doubling inside a few steps, before any watch can look.
// Waits for a stopped statement allow a few of these besides their limit, so they hold on a
// busy machine as on a quiet one; -1 when the server did not answer.
qint64 unstoppableStepMs(const LinkHost &host)
{
    QElapsedTimer clock;
    clock.start();
    try {
        LinkClient client(QStringLiteral("127.0.0.1"), host.portText());
        const ResultSet rs = client.query(QStringLiteral("GOSQL"), LongText + QStringLiteral("SELECT n, s IS NULL FROM c WHERE n = 23"));
        if (rs.rows.value(0).value(0).toLongLong() != 23)
            return -1;
    } catch (const LinkError &) {
        return -1;
    }
    return clock.elapsed();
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

// Connections that have each sent a write that runs until the server stops it, settled in the
// writer's queue; fewer when one could not be sent.
std::vector<std::unique_ptr<QTcpSocket>> slowWriters(const LinkHost &host, int count)
{
    std::vector<std::unique_ptr<QTcpSocket>> slow;
    for (int i = 0; i < count; ++i) {
        auto peer = std::make_unique<QTcpSocket>();
        if (!sayHello(*peer, host.port()))
            break;
        peer->write(link::encodeFrame(execMap(LongLikeWritten, {LongPattern})));
        if (!peer->waitForBytesWritten(5000))
            break;
        slow.push_back(std::move(peer));
    }
    QTest::qWait(200);
    return slow;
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


// Statements from the grammar and functions a peer may use, with extreme values: sizes at and
// beyond the limits, deep nesting, blobs, NULLs, long LIKE patterns, and now and then a
// refused function with an absurd argument. Seeded: a run can be repeated.
class SqlFuzz {
public:
    explicit SqlFuzz(quint32 seed) : m_random(seed) {}

    struct Statement {
        QString sql;
        QVariantList params;
        bool exec = false;
    };

    Statement next()
    {
        m_params.clear();
        Statement st;
        switch (pick(10)) {
        case 0:
        case 1:
        case 2:
            st.sql = QStringLiteral("SELECT ") + expr(0) + QStringLiteral(", ") + expr(0);
            break;
        case 3:
            st.sql = QStringLiteral("SELECT count(*), ifnull(max_, 0) FROM (SELECT %1 AS max_ FROM %2 WHERE %3)")
                         .arg(expr(1), table(), expr(1));
            break;
        case 4:
            st.sql = QStringLiteral("SELECT %1 FROM %2 WHERE %3 ORDER BY %4 LIMIT %5")
                         .arg(expr(1), table(), expr(1), expr(2))
                         .arg(pick(3) ? pick(100) : -1);
            break;
        case 5: {
            // A text or blob grown by doubling, up to and past the length limit.
            const int doublings = 10 + pick(17);
            st.sql = QStringLiteral("WITH RECURSIVE c(n, s) AS (SELECT 0, %1 UNION ALL SELECT n + 1, s || s FROM c WHERE n < %2) "
                                    "SELECT n, %3 FROM c WHERE n = %2")
                         .arg(pick(2) ? QStringLiteral("'a%'") : QStringLiteral("x'00'"))
                         .arg(doublings)
                         .arg(pick(2) ? QStringLiteral("s LIKE ") + pattern() : QStringLiteral("instr(s, ") + atom() + QLatin1Char(')'));
            break;
        }
        case 6:
            st.exec = true;
            st.sql = QStringLiteral("INSERT INTO CZYGGL_CaoZuoYuanGongCaoZuoJiLu_SJB (C_YuanGongID, C_BeiZhu) VALUES ('fuzz', %1)").arg(expr(0));
            break;
        case 7:
            st.exec = true;
            st.sql = QStringLiteral("UPDATE CZYGGL_CaoZuoYuanGongCaoZuoJiLu_SJB SET C_CaoZuoQingKuang = %1 WHERE C_YuanGongID = 'fuzz' AND %2")
                         .arg(expr(0), expr(1));
            break;
        case 8:
            st.exec = true;
            st.sql = QStringLiteral("DELETE FROM CZYGGL_CaoZuoYuanGongCaoZuoJiLu_SJB WHERE C_YuanGongID = 'fuzz' AND %1").arg(expr(0));
            break;
        default:
            st.sql = refused();
        }
        st.params = m_params;
        return st;
    }

private:
    int pick(int n) { return int(m_random.bounded(n)); }

    QString table()
    {
        static const QStringList tables{QStringLiteral("KHZL_KeHuZiLiaoXiangXi_SJB"), QStringLiteral("CZYGGL_CaoZuoYuanGong_SJB"),
                                        QStringLiteral("SWGL_GongSiShiWuXiangXi_SJB"), QStringLiteral("CZYGGL_CaoZuoYuanGongCaoZuoJiLu_SJB")};
        return tables.at(pick(int(tables.size())));
    }

    QString parameter(const QVariant &value)
    {
        m_params << value;
        return QStringLiteral("?");
    }

    QString atom()
    {
        switch (pick(14)) {
        case 0: return QStringLiteral("NULL");
        case 1: return QStringLiteral("9223372036854775807");
        case 2: return QStringLiteral("(-9223372036854775807 - 1)");
        case 3: return QStringLiteral("1e308");
        case 4: return QStringLiteral("x'00ff80c0'");
        case 5: return QStringLiteral("'中文%_\\'");
        case 6: return QStringLiteral("ID");
        case 7: return QStringLiteral("''");
        case 8: return parameter(QString(pick(3) ? pick(100) : 1 << (10 + pick(15)), QChar(pick(2) ? u'a' : u'中')));
        case 9: return parameter(QByteArray(pick(3) ? pick(100) : 1 << (10 + pick(15)), char(pick(2) ? 0 : 0x80)));
        case 10: return parameter(QVariant());
        case 11: return parameter(qint64(std::numeric_limits<qint64>::min()) + pick(2));
        case 12: return QStringLiteral("'%1'").arg(QString(pick(5000), QLatin1Char('%')));
        default: return QString::number(pick(1000) - 500);
        }
    }

    QString pattern()
    {
        QString p;
        const int parts = pick(4) ? pick(20) : 2000 + pick(3000);
        for (int i = 0; i < parts; ++i)
            p += QStringList{QStringLiteral("%"), QStringLiteral("_"), QStringLiteral("a"), QStringLiteral("中"), QStringLiteral("\\")}.at(pick(5));
        return pick(2) ? parameter(p) : QStringLiteral("'%1'").arg(p);
    }

    QString expr(int depth)
    {
        if (depth > 6 || pick(3) == 0)
            return atom();
        const QString a = expr(depth + 1), b = expr(depth + 1);
        switch (pick(14)) {
        case 0: return QStringLiteral("(%1 || %2)").arg(a, b);
        case 1: return QStringLiteral("(%1 + %2 * %3)").arg(a, b, expr(depth + 1));
        case 2: return QStringLiteral("(%1 / %2)").arg(a, b);
        case 3: return QStringLiteral("(%1 %% %2)").arg(a, b).replace(QStringLiteral("%%"), QStringLiteral("%"));
        case 4: return QStringLiteral("ifnull(%1, %2)").arg(a, b);
        case 5: return QStringLiteral("instr(%1, %2)").arg(a, b);
        case 6: return pick(2) ? QStringLiteral("trim(%1)").arg(a) : QStringLiteral("trim(%1, %2)").arg(a, b);
        case 7: return QStringLiteral("(%1 LIKE %2)").arg(a, pattern());
        case 8: return QStringLiteral("(%1 NOT LIKE %2 ESCAPE %3)").arg(a, pattern(), pick(2) ? QStringLiteral("'\\'") : b);
        case 9: return QStringLiteral("CASE WHEN %1 THEN %2 ELSE %3 END").arg(a, b, atom());
        case 10: return QStringLiteral("CAST(%1 AS %2)").arg(a, QStringList{"TEXT", "INTEGER", "REAL", "BLOB"}.at(pick(4)));
        case 11: return QStringLiteral("(%1 IN (%2, %3))").arg(a, b, atom());
        case 12: {
            // Nesting far past the expression depth the server allows.
            const int n = pick(3) ? 5 : 150;
            return QString(n, QLatin1Char('(')) + a + QString(n, QLatin1Char(')'));
        }
        default: return QStringLiteral("(%1 = %2 OR %1 < %2)").arg(a, b);
        }
    }

    QString refused()
    {
        static const QStringList absurd{
            QStringLiteral("SELECT printf('%.*c', 2147483647, 'x')"),
            QStringLiteral("SELECT zeroblob(2000000000)"),
            QStringLiteral("SELECT instr(zeroblob(20000000), zeroblob(10000000) || x'01')"),
            QStringLiteral("SELECT substr(x'00', -9223372036854775807, 9223372036854775807)"),
            QStringLiteral("SELECT 'aaaaaaaaaaaaaaaaaaaaaaaa' GLOB '*a*a*a*a*a*a*a*a*a*a*b'"),
            QStringLiteral("SELECT replace(hex(randomblob(1000000)), '0', '0123456789')"),
            QStringLiteral("SELECT group_concat(ID) FROM KHZL_KeHuZiLiaoXiangXi_SJB"),
            QStringLiteral("SELECT char(1114112, -1)"),
        };
        return absurd.at(pick(int(absurd.size())));
    }

    QRandomGenerator m_random;
    QVariantList m_params;
};
} // namespace

class tst_HostilePeers : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    std::unique_ptr<LinkHost> m_routeHost;

    QString database() const { return QDir(m_dir.path()).filePath(QStringLiteral("Data/Adata.db")); }

    // Starts the server under a memory ceiling and answers its resident memory once it has
    // served one client and settled; -1 when it did not start or serve.
    qint64 startIdle(LinkHost &host, int ceilingMiB)
    {
        if (!host.start(database(), {{QStringLiteral("QV_SERVER_MEMORY_MB"), QString::number(ceilingMiB)}}))
            return -1;
        LinkClient warm(QStringLiteral("127.0.0.1"), host.portText());
        if (operatorCount(warm) != 3)
            return -1;
        QTest::qWait(200);
        return residentBytes(host.pid());
    }

private slots:
    void initTestCase()
    {
        QCOMPARE(runTool(QStringLiteral("qvsetup"), {m_dir.path(), QStringLiteral("--password"), OperatorPassword}), 0);
    }

    void cleanupTestCase() { m_routeHost.reset(); }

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

    // The SQL fuzz beside the frame fuzz: seeded statements through the real server in its own
    // process, each answered in time (a value, or an error in words), none ending the server,
    // its memory within the ceiling and an allowance. QV_SQL_FUZZ_COUNT runs more (e.g. 50000).
    void fuzzedStatementsLeaveTheServerServing()
    {
        constexpr int CeilingMiB = 128;
        constexpr int AllowanceMiB = 96;
        constexpr int LimitSeconds = 1;
        bool counted = false;
        const int count = qEnvironmentVariableIntValue("QV_SQL_FUZZ_COUNT", &counted);
        const int statements = counted && count > 0 ? count : 2000;
        LinkHost host;
        QVERIFY(host.start(database(), {{QStringLiteral("QV_SERVER_MEMORY_MB"), QString::number(CeilingMiB)},
                                        {QStringLiteral("QV_SERVER_STATEMENT_SECONDS"), QString::number(LimitSeconds)}}));
        QTest::qWait(200);
        const qint64 idle = residentBytes(host.pid());
        Watcher watch(host.pid());
        SqlFuzz fuzz(31);
        auto client = std::make_unique<LinkClient>(QStringLiteral("127.0.0.1"), host.portText());
        int answered = 0, refused = 0, late = 0;
        qint64 slowest = 0;
        QElapsedTimer total;
        total.start();
        for (int i = 0; i < statements; ++i) {
            const SqlFuzz::Statement st = fuzz.next();
            QElapsedTimer clock;
            clock.start();
            try {
                if (st.exec)
                    client->exec(QStringLiteral("GOSQL"), st.sql, st.params);
                else
                    client->query(QStringLiteral("GOSQL"), st.sql, st.params);
                ++answered;
            } catch (const LinkError &e) {
                ++refused;
                if (!client->isConnected())
                    client = std::make_unique<LinkClient>(QStringLiteral("127.0.0.1"), host.portText());
                Q_UNUSED(e);
            }
            slowest = qMax(slowest, clock.elapsed());
            if (clock.elapsed() > (LimitSeconds + 3) * 1000) {
                ++late;
                qWarning("late (%lld ms): %s", qint64(clock.elapsed()), qPrintable(st.sql.left(300)));
            }
            if (i % 200 == 199) { // what the fuzz wrote does not pile up on the disk
                try {
                    client->exec(QStringLiteral("GOSQL"), QStringLiteral("DELETE FROM CZYGGL_CaoZuoYuanGongCaoZuoJiLu_SJB WHERE C_YuanGongID = 'fuzz'"));
                } catch (const LinkError &) {
                    client = std::make_unique<LinkClient>(QStringLiteral("127.0.0.1"), host.portText());
                }
            }
            if (i % 100 == 99)
                QVERIFY2(host.isRunning(), qPrintable(QStringLiteral("died at statement %1: %2").arg(i).arg(st.sql.left(300))));
        }
        watch.stop();
        QVERIFY(host.isRunning());
        LinkClient check(QStringLiteral("127.0.0.1"), host.portText());
        QCOMPARE(operatorCount(check), 3);
        const qint64 grown = watch.peakBytes - idle;
        qInfo("%d statements in %lld s: %d answered, %d refused or failed, 0 deaths, slowest %lld ms, memory above idle %lld MiB "
              "(ceiling %d MiB)", statements, qint64(total.elapsed() / 1000), answered, refused, slowest, grown / MiB, CeilingMiB);
        QCOMPARE(late, 0);
        QVERIFY2(grown < (CeilingMiB + AllowanceMiB) * MiB, qPrintable(QString::number(grown / MiB)));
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
                "SELECT x, ? || x AS b FROM c"), QVariantList{QString(1000, QLatin1Char('b'))});
            QFAIL("the scratch table has no end");
        } catch (const LinkError &e) {
            QVERIFY2(e.message().contains(overCeiling), qPrintable(e.message()));
        }

        // A recursive query over a join whose set of rows grows, once from a peer that goes
        // away at once, then from one that waits for its answer.
        const QString growing = QStringLiteral(
            "WITH RECURSIVE c(x, b) AS (SELECT 1, '%1' UNION SELECT x + 1, b || x "
            "FROM c, CZYGGL_CaoZuoYuanGong_SJB) SELECT count(*) FROM c").arg(QString(500, QLatin1Char('b')));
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
            "SELECT count(*) FROM CZYGGL_CaoZuoYuanGongCaoZuoJiLu_SJB WHERE C_BeiZhu = ? AND C_CaoZuoQingKuang LIKE '%x'");
        {
            LinkHost host;
            QVERIFY(host.start(database(), {{QStringLiteral("QV_SERVER_MEMORY_MB"), QString::number(CeilingMiB)}}));
            LinkClient client(QStringLiteral("127.0.0.1"), host.portText());
            for (int pass = 0; pass < 2; ++pass) {
                const ResultSet rs = client.query(QStringLiteral("GOSQL"), scan, QVariantList{Note});
                QCOMPARE(rs.rows.value(0).value(0).toLongLong(), qint64(Rows));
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

    // What ended the server before: instr over a zero blob (SIGSEGV in memcmp, or bytes from
    // outside the value in the answer), and functions the suite never calls.
    void engineFaultsAreOutOfReach()
    {
        LinkHost host;
        QVERIFY(host.start(database()));
        LinkClient client(QStringLiteral("127.0.0.1"), host.portText());
        for (int i = 0; i < 5; ++i) {
            try {
                client.query(QStringLiteral("GOSQL"), QStringLiteral("SELECT instr(zeroblob(20000000), zeroblob(10000000) || x'01')"));
                QFAIL("zeroblob ran");
            } catch (const LinkError &e) {
                QCOMPARE(errorInWords(e.message()), QStringLiteral("数据服务器不执行这条语句（不允许使用函数 zeroblob）"));
            }
        }
        QElapsedTimer clock;
        clock.start();
        // The same through values: the suite's own instr reads only their bytes, in linear time.
        const QByteArray haystack(16000000, '\0');
        const QByteArray needle = QByteArray(8000000, '\0') + '\x01';
        QCOMPARE(client.query(QStringLiteral("GOSQL"), QStringLiteral("SELECT instr(?, ?)"), QVariantList{haystack, needle})
                     .rows.value(0).value(0).toLongLong(), 0);
        for (int i = 0; i < 5; ++i)
            QCOMPARE(client.query(QStringLiteral("GOSQL"), QStringLiteral("SELECT instr(?, 'a')"), QVariantList{QByteArray(2000, '\0')})
                         .rows.value(0).value(0).toLongLong(), 0);
        // A needle that nearly matches everywhere, in a 16 MB text made by concatenation.
        const QString half(8000000, QLatin1Char('a'));
        QCOMPARE(client.query(QStringLiteral("GOSQL"), QStringLiteral("SELECT instr(? || ?, ?)"),
                              QVariantList{half, half, QString(1000, QLatin1Char('a')) + QLatin1Char('b')})
                     .rows.value(0).value(0).toLongLong(), 0);
        // The LIKE that ran for minutes: 60 a's against twenty "%a" and a final b.
        const QString sixty(60, QLatin1Char('a'));
        const QString pattern = QStringLiteral("%a").repeated(20) + QStringLiteral("%b");
        QCOMPARE(client.query(QStringLiteral("GOSQL"), QStringLiteral("SELECT '%1' LIKE '%2'").arg(sixty, pattern))
                     .rows.value(0).value(0).toLongLong(), 0);
        qInfo("answered in %lld ms", qint64(clock.elapsed()));
        QVERIFY(clock.elapsed() < 10000);
        QVERIFY(host.isRunning());
        QCOMPARE(operatorCount(client), 3);
    }

    // No function outside the allow-list runs, whatever route the engine takes to it: every
    // one of them, plain and with the arguments that crashed the server, read its heap or ran
    // past the time limit before, in each route. Each is refused in words; the server lives.
    void refusedFunctionsRunByNoRoute_data()
    {
        QTest::addColumn<QString>("call");
        int count = 0;
        const char *const *functions = sqlfunctions::engineFunctions(&count);
        for (int i = 0; i < count; ++i) {
            const QString name = QString::fromLatin1(functions[i]);
            if (sqlfunctions::allowed(functions[i]))
                continue;
            // The keyword forms stand for themselves.
            const QString call = name.startsWith(QLatin1String("current_")) ? name.toUpper() : name + QStringLiteral("(1)");
            QTest::newRow(functions[i]) << call;
        }
        QTest::newRow("rtreenode over a long blob (SIGSEGV)") << QStringLiteral("rtreenode(0, x'0000ffff' || zeroblob(200000))");
        QTest::newRow("rtreenode past its value (heap read)") << QStringLiteral("rtreenode(0, x'00001000')");
        QTest::newRow("rtreenode without end") << QStringLiteral("rtreenode(2, x'0000ffff')");
        QTest::newRow("fts3_tokenizer (an address)") << QStringLiteral("fts3_tokenizer('simple')");
        QTest::newRow("glob without end") << QStringLiteral("glob('%1*b', '%2')").arg(QStringLiteral("*a").repeated(20), QString(60, QLatin1Char('a')));
        QTest::newRow("randomblob of 16 MB") << QStringLiteral("randomblob(16000000)");
        QTest::newRow("replace over 16 MB") << QStringLiteral("replace(hex(randomblob(8000000)), '0', '01')");
        QTest::newRow("compile options") << QStringLiteral("sqlite_compileoption_get(0)");
    }

    void refusedFunctionsRunByNoRoute()
    {
        QFETCH(QString, call);
        if (!m_routeHost) { // one server process for the whole table
            m_routeHost = std::make_unique<LinkHost>();
            QVERIFY(m_routeHost->start(database(), {{QStringLiteral("QV_SERVER_STATEMENT_SECONDS"), QStringLiteral("2")}}));
        }
        LinkHost *host = m_routeHost.get();
        struct Route {
            const char *name;
            QStringList statements; // the last is the one that evaluates the call
        };
        const QString log = QStringLiteral("CZYGGL_CaoZuoYuanGongCaoZuoJiLu_SJB");
        const QList<Route> routes{
            {"a select", {QStringLiteral("SELECT %1").arg(call)}},
            {"a scratch table's DEFAULT", {QStringLiteral("CREATE TEMP TABLE r (a, x DEFAULT (%1))").arg(call),
                                           QStringLiteral("INSERT INTO r (a) VALUES (1)")}},
            {"DEFAULT VALUES", {QStringLiteral("CREATE TEMP TABLE r (x DEFAULT (%1))").arg(call),
                                QStringLiteral("INSERT INTO r DEFAULT VALUES")}},
            {"a scratch table's CHECK", {QStringLiteral("CREATE TEMP TABLE r (a CHECK (%1))").arg(call),
                                         QStringLiteral("INSERT INTO r (a) VALUES (1)")}},
            {"a write through the writer", {QStringLiteral("UPDATE %1 SET C_BeiZhu = %2 WHERE ID < 0").arg(log, call)}},
            {"a recursive WITH", {QStringLiteral("WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT %1 FROM c) SELECT x FROM c").arg(call)}},
            {"ORDER BY", {QStringLiteral("SELECT ID FROM %1 ORDER BY %2").arg(log, call)}},
            // Refused already as schema changes, whatever they would call.
            {"a scratch view", {QStringLiteral("CREATE TEMP VIEW v AS SELECT %1 AS x").arg(call), QStringLiteral("SELECT x FROM v")}},
            {"a scratch table's trigger", {QStringLiteral("CREATE TEMP TABLE r (a)"),
                                           QStringLiteral("CREATE TEMP TRIGGER t AFTER INSERT ON r BEGIN SELECT %1; END").arg(call),
                                           QStringLiteral("INSERT INTO r (a) VALUES (1)")}},
        };
        for (const Route &route : routes) {
            // A session of its own, so its scratch table goes with it.
            LinkClient client(QStringLiteral("127.0.0.1"), host->portText());
            QString refusal;
            for (const QString &sql : route.statements) {
                try {
                    if (sql.startsWith(QLatin1String("SELECT")) || sql.startsWith(QLatin1String("WITH")))
                        client.query(QStringLiteral("GOSQL"), sql);
                    else
                        client.exec(QStringLiteral("GOSQL"), sql);
                } catch (const LinkError &e) {
                    refusal = e.message();
                    break;
                }
            }
            QVERIFY2(refusal.startsWith(QStringLiteral("The data server does not run this statement (")),
                     qPrintable(QStringLiteral("%1: %2").arg(QLatin1String(route.name), refusal.isEmpty() ? QStringLiteral("ran") : refusal)));
            QVERIFY2(errorInWords(refusal).startsWith(QStringLiteral("数据服务器不执行这条语句（不允许")), qPrintable(errorInWords(refusal)));
            QVERIFY2(host->isRunning(), route.name);
        }
        LinkClient check(QStringLiteral("127.0.0.1"), host->portText());
        QCOMPARE(operatorCount(check), 3);
    }

    // A write that runs long holds the file's one writer only until its time is up: the
    // other sessions' writes are answered within the limit.
    void writesAreAnsweredWhileALongWriteRuns()
    {
        constexpr int LimitMs = 2000;
        LinkHost host;
        QVERIFY(host.start(database(), {{QStringLiteral("QV_SERVER_STATEMENT_SECONDS"), QString::number(LimitMs / 1000)}}));
        std::vector<std::unique_ptr<QTcpSocket>> slow = slowWriters(host, 4);
        QCOMPARE(slow.size(), size_t(4));
        LinkClient writer(QStringLiteral("127.0.0.1"), host.portText());
        QElapsedTimer clock;
        clock.start();
        writer.exec(QStringLiteral("GOSQL"), QStringLiteral("INSERT INTO KHZL_KeHuZiLiaoXiangXi_SJB (C_BianHaoID) VALUES (?)"),
                    QVariantList{QStringLiteral("KH-WRITER")});
        qInfo("a write behind four long ones was answered in %lld ms", qint64(clock.elapsed()));
        // Its own time and the moment each slow write ahead of it may still run, with room for a busy machine.
        QVERIFY2(clock.elapsed() < LimitMs + 4 * 100 + 1500, qPrintable(QString::number(clock.elapsed())));
        for (auto &peer : slow) {
            const QCborMap answer = nextAnswer(*peer, LimitMs + 1000);
            QVERIFY2(answer.value(link::key::Error).toString().contains(QStringLiteral("ran longer than the data server allows")),
                     qPrintable(answer.value(link::key::Error).toString()));
        }
        QVERIFY(host.isRunning());
    }

    // A save waits for the slow writes that came before it, never for one that came after it:
    // the writer's round once ran a later slow write to its own limit while the save, run
    // already, waited in the same transaction for it (about twice the write limit in all).
    void aSaveWaitsForNoWriteThatCameAfterIt()
    {
        constexpr int WriteLimitMs = 5000; // the default
        LinkHost host;
        QVERIFY(host.start(database()));
        const qint64 stepBefore = unstoppableStepMs(host);
        QVERIFY2(stepBefore >= 0, "the server builds an 8 MiB text");
        std::vector<std::unique_ptr<QTcpSocket>> first = slowWriters(host, 1);
        QCOMPARE(first.size(), size_t(1));
        QElapsedTimer sinceFirst;
        sinceFirst.start();
        std::atomic<qint64> waited{-1};
        std::thread save([&] {
            try {
                LinkClient client(QStringLiteral("127.0.0.1"), host.portText());
                QElapsedTimer clock;
                clock.start();
                if (client.exec(QStringLiteral("GOSQL"), QStringLiteral("INSERT INTO KHZL_KeHuZiLiaoXiangXi_SJB (C_BianHaoID) VALUES (?)"),
                                QVariantList{QStringLiteral("KH-EARLY")}) == 1)
                    waited = clock.elapsed();
            } catch (const LinkError &e) {
                qWarning("%s", qPrintable(errorInWords(e.message())));
            }
        });
        // A second slow write while the first still runs, well after the save came.
        QTest::qWait(WriteLimitMs - 2000);
        std::vector<std::unique_ptr<QTcpSocket>> second = slowWriters(host, 1);
        const qint64 secondSent = sinceFirst.elapsed();
        save.join();
        QCOMPARE(second.size(), size_t(1));
        QVERIFY2(secondSent < WriteLimitMs, "the second slow write came while the first ran");
        QVERIFY2(waited >= 0, "the save was answered saved");
        for (auto *peer : {first.front().get(), second.front().get()}) {
            const QString error = nextAnswer(*peer, WriteLimitMs + 5000).value(link::key::Error).toString();
            QVERIFY2(error.contains(QStringLiteral("ran longer than the data server allows writes")), qPrintable(error));
        }
        // The first slow write's limit, then the second's moment of 100 ms and the unstoppable
        // step it starts with (at this machine's pace, the slower of before and after), and 1 s
        // for the save itself on a busy machine. Held until the second's own limit, it would wait
        // about 8 s.
        const qint64 step = qMax(stepBefore, unstoppableStepMs(host));
        const qint64 allowed = WriteLimitMs + 100 + step + 1000;
        const QString words = QStringLiteral("a save between two slow writes was answered in %1 ms; allowed %2 ms: the write limit "
                                             "of %3 ms, 100 ms and an unstoppable step of %4 ms for the later one, and 1000 ms for "
                                             "a busy machine").arg(waited.load()).arg(allowed).arg(WriteLimitMs).arg(step);
        qInfo("%s", qPrintable(words));
        QVERIFY2(waited < allowed, qPrintable(words));
        QVERIFY(host.isRunning());
    }

    // Four clients send slow writes back to back for a while, at the default limits: an honest
    // session's saves, by statement and as a dataset saves, are each answered within about the
    // write limit (the writer is held no longer by any one write), and the slow ones are told
    // why they stopped.
    void honestSavesWaitNoLongerThanTheWriteLimit()
    {
        constexpr int WriteLimitMs = 5000;
        constexpr int Slow = 4;
        LinkHost host;
        QVERIFY(host.start(database()));
        std::atomic<bool> done{false};
        std::atomic<int> stopped{0};
        std::vector<std::thread> slow;
        for (int i = 0; i < Slow; ++i)
            slow.emplace_back([&] {
                LinkClient client(QStringLiteral("127.0.0.1"), host.portText());
                while (!done) {
                    try {
                        client.exec(QStringLiteral("GOSQL"), LongLikeWritten, QVariantList{LongPattern});
                    } catch (const LinkError &e) {
                        if (errorInWords(e.message()) == QStringLiteral("这次修改用时超过数据服务器允许的 5 秒，已被中止，没有保存任何数据"))
                            ++stopped;
                        else
                            qWarning("%s", qPrintable(e.message()));
                    }
                }
            });
        QTest::qWait(300);
        LinkClient honest(QStringLiteral("127.0.0.1"), host.portText());
        qint64 longest = 0;
        int saves = 0;
        QElapsedTimer running;
        running.start();
        while (running.elapsed() < 3 * WriteLimitMs) {
            QElapsedTimer clock;
            clock.start();
            const QString number = QStringLiteral("KH-HONEST-%1").arg(saves);
            if (saves % 2) {
                const RecordChange change{RecordChange::Insert, {}, {{QStringLiteral("C_BianHaoID"), number}}};
                QCOMPARE(honest.apply(QStringLiteral("GOSQL"), QStringLiteral("SELECT * FROM KHZL_KeHuZiLiaoXiangXi_SJB WHERE ID = -1"),
                                      {}, {change}, 0).errorCount, 0);
            } else {
                QCOMPARE(honest.exec(QStringLiteral("GOSQL"), QStringLiteral("INSERT INTO KHZL_KeHuZiLiaoXiangXi_SJB (C_BianHaoID) VALUES (?)"),
                                     QVariantList{number}), qint64(1));
            }
            longest = qMax(longest, clock.elapsed());
            ++saves;
        }
        done = true;
        for (auto &t : slow)
            t.join();
        qInfo("%d honest saves beside %d clients' slow writes (%d stopped at the write limit): the longest waited %lld ms",
              saves, Slow, stopped.load(), longest);
        QVERIFY(stopped >= Slow);
        // The write limit, and the moment each slow write ahead may still run, with room for a busy machine.
        QVERIFY2(longest < WriteLimitMs + Slow * 100 + 1000, qPrintable(QString::number(longest)));
        QVERIFY(host.isRunning());
    }

    // A write queued behind slow ones: its client waits for the server's own answer, so a write
    // is reported saved exactly when it is stored. One whose client went away while it waited
    // is not stored afterwards; a slow write is told in words why it was stopped.
    void writesAreStoredExactlyWhenReportedStored()
    {
        constexpr int LimitSeconds = 2;
        LinkHost host;
        QVERIFY(host.start(database(), {{QStringLiteral("QV_SERVER_STATEMENT_SECONDS"), QString::number(LimitSeconds)}}));
        std::vector<std::unique_ptr<QTcpSocket>> slow = slowWriters(host, 4);
        QCOMPARE(slow.size(), size_t(4));
        const QString insert = QStringLiteral("INSERT INTO KHZL_KeHuZiLiaoXiangXi_SJB (C_BianHaoID) VALUES (?)");
        // One client gives up while its write waits behind them.
        {
            QTcpSocket leaving;
            QVERIFY(sayHello(leaving, host.port()));
            leaving.write(link::encodeFrame(execMap(insert, {QStringLiteral("KH-LEFT")})));
            QVERIFY(leaving.waitForBytesWritten(5000));
            QTest::qWait(300);
            leaving.abort();
        }
        // One waits, behind a slow write of its own session's kind too.
        QString slowWords;
        std::thread slowClient([&] {
            LinkClient client(QStringLiteral("127.0.0.1"), host.portText());
            try {
                client.exec(QStringLiteral("GOSQL"), LongLikeWritten, QVariantList{LongPattern});
            } catch (const LinkError &e) {
                slowWords = errorInWords(e.message());
            }
        });
        LinkClient waiting(QStringLiteral("127.0.0.1"), host.portText());
        bool reported = false;
        try {
            reported = waiting.exec(QStringLiteral("GOSQL"), insert, QVariantList{QStringLiteral("KH-WAITED")}) == 1;
        } catch (const LinkError &e) {
            qWarning("%s", qPrintable(errorInWords(e.message())));
        }
        slowClient.join();
        QCOMPARE(slowWords, QStringLiteral("这次修改用时超过数据服务器允许的 2 秒，已被中止，没有保存任何数据"));
        LinkClient check(QStringLiteral("127.0.0.1"), host.portText());
        auto stored = [&](const QString &number) {
            return check.query(QStringLiteral("GOSQL"), QStringLiteral("SELECT count(*) FROM KHZL_KeHuZiLiaoXiangXi_SJB WHERE C_BianHaoID = ?"),
                               QVariantList{number}).rows.value(0).value(0).toLongLong() == 1;
        };
        QVERIFY(reported);
        QCOMPARE(stored(QStringLiteral("KH-WAITED")), reported);
        QVERIFY(!stored(QStringLiteral("KH-LEFT")));
        QVERIFY(host.isRunning());
    }

    // Large requests count against the memory ceiling from their first bytes: beyond it they
    // are refused in words before they are read, and the server stays within the ceiling
    // plus an allowance for what it holds outside SQLite (threads, sockets, answers).
    void largeFramesMeetTheCeiling()
    {
        constexpr int CeilingMiB = 256;
        constexpr int AllowanceMiB = 64;
        LinkHost host;
        const qint64 idle = startIdle(host, CeilingMiB);
        QVERIFY(idle > 0);
        LinkClient client(QStringLiteral("127.0.0.1"), host.portText());
        Watcher watch(host.pid());
        const QByteArray frame = link::encodeFrame(queryMap(QStringLiteral("SELECT ? IS NULL"), {QString(60 * MiB, QLatin1Char('x'))}));
        for (int peers : {1, 8, 24}) {
            std::vector<std::unique_ptr<QTcpSocket>> senders;
            for (int i = 0; i < peers; ++i) {
                senders.push_back(std::make_unique<QTcpSocket>());
                QVERIFY(sayHello(*senders.back(), host.port()));
                senders.back()->write(frame);
            }
            int refused = 0, tooLong = 0;
            for (auto &peer : senders) {
                const QString error = nextAnswer(*peer, 30000).value(link::key::Error).toString();
                if (error.contains(QStringLiteral("request needs more memory than the data server allows (256 MiB)")))
                    ++refused;
                else if (error.contains(QStringLiteral("string or blob too big")))
                    ++tooLong; // within the ceiling, beyond the length a value may have
                else
                    QFAIL(qPrintable(error));
            }
            QCOMPARE(refused + tooLong, peers);
            QVERIFY(refused > 0 || peers == 1);
            QCOMPARE(errorInWords(QStringLiteral("The request needs more memory than the data server allows (256 MiB)")),
                     QStringLiteral("请求太大，需要的内存超过数据服务器允许的 256 MB，没有执行"));
        }
        QCOMPARE(operatorCount(client), 3);
        watch.stop();
        const qint64 grown = watch.peakBytes - idle;
        qInfo("server memory above idle: %lld MiB under a ceiling of %d MiB", grown / MiB, CeilingMiB);
        QVERIFY2(grown < (CeilingMiB + AllowanceMiB) * MiB, qPrintable(QString::number(grown / MiB)));
        QVERIFY(host.isRunning());
    }

    // The process's resident memory, not only SQLite's count, stays within the ceiling and an
    // allowance under large requests, and comes back near its idle size once they are over:
    // freed large blocks must not stay in the heaps of the sessions' threads.
    void memoryStaysWithinTheCeilingUnderLargeRequests_data()
    {
        QTest::addColumn<QString>("load");
        QTest::newRow("32 sessions one after another, a 16 MiB text each") << QStringLiteral("sequential");
        QTest::newRow("32 sessions at once, two 8 MiB values each") << QStringLiteral("concurrent");
        QTest::newRow("16 MiB rows into scratch tables") << QStringLiteral("scratch");
    }

    void memoryStaysWithinTheCeilingUnderLargeRequests()
    {
        QFETCH(QString, load);
        constexpr int CeilingMiB = 256;
        constexpr int AllowanceMiB = 96;
        constexpr int Sessions = 32;
        LinkHost host;
        const qint64 idle = startIdle(host, CeilingMiB);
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
            for (int i = 0; i < Sessions; ++i) {
                sessions.push_back(std::make_unique<LinkClient>(QStringLiteral("127.0.0.1"), host.portText()));
                run(*sessions.back(), [&](LinkClient &c) {
                    QCOMPARE(c.query(QStringLiteral("GOSQL"), QStringLiteral("SELECT instr(?, 'b')"), QVariantList{text16})
                                 .rows.value(0).value(0).toLongLong(), 0);
                });
            }
        } else {
            std::vector<std::thread> threads;
            for (int i = 0; i < Sessions; ++i)
                sessions.push_back(std::make_unique<LinkClient>(QStringLiteral("127.0.0.1"), host.portText()));
            for (int i = 0; i < Sessions; ++i)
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
        QTest::qWait(500);
        const qint64 connected = residentBytes(host.pid());
        sessions.clear();
        QTest::qWait(1500);
        const qint64 gone = residentBytes(host.pid());
        watch.stop();
        qInfo("%s: %d answered, %d refused; resident memory idle %lld MiB, peak %lld MiB, with the sessions idle %lld MiB, "
              "after they left %lld MiB (ceiling %d MiB)",
              qPrintable(load), answered.load(), refused.load(), idle / MiB, watch.peakBytes / MiB, connected / MiB, gone / MiB, CeilingMiB);
        QVERIFY(answered > 0);
        QVERIFY2(watch.peakBytes - idle < (CeilingMiB + AllowanceMiB) * MiB, qPrintable(QString::number(watch.peakBytes / MiB)));
        // Back near the idle size: what a session keeps between requests (its scratch table's
        // rows, in memory), and no more.
        const qint64 kept = load == QLatin1String("scratch") ? answered * 16 * MiB : 0;
        QVERIFY2(connected - idle - kept < 64 * MiB, qPrintable(QString::number(connected / MiB)));
        QVERIFY2(gone - idle < 32 * MiB, qPrintable(QString::number(gone / MiB)));
        QVERIFY(host.isRunning());
    }

    // A frame must be whole within its deadline after its first byte: peers that send one byte
    // now and then cannot hold every slot.
    void slowSendersCannotHoldEverySlot()
    {
        constexpr int FrameSeconds = 2;
        LinkHost host;
        QVERIFY(host.start(database(), {{QStringLiteral("QV_SERVER_MAX_CONNECTIONS"), QStringLiteral("4")},
                                        {QStringLiteral("QV_SERVER_FRAME_SECONDS"), QString::number(FrameSeconds)}}));
        const QByteArray frame = link::encodeFrame(queryMap(QStringLiteral("SELECT 1")));
        std::vector<std::unique_ptr<QTcpSocket>> slow;
        for (int i = 0; i < 4; ++i) {
            slow.push_back(std::make_unique<QTcpSocket>());
            QVERIFY(sayHello(*slow.back(), host.port()));
        }
        QElapsedTimer clock;
        clock.start();
        bool served = false;
        qsizetype sent = 0;
        while (!served && clock.elapsed() < (FrameSeconds + 3) * 1000) {
            if (sent < frame.size()) { // one byte of the frame from each, every half second
                for (auto &peer : slow)
                    if (peer->state() == QAbstractSocket::ConnectedState)
                        peer->write(frame.mid(sent, 1));
                ++sent;
            }
            try {
                LinkClient fifth(QStringLiteral("127.0.0.1"), host.portText());
                served = operatorCount(fifth) == 3;
            } catch (const LinkError &) {
            }
            QTest::qWait(500);
        }
        qInfo("the fifth client was served after %lld ms", qint64(clock.elapsed()));
        QVERIFY(served);
        QVERIFY(clock.elapsed() < (FrameSeconds + 1) * 1000 + 500);
        QVERIFY(host.isRunning());
    }

    void endlessStatementsGiveTheirSlotsBack_data()
    {
        QTest::addColumn<QByteArray>("endless");
        QTest::newRow("recursive") << link::encodeFrame(
            queryMap(QStringLiteral("WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c) SELECT count(*) FROM c")));
        // One LIKE over an 8 MiB text: about 8 * 10^9 steps inside one call of the function.
        QTest::newRow("like") << link::encodeFrame(queryMap(LongLike, {LongPattern}));
        QTest::newRow("like in a write") << link::encodeFrame(execMap(LongLikeWritten, {LongPattern}));
    }

    void endlessStatementsGiveTheirSlotsBack()
    {
        QFETCH(QByteArray, endless);
        constexpr int LimitMs = 2000;
        LinkHost host;
        QVERIFY(host.start(database(), {{QStringLiteral("QV_SERVER_MAX_CONNECTIONS"), QStringLiteral("4")},
                                        {QStringLiteral("QV_SERVER_STATEMENT_SECONDS"), QString::number(LimitMs / 1000)}}));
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
                // The slots of the peers that left before come free within a few seconds.
                QElapsedTimer waited;
                waited.start();
                do {
                    peers.push_back(std::make_unique<QTcpSocket>());
                    if (sayHello(*peers.back(), host.port()))
                        break;
                    peers.pop_back();
                    QTest::qWait(100);
                } while (waited.elapsed() < 5000);
                QVERIFY(!peers.empty() && peers.back()->state() == QAbstractSocket::ConnectedState);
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
                QVERIFY(fifthServedWithin(3000));
                continue;
            }
            // Each stays and is told its statement was stopped at the time limit (a write at the
            // write limit, here the same).
            for (auto &peer : peers) {
                const QCborMap answer = nextAnswer(*peer, LimitMs + 2000);
                QCOMPARE(answer.value(link::key::Ok).toBool(true), false);
                const QString error = answer.value(link::key::Error).toString();
                QVERIFY2(error.contains(QStringLiteral("ran longer than the data server allows")) && error.contains(QStringLiteral("(2 seconds)")),
                         qPrintable(error));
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

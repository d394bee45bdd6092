// The data server in a process of its own against hostile peers: malformed and fuzzed frames
// before and after the hello, fuzzed statements and the engine's faults out of their reach,
// peers that hold every slot by sending slowly or by endless statements. The server must live
// and go on serving. (Its memory under attack: tst_peermemory; its writer: tst_writerqueue.)

#include "common/data/Database.h"
#include "common/data/ErrorWords.h"
#include "tests/serversafety/HostilePeer.h"
#include "tests/support/TestServer.h"

#include <QCborValue>
#include <QElapsedTimer>
#include <QRandomGenerator>
#include <QTcpSocket>
#include <QtTest>

#include <limits>
#include <vector>

using namespace qv;
using namespace qv::test;

namespace {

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

    SetUpFolder m_dir;
    std::unique_ptr<LinkHost> m_routeHost;


private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.setUp());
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
        QVERIFY(host.start(m_dir.database()));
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
                QVERIFY2(peer.state() == QAbstractSocket::UnconnectedState || peer.waitForDisconnected(10000),
                         "the server closes the connection within 10 s");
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
        QVERIFY(host.start(m_dir.database()));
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

        // Seeded: the suite runs the first few hundred frames, the soak tens of thousands.
        const int frames = countFromEnvironment("QV_FRAME_FUZZ_COUNT", 500);
        QRandomGenerator random(afterHello ? 20221 : 20220);
        QTcpSocket peer;
        int deaths = 0;
        for (int i = 0; i < frames; ++i) {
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
            if ((i % 100 == 99 || i == frames - 1) && !host.isRunning()) {
                ++deaths;
                break;
            }
        }
        qInfo("%d fuzzed frames %s the hello, the server alive after each hundred", frames, afterHello ? "after" : "before");
        QCOMPARE(deaths, 0);
        QVERIFY(host.isRunning());
        LinkClient client(QStringLiteral("127.0.0.1"), host.portText());
        QCOMPARE(operatorCount(client), 3);
    }

    // The SQL fuzz beside the frame fuzz: seeded statements through the real server in its own
    // process, each answered in time (a value, or an error in words), none ending the server,
    // its memory within the ceiling and an allowance. The suite runs the first few hundred;
    // QV_SQL_FUZZ_COUNT runs more (scripts/soak.sh: 2,000; e.g. 50000).
    void fuzzedStatementsLeaveTheServerServing()
    {
        constexpr int CeilingMiB = 128;
        constexpr int AllowanceMiB = 96;
        constexpr int LimitSeconds = 1;
        constexpr int LateMs = LimitSeconds * 1000 + 3000;
        // Besides the limit and 3 s: four of the longest steps no watch can stop (a statement
        // here builds values of up to 16 MiB by doubling), at this machine's pace at the time.
        constexpr int StepsAllowed = 4;
        const int statements = countFromEnvironment("QV_SQL_FUZZ_COUNT", 200);
        LinkHost host;
        QVERIFY(host.start(m_dir.database(), {{QStringLiteral("QV_SERVER_MEMORY_MB"), QString::number(CeilingMiB)},
                                        {QStringLiteral("QV_SERVER_STATEMENT_SECONDS"), QString::number(LimitSeconds)}}));
        qint64 step = unstoppableStepMs(host);
        QVERIFY2(step >= 0, "the server builds an 8 MiB text");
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
            const qint64 took = clock.elapsed();
            slowest = qMax(slowest, took);
            // A busy moment slows the unstoppable steps: the pace is measured again then.
            if (took > LateMs + StepsAllowed * step)
                step = qMax(step, unstoppableStepMs(host));
            if (took > LateMs + StepsAllowed * step) {
                ++late;
                qWarning("late (%lld ms, allowed %lld ms: the limit, 3 s and %d unstoppable steps of %lld ms): %s", took,
                         LateMs + StepsAllowed * step, StepsAllowed, step, qPrintable(st.sql.left(300)));
            }
            if (i % 200 == 199) { // what the fuzz wrote does not pile up on the disk
                try {
                    client->exec(QStringLiteral("GOSQL"), QStringLiteral("DELETE FROM CZYGGL_CaoZuoYuanGongCaoZuoJiLu_SJB WHERE C_YuanGongID = 'fuzz'"));
                } catch (const LinkError &) {
                    client = std::make_unique<LinkClient>(QStringLiteral("127.0.0.1"), host.portText());
                }
            }
            if (i % 100 == 99 || i == statements - 1)
                QVERIFY2(host.isRunning(), qPrintable(QStringLiteral("died at statement %1: %2").arg(i).arg(st.sql.left(300))));
        }
        watch.stop();
        QVERIFY(host.isRunning());
        LinkClient check(QStringLiteral("127.0.0.1"), host.portText());
        QCOMPARE(operatorCount(check), 3);
        const qint64 grown = watch.peakBytes - idle;
        qInfo("%d statements in %lld s: %d answered, %d refused or failed, 0 deaths, slowest %lld ms (allowed: the limit of %d s, "
              "3 s and %d unstoppable steps of %lld ms each), memory above idle %lld MiB (allowed: the ceiling of %d MiB and %d MiB)",
              statements, qint64(total.elapsed() / 1000), answered, refused, slowest, LimitSeconds, StepsAllowed, step,
              grown / MiB, CeilingMiB, AllowanceMiB);
        QCOMPARE(late, 0);
        QVERIFY2(grown < (CeilingMiB + AllowanceMiB) * MiB,
                 qPrintable(QStringLiteral("server memory above idle: %1 MiB, allowed the ceiling of %2 MiB and %3 MiB for what the "
                                           "server holds outside SQLite").arg(grown / MiB).arg(CeilingMiB).arg(AllowanceMiB)));
    }

    // What ended the server before: instr over a zero blob (SIGSEGV in memcmp, or bytes from
    // outside the value in the answer), and functions the suite never calls.
    void engineFaultsAreOutOfReach()
    {
        LinkHost host;
        QVERIFY(host.start(m_dir.database()));
        LinkClient client(QStringLiteral("127.0.0.1"), host.portText());
        for (int i = 0; i < 5; ++i) {
            try {
                client.query(QStringLiteral("GOSQL"), QStringLiteral("SELECT instr(zeroblob(20000000), zeroblob(10000000) || x'01')"));
                QFAIL("zeroblob ran");
            } catch (const LinkError &e) {
                QCOMPARE(errorInWords(e.message()), QStringLiteral("数据服务器不执行这条语句（不允许使用函数 zeroblob）"));
            }
        }
        // The same through values: the suite's own instr reads only their bytes, in linear time.
        const QByteArray haystack(16000000, '\0');
        const QByteArray needle = QByteArray(8000000, '\0') + '\x01';
        const QString half(8000000, QLatin1Char('a'));
        const QString nearly = QString(1000, QLatin1Char('a')) + QLatin1Char('b');
        // This machine's pace now: the same values through statements that only pass them.
        QElapsedTimer clock;
        clock.start();
        QCOMPARE(client.query(QStringLiteral("GOSQL"), QStringLiteral("SELECT ? IS NULL, ? IS NULL"), QVariantList{haystack, needle})
                     .rows.value(0).value(0).toLongLong(), 0);
        QCOMPARE(client.query(QStringLiteral("GOSQL"), QStringLiteral("SELECT (? || ?) IS NULL, ? IS NULL"), QVariantList{half, half, nearly})
                     .rows.value(0).value(0).toLongLong(), 0);
        const qint64 passed = clock.elapsed();
        clock.restart();
        QCOMPARE(client.query(QStringLiteral("GOSQL"), QStringLiteral("SELECT instr(?, ?)"), QVariantList{haystack, needle})
                     .rows.value(0).value(0).toLongLong(), 0);
        for (int i = 0; i < 5; ++i)
            QCOMPARE(client.query(QStringLiteral("GOSQL"), QStringLiteral("SELECT instr(?, 'a')"), QVariantList{QByteArray(2000, '\0')})
                         .rows.value(0).value(0).toLongLong(), 0);
        // A needle that nearly matches everywhere, in a 16 MB text made by concatenation.
        QCOMPARE(client.query(QStringLiteral("GOSQL"), QStringLiteral("SELECT instr(? || ?, ?)"), QVariantList{half, half, nearly})
                     .rows.value(0).value(0).toLongLong(), 0);
        // The LIKE that ran for minutes: 60 a's against twenty "%a" and a final b.
        const QString sixty(60, QLatin1Char('a'));
        const QString pattern = QStringLiteral("%a").repeated(20) + QStringLiteral("%b");
        QCOMPARE(client.query(QStringLiteral("GOSQL"), QStringLiteral("SELECT '%1' LIKE '%2'").arg(sixty, pattern))
                     .rows.value(0).value(0).toLongLong(), 0);
        // Linear work is a small multiple of passing the values; the faults took minutes.
        const qint64 allowed = qMax<qint64>(10000, 10 * passed);
        const QString words = QStringLiteral("answered in %1 ms; allowed %2 ms: 10 s, or ten times the %3 ms the same values take "
                                             "through statements that only pass them")
                                  .arg(clock.elapsed()).arg(allowed).arg(passed);
        qInfo("%s", qPrintable(words));
        QVERIFY2(clock.elapsed() < allowed, qPrintable(words));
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
            QVERIFY(m_routeHost->start(m_dir.database(), {{QStringLiteral("QV_SERVER_STATEMENT_SECONDS"), QStringLiteral("2")}}));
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

    // A frame must be whole within its deadline after its first byte: peers that send one byte
    // now and then cannot hold every slot.
    void slowSendersCannotHoldEverySlot()
    {
        constexpr int FrameSeconds = 2;
        LinkHost host;
        QVERIFY(host.start(m_dir.database(), {{QStringLiteral("QV_SERVER_MAX_CONNECTIONS"), QStringLiteral("4")},
                                        {QStringLiteral("QV_SERVER_FRAME_SECONDS"), QString::number(FrameSeconds)}}));
        const qint64 fresh = freshClientMs(host);
        QVERIFY2(fresh >= 0, "a client is served");
        const QByteArray frame = link::encodeFrame(queryMap(QStringLiteral("SELECT 1")));
        // The peers' frames would be whole only after this long: the fifth must be served before.
        const qint64 slowFramesWhole = frame.size() * 500;
        // The deadline, a pause between tries and two tries at this machine's pace (twice the
        // pace measured), and 1 s for a busy machine.
        const qint64 allowed = FrameSeconds * 1000 + 500 + 2 * PaceSwing * fresh + 1000;
        QVERIFY2(allowed < slowFramesWhole, "the slow frames take longer than the wait allowed");
        std::vector<std::unique_ptr<QTcpSocket>> slow;
        for (int i = 0; i < 4; ++i) {
            slow.push_back(std::make_unique<QTcpSocket>());
            QVERIFY(sayHello(*slow.back(), host.port()));
        }
        QElapsedTimer clock;
        clock.start();
        bool served = false;
        qsizetype sent = 0;
        while (!served && clock.elapsed() < allowed + 2000) {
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
            if (!served)
                QTest::qWait(500);
        }
        const QString words = QStringLiteral("the fifth client was %1 after %2 ms; allowed %3 ms: the frame deadline of %4 s, a pause "
                                             "of 500 ms, two tries of %5 ms (twice the pace measured) and 1000 ms for a busy machine "
                                             "(the slow frames would be whole after %6 ms)")
                                  .arg(served ? QStringLiteral("served") : QStringLiteral("not served"))
                                  .arg(clock.elapsed()).arg(allowed).arg(FrameSeconds).arg(PaceSwing * fresh).arg(slowFramesWhole);
        qInfo("%s", qPrintable(words));
        QVERIFY2(served && clock.elapsed() < allowed, qPrintable(words));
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
        QVERIFY(host.start(m_dir.database(), {{QStringLiteral("QV_SERVER_MAX_CONNECTIONS"), QStringLiteral("4")},
                                        {QStringLiteral("QV_SERVER_STATEMENT_SECONDS"), QString::number(LimitMs / 1000)}}));
        // This machine's pace now: waits allow a few of these besides their limits, each twice
        // the pace measured. The four statements may each be in the step they start with, one
        // after another where they are writes.
        const qint64 step = unstoppableStepMs(host);
        const qint64 fresh = freshClientMs(host);
        QVERIFY2(step >= 0 && fresh >= 0, "the server builds an 8 MiB text and serves a client");
        const int slotFreeMs = int(3000 + 4 * PaceSwing * step + 2 * PaceSwing * fresh);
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
                // The slots of the peers that left before come free within a few seconds (as
                // below, at this machine's pace).
                QElapsedTimer waited;
                waited.start();
                do {
                    peers.push_back(std::make_unique<QTcpSocket>());
                    if (sayHello(*peers.back(), host.port()))
                        break;
                    peers.pop_back();
                    QTest::qWait(100);
                } while (waited.elapsed() < qMax(5000, slotFreeMs));
                QVERIFY2(peers.size() == size_t(i + 1) && peers.back()->state() == QAbstractSocket::ConnectedState,
                         qPrintable(QStringLiteral("peer %1 of 4 got a slot within %2 ms").arg(i + 1).arg(qMax(5000, slotFreeMs))));
                peers.back()->write(endless);
                QVERIFY(peers.back()->waitForBytesWritten(5000));
            }
            QElapsedTimer clock;
            clock.start();
            LinkClient refused(QStringLiteral("127.0.0.1"), host.portText());
            QVERIFY_THROWS_EXCEPTION(LinkError, refused.open());
            if (leave) {
                // Their statements stop when their peers go away: within 3 s, four unstoppable
                // steps and two tries of a client at this machine's pace.
                peers.clear();
                QVERIFY2(fifthServedWithin(slotFreeMs),
                         qPrintable(QStringLiteral("a fifth client served within %1 ms after the peers left: 3000 ms, four steps of "
                                                   "%2 ms and two tries of %3 ms (twice the pace measured)")
                                        .arg(slotFreeMs).arg(PaceSwing * step).arg(PaceSwing * fresh)));
                continue;
            }
            // Each stays and is told its statement was stopped at the time limit (a write at the
            // write limit, here the same). Writes stop one after another, each after the
            // unstoppable step it starts with.
            const int answeredMs = int(LimitMs + 2000 + 4 * PaceSwing * step);
            for (auto &peer : peers) {
                const QCborMap answer = nextAnswer(*peer, answeredMs);
                QCOMPARE(answer.value(link::key::Ok).toBool(true), false);
                const QString error = answer.value(link::key::Error).toString();
                QVERIFY2(error.contains(QStringLiteral("ran longer than the data server allows")) && error.contains(QStringLiteral("(2 seconds)")),
                         qPrintable(error));
            }
            QVERIFY2(clock.elapsed() >= LimitMs - 100, "stopped no earlier than the limit");
            peers.clear();
            QVERIFY2(fifthServedWithin(slotFreeMs),
                     qPrintable(QStringLiteral("a fifth client served within %1 ms after the stopped peers left: 3000 ms, four steps "
                                               "of %2 ms and two tries of %3 ms (twice the pace measured)")
                                    .arg(slotFreeMs).arg(PaceSwing * step).arg(PaceSwing * fresh)));
        }
        QVERIFY(host.isRunning());
    }
};

QTEST_GUILESS_MAIN(tst_HostilePeers)
#include "tst_hostilepeers.moc"

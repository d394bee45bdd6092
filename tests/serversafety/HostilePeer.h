#pragma once

// What the hostile-peer tests share: frames written by hand, statements that run until the
// server stops them, raw connections that need not behave, and this machine's pace, which
// the waits they allow are measured against. The server runs in a process of its own
// (LinkHost), on a database made by the real qvsetup.

#include "tests/serversafety/LinkHost.h"

#include <QElapsedTimer>
#include <QTcpSocket>
#include <QtTest>

#include <memory>
#include <vector>

namespace qv::test {

inline QByteArray framed(const QByteArray &payload)
{
    QByteArray frame(link::HeaderSize, Qt::Uninitialized);
    link::writeFrameHeader(frame.data(), payload.size());
    return frame + payload;
}

inline QByteArray payloadOf(const QCborMap &map) { return map.toCborValue().toCbor(); }

inline QCborMap queryMap(const QString &sql, const QCborArray &params)
{
    QCborMap m = qv::test::queryMap(sql);
    m.insert(link::key::Params, params);
    return m;
}

inline QCborMap execMap(const QString &sql, const QCborArray &params = {})
{
    QCborMap m = queryMap(sql, params);
    m.insert(link::key::Op, link::op::Exec);
    return m;
}

// A text of 8 MiB made by the statement itself, and a pattern that fails at its end only.
inline const QString LongText = QStringLiteral(
    "WITH RECURSIVE c(n, s) AS (SELECT 0, 'a' UNION ALL SELECT n + 1, s || s FROM c WHERE n < 23) ");
inline const QString LongLike = LongText + QStringLiteral("SELECT s LIKE ? FROM c WHERE n = 23");
inline const QString LongLikeWritten = LongText + QStringLiteral(
    "INSERT INTO CZYGGL_CaoZuoYuanGongCaoZuoJiLu_SJB (C_BeiZhu) SELECT s LIKE ? FROM c WHERE n = 23");
inline const QString LongPattern = QLatin1Char('%') + QString(1000, QLatin1Char('a')) + QLatin1Char('b');

// How many of a kind the suite runs (a few hundred frames or statements, fixed seeds);
// scripts/soak.sh runs the same checks with the counts that take minutes, through these
// variables.
inline int countFromEnvironment(const char *name, int inSuite)
{
    bool ok = false;
    const int count = qEnvironmentVariableIntValue(name, &ok);
    return ok && count > 0 ? count : inSuite;
}

// The time this machine takes now for the longest work a statement here cannot be stopped in:
// the engine builds an 8 MiB text by doubling inside a few steps, before any watch can look.
// Waits for a stopped statement allow a few of these besides their limit, so they hold on a
// busy machine as on a quiet one; -1 when the server did not answer.
inline qint64 unstoppableStepMs(const LinkHost &host)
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

// The load of a busy machine swings while a test runs: waits allow twice the pace measured
// before or after.
constexpr int PaceSwing = 2;

// The time a fresh client takes now to be served (connection, hello, one query): waits for a
// client to be served allow a few of these, so they hold on a busy machine; -1 when it was not.
inline qint64 freshClientMs(const LinkHost &host)
{
    QElapsedTimer clock;
    clock.start();
    try {
        LinkClient client(QStringLiteral("127.0.0.1"), host.portText());
        if (operatorCount(client) != 3)
            return -1;
    } catch (const LinkError &) {
        return -1;
    }
    return clock.elapsed();
}

// The next whole answer frame of a connection, within the time; empty when none came.
inline QCborMap nextAnswer(QTcpSocket &socket, int ms)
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
inline bool sayHello(QTcpSocket &socket, quint16 port)
{
    socket.connectToHost(QHostAddress::LocalHost, port);
    if (!socket.waitForConnected(5000))
        return false;
    socket.write(link::encodeFrame(helloMap()));
    return nextAnswer(socket, 5000).value(link::key::Ok).toBool();
}

// Connections that have each sent a write that runs until the server stops it, settled in the
// writer's queue; fewer when one could not be sent.
inline std::vector<std::unique_ptr<QTcpSocket>> slowWriters(const LinkHost &host, int count)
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

// Starts the server on the database under a memory ceiling and answers its resident memory
// once it has served one client and settled; -1 when it did not start or serve.
inline qint64 startIdle(LinkHost &host, const QString &database, int ceilingMiB)
{
    if (!host.start(database, {{QStringLiteral("QV_SERVER_MEMORY_MB"), QString::number(ceilingMiB)}}))
        return -1;
    LinkClient warm(QStringLiteral("127.0.0.1"), host.portText());
    if (operatorCount(warm) != 3)
        return -1;
    QTest::qWait(200);
    return residentBytes(host.pid());
}

} // namespace qv::test

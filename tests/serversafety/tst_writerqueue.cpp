// The file's one writer in the data server, in a process of its own, beside peers that send
// slow writes: other sessions' saves are answered within about the write limit, a write is
// reported saved exactly when it is stored, and every answered write survives a kill.

#include "common/data/Database.h"
#include "common/data/ErrorWords.h"
#include "tests/serversafety/HostilePeer.h"
#include "tests/support/TestServer.h"
#include "qvsettings.h"

#include <QCborValue>
#include <QElapsedTimer>
#include <QScopeGuard>
#include <QTcpSocket>
#include <QtTest>

#include <atomic>
#include <thread>
#include <vector>

#include <signal.h>

using namespace qv;
using namespace qv::test;

class tst_WriterQueue : public QObject {
    Q_OBJECT

    SetUpFolder m_dir;


private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.setUp());
    }

    void answeredWritesSurviveAKill()
    {
        // Eight sessions write, by statement and as a dataset saves; the server is killed at
        // once. Every write it answered is there.
        LinkHost host;
        QVERIFY(host.start(m_dir.database()));
        constexpr int Sessions = 8;
        std::vector<QStringList> answered(Sessions);
        std::atomic<int> answeredCount{0};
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
                        ++answeredCount;
                    }
                } catch (const LinkError &) {
                    // the server is gone
                }
            });
        // Writes in flight, and a few answered by each session on the average (later on a busy
        // machine).
        QElapsedTimer running;
        running.start();
        QTest::qWait(1500);
        while (answeredCount < 4 * Sessions && running.elapsed() < 30000)
            QTest::qWait(100);
        ::kill(pid_t(host.pid()), SIGKILL);
        for (auto &t : sessions)
            t.join();
        host.stop();

        Database db = Database::open(m_dir.database(), QString::fromUtf8(settings::AdataPassword));
        int total = 0, lost = 0;
        for (const QStringList &numbers : answered)
            for (const QString &number : numbers) {
                ++total;
                if (db.query(QStringLiteral("SELECT 1 FROM KHZL_KeHuZiLiaoXiangXi_SJB WHERE C_BianHaoID = ?"), QVariantList{number}).rows.isEmpty())
                    ++lost;
            }
        QVERIFY2(total >= 4 * Sessions, qPrintable(QStringLiteral("%1 writes answered before the kill, wanted %2").arg(total).arg(4 * Sessions)));
        QCOMPARE(lost, 0);
    }

    // A write that runs long holds the file's one writer only until its time is up: the
    // other sessions' writes are answered within the limit.
    void writesAreAnsweredWhileALongWriteRuns()
    {
        constexpr int LimitMs = 2000;
        constexpr int Slow = 4;
        LinkHost host;
        QVERIFY(host.start(m_dir.database(), {{QStringLiteral("QV_SERVER_STATEMENT_SECONDS"), QString::number(LimitMs / 1000)}}));
        const qint64 stepBefore = unstoppableStepMs(host);
        QVERIFY2(stepBefore >= 0, "the server builds an 8 MiB text");
        std::vector<std::unique_ptr<QTcpSocket>> slow = slowWriters(host, Slow);
        QCOMPARE(slow.size(), size_t(Slow));
        LinkClient writer(QStringLiteral("127.0.0.1"), host.portText());
        QElapsedTimer clock;
        clock.start();
        writer.exec(QStringLiteral("GOSQL"), QStringLiteral("INSERT INTO KHZL_KeHuZiLiaoXiangXi_SJB (C_BianHaoID) VALUES (?)"),
                    QVariantList{QStringLiteral("KH-WRITER")});
        const qint64 waited = clock.elapsed();
        for (auto &peer : slow) {
            const QCborMap answer = nextAnswer(*peer, LimitMs + 5000);
            QVERIFY2(answer.value(link::key::Error).toString().contains(QStringLiteral("ran longer than the data server allows")),
                     qPrintable(answer.value(link::key::Error).toString()));
        }
        // The first slow write's limit (or the unstoppable step it starts with, when that is
        // longer), then each of the others' moment of 100 ms and its step, and for the write
        // itself 1 s or one more step. A step is twice the slower of the paces measured before
        // and after. Held by each slow write for its limit, it would wait 8 s and more.
        const qint64 step = PaceSwing * qMax(stepBefore, unstoppableStepMs(host));
        const qint64 busy = qMax<qint64>(1000, step);
        const qint64 allowed = qMax<qint64>(LimitMs, step) + (Slow - 1) * (100 + step) + busy;
        const QString words = QStringLiteral("a write behind %1 long ones was answered in %2 ms; allowed %3 ms: the limit of %4 ms, "
                                             "100 ms and an unstoppable step of %5 ms (twice the pace measured) for each, and "
                                             "%6 ms for a busy machine")
                                  .arg(Slow).arg(waited).arg(allowed).arg(LimitMs).arg(step).arg(busy);
        qInfo("%s", qPrintable(words));
        QVERIFY2(waited < allowed, qPrintable(words));
        QVERIFY(host.isRunning());
    }

    // A save waits for the slow writes that came before it, never for one that came after it:
    // the writer's round once ran a later slow write to its own limit while the save, run
    // already, waited in the same transaction for it (about twice the write limit in all).
    void aSaveWaitsForNoWriteThatCameAfterIt()
    {
        constexpr int WriteLimitMs = 5000; // the default
        LinkHost host;
        QVERIFY(host.start(m_dir.database()));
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
        // The first runs for its limit, or for the step it starts with when that is longer.
        QVERIFY2(secondSent < qMax<qint64>(WriteLimitMs, stepBefore), "the second slow write came while the first ran");
        QVERIFY2(waited >= 0, "the save was answered saved");
        for (auto *peer : {first.front().get(), second.front().get()}) {
            const QString error = nextAnswer(*peer, WriteLimitMs + 5000).value(link::key::Error).toString();
            QVERIFY2(error.contains(QStringLiteral("ran longer than the data server allows writes")), qPrintable(error));
        }
        // The first slow write's limit (or the unstoppable step it starts with, when that is
        // longer), the second's moment of 100 ms and its step, and for the save itself 1 s or one
        // more step. A step is twice the slower of the paces measured before and after. Held
        // until the second's own limit, it would wait about 8 s.
        const qint64 step = PaceSwing * qMax(stepBefore, unstoppableStepMs(host));
        const qint64 busy = qMax<qint64>(1000, step);
        const qint64 allowed = qMax<qint64>(WriteLimitMs, step) + 100 + step + busy;
        const QString words = QStringLiteral("a save between two slow writes was answered in %1 ms; allowed %2 ms: the write limit "
                                             "of %3 ms, 100 ms and an unstoppable step of %4 ms (twice the pace measured) for each, "
                                             "and %5 ms for a busy machine").arg(waited.load()).arg(allowed).arg(WriteLimitMs).arg(step).arg(busy);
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
        QVERIFY(host.start(m_dir.database()));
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
        // A failed check returns at once: the slow clients end first all the same.
        auto endSlow = qScopeGuard([&] {
            done = true;
            for (auto &t : slow)
                t.join();
        });
        const qint64 stepBefore = unstoppableStepMs(host);
        QVERIFY2(stepBefore >= 0, "the server builds an 8 MiB text");
        QTest::qWait(300);
        LinkClient honest(QStringLiteral("127.0.0.1"), host.portText());
        qint64 longest = 0;
        int saves = 0;
        QElapsedTimer running;
        running.start();
        while (running.elapsed() < 2 * WriteLimitMs) {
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
        endSlow.dismiss();
        done = true;
        for (auto &t : slow)
            t.join();
        // The write limit (or an unstoppable step, when that is longer), then for each slow
        // write ahead its moment of 100 ms and the step it starts with, and for the save itself
        // 1 s or one more step. A step is twice the slower of the paces measured before and after.
        const qint64 step = PaceSwing * qMax(stepBefore, unstoppableStepMs(host));
        const qint64 busy = qMax<qint64>(1000, step);
        const qint64 allowed = qMax<qint64>(WriteLimitMs, step) + Slow * (100 + step) + busy;
        const QString words = QStringLiteral("%1 honest saves beside %2 clients' slow writes (%3 stopped at the write limit): the "
                                             "longest waited %4 ms; allowed %5 ms: the write limit of %6 ms, 100 ms and an "
                                             "unstoppable step of %7 ms (twice the pace measured) for each slow write, and %8 ms "
                                             "for a busy machine")
                                  .arg(saves).arg(Slow).arg(stopped.load()).arg(longest).arg(allowed).arg(WriteLimitMs).arg(step).arg(busy);
        qInfo("%s", qPrintable(words));
        QVERIFY(stopped >= Slow);
        QVERIFY2(longest < allowed, qPrintable(words));
        QVERIFY(host.isRunning());
    }

    // A write queued behind slow ones: its client waits for the server's own answer, so a write
    // is reported saved exactly when it is stored. One whose client went away while it waited
    // is not stored afterwards; a slow write is told in words why it was stopped.
    void writesAreStoredExactlyWhenReportedStored()
    {
        constexpr int LimitSeconds = 2;
        LinkHost host;
        QVERIFY(host.start(m_dir.database(), {{QStringLiteral("QV_SERVER_STATEMENT_SECONDS"), QString::number(LimitSeconds)}}));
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
};

QTEST_GUILESS_MAIN(tst_WriterQueue)
#include "tst_writerqueue.moc"

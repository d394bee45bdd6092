// The data server in a process of its own against many sessions that fill scratch TEMP tables
// up to its memory ceiling and sort them: the process's resident memory, not only SQLite's
// count, stays within the ceiling and the allowance docs/link.md states, while the tables fill
// and while their sessions sit idle; what passes the ceiling is refused in words the client
// shows, and the server lives and serves.

#include "common/data/ClientDataSet.h"
#include "common/data/ErrorWords.h"
#include "tests/serversafety/LinkHost.h"
#include "tests/support/TestServer.h"

#include <QtTest>

#include <atomic>
#include <thread>
#include <vector>

using namespace qv;
using namespace qv::test;

namespace {

constexpr int CeilingMiB = 256;
constexpr int AllowanceMiB = 96; // docs/link.md
// A statement that would pass the ceiling, and a request frame that would (counted before it
// is read), are refused with these words; the client shows them in Chinese.
const QString Refusal = QStringLiteral("The statement needs more memory than the data server allows (%1 MiB)").arg(CeilingMiB);
const QString RequestRefusal = QStringLiteral("The request needs more memory than the data server allows (%1 MiB)").arg(CeilingMiB);

bool refusedForMemory(const QString &message)
{
    return (message == Refusal || message == RequestRefusal)
           && errorInWords(message).contains(QStringLiteral("内存超过数据服务器允许的 %1 MB，没有执行").arg(CeilingMiB));
}

// One row of 1 MiB and a few bytes, built by the statement itself (no function a peer may call
// makes long texts).
const QString AddRow = QStringLiteral(
    "INSERT INTO big WITH RECURSIVE c(n, s) AS (SELECT 0, 'a' UNION ALL SELECT n + 1, s || s FROM c WHERE n < 20) "
    "SELECT ? || s FROM c WHERE n = 20");

// What one session met: rows kept, and each failure's words.
struct Scratch {
    int rows = 0;
    bool sorted = false;
    QStringList failures;
};

// Fills a scratch table with 1 MiB rows until the server refuses, then sorts it.
Scratch fillAndSort(LinkClient &link)
{
    Scratch s;
    try {
        link.exec(QStringLiteral("GOSQL"), QStringLiteral("CREATE TEMP TABLE big (x)"));
    } catch (const LinkError &e) {
        s.failures << e.message(); // the others' tables fill the ceiling already
        return s;
    }
    try {
        for (;;) {
            link.exec(QStringLiteral("GOSQL"), AddRow, QVariantList{QString::number(s.rows * 7919 % 1000)});
            ++s.rows;
        }
    } catch (const LinkError &e) {
        s.failures << e.message();
    }
    try {
        link.query(QStringLiteral("GOSQL"), QStringLiteral("SELECT instr(x, 'b') FROM big ORDER BY x"));
        s.sorted = true;
    } catch (const LinkError &e) {
        s.failures << e.message();
    }
    return s;
}

// The resident memory once it has settled: readings every 200 ms until the lowest has not
// fallen for a second (sessions that leave take their time on a busy machine), 15 s at most.
qint64 settled(qint64 pid)
{
    qint64 lowest = residentBytes(pid);
    QElapsedTimer sinceLower;
    sinceLower.start();
    for (QDeadlineTimer deadline(15000); !deadline.hasExpired() && sinceLower.elapsed() < 1000;) {
        QTest::qWait(200);
        const qint64 now = residentBytes(pid);
        if (now < lowest - 256 * 1024) {
            lowest = now;
            sinceLower.restart();
        }
    }
    return lowest;
}

} // namespace

class tst_ScratchMemory : public QObject {
    Q_OBJECT
    SetUpFolder m_dir;

    bool startServer(LinkHost &host)
    {
        return host.start(m_dir.database(), {{QStringLiteral("QV_SERVER_MEMORY_MB"), QString::number(CeilingMiB)},
                                       {QStringLiteral("QV_SERVER_MAX_CONNECTIONS"), QStringLiteral("300")}});
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.setUp());
    }

    void scratchTablesStayWithinTheCeiling_data()
    {
        QTest::addColumn<int>("sessions");
        QTest::newRow("32 sessions") << 32;
        QTest::newRow("96 sessions") << 96;
        QTest::newRow("256 sessions") << 256;
    }

    void scratchTablesStayWithinTheCeiling()
    {
        QFETCH(int, sessions);
        LinkHost host;
        QVERIFY(startServer(host));
        {
            LinkClient warm(QStringLiteral("127.0.0.1"), host.portText());
            QCOMPARE(operatorCount(warm), 3);
        }
        const qint64 idle = settled(host.pid());
        Watcher watch(host.pid());
        std::vector<std::unique_ptr<LinkClient>> links;
        for (int i = 0; i < sessions; ++i)
            links.push_back(std::make_unique<LinkClient>(QStringLiteral("127.0.0.1"), host.portText()));
        std::vector<Scratch> met(static_cast<size_t>(sessions));
        {
            std::vector<std::thread> threads;
            for (int i = 0; i < sessions; ++i)
                threads.emplace_back([&, i] { met[size_t(i)] = fillAndSort(*links[size_t(i)]); });
            for (auto &t : threads)
                t.join();
        }
        const qint64 peak = watch.peakBytes;
        int rows = 0, sorted = 0;
        for (const Scratch &s : met) {
            rows += s.rows;
            sorted += s.sorted;
            // Refused for want of memory, in words the client shows; nothing else.
            for (const QString &failure : s.failures)
                QVERIFY2(refusedForMemory(failure), qPrintable(failure));
        }
        // The tables filled the ceiling together: every session met the refusal.
        QVERIFY2(rows > CeilingMiB / 2, qPrintable(QString::number(rows)));
        for (const Scratch &s : met)
            QVERIFY(!s.failures.isEmpty());

        // The sessions sit idle with their tables; a new one is served beside them.
        const qint64 idleWithTables = settled(host.pid());
        {
            LinkClient another(QStringLiteral("127.0.0.1"), host.portText());
            QCOMPARE(operatorCount(another), 3);
        }
        links.clear();
        const qint64 afterwards = settled(host.pid());
        watch.stop();
        qInfo("%d sessions: %d rows of 1 MiB, %d sorted; resident memory idle %lld MiB, peak %lld MiB, idle with the "
              "tables %lld MiB, after the sessions left %lld MiB (ceiling %d MiB, allowance %d MiB)",
              sessions, rows, sorted, idle / MiB, peak / MiB, idleWithTables / MiB, afterwards / MiB, CeilingMiB,
              AllowanceMiB);
        QVERIFY(host.isRunning());
        QVERIFY2(peak < (CeilingMiB + AllowanceMiB) * MiB, qPrintable(QString::number(peak / MiB)));
        QVERIFY2(idleWithTables < (CeilingMiB + AllowanceMiB) * MiB, qPrintable(QString::number(idleWithTables / MiB)));
        // Back near the idle size once the tables are gone (within half the allowance: the pool's
        // connections keep their caches): freed memory does not stay in the heaps of the
        // sessions' threads, where 96 sessions left 57 MiB behind.
        QVERIFY2(afterwards - idle < AllowanceMiB / 2 * MiB, qPrintable(QString::number(afterwards / MiB)));
    }

    // With the ceiling full, sessions that need a new connection to the file are refused in
    // words (a connection opens whole or not at all: SQLCipher does not survive an allocation
    // that fails while it keys one), and are served once memory is back.
    void newConnectionsAtAFullCeilingAreRefusedAndLaterServed()
    {
        LinkHost host;
        QVERIFY(startServer(host));
        LinkClient hog(QStringLiteral("127.0.0.1"), host.portText());
        // Rows of 1 MiB, then ever smaller ones, until not even a small one fits.
        hog.exec(QStringLiteral("GOSQL"), QStringLiteral("CREATE TEMP TABLE big (x)"));
        for (int bits = 20; bits >= 6; --bits) {
            const QString row = QStringLiteral(
                "INSERT INTO big WITH RECURSIVE c(n, s) AS (SELECT 0, 'a' UNION ALL SELECT n + 1, s || s FROM c WHERE n < ?1) "
                "SELECT s FROM c WHERE n = ?1");
            try {
                for (;;)
                    hog.exec(QStringLiteral("GOSQL"), row, QVariantList{bits});
            } catch (const LinkError &e) {
                QVERIFY2(refusedForMemory(e.message()), qPrintable(e.message()));
            }
        }
        constexpr int Sessions = 64;
        std::atomic<int> served{0}, refused{0};
        std::vector<std::unique_ptr<LinkClient>> links;
        for (int i = 0; i < Sessions; ++i)
            links.push_back(std::make_unique<LinkClient>(QStringLiteral("127.0.0.1"), host.portText()));
        auto runAll = [&] {
            std::vector<std::thread> threads;
            for (auto &link : links)
                threads.emplace_back([&] {
                    try {
                        if (operatorCount(*link) == 3)
                            ++served;
                    } catch (const LinkError &e) {
                        if (refusedForMemory(e.message()))
                            ++refused;
                        else
                            qWarning("%s", qPrintable(e.message()));
                    }
                });
            for (auto &t : threads)
                t.join();
        };
        runAll();
        qInfo("at a full ceiling: %d served, %d refused", served.load(), refused.load());
        QCOMPARE(served + refused, Sessions);
        QVERIFY(host.isRunning());

        hog.close(); // its tables go, and the memory with them, once the server sees it leave
        for (QDeadlineTimer deadline(30000); !deadline.hasExpired();) {
            served = refused = 0;
            runAll();
            if (served == Sessions)
                break;
            QTest::qWait(200);
        }
        QCOMPARE(served.load(), Sessions);
        QVERIFY(host.isRunning());
    }
};

QTEST_GUILESS_MAIN(tst_ScratchMemory)
#include "tst_scratchmemory.moc"

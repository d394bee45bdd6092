// The data server in a process of its own with scratch TEMP tables that fill its memory
// ceiling: what passes the ceiling is refused in words the client shows, and the server lives
// and serves.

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
// A statement that would pass the ceiling, and a request frame that would (counted before it
// is read), are refused with these words; the client shows them in Chinese.
const QString Refusal = QStringLiteral("The statement needs more memory than the data server allows (%1 MiB)").arg(CeilingMiB);
const QString RequestRefusal = QStringLiteral("The request needs more memory than the data server allows (%1 MiB)").arg(CeilingMiB);

bool refusedForMemory(const QString &message)
{
    return (message == Refusal || message == RequestRefusal)
           && errorInWords(message).contains(QStringLiteral("内存超过数据服务器允许的 %1 MB，没有执行").arg(CeilingMiB));
}

} // namespace

class tst_ScratchMemory : public QObject {
    Q_OBJECT
    QTemporaryDir m_dir;
    QString database() const { return QDir(m_dir.path()).filePath(QStringLiteral("Data/Adata.db")); }

    bool startServer(LinkHost &host)
    {
        return host.start(database(), {{QStringLiteral("QV_SERVER_MEMORY_MB"), QString::number(CeilingMiB)},
                                       {QStringLiteral("QV_SERVER_MAX_CONNECTIONS"), QStringLiteral("300")}});
    }

private slots:
    void initTestCase()
    {
        QCOMPARE(runTool(QStringLiteral("qvsetup"), {m_dir.path(), QStringLiteral("--password"), OperatorPassword}), 0);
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
                "INSERT INTO big WITH RECURSIVE c(n, s) AS (SELECT 0, 'a' UNION ALL SELECT n + 1, s || s FROM c WHERE n < %1) "
                "SELECT s FROM c WHERE n = %1").arg(bits);
            try {
                for (;;)
                    hog.exec(QStringLiteral("GOSQL"), row);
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

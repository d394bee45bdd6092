// The data server in a process of its own against peers that read their answers slowly or not
// at all: what waits for them counts against the memory ceiling (the rest waits in spools
// beside the database), their statements end at full speed so that no read transaction waits
// for them, checkpoints keep the -wal small while writers write beside them, and every answer
// arrives whole and in order once read.

#include "common/data/Database.h"
#include "common/data/ErrorWords.h"
#include "common/data/LinkClient.h"
#include "tests/serversafety/LinkHost.h"
#include "tests/support/ProcessStatus.h"
#include "tests/support/SlowPeer.h"
#include "tests/support/TestServer.h"
#include "qvsettings.h"

#include <QElapsedTimer>
#include <QtEndian>
#include <QRandomGenerator>
#include <QtTest>

#include <atomic>
#include <thread>
#include <vector>

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>

using namespace qv;
using namespace qv::test;

namespace {

// Rows of 1 KiB ('x' repeated), as many as asked, numbered from 1.
QString kibRows(int rows)
{
    return QStringLiteral("WITH RECURSIVE t(k, s) AS (SELECT 0, 'x' UNION ALL SELECT k + 1, s || s FROM t WHERE k < 10), "
                          "c(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM c WHERE n < %1) SELECT n, s FROM c, t WHERE k = 10")
        .arg(rows);
}

// Rows of one large cell each: 2^k bytes for k from `from` to `to`.
QString largeCells(int from, int to)
{
    return QStringLiteral("WITH RECURSIVE t(k, s) AS (SELECT 0, 'x' UNION ALL SELECT k + 1, s || s FROM t WHERE k < %2) "
                          "SELECT k, s FROM t WHERE k >= %1")
        .arg(from)
        .arg(to);
}

// A row of kibRows: its number counted, its text whole.
struct KibRowCheck {
    qint64 sum = 0;
    bool operator()(const QCborArray &row)
    {
        sum += row.at(0).toInteger();
        return row.at(1).toString() == QString(1024, QLatin1Char('x'));
    }
};

bool largeCellWhole(const QCborArray &row)
{
    return row.at(1).toString() == QString(qsizetype(1) << row.at(0).toInteger(), QLatin1Char('x'));
}

QCborMap execMap(const QString &sql, const QCborArray &params = {})
{
    QCborMap m = queryMap(sql);
    m.insert(link::key::Op, link::op::Exec);
    m.insert(link::key::Params, params);
    return m;
}

// How many times the -wal has been reset (its header's checkpoint sequence number); -1 when it
// has none. Read as a plain file: SQLite holds no lock on the -wal itself, and this process has
// no connection to the database open meanwhile.
qint64 walResets(const QString &wal)
{
    QFile file(wal);
    if (!file.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray header = file.read(32);
    return header.size() == 32 ? qint64(qFromBigEndian<quint32>(header.constData() + 12)) : -1;
}

qint64 fileSize(const QString &path)
{
    struct stat st{};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? qint64(st.st_size) : 0;
}

// Every row written, its text thrice: about 24 MB, more than a session ever held for its peer.
const QString LogRows = QStringLiteral("SELECT ID, C_CaoZuoQingKuang, C_CaoZuoQingKuang, C_CaoZuoQingKuang "
                                       "FROM CZYGGL_CaoZuoYuanGongCaoZuoJiLu_SJB WHERE C_BeiZhu = 'slow'");

} // namespace

class tst_SlowPeers : public QObject {
    Q_OBJECT

    SetUpFolder m_dir;


private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.setUp());
        // Rows of 2 KB that writers change and readers list: about 8 MB.
        Database db = Database::open(m_dir.database(), QString::fromUtf8(settings::AdataPassword));
        Transaction tx(db);
        const QString text(2000, QLatin1Char('r'));
        for (int i = 0; i < 4000; ++i)
            db.exec(QStringLiteral("INSERT INTO CZYGGL_CaoZuoYuanGongCaoZuoJiLu_SJB (C_YuanGongID, C_CaoZuoQingKuang, C_BeiZhu) "
                                   "VALUES ('1001', ?, 'slow')"),
                    QVariantList{text});
        tx.commit();
        db.checkpoint();
    }

    // Sessions that send one query each and read nothing: the server holds a window of each
    // answer in memory, within the ceiling, and the rest in spools; other clients are served;
    // every answer arrives whole once read, and the memory goes back.
    void unreadAnswersStayWithinTheCeiling_data()
    {
        QTest::addColumn<QString>("sql");
        QTest::addColumn<qint64>("rows");
        QTest::addColumn<int>("sessions");
        QTest::addColumn<int>("ceilingMiB");
        QTest::newRow("32 answers of 12,000 rows of 1 KiB, ceiling 64 MiB") << kibRows(12000) << qint64(12000) << 32 << 64;
        // The statements themselves need a few MiB each for such cells.
        QTest::newRow("16 answers of cells of 256 KiB to 2 MiB, ceiling 128 MiB") << largeCells(18, 21) << qint64(4) << 16 << 128;
    }

    void unreadAnswersStayWithinTheCeiling()
    {
        QFETCH(QString, sql);
        QFETCH(qint64, rows);
        QFETCH(int, sessions);
        QFETCH(int, ceilingMiB);
        constexpr int AllowanceMiB = 96; // docs/link.md
        LinkHost host;
        QVERIFY(host.start(m_dir.database(), {{QStringLiteral("QV_SERVER_MEMORY_MB"), QString::number(ceilingMiB)}}));
        LinkClient client(QStringLiteral("127.0.0.1"), host.portText());
        QCOMPARE(operatorCount(client), 3);
        QTest::qWait(200);
        const qint64 idle = processStatusBytes(host.pid(), "VmRSS:");

        std::vector<std::unique_ptr<SlowPeer>> peers;
        for (int i = 0; i < sessions; ++i) {
            peers.push_back(std::make_unique<SlowPeer>(host.port()));
            QVERIFY(peers.back()->isReady());
            QVERIFY(peers.back()->send(queryMap(sql)));
        }
        QVERIFY(waitUntilQuiet(host.pid()));
        QCOMPARE(operatorCount(client), 3);
        const qint64 waiting = processStatusBytes(host.pid(), "VmRSS:");

        std::atomic<int> whole{0}, refused{0};
        {
            std::vector<std::thread> readers;
            for (auto &peer : peers)
                readers.emplace_back([&whole, &refused, &rows, &sql, p = peer.get()] {
                    KibRowCheck kib;
                    const bool large = sql.contains(QLatin1String("k >= "));
                    const SlowPeer::Answer answer = p->readAnswer(120000, [&](const QCborArray &row) {
                        return large ? largeCellWhole(row) : kib(row);
                    });
                    if (answer.complete && answer.error.isEmpty() && answer.rows == rows && answer.badRows == 0
                        && (large || kib.sum == rows * (rows + 1) / 2))
                        ++whole;
                    else if (answer.complete && answer.error.startsWith(QStringLiteral("The statement needs more memory")))
                        ++refused; // what would pass the ceiling is refused in words
                    else
                        qWarning("an answer of %lld rows (%lld bad), %s: %s", answer.rows, answer.badRows,
                                 answer.complete ? "complete" : "cut short", qPrintable(answer.error));
                });
            for (auto &t : readers)
                t.join();
        }
        QTest::qWait(500);
        const qint64 peak = processStatusBytes(host.pid(), "VmHWM:");
        const qint64 after = processStatusBytes(host.pid(), "VmRSS:");
        qInfo("%d answers whole, %d refused for want of memory; resident memory idle %lld MiB, with the answers unread "
              "%lld MiB, peak %lld MiB, once read %lld MiB (ceiling %d MiB, allowance %d MiB)",
              whole.load(), refused.load(), idle / MiB, waiting / MiB, peak / MiB, after / MiB, ceilingMiB, AllowanceMiB);
        QVERIFY(whole > 0);
        QCOMPARE(whole + refused, sessions);
        QVERIFY2(peak - idle < (ceilingMiB + AllowanceMiB) * MiB, "peak above the ceiling and its allowance");
        QVERIFY2(after - idle < 32 * MiB, "memory not given back once the answers were read");
        QCOMPARE(operatorCount(client), 3);
        QVERIFY(host.isRunning());
    }

    // A peer that reads nothing of a long answer over a table holds no read transaction: another
    // program's checkpoint empties the -wal at once, and the peer still gets the rows as they
    // were when it asked.
    void slowReadersHoldNoReadTransaction()
    {
        LinkHost host;
        QVERIFY(host.start(m_dir.database()));
        const QString folder = QFileInfo(m_dir.database()).absolutePath();
        const QStringList named = QDir(folder).entryList(QDir::Files | QDir::Hidden);
        SlowPeer peer(host.port());
        QVERIFY(peer.isReady());
        QVERIFY(peer.send(queryMap(LogRows)));
        QVERIFY(peer.take(64, 10000) > 0); // its statement has begun
        QVERIFY(waitUntilQuiet(host.pid()));

        // Its answer waits in a spool: a file of the server's in Data/ with no name there,
        // readable by the server's user alone.
        int spools = 0;
        for (const QFileInfo &fd : QDir(QStringLiteral("/proc/%1/fd").arg(host.pid())).entryInfoList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot)) {
            const QString target = fd.symLinkTarget();
            if (!target.startsWith(folder + QLatin1Char('/')) || target.contains(QLatin1String("Adata.db")))
                continue;
            struct stat st{};
            QVERIFY(::stat(QFile::encodeName(fd.filePath()).constData(), &st) == 0);
            QVERIFY2((st.st_mode & 0077) == 0, qPrintable(QString::number(st.st_mode & 0777, 8)));
            QVERIFY2(st.st_nlink == 0, "a spool has a name");
            ++spools;
        }
        QCOMPARE(spools, 1);
        for (const QString &name : QDir(folder).entryList(QDir::Files | QDir::Hidden))
            QVERIFY2(named.contains(name) || name.endsWith(QLatin1String("-wal")) || name.endsWith(QLatin1String("-shm")),
                     qPrintable(name));

        LinkClient writer(QStringLiteral("127.0.0.1"), host.portText());
        writer.exec(QStringLiteral("GOSQL"), QStringLiteral("INSERT INTO CZYGGL_CaoZuoYuanGongCaoZuoJiLu_SJB (C_YuanGongID, C_BeiZhu) "
                                                           "VALUES ('1001', 'slow')"));
        QVERIFY(fileSize(m_dir.database() + QStringLiteral("-wal")) > 0);
        {
            // Another program; it waits a moment for readers, not for the slow peer.
            Database other = Database::open(m_dir.database(), QString::fromUtf8(settings::AdataPassword), 1000);
            QVERIFY2(other.checkpoint(), "a reader kept the checkpoint from emptying the -wal");
        }
        QCOMPARE(fileSize(m_dir.database() + QStringLiteral("-wal")), qint64(0));

        const SlowPeer::Answer answer = peer.readAnswer(60000);
        QVERIFY(answer.complete);
        QCOMPARE(answer.error, QString());
        QCOMPARE(answer.rows, qint64(4000));
        writer.exec(QStringLiteral("GOSQL"), QStringLiteral("DELETE FROM CZYGGL_CaoZuoYuanGongCaoZuoJiLu_SJB "
                                                           "WHERE C_BeiZhu = 'slow' AND C_CaoZuoQingKuang IS NULL"));
    }

    // Requests sent back to back by a peer that reads in small bites, slower than the statement
    // limit: each answer arrives whole and in order, a write among them is done once, and the
    // statement limit stops none of them.
    void answersArriveWholeAndInOrderThroughTheSpool()
    {
        LinkHost host;
        QVERIFY(host.start(m_dir.database(), {{QStringLiteral("QV_SERVER_STATEMENT_SECONDS"), QStringLiteral("2")}}));
        SlowPeer peer(host.port());
        QVERIFY(peer.isReady());
        QVERIFY(peer.send(queryMap(kibRows(6000))));
        QVERIFY(peer.send(queryMap(QStringLiteral("SELECT 'second'"))));
        QVERIFY(peer.send(execMap(QStringLiteral("INSERT INTO CZYGGL_CaoZuoYuanGongCaoZuoJiLu_SJB (C_YuanGongID, C_BeiZhu) "
                                                 "VALUES ('1001', 'in order')"))));
        QVERIFY(peer.send(queryMap(largeCells(19, 21))));
        QVERIFY(peer.send(queryMap(QStringLiteral("SELECT count(*) FROM CZYGGL_CaoZuoYuanGongCaoZuoJiLu_SJB WHERE C_BeiZhu = 'in order'"))));
        // Bites of up to 64 KiB for longer than the statement limit.
        QRandomGenerator random(45);
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < 3000)
            peer.take(1 + random.bounded(64 * 1024), 50);

        KibRowCheck kib;
        const SlowPeer::Answer first = peer.readAnswer(60000, std::ref(kib));
        QCOMPARE(first.error, QString());
        QCOMPARE(first.rows, qint64(6000));
        QCOMPARE(first.badRows, qint64(0));
        QCOMPARE(kib.sum, qint64(6000) * 6001 / 2);
        QString second;
        QCOMPARE(peer.readAnswer(10000, [&](const QCborArray &row) { second = row.at(0).toString(); return true; }).rows, qint64(1));
        QCOMPARE(second, QStringLiteral("second"));
        const SlowPeer::Answer written = peer.readAnswer(10000);
        QVERIFY(written.complete);
        QCOMPARE(written.error, QString());
        const SlowPeer::Answer large = peer.readAnswer(60000, largeCellWhole);
        QCOMPARE(large.error, QString());
        QCOMPARE(large.rows, qint64(3));
        QCOMPARE(large.badRows, qint64(0));
        qint64 count = -1;
        QVERIFY(peer.readAnswer(10000, [&](const QCborArray &row) { count = row.at(0).toInteger(); return true; }).complete);
        QCOMPARE(count, qint64(1));
        QVERIFY(host.isRunning());
    }

    // A spool that cannot grow (here the server's files may not pass 4 MiB) ends the answer with
    // the server's words, which the client shows in Chinese; the session goes on.
    void answersThatCannotWaitAreRefusedInWords()
    {
        LinkHost host;
        QVERIFY(host.start(m_dir.database(), {}, [] {
            ::signal(SIGXFSZ, SIG_IGN);
            const rlimit size{4 * MiB, 4 * MiB};
            ::setrlimit(RLIMIT_FSIZE, &size);
        }));
        SlowPeer peer(host.port());
        QVERIFY(peer.isReady());
        QVERIFY(peer.send(queryMap(kibRows(12000))));
        QVERIFY(waitUntilQuiet(host.pid()));
        const SlowPeer::Answer refused = peer.readAnswer(60000);
        QVERIFY(refused.complete);
        QVERIFY2(refused.error.startsWith(QStringLiteral("The data server could not hold this answer for the client")),
                 qPrintable(refused.error));
        QVERIFY(refused.rows < 12000);
        const QString words = errorInWords(refused.error);
        qInfo("the client shows: %s", qPrintable(words));
        QVERIFY2(words.startsWith(QStringLiteral("数据服务器无法暂存这次查询的结果")), qPrintable(words));
        QVERIFY2(!words.contains(QRegularExpression(QStringLiteral("[A-Za-z]"))), qPrintable(words)); // the reason too
        QVERIFY(peer.send(queryMap(QStringLiteral("SELECT 1"))));
        QCOMPARE(peer.readAnswer(10000).rows, qint64(1));
        QVERIFY(host.isRunning());
    }

    // Four writers change rows of 2 KB; by turns alone and beside trickling readers (two, a
    // second apart, each taking 64 bytes of a long answer every quarter second). The -wal is
    // reset by checkpoints while they read and grows by a small part of what was written, and
    // the writers keep at least half their speed. A reader's statement takes longer on a busy
    // machine, so a phase beside them lasts until the -wal is reset, up to 20 s: readers that
    // held their read until they had taken the whole answer would hold it for about 90 s.
    void tricklingReadersLeaveTheWalSmall()
    {
        LinkHost host;
        QVERIFY(host.start(m_dir.database()));
        const QString wal = m_dir.database() + QStringLiteral("-wal");
        std::atomic<bool> stop{false};
        std::atomic<qint64> writes{0}, failures{0};
        std::vector<std::thread> writers;
        for (int w = 0; w < 4; ++w)
            writers.emplace_back([&, w] {
                LinkClient link(QStringLiteral("127.0.0.1"), host.portText());
                QRandomGenerator random(quint32(w + 1));
                const qint64 first = link.query(QStringLiteral("GOSQL"), QStringLiteral(
                    "SELECT ID FROM CZYGGL_CaoZuoYuanGongCaoZuoJiLu_SJB WHERE C_BeiZhu = 'slow' ORDER BY ID LIMIT 1")).rows.value(0).value(0).toLongLong();
                while (!stop) {
                    try {
                        link.exec(QStringLiteral("GOSQL"), QStringLiteral(
                            "UPDATE CZYGGL_CaoZuoYuanGongCaoZuoJiLu_SJB SET C_CaoZuoQingKuang = ? WHERE ID = ?"),
                                  QVariantList{QString(2000, QChar(u'a' + random.bounded(26))), first + random.bounded(4000)});
                        ++writes;
                    } catch (const LinkError &e) {
                        qWarning("%s", qPrintable(e.message()));
                        ++failures;
                    }
                }
            });
        QTest::qWait(500);
        struct Phase {
            qint64 writes = 0;
            qint64 ms = 0;
            qint64 largestWal = 0;
            int resetIn = 0; // phases in which the -wal was reset
            qint64 longest = 0; // ms
        };
        Phase alone, beside;
        auto run = [&](Phase &phase, bool trickle) {
            std::vector<std::unique_ptr<SlowPeer>> readers;
            QElapsedTimer clock;
            clock.start();
            const qint64 before = writes;
            const qint64 resets = walResets(wal);
            qint64 nextReader = 0, nextTake = 250;
            const auto resetSeen = [&] { return walResets(wal) > resets; };
            while (clock.elapsed() < 2000 || (trickle && !resetSeen() && clock.elapsed() < 20000)) {
                if (trickle && nextReader < 2000 && clock.elapsed() >= nextReader) {
                    readers.push_back(std::make_unique<SlowPeer>(host.port()));
                    readers.back()->send(queryMap(LogRows));
                    nextReader += 1000;
                }
                if (clock.elapsed() >= nextTake) {
                    for (auto &r : readers)
                        r->take(64, 0);
                    nextTake += 250;
                }
                phase.largestWal = qMax(phase.largestWal, fileSize(wal));
                QTest::qWait(20);
            }
            phase.writes += writes - before;
            phase.ms += clock.elapsed();
            phase.longest = qMax(phase.longest, clock.elapsed());
            phase.resetIn += resetSeen() ? 1 : 0;
        };
        // By turns, so that a machine whose load changes weighs on both alike.
        for (int round = 0; round < 3; ++round) {
            run(alone, false);
            run(beside, true);
        }
        stop = true;
        for (auto &t : writers)
            t.join();

        const double aloneRate = alone.writes * 1000.0 / alone.ms;
        const double besideRate = beside.writes * 1000.0 / beside.ms;
        // Each write changes 2 KB: a -wal that checkpoints never reset would hold at least that
        // much of every write made beside the readers.
        const qint64 changed = beside.writes * 2000;
        qInfo("writes %.0f/s alone (-wal at most %.1f MiB), %.0f/s beside trickling readers (-wal at most %.1f MiB, "
              "%.1f MB changed, reset in %d of 3 phases, the longest %lld ms): ratio %.2f",
              aloneRate, alone.largestWal / double(MiB), besideRate, beside.largestWal / double(MiB), changed / 1e6,
              beside.resetIn, beside.longest, besideRate / aloneRate);
        QCOMPARE(failures.load(), qint64(0));
        QVERIFY(beside.writes > 0);
        QVERIFY2(beside.resetIn == 3, "the -wal was not reset within 20 s while trickling readers were there");
        // It grows only by what is written while a reader's statement runs; 8 MiB of room for
        // a busy machine, where one runs longer.
        QVERIFY2(beside.largestWal - alone.largestWal <= qMax(8 * MiB, changed / 2),
                 "the -wal grew with what was written beside the readers");
        QVERIFY2(besideRate >= 0.5 * aloneRate, "writes beside trickling readers fell below half their speed alone");
        QVERIFY(host.isRunning());
    }
};

QTEST_GUILESS_MAIN(tst_SlowPeers)
#include "tst_slowpeers.moc"

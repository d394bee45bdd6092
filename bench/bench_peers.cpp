// Slow readers and the data server: the QVServer program of this build in a process of its own
// (bench::ServerProcess) under QV_SERVER_MEMORY_MB=256, where the docs allow its resident memory
// the ceiling plus 96 MiB (352 MiB). Memory is the server's resident memory (VmRSS, and its peak
// VmHWM, of its process); the kernel's socket buffers are not part of it.
//   1. Idle sessions: resident memory per session that said hello and waits.
//   2. Unread answers: N sessions each send one query of about 200 bytes whose answer is about
//      40 MiB (a recursive WITH building 40,000 rows of 1 KiB) and read nothing; resident memory
//      once the server has settled, and its peak, per unread answer; then every answer is read
//      and checked whole.
//   3. Trickling readers: 4 writers update rows of 2 KB, alone and then beside readers that each
//      start a long query (every row of the table written, about 40 MB) and take 64 bytes of it
//      every 20 s, a new one every 30 s: the -wal's largest size and the write rate beside the
//      rate alone.
// bench_peers [--idle 64,256] [--answers 16,64,128] [--alone SECONDS] [--trickle SECONDS]; 0 leaves a part out.

#include "bench/BenchTiming.h"
#include "bench/ServerProcess.h"
#include "common/data/Database.h"
#include "common/data/LinkClient.h"
#include "tests/support/LinkFrames.h"
#include "tests/support/ProcessStatus.h"
#include "tests/support/SlowPeer.h"
#include "qvsettings.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QRandomGenerator>
#include <QTextStream>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include <sys/stat.h>

using namespace qv;
using test::processStatusBytes;
using test::SlowPeer;

namespace {

constexpr qint64 MiB = 1024 * 1024;
constexpr int CeilingMiB = 256;
constexpr int AllowanceMiB = 96; // docs/link.md

const QString FortyMiB = QStringLiteral(
    "WITH RECURSIVE t(k, s) AS (SELECT 0, 'x' UNION ALL SELECT k + 1, s || s FROM t WHERE k < 10), "
    "c(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM c WHERE n < 40000) SELECT n, s FROM c, t WHERE k = 10");
constexpr qint64 FortyMiBRows = 40000;

// The log table holds the rows the writers change and the readers list.
constexpr int TableRows = 20000;
const QString Update = QStringLiteral("UPDATE CZYGGL_CaoZuoYuanGongCaoZuoJiLu_SJB SET C_CaoZuoQingKuang = ? WHERE ID = ?");
const QString EveryRow = QStringLiteral("SELECT ID, C_CaoZuoQingKuang FROM CZYGGL_CaoZuoYuanGongCaoZuoJiLu_SJB");

QString mib(qint64 bytes) { return QString::number(double(bytes) / MiB, 'f', 1); }

QList<int> numbers(const QStringList &args, const QString &option, const QList<int> &defaults)
{
    const qsizetype at = args.indexOf(option);
    if (at < 0 || at + 1 >= args.size())
        return defaults;
    QList<int> list;
    for (const QString &n : args.at(at + 1).split(QLatin1Char(',')))
        list << n.toInt();
    return list;
}

// The server under the ceiling of this bench, with rows of 2 KB in its log table.
std::unique_ptr<bench::ServerProcess> startServer()
{
    qputenv("QV_SERVER_MEMORY_MB", QByteArray::number(CeilingMiB));
    return std::make_unique<bench::ServerProcess>([](const QString &adata) {
        Database db = Database::open(adata, QString::fromUtf8(settings::AdataPassword));
        Transaction tx(db);
        const QString text(2000, QLatin1Char('r'));
        for (int i = 0; i < TableRows; ++i)
            db.exec(QStringLiteral("INSERT INTO CZYGGL_CaoZuoYuanGongCaoZuoJiLu_SJB (C_YuanGongID, C_CaoZuoQingKuang, C_BeiZhu) "
                                   "VALUES ('1001', ?, 'bench')"),
                    QVariantList{text});
        tx.commit();
    });
}

void idleSessions(QTextStream &out, const QList<int> &counts)
{
    for (int count : counts) {
        if (count <= 0)
            continue;
        auto server = startServer();
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        const qint64 before = processStatusBytes(server->pid(), "VmRSS:");
        std::vector<std::unique_ptr<SlowPeer>> peers;
        for (int i = 0; i < count; ++i) {
            peers.push_back(std::make_unique<SlowPeer>(server->port().toUShort()));
            if (!peers.back()->isReady())
                qFatal("session %d was not served", i);
        }
        test::waitUntilQuiet(server->pid(), 120000);
        const qint64 after = processStatusBytes(server->pid(), "VmRSS:");
        out << count << " idle sessions: resident " << mib(before) << " MiB before, " << mib(after) << " MiB with them; "
            << QString::number(double(after - before) / count / 1024, 'f', 0) << " KiB per idle session\n";
        out.flush();
    }
}

void unreadAnswers(QTextStream &out, const QList<int> &counts)
{
    for (int count : counts) {
        if (count <= 0)
            continue;
        auto server = startServer();
        LinkClient warm(server->host(), server->port());
        test::operatorCount(warm);
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        const qint64 idle = processStatusBytes(server->pid(), "VmRSS:");
        std::vector<std::unique_ptr<SlowPeer>> peers;
        QElapsedTimer clock;
        clock.start();
        for (int i = 0; i < count; ++i) {
            peers.push_back(std::make_unique<SlowPeer>(server->port().toUShort()));
            if (!peers.back()->isReady() || !peers.back()->send(test::queryMap(FortyMiB)))
                qFatal("session %d was not served", i);
        }
        test::waitUntilQuiet(server->pid(), 120000);
        const double settledSeconds = clock.elapsed() / 1000.0;
        const qint64 waiting = processStatusBytes(server->pid(), "VmRSS:");
        // Another client is served meanwhile.
        clock.restart();
        const qint64 operators = test::operatorCount(warm);
        const double servedMs = clock.elapsed();
        // Every answer read whole, all at once.
        std::atomic<int> whole{0};
        clock.restart();
        {
            std::vector<std::thread> readers;
            for (auto &peer : peers)
                readers.emplace_back([&whole, p = peer.get()] {
                    qint64 sum = 0;
                    const SlowPeer::Answer answer = p->readAnswer(600000, [&sum](const QCborArray &row) {
                        sum += row.at(0).toInteger();
                        return row.at(1).toString().size() == 1024;
                    });
                    if (answer.complete && answer.error.isEmpty() && answer.rows == FortyMiBRows && answer.badRows == 0
                        && sum == FortyMiBRows * (FortyMiBRows + 1) / 2)
                        ++whole;
                });
            for (auto &t : readers)
                t.join();
        }
        const double readSeconds = clock.elapsed() / 1000.0;
        const qint64 peak = processStatusBytes(server->pid(), "VmHWM:");
        const qint64 after = processStatusBytes(server->pid(), "VmRSS:");
        out << count << " sessions with an unread 40 MiB answer each: resident " << mib(idle) << " MiB idle, " << mib(waiting)
            << " MiB while they wait (settled after " << QString::number(settledSeconds, 'f', 1) << " s), peak "
            << mib(peak) << " MiB, " << mib(after) << " MiB once read; "
            << mib((waiting - idle) / count) << " MiB per unread answer; another client served in "
            << QString::number(servedMs, 'f', 0) << " ms (" << operators << " operators); " << whole << " of " << count
            << " answers whole, read in " << QString::number(readSeconds, 'f', 1) << " s";
        if (count == 64)
            out << "; check: peak <= " << CeilingMiB + AllowanceMiB << " MiB: " << (peak <= (CeilingMiB + AllowanceMiB) * MiB ? "yes" : "NO");
        out << "\n";
        out.flush();
    }
}

qint64 fileSize(const QByteArray &path)
{
    struct stat st{};
    return ::stat(path.constData(), &st) == 0 ? qint64(st.st_size) : 0;
}

// 4 writers for the time given, with trickling readers or without: writes per second and the
// -wal's largest size; every 10 s a line of the -wal's size.
struct WritePhase {
    double perSecond = 0;
    qint64 largestWal = 0;
    qint64 failed = 0;
    int readers = 0;
};

WritePhase writers(QTextStream &out, bench::ServerProcess &server, int seconds, bool trickle)
{
    const QByteArray wal = QFile::encodeName(server.databasePath() + QStringLiteral("-wal"));
    std::atomic<bool> stop{false};
    std::atomic<qint64> done{0}, failed{0};
    std::vector<std::thread> threads;
    for (int w = 0; w < 4; ++w)
        threads.emplace_back([&, w] {
            LinkClient link(server.host(), server.port());
            QRandomGenerator random(quint32(w + 1));
            while (!stop) {
                const QString text(2000, QChar(u'a' + random.bounded(26)));
                try {
                    link.exec(QStringLiteral("GOSQL"), Update, QVariantList{text, 1 + random.bounded(TableRows)});
                    ++done;
                } catch (const LinkError &) {
                    ++failed;
                }
            }
        });
    WritePhase phase;
    std::vector<std::unique_ptr<SlowPeer>> readers;
    QElapsedTimer clock;
    clock.start();
    qint64 nextReader = 0, nextLine = 10000;
    std::vector<qint64> nextTake;
    while (clock.elapsed() < seconds * 1000) {
        const qint64 now = clock.elapsed();
        if (trickle && now >= nextReader) {
            readers.push_back(std::make_unique<SlowPeer>(server.port().toUShort()));
            readers.back()->send(test::queryMap(EveryRow));
            nextTake.push_back(now + 20000);
            nextReader += 30000;
        }
        for (size_t r = 0; r < readers.size(); ++r)
            if (now >= nextTake[r]) {
                readers[r]->take(64, 0);
                nextTake[r] += 20000;
            }
        phase.largestWal = qMax(phase.largestWal, fileSize(wal));
        if (now >= nextLine) {
            out << "  " << now / 1000 << " s: -wal " << mib(fileSize(wal)) << " MiB, " << done.load() << " writes\n";
            out.flush();
            nextLine += 10000;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    const qint64 writes = done.load();
    const double elapsed = clock.elapsed() / 1000.0;
    stop = true;
    for (auto &t : threads)
        t.join();
    phase.perSecond = double(writes) / elapsed;
    phase.failed = failed;
    phase.readers = int(readers.size());
    return phase;
}

void trickling(QTextStream &out, int aloneSeconds, int trickleSeconds)
{
    if (aloneSeconds <= 0 || trickleSeconds <= 0)
        return;
    auto server = startServer();
    out << "4 writers alone, " << aloneSeconds << " s:\n";
    const WritePhase alone = writers(out, *server, aloneSeconds, false);
    out << "4 writers beside trickling readers, " << trickleSeconds << " s:\n";
    const WritePhase beside = writers(out, *server, trickleSeconds, true);
    out << "writes: " << QString::number(alone.perSecond, 'f', 0) << "/s alone (-wal at most " << mib(alone.largestWal)
        << " MiB), " << QString::number(beside.perSecond, 'f', 0) << "/s beside " << beside.readers
        << " trickling readers (-wal at most " << mib(beside.largestWal) << " MiB); ratio "
        << QString::number(beside.perSecond / alone.perSecond, 'f', 2) << " (goal >= 0.5); failed writes "
        << alone.failed + beside.failed << "; check: -wal <= 64 MiB: " << (beside.largestWal <= 64 * MiB ? "yes" : "NO")
        << "\n";
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QTextStream out(stdout);
    const QStringList args = app.arguments();
    out << "QV_SERVER_MEMORY_MB=" << CeilingMiB << ": resident memory allowed " << CeilingMiB + AllowanceMiB << " MiB\n";
    idleSessions(out, numbers(args, QStringLiteral("--idle"), {64, 256}));
    unreadAnswers(out, numbers(args, QStringLiteral("--answers"), {16, 64, 128}));
    trickling(out, numbers(args, QStringLiteral("--alone"), {20}).value(0),
              numbers(args, QStringLiteral("--trickle"), {90}).value(0));
    return 0;
}

// Data-service link against the database itself.
//   1. A 10,000-row customer list fetched through the data server on loopback, against the same
//      select run in-process on the SQLCipher file (target: ratio at most 1.5).
//   2. Queries per second with 1, 8 and 32 concurrent sessions.
//   3. New sessions per second (connect, hello, first query), with the database key derived at
//      every session against derived once per process.

#include "common/ClientDataSet.h"
#include "common/Database.h"
#include "tests/support/TestServer.h"
#include "qvsettings.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTextStream>

#include <algorithm>
#include <atomic>
#include <thread>
#include <vector>

using namespace qv;

namespace {

const QString ListSelect = QStringLiteral(
    "SELECT ID, C_BianHaoID, C_KeHuMingCheng, C_ZhulianXiRen, I_DianHua, I_ChuanZhen, I_ShouJi, I_QQ, I_MSN, "
    "C_Email, C_YouZhengBianMa, C_XiangXiDiZhi, D_ChuangJianRiQi, C_BeiZhu, C_QuYuID, C_LeiBieID, I_KMJF, I_YCJE "
    "FROM KHZL_KeHuZiLiaoXiangXi_SJB ORDER BY ID");

void fillCustomers(const QString &path, int count)
{
    Database db = Database::open(path, QString::fromUtf8(settings::AdataPassword));
    Transaction tx(db);
    for (int i = 0; i < count; ++i) {
        const QString n = QString::number(i);
        db.exec(QStringLiteral("INSERT INTO KHZL_KeHuZiLiaoXiangXi_SJB (C_BianHaoID, C_KeHuMingCheng, C_ZhulianXiRen, "
                               "I_DianHua, I_ChuanZhen, I_ShouJi, I_QQ, I_MSN, C_Email, C_YouZhengBianMa, C_XiangXiDiZhi, "
                               "D_ChuangJianRiQi, C_BeiZhu, C_QuYuID, C_LeiBieID, I_KMJF, I_YCJE) "
                               "VALUES (?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?)"),
                QVariantList{QStringLiteral("KH2026%1").arg(i, 8, 10, QLatin1Char('0')),
                             QStringLiteral("上海第%1号贸易有限公司").arg(n), QStringLiteral("王先生"),
                             QStringLiteral("021%1").arg(50000000 + i), QStringLiteral("021%1").arg(60000000 + i),
                             QStringLiteral("138%1").arg(10000000 + i), n, QStringLiteral("user%1@msn.example").arg(n),
                             QStringLiteral("c%1@mail.example").arg(n), QStringLiteral("200000"),
                             QStringLiteral("上海市浦东新区世纪大道%1号").arg(n), QStringLiteral("2026-12-14"),
                             QStringLiteral("重点客户"), QStringLiteral("3"), QStringLiteral("2"), n,
                             QStringLiteral("100.00")});
    }
    tx.commit();
}

// Best of several runs, in milliseconds.
template <typename F>
double bestOf(int runs, F &&work)
{
    double best = 1e18;
    for (int i = 0; i < runs; ++i) {
        QElapsedTimer t;
        t.start();
        work();
        best = std::min(best, t.nsecsElapsed() / 1e6);
    }
    return best;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QTextStream out(stdout);
    constexpr int Rows = 10000;

    test::TestServer server;
    fillCustomers(server.databasePath(), Rows);

    Database direct = Database::open(server.databasePath(), QString::fromUtf8(settings::AdataPassword));
    LinkClient link(server.host(), server.portText());
    ClientDataSet ds(link);

    int directRows = 0, linkRows = 0;
    direct.query(ListSelect); // warm both caches
    ds.open(ListSelect);
    const double directMs = bestOf(7, [&] { directRows = int(direct.query(ListSelect).rows.size()); });
    const double linkMs = bestOf(7, [&] { ds.open(ListSelect); linkRows = ds.recordCount(); });
    out << "customer list of " << directRows << " rows: in-process " << QString::number(directMs, 'f', 1)
        << " ms, through QVServer " << QString::number(linkMs, 'f', 1) << " ms (" << linkRows << " rows)\n";
    out << "ratio link/in-process: " << QString::number(linkMs / directMs, 'f', 2) << " (target <= 1.5)\n";

    const QString lookup = QStringLiteral("SELECT * FROM KHZL_KeHuZiLiaoXiangXi_SJB WHERE C_BianHaoID = ?");
    double single = 0;
    for (int sessions : {1, 8, 32}) {
        constexpr int Seconds = 2;
        std::atomic<long> done{0};
        std::atomic<bool> stop{false};
        std::vector<std::thread> workers;
        for (int s = 0; s < sessions; ++s) {
            workers.emplace_back([&, s] {
                LinkClient own(server.host(), server.portText());
                ClientDataSet q(own);
                int i = s;
                while (!stop.load()) {
                    q.open(lookup, QVariantList{QStringLiteral("KH2026%1").arg((i++ * 7919) % Rows, 8, 10, QLatin1Char('0'))});
                    ++done;
                }
            });
        }
        std::this_thread::sleep_for(std::chrono::seconds(Seconds));
        stop = true;
        for (auto &w : workers)
            w.join();
        const double qps = double(done.load()) / Seconds;
        if (sessions == 1)
            single = qps;
        out << sessions << " session(s): " << QString::number(qps, 'f', 0) << " queries/s (ratio to 1 session: "
            << QString::number(qps / single, 'f', 2) << ")\n";
    }

    // New sessions: each one connects, says hello and runs its first query on a connection of
    // its own to the database file.
    auto newSessions = [&](bool reuse) {
        Database::setKeyReuse(reuse);
        constexpr int Count = 60;
        QElapsedTimer t;
        t.start();
        for (int i = 0; i < Count; ++i) {
            LinkClient fresh(server.host(), server.portText());
            ClientDataSet first(fresh);
            first.open(QStringLiteral("SELECT count(*) FROM CZYGGL_CaoZuoYuanGong_SJB"));
        }
        return Count / (t.nsecsElapsed() / 1e9);
    };
    const double derivedEach = newSessions(false);
    const double derivedOnce = newSessions(true);
    out << "new sessions (hello + first query): key derived by each session " << QString::number(derivedEach, 'f', 0)
        << "/s (" << QString::number(1000.0 / derivedEach, 'f', 1) << " ms each), key derived once per process "
        << QString::number(derivedOnce, 'f', 0) << "/s (" << QString::number(1000.0 / derivedOnce, 'f', 1)
        << " ms each); ratio " << QString::number(derivedOnce / derivedEach, 'f', 1) << "\n";
    return 0;
}

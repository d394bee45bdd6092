// The incoming-call screen with 10,000 customers, 10,000 affairs and 50,000 call records:
// the time from a caller number to the filled screen (lookup, both lists, the widgets
// updated, and once more with a repaint) against the bare statements it runs over the same
// connections. Prints the ratios: the screen adds little to the queries themselves.

#include "client/comms/TTXPT_LDDP.h"
#include "common/rules/CallRecords.h"
#include "common/rules/CustomerQuery.h"
#include "common/data/Database.h"
#include "common/data/LinkClient.h"
#include "common/rules/TextSearch.h"
#include "tests/support/TestServer.h"
#include "qvsettings.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QTextStream>

using namespace qv;

namespace {

constexpr int Customers = 10000;
constexpr int Affairs = 10000;
constexpr int Calls = 50000;
constexpr int Callers = 2000; // numbers that have customers, affairs and calls
constexpr int Rounds = 200;

// The number wraps at Callers: i % 2000 is zero-padded to 8 digits after "021", so phone(2345)
// gives "02100000345" and phone(2000) equals phone(0). Only 2,000 distinct caller numbers ever
// exist.
QString phone(int i) { return QStringLiteral("021%1").arg(i % Callers, 8, 10, QLatin1Char('0')); }

void fill(const test::TestServer &server)
{
    Database adata = Database::open(QDir(server.dir()).filePath(QStringLiteral("Data/Adata.db")),
                                    QString::fromUtf8(settings::AdataPassword));
    {
        Transaction tx(adata);
        // Only customers below Callers get phone(i) as their telephone, so each caller number
        // matches exactly one customer. The others get "0571…" numbers that phone() never
        // produces.
        for (int i = 0; i < Customers; ++i)
            adata.exec(QStringLiteral("INSERT INTO KHZL_KeHuZiLiaoXiangXi_SJB (C_BianHaoID, C_KeHuMingCheng, "
                                      "C_ZhulianXiRen, I_DianHua, I_ShouJi, C_YouZhengBianMa, C_XiangXiDiZhi) "
                                      "VALUES (?, ?, '联系人', ?, ?, '200000', '上海市')"),
                       QVariantList{QStringLiteral("KHB%1").arg(i), QStringLiteral("客户%1").arg(i),
                                    i < Callers ? phone(i) : QStringLiteral("0571%1").arg(i),
                                    QStringLiteral("139%1").arg(i, 8, 10, QLatin1Char('0'))});
        // C_SWFS takes phone(i), so each of the 2,000 numbers collects 10,000 / 2,000 = 5 affairs.
        for (int i = 0; i < Affairs; ++i)
            adata.exec(QStringLiteral("INSERT INTO SWGL_GongSiShiWuXiangXi_SJB (C_SWBH, C_SWLB, C_ZYDJ, C_KHID, C_SWMC, "
                                      "C_SWFS, C_SY, C_ZY, T_FSSJ, C_CLQK, D_CJRQ) VALUES (?, '客户约定', '普通事务', ?, "
                                      "'客户', ?, '回访', '摘要', '2026-12-14 10:00:00', '等待处理', '2026-12-10')"),
                       QVariantList{QStringLiteral("GSB%1").arg(i), QString::number(i % Callers + 1), phone(i)});
        // All customer and affair inserts share this one transaction, committed before the Bdata
        // file is opened and filled.
        tx.commit();
    }
    // Call records live in a separate file, Bdata, opened here with its own password.
    Database bdata = Database::open(QDir(server.dir()).filePath(QStringLiteral("Data/Bdata.db")),
                                    QString::fromUtf8(settings::BdataPassword));
    Transaction tx(bdata);
    CallRecordStore store(bdata);
    // With 50,000 records over 2,000 numbers, each caller number gets 25 call records.
    for (int i = 0; i < Calls; ++i) {
        CallRecord r;
        r.C_LDBM = QStringLiteral("来电%1").arg(i);
        r.I_LDHM = phone(i);
        r.T_LDSJ = QStringLiteral("2026年12月14日 10点15分");
        r.D_FSRQ = QStringLiteral("2026-12-14");
        r.C_CLQK = QStringLiteral("拨入");
        r.C_CLFS = QStringLiteral("0");
        store.insert(r);
    }
    tx.commit();
}

} // namespace

int main(int argc, char **argv)
{
    // The offscreen platform is set only when none is given, so the bench runs without a display
    // but keeps an explicit choice.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // The offscreen platform warns at every raise; the printing would be timed with the screen.
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &) {});
    QTextStream out(stdout);
    test::TestServer server;
    fill(server);
    Database bdata = Database::open(QDir(server.dir()).filePath(QStringLiteral("Data/Bdata.db")),
                                    QString::fromUtf8(settings::BdataPassword));

    // The screen, as a caller number pops it up while it is open.
    TTXPT_LDDP screen(&bdata);
    screen.IP = server.host();
    screen.Port = server.portText();
    screen.Var_CaoZuoYuanID = QString::fromUtf8(settings::SuperAdminId);
    // The login and a first caller come before any timing, so the screen's first showing and its
    // first lists fall outside the timed rounds.
    screen.takeLogin(LoginContext{server.host(), server.portText(), screen.Var_CaoZuoYuanID, QString()});
    screen.takeCaller(phone(0));
    screen.show();
    QCoreApplication::processEvents();
    // Accumulates across both runs (400 rounds), which is why the printout divides it by Rounds
    // and by 2.
    int listed = 0;
    // With `paint`, each round also lets the screen repaint, as a user would see it.
    auto run = [&](bool paint) {
        QElapsedTimer t;
        t.start();
        for (int i = 0; i < Rounds; ++i) {
            // i * 7 for i in 0..199 gives 0, 7, …, 1393, all below Callers. Each round therefore
            // shows a different number with a customer, 5 affairs and 25 calls.
            screen.takeCaller(phone(i * 7));
            screen.show();
            if (paint)
                QCoreApplication::processEvents();
            // Reads the screen's lists after each fill. If every fill worked, each round adds 25 +
            // 5 = 30.
            listed += screen.work().calls().count() + screen.work().affairs().count();
        }
        // Nanoseconds to milliseconds (÷ 1e6), then per round (÷ 200).
        return double(t.nsecsElapsed()) / 1e6 / Rounds;
    };
    const double workMs = run(false);
    const double paintedMs = run(true);

    // The bare statements: the lookup, the affair list and the call list.
    LinkClient link(server.host(), server.portText());
    // The lookup's WHERE clause and its parameters come from TextSearch. The number of those
    // parameters isn't fixed here, so the timed loop sizes its list from any.params.
    const SqlCondition any = TextSearch::exact(CustomerQuery::exactFields(), phone(0));
    const QString lookup =
        QStringLiteral("SELECT ID, C_BianHaoID, C_LeiBieID, C_KeHuMingCheng, C_ZhulianXiRen, I_DianHua, I_ChuanZhen, "
                       "I_ShouJi, I_QQ, C_XiangXiDiZhi, V_XiangPian FROM KHZL_KeHuZiLiaoXiangXi_SJB WHERE %1 ORDER BY "
                       "CASE WHEN TRIM(IFNULL(I_DianHua,'')) = ? OR TRIM(IFNULL(I_ChuanZhen,'')) = ? OR "
                       "TRIM(IFNULL(I_ShouJi,'')) = ? THEN 0 ELSE 1 END, ID LIMIT 1")
            .arg(any.sql);
    const QString affairs = QStringLiteral("SELECT ID, C_SWBH, C_SWLB, C_ZYDJ, C_SWMC, C_SWFS, C_SY, C_ZY, T_FSSJ, C_CLQK, "
                                           "D_CJRQ FROM SWGL_GongSiShiWuXiangXi_SJB WHERE C_SWFS = ? ORDER BY ID");
    const QString calls = QStringLiteral("SELECT ID, I_LDHM, T_LDSJ, C_ZY, C_CLQK, C_CLFS FROM "
                                         "DHPT_KehuLaiDianXiangXi_SJB WHERE I_LDHM = ? ORDER BY ID");
    // One untimed lookup before the clock starts, so the link's first query is not counted.
    link.query(QStringLiteral("SQL"), lookup, any.params + QVariantList{phone(0), phone(0), phone(0)});
    int bareListed = 0;
    QElapsedTimer t;
    t.start();
    for (int i = 0; i < Rounds; ++i) {
        const QString number = phone(i * 7);
        QVariantList params;
        // Every placeholder takes the same number: those of the search condition plus the three in
        // the ORDER BY CASE.
        for (int k = 0; k < any.params.size() + 3; ++k)
            params << number;
        link.query(QStringLiteral("SQL"), lookup, params);
        // Affairs go through the link with "GOSQL", while calls are read straight from the local
        // Bdata connection. The lookup's row is not counted, so bareListed should match the
        // screen's 30 per round.
        bareListed += link.query(QStringLiteral("GOSQL"), affairs, QVariantList{number}).rows.size();
        bareListed += bdata.query(calls, QVariantList{number}).rows.size();
    }
    const double bareMs = double(t.nsecsElapsed()) / 1e6 / Rounds;

    out << "customers " << Customers << ", affairs " << Affairs << ", call records " << Calls << Qt::endl;
    // The screen's total is halved because it spans two runs. The bare total covers one run, so
    // equal figures mean both saw the same rows.
    out << "rows listed per caller: screen " << double(listed) / Rounds / 2 << ", bare " << double(bareListed) / Rounds
        << Qt::endl;
    out << "caller number to filled screen:  " << QString::number(workMs, 'f', 2) << " ms" << Qt::endl;
    out << "the same, repainted:             " << QString::number(paintedMs, 'f', 2) << " ms" << Qt::endl;
    out << "bare statements:                 " << QString::number(bareMs, 'f', 2) << " ms" << Qt::endl;
    // A ratio above 1 means the screen costs more than its statements. The targets are only
    // printed, never checked, and the exit code stays 0.
    out << "ratio (filled screen / bare): " << QString::number(workMs / bareMs, 'f', 2) << " (target below 1.2)"
        << Qt::endl;
    out << "ratio (repainted / bare):     " << QString::number(paintedMs / bareMs, 'f', 2) << " (target below 2)"
        << Qt::endl;
    return 0;
}

// The master list against a bare QTableWidget: 10,000 customer rows fetched through the data
// server, then shown. Both start from the same open client dataset; medians of 7 runs.

#include "bench/BenchTiming.h"
#include "common/ClientDataSet.h"
#include "common/Database.h"
#include "common/MasterList.h"
#include "common/MasterListView.h"
#include "tests/support/TestServer.h"
#include "qvsettings.h"

#include <QApplication>
#include <QTableWidget>
#include <QTextStream>

using namespace qv;
using bench::medianOf;

int main(int argc, char *argv[])
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QTextStream out(stdout);
    constexpr int Rows = 10000;
    const QStringList fields{QStringLiteral("C_BianHaoID"), QStringLiteral("C_KeHuMingCheng"), QStringLiteral("I_DianHua"),
                             QStringLiteral("I_ShouJi"), QStringLiteral("C_Email"), QStringLiteral("C_XiangXiDiZhi"),
                             QStringLiteral("D_ChuangJianRiQi"), QStringLiteral("C_BeiZhu")};

    test::TestServer server;
    {
        Database db = Database::open(server.databasePath(), QString::fromUtf8(settings::AdataPassword));
        Transaction tx(db);
        for (int i = 0; i < Rows; ++i)
            db.exec(QStringLiteral("INSERT INTO KHZL_KeHuZiLiaoXiangXi_SJB (C_BianHaoID, C_KeHuMingCheng, I_DianHua, I_ShouJi, "
                                   "C_Email, C_XiangXiDiZhi, D_ChuangJianRiQi, C_BeiZhu) VALUES (?,?,?,?,?,?,?,?)"),
                    QVariantList{QStringLiteral("KH2026%1").arg(i, 8, 10, QLatin1Char('0')),
                                 QStringLiteral("上海第%1号贸易有限公司").arg(i), QStringLiteral("021%1").arg(50000000 + i),
                                 QStringLiteral("138%1").arg(10000000 + i), QStringLiteral("c%1@mail.example").arg(i),
                                 QStringLiteral("上海市浦东新区世纪大道%1号").arg(i), QStringLiteral("2026-12-14"),
                                 QStringLiteral("重点客户")});
        tx.commit();
    }
    LinkClient link(server.host(), server.portText());
    ClientDataSet ds(link);
    ds.open(QStringLiteral("SELECT ID, %1 FROM KHZL_KeHuZiLiaoXiangXi_SJB ORDER BY ID").arg(fields.join(QStringLiteral(", "))));

    MasterListView view;
    view.resize(1200, 600);
    view.show();
    const double listMs = medianOf(7, [&] {
        view.model()->fill(ds, fields);
        QCoreApplication::processEvents();
    });

    QTableWidget table;
    table.resize(1200, 600);
    table.show();
    const double tableMs = medianOf(7, [&] {
        table.clear();
        table.setColumnCount(int(fields.size()) + 1);
        table.setRowCount(ds.recordCount());
        for (int r = 0; r < ds.recordCount(); ++r) {
            table.setItem(r, 0, new QTableWidgetItem(ds.field(r, QStringLiteral("ID")).asString()));
            for (int c = 0; c < fields.size(); ++c)
                table.setItem(r, c + 1, new QTableWidgetItem(ds.field(r, fields.at(c)).asString()));
        }
        QCoreApplication::processEvents();
    });
    out << ds.recordCount() << " rows shown: master list " << QString::number(listMs, 'f', 1) << " ms, bare QTableWidget "
        << QString::number(tableMs, 'f', 1) << " ms; ratio " << QString::number(listMs / tableMs, 'f', 2)
        << " (goal < 1)\n";
    return 0;
}

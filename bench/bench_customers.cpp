// The customers window over 10,000 and 100,000 customers, 30 % of them with a 100 KB photo:
//   1. window open to first paint;
//   2. master-list fill and paint against a bare QTableWidget fill of the same strings
//      (target: ratio at most 1.5; medians and ranges of 5 runs);
//   3. a contains-search and a category filter through the data server.
// The list never fetches photos, so their size must not show in these times.
//
//   build/bench/bench_customers [count ...]      (default: 10000 100000)

#include "bench/BenchTiming.h"
#include "client/records/TKHZL_KHZLGL.h"
#include "common/data/ClientDataSet.h"
#include "common/widgets/CodeTreeView.h"
#include "common/rules/CustomerQuery.h"
#include "common/data/Database.h"
#include "common/rules/MasterList.h"
#include "common/widgets/MasterListView.h"
#include "common/widgets/Prompter.h"
#include "qvsettings.h"
#include "tests/support/TestServer.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTableWidget>
#include <QTextStream>
#include <QTreeWidget>

#include <algorithm>

using namespace qv;
using bench::bestOf;

namespace {

// Binds 18 values per row; the region id cycles through 1..18 and the category id through 1..9 (i
// = 20 gets 3 and 3), and i % 10 < 3 gives three rows in ten the photo blob while the rest get
// NULL.
void fillCustomers(const QString &path, int count)
{
    Database db = Database::open(path, QString::fromUtf8(settings::AdataPassword));
    Transaction tx(db);
    // One 100 KiB buffer, built once and bound for every row that gets a photo.
    const QByteArray photo(100 * 1024, '\x5a');
    for (int i = 0; i < count; ++i) {
        const QString n = QString::number(i);
        db.exec(QStringLiteral("INSERT INTO KHZL_KeHuZiLiaoXiangXi_SJB (C_BianHaoID, C_KeHuMingCheng, C_ZhulianXiRen, "
                               "I_DianHua, I_ChuanZhen, I_ShouJi, I_QQ, I_MSN, C_Email, C_YouZhengBianMa, C_XiangXiDiZhi, "
                               "D_ChuangJianRiQi, C_BeiZhu, C_QuYuID, C_LeiBieID, I_KMJF, I_YCJE, V_XiangPian) "
                               "VALUES (?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?)"),
                QVariantList{QStringLiteral("KH2026%1").arg(i, 8, 10, QLatin1Char('0')),
                             QStringLiteral("上海第%1号贸易有限公司").arg(n), QStringLiteral("王先生"),
                             QStringLiteral("021%1").arg(50000000 + i), QStringLiteral("021%1").arg(60000000 + i),
                             QStringLiteral("138%1").arg(10000000 + i), n, QStringLiteral("user%1@msn.example").arg(n),
                             QStringLiteral("c%1@mail.example").arg(n), QStringLiteral("200000"),
                             QStringLiteral("上海市浦东新区世纪大道%1号").arg(n), QStringLiteral("2026-12-14"),
                             QStringLiteral("重点客户"), QString::number(1 + i % 18), QString::number(1 + i % 9), n,
                             QStringLiteral("100.00"), i % 10 < 3 ? QVariant(photo) : QVariant()});
    }
    tx.commit();
}

// Each count gets a fresh server and database, so runs for different counts share no rows; the
// three measures then run one after another on that server.
void run(int count, QTextStream &out)
{
    test::TestServer server;
    fillCustomers(server.databasePath(), count);
    LinkClient link(server.host(), server.portText());
    LoginContext login{server.host(), server.portText(), QString::fromUtf8(settings::SuperAdminId), QString()};

    // 1. Window open to first paint (trees, all customers, the panes).
    double openMs = 0;
    {
        QElapsedTimer t;
        t.start();
        TKHZL_KHZLGL window(link);
        window.takeLogin(login);
        window.resize(1366, 700);
        window.show();
        // repaint paints at once instead of scheduling a paint, so the time includes the first
        // paint.
        window.repaint();
        QApplication::processEvents();
        openMs = t.nsecsElapsed() / 1e6;
    }

    // 2. The same rows into the master list and into a bare QTableWidget.
    ClientDataSet ds(link, QStringLiteral("SQL"));
    // The dataset is opened once, outside both timed runs, so each run times only copying strings
    // into its widget and painting, not the query.
    const auto all = CustomerQuery::all();
    ds.open(all.sql, all.params);
    const QStringList fields = CustomerQuery::listFields();
    MasterListView view;
    view.setHeadings(CustomerQuery::listHeadings());
    view.resize(1000, 600);
    view.show();
    // Each of the five runs refills the same model; the ratio below uses the medians.
    const bench::Runs list = bench::runsOf(5, [&] {
        view.model()->fill(ds, fields);
        view.repaint();
    });
    QTableWidget table;
    table.resize(1000, 600);
    table.show();
    const bench::Runs bare = bench::runsOf(5, [&] {
        // clearContents deletes the previous run's items but keeps the row and column counts,
        // which are then set again.
        table.clearContents();
        table.setColumnCount(fields.size() + 3);
        table.setRowCount(ds.recordCount());
        for (int r = 0; r < ds.recordCount(); ++r) {
            auto *tick = new QTableWidgetItem;
            tick->setCheckState(Qt::Unchecked);
            table.setItem(r, 0, tick);
            table.setItem(r, 1, new QTableWidgetItem(QString::number(r + 1)));
            // The same three leading columns as the list: a tick box, a row number counted from 1
            // and the ID field.
            table.setItem(r, 2, new QTableWidgetItem(ds.field(r, QStringLiteral("ID")).asString()));
            for (int c = 0; c < fields.size(); ++c)
                table.setItem(r, c + 3, new QTableWidgetItem(ds.field(r, fields.at(c)).asString()));
        }
        table.repaint();
    });

    // 3. A contains-search and a category filter, through the window's work.
    MasterListModel master, contacts, extra;
    // The search and the filter write their rows into master, which is read right after each of
    // them.
    KHZL_KHZLGL work(link, master, contacts, extra);
    work.Var_CaoZuoYuanID = login.CaoZuoYuanID;
    // bestOf keeps the fastest of three runs; found is read after the last run.
    const double searchMs = bestOf(3, [&] { work.search(QStringLiteral("第12"), false); });
    const int found = master.count();
    QTreeWidget tree;
    ClientDataSet gosql(link);
    // Builds the category tree from the server and selects its first top-level item, so the filter
    // runs on that one category.
    BuildCodeTree(gosql, CodeTable::Categories, &tree, true);
    tree.setCurrentItem(tree.topLevelItem(0));
    const double treeMs = bestOf(3, [&] { work.showCategory(tree.currentItem()); });

    out << QStringLiteral("%1 customers (30 % with a 100 KB photo)\n").arg(count);
    out << QStringLiteral("  window open to first paint: %1 ms\n").arg(openMs, 0, 'f', 1);
    out << QStringLiteral("  master list fill %1, bare QTableWidget %2, ratio %3 (target <= 1.5)\n")
               .arg(list.text(), bare.text())
               .arg(list.median / bare.median, 0, 'f', 2);
    // master.count() is read after the category runs, so the second count is the filter's listing,
    // not the search's.
    out << QStringLiteral("  contains-search: %1 ms (%2 found); category filter: %3 ms (%4 listed)\n")
               .arg(searchMs, 0, 'f', 1)
               .arg(found)
               .arg(treeMs, 0, 'f', 1)
               .arg(master.count());
    out.flush();
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    ScriptedPrompter quiet; // nothing modal in a benchmark
    QTextStream out(stdout);
    // Arguments name the customer counts (for example, "bench_customers 5000" runs 5000 only);
    // with none, it runs 10000 and then 100000.
    for (int rows : bench::countsFromArguments(argc, argv, {10000, 100000}))
        run(rows, out);
    return 0;
}

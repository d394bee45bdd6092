// The master list against a plain QTableView over a minimal model of the same rows (one that
// reads a cell from the dataset when it is painted): customer rows fetched through the data
// server, then filled and painted. Both start from the same open client dataset; medians and
// ranges of 7 runs; the memory the list keeps beside the dataset's answer, and the two together.
//
//   build/bench/bench_masterlist [rows ...]      (default: 10000 100000)

#include "bench/BenchTiming.h"
#include "common/data/ClientDataSet.h"
#include "common/data/Database.h"
#include "common/data/LinkProtocol.h"
#include "common/rules/MasterList.h"
#include "common/widgets/MasterListView.h"
#include "tests/support/TestServer.h"
#include "qvsettings.h"

#include <QAbstractTableModel>
#include <QApplication>
#include <QTableView>
#include <QTextStream>

using namespace qv;
using bench::runsOf;

namespace {

const QStringList Fields{QStringLiteral("C_BianHaoID"), QStringLiteral("C_KeHuMingCheng"), QStringLiteral("I_DianHua"),
                         QStringLiteral("I_ShouJi"), QStringLiteral("C_Email"), QStringLiteral("C_XiangXiDiZhi"),
                         QStringLiteral("D_ChuangJianRiQi"), QStringLiteral("C_BeiZhu")};

// The least a table needs: the dataset's rows, a cell made when asked.
class PlainModel : public QAbstractTableModel {
public:
    void show(const ClientDataSet *ds)
    {
        beginResetModel();
        m_ds = ds;
        endResetModel();
    }
    int rowCount(const QModelIndex &parent = {}) const override { return parent.isValid() || !m_ds ? 0 : m_ds->recordCount(); }
    int columnCount(const QModelIndex &parent = {}) const override { return parent.isValid() ? 0 : int(Fields.size()) + 1; }
    QVariant data(const QModelIndex &index, int role) const override
    {
        if (role != Qt::DisplayRole || !m_ds)
            return {};
        return m_ds->field(index.row(), index.column()).asString();
    }

private:
    const ClientDataSet *m_ds = nullptr;
};

void addCustomers(const QString &path, int rows)
{
    Database db = Database::open(path, QString::fromUtf8(settings::AdataPassword));
    Transaction tx(db);
    for (int i = 0; i < rows; ++i)
        db.exec(QStringLiteral("INSERT INTO KHZL_KeHuZiLiaoXiangXi_SJB (C_BianHaoID, C_KeHuMingCheng, I_DianHua, I_ShouJi, "
                               "C_Email, C_XiangXiDiZhi, D_ChuangJianRiQi, C_BeiZhu) VALUES (?,?,?,?,?,?,?,?)"),
                QVariantList{QStringLiteral("KH2026%1").arg(i, 8, 10, QLatin1Char('0')),
                             QStringLiteral("上海第%1号贸易有限公司").arg(i), QStringLiteral("021%1").arg(50000000 + i),
                             QStringLiteral("138%1").arg(10000000 + i), QStringLiteral("c%1@mail.example").arg(i),
                             QStringLiteral("上海市浦东新区世纪大道%1号").arg(i), QStringLiteral("2026-12-14"),
                             QStringLiteral("重点客户")});
    tx.commit();
}

// The answer's text: every value's UTF-8 bytes.
qint64 textBytes(const ClientDataSet &ds)
{
    qint64 bytes = 0;
    for (int r = 0; r < ds.recordCount(); ++r)
        for (int c = 0; c < ds.fieldNames().size(); ++c)
            bytes += ds.field(r, c).asBytes().size();
    return bytes;
}

void run(int rows, QTextStream &out)
{
    test::TestServer server;
    addCustomers(server.databasePath(), rows);
    LinkClient link(server.host(), server.portText());
    const QString select =
        QStringLiteral("SELECT ID, %1 FROM KHZL_KeHuZiLiaoXiangXi_SJB ORDER BY ID").arg(Fields.join(QStringLiteral(", ")));
    {
        // The data server runs in this process: its session reads every page once before the
        // client's memory is counted.
        ClientDataSet warm(link);
        warm.open(select);
    }
    MasterListView view;
    view.setHeadings(Fields);
    view.resize(1200, 600);
    view.show();
    QCoreApplication::processEvents();
    {
        // The first rows painted fill the process's glyph and style caches: they are the
        // program's, not the list's, and are paid before anything is counted.
        ClientDataSet few(link), none(link);
        few.open(select + QStringLiteral(" LIMIT 100"));
        view.model()->fill(few, Fields);
        view.repaint();
        none.open(select + QStringLiteral(" LIMIT 0"));
        view.model()->fill(none, Fields);
        view.repaint();
    }
    const qint64 start = bench::memoryInUse();
    ClientDataSet ds(link);
    ds.open(select);

    const qint64 before = bench::memoryInUse();
    view.model()->fill(ds, Fields);
    view.repaint();
    const qint64 after = bench::memoryInUse();
    const qint64 kept = after - before;
    const qint64 together = after - start;
    const bench::Runs list = runsOf(7, [&] {
        view.model()->fill(ds, Fields);
        view.repaint();
    });

    PlainModel model;
    QTableView table;
    table.setModel(&model);
    table.resize(1200, 600);
    table.show();
    QCoreApplication::processEvents();
    const bench::Runs plain = runsOf(7, [&] {
        model.show(nullptr);
        model.show(&ds);
        table.repaint();
    });

    const qint64 text = textBytes(ds);
    out << rows << " rows filled and painted: master list " << list.text() << ", plain QTableView " << plain.text()
        << "; ratio " << QString::number(list.median / plain.median, 'f', 2) << " (goal <= 2)\n";
    out << "  memory the list keeps beside the dataset: " << kept / 1024 << " KiB, "
        << QString::number(double(kept) / double(text), 'f', 2) << " of the answer's text (" << text / 1024 << " KiB)\n";
    out << "  the dataset and the list together: " << together / 1024 << " KiB, "
        << QString::number(double(together) / double(text), 'f', 2) << " of the answer's text (goal <= 2)\n";
    out.flush();
}

} // namespace

int main(int argc, char *argv[])
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QTextStream out(stdout);
    for (int rows : bench::countsFromArguments(argc, argv, {10000, 100000}))
        run(rows, out);
    return 0;
}

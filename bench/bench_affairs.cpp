// Company affairs.
//   1. The reminder polling an idle server once a second: CPU time of the whole process (client
//      and the in-process server) over wall time (target: under 1 % of one core). The seconds
//      are the first argument (default 120).
//   2. The affairs window listing 10,000 affairs with their colours, against filling a bare
//      QTableWidget with the same rows and colours (target: ratio at most 1.5).

#include "client/records/SWGL_GSSWGL.h"
#include "client/shell/AffairReminder.h"
#include "common/rules/AffairColours.h"
#include "common/rules/AffairRecord.h"
#include "common/data/Database.h"
#include "common/data/DateTimeText.h"
#include "common/data/LinkClient.h"
#include "common/widgets/MasterListView.h"
#include "qvsettings.h"
#include "tests/support/TestServer.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTableView>
#include <QTableWidget>
#include <QTextStream>
#include <QTimer>

#include <ctime>

using namespace qv;

namespace {

// CPU seconds the process has used on all of its threads, read from CLOCK_PROCESS_CPUTIME_ID; a
// single reading means little, so the reminder part uses the difference of two readings taken
// around the event loop.
double processCpuSeconds()
{
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

// Writes count affair rows straight into the server's database file before any client connects,
// all inside one transaction rather than one commit per insert; each row gets a 14-digit padded
// code (i = 7 gives GS00000000000007), its own company name and number, and a creation date i % 7
// days back, so the rows spread over seven dates.
void fillAffairs(const QString &path, int count)
{
    Database db = Database::open(path, QString::fromUtf8(settings::AdataPassword));
    Transaction tx(db);
    // Read once, so every row uses the same day even if the loop runs past midnight.
    const QDate today = QDate::currentDate();
    for (int i = 0; i < count; ++i) {
        db.exec(QStringLiteral("INSERT INTO SWGL_GongSiShiWuXiangXi_SJB (C_SWBH, C_SWLB, C_ZYDJ, C_SWMC, C_SWFS, C_SY, "
                               "C_ZY, T_KSSJ, T_JSSJ, T_TXSJ, T_FSSJ, C_SFTX, C_CZY, C_CLQK, D_CJRQ) "
                               "VALUES (?,?,?,?,?,?,?,?,?,?,?,?,?,?,?)"),
                QVariantList{QStringLiteral("GS%1").arg(i, 14, 10, QLatin1Char('0')), QStringLiteral("产品订购"),
                             QStringLiteral("重要事务"), QStringLiteral("上海第%1号贸易有限公司").arg(i),
                             QStringLiteral("021%1").arg(50000000 + i), QStringLiteral("新品订购"),
                             QStringLiteral("客户来电咨询新产品价格，需回电报价。"), DateTimeText::date(today),
                             DateTimeText::date(today), QStringLiteral("09:00:00"),
                             DateTimeText::date(today) + QStringLiteral(" 09:00:00"), QStringLiteral("False"),
                             QStringLiteral("1002"), QStringLiteral("等待处理"),
                             DateTimeText::date(today.addDays(-(i % 7)))});
    }
    tx.commit();
}

} // namespace

int main(int argc, char **argv)
{
    // Set before QApplication is built, because the platform is chosen when it starts; offscreen
    // lets the windows show and paint without a display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QTextStream out(stdout);
    // toInt gives 0 for text that is not a number, and the polling part then ends almost at once.
    const int seconds = argc > 1 ? QString::fromLocal8Bit(argv[1]).toInt() : 120;

    {
        // Each part sits in its own braces, so its server, link and widgets are destroyed before
        // the next part starts.
        test::TestServer server;
        LinkClient link(server.host(), server.portText());
        AffairReminder reminder(link);
        reminder.setEnabled(true);
        QTimer timer;
        timer.setInterval(1000);
        // Polls come only from this timer, one a second, which is the rate the 1 % target is
        // measured at.
        QObject::connect(&timer, &QTimer::timeout, &reminder, &AffairReminder::poll);
        timer.start();
        // Both clocks start after setup, so the server's start-up and the connection are not
        // counted.
        const double cpu0 = processCpuSeconds();
        QElapsedTimer wall;
        wall.start();
        // The quit ends app.exec after the given seconds; until then the loop runs the timer, the
        // polls and whatever the link does.
        QTimer::singleShot(seconds * 1000, &app, &QApplication::quit);
        app.exec();
        const double cpu = processCpuSeconds() - cpu0;
        // elapsed() is in milliseconds; for example, 1.2 s of CPU over 120 s of wall time prints 1
        // % of one core.
        const double elapsed = wall.elapsed() / 1000.0;
        out << "reminder: " << seconds << " s of idle polling, CPU " << cpu << " s over " << elapsed
            << " s wall = " << (100.0 * cpu / elapsed) << " % of one core (target < 1 %)\n";
        out.flush();
    }

    {
        test::TestServer server;
        const int rows = 10000;
        // The rows are written to the file directly, before the LinkClient below connects.
        fillAffairs(server.databasePath(), rows);
        LinkClient link(server.host(), server.portText());
        // The window and the bare table both use this select with the same Affair::Waiting
        // parameter, so they list the same rows.
        const QString select = Affair::listSelect(QStringLiteral("C_CLQK = ?"));

        // Warm both paths once.
        link.query(QStringLiteral("SQL"), select, QVariantList{Affair::Waiting});

        MasterListView view;
        view.setHeadings(Affair::listHeadings());
        SWGL_GSSWGL work(link, view.model());
        view.resize(1200, 600);
        view.show();
        QElapsedTimer t;
        t.start();
        // The window's time covers CL_DaKaiSQL and one processEvents, that is, the query, the list
        // fill and the pending paint.
        work.CL_DaKaiSQL();
        app.processEvents();
        const qint64 window = t.nsecsElapsed();

        QTableWidget bare;
        bare.resize(1200, 600);
        bare.show();
        t.restart();
        // The bare table's timer also includes its own query, so both sides pay for a round trip
        // to the server.
        const ResultSet result = link.query(QStringLiteral("SQL"), select, QVariantList{Affair::Waiting});
        const QStringList fields = Affair::listFields();
        const QDate today = Clock::today();
        const AffairColourBar bar;
        bare.setRowCount(0);
        // Three columns come before the fields: a tick box, a row number counted from 1 (row 0
        // shows "1") and the row's first result column.
        bare.setColumnCount(fields.size() + 3);
        bare.setRowCount(int(result.rows.size()));
        // These two positions are looked up once, but the inner loop still calls columnIndex for
        // every cell.
        const int state = result.columnIndex(QStringLiteral("C_CLQK"));
        const int created = result.columnIndex(QStringLiteral("D_CJRQ"));
        for (int r = 0; r < result.rows.size(); ++r) {
            const Row &row = result.rows[r];
            // One colour per row, worked out from its state, its creation date and today, and
            // given to each field cell; a cell gets a background only when the rule returns one.
            const AffairRowColour c = affairRowColour(bar, row[state].toString(), row[created].toString(), today);
            auto *tick = new QTableWidgetItem;
            tick->setCheckState(Qt::Unchecked);
            bare.setItem(r, 0, tick);
            bare.setItem(r, 1, new QTableWidgetItem(QString::number(r + 1)));
            bare.setItem(r, 2, new QTableWidgetItem(row[0].toString()));
            for (int f = 0; f < fields.size(); ++f) {
                auto *item = new QTableWidgetItem(row[result.columnIndex(fields[f])].toString());
                item->setForeground(c.text);
                if (c.background)
                    item->setBackground(*c.background);
                bare.setItem(r, f + 3, item);
            }
        }
        app.processEvents();
        const qint64 plain = t.nsecsElapsed();
        // The ratio divides the window's time by the bare table's; for example, 300 ms against 250
        // ms gives 1.2, inside the 1.5 target.
        out << "affairs window fill of " << work.list().count() << " coloured affairs: " << window / 1e6
            << " ms; bare QTableWidget: " << plain / 1e6 << " ms; ratio " << double(window) / double(plain)
            << " (target <= 1.5)\n";
    }
    return 0;
}

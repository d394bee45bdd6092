// Deleting ticked rows, in batches of bounded size:
//   1. The SMS log window ("短信发送管理") through the QVServer program of this build in a process
//      of its own, over N send-log rows (100,000, 170,000 and 200,000, or the counts named): all
//      rows listed and ticked, "删除" answered Yes. Printed: the delete's time and its message,
//      and another operator's one-row saves (a new customer, one apply each, on a connection and
//      thread of its own) during it: how many went through, their median and the longest, beside
//      the same saves' median on the idle server.
//   2. The call records window's delete in the workstation's Bdata.db over N call records, all
//      ticked: its time, and the telephone-box window's kind of write (one call record
//      inserted) made meanwhile on a connection of its own: the longest it waited.
//
//   build/bench/bench_deletes [rows ...]

#include "bench/BenchTiming.h"
#include "bench/ServerProcess.h"
#include "client/comms/SmsLogController.h"
#include "common/data/ClientDataSet.h"
#include "common/data/Database.h"
#include "common/data/LinkClient.h"
#include "common/rules/CallRecords.h"
#include "common/widgets/Prompter.h"
#include "tests/support/TestServer.h"
#include "qvsettings.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTextStream>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

using namespace qv;

namespace {

using Clock = std::chrono::steady_clock;

double msBetween(Clock::time_point a, Clock::time_point b)
{
    return std::chrono::duration<double, std::milli>(b - a).count();
}

// One write of the other party, from its start to its answer.
struct Write {
    Clock::time_point start, end;
    double ms() const { return msBetween(start, end); }
};

// Another party writing one row after the other on a thread of its own until stopped.
class Writer {
public:
    explicit Writer(std::function<void(int)> writeOne)
        : m_thread([this, writeOne] {
              for (int i = 0; !m_stop; ++i) {
                  Write w;
                  w.start = Clock::now();
                  writeOne(i);
                  w.end = Clock::now();
                  std::lock_guard<std::mutex> lock(m_mutex);
                  m_writes.push_back(w);
              }
          })
    {
    }
    ~Writer() { stop(); }
    void stop()
    {
        m_stop = true;
        if (m_thread.joinable())
            m_thread.join();
    }
    // The writes that were under way at some moment between from and to.
    std::vector<double> during(Clock::time_point from, Clock::time_point to)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        std::vector<double> ms;
        for (const Write &w : m_writes)
            if (w.end > from && w.start < to)
                ms.push_back(w.ms());
        std::sort(ms.begin(), ms.end());
        return ms;
    }

private:
    std::atomic<bool> m_stop{false};
    std::mutex m_mutex;
    std::vector<Write> m_writes;
    std::thread m_thread;
};

QString summary(const std::vector<double> &ms)
{
    if (ms.empty())
        return QStringLiteral("none");
    return QStringLiteral("%1, median %2 ms, longest %3 ms")
        .arg(ms.size())
        .arg(ms[ms.size() / 2], 0, 'f', 1)
        .arg(ms.back(), 0, 'f', 1);
}

void fillSmsLog(const QString &adata, int rows)
{
    Database db = Database::open(adata, QString::fromUtf8(settings::AdataPassword));
    db.exec(QStringLiteral(
                "INSERT INTO DXPT_DuanXinFaSongQingKugng_SJB (C_DXLB, C_DXNR, I_FSHM, C_FSQK, T_FSSJ, C_CZYG, D_CJRQ) "
                "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < ?) "
                "SELECT '业务通知', '尊敬的客户，您订购的第' || i || '号货品已发出，请注意查收。', "
                "'139' || substr('00000000' || i, -8), '发送成功', '2026-12-14 09:00:00', '0001', '2026-12-14' FROM n"),
            QVariantList{rows});
}

// The customer card's save of a new customer: one row, one apply.
void saveCustomer(LinkClient &link, int i)
{
    ClientDataSet ds(link, QStringLiteral("SQL"));
    ds.open(QStringLiteral("SELECT * FROM KHZL_KeHuZiLiaoXiangXi_SJB WHERE ID = -1"));
    ds.append();
    ds.setValue(QStringLiteral("C_BianHaoID"), QStringLiteral("KH-BENCH-%1-%2").arg(quintptr(&link)).arg(i));
    ds.setValue(QStringLiteral("C_KeHuMingCheng"), QStringLiteral("另一位操作员的客户%1").arg(i));
    ds.setValue(QStringLiteral("D_ChuangJianRiQi"), QStringLiteral("2026-12-14"));
    ds.post();
    if (ds.applyUpdates(0) != 0)
        qFatal("a save failed");
}

void smsLogDelete(QTextStream &out, int rows)
{
    bench::ServerProcess server([rows](const QString &adata) { fillSmsLog(adata, rows); });
    LinkClient link(server.host(), server.port());
    SmsLogController work(link);
    work.Var_CaoZuoYuanID = QString::fromUtf8(settings::SuperAdminId);
    QElapsedTimer listing;
    listing.start();
    work.CL_DaKaiSQL();
    const qint64 listMs = listing.elapsed();
    work.list().setAllTicked(true);

    LinkClient other(server.host(), server.port());
    Writer saves([&other](int i) { saveCustomer(other, i); });
    // The other operator alone first: what a save costs on a quiet server.
    const Clock::time_point idleFrom = Clock::now();
    std::this_thread::sleep_for(std::chrono::seconds(1));
    const Clock::time_point idleTo = Clock::now();

    ScriptedPrompter prompter;
    prompter.answer(QMessageBox::Yes);
    const Clock::time_point from = Clock::now();
    work.deleteTicked();
    const Clock::time_point to = Clock::now();
    saves.stop();
    const std::vector<double> idle = saves.during(idleFrom, idleTo);
    out << rows << " SMS rows (listed in " << listMs << " ms): deleted in "
        << QString::number(msBetween(from, to) / 1000.0, 'f', 2) << " s, \"" << prompter.last().text << "\", "
        << work.list().count() << " rows left; another operator's saves meanwhile: " << summary(saves.during(from, to))
        << " (on the idle server: median " << QString::number(idle.empty() ? 0.0 : idle[idle.size() / 2], 'f', 1)
        << " ms)" << Qt::endl;
}

void callRecordDelete(QTextStream &out, int rows)
{
    QTemporaryDir dir;
    QString output;
    if (test::runTool(QStringLiteral("qvsetup"), {dir.path(), QStringLiteral("--password"), QStringLiteral("x")}, &output) != 0)
        qFatal("qvsetup failed: %s", qPrintable(output));
    const QString path = QDir(dir.path()).filePath(QStringLiteral("Data/Bdata.db"));
    const QString key = QString::fromUtf8(settings::BdataPassword);
    Database db = Database::open(path, key);
    db.exec(QStringLiteral("INSERT INTO DHPT_KehuLaiDianXiangXi_SJB (C_LDBM, I_LDHM, T_LDSJ, C_CLQK, C_ZY, D_FSRQ) "
                           "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < ?) "
                           "SELECT '来电20261214101500_0215' || i, '0215' || i, '2026年12月14日 10点15分', '拨入', "
                           "'询问第' || i || '号订单的发货时间', '2026-12-14' FROM n"),
            QVariantList{rows});
    QStringList ids;
    const ResultSet all = db.query(QStringLiteral("SELECT ID FROM DHPT_KehuLaiDianXiangXi_SJB ORDER BY ID DESC"));
    for (const Row &row : all.rows)
        ids << row.value(0).toString();

    Database box = Database::open(path, key);
    Writer inserts([&box](int i) {
        CallRecord r;
        r.C_LDBM = QStringLiteral("来电20261214101600_0216%1").arg(i);
        r.I_LDHM = QStringLiteral("0216%1").arg(i);
        r.C_CLQK = QStringLiteral("拨入");
        CallRecordStore(box).insert(r);
        // A box writes a record as a call ends, not without a break: a writer that never lets go
        // of the file would starve any other.
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const Clock::time_point from = Clock::now();
    const CallRecordStore::Removal removal = CallRecordStore(db).removeWithRecordings(ids, dir.path());
    const Clock::time_point to = Clock::now();
    inserts.stop();
    out << rows << " call records: deleted " << removal.done.deleted << " in "
        << QString::number(msBetween(from, to) / 1000.0, 'f', 2)
        << " s; another connection's inserts of a call record meanwhile: " << summary(inserts.during(from, to));
    if (!removal.done.complete())
        out << "; stopped: " << removal.done.failure;
    out << Qt::endl;
}

} // namespace

int main(int argc, char *argv[])
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QTextStream out(stdout);
    const QList<int> counts = bench::countsFromArguments(argc, argv, {100000, 170000, 200000});
    out << "Deleting ticked rows in batches of " << TickedDelete::BatchSize << " IDs, each batch a write of its own"
        << Qt::endl;
    for (int rows : counts)
        smsLogDelete(out, rows);
    for (int rows : counts)
        callRecordDelete(out, rows);
    return 0;
}

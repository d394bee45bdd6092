// The call records window with 100,000 calls in Bdata.db.
//   1. Listing every record (query, list rows, marks) in the window: the memory the window
//      holds for the list and its peak while listing, against the answer's text (goal: under
//      2.5 times); then the time (median and range of 5 runs) against the same select put
//      into a bare QTableWidget (target: ratio at most 1.5).
//   2. 10,000 ticked rows, each with its recording, deleted in one step (time printed).

#include "bench/BenchTiming.h"
#include "client/comms/CallRecordsController.h"
#include "client/comms/TDHPT_DHJL.h"
#include "common/rules/CallRecords.h"
#include "common/data/Database.h"
#include "common/data/LinkProtocol.h"
#include "common/widgets/MasterListView.h"
#include "common/widgets/Prompter.h"
#include "tests/support/TestServer.h"
#include "qvsettings.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTextStream>

using namespace qv;

namespace {

constexpr int Calls = 100000;
constexpr int Deleted = 10000;

void fillCalls(Database &db, const QString &folder)
{
    const QString kinds[] = {QStringLiteral("拨入"), QStringLiteral("拨出"), QStringLiteral("未接")};
    const QString levels[] = {QStringLiteral("普通事务"), QStringLiteral("重要事务"), QStringLiteral("紧急事务"),
                              QStringLiteral("私人事务")};
    Transaction tx(db);
    CallRecordStore store(db);
    for (int i = 0; i < Calls; ++i) {
        CallRecord r;
        r.C_LDBM = QStringLiteral("来电20261214%1_0215%2").arg(i % 1000000, 6, 10, QLatin1Char('0')).arg(i);
        r.I_LDHM = QStringLiteral("0215%1").arg(i, 7, 10, QLatin1Char('0'));
        r.T_LDSJ = QStringLiteral("2026年12月14日 10点15分");
        r.D_FSRQ = QDate(2026, 1, 1).addDays(i % 340).toString(Qt::ISODate);
        r.C_CLQK = kinds[i % 3];
        r.C_YWSX = QStringLiteral("产品订购");
        r.C_ZY = QStringLiteral("询问第%1号订单的发货时间").arg(i);
        r.C_ZYDJ = levels[i % 4];
        r.C_CLFS = i % 2 ? QStringLiteral("1") : QStringLiteral("0");
        // Every tenth call was recorded: those are the ones deleted below.
        if (i % 10 == 0)
            r.C_LYDZ = QDir(folder).filePath(r.C_LDBM + QStringLiteral(".wav"));
        store.insert(r);
    }
    tx.commit();
}

} // namespace

int main(int argc, char *argv[])
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QTextStream out(stdout);

    QTemporaryDir dir;
    QString output;
    if (test::runTool(QStringLiteral("qvsetup"), {dir.path(), QStringLiteral("--password"), QStringLiteral("x")}, &output) != 0) {
        out << "qvsetup failed: " << output << Qt::endl;
        return 1;
    }
    Database db = Database::open(QDir(dir.path()).filePath(QStringLiteral("Data/Bdata.db")),
                                 QString::fromUtf8(settings::BdataPassword));
    const QString folder = QDir(dir.path()).filePath(QStringLiteral("录音文件"));
    QDir().mkpath(folder);
    qputenv("QV_RECORDING_DIR", QFile::encodeName(folder));
    fillCalls(db, folder);

    // 1. Listing: memory first, in a process that has shown nothing else yet.
    TDHPT_DHJL window(db);
    window.show();
    QCoreApplication::processEvents();
    QAction *refresh = window.toolbarAction(QStringLiteral("更新"));
    // The window lists every call when it opens: empty it first, so the list is all that grows.
    window.controller()->searchNumber(QStringLiteral("无此号码"), true);
    QCoreApplication::processEvents();
    const qint64 before = bench::memoryInUse();
    bench::resetPeak();
    refresh->trigger();
    QCoreApplication::processEvents();
    const qint64 peak = bench::statusBytes("VmHWM:") - before;
    const qint64 kept = bench::memoryInUse() - before;
    qint64 text = 0; // every listed value's UTF-8 bytes
    {
        const ListRows answer = CallRecordStore(db).list();
        for (int r = 0; r < answer.count(); ++r)
            for (int c = 0; c < answer.columns.size(); ++c)
                text += answer.text(r, c).toUtf8().size();
    }
    const auto ratioOfText = [text](qint64 bytes) { return QString::number(double(bytes) / double(text), 'f', 2); };
    out << "listing " << window.list()->model()->count() << " call records: the window holds " << kept / 1024
        << " KiB for them, " << ratioOfText(kept) << " of the answer's text (" << text / 1024
        << " KiB; goal < 2.5); peak while listing " << peak / 1024 << " KiB, " << ratioOfText(peak) << Qt::endl;

    const bench::Runs windowRuns = bench::runsOf(5, [&] {
        refresh->trigger();
        QCoreApplication::processEvents();
    });
    const bench::Runs bareRuns = bench::runsOf(5, [&] {
        QTableWidget bare;
        bare.show();
        const ResultSet rows = db.query(QStringLiteral("SELECT %1 FROM %2 ORDER BY ID")
                                            .arg(CallRecordStore::listColumns().join(QLatin1Char(',')), CallRecordStore::Table));
        bare.setColumnCount(rows.columns.size() + 2);
        bare.setRowCount(rows.rows.size());
        for (int r = 0; r < rows.rows.size(); ++r) {
            auto *tick = new QTableWidgetItem;
            tick->setCheckState(Qt::Unchecked);
            bare.setItem(r, 0, tick);
            bare.setItem(r, 1, new QTableWidgetItem(QString::number(r + 1)));
            for (int c = 0; c < rows.columns.size(); ++c)
                bare.setItem(r, c + 2, new QTableWidgetItem(rows.rows[r].value(c).toString()));
        }
        QCoreApplication::processEvents();
    });
    out << "listing time: window " << windowRuns.text() << ", bare QTableWidget " << bareRuns.text() << ", ratio "
        << QString::number(windowRuns.median / bareRuns.median, 'f', 2) << " (target <= 1.5)" << Qt::endl;

    // 2. Deleting the recorded tenth of them, files included.
    MasterListModel *list = window.list()->model();
    for (int r = 0; r < list->count(); ++r) {
        if (r % 10 == 0) {
            QFile wav(list->text(r, CallRecordsController::LuYinDiZhiColumn));
            if (wav.open(QIODevice::WriteOnly))
                wav.write("RIFF");
            list->setTicked(r, true);
        }
    }
    ScriptedPrompter prompter;
    QElapsedTimer timer;
    timer.start();
    window.controller()->deleteTicked();
    QCoreApplication::processEvents();
    const qint64 deleteMs = timer.elapsed();
    out << "deleting " << Deleted << " ticked rows with their recordings: " << deleteMs << " ms; "
        << window.controller()->status() << "; " << list->count() << " rows left, "
        << QDir(folder).entryList(QDir::Files).size() << " files left" << Qt::endl;
    return 0;
}

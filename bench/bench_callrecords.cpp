// Storing a call record: the same cost with 100 and with 100,000 rows in the table (one INSERT
// with bound values, never a read of the whole table). Prints the ratio; target about 1.

#include "common/rules/CallRecords.h"
#include "common/data/Database.h"
#include "tests/support/TestServer.h"
#include "qvsettings.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTextStream>

using namespace qv;

namespace {

CallRecord sample(int i)
{
    CallRecord r;
    r.C_LDBM = QStringLiteral("来电20261214101500_1380013%1").arg(i % 10000, 4, 10, QLatin1Char('0'));
    r.I_LDHM = QStringLiteral("1380013%1").arg(i % 10000, 4, 10, QLatin1Char('0'));
    r.T_LDSJ = QStringLiteral("2026年12月14日 10点15分");
    r.D_FSRQ = QStringLiteral("2026-12-14");
    r.C_CLQK = QStringLiteral("拨入");
    r.C_ZYDJ = QStringLiteral("普通事务");
    r.C_CLFS = QStringLiteral("0");
    r.C_SFTX = QStringLiteral("0");
    return r;
}

void fill(Database &db, int rows)
{
    Transaction tx(db);
    CallRecordStore store(db);
    for (int i = 0; i < rows; ++i)
        store.insert(sample(i));
    tx.commit();
}

// Microseconds per stored record, each its own statement as at a hang-up.
double perRecord(Database &db, int count)
{
    CallRecordStore store(db);
    QElapsedTimer t;
    t.start();
    for (int i = 0; i < count; ++i)
        store.insert(sample(i));
    return double(t.nsecsElapsed()) / 1000.0 / count;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QTextStream out(stdout);
    QTemporaryDir dir;
    QString output;
    if (test::runTool(QStringLiteral("qvsetup"), {dir.path(), QStringLiteral("--password"), test::OperatorPassword},
                      &output) != 0) {
        out << "qvsetup failed: " << output << Qt::endl;
        return 1;
    }
    Database db = Database::open(dir.filePath(QStringLiteral("Data/Bdata.db")), QString::fromUtf8(settings::BdataPassword));
    const int samples = 200;
    fill(db, 100);
    perRecord(db, 100); // warm the cache
    db.exec(QStringLiteral("DELETE FROM DHPT_KehuLaiDianXiangXi_SJB WHERE ID > 100"));
    const double small = perRecord(db, samples);
    fill(db, 100000 - 100 - samples);
    const double large = perRecord(db, samples);
    out << "store one call record, 100 rows:     " << QString::number(small, 'f', 1) << " us" << Qt::endl;
    out << "store one call record, 100,000 rows: " << QString::number(large, 'f', 1) << " us" << Qt::endl;
    out << "ratio (100,000 / 100): " << QString::number(large / small, 'f', 2) << " (target about 1)" << Qt::endl;
    return 0;
}

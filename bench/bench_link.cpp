// Data-service link against its peers, on the same customer rows in one run:
//   1. 1,000, 10,000 and 100,000 customer rows fetched by the raw SQLCipher API (same page
//      cache as a server session), by the in-process Database::query, and through the data
//      server on loopback (ClientDataSet::open); medians of 7 runs, ratios, the memory the
//      client's dataset keeps and the client's peak during the fill (a fresh process, its
//      resident peak above where it stood before), both against the answer's text size.
//      With QV_BENCH_PG set to a libpq connection string (bench/with_postgres.sh makes a
//      throw-away cluster for it), the same rows fetched from PostgreSQL over loopback as well.
//   2. Queries per second with 1, 2, 4, 8, 16 and 32 sessions, each connected and warm before
//      the clock starts; the process's memory at 32 sessions.
//   3. New sessions per second (connect, hello, first query), with the database key derived at
//      every session against derived once per process.
//   4. Point lookups at 8 sessions against PostgreSQL, and durable inserts and updates (one
//      record each) at 1 and 8 sessions against PostgreSQL, each beside its goal.
// bench_link --lookups HOST PORT COUNT only runs COUNT point lookups against a running server.
// bench_link --writes runs only the durable writes, on 10,000 customers.
// bench_link --repeat ROWS TIMES only fetches ROWS rows through the link TIMES times, for a
// profiler.

#include "bench/BenchTiming.h"
#include "common/data/ClientDataSet.h"
#include "common/data/Database.h"
#include "server/core/ServerContainer.h"
#include "tests/support/TestServer.h"
#include "qvsettings.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTextStream>

#include <sqlite3.h>

#ifdef QV_HAVE_LIBPQ
#include <libpq-fe.h>
#endif

#include <algorithm>
#include <atomic>
#include <barrier>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

using namespace qv;
using bench::medianOf;
using bench::memoryInUse;
using bench::statusBytes;

namespace {

const QString ListSelect = QStringLiteral(
    "SELECT ID, C_BianHaoID, C_KeHuMingCheng, C_ZhulianXiRen, I_DianHua, I_ChuanZhen, I_ShouJi, I_QQ, I_MSN, "
    "C_Email, C_YouZhengBianMa, C_XiangXiDiZhi, D_ChuangJianRiQi, C_BeiZhu, C_QuYuID, C_LeiBieID, I_KMJF, I_YCJE "
    "FROM KHZL_KeHuZiLiaoXiangXi_SJB ORDER BY ID LIMIT ?");

const QString Columns = QStringLiteral(
    "C_BianHaoID, C_KeHuMingCheng, C_ZhulianXiRen, I_DianHua, I_ChuanZhen, I_ShouJi, I_QQ, I_MSN, C_Email, "
    "C_YouZhengBianMa, C_XiangXiDiZhi, D_ChuangJianRiQi, C_BeiZhu, C_QuYuID, C_LeiBieID, I_KMJF, I_YCJE");

QVariantList customer(int i)
{
    const QString n = QString::number(i);
    return QVariantList{QStringLiteral("KH2026%1").arg(i, 8, 10, QLatin1Char('0')),
                             QStringLiteral("上海第%1号贸易有限公司").arg(n), QStringLiteral("王先生"),
                             QStringLiteral("021%1").arg(50000000 + i), QStringLiteral("021%1").arg(60000000 + i),
                             QStringLiteral("138%1").arg(10000000 + i), n, QStringLiteral("user%1@msn.example").arg(n),
                             QStringLiteral("c%1@mail.example").arg(n), QStringLiteral("200000"),
                             QStringLiteral("上海市浦东新区世纪大道%1号").arg(n), QStringLiteral("2026-12-14"),
                             QStringLiteral("重点客户"), QStringLiteral("3"), QStringLiteral("2"), n,
                             QStringLiteral("100.00")};
}

void fillCustomers(const QString &path, int count)
{
    Database db = Database::open(path, QString::fromUtf8(settings::AdataPassword));
    Transaction tx(db);
    for (int i = 0; i < count; ++i)
        db.exec(QStringLiteral("INSERT INTO KHZL_KeHuZiLiaoXiangXi_SJB (%1) VALUES (?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?)")
                    .arg(Columns),
                customer(i));
    tx.commit();
}

#ifdef QV_HAVE_LIBPQ
// The same rows in a PostgreSQL table of text columns; answers the connection, or null.
PGconn *postgresWithCustomers(int count)
{
    const QByteArray info = qgetenv("QV_BENCH_PG");
    if (info.isEmpty())
        return nullptr;
    PGconn *pg = PQconnectdb(info.constData());
    if (PQstatus(pg) != CONNECTION_OK) {
        QTextStream(stderr) << "PostgreSQL: " << PQerrorMessage(pg);
        PQfinish(pg);
        return nullptr;
    }
    QString create = QStringLiteral("DROP TABLE IF EXISTS customers; CREATE TABLE customers (ID serial PRIMARY KEY");
    for (const QString &c : Columns.split(QStringLiteral(", ")))
        create += QStringLiteral(", %1 text").arg(c);
    create += QLatin1Char(')');
    PQclear(PQexec(pg, create.toUtf8().constData()));
    PQclear(PQexec(pg, QStringLiteral("COPY customers (%1) FROM STDIN").arg(Columns).toUtf8().constData()));
    for (int i = 0; i < count; ++i) {
        QStringList values;
        for (const QVariant &v : customer(i))
            values << v.toString();
        const QByteArray line = values.join(QLatin1Char('\t')).toUtf8() + '\n';
        PQputCopyData(pg, line.constData(), int(line.size()));
    }
    PQputCopyEnd(pg, nullptr);
    PQclear(PQgetResult(pg));
    PQclear(PQexec(pg, "CREATE UNIQUE INDEX customers_number ON customers (C_BianHaoID)"));
    PQclear(PQexec(pg, "ANALYZE customers"));
    return pg;
}

// A connection of its own for one session of a throughput run.
std::shared_ptr<PGconn> postgresSession()
{
    return std::shared_ptr<PGconn>(PQconnectdb(qgetenv("QV_BENCH_PG").constData()), PQfinish);
}

// The rows as libpq hands them over: every cell's text read, nothing converted.
qint64 postgresFetch(PGconn *pg, int limit)
{
    const QByteArray sql = QString(ListSelect).replace(QStringLiteral("KHZL_KeHuZiLiaoXiangXi_SJB"), QStringLiteral("customers"))
                               .replace(QStringLiteral("?"), QStringLiteral("$1")).toUtf8();
    const QByteArray n = QByteArray::number(limit);
    const char *params[] = {n.constData()};
    PGresult *result = PQexecParams(pg, sql.constData(), 1, nullptr, params, nullptr, nullptr, 0);
    const int rows = PQntuples(result), width = PQnfields(result);
    qint64 bytes = 0;
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < width; ++c) {
            PQgetvalue(result, r, c);
            bytes += PQgetlength(result, r, c);
        }
    PQclear(result);
    return bytes;
}

// One PostgreSQL session's insert of a new customer, and its update of a row of its own found
// by every column, as the link's apply finds it.
std::function<void()> postgresInsert(std::atomic<int> &serial)
{
    return [pgs = postgresSession(), &serial] {
        QByteArrayList texts;
        for (const QVariant &v : customer(2000000 + serial++))
            texts << v.toString().toUtf8();
        std::vector<const char *> params;
        for (const QByteArray &t : texts)
            params.push_back(t.constData());
        QString marks;
        for (int i = 1; i <= int(params.size()); ++i)
            marks += QStringLiteral("%1$%2").arg(i > 1 ? QStringLiteral(",") : QString()).arg(i);
        const QByteArray sql = QStringLiteral("INSERT INTO customers (%1) VALUES (%2)").arg(Columns, marks).toUtf8();
        PGresult *r = PQexecParams(pgs.get(), sql.constData(), int(params.size()), nullptr, params.data(), nullptr, nullptr, 0);
        if (PQresultStatus(r) != PGRES_COMMAND_OK)
            qFatal("PostgreSQL insert failed");
        PQclear(r);
    };
}

std::function<void()> postgresUpdate(int session, std::atomic<int> &serial)
{
    const QStringList names = QStringList{QStringLiteral("ID")} + Columns.split(QStringLiteral(", "));
    QString where;
    for (int c = 0; c < names.size(); ++c)
        // The key by "=", so that PostgreSQL finds the row by its index, as SQLite does for "IS".
        where += QStringLiteral("%1%2 %3 $%4").arg(c ? QStringLiteral(" AND ") : QString(), names.at(c),
                                                   c ? QStringLiteral("IS NOT DISTINCT FROM") : QStringLiteral("="))
                     .arg(c + 2);
    const QByteArray sql = QStringLiteral("UPDATE customers SET I_KMJF = $1 WHERE %1").arg(where).toUtf8();
    auto pgs = postgresSession();
    auto rows = std::make_shared<std::vector<QByteArrayList>>();
    for (int r = 1; r <= 200; ++r) {
        const QByteArray id = QByteArray::number(session * 1000 + r);
        const char *params[] = {id.constData()};
        PGresult *res = PQexecParams(pgs.get(), "SELECT * FROM customers WHERE ID = $1", 1, nullptr, params, nullptr, nullptr, 0);
        QByteArrayList row;
        for (int c = 0; c < PQnfields(res); ++c)
            row << QByteArray(PQgetvalue(res, 0, c));
        PQclear(res);
        rows->push_back(row);
    }
    const int kmjf = int(names.indexOf(QStringLiteral("I_KMJF")));
    return [pgs, rows, sql, kmjf, &serial, n = 0]() mutable {
        QByteArrayList &row = (*rows)[size_t(n++ % 200)];
        const QByteArray value = QByteArray::number(serial++);
        std::vector<const char *> params{value.constData()};
        for (const QByteArray &cell : row)
            params.push_back(cell.constData());
        PGresult *r = PQexecParams(pgs.get(), sql.constData(), int(params.size()), nullptr, params.data(), nullptr, nullptr, 0);
        if (PQresultStatus(r) != PGRES_COMMAND_OK || QByteArray(PQcmdTuples(r)) != "1")
            qFatal("PostgreSQL update failed");
        PQclear(r);
        row[kmjf] = value;
    };
}
#endif

// The rows as the raw API hands them over: every cell's text read, nothing converted.
qint64 rawFetch(sqlite3 *db, int limit, qint64 *textBytes = nullptr)
{
    const QByteArray sql = ListSelect.toUtf8();
    sqlite3_stmt *stmt = nullptr;
    sqlite3_prepare_v2(db, sql.constData(), int(sql.size()), &stmt, nullptr);
    sqlite3_bind_int(stmt, 1, limit);
    qint64 rows = 0, bytes = 0;
    const int width = sqlite3_column_count(stmt);
    while (sqlite3_step(stmt) == SQLITE_ROW) {
        for (int i = 0; i < width; ++i) {
            sqlite3_column_text(stmt, i);
            bytes += sqlite3_column_bytes(stmt, i);
        }
        ++rows;
    }
    sqlite3_finalize(stmt);
    if (textBytes)
        *textBytes = bytes;
    return rows;
}

// Run in a process of its own (bench_link --peak HOST PORT ROWS): a client connects, fills a
// dataset with the rows, and prints by how much its resident memory peaked above where it
// stood before the fill.
int peakOfFill(const QString &host, const QString &port, int rows)
{
    LinkClient link(host, port);
    {
        ClientDataSet warm(link);
        warm.open(QStringLiteral("SELECT 1"));
    }
    const qint64 before = statusBytes();
    bench::resetPeak();
    ClientDataSet ds(link);
    ds.open(ListSelect, QVariantList{rows});
    QTextStream(stdout) << (statusBytes("VmHWM:") - before) << "\n";
    return ds.recordCount() == rows ? 0 : 1;
}

// The client's peak during a fill, from a fresh process: answers bytes, or -1.
qint64 peakInChild(const QString &host, const QString &port, int rows)
{
    QProcess child;
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--peak"), host, port, QString::number(rows)});
    if (!child.waitForFinished(120000) || child.exitCode() != 0)
        return -1;
    return child.readAllStandardOutput().trimmed().toLongLong();
}

QString ms(double v) { return QString::number(v, 'f', 1); }
QString ratio(double v) { return QString::number(v, 'f', 2); }

// Operations per second of `sessions` threads running together for two seconds; each is made
// (connected and warm) by makeWork(session index) before the clock starts.
template <typename Make>
double perSecond(int sessions, Make &&makeWork, qint64 *memory = nullptr)
{
    constexpr int Seconds = 2;
    std::atomic<long> done{0};
    std::atomic<bool> stop{false};
    std::barrier ready(sessions + 1);
    std::vector<std::thread> workers;
    for (int s = 0; s < sessions; ++s) {
        workers.emplace_back([&, s] {
            auto one = makeWork(s);
            one();
            ready.arrive_and_wait();
            while (!stop.load()) {
                one();
                ++done;
            }
        });
    }
    ready.arrive_and_wait();
    std::this_thread::sleep_for(std::chrono::seconds(Seconds));
    if (memory)
        *memory = statusBytes();
    stop = true;
    for (auto &w : workers)
        w.join();
    return double(done.load()) / Seconds;
}

// Durable inserts and updates through the link, each apply one record as a window saves it,
// against the same statements in PostgreSQL (its default synchronous_commit, as durable as the
// link's synchronous WAL); at 1 and 8 sessions. An update finds its row by every value it had,
// as the link's apply does; each session changes rows of its own.
void writes(test::TestServer &server, QTextStream &out, bool withPostgres)
{
    const QString table = QStringLiteral("KHZL_KeHuZiLiaoXiangXi_SJB");
    const QString select = QStringLiteral("SELECT * FROM %1 WHERE ID = ?").arg(table);
    const QStringList names = Columns.split(QStringLiteral(", "));
    std::atomic<int> serial{0};
    auto record = [&](int i) {
        QVariantMap values;
        const QVariantList cells = customer(i);
        for (int c = 0; c < names.size(); ++c)
            values.insert(names.at(c), cells.at(c));
        return values;
    };
    auto linkInsert = [&](int) {
        return [&, link = std::make_shared<LinkClient>(server.host(), server.portText())] {
            RecordChange change{RecordChange::Insert, {}, record(1000000 + serial++)};
            if (link->apply(QStringLiteral("GOSQL"), select, QVariantList{0}, {change}, 0).errorCount != 0)
                qFatal("insert failed");
        };
    };
    // Each session's rows: 200 of its own, read whole once, then changed one field at a time.
    auto linkUpdate = [&](int s) {
        auto link = std::make_shared<LinkClient>(server.host(), server.portText());
        auto rows = std::make_shared<std::vector<QVariantMap>>();
        for (int r = 1; r <= 200; ++r) {
            const ResultSet rs = link->query(QStringLiteral("GOSQL"), select, QVariantList{s * 1000 + r});
            QVariantMap row;
            for (int c = 0; c < rs.columns.size(); ++c)
                row.insert(rs.columns.at(c), rs.rows.at(0).at(c));
            rows->push_back(row);
        }
        return [&, link, rows, n = 0]() mutable {
            QVariantMap &row = (*rows)[size_t(n++ % 200)];
            const QVariantMap values{{QStringLiteral("I_KMJF"), QString::number(serial++)}};
            RecordChange change{RecordChange::Update, row, values};
            if (link->apply(QStringLiteral("GOSQL"), select, QVariantList{0}, {change}, 0).errorCount != 0)
                qFatal("update failed");
            row.insert(values);
        };
    };
    out << "durable writes         link/s     PostgreSQL/s  link/PostgreSQL (goal >= 1.0)\n";
    for (const auto &[name, makeLink] : {std::pair{QStringLiteral("inserts"), std::function<std::function<void()>(int)>(linkInsert)},
                                         std::pair{QStringLiteral("updates"), std::function<std::function<void()>(int)>(linkUpdate)}}) {
        for (int sessions : {1, 8}) {
            const double link = perSecond(sessions, makeLink);
            out << (name + QStringLiteral(", %1 session(s)").arg(sessions)).leftJustified(23)
                << QString::number(link, 'f', 0).leftJustified(11);
#ifdef QV_HAVE_LIBPQ
            if (withPostgres) {
                const bool inserting = name == QLatin1String("inserts");
                const double pgRate = perSecond(sessions, [&](int s) {
                    return inserting ? postgresInsert(serial) : postgresUpdate(s, serial);
                });
                out << QString::number(pgRate, 'f', 0).leftJustified(14) << ratio(link / pgRate);
            }
#endif
            out << "\n";
            out.flush();
        }
    }
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QTextStream out(stdout);
    const QStringList args = app.arguments();
    if (args.size() == 5 && args.at(1) == QLatin1String("--peak"))
        return peakOfFill(args.at(2), args.at(3), args.at(4).toInt());
    if (args.size() == 4 && args.at(1) == QLatin1String("--repeat")) {
        // Only the link fetch, over and over, for a profiler: bench_link --repeat ROWS TIMES
        test::TestServer server;
        fillCustomers(server.databasePath(), args.at(2).toInt());
        LinkClient link(server.host(), server.portText());
        for (int i = 0, times = args.at(3).toInt(); i < times; ++i) {
            ClientDataSet ds(link);
            ds.open(ListSelect, QVariantList{args.at(2).toInt()});
        }
        return 0;
    }
    if (args.size() == 5 && args.at(1) == QLatin1String("--lookups")) {
        // Only point lookups against a running server, for strace: bench_link --lookups HOST PORT COUNT
        LinkClient link(args.at(2), args.at(3));
        for (int i = 0, count = args.at(4).toInt(); i < count; ++i) {
            ClientDataSet q(link);
            q.open(QStringLiteral("SELECT * FROM KHZL_KeHuZiLiaoXiangXi_SJB WHERE C_BianHaoID = ?"), QVariantList{QString::number(i)});
        }
        return 0;
    }
    constexpr int MostRows = 100000;
    if (args.size() == 2 && args.at(1) == QLatin1String("--writes")) {
        // Only the durable writes, for a profiler or a quick comparison.
        test::TestServer server;
        fillCustomers(server.databasePath(), 10000);
#ifdef QV_HAVE_LIBPQ
        PGconn *pg = postgresWithCustomers(10000);
        writes(server, out, pg != nullptr);
        if (pg)
            PQfinish(pg);
#else
        writes(server, out, false);
#endif
        return 0;
    }

    test::TestServer server;
    fillCustomers(server.databasePath(), MostRows);
    const int cacheKiB = server::ServerConfig{}.pageCacheKiB;

    Database direct = Database::open(server.databasePath(), QString::fromUtf8(settings::AdataPassword));
    direct.setCacheSize(cacheKiB); // the same page cache as a server session
    LinkClient link(server.host(), server.portText());

#ifdef QV_HAVE_LIBPQ
    PGconn *pg = postgresWithCustomers(MostRows);
#else
    void *pg = nullptr;
#endif
    if (!pg)
        out << "(PostgreSQL not compared: run bench/with_postgres.sh, or set QV_BENCH_PG)\n";
    out << "rows      raw SQLCipher  in-process  link      link/raw  link/in-process  dataset keeps / answer text  client peak / answer text";
    if (pg)
        out << "  PostgreSQL  link/PostgreSQL";
    out << "\n";
    double tenThousand = 0, hundredThousand = 0;
    for (int rows : {1000, 10000, 100000}) {
        qint64 text = 0;
        rawFetch(direct.handle(), rows, &text); // warm every cache
        direct.query(ListSelect, QVariantList{rows});
        const double rawMs = medianOf(7, [&] { rawFetch(direct.handle(), rows); });
        const double inProcessMs = medianOf(7, [&] { direct.query(ListSelect, QVariantList{rows}); });
        double linkMs = 0;
        qint64 kept = 0;
        {
            ClientDataSet warm(link);
            warm.open(ListSelect, QVariantList{rows});
            linkMs = medianOf(7, [&] {
                ClientDataSet ds(link);
                ds.open(ListSelect, QVariantList{rows});
            });
            // The server's frames are freed once sent: let them go before each reading.
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            const qint64 before = memoryInUse();
            ClientDataSet ds(link);
            ds.open(ListSelect, QVariantList{rows});
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            kept = memoryInUse() - before;
        }
        if (rows == 10000)
            tenThousand = linkMs;
        if (rows == 100000)
            hundredThousand = linkMs;
        out << QString::number(rows).leftJustified(10) << (ms(rawMs) + " ms").leftJustified(15)
            << (ms(inProcessMs) + " ms").leftJustified(12) << (ms(linkMs) + " ms").leftJustified(10)
            << ratio(linkMs / rawMs).leftJustified(10) << ratio(linkMs / inProcessMs).leftJustified(17)
            << (ratio(double(kept) / double(text)) + QStringLiteral(" (%1 KiB / %2 KiB)").arg(kept / 1024).arg(text / 1024)).leftJustified(29);
        const qint64 peak = peakInChild(server.host(), server.portText(), rows);
        out << (peak < 0 ? QStringLiteral("-") : ratio(double(peak) / double(text)) + QStringLiteral(" (%1 KiB)").arg(peak / 1024))
                   .leftJustified(27);
#ifdef QV_HAVE_LIBPQ
        if (pg) {
            postgresFetch(pg, rows);
            const double pgMs = medianOf(7, [&] { postgresFetch(pg, rows); });
            out << (ms(pgMs) + " ms").leftJustified(12) << ratio(linkMs / pgMs);
            if (rows >= 10000)
                out << " (goal <= 0.7)";
        }
#endif
        out << "\n";
    }
    out << "100,000 rows / 10,000 rows through the link: " << ratio(hundredThousand / tenThousand)
        << " (goal <= 11)\n";
    out.flush();

    const QString lookup = QStringLiteral("SELECT * FROM KHZL_KeHuZiLiaoXiangXi_SJB WHERE C_BianHaoID = ?");
    auto number = [](int i) { return QStringLiteral("KH2026%1").arg(i % MostRows, 8, 10, QLatin1Char('0')); };
    auto linkLookups = [&](int s) {
        return [&, link = std::make_shared<LinkClient>(server.host(), server.portText()), i = s]() mutable {
            ClientDataSet q(*link);
            q.open(lookup, QVariantList{number(i++ * 7919)});
        };
    };
    double single = 0, linkLookups8 = 0;
    for (int sessions : {1, 2, 4, 8, 16, 32}) {
        qint64 memory = 0;
        const double qps = perSecond(sessions, linkLookups, sessions == 32 ? &memory : nullptr);
        if (sessions == 1)
            single = qps;
        if (sessions == 8)
            linkLookups8 = qps;
        out << sessions << " session(s): " << QString::number(qps, 'f', 0) << " queries/s (ratio to 1 session: "
            << ratio(qps / single) << ")";
        if (sessions == 32)
            out << "; process memory (server and clients) " << memory / (1024 * 1024) << " MiB";
        out << "\n";
        out.flush();
    }
#ifdef QV_HAVE_LIBPQ
    if (pg) {
        const double pgLookups8 = perSecond(8, [&](int s) {
            return [&, pgs = postgresSession(), i = s]() mutable {
                const QByteArray key = number(i++ * 7919).toUtf8();
                const char *params[] = {key.constData()};
                PQclear(PQexecParams(pgs.get(), "SELECT * FROM customers WHERE C_BianHaoID = $1", 1, nullptr, params,
                                     nullptr, nullptr, 0));
            };
        });
        out << "point lookups, 8 sessions: link " << QString::number(linkLookups8, 'f', 0) << "/s, PostgreSQL "
            << QString::number(pgLookups8, 'f', 0) << "/s; link/PostgreSQL " << ratio(linkLookups8 / pgLookups8)
            << " (goal >= 1.0)\n";
    }
#endif
    out.flush();

    writes(server, out, pg != nullptr);
#ifdef QV_HAVE_LIBPQ
    if (pg)
        PQfinish(pg);
#endif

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
        << "/s (" << ms(1000.0 / derivedEach) << " ms each), key derived once per process "
        << QString::number(derivedOnce, 'f', 0) << "/s (" << ms(1000.0 / derivedOnce)
        << " ms each); ratio " << QString::number(derivedOnce / derivedEach, 'f', 1) << "\n";
    return 0;
}

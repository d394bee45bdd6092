// Data-service link against its peers, on the same customer rows in one run:
//   1. 1,000, 10,000 and 100,000 customer rows fetched by the raw SQLCipher API (same page
//      cache as a server session), by the in-process Database::query, and through the data
//      server on loopback (ClientDataSet::open); medians of 7 runs, ratios, the memory the
//      client's dataset keeps and the client's peak during the fill (a fresh process, its
//      resident peak above where it stood before), both against the answer's text size.
//      With QV_BENCH_PG set to a libpq connection string (bench/with_postgres.sh makes a
//      throw-away cluster for it), the same rows fetched from PostgreSQL over loopback as well.
//   2. The office (--office only this): the QVServer program of this build in a process of its
//      own over 10,000 customers, each session a client connection of its own on a thread of
//      its own: lookups by customer number at 1, 8 and 32 sessions, durable saves of a new
//      customer and changes of one field (each one apply) at 1 and 8 sessions; beside
//      PostgreSQL (fsync and synchronous_commit on, statements prepared once per session) in
//      interleaved rounds, with medians and ranges, the server's processor time per operation,
//      and each ratio beside its goal.
//   3. New sessions per second (connect, hello, first query), and new connections to the file per
//      second with the database key derived at every open against derived once per process.
// bench_link --profile lookups|inserts|updates SESSIONS SECONDS runs only the link's side of one
// path, printing the server's pid first, for a profiler (perf record -p, strace -c -f -p).
// bench_link --repeat ROWS TIMES only fetches ROWS rows through the link TIMES times, for a
// profiler.

#include "bench/BenchTiming.h"
#include "bench/ServerProcess.h"
#include "common/data/ClientDataSet.h"
#include "common/data/Database.h"
#include "server/core/ServerContainer.h"
#include "server/core/TServerMethods1.h"
#include "tests/support/ProcessStatus.h"
#include "tests/support/TestServer.h"
#include "qvsettings.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTextStream>

#include <sqlite3.h>

#ifdef QV_HAVE_LIBPQ
#include <libpq-fe.h>
#endif

#include <algorithm>
#include <atomic>
#include <barrier>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include <unistd.h>

using namespace qv;
using bench::medianOf;
using bench::memoryInUse;
using test::processCpuSeconds;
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

// Operations per second of `sessions` threads running together, each made (connected and warm)
// by makeWork(session index) before the clock starts; with serverCpu, the server's processor
// time per operation in microseconds as well; and the clients' (this process's) time per operation.
struct Throughput {
    double perSecond = 0;
    double cpuMicros = 0;
    double clientCpuMicros = 0;
};

// The processor time this process has used so far, in seconds.
double ownCpuSeconds()
{
    timespec t{};
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + t.tv_nsec / 1e9;
}

template <typename Make>
Throughput throughput(int sessions, Make &&makeWork, const std::function<double()> &serverCpu = {}, int seconds = 2)
{
    std::atomic<long> done{0};
    std::atomic<bool> stop{false};
    std::barrier ready(sessions + 1);
    std::vector<std::thread> workers;
    for (int s = 0; s < sessions; ++s) {
        workers.emplace_back([&, s] {
            auto one = makeWork(s);
            one();
            ready.arrive_and_wait();
            while (!stop.load(std::memory_order_relaxed)) {
                one();
                done.fetch_add(1, std::memory_order_relaxed);
            }
        });
    }
    ready.arrive_and_wait();
    const double cpuBefore = serverCpu ? serverCpu() : 0;
    const double clientBefore = ownCpuSeconds();
    const long doneBefore = done.load();
    QElapsedTimer clock;
    clock.start();
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
    const long operations = done.load() - doneBefore;
    const double elapsed = clock.nsecsElapsed() / 1e9;
    const double cpuAfter = serverCpu ? serverCpu() : 0;
    const double clientAfter = ownCpuSeconds();
    stop = true;
    for (auto &w : workers)
        w.join();
    Throughput t;
    t.perSecond = double(operations) / elapsed;
    if (serverCpu && operations > 0)
        t.cpuMicros = (cpuAfter - cpuBefore) * 1e6 / double(operations);
    if (operations > 0)
        t.clientCpuMicros = (clientAfter - clientBefore) * 1e6 / double(operations);
    return t;
}

// The data server as an office runs it (bench::ServerProcess), over the customer rows given.
class OfficeServer : public bench::ServerProcess {
public:
    explicit OfficeServer(int customers)
        : ServerProcess([customers](const QString &adata) { fillCustomers(adata, customers); })
    {
    }
    double cpuSeconds() const { return processCpuSeconds(pid()); }
};

// What the office does, each on a connection of its own per session: look a customer up by its
// number (the customer card's statement, by an indexed text column, every field read), save a
// new customer (one whole row per apply, as the card saves it) and change one field of a
// customer read before (apply finds the row by every value it had, so a change made by someone
// else in between fails it). Each session updates 200 rows of its own.
constexpr int OfficeCustomers = 10000;
const QString CustomerTable = QStringLiteral("KHZL_KeHuZiLiaoXiangXi_SJB");
const QString LookupByNumber = QStringLiteral("SELECT * FROM KHZL_KeHuZiLiaoXiangXi_SJB WHERE C_BianHaoID = ?");
const QString SelectById = QStringLiteral("SELECT * FROM KHZL_KeHuZiLiaoXiangXi_SJB WHERE ID = ?");

QString customerNumber(int i) { return QStringLiteral("KH2026%1").arg(i, 8, 10, QLatin1Char('0')); }

// The n-th customer number a session looks up: sessions spread over the rows.
int lookedUp(int session, int n) { return (session * 1237 + n * 7919) % OfficeCustomers; }

enum class Work { Lookups, Inserts, Updates };
using Operation = std::function<void()>;
using MakeOperation = std::function<Operation(int session)>;

// New customers get numbers no other run of the bench uses.
std::atomic<int> newCustomers{0};

MakeOperation linkWork(Work work, const OfficeServer &server)
{
    const QStringList names = Columns.split(QStringLiteral(", "));
    auto connect = [&server] { return std::make_shared<LinkClient>(server.host(), server.port()); };
    switch (work) {
    case Work::Lookups:
        return [=](int s) -> Operation {
            return [link = connect(), s, n = 0]() mutable {
                ClientDataSet card(*link);
                card.open(LookupByNumber, QVariantList{customerNumber(lookedUp(s, n++))});
                if (card.recordCount() != 1)
                    qFatal("lookup found %d customers", card.recordCount());
                for (int c = 0; c < card.fieldNames().size(); ++c)
                    card.field(0, c);
            };
        };
    case Work::Inserts:
        return [=](int) -> Operation {
            return [=, link = connect()] {
                QVariantMap values;
                const QVariantList cells = customer(1000000 + newCustomers++);
                for (int c = 0; c < names.size(); ++c)
                    values.insert(names.at(c), cells.at(c));
                const RecordChange change{RecordChange::Insert, {}, values};
                if (link->apply(QStringLiteral("GOSQL"), LookupByNumber, QVariantList{values.value(names.first())}, {change}, 0)
                        .errorCount != 0)
                    qFatal("insert failed");
            };
        };
    case Work::Updates:
        break;
    }
    return [=](int s) -> Operation {
        auto link = connect();
        auto rows = std::make_shared<std::vector<QVariantMap>>();
        for (int r = 1; r <= 200; ++r) {
            const ResultSet rs = link->query(QStringLiteral("GOSQL"), SelectById, QVariantList{s * 200 + r});
            QVariantMap row;
            for (int c = 0; c < rs.columns.size(); ++c)
                row.insert(rs.columns.at(c), rs.rows.at(0).at(c));
            rows->push_back(row);
        }
        return [link, rows, n = 0]() mutable {
            QVariantMap &row = (*rows)[size_t(n++ % 200)];
            const QVariantMap values{{QStringLiteral("I_KMJF"), QString::number(row.value(QStringLiteral("I_KMJF")).toInt() + 1)}};
            const RecordChange change{RecordChange::Update, row, values};
            if (link->apply(QStringLiteral("GOSQL"), SelectById, QVariantList{row.value(QStringLiteral("ID"))}, {change}, 0)
                    .errorCount != 0)
                qFatal("update failed");
            row.insert(values);
        };
    };
}

// The same lookups straight on SQLCipher, each thread with a connection of its own in this
// process, as the data server's sessions hold theirs: what the engine itself allows.
MakeOperation rawLookups(const QString &path)
{
    return [path](int s) -> Operation {
        auto db = std::make_shared<Database>(Database::open(path, QString::fromUtf8(settings::AdataPassword), 10000,
                                                            Database::Threads::OneAtATime));
        db->setCacheSize(server::ServerConfig{}.pageCacheKiB);
        return [db, s, n = 0]() mutable {
            Database::Statement lookup(*db, LookupByNumber, QVariantList{customerNumber(lookedUp(s, n++))});
            while (lookup.next())
                for (int c = 0; c < lookup.columnCount(); ++c)
                    sqlite3_column_text(lookup.handle(), c);
        };
    };
}

#ifdef QV_HAVE_LIBPQ
// A PostgreSQL session with its statement prepared once, as the data server keeps its own.
// The server processes of the PostgreSQL sessions of the run going on, for their processor time.
std::mutex backendsMutex;
QList<qint64> backends;

double backendsCpuSeconds()
{
    std::lock_guard lock(backendsMutex);
    double seconds = 0;
    for (qint64 pid : backends)
        seconds += processCpuSeconds(pid);
    return seconds;
}

std::shared_ptr<PGconn> postgresSession(const char *name, const QByteArray &sql)
{
    std::shared_ptr<PGconn> pg(PQconnectdb(qgetenv("QV_BENCH_PG").constData()), PQfinish);
    {
        std::lock_guard lock(backendsMutex);
        backends << PQbackendPID(pg.get());
    }
    PGresult *r = PQprepare(pg.get(), name, sql.constData(), 0, nullptr);
    if (PQresultStatus(r) != PGRES_COMMAND_OK)
        qFatal("PostgreSQL: %s", PQerrorMessage(pg.get()));
    PQclear(r);
    return pg;
}

PGresult *runPrepared(PGconn *pg, const char *name, const QByteArrayList &values)
{
    std::vector<const char *> params;
    for (const QByteArray &v : values)
        params.push_back(v.constData());
    return PQexecPrepared(pg, name, int(params.size()), params.data(), nullptr, nullptr, 0);
}

MakeOperation postgresWork(Work work)
{
    const QStringList names = QStringList{QStringLiteral("ID")} + Columns.split(QStringLiteral(", "));
    switch (work) {
    case Work::Lookups:
        return [](int s) -> Operation {
            return [pg = postgresSession("lookup", "SELECT * FROM customers WHERE C_BianHaoID = $1"), s, n = 0]() mutable {
                PGresult *r = runPrepared(pg.get(), "lookup", {customerNumber(lookedUp(s, n++)).toUtf8()});
                if (PQntuples(r) != 1)
                    qFatal("PostgreSQL lookup failed");
                for (int c = 0; c < PQnfields(r); ++c)
                    PQgetvalue(r, 0, c);
                PQclear(r);
            };
        };
    case Work::Inserts:
        return [](int) -> Operation {
            QStringList marks;
            for (int i = 1; i <= int(customer(0).size()); ++i)
                marks << QStringLiteral("$%1").arg(i);
            const QByteArray sql =
                QStringLiteral("INSERT INTO customers (%1) VALUES (%2)").arg(Columns, marks.join(QLatin1Char(','))).toUtf8();
            return [pg = postgresSession("insert", sql)] {
                QByteArrayList texts;
                for (const QVariant &v : customer(2000000 + newCustomers++))
                    texts << v.toString().toUtf8();
                PGresult *r = runPrepared(pg.get(), "insert", texts);
                if (PQresultStatus(r) != PGRES_COMMAND_OK)
                    qFatal("PostgreSQL insert failed");
                PQclear(r);
            };
        };
    case Work::Updates:
        break;
    }
    return [names](int s) -> Operation {
        // Found by every value the row had, as the link's apply finds it; the key by "=", so
        // that PostgreSQL finds the row by its index, as SQLite does for "IS".
        QString where;
        for (int c = 0; c < names.size(); ++c)
            where += QStringLiteral("%1%2 %3 $%4").arg(c ? QStringLiteral(" AND ") : QString(), names.at(c),
                                                       c ? QStringLiteral("IS NOT DISTINCT FROM") : QStringLiteral("="))
                         .arg(c + 2);
        auto pg = postgresSession("update", QStringLiteral("UPDATE customers SET I_KMJF = $1 WHERE %1").arg(where).toUtf8());
        auto rows = std::make_shared<std::vector<QByteArrayList>>();
        for (int r = 1; r <= 200; ++r) {
            const QByteArray id = QByteArray::number(s * 200 + r);
            const char *params[] = {id.constData()};
            PGresult *res = PQexecParams(pg.get(), "SELECT * FROM customers WHERE ID = $1", 1, nullptr, params, nullptr, nullptr, 0);
            QByteArrayList row;
            for (int c = 0; c < PQnfields(res); ++c)
                row << QByteArray(PQgetvalue(res, 0, c));
            PQclear(res);
            rows->push_back(row);
        }
        const int points = int(names.indexOf(QStringLiteral("I_KMJF")));
        return [pg, rows, points, n = 0]() mutable {
            QByteArrayList &row = (*rows)[size_t(n++ % 200)];
            const QByteArray value = QByteArray::number(row.at(points).toInt() + 1);
            PGresult *r = runPrepared(pg.get(), "update", QByteArrayList{value} + row);
            if (PQresultStatus(r) != PGRES_COMMAND_OK || QByteArray(PQcmdTuples(r)) != "1")
                qFatal("PostgreSQL update failed");
            PQclear(r);
            row[points] = value;
        };
    };
}

// A setting of the PostgreSQL server, as SHOW says it.
QString postgresSetting(PGconn *pg, const char *name)
{
    PGresult *r = PQexec(pg, (QByteArray("SHOW ") + name).constData());
    const QString value = PQntuples(r) == 1 ? QString::fromUtf8(PQgetvalue(r, 0, 0)) : QStringLiteral("?");
    PQclear(r);
    return value;
}
#endif

struct OfficePath {
    QString name;
    Work work;
    int sessions;
    double goal; // the least link/PostgreSQL; 0: none
};

// Medians and ranges of several rounds.
struct Spread {
    std::vector<double> values;
    double median() const
    {
        std::vector<double> v = values;
        std::sort(v.begin(), v.end());
        if (v.empty())
            return 0;
        return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
    }
    QString text(int decimals) const
    {
        if (values.empty())
            return QStringLiteral("-");
        const auto [low, high] = std::minmax_element(values.begin(), values.end());
        return QStringLiteral("%1 [%2–%3]").arg(median(), 0, 'f', decimals).arg(*low, 0, 'f', decimals).arg(*high, 0, 'f', decimals);
    }
};

// The office's work through the data server program and in PostgreSQL, in rounds: each round
// runs every path on both, the one that goes first alternating, so that a machine that gets
// busier or quieter meanwhile weighs on both alike.
void office(QTextStream &out, int rounds)
{
    const QList<OfficePath> paths{
        {QStringLiteral("lookups, 1 session"), Work::Lookups, 1, 0},
        {QStringLiteral("lookups, 8 sessions"), Work::Lookups, 8, 1.0},
        {QStringLiteral("lookups, 32 sessions"), Work::Lookups, 32, 1.0},
        {QStringLiteral("inserts, 1 session"), Work::Inserts, 1, 1.0},
        {QStringLiteral("inserts, 8 sessions"), Work::Inserts, 8, 1.0},
        {QStringLiteral("updates, 1 session"), Work::Updates, 1, 1.0},
        {QStringLiteral("updates, 8 sessions"), Work::Updates, 8, 1.0},
    };
    OfficeServer server(OfficeCustomers);
    // The engine's own lookups run on a copy of the same rows in this process.
    test::TestServer rawFile;
    fillCustomers(rawFile.databasePath(), OfficeCustomers);
    const QList<int> rawSessions{1, 8, 32};
    std::vector<Spread> raw(rawSessions.size());
    bool withPostgres = false;
#ifdef QV_HAVE_LIBPQ
    PGconn *pg = postgresWithCustomers(OfficeCustomers);
    withPostgres = pg != nullptr;
    if (pg) {
        out << "PostgreSQL: fsync " << postgresSetting(pg, "fsync") << ", synchronous_commit "
            << postgresSetting(pg, "synchronous_commit") << "; statements prepared once per session\n";
        PQfinish(pg);
    }
#endif
    out << "The office: QVServer in a process of its own, " << OfficeCustomers << " customers, each session a "
        << "client connection of its own on a thread of its own; " << rounds << " rounds of 2 s, medians [ranges]\n";
    out.flush();
    const qsizetype count = paths.size();
    std::vector<Spread> link(count), postgres(count), ratios(count), cpu(count), linkClient(count), pgServer(count), pgClient(count);
    Spread scaling; // link lookups at 32 sessions against 8
    for (int round = 0; round < rounds; ++round) {
        std::map<int, double> lookups;
        for (qsizetype p = 0; p < count; ++p) {
            const OfficePath &path = paths.at(p);
            double linkRate = 0, pgRate = 0;
            auto runLink = [&] {
                const Throughput t = throughput(path.sessions, linkWork(path.work, server), [&] { return server.cpuSeconds(); });
                linkRate = t.perSecond;
                cpu[p].values.push_back(t.cpuMicros);
                linkClient[p].values.push_back(t.clientCpuMicros);
            };
            auto runPostgres = [&] {
#ifdef QV_HAVE_LIBPQ
                if (withPostgres) {
                    {
                        std::lock_guard lock(backendsMutex);
                        backends.clear();
                    }
                    const Throughput t = throughput(path.sessions, postgresWork(path.work), backendsCpuSeconds);
                    pgRate = t.perSecond;
                    pgServer[p].values.push_back(t.cpuMicros);
                    pgClient[p].values.push_back(t.clientCpuMicros);
                }
#endif
            };
            if (round % 2 == 0) {
                runLink();
                runPostgres();
            } else {
                runPostgres();
                runLink();
            }
            link[p].values.push_back(linkRate);
            if (pgRate > 0) {
                postgres[p].values.push_back(pgRate);
                ratios[p].values.push_back(linkRate / pgRate);
            }
            if (path.work == Work::Lookups)
                lookups[path.sessions] = linkRate;
        }
        scaling.values.push_back(lookups[32] / lookups[8]);
        for (qsizetype r = 0; r < rawSessions.size(); ++r)
            raw[r].values.push_back(throughput(rawSessions.at(r), rawLookups(rawFile.databasePath())).perSecond);
        QTextStream(stderr) << "round " << round + 1 << " of " << rounds << " done\n";
    }
    out << "path                    link/s                    PostgreSQL/s              link/PostgreSQL      goal\n";
    for (qsizetype p = 0; p < count; ++p) {
        const OfficePath &path = paths.at(p);
        out << path.name.leftJustified(24) << link[p].text(0).leftJustified(26) << postgres[p].text(0).leftJustified(26)
            << ratios[p].text(2).leftJustified(21);
        if (path.goal > 0 && withPostgres)
            out << ">= " << ratio(path.goal) << (ratios[p].median() >= path.goal ? " met" : " NOT met");
        out << "\n";
    }
    // Where the time goes: the data server's processor time per operation, and the clients'.
    out << "processor time per operation, µs: path, data server, link clients, PostgreSQL's session processes, "
           "PostgreSQL clients\n";
    for (qsizetype p = 0; p < count; ++p)
        out << paths.at(p).name.leftJustified(24) << cpu[p].text(0).leftJustified(20) << linkClient[p].text(0).leftJustified(20)
            << pgServer[p].text(0).leftJustified(20) << pgClient[p].text(0) << "\n";
    out << "SQLCipher alone, lookups/s with a connection per thread in one process:";
    for (qsizetype r = 0; r < rawSessions.size(); ++r)
        out << " " << rawSessions.at(r) << " thread(s) " << raw[r].text(0) << (r + 1 < rawSessions.size() ? ";" : "\n");
    out << "link lookups, 32 sessions / 8 sessions: " << scaling.text(2) << " (goal >= 1.00"
        << (scaling.median() >= 1.0 ? " met" : " NOT met") << ")\n";
    out.flush();
}

// Only the link's side of one path, for a profiler attached to the server's process:
// bench_link --profile lookups|inserts|updates SESSIONS SECONDS
int profile(const QString &name, int sessions, int seconds)
{
    const Work work = name == QLatin1String("inserts") ? Work::Inserts
                      : name == QLatin1String("updates") ? Work::Updates
                                                         : Work::Lookups;
    OfficeServer server(OfficeCustomers);
    QTextStream(stdout) << "QVServer pid " << server.pid() << Qt::endl;
    const Throughput t = throughput(sessions, linkWork(work, server), [&] { return server.cpuSeconds(); }, seconds);
    QTextStream(stdout) << name << ", " << sessions << " session(s): " << QString::number(t.perSecond, 'f', 0)
                        << "/s, server CPU " << QString::number(t.cpuMicros, 'f', 0) << " µs each, client CPU "
                        << QString::number(t.clientCpuMicros, 'f', 0) << " µs each" << Qt::endl;
    return 0;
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
    if (args.size() == 5 && args.at(1) == QLatin1String("--profile"))
        return profile(args.at(2), args.at(3).toInt(), args.at(4).toInt());
    if (args.size() >= 2 && args.at(1) == QLatin1String("--office")) {
        // Only the office's lookups and saves beside PostgreSQL: bench_link --office [ROUNDS]
        office(out, args.size() > 2 ? args.at(2).toInt() : 5);
        return 0;
    }
    constexpr int MostRows = 100000;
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

#ifdef QV_HAVE_LIBPQ
    if (pg)
        PQfinish(pg);
#endif
    office(out, 5);

    // New sessions: each one connects, says hello and runs its first query, on a connection to
    // the database file the server lends it.
    {
        constexpr int Count = 60;
        QElapsedTimer t;
        t.start();
        for (int i = 0; i < Count; ++i) {
            LinkClient fresh(server.host(), server.portText());
            ClientDataSet first(fresh);
            first.open(QStringLiteral("SELECT count(*) FROM CZYGGL_CaoZuoYuanGong_SJB"));
        }
        const double perSecond = Count / (t.nsecsElapsed() / 1e9);
        out << "new sessions (hello + first query): " << QString::number(perSecond, 'f', 0) << "/s ("
            << ms(1000.0 / perSecond) << " ms each)\n";
    }
    // A new connection to the file, as the server opens one when all of its are lent: with the
    // key derived at every open, and derived once per process.
    auto newConnections = [&](bool reuse) {
        Database::setKeyReuse(reuse);
        constexpr int Count = 20;
        QElapsedTimer t;
        t.start();
        for (int i = 0; i < Count; ++i)
            server::TServerMethods1::openConnection({server.databasePath(), QString::fromUtf8(settings::AdataPassword)});
        return Count / (t.nsecsElapsed() / 1e9);
    };
    const double derivedEach = newConnections(false);
    const double derivedOnce = newConnections(true);
    out << "new connections to the file: key derived at each " << QString::number(derivedEach, 'f', 0) << "/s ("
        << ms(1000.0 / derivedEach) << " ms each), key derived once per process " << QString::number(derivedOnce, 'f', 0)
        << "/s (" << ms(1000.0 / derivedOnce) << " ms each); ratio " << QString::number(derivedOnce / derivedEach, 'f', 1)
        << "\n";
    return 0;
}

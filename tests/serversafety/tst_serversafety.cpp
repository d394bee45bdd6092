// What a peer may and may not do to the data server: the statements it may run, the apply
// rules, the files' modes and the limits of connections that have not said hello. Real server
// container on loopback over a database made by qvsetup, real client classes, raw sockets.

#include "common/data/ClientDataSet.h"
#include "common/data/Database.h"
#include "common/data/ErrorWords.h"
#include "common/data/LinkProtocol.h"
#include "server/core/ConnectionPool.h"
#include "server/core/TServerMethods1.h"
#include "tests/support/LinkFrames.h"
#include "tests/support/TestServer.h"
#include "qvsettings.h"

#include <QCborMap>
#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QTcpSocket>
#include <QtEndian>
#include <QtTest>

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

#include <sqlite3.h>

#include <sys/stat.h>

using namespace qv;
using qv::test::TestServer;
using qv::test::helloMap;
using qv::test::queryMap;

namespace {

const QString Customers = QStringLiteral("KHZL_KeHuZiLiaoXiangXi_SJB");

qint64 scalar(LinkClient &link, const QString &sql, const QVariantList &params = {})
{
    ClientDataSet ds(link);
    ds.open(sql, params);
    return ds.row(0).at(0).toLongLong();
}

// A raw socket that speaks the frame format by hand.
struct RawPeer {
    QTcpSocket socket;
    explicit RawPeer(quint16 port)
    {
        socket.connectToHost(QHostAddress::LocalHost, port);
        socket.waitForConnected(5000);
    }
    bool connected() const { return socket.state() == QAbstractSocket::ConnectedState; }
    // The next answer frame's map, or an empty map when the connection ends first.
    QCborMap readAnswer(int ms = 5000)
    {
        QDeadlineTimer deadline(ms);
        QByteArray data;
        while (!deadline.hasExpired()) {
            data += socket.readAll();
            if (data.size() >= 4) {
                const quint32 length = qFromBigEndian<quint32>(data.constData());
                if (data.size() >= 4 + qint64(length))
                    return QCborValue::fromCbor(data.mid(4, length)).toMap();
            }
            if (socket.state() != QAbstractSocket::ConnectedState && socket.bytesAvailable() == 0)
                break;
            socket.waitForReadyRead(50);
        }
        return QCborMap();
    }
    // Answers whether the server closed the connection within the time.
    bool closedByServer(int ms = 5000)
    {
        QDeadlineTimer deadline(ms);
        while (socket.state() == QAbstractSocket::ConnectedState && !deadline.hasExpired()) {
            socket.waitForReadyRead(50);
            socket.readAll();
        }
        return socket.state() != QAbstractSocket::ConnectedState;
    }
};

int fileMode(const QString &path)
{
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return -1;
    return int(st.st_mode & 0777);
}

// Opens connections to the server's file as a session uses them.
std::function<Database()> sessionConnections(const TestServer &server)
{
    return [session = server::SessionConfig{server.databasePath(), QString::fromUtf8(settings::AdataPassword)}] {
        return server::TServerMethods1::openConnection(session);
    };
}

} // namespace

class tst_ServerSafety : public QObject {
    Q_OBJECT

private slots:
    void statementsOutsideTheSuiteAreRefused_data()
    {
        QTest::addColumn<QStringList>("statements");
        QTest::newRow("rekey") << QStringList{QStringLiteral("PRAGMA rekey = 'x'")};
        QTest::newRow("key then journal off")
            << QStringList{QStringLiteral("PRAGMA key = 'x'"), QStringLiteral("PRAGMA journal_mode = OFF")};
        QTest::newRow("attach") << QStringList{QStringLiteral("ATTACH DATABASE '/etc/hostname' AS other")};
        QTest::newRow("attach own copy") << QStringList{QStringLiteral("ATTACH DATABASE 'Adata.db' AS other")};
        QTest::newRow("writable schema") << QStringList{QStringLiteral("PRAGMA writable_schema = ON")};
        QTest::newRow("database list") << QStringList{QStringLiteral("PRAGMA database_list")};
        QTest::newRow("fts3 tokenizer") << QStringList{QStringLiteral("SELECT fts3_tokenizer('simple')")};
        QTest::newRow("load extension") << QStringList{QStringLiteral("SELECT load_extension('/tmp/x.so')")};
        QTest::newRow("cipher export") << QStringList{QStringLiteral("SELECT sqlcipher_export('main')")};
        QTest::newRow("drop table") << QStringList{QStringLiteral("DROP TABLE CZYGGL_CaoZuoYuanGong_SJB")};
        QTest::newRow("create table") << QStringList{QStringLiteral("CREATE TABLE spare (x TEXT)")};
        QTest::newRow("alter table") << QStringList{QStringLiteral("ALTER TABLE CZYGGL_CaoZuoYuanGong_SJB ADD COLUMN x TEXT")};
        QTest::newRow("trigger")
            << QStringList{QStringLiteral("CREATE TRIGGER t AFTER INSERT ON CZYGGL_CaoZuoYuanGong_SJB BEGIN DELETE FROM CZYGGL_CaoZuoYuanGong_SJB; END")};
        QTest::newRow("temp trigger on a shared table")
            << QStringList{QStringLiteral("CREATE TEMP TRIGGER t AFTER INSERT ON CZYGGL_CaoZuoYuanGong_SJB BEGIN SELECT 1; END")};
        QTest::newRow("transaction left open") << QStringList{QStringLiteral("BEGIN IMMEDIATE")};
        QTest::newRow("savepoint") << QStringList{QStringLiteral("SAVEPOINT s")};
        QTest::newRow("vacuum") << QStringList{QStringLiteral("VACUUM")};
        QTest::newRow("sequence rewound") << QStringList{QStringLiteral("DELETE FROM sqlite_sequence")};
        QTest::newRow("pragma inside select list")
            << QStringList{QStringLiteral("PRAGMA table_info(CZYGGL_CaoZuoYuanGong_SJB)")};
        // Functions the suite does not call, the engine's faulty ones first.
        QTest::newRow("functions outside the suite's")
            << QStringList{QStringLiteral("SELECT instr(zeroblob(20000000), zeroblob(10000000) || x'01')"),
                           QStringLiteral("SELECT printf('%.*c', 2147483647, 'x')"),
                           QStringLiteral("SELECT 'a' GLOB '*a'"),
                           QStringLiteral("SELECT randomblob(10), hex(x'00'), replace('a', 'a', 'b')"),
                           QStringLiteral("SELECT substr('abc', 2), upper('a'), length('a'), max(1, 2)"),
                           QStringLiteral("SELECT date('now'), strftime('%Y', 'now'), CURRENT_TIMESTAMP"),
                           QStringLiteral("SELECT sqlite_version(), changes(), last_insert_rowid()"),
                           QStringLiteral("SELECT ltrim(' a'), char(65), unicode('a'), quote('a'), typeof(1)"),
                           QStringLiteral("INSERT INTO KHZL_KeHuZiLiaoXiangXi_SJB (C_BianHaoID) VALUES (hex(randomblob(4)))")};
    }

    void statementsOutsideTheSuiteAreRefused()
    {
        QFETCH(QStringList, statements);
        TestServer server;
        LinkClient link(server.host(), server.portText());
        for (const QString &sql : statements) {
            for (bool asQuery : {false, true}) {
                ClientDataSet ds(link);
                try {
                    if (asQuery)
                        ds.open(sql);
                    else
                        ds.execute(sql);
                    QFAIL(qPrintable(QStringLiteral("accepted: ") + sql));
                } catch (const LinkError &e) {
                    QVERIFY2(e.message().contains(QStringLiteral("does not run this statement")), qPrintable(e.message()));
                    // Worded for the user in Chinese, the refused part named.
                    const QString words = errorInWords(e.message());
                    QVERIFY2(words.startsWith(QStringLiteral("数据服务器不执行这条语句（不允许")), qPrintable(words));
                    if (sql == QLatin1String("VACUUM")) // not the file the engine attaches for it
                        QCOMPARE(words, QStringLiteral("数据服务器不执行这条语句（不允许执行 VACUUM）"));
                    QVERIFY2(!e.message().contains(server.dir()), qPrintable(e.message()));
                }
            }
        }
        // The session goes on, and the file still opens with its own key for everyone.
        QCOMPARE(scalar(link, QStringLiteral("SELECT count(*) FROM CZYGGL_CaoZuoYuanGong_SJB")), 3);
        Database db = Database::open(server.databasePath(), QString::fromUtf8(settings::AdataPassword));
        QCOMPARE(db.query(QStringLiteral("SELECT count(*) FROM CZYGGL_CaoZuoYuanGong_SJB")).rows.at(0).at(0).toInt(), 3);
        QCOMPARE(db.tableNames(), Database::open(server.databasePath(), QString::fromUtf8(settings::AdataPassword)).tableNames());
        QVERIFY(!db.tableNames().contains(QStringLiteral("spare")));
        LinkClient other(server.host(), server.portText());
        QCOMPARE(scalar(other, QStringLiteral("SELECT count(*) FROM CZYGGL_CaoZuoYuanGong_SJB")), 3);
        QVERIFY(!QFile::exists(server.dir() + QStringLiteral("/Data/other")));
    }

    void statementsOfTheSuitePass_data()
    {
        QTest::addColumn<QString>("sql");
        QTest::addColumn<QVariantList>("params");
        QTest::newRow("joined search") << QStringLiteral(
            "SELECT ID, C_BianHaoID FROM KHZL_KeHuZiLiaoXiangXi_SJB WHERE IFNULL(C_KeHuMingCheng,'') || IFNULL(C_BeiZhu,'') "
            "LIKE ? ESCAPE '\\' ORDER BY ID") << QVariantList{QStringLiteral("%上海\\%%")};
        // What the suite sends over the link that calls a function (count, ifnull, trim, instr, like).
        QTest::newRow("exact search") << QStringLiteral(
            "SELECT ID FROM KHZL_KeHuZiLiaoXiangXi_SJB WHERE (TRIM(IFNULL(I_DianHua,'')) = ? OR TRIM(IFNULL(I_ShouJi,'')) = ?)")
                                      << QVariantList{QStringLiteral("1"), QStringLiteral("1")};
        QTest::newRow("count") << QStringLiteral("SELECT COUNT(*) AS N FROM SWGL_GongSiShiWuXiangXi_SJB WHERE C_SWBH = ?")
                               << QVariantList{QStringLiteral("GS1")};
        QTest::newRow("code tree caption") << QStringLiteral(
            "SELECT * FROM [KHZL_KeHuQuYuXinangXi_SJB] WHERE trim([C_ZhuMingCheng], ?) = ?")
                                           << QVariantList{QStringLiteral(" \t\u3000"), QStringLiteral("华东")};
        QTest::newRow("ticked rows") << QStringLiteral(
            "DELETE FROM DXPT_DuanXinFaSongQingKugng_SJB WHERE instr(?, ',' || ID || ',') > 0")
                                     << QVariantList{QStringLiteral(",-1,-2,")};
        QTest::newRow("recursive") << QStringLiteral(
            "WITH RECURSIVE n(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM n WHERE x < 10) SELECT count(x) FROM n")
                                   << QVariantList{};
        QTest::newRow("insert") << QStringLiteral("INSERT INTO KHZL_KeHuZiLiaoXiangXi_SJB (C_BianHaoID) VALUES (?)")
                                << QVariantList{QStringLiteral("KH-pass")};
        QTest::newRow("update") << QStringLiteral("UPDATE CZYGGL_CaoZuoYuanGong_SJB SET CTQX = CTQX WHERE C_YuanGongID = ?")
                                << QVariantList{QStringLiteral("1003")};
        QTest::newRow("delete") << QStringLiteral("DELETE FROM KHZL_KeHuZiLiaoXiangXi_SJB WHERE C_BianHaoID = ?")
                                << QVariantList{QStringLiteral("none")};
        QTest::newRow("scratch table") << QStringLiteral("CREATE TEMP TABLE scratch (x TEXT)") << QVariantList{};
    }

    void statementsOfTheSuitePass()
    {
        QFETCH(QString, sql);
        QFETCH(QVariantList, params);
        TestServer server;
        LinkClient link(server.host(), server.portText());
        ClientDataSet ds(link);
        if (sql.startsWith(QLatin1String("SELECT")) || sql.startsWith(QLatin1String("WITH"))) {
            ds.open(sql, params);
            QVERIFY(ds.isOpen());
        } else {
            ds.execute(sql, params);
        }
    }

    // The suite's own like, instr and trim against the engine's on the same values: a seeded
    // table of texts, blobs and patterns with wildcards, escapes, letter case and characters of
    // several bytes.
    void ownFunctionsGiveTheEnginesResults()
    {
        TestServer server;
        const QString key = QString::fromUtf8(settings::AdataPassword);
        Database engine = Database::open(server.databasePath(), key);
        Database own = Database::open(server.databasePath(), key);
        own.restrictToClientStatements(1024 * 1024);
        QRandomGenerator random(3115);
        const QStringList pieces{QStringLiteral("a"), QStringLiteral("A"), QStringLiteral("b"), QStringLiteral("%"),
                                 QStringLiteral("_"), QStringLiteral("\\"), QStringLiteral("中"), QStringLiteral("é"),
                                 QStringLiteral("É"), QStringLiteral(" "), QStringLiteral("\u3000"), QStringLiteral("z")};
        auto text = [&](int most) {
            QString t;
            for (int n = random.bounded(most + 1); n > 0; --n)
                t += pieces.at(random.bounded(int(pieces.size())));
            return t;
        };
        auto bytes = [&](int most) {
            QByteArray b;
            for (int n = random.bounded(most + 1); n > 0; --n)
                b += char("\x00\x01a\xe4\xb8\xad\x80\xff"[random.bounded(8)]);
            return b;
        };
        auto both = [&](const QString &sql, const QVariantList &params) {
            QVariant expected, got;
            QString expectedError, gotError;
            try {
                expected = engine.query(sql, params).rows.value(0).value(0);
            } catch (const DatabaseError &e) {
                expectedError = e.message();
            }
            try {
                got = own.query(sql, params).rows.value(0).value(0);
            } catch (const DatabaseError &e) {
                gotError = e.message();
            }
            if (expected != got || expectedError != gotError) {
                QStringList shown;
                for (const QVariant &p : params)
                    shown << (p.typeId() == QMetaType::QByteArray ? QStringLiteral("x'%1'").arg(QString::fromLatin1(p.toByteArray().toHex())) : p.toString());
                qWarning() << sql << shown << "engine" << expected << expectedError << "own" << got << gotError;
                return false;
            }
            return true;
        };
        const QStringList escapes{QStringLiteral("\\"), QStringLiteral("_"), QStringLiteral("%"), QStringLiteral("a"),
                                  QStringLiteral("中"), QStringLiteral("ab"), QString()};
        int cases = 0;
        for (int i = 0; i < 3000; ++i) {
            const QString t = text(8);
            const QString pattern = text(6);
            QVERIFY(both(QStringLiteral("SELECT ? LIKE ?"), {t, pattern}));
            const QString escape = escapes.at(random.bounded(int(escapes.size())));
            QVERIFY(both(QStringLiteral("SELECT ? LIKE ? ESCAPE ?"),
                         {t, pattern, escape.isNull() ? QVariant() : QVariant(escape)}));
            QVERIFY(both(QStringLiteral("SELECT instr(?, ?)"), {t, text(2)}));
            QVERIFY(both(QStringLiteral("SELECT instr(?, ?)"), {bytes(12), bytes(2)}));
            QVERIFY(both(QStringLiteral("SELECT instr(?, ?)"), {bytes(12), text(2)}));
            QVERIFY(both(QStringLiteral("SELECT trim(?), trim(?, ?)"), {t, t, text(3)}));
            cases += 6;
        }
        // What the suite itself sends: contains-searches with escaped wildcards, trimmed captions.
        QVERIFY(both(QStringLiteral("SELECT ? LIKE ? ESCAPE '\\'"), {QStringLiteral("上海100%公司"), QStringLiteral("%100\\%%")}));
        QVERIFY(both(QStringLiteral("SELECT ? LIKE ? ESCAPE '\\'"), {QStringLiteral("a_b"), QStringLiteral("%\\_%")}));
        QVERIFY(both(QStringLiteral("SELECT instr(?, ',' || 12 || ',')"), {QStringLiteral(",1,12,123,")}));
        QVERIFY(both(QStringLiteral("SELECT NULL LIKE 'a', 'a' LIKE NULL, instr(NULL, 'a'), trim(NULL), trim('a', NULL)"), {}));
        QVERIFY(both(QStringLiteral("SELECT 12 LIKE 1 || '%', instr(1234, 23), trim(1.5, '15')"), {}));
        qInfo("%d cases gave the engine's results", cases);
    }

    void answersCannotOutgrowTheLimit_data()
    {
        QTest::addColumn<QString>("sql");
        QTest::newRow("one huge value")
            << QStringLiteral("WITH RECURSIVE c(n, s) AS (SELECT 0, 'ab' UNION ALL SELECT n + 1, s || s FROM c WHERE n < 30) "
                              "SELECT s FROM c WHERE n = 30");
        QTest::newRow("values near the length limit")
            << QStringLiteral("WITH RECURSIVE c(n, s) AS (SELECT 0, 'ab' UNION ALL SELECT n + 1, s || s FROM c WHERE n < 22) "
                              "SELECT s FROM c WHERE n > 18");
        QTest::newRow("endless rows")
            << QStringLiteral("WITH RECURSIVE n(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM n) SELECT x, 'padding text' FROM n");
    }

    void answersCannotOutgrowTheLimit()
    {
        QFETCH(QString, sql);
        TestServer server({.configure = [](server::ServerConfig &c) { c.maxFrame = 8 * 1024 * 1024; }});
        LinkClient link(server.host(), server.portText());
        ClientDataSet ds(link);
        QVERIFY_THROWS_EXCEPTION(LinkError, ds.open(sql));
        QCOMPARE(scalar(link, QStringLiteral("SELECT count(*) FROM CZYGGL_CaoZuoYuanGong_SJB")), 3);
    }

    void longAnswersArriveInFramesAndStayInStep()
    {
        TestServer server({.configure = [](server::ServerConfig &c) { c.maxWholeAnswer = 2 * 1024 * 1024; }});
        LinkClient link(server.host(), server.portText());
        ClientDataSet ds(link);
        // About 1.2 MB in several frames: every row arrives, in order.
        const QString rows = QStringLiteral(
            "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < ?) "
            "SELECT i, '第' || (1000000 + i) || '行' AS t, x'00ff' AS b FROM n");
        ds.open(rows, QVariantList{40000});
        QCOMPARE(ds.recordCount(), 40000);
        for (int r : {0, 1, 12345, 39999}) {
            QCOMPARE(ds.field(r, QStringLiteral("i")).asInteger(), r + 1);
            QCOMPARE(ds.field(r, QStringLiteral("t")).asString(), QStringLiteral("第%1行").arg(1000000 + r + 1));
            QCOMPARE(ds.field(r, QStringLiteral("b")).asBytes(), QByteArray("\x00\xff", 2));
        }
        // Beyond the whole-answer limit, after frames went out: an error, and the session
        // reads the next answer as its own.
        QVERIFY_THROWS_EXCEPTION(LinkError, ds.open(rows, QVariantList{200000}));
        QVERIFY(link.isConnected());
        ds.open(rows, QVariantList{3});
        QCOMPARE(ds.recordCount(), 3);
        QCOMPARE(scalar(link, QStringLiteral("SELECT count(*) FROM CZYGGL_CaoZuoYuanGong_SJB")), 3);
    }

    void errorTextsNameTheFileWithoutItsFolder()
    {
        TestServer server({.databasePassword = QStringLiteral("not-the-password")});
        LinkClient link(server.host(), server.portText());
        try {
            scalar(link, QStringLiteral("SELECT 1"));
            QFAIL("a request succeeded on a wrong password");
        } catch (const LinkError &e) {
            QVERIFY2(e.message().contains(QStringLiteral("Adata.db")), qPrintable(e.message()));
            QVERIFY2(!e.message().contains(QLatin1Char('/')), qPrintable(e.message()));
        }
    }

    void affectedIsTheCountOfTheStatementJustRun()
    {
        TestServer server;
        LinkClient link(server.host(), server.portText());
        const QList<std::pair<QString, qint64>> steps{
            {QStringLiteral("CREATE TEMP TABLE t(a)"), 0},
            {QStringLiteral("INSERT INTO t VALUES (1), (2), (3)"), 3},
            {QStringLiteral("SELECT 1"), 0},
            {QStringLiteral("UPDATE t SET a = a + 10 WHERE a > 1"), 2},
            {QStringLiteral("UPDATE t SET a = 0 WHERE a < 0"), 0},
            {QStringLiteral("INSERT INTO t SELECT a FROM t WHERE a < 0"), 0},
            {QStringLiteral("DELETE FROM t WHERE a = 1"), 1},
            {QStringLiteral("DROP TABLE t"), 0},
            {QStringLiteral("INSERT INTO KHZL_KeHuZiLiaoXiangXi_SJB (C_BianHaoID, C_KeHuMingCheng) VALUES ('KH-C', '计数')"), 1},
            {QStringLiteral("INSERT INTO KHZL_KehuLianXiRenXiangXi_SJB (C_BianHaoID, C_XingMing) VALUES ('KH-C', '甲'), ('KH-C', '乙')"), 2},
            // The contacts the schema's trigger deletes with the customer are not the statement's.
            {QStringLiteral("DELETE FROM KHZL_KeHuZiLiaoXiangXi_SJB WHERE C_BianHaoID = 'KH-C'"), 1},
            {QStringLiteral("DELETE FROM KHZL_KeHuZiLiaoXiangXi_SJB WHERE C_BianHaoID = 'KH-C'"), 0},
        };
        for (const auto &[sql, affected] : steps)
            QVERIFY2(link.exec(QStringLiteral("GOSQL"), sql) == affected, qPrintable(sql));
    }

    void parametersUpToSQLitesOwnLimit()
    {
        TestServer server;
        {
            const Database db = Database::open(server.databasePath(), QString::fromUtf8(settings::AdataPassword));
            QCOMPARE(qint64(sqlite3_limit(db.handle(), SQLITE_LIMIT_VARIABLE_NUMBER, -1)), link::limit::MaxElements);
        }
        LinkClient link(server.host(), server.portText());
        for (const qint64 count : {link::limit::MaxElements, link::limit::MaxElements + 1}) {
            QVariantList params;
            QStringList marks;
            for (qint64 i = 0; i < count; ++i) {
                params << i;
                marks << QStringLiteral("?");
            }
            const QString sql = QStringLiteral("SELECT count(*) FROM (SELECT 998 AS n) WHERE n IN (%1)").arg(marks.join(QLatin1Char(',')));
            if (count <= link::limit::MaxElements)
                QCOMPARE(scalar(link, sql, params), 1);
            else // the frame is refused and the connection closed; the next request opens another
                QVERIFY_THROWS_EXCEPTION(LinkError, scalar(link, sql, params));
        }
        QCOMPARE(scalar(link, QStringLiteral("SELECT count(*) FROM CZYGGL_CaoZuoYuanGong_SJB")), 3);
    }

    void applyKeepsOnlyChangesThatSucceeded()
    {
        TestServer server;
        LinkClient link(server.host(), server.portText());
        ClientDataSet setup(link);
        for (const char *number : {"KH-a", "KH-b", "KH-stale"})
            setup.execute(QStringLiteral("INSERT INTO KHZL_KeHuZiLiaoXiangXi_SJB (C_BianHaoID, C_KeHuMingCheng) VALUES (?, '同名')"),
                          QVariantList{QString::fromLatin1(number)});

        // One update that would change two rows: undone, one error within tolerance 1.
        ClientDataSet twin(link);
        twin.open(QStringLiteral("SELECT C_KeHuMingCheng FROM KHZL_KeHuZiLiaoXiangXi_SJB WHERE C_BianHaoID IN ('KH-a', 'KH-b')"));
        QCOMPARE(twin.recordCount(), 2);
        twin.edit();
        twin.setValue(QStringLiteral("C_KeHuMingCheng"), QStringLiteral("改名"));
        QCOMPARE(twin.applyUpdates(1), 1);
        QCOMPARE(scalar(link, QStringLiteral("SELECT count(*) FROM KHZL_KeHuZiLiaoXiangXi_SJB WHERE C_KeHuMingCheng = '同名'")), 3);

        // No limit: two failing and two good changes; the good ones are written.
        const QString select = QStringLiteral("SELECT * FROM KHZL_KeHuZiLiaoXiangXi_SJB WHERE C_BianHaoID = ?");
        ClientDataSet stale(link);
        stale.open(select, QVariantList{QStringLiteral("KH-stale")});
        scalar(link, QStringLiteral("SELECT count(*) FROM KHZL_KeHuZiLiaoXiangXi_SJB")); // keeps the session busy alike
        ClientDataSet meanwhile(link);
        meanwhile.execute(QStringLiteral("UPDATE KHZL_KeHuZiLiaoXiangXi_SJB SET C_BeiZhu = 'changed' WHERE C_BianHaoID = 'KH-stale'"));
        stale.append();
        stale.setValue(QStringLiteral("C_BianHaoID"), QStringLiteral("KH-good-1"));
        stale.post();
        stale.append(); // no customer number: refused by the table
        stale.setValue(QStringLiteral("C_KeHuMingCheng"), QStringLiteral("无编号"));
        stale.post();
        stale.first();
        stale.edit(); // the row changed since it was read
        stale.setValue(QStringLiteral("C_KeHuMingCheng"), QStringLiteral("覆盖"));
        stale.post();
        stale.append();
        stale.setValue(QStringLiteral("C_BianHaoID"), QStringLiteral("KH-good-2"));
        stale.post();
        QCOMPARE(stale.applyUpdates(-1), 2);
        QCOMPARE(stale.lastApplyMessages().size(), 2);
        QCOMPARE(scalar(link, QStringLiteral("SELECT count(*) FROM KHZL_KeHuZiLiaoXiangXi_SJB WHERE C_BianHaoID LIKE 'KH-good-%'")), 2);
        QCOMPARE(scalar(link, QStringLiteral("SELECT count(*) FROM KHZL_KeHuZiLiaoXiangXi_SJB WHERE C_KeHuMingCheng = '覆盖'")), 0);
        // Only the failed changes are left to send again.
        QCOMPARE(stale.applyUpdates(-1), 2);
        QCOMPARE(scalar(link, QStringLiteral("SELECT count(*) FROM KHZL_KeHuZiLiaoXiangXi_SJB WHERE C_BianHaoID LIKE 'KH-good-%'")), 2);

        // Beyond the tolerance nothing is written.
        ClientDataSet strict(link);
        strict.open(select, QVariantList{QStringLiteral("none")});
        strict.append();
        strict.setValue(QStringLiteral("C_BianHaoID"), QStringLiteral("KH-good-3"));
        strict.post();
        strict.append();
        strict.setValue(QStringLiteral("C_BianHaoID"), QStringLiteral("KH-good-1")); // already there
        strict.post();
        QCOMPARE(strict.applyUpdates(0), 1);
        QCOMPARE(scalar(link, QStringLiteral("SELECT count(*) FROM KHZL_KeHuZiLiaoXiangXi_SJB WHERE C_BianHaoID = 'KH-good-3'")), 0);
    }

    void applyLearnsOfAChangedSchema()
    {
        TestServer server;
        LinkClient link(server.host(), server.portText());
        const QString select = QStringLiteral("SELECT * FROM KHZL_KeHuZiLiaoXiangXi_SJB WHERE ID = 0");
        auto insert = [&](const QVariantMap &values) {
            return link.apply(QStringLiteral("GOSQL"), select, {}, {RecordChange{RecordChange::Insert, {}, values}}, 0);
        };
        const QVariantMap number{{QStringLiteral("C_BianHaoID"), QStringLiteral("KH-s1")}};
        QCOMPARE(insert(number).errorCount, 0); // the table's columns are now known to the session
        QVariantMap withGrade{{QStringLiteral("C_BianHaoID"), QStringLiteral("KH-s2")}, {QStringLiteral("C_DengJi"), QStringLiteral("甲")}};
        QCOMPARE(insert(withGrade).errorCount, 1);

        // An administrator adds a column while the session lives.
        {
            Database admin = Database::open(server.databasePath(), QString::fromUtf8(settings::AdataPassword));
            admin.exec(QStringLiteral("ALTER TABLE KHZL_KeHuZiLiaoXiangXi_SJB ADD COLUMN C_DengJi TEXT"));
        }
        QCOMPARE(insert(withGrade).errorCount, 0);
        QCOMPARE(scalar(link, QStringLiteral("SELECT count(*) FROM KHZL_KeHuZiLiaoXiangXi_SJB WHERE C_DengJi = '甲'")), 1);
    }

    void writesOfManySessionsStandApart()
    {
        // Sessions write at once, so their requests share the writer's rounds: one request's
        // error, an apply beyond its tolerance and a statement stopped by the time limit (which
        // takes SQLite's whole transaction with it) leave the others' writes whole.
        TestServer server({.configure = [](server::ServerConfig &c) { c.statementLimitMs = 100; }});
        constexpr int Sessions = 8, Rounds = 10;
        const QString insert = QStringLiteral("INSERT INTO KHZL_KeHuZiLiaoXiangXi_SJB (C_BianHaoID) VALUES (?)");
        const QString select = QStringLiteral("SELECT * FROM KHZL_KeHuZiLiaoXiangXi_SJB WHERE ID = 0");
        std::atomic<int> wrong{0}, finished{0};
        QString firstWrong;
        std::mutex mutex;
        auto expect = [&](bool ok, const QString &what) {
            if (ok)
                return;
            std::lock_guard lock(mutex);
            if (wrong++ == 0)
                firstWrong = what;
        };
        auto number = [](const char *prefix, int s, int i) { return QStringLiteral("%1-%2-%3").arg(QLatin1String(prefix)).arg(s).arg(i); };
        auto change = [](const QString &n) {
            return RecordChange{RecordChange::Insert, {}, {{QStringLiteral("C_BianHaoID"), n}}};
        };
        std::vector<std::thread> sessions;
        for (int s = 0; s < Sessions; ++s)
            sessions.emplace_back([&, s] {
                LinkClient link(server.host(), server.portText());
                for (int i = 0; i < Rounds; ++i) {
                    expect(link.exec(QStringLiteral("GOSQL"), insert, QVariantList{number("G", s, i)}) == 1, QStringLiteral("insert"));
                    try {
                        link.exec(QStringLiteral("GOSQL"), insert, QVariantList{number("G", s, 0)});
                        expect(false, QStringLiteral("a duplicate was written"));
                    } catch (const LinkError &e) {
                        expect(e.message().contains(QStringLiteral("UNIQUE")), e.message());
                    }
                    const ApplyResult strict = link.apply(QStringLiteral("GOSQL"), select, {},
                                                          {change(number("A", s, i)), change(number("G", s, 0))}, 0);
                    expect(strict.errorCount == 1 && strict.written.isEmpty(), QStringLiteral("strict apply"));
                    const ApplyResult tolerant = link.apply(QStringLiteral("GOSQL"), select, {},
                                                            {change(number("B", s, i)), change(number("G", s, 0))}, 1);
                    expect(tolerant.errorCount == 1 && tolerant.written == QVector<int>{0}, QStringLiteral("tolerant apply"));
                }
                ++finished;
            });
        sessions.emplace_back([&] {
            LinkClient link(server.host(), server.portText());
            do {
                try {
                    link.exec(QStringLiteral("GOSQL"), QStringLiteral(
                        "WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c) "
                        "INSERT INTO KHZL_KeHuZiLiaoXiangXi_SJB (C_BianHaoID) SELECT 'R-' || x FROM c"));
                    expect(false, QStringLiteral("the endless insert ended"));
                } catch (const LinkError &e) {
                    expect(e.message().contains(QStringLiteral("ran longer")), e.message());
                }
            } while (finished < Sessions);
        });
        for (auto &t : sessions)
            t.join();
        QVERIFY2(wrong == 0, qPrintable(firstWrong));
        LinkClient link(server.host(), server.portText());
        const QString count = QStringLiteral("SELECT count(*) FROM KHZL_KeHuZiLiaoXiangXi_SJB WHERE C_BianHaoID LIKE ?");
        QCOMPARE(scalar(link, count, QVariantList{QStringLiteral("G-%")}), Sessions * Rounds);
        QCOMPARE(scalar(link, count, QVariantList{QStringLiteral("B-%")}), Sessions * Rounds);
        QCOMPARE(scalar(link, count, QVariantList{QStringLiteral("A-%")}), 0);
        QCOMPARE(scalar(link, count, QVariantList{QStringLiteral("R-%")}), 0);
    }

    void concurrentPictureChangesLetExactlyOneWin()
    {
        TestServer server;
        LinkClient first(server.host(), server.portText());
        LinkClient second(server.host(), server.portText());
        const QString select = QStringLiteral("SELECT * FROM KHZL_KeHuZiLiaoXiangXi_SJB WHERE C_BianHaoID = ?");
        ClientDataSet setup(first);
        setup.open(select, QVariantList{QStringLiteral("KH-photo")});
        setup.append();
        setup.setValue(QStringLiteral("C_BianHaoID"), QStringLiteral("KH-photo"));
        setup.setValue(QStringLiteral("V_XiangPian"), QByteArray("\xFF\xD8 old", 6));
        QCOMPARE(setup.applyUpdates(0), 0);

        ClientDataSet a(first), b(second);
        a.open(select, QVariantList{QStringLiteral("KH-photo")});
        b.open(select, QVariantList{QStringLiteral("KH-photo")});
        a.edit();
        a.setValue(QStringLiteral("V_XiangPian"), QByteArray("\xFF\xD8 first", 8));
        b.edit();
        b.setValue(QStringLiteral("V_XiangPian"), QByteArray("\xFF\xD8 second", 9));
        QCOMPARE(a.applyUpdates(0), 0);
        QCOMPARE(b.applyUpdates(0), 1);
        a.open(select, QVariantList{QStringLiteral("KH-photo")});
        QCOMPARE(a.fieldByName(QStringLiteral("V_XiangPian")).asBytes(), QByteArray("\xFF\xD8 first", 8));
    }

    void databaseFilesAreTheOwnersOnly()
    {
        TestServer server;
        const QDir data(server.dir() + QStringLiteral("/Data"));
        const QStringList files = data.entryList({QStringLiteral("*.db")}, QDir::Files);
        QCOMPARE(files.size(), 4);
        for (const QString &name : files)
            QCOMPARE(fileMode(data.filePath(name)), 0600);
        LinkClient link(server.host(), server.portText());
        ClientDataSet(link).execute(QStringLiteral("INSERT INTO KHZL_KeHuZiLiaoXiangXi_SJB (C_BianHaoID) VALUES ('KH-wal')"));
        for (const QString &suffix : {QStringLiteral("-wal"), QStringLiteral("-shm")}) {
            const QString path = server.databasePath() + suffix;
            QVERIFY2(QFile::exists(path), qPrintable(path));
            QCOMPARE(fileMode(path), 0600);
        }
    }

    void serverTightensAnOpenFile()
    {
        QTemporaryDir dir;
        QString output;
        QCOMPARE(test::runTool(QStringLiteral("qvsetup"), {dir.path(), QStringLiteral("--password"), test::OperatorPassword}, &output), 0);
        const QString path = dir.filePath(QStringLiteral("Data/Adata.db"));
        QVERIFY(QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup
                                                | QFileDevice::ReadOther));
        server::ServerConfig config;
        config.databasePath = path;
        config.databasePassword = QString::fromUtf8(settings::AdataPassword);
        config.address = QHostAddress::LocalHost;
        server::ServerContainer container(config);
        QVERIFY(container.start());
        QCOMPARE(fileMode(path), 0600);
    }

    // Sessions take the server's connections in turn: a connection is lent again only when its
    // last session left nothing open in it, and a session never waits long for one.
    void lentConnectionsCarryNothingOver()
    {
        TestServer server;
        server::ConnectionPool pool(sessionConnections(server), 1, std::chrono::milliseconds(1));
        Database first = pool.take();
        sqlite3 *firstHandle = first.handle();
        // A second session while the only one is lent: after its moment of waiting it gets a new one.
        Database second = pool.take();
        QCOMPARE(pool.opened(), 2);
        sqlite3 *secondHandle = second.handle();
        pool.giveBack(std::move(second));
        pool.giveBack(std::move(first));
        Database again = pool.take();
        QCOMPARE(again.handle(), firstHandle); // the one given back last, its pages the most recent
        // A session asks for the one it had last, while it is free.
        pool.giveBack(std::move(again));
        Database preferred = pool.take(secondHandle);
        QCOMPARE(preferred.handle(), secondHandle);
        pool.giveBack(std::move(preferred));
        again = pool.take(firstHandle);
        QCOMPARE(again.handle(), firstHandle);
        // One left inside a transaction is closed, not lent with it.
        again.begin();
        pool.giveBack(std::move(again));
        Database next = pool.take();
        QVERIFY(next.handle() != firstHandle);
        QVERIFY(sqlite3_get_autocommit(next.handle()));
        // Lent connections are limited to a peer's statements.
        QVERIFY_THROWS_EXCEPTION(DatabaseError, next.exec(QStringLiteral("PRAGMA journal_mode = DELETE")));
        pool.giveBack(std::move(next));
    }

    // A connection kept by its session for the peer's scratch tables no longer counts as lent:
    // with it kept, the next session gets a connection at once instead of waiting.
    void keptConnectionsLeaveThePool()
    {
        TestServer server;
        server::ConnectionPool pool(sessionConnections(server), 1, std::chrono::seconds(20));
        Database kept = pool.take();
        pool.keep();
        QElapsedTimer waited;
        waited.start();
        Database other = pool.take();
        QVERIFY2(waited.elapsed() < 10000, qPrintable(QString::number(waited.elapsed())));
        QVERIFY(other.handle() != kept.handle());
        pool.giveBack(std::move(other));
    }

    void keyIsDerivedOncePerFile()
    {
        TestServer server;
        const QString key = QString::fromUtf8(settings::AdataPassword);
        Database::open(server.databasePath(), key);
        const int before = Database::keyDerivations();
        for (int i = 0; i < 3; ++i) {
            Database db = Database::open(server.databasePath(), key);
            QVERIFY(db.openedWithRawKey());
            QCOMPARE(db.query(QStringLiteral("SELECT count(*) FROM CZYGGL_CaoZuoYuanGong_SJB")).rows.at(0).at(0).toInt(), 3);
        }
        LinkClient link(server.host(), server.portText());
        QCOMPARE(scalar(link, QStringLiteral("SELECT count(*) FROM CZYGGL_CaoZuoYuanGong_SJB")), 3);
        QCOMPARE(Database::keyDerivations(), before);
        // A wrong password still fails, every time.
        for (int i = 0; i < 2; ++i)
            QVERIFY_THROWS_EXCEPTION(DatabaseError, Database::open(server.databasePath(), QStringLiteral("wrong")));
    }

    void helloIsRefusedWithoutEcho_data()
    {
        QTest::addColumn<QString>("serverClass");
        QTest::addColumn<QString>("key");
        QTest::newRow("wrong class") << QStringLiteral("Probe<script>") << QString::fromUtf8(settings::LinkKey);
        QTest::newRow("wrong key") << QStringLiteral("TServerMethods1") << QStringLiteral("Probe<script>");
    }

    void helloIsRefusedWithoutEcho()
    {
        QFETCH(QString, serverClass);
        QFETCH(QString, key);
        TestServer server;
        RawPeer peer(server.port());
        peer.socket.write(link::encodeFrame(helloMap(serverClass, key)));
        const QCborMap answer = peer.readAnswer();
        QCOMPARE(answer.value(link::key::Ok).toBool(), false);
        QCOMPARE(answer.value(link::key::Error).toString(), QStringLiteral("The data server refused the hello"));
        QVERIFY(peer.closedByServer());
    }

    void connectionsBeforeTheirHelloAreLimited_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<int>("sendEveryMs"); // 0: all at once
        QTest::newRow("silent") << QByteArray() << 0;
        QTest::newRow("huge frame announced") << QByteArray("\x03\xc0\x00\x00", 4) << 0;
        QTest::newRow("frame above the hello limit") << QByteArray("\x00\x00\x20\x00", 4) + QByteArray(100, 'x') << 0;
        QTest::newRow("one byte at a time") << QByteArray("\x00\x00\x00\x40", 4) + QByteArray(60, 'x') << 100;
    }

    void connectionsBeforeTheirHelloAreLimited()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(int, sendEveryMs);
        TestServer server({.configure = [](server::ServerConfig &c) { c.helloTimeoutMs = 1500; }});
        RawPeer peer(server.port());
        QElapsedTimer clock;
        clock.start();
        if (sendEveryMs == 0) {
            peer.socket.write(bytes);
            peer.socket.flush();
        } else {
            for (int i = 0; i < bytes.size() && peer.connected(); ++i) {
                peer.socket.write(bytes.mid(i, 1));
                peer.socket.flush();
                peer.closedByServer(sendEveryMs);
            }
        }
        QVERIFY(peer.closedByServer(4000));
        QVERIFY(clock.elapsed() < 3500); // at the deadline, not when the peer gives up
        QCOMPARE(server.sessionCount(), 0);
    }

    void silentPeersCannotKeepClientsOut()
    {
        TestServer server({.configure = [](server::ServerConfig &c) { c.maxConnections = 8; }});
        std::vector<std::unique_ptr<RawPeer>> silent;
        for (int i = 0; i < 40; ++i)
            silent.push_back(std::make_unique<RawPeer>(server.port()));
        QTRY_VERIFY(server.waitingCount() <= 8);
        LinkClient link(server.host(), server.portText());
        QCOMPARE(scalar(link, QStringLiteral("SELECT count(*) FROM CZYGGL_CaoZuoYuanGong_SJB")), 3);
        int closed = 0;
        for (auto &peer : silent)
            closed += peer->closedByServer(10) ? 1 : 0;
        QVERIFY2(closed >= 32, qPrintable(QString::number(closed)));
    }

    void sessionsBeyondTheLimitAreRefused()
    {
        TestServer server({.configure = [](server::ServerConfig &c) { c.maxConnections = 2; }});
        LinkClient one(server.host(), server.portText()), two(server.host(), server.portText());
        one.open();
        two.open();
        LinkClient three(server.host(), server.portText());
        QVERIFY_THROWS_EXCEPTION(LinkError, three.open());
        QVERIFY(!three.isConnected());
        one.close();
        QTRY_COMPARE(server.sessionCount(), 1);
        QCOMPARE(scalar(three, QStringLiteral("SELECT count(*) FROM CZYGGL_CaoZuoYuanGong_SJB")), 3);
    }

    void idleSessionsAreClosed()
    {
        // Room for a busy machine between the requests: a third of the idle limit.
        TestServer server({.configure = [](server::ServerConfig &c) { c.idleTimeoutMs = 1500; }});
        RawPeer peer(server.port());
        peer.socket.write(link::encodeFrame(helloMap(QStringLiteral("TServerMethods1"), QString::fromUtf8(settings::LinkKey))));
        QCOMPARE(peer.readAnswer().value(link::key::Ok).toBool(), true);
        // A session that keeps asking stays.
        for (int i = 0; i < 4; ++i) {
            QTest::qWait(500);
            peer.socket.write(link::encodeFrame(queryMap(QStringLiteral("SELECT 1"))));
            QCOMPARE(peer.readAnswer().value(link::key::Ok).toBool(), true);
        }
        QVERIFY(peer.closedByServer(4000));
        QTRY_COMPARE(server.sessionCount(), 0);
    }

    void unreadAnswersStopTheSessionReading()
    {
        TestServer server({.configure = [](server::ServerConfig &c) { c.answerWindow = 2 * 1024 * 1024; }});
        RawPeer peer(server.port());
        peer.socket.setReadBufferSize(64 * 1024);
        peer.socket.write(link::encodeFrame(helloMap(QStringLiteral("TServerMethods1"), QString::fromUtf8(settings::LinkKey))));
        // Each request asks for a new row, so the table tells how many were served.
        QCborMap insert;
        insert.insert(link::key::Op, link::op::Exec);
        insert.insert(link::key::Provider, QStringLiteral("GOSQL"));
        insert.insert(link::key::Sql, QStringLiteral("INSERT INTO KHZL_KeHuZiLiaoXiangXi_SJB (C_BianHaoID, C_BeiZhu) "
                                                     "SELECT 'KH-' || (count(*) + 1000), '' FROM KHZL_KeHuZiLiaoXiangXi_SJB"));
        insert.insert(link::key::Params, QCborArray());
        const QByteArray big = link::encodeFrame(queryMap(QStringLiteral(
            "WITH RECURSIVE c(n, s) AS (SELECT 0, 'x' UNION ALL SELECT n + 1, s || s FROM c WHERE n < 20) SELECT s FROM c WHERE n = 20")));
        const QByteArray counted = link::encodeFrame(insert);
        for (int i = 0; i < 100; ++i) {
            peer.socket.write(big);
            peer.socket.write(counted);
        }
        peer.socket.flush();
        QTest::qWait(1500);
        LinkClient link(server.host(), server.portText());
        const qint64 served = scalar(link, QStringLiteral("SELECT count(*) FROM KHZL_KeHuZiLiaoXiangXi_SJB"));
        QVERIFY2(served < 40, qPrintable(QString::number(served)));
        // Once the peer reads, the rest is served (each answer built anew: slowly on a busy
        // machine, hence the long waits; a stuck session is never served).
        qint64 read = 0;
        QDeadlineTimer deadline(120000);
        while (read < 100 * 1048576LL && !deadline.hasExpired()) {
            peer.socket.waitForReadyRead(100);
            read += peer.socket.readAll().size();
        }
        QTRY_COMPARE_WITH_TIMEOUT(scalar(link, QStringLiteral("SELECT count(*) FROM KHZL_KeHuZiLiaoXiangXi_SJB")), qint64(100), 120000);
    }

    // A session waiting for its peer to take a long answer does not hold up the server's end.
    void serverEndsWhileAPeerReadsNothing()
    {
        TestServer server({.configure = [](server::ServerConfig &c) { c.answerWindow = 1024 * 1024; }});
        RawPeer peer(server.port());
        peer.socket.setReadBufferSize(64 * 1024);
        peer.socket.write(link::encodeFrame(helloMap(QStringLiteral("TServerMethods1"), QString::fromUtf8(settings::LinkKey))));
        peer.socket.write(link::encodeFrame(queryMap(QStringLiteral(
            "WITH RECURSIVE c(n, s) AS (SELECT 0, 'x' UNION ALL SELECT n + 1, s || s FROM c WHERE n < 20), "
            "r(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM r WHERE i < 64) SELECT s FROM c, r WHERE n = 20"))));
        peer.socket.flush();
        QTRY_COMPARE(server.sessionCount(), 1);
        QTest::qWait(500); // the session now waits for the peer to read
        QElapsedTimer ending;
        ending.start();
        server.stop();
        qInfo("stopped in %lld ms", ending.elapsed());
        QVERIFY2(ending.elapsed() < 5000, qPrintable(QString::number(ending.elapsed())));
    }
};

QTEST_GUILESS_MAIN(tst_ServerSafety)
#include "tst_serversafety.moc"

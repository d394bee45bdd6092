// The data-service link end to end: real server container on loopback, real database made by
// qvsetup, real client classes.

#include "common/data/ClientDataSet.h"
#include "common/data/ErrorWords.h"
#include "common/data/LinkProtocol.h"
#include "tests/support/AnsweringPeer.h"
#include "tests/support/TestServer.h"
#include "qvsettings.h"

#include <QCborMap>
#include <QTcpSocket>
#include <QCborStreamWriter>
#include <QtTest>

#include <limits>

#include <atomic>
#include <thread>

using namespace qv;
using qv::test::TestServer;

namespace {

// The customers table that count() checks throughout the file.
const QString Customers = QStringLiteral("KHZL_KeHuZiLiaoXiangXi_SJB");

// Counts rows through the link. where is appended after the table name unchanged, and params bind
// into it. The column is aliased n and read back as "N", which relies on field names ignoring
// letter case.
int count(LinkClient &link, const QString &table, const QString &where = QString(), const QVariantList &params = {})
{
    ClientDataSet ds(link);
    ds.open(QStringLiteral("SELECT count(*) AS n FROM %1 %2").arg(table, where), params);
    return int(ds.fieldByName(QStringLiteral("N")).asInteger());
}

// A raw socket that speaks (or mangles) the frame format by hand.
struct RawPeer {
    QTcpSocket socket;
    // Connects to loopback on the given port and waits up to five seconds.
    explicit RawPeer(quint16 port)
    {
        socket.connectToHost(QHostAddress::LocalHost, port);
        QVERIFY(socket.waitForConnected(5000));
    }
    // Answers whether the server closed the connection within the time.
    bool closedByServer(int ms = 5000)
    {
        // Polls in 50 ms steps until the socket leaves ConnectedState or the deadline passes. The
        // default deadline is 5000 ms.
        QDeadlineTimer deadline(ms);
        while (socket.state() == QAbstractSocket::ConnectedState && !deadline.hasExpired()) {
            socket.waitForReadyRead(50);
            // Anything the server sends is discarded; only the socket state matters.
            socket.readAll();
        }
        return socket.state() != QAbstractSocket::ConnectedState;
    }
};

// Builds the first frame a peer must send: op hello with the server class and the link key.
QCborMap hello(const QString &serverClass, const QString &key)
{
    QCborMap m;
    m.insert(link::key::Op, link::op::Hello);
    m.insert(link::key::Class, serverClass);
    m.insert(link::key::Key, key);
    return m;
}

} // namespace

class tst_Link : public QObject {
    Q_OBJECT

private slots:
    void queryWithoutRowsHasRecordCountZero()
    {
        TestServer server;
        LinkClient link(server.host(), server.portText());
        // Uses the GOSQL provider, named explicitly.
        ClientDataSet ds(link, QStringLiteral("GOSQL"));
        // The parameter matches no customer. The set is still open with zero records and at eof,
        // and it still carries the table's columns.
        ds.open(QStringLiteral("SELECT * FROM KHZL_KeHuZiLiaoXiangXi_SJB WHERE C_BianHaoID = ?"), QVariantList{QStringLiteral("none")});
        QVERIFY(ds.isOpen());
        QCOMPARE(ds.recordCount(), 0);
        QVERIFY(ds.eof());
        // A lower-case name finds the column.
        QVERIFY(ds.hasField(QStringLiteral("c_kehumingcheng")));

        // Field names without regard to letter case; texts keep their leading zeros.
        ClientDataSet sql(link, QStringLiteral("SQL"));
        // The named parameter :name is bound from the map key "name".
        sql.open(QStringLiteral("SELECT C_YuanGongID FROM CZYGGL_CaoZuoYuanGong_SJB WHERE C_XingMing = :name"),
                 QVariantMap{{QStringLiteral("name"), QString::fromUtf8(settings::SuperAdminName)}});
        QCOMPARE(sql.recordCount(), 1);
        // Read as a string and compared exactly with settings::SuperAdminId.
        QCOMPARE(sql.fieldByName(QStringLiteral("c_yuangongid")).asString(), QString::fromUtf8(settings::SuperAdminId));
    }

    void cellsKeepTheirKinds_data()
    {
        // Each row pairs an SQL expression with the QVariant it must arrive as. The kind must
        // match as well as the value.
        QTest::addColumn<QString>("expression");
        QTest::addColumn<QVariant>("expected");
        QTest::newRow("null") << QStringLiteral("NULL") << QVariant();
        QTest::newRow("empty text") << QStringLiteral("''") << QVariant(QString(""));
        QTest::newRow("leading zeros") << QStringLiteral("'02112345678'") << QVariant(QStringLiteral("02112345678"));
        QTest::newRow("chinese") << QStringLiteral("'上海测试有限公司'") << QVariant(QStringLiteral("上海测试有限公司"));
        // One past -2^53, a value a double cannot hold exactly, so it must travel as an integer.
        QTest::newRow("integer") << QStringLiteral("-9007199254740993") << QVariant(qint64(-9007199254740993LL));
        QTest::newRow("real") << QStringLiteral("2.5") << QVariant(2.5);
        QTest::newRow("bytes") << QStringLiteral("x'00ff10'") << QVariant(QByteArray("\x00\xff\x10", 3));
        QTest::newRow("empty bytes") << QStringLiteral("x''") << QVariant(QByteArray());
        // 23 and 24 lie on either side of the CBOR limit for integers held in the initial byte.
        // 65536 and 2^32 each cross a wider length limit.
        QTest::newRow("integer 23") << QStringLiteral("23") << QVariant(qint64(23));
        QTest::newRow("integer 24") << QStringLiteral("24") << QVariant(qint64(24));
        QTest::newRow("integer 65536") << QStringLiteral("65536") << QVariant(qint64(65536));
        QTest::newRow("integer 2^32") << QStringLiteral("4294967296") << QVariant(qint64(4294967296LL));
        // The largest 64-bit integer.
        QTest::newRow("largest integer") << QStringLiteral("9223372036854775807")
                                         << QVariant(std::numeric_limits<qint64>::max());
        // The smallest one is written as a subtraction because SQLite reads the literal
        // 9223372036854775808 as a real.
        QTest::newRow("smallest integer") << QStringLiteral("-9223372036854775807 - 1")
                                          << QVariant(std::numeric_limits<qint64>::min());
        QTest::newRow("minus one") << QStringLiteral("-1") << QVariant(qint64(-1));
        QTest::newRow("negative real") << QStringLiteral("-1e300") << QVariant(-1e300);
        // 300 characters need more than a one-byte CBOR length, which stops at 255.
        QTest::newRow("text of 300 bytes") << QStringLiteral("'%1'").arg(QString(300, QLatin1Char('a')))
                                           << QVariant(QString(300, QLatin1Char('a')));
        // 80000 copies of one CJK character take 3 bytes each in UTF-8, 240000 bytes in all, which
        // is past a two-byte length.
        QTest::newRow("long text") << QStringLiteral("'%1'").arg(QString(80000, QChar(0x6587)))
                                   << QVariant(QString(80000, QChar(0x6587)));
    }

    void cellsKeepTheirKinds()
    {
        QFETCH(QString, expression);
        QFETCH(QVariant, expected);
        TestServer server;
        LinkClient link(server.host(), server.portText());
        ClientDataSet ds(link);
        // The value sits between others, on several rows, read by name, by position and whole.
        ds.open(QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 3) "
                               "SELECT i AS before, %1 AS v, 'after' AS after FROM n").arg(expression));
        QCOMPARE(ds.recordCount(), 3);
        for (int r = 0; r < 3; ++r) {
            const QVariant value = ds.field(r, QStringLiteral("V")).value();
            QCOMPARE(value.isNull(), expected.isNull());
            if (!expected.isNull()) {
                // The kind must match, so an integer must not come back as a double, nor a
                // digit-only text as a number.
                QCOMPARE(value.typeId(), expected.typeId());
                QCOMPARE(value, expected);
            }
            // Read by position through fieldIndex, with the name written in another case than the
            // select.
            QCOMPARE(ds.field(r, ds.fieldIndex(QStringLiteral("after"))).asString(), QStringLiteral("after"));
            QCOMPARE(ds.field(r, QStringLiteral("before")).asInteger(), r + 1);
        }
        // row(1) is the second row, with all three cells.
        const Row whole = ds.row(1);
        QCOMPARE(whole.size(), 3);
        QCOMPARE(whole.at(1).isNull(), expected.isNull());
        if (!expected.isNull())
            QCOMPARE(whole.at(1), expected);
        // An edited row reads back as edited, the others as they came.
        ds.setRecNo(2);
        // The record chosen by setRecNo(2) is the one that field(2, ...) reads back below.
        ds.edit();
        ds.setValue(QStringLiteral("after"), QStringLiteral("changed"));
        ds.post();
        // Row 2 reads "changed" while row 0 keeps "after".
        QCOMPARE(ds.field(2, QStringLiteral("after")).asString(), QStringLiteral("changed"));
        QCOMPARE(ds.field(0, QStringLiteral("after")).asString(), QStringLiteral("after"));
        // An unknown name gives index -1.
        QCOMPARE(ds.fieldIndex(QStringLiteral("none")), -1);
    }

    // Answer frames in forms the server does not write itself still read the same.
    void answerFramesInAnyCborForm()
    {
        // Written by hand with QCborStreamWriter to use forms such as a half-precision float, a
        // single-precision float, simple type 99 and a row shorter than the columns.
        QByteArray payload;
        QCborStreamWriter w(&payload);
        w.startMap(4);
        w.append(QStringLiteral("ok"));
        w.append(true);
        w.append(QStringLiteral("columns"));
        w.startArray(3);
        for (const char *name : {"a", "b", "c"})
            w.append(QLatin1StringView(name));
        w.endArray();
        w.append(QStringLiteral("rows"));
        w.startArray(2);
        w.startArray(2); // a short row: the rest is null
        // 1.5 and 2.25 are exact in half and single precision, so they compare equal as doubles.
        w.append(qfloat16(1.5));
        w.append(2.25f);
        w.endArray();
        w.startArray(3);
        w.append(QStringLiteral("abcd"));
        // Simple type 99 reads as null, as the check below shows.
        w.append(QCborSimpleType(99));
        w.append(qint64(7));
        w.endArray();
        w.endArray();
        w.append(QStringLiteral("more"));
        w.append(false);
        w.endMap();

        // The same answer is reused for the next frames, and their rows add up in it.
        link::QueryBlockAnswer answer;
        QVERIFY(link::readQueryBlock(payload, answer));
        QVERIFY(answer.ok);
        QVERIFY(!answer.more);
        QCOMPARE(answer.columns, QStringList({"a", "b", "c"}));
        QCOMPARE(answer.rows.rowCount(), 2);
        QCOMPARE(answer.rows.value(0, 0), QVariant(1.5));
        QCOMPARE(answer.rows.value(0, 1), QVariant(2.25));
        // The short first row reads null in its third column.
        QVERIFY(answer.rows.value(0, 2).isNull());
        QCOMPARE(answer.rows.value(1, 0), QVariant(QStringLiteral("abcd")));
        QVERIFY(answer.rows.value(1, 1).isNull());
        QCOMPARE(answer.rows.value(1, 2), QVariant(qint64(7)));

        // A second frame of the same answer adds its rows to those before.
        QByteArray next;
        QCborStreamWriter n(&next);
        // startMap() and startArray() without a count write indefinite-length containers.
        n.startMap();
        n.append(QStringLiteral("ok"));
        n.append(true);
        n.append(QStringLiteral("rows"));
        n.startArray();
        n.startArray(3);
        n.append(qint64(-25));
        n.append(QByteArray("\x01", 1));
        n.append(QStringLiteral("上海"));
        n.endArray();
        n.endArray();
        n.append(QStringLiteral("more"));
        n.append(true);
        n.endMap();
        // Read into the same answer: rows go from 2 to 3, earlier rows stay, and more becomes
        // true.
        QVERIFY(link::readQueryBlock(next, answer));
        QVERIFY(answer.more);
        QCOMPARE(answer.rows.rowCount(), 3);
        QCOMPARE(answer.rows.value(1, 0), QVariant(QStringLiteral("abcd")));
        QCOMPARE(answer.rows.value(2, 0), QVariant(qint64(-25)));
        QCOMPARE(answer.rows.value(2, 1), QVariant(QByteArray("\x01", 1)));
        QCOMPARE(answer.rows.value(2, 2), QVariant(QStringLiteral("上海")));

        // A text in chunks: {ok: true, rows: [[(_ "ab", "cd"), null, 1]], more: false}.
        const QByteArray chunked = QByteArray::fromHex("bf626f6bf564726f77739f837f626162626364fff601ff646d6f7265f4ff");
        // The same answer again, now four rows, with more back to false.
        QVERIFY(link::readQueryBlock(chunked, answer));
        QVERIFY(!answer.more);
        QCOMPARE(answer.rows.rowCount(), 4);
        QCOMPARE(answer.rows.value(3, 0), QVariant(QStringLiteral("abcd")));
        QVERIFY(answer.rows.value(3, 1).isNull());
        QCOMPARE(answer.rows.value(3, 2), QVariant(qint64(1)));
        // Row 2, added by the earlier frame, is still intact.
        QCOMPARE(answer.rows.value(2, 2), QVariant(QStringLiteral("上海")));

        // A frame cut short is refused.
        link::QueryBlockAnswer cut;
        // Dropping the last three bytes leaves the map incomplete, so reading into a fresh answer
        // returns false.
        QVERIFY(!link::readQueryBlock(payload.left(payload.size() - 3), cut));
    }

    void malformedAnswersAreLinkFailures_data()
    {
        // Each row names the client operation and the raw payload the answering peer is given.
        QTest::addColumn<QString>("operation");
        QTest::addColumn<QByteArray>("answer");
        auto row = [](const char *name, const char *operation, const char *hex) {
            QTest::newRow(name) << QString::fromLatin1(operation) << QByteArray::fromHex(hex);
        };
        row("query: ok without columns or rows", "query", "a1626f6bf5");                  // {ok: true}
        row("query: rows that are no array", "query", "a3626f6bf567636f6c756d6e7381616164726f777305");
        row("query: rows without columns", "query", "a2626f6bf564726f777380");            // {ok: true, rows: []}
        row("query: not CBOR", "query", "ff00");
        row("query: ok that is no truth value", "query", "a3626f6b0167636f6c756d6e738064726f777380");
        row("exec: no count", "exec", "a1626f6bf5");
        row("exec: text declared past the frame", "exec", "a2626f6bf56861666665637465647a00010000616263");
        row("apply: no error count", "apply", "a1626f6bf5");
    }

    // A link failure is never taken for "no rows" or "no errors".
    void malformedAnswersAreLinkFailures()
    {
        QFETCH(QString, operation);
        QFETCH(QByteArray, answer);
        // The client talks to this peer, built from the single answer, instead of a real server.
        test::AnsweringPeer peer({answer});
        LinkClient link(peer.host(), peer.portText());
        if (operation == QLatin1String("query")) {
            ClientDataSet ds(link);
            QVERIFY_THROWS_EXCEPTION(LinkError, ds.open(QStringLiteral("SELECT a FROM t")));
        } else if (operation == QLatin1String("exec")) {
            QVERIFY_THROWS_EXCEPTION(LinkError, link.exec(QStringLiteral("GOSQL"), QStringLiteral("DELETE FROM t")));
        } else {
            // apply is given one empty RecordChange and a tolerance of 0.
            QVERIFY_THROWS_EXCEPTION(LinkError, link.apply(QStringLiteral("GOSQL"), QStringLiteral("SELECT * FROM t"), {},
                                                           {RecordChange{}}, 0));
        }
    }

    // A client waits for the server's answer as long as the server said at the hello that it may
    // take; a write whose answer never comes is of unknown outcome, never "failed".
    void clientsWaitAsLongAsTheServerMayTake()
    {
        // The statement limit is 90000 ms, so the 120 seconds expected below leave 30 seconds of
        // room beyond the 90-second limit.
        TestServer server({.configure = [](server::ServerConfig &c) { c.statementLimitMs = 90000; }});
        RawPeer peer(server.port());
        // The hello is sent by hand so the raw answer can be inspected.
        peer.socket.write(link::encodeFrame(hello(QStringLiteral("TServerMethods1"), QString::fromUtf8(settings::LinkKey))));
        QVERIFY(peer.socket.waitForBytesWritten(5000));
        QByteArray answer;
        // Reads until one whole frame is in: first the header, then as many bytes as frameLength
        // gives, across partial reads.
        while (answer.size() < link::HeaderSize || answer.size() < link::HeaderSize + link::frameLength(answer.constData()))
            if (peer.socket.waitForReadyRead(5000))
                answer += peer.socket.readAll();
            else
                QFAIL("no answer to the hello");
        // The payload after the header is decoded as a CBOR map.
        const QCborMap accepted = QCborValue::fromCbor(answer.mid(link::HeaderSize)).toMap();
        QVERIFY(accepted.value(link::key::Ok).toBool());
        // The statement limit, and room for a write's wait for its turn.
        QCOMPARE(accepted.value(link::key::AnswerSeconds).toInteger(), 120);

        // The peer is given one empty answer. The same LinkClient then sends a write and a read to
        // it.
        test::AnsweringPeer hangingUp({QByteArray()});
        LinkClient link(hangingUp.host(), hangingUp.portText());
        // Tries the write first, then the read.
        for (bool write : {true, false}) {
            try {
                if (write)
                    link.exec(QStringLiteral("GOSQL"), QStringLiteral("DELETE FROM t"));
                else
                    link.query(QStringLiteral("GOSQL"), QStringLiteral("SELECT 1"));
                QFAIL("answered");
            } catch (const LinkError &e) {
                // errorInWords must give different texts. For an exec it says the connection broke
                // before the answer, that the change's outcome cannot be known and that the data
                // should be checked again. For a query it says only that the server closed the
                // connection.
                QCOMPARE(errorInWords(e.message()),
                         write ? QStringLiteral("与数据服务器的连接在回答之前断开，无法确定这次修改是否已经完成，请重新查看数据")
                               : QStringLiteral("数据服务器关闭了连接"));
            }
        }
    }

    // Rows of several mebibytes live in blocks that grow and shrink by other means than small
    // ones; values stay where they were through growth, a rewind, a squeeze and a copy.
    void rowBlockKeepsValuesThroughGrowthAndSqueeze()
    {
        link::RowBlock block;
        // Width 2: each row is one text cell and one integer cell, appended cell by cell.
        block.setWidth(2);
        // Each row's text is "第N行 " repeated 20 times, so each row's text is distinct.
        const auto text = [](int row) { return QStringLiteral("第%1行 ").arg(row).repeated(20); };
        constexpr int Rows = 20000; // about 6 MiB of texts
        link::RowBlock::Mark small;
        for (int row = 0; row < Rows; ++row) {
            // The mark is taken before row 100 is appended, so rewinding to it leaves rows 0 to
            // 99.
            if (row == 100)
                small = block.mark();
            const QByteArray utf8 = text(row).toUtf8();
            block.appendString(link::RowBlock::Text, utf8.constData(), utf8.size());
            block.appendInteger(row);
        }
        // More than 4 MiB are stored before the squeeze.
        QVERIFY(block.dataSize() > 4 * 1024 * 1024);
        block.squeeze();
        // The copy is taken after the squeeze and must keep its values after the original is
        // rewound and appended to.
        const link::RowBlock copy = block;
        for (int row : {0, 99, 100, 12345, Rows - 1}) {
            QCOMPARE(block.value(row, 0).toString(), text(row));
            QCOMPARE(copy.value(row, 0).toString(), text(row));
            QCOMPARE(copy.value(row, 1).toLongLong(), row);
        }
        // Rewinding drops every row from 100 on.
        block.rewind(small);
        block.squeeze(); // from pages of its own back to a small block
        QCOMPARE(block.rowCount(), 100);
        QCOMPARE(block.value(99, 0).toString(), text(99));
        const QByteArray more = QByteArrayLiteral("x");
        // A new row 100 holds bytes then null, which fills the width of 2.
        block.appendString(link::RowBlock::Bytes, more.constData(), more.size());
        block.appendNull();
        QCOMPARE(block.value(100, 0).toByteArray(), more);
        // The copy still holds all 20000 rows, unchanged by the rewind and the append.
        QCOMPARE(copy.value(Rows - 1, 0).toString(), text(Rows - 1));
    }

    void recordEditAppendsAndEdits()
    {
        TestServer server;
        LinkClient link(server.host(), server.portText());
        ClientDataSet ds(link);
        const QString select = QStringLiteral("SELECT * FROM KHZL_KeHuZiLiaoXiangXi_SJB WHERE C_BianHaoID = ?");
        // The number matches nothing yet, so the set is empty but has the table's columns to
        // append to.
        ds.open(select, QVariantList{QStringLiteral("KH20261214101010")});
        ds.append();
        ds.setValue(QStringLiteral("C_BianHaoID"), QStringLiteral("KH20261214101010"));
        ds.setValue(QStringLiteral("C_KeHuMingCheng"), QStringLiteral("上海测试有限公司"));
        ds.setValue(QStringLiteral("I_DianHua"), QStringLiteral("02112345678"));
        // A blob that starts with high bytes must arrive byte for byte.
        ds.setValue(QStringLiteral("V_XiangPian"), QByteArray("\xFF\xD8\xFF\xE0 jpeg", 9));
        ds.post();
        // applyUpdates returns the number of errors. With a tolerance of 0 it must be 0 here.
        QCOMPARE(ds.applyUpdates(0), 0);

        ds.open(select, QVariantList{QStringLiteral("KH20261214101010")});
        QCOMPARE(ds.recordCount(), 1);
        QCOMPARE(ds.fieldByName(QStringLiteral("I_DianHua")).asString(), QStringLiteral("02112345678"));
        QCOMPARE(ds.fieldByName(QStringLiteral("V_XiangPian")).asBytes(), QByteArray("\xFF\xD8\xFF\xE0 jpeg", 9));
        // ID was given by the database on insert.
        QVERIFY(ds.fieldByName(QStringLiteral("ID")).asInteger() > 0);

        ds.edit();
        ds.setValue(QStringLiteral("C_KeHuMingCheng"), QStringLiteral("上海测试股份有限公司"));
        ds.post();
        QCOMPARE(ds.applyUpdates(0), 0);
        ds.open(select, QVariantList{QStringLiteral("KH20261214101010")});
        QCOMPARE(ds.fieldByName(QStringLiteral("C_KeHuMingCheng")).asString(), QStringLiteral("上海测试股份有限公司"));

        // An insert never writes ID, whatever the client assigned.
        ds.append();
        // The client sets ID to 1. The check below, ID > 1, shows that the insert ignored it.
        ds.setValue(QStringLiteral("ID"), 1);
        ds.setValue(QStringLiteral("C_BianHaoID"), QStringLiteral("KH-second"));
        QCOMPARE(ds.applyUpdates(0), 0);
        QCOMPARE(count(link, Customers, QStringLiteral("WHERE C_BianHaoID = 'KH-second' AND ID > 1")), 1);
    }

    void failedAppendCountsOneErrorAndChangesNothing()
    {
        TestServer server;
        LinkClient link(server.host(), server.portText());
        const int before = count(link, Customers);
        ClientDataSet ds(link);
        // ID = -1 matches nothing, giving an empty set to append to.
        ds.open(QStringLiteral("SELECT * FROM KHZL_KeHuZiLiaoXiangXi_SJB WHERE ID = -1"));
        ds.append();
        ds.setValue(QStringLiteral("C_BianHaoID"), QStringLiteral("KH-fine"));
        ds.post();
        ds.append(); // the customer number is required
        ds.setValue(QStringLiteral("C_KeHuMingCheng"), QStringLiteral("无编号客户"));
        ds.post();
        // With a tolerance of 0, one error fails the whole batch. One error is counted, messages
        // are given, and the row count is unchanged.
        QCOMPARE(ds.applyUpdates(0), 1);
        QVERIFY(!ds.lastApplyMessages().isEmpty());
        QCOMPARE(count(link, Customers), before); // the good row was rolled back with it

        // Within the tolerance the good change stays.
        QCOMPARE(ds.applyUpdates(1), 1);
        // With a tolerance of 1 the same pending changes are applied again. One error is still
        // counted, but the good row now stays.
        QCOMPARE(count(link, Customers), before + 1);
    }

    void editOfRowChangedMeanwhileFails()
    {
        TestServer server;
        LinkClient first(server.host(), server.portText());
        LinkClient second(server.host(), server.portText());
        const QString select = QStringLiteral("SELECT * FROM CZYGGL_CaoZuoYuanGong_SJB WHERE C_YuanGongID = ?");
        ClientDataSet a(first), b(second);
        // Both sessions read the same employee row.
        a.open(select, QVariantList{QStringLiteral("1003")});
        b.open(select, QVariantList{QStringLiteral("1003")});
        b.edit();
        b.setValue(QStringLiteral("CTQX"), QStringLiteral("客服主管"));
        // b writes first, with no error.
        QCOMPARE(b.applyUpdates(0), 0);

        a.edit();
        a.setValue(QStringLiteral("CTQX"), QStringLiteral("实习生"));
        // a's edit is based on the value it read before b's write. It counts one error, and a
        // fresh read shows b's value.
        QCOMPARE(a.applyUpdates(0), 1);
        a.open(select, QVariantList{QStringLiteral("1003")});
        QCOMPARE(a.fieldByName(QStringLiteral("CTQX")).asString(), QStringLiteral("客服主管"));
    }

    void applyChecksTableAndColumns()
    {
        TestServer server;
        LinkClient link(server.host(), server.portText());
        ClientDataSet ds(link);
        // The alias looks like SQL. applyUpdates treats it as a column name, finds no such column
        // and counts one error without throwing.
        ds.open(QStringLiteral("SELECT C_BianHaoID AS \"x; DROP TABLE t\" FROM KHZL_KeHuZiLiaoXiangXi_SJB WHERE ID = -1"));
        ds.append();
        ds.setValue(QStringLiteral("x; DROP TABLE t"), QStringLiteral("KH1"));
        QCOMPARE(ds.applyUpdates(0), 1); // no such column in the table
        ClientDataSet none(link);
        none.open(QStringLiteral("SELECT 1 AS a"));
        none.append();
        none.setValue(QStringLiteral("a"), 2);
        // SELECT 1 has no table to update, so the apply throws instead of counting an error.
        QVERIFY_THROWS_EXCEPTION(LinkError, none.applyUpdates(0)); // no table to update
    }

    void connectionsAreSessionsOfTheirOwn()
    {
        TestServer server;
        LinkClient one(server.host(), server.portText());
        LinkClient two(server.host(), server.portText());
        ClientDataSet a(one), b(two);
        // The TEMP table exists only in a's session.
        a.execute(QStringLiteral("CREATE TEMP TABLE mine (x TEXT)"));
        a.execute(QStringLiteral("INSERT INTO mine VALUES ('1')"));
        a.open(QStringLiteral("SELECT count(*) AS n FROM mine"));
        QCOMPARE(a.fieldByName(QStringLiteral("n")).asInteger(), 1);
        // b's session cannot see it.
        QVERIFY_THROWS_EXCEPTION(LinkError, b.open(QStringLiteral("SELECT count(*) FROM mine")));
        // Sessions that come and go meanwhile, taking the server's connections in turn, neither
        // see the scratch table nor take it away from its session.
        for (int i = 0; i < 5; ++i) {
            // Each passing client opens and drops its own session inside the loop.
            LinkClient passing(server.host(), server.portText());
            ClientDataSet c(passing);
            QVERIFY_THROWS_EXCEPTION(LinkError, c.open(QStringLiteral("SELECT count(*) FROM mine")));
            b.open(QStringLiteral("SELECT count(*) AS n FROM sqlite_master"));
            QVERIFY_THROWS_EXCEPTION(LinkError, b.open(QStringLiteral("SELECT count(*) FROM mine")));
        }
        a.execute(QStringLiteral("INSERT INTO mine VALUES ('2')"));
        a.open(QStringLiteral("SELECT count(*) AS n FROM mine"));
        QCOMPARE(a.fieldByName(QStringLiteral("n")).asInteger(), 2);

        // A write to the shared tables cannot read them: it runs on the file's writer, which does
        // not hold them. It is refused at once, in words, with nothing changed; writes that do
        // not read them go on, and so do writes to the scratch table that read the shared ones.
        const int before = count(one, Customers);
        // Each statement reads mine in another form: plainly, qualified with temp., and inside
        // EXISTS.
        for (const QString &sql : {QStringLiteral("INSERT INTO KHZL_KeHuZiLiaoXiangXi_SJB (C_BianHaoID) SELECT 'KH-T' || x FROM mine"),
                                   QStringLiteral("DELETE FROM KHZL_KeHuZiLiaoXiangXi_SJB WHERE ID IN (SELECT x FROM temp.mine)"),
                                   QStringLiteral("DELETE FROM KHZL_KeHuZiLiaoXiangXi_SJB WHERE EXISTS (SELECT 1 FROM mine)")}) {
            try {
                a.execute(sql);
                QFAIL(qPrintable(sql));
            } catch (const LinkError &e) {
                QCOMPARE(errorInWords(e.message()), QStringLiteral("数据服务器不执行这条语句（写入数据库的语句不能读取本连接的临时表）"));
            }
        }
        QCOMPARE(count(one, Customers), before);
        // Reading the shared table into the temp table is allowed. mine gains one row per
        // customer.
        a.execute(QStringLiteral("INSERT INTO mine SELECT C_BianHaoID FROM KHZL_KeHuZiLiaoXiangXi_SJB"));
        a.execute(QStringLiteral("INSERT INTO KHZL_KeHuZiLiaoXiangXi_SJB (C_BianHaoID) VALUES ('KH-T')"));
        QCOMPARE(count(one, Customers), before + 1);
        // The two earlier rows plus the before customers copied at the previous insert, which ran
        // before the KH-T row was added.
        QCOMPARE(count(one, QStringLiteral("mine")), 2 + before);
    }

    void wrongDatabasePasswordFailsEveryRequest()
    {
        // The server opens its database with a wrong password.
        TestServer server({.databasePassword = QStringLiteral("not-the-password")});
        LinkClient link(server.host(), server.portText());
        ClientDataSet ds(link);
        // Tried twice, so the refusal holds for later requests too.
        for (int i = 0; i < 2; ++i) {
            try {
                ds.open(QStringLiteral("SELECT * FROM CZYGGL_CaoZuoYuanGong_SJB"));
                QFAIL("a request succeeded on a wrong password");
            } catch (const LinkError &e) {
                QVERIFY2(e.message().contains(QStringLiteral("Wrong database password")), qPrintable(e.message()));
            }
        }
    }

    void requestAfterServerStopRaises()
    {
        TestServer server;
        LinkClient link(server.host(), server.portText());
        // EchoString and ReverseString are called by name and give their text back as it was and
        // reversed.
        QCOMPARE(link.call(QStringLiteral("EchoString"), QStringLiteral("祁蔚")), QStringLiteral("祁蔚"));
        QCOMPARE(link.call(QStringLiteral("ReverseString"), QStringLiteral("abc")), QStringLiteral("cba"));
        // After the stop every request raises. The second try shows that it neither succeeds nor
        // hangs.
        server.stop();
        QVERIFY_THROWS_EXCEPTION(LinkError, count(link, Customers));
        QVERIFY_THROWS_EXCEPTION(LinkError, count(link, Customers));
    }

    void connectionClosedByTheServerOpensAgain()
    {
        // The server closes a session that stays silent; the client's next request opens a
        // new one instead of failing on the old.
        TestServer server({.configure = [](server::ServerConfig &c) { c.idleTimeoutMs = 200; }});
        LinkClient link(server.host(), server.portText());
        QCOMPARE(count(link, Customers), 0);
        // Waits until the server has closed the idle session.
        QTRY_COMPARE(server.sessionCount(), 0);
        // A real idle limit is half an hour: the client asks once the last answer is not fresh.
        QTest::qWait(150);
        // This count must succeed through a fresh session.
        QCOMPARE(count(link, Customers), 0);
        QCOMPARE(link.call(QStringLiteral("EchoString"), QStringLiteral("祁蔚")), QStringLiteral("祁蔚"));
    }

    void serverClassProviderAndKey()
    {
        TestServer server;
        LinkClient lower(server.host(), server.portText());
        // The class name is matched without regard to letter case.
        lower.setServerClass(QStringLiteral("tservermethods1"));
        QCOMPARE(count(lower, Customers), 0);

        LinkClient other(server.host(), server.portText());
        other.setServerClass(QStringLiteral("TOtherMethods"));
        // The open fails, the link stays unconnected, and later requests are refused too.
        QVERIFY_THROWS_EXCEPTION(LinkError, other.open());
        QVERIFY(!other.isConnected());
        QVERIFY_THROWS_EXCEPTION(LinkError, count(other, Customers)); // and stays refused

        // An unknown provider is named in the error, and the session goes on.
        ClientDataSet unknown(lower, QStringLiteral("NOSQL"));
        try {
            unknown.open(QStringLiteral("SELECT 1"));
            QFAIL("an unknown provider answered");
        } catch (const LinkError &e) {
            QVERIFY(e.message().contains(QStringLiteral("NOSQL")));
        }
        QCOMPARE(count(lower, Customers), 0); // the session goes on

        // A peer without the link key is refused and cut off.
        RawPeer peer(server.port());
        // With a wrong key the server closes the connection.
        peer.socket.write(link::encodeFrame(hello(QStringLiteral("TServerMethods1"), QStringLiteral("guess"))));
        QVERIFY(peer.closedByServer());
        // Nor can a peer skip the hello.
        RawPeer rude(server.port());
        QCborMap query;
        // A query sent with no hello before it.
        query.insert(link::key::Op, link::op::Query);
        query.insert(link::key::Provider, QStringLiteral("GOSQL"));
        query.insert(link::key::Sql, QStringLiteral("SELECT * FROM CZYGGL_CaoZuoYuanGong_SJB"));
        rude.socket.write(link::encodeFrame(query));
        QVERIFY(rude.closedByServer());
    }

    void oneStatementPerRequest()
    {
        TestServer server;
        LinkClient link(server.host(), server.portText());
        ClientDataSet ds(link);
        // Two DELETEs in one request are refused. The employee table still has 3 rows, so neither
        // ran.
        QVERIFY_THROWS_EXCEPTION(LinkError,
                                 ds.execute(QStringLiteral("DELETE FROM KHZL_KeHuQuYuXinangXi_SJB WHERE ID = 1; DELETE FROM CZYGGL_CaoZuoYuanGong_SJB")));
        QCOMPARE(count(link, QStringLiteral("CZYGGL_CaoZuoYuanGong_SJB")), 3);
    }

    void badFramesCloseOnlyTheirConnection_data()
    {
        // Each row is raw bytes sent after a proper hello.
        QTest::addColumn<QByteArray>("bytes");
        // A header announcing 5 bytes, followed by five bytes that are not a CBOR value.
        QTest::newRow("garbage") << QByteArray("\x00\x00\x00\x05\xff\xff\xff\xff\xff", 9);
        QTest::newRow("truncated cbor") << [] {
            QByteArray payload = QCborMap{{QStringLiteral("op"), QStringLiteral("hello")}}.toCborValue().toCbor();
            // Three bytes are chopped before the header is built, so the header matches the cut
            // payload, and the payload itself is incomplete.
            payload.chop(3);
            QByteArray frame(4, 0);
            // The length sits in the last header byte only, so these payloads must stay under 256
            // bytes.
            frame[3] = char(payload.size());
            return frame + payload;
        }();
        // A header announcing a length near 4 GiB.
        QTest::newRow("oversized length") << QByteArray("\xff\xff\xff\xf0", 4);
        QTest::newRow("not a map") << [] {
            // A valid CBOR integer, not a map.
            const QByteArray payload = QCborValue(42).toCbor();
            QByteArray frame(4, 0);
            frame[3] = char(payload.size());
            return frame + payload;
        }();
    }

    void badFramesCloseOnlyTheirConnection()
    {
        QFETCH(QByteArray, bytes);
        TestServer server;
        LinkClient good(server.host(), server.portText());
        // The good session works before the bad peer connects and after it is closed.
        QCOMPARE(count(good, Customers), 0);

        RawPeer bad(server.port());
        // After a proper hello, so only the frame itself is at fault.
        bad.socket.write(link::encodeFrame(hello(QStringLiteral("TServerMethods1"), QString::fromUtf8(settings::LinkKey))));
        bad.socket.write(bytes);
        QVERIFY(bad.closedByServer());
        QCOMPARE(count(good, Customers), 0);
    }

    void concurrentSessionsLoseNoWrite()
    {
        TestServer server;
        // 32 sessions of 10 rows each: 320 customers are expected at the end.
        constexpr int Sessions = 32;
        constexpr int RowsEach = 10;
        std::atomic<int> failures{0};
        std::vector<std::thread> workers;
        for (int s = 0; s < Sessions; ++s) {
            // Each thread makes its own LinkClient and ClientDataSet. s is captured by value.
            workers.emplace_back([&, s] {
                try {
                    LinkClient link(server.host(), server.portText());
                    ClientDataSet ds(link);
                    for (int i = 0; i < RowsEach; ++i) {
                        // The number is unique per session and row, such as "KH-3-7".
                        const QString number = QStringLiteral("KH-%1-%2").arg(s).arg(i);
                        ds.open(QStringLiteral("SELECT * FROM KHZL_KeHuZiLiaoXiangXi_SJB WHERE C_BianHaoID = ?"), QVariantList{number});
                        ds.append();
                        ds.setValue(QStringLiteral("C_BianHaoID"), number);
                        // I_KMJF starts at "0" and is then edited to i + 1, at least 1. If every
                        // edit landed, no row is left at "0".
                        ds.setValue(QStringLiteral("I_KMJF"), QStringLiteral("0"));
                        if (ds.applyUpdates(0) != 0)
                            ++failures;
                        // Edit it again from what was read: nobody else touches this row.
                        ds.open(QStringLiteral("SELECT * FROM KHZL_KeHuZiLiaoXiangXi_SJB WHERE C_BianHaoID = ?"), QVariantList{number});
                        ds.edit();
                        ds.setValue(QStringLiteral("I_KMJF"), QString::number(i + 1));
                        if (ds.applyUpdates(0) != 0)
                            ++failures;
                        // A full-table read between the writes.
                        ds.open(QStringLiteral("SELECT count(*) FROM KHZL_KeHuZiLiaoXiangXi_SJB"));
                    }
                } catch (const LinkError &e) {
                    qWarning() << e.message();
                    ++failures;
                }
            });
        }
        for (auto &w : workers)
            w.join();
        QCOMPARE(failures.load(), 0);
        LinkClient link(server.host(), server.portText());
        QCOMPARE(count(link, Customers), Sessions * RowsEach);
        // No row kept "0", so no edit was lost.
        QCOMPARE(count(link, Customers, QStringLiteral("WHERE I_KMJF = '0'")), 0);
    }
};

QTEST_GUILESS_MAIN(tst_Link)
#include "tst_link.moc"

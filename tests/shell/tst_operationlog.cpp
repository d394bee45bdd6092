// Operation-log rows written through a client dataset into the real server's table.

#include "common/data/ClientDataSet.h"
#include "common/data/DateTimeText.h"
#include "common/rules/OperationLog.h"
#include "tests/shell/ShellFixture.h"

#include <QtTest>

using namespace qv;

class TestOperationLog : public QObject {
    Q_OBJECT

private slots:
    void cleanup() { Clock::reset(); }

    void writesTheSevenFieldsTrimmed()
    {
        // Each test runs its own server, so logRows sees only the rows written in that test.
        test::TestServer server;
        LinkClient link(server.host(), server.portText());
        ClientDataSet ds(link, QStringLiteral("SQL"));
        // A fixed clock makes the time and date columns predictable.
        Clock::setFixed(QDateTime(QDate(2026, 3, 4), QTime(5, 6, 7)));

        // Fields go in as operator, module, action, result, detail. The row reads back as
        // operator, module, action, result, time, date, detail, with spaces and tabs trimmed from
        // each field.
        OperationLog::write(ds, {QStringLiteral(" 1002 "), QStringLiteral(" 客户资料管理 "),
                                 QStringLiteral("\t删除客户资料 "), QStringLiteral(" 删除成功"),
                                 QStringLiteral(" 编号:KH20260304050607 ")});
        // Quotes and the like stay values.
        OperationLog::write(ds, {QStringLiteral("1003"), QStringLiteral("a'b"), QStringLiteral("x\"); DROP TABLE y; --"),
                                 QString(), QString()});

        const QVector<QStringList> rows = test::logRows(server);
        QCOMPARE(rows.size(), 2);
        QCOMPARE(rows.at(0), (QStringList{"1002", "客户资料管理", "删除客户资料", "删除成功", "2026-03-04 05:06:07",
                                          "2026-03-04", "编号:KH20260304050607"}));
        // Null strings are stored as empty text, and quotes or SQL fragments are stored exactly as
        // written.
        QCOMPARE(rows.at(1), (QStringList{"1003", "a'b", "x\"); DROP TABLE y; --", "", "2026-03-04 05:06:07",
                                          "2026-03-04", ""}));
    }

    // A row written as the day turns has the date of its own time.
    void dateAndTimeFromOneMoment()
    {
        test::TestServer server;
        LinkClient link(server.host(), server.portText());
        ClientDataSet ds(link, QStringLiteral("SQL"));
        QDateTime moment(QDate(2026, 3, 4), QTime(23, 59, 59));
        // The source moves one second on each call. If write read the clock twice, the date would
        // come from 2026-03-05 00:00:00. Expecting 2026-03-04 for both columns proves a single
        // reading.
        Clock::setSource([&moment] {
            const QDateTime now = moment;
            moment = moment.addSecs(1);
            return now;
        });
        OperationLog::write(ds, {QStringLiteral("1002"), QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c"),
                                 QStringLiteral("d")});
        const QStringList row = test::logRows(server).value(0);
        // Columns 4 and 5 are the time and the date.
        QCOMPARE(row.mid(4, 2), (QStringList{"2026-03-04 23:59:59", "2026-03-04"}));
    }

    void keepsTheDataSetRows()
    {
        test::TestServer server;
        LinkClient link(server.host(), server.portText());
        // The dataset already holds query rows, and the log write must not replace or extend them.
        ClientDataSet ds(link);
        ds.open(QStringLiteral("SELECT C_XingMing FROM CZYGGL_CaoZuoYuanGong_SJB ORDER BY ID"));
        const int before = ds.recordCount();
        OperationLog::write(ds, {QStringLiteral("1002"), QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c"),
                                 QStringLiteral("d")});
        QCOMPARE(ds.recordCount(), before);
        QCOMPARE(test::logRows(server).size(), 1);
    }

    void failureRaises()
    {
        // Nothing is expected to listen on port 1, so the write's request fails and LinkError is
        // raised.
        LinkClient nowhere(QStringLiteral("127.0.0.1"), QStringLiteral("1"));
        ClientDataSet ds(nowhere);
        QVERIFY_THROWS_EXCEPTION(LinkError, OperationLog::write(ds, {}));
    }
};

QTEST_MAIN(TestOperationLog)
#include "tst_operationlog.moc"

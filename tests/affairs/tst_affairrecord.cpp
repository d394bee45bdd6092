// The shared affair pieces: reads by ID and number, free numbers, the colour rule and the
// corner placement.

#include "common/rules/AffairColours.h"
#include "common/rules/AffairRecord.h"
#include "common/data/ClientDataSet.h"
#include "common/widgets/CornerPlacement.h"
#include "tests/support/TestServer.h"

#include <QtTest>

using namespace qv;

// Exercises the shared affair helpers against a TestServer. It reads one affair row by ID or by
// number through a ClientDataSet and picks a free affair number from a moment. It also checks the
// list's headings, fields and select text, the colour rule for list rows, and where a pop-up of a
// given size lands in an available screen area. The data-driven cases keep their expectations in
// rows, so a new case is one more newRow line.
class TestAffairRecord : public QObject {
    Q_OBJECT

private slots:
    void readsByIdAndNumber()
    {
        test::TestServer server;
        LinkClient link(server.host(), server.portText());
        ClientDataSet ds(link);
        ds.execute(QStringLiteral("INSERT INTO SWGL_GongSiShiWuXiangXi_SJB (C_SWBH, C_SWMC, C_CLQK) VALUES (?, ?, ?)"),
                   QVariantList{QStringLiteral("GS20260101000000"), QStringLiteral("甲"), Affair::Waiting});
        ds.open(QStringLiteral("SELECT ID FROM SWGL_GongSiShiWuXiangXi_SJB"));
        const QString id = ds.fieldByName(QStringLiteral("ID")).asString();

        // The ID is passed with spaces around it and still finds the row, so the lookup trims its
        // input.
        const auto byId = readAffairById(ds, QStringLiteral(" ") + id + QStringLiteral(" "));
        QVERIFY(byId);
        QCOMPARE(byId->C_SWMC, QStringLiteral("甲"));
        // value() finds C_SWBH when asked for "c_swbh", so field lookup by name ignores case.
        QCOMPARE(byId->value(QStringLiteral("c_swbh")), QStringLiteral("GS20260101000000"));
        // The dataset holds the row for an edit.
        ds.edit();
        ds.setValue(QStringLiteral("C_CLQK"), Affair::Done);
        ds.post();
        // The post is written back to the server before the read by number, so that read sees Done
        // from the table and not from the open dataset.
        QCOMPARE(ds.applyUpdates(0), 0);
        // The number is matched after trimming the trailing space.
        QCOMPARE(readAffairByNumber(ds, QStringLiteral("GS20260101000000 "))->C_CLQK, Affair::Done);

        // Non-numeric text, an empty ID and an ID one past the only row each give no record.
        QVERIFY(!readAffairById(ds, QStringLiteral("abc")));
        QVERIFY(!readAffairById(ds, QString()));
        QVERIFY(!readAffairById(ds, QString::number(id.toLongLong() + 1)));
        // A pattern such as "GS%" matches nothing, so the number is compared as plain text and not
        // as a LIKE pattern.
        QVERIFY(!readAffairByNumber(ds, QStringLiteral("GS%")));
    }

    void numbersAreUniqueAndMoveOn()
    {
        test::TestServer server;
        LinkClient link(server.host(), server.portText());
        ClientDataSet ds(link);
        const QDateTime at(QDate(2026, 5, 6), QTime(7, 8, 59));
        // A free number is "GS" followed by the moment as year, month, day, hour, minute and
        // second, here GS20260506070859.
        QCOMPARE(freeAffairNumber(ds, at), QStringLiteral("GS20260506070859"));
        for (const char *taken : {"GS20260506070859", "GS20260506070900"})
            ds.execute(QStringLiteral("INSERT INTO SWGL_GongSiShiWuXiangXi_SJB (C_SWBH) VALUES (?)"),
                       QVariantList{QString::fromLatin1(taken)});
        // With 07:08:59 and 07:09:00 taken, the search moves on one second at a time, carrying
        // into the next minute, and stops at the first free one, 07:09:01.
        QCOMPARE(freeAffairNumber(ds, at), QStringLiteral("GS20260506070901"));
        // The schema refuses a second affair of one number.
        QVERIFY_THROWS_EXCEPTION(LinkError, ds.execute(QStringLiteral("INSERT INTO SWGL_GongSiShiWuXiangXi_SJB (C_SWBH) VALUES (?)"),
                                                       QVariantList{QStringLiteral("GS20260506070859")}));
    }

    void listColumns()
    {
        QCOMPARE(Affair::listHeadings(),
                 (QStringList{"事务编号", "事务类别", "重要等级", "事务名称", "联系方式", "事由", "摘要", "发生时间",
                              "提醒时间", "处理情况", "操作员", "创建日期"}));
        // Fields line up with headings by position: index 8 is T_TXSJ, under the heading 提醒时间.
        QCOMPARE(Affair::listFields().at(8), QStringLiteral("T_TXSJ"));
        // listSelect appends the given condition after WHERE and always orders by ID.
        QVERIFY(Affair::listSelect(QStringLiteral("C_CLQK = ?")).endsWith(QStringLiteral("WHERE C_CLQK = ? ORDER BY ID")));
    }

    void colours_data()
    {
        QTest::addColumn<QString>("state");
        QTest::addColumn<QString>("created");
        QTest::addColumn<int>("days");
        QTest::addColumn<bool>("orMore");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("background"); // "" none

        // today is 2026-03-10
        QTest::newRow("waiting, exactly N") << "等待处理" << "2026-03-07" << 3 << false << "black" << "red";
        // Without the tick, only exactly N days since creation turns the row red; here 4 days with
        // N 3 does not.
        QTest::newRow("waiting, N+1, not ticked") << "等待处理" << "2026-03-06" << 3 << false << "black" << "";
        QTest::newRow("waiting, N-1") << "等待处理" << "2026-03-08" << 3 << false << "black" << "";
        // Ticking widens the rule to N days or more, so 4 days with N 3 is red, while 2 days is
        // still too few.
        QTest::newRow("waiting, N+1, ticked") << "等待处理" << "2026-03-06" << 3 << true << "black" << "red";
        QTest::newRow("waiting, exactly N, ticked") << "等待处理" << "2026-03-07" << 3 << true << "black" << "red";
        QTest::newRow("waiting, N-1, ticked") << "等待处理" << "2026-03-08" << 3 << true << "black" << "";
        // 2026-02-28 to 2026-03-10 is 10 days, since February 2026 has 28, so the count runs over
        // the month boundary.
        QTest::newRow("waiting, across a month") << "等待处理" << "2026-02-28" << 10 << false << "black" << "red";
        // A done affair gets lime text and no background even at exactly N days.
        QTest::newRow("done, exactly N") << "完成处理" << "2026-03-07" << 3 << false << "lime" << "";
        // Any other state keeps black text and no background, ticked or not.
        QTest::newRow("other state") << "处理中" << "2026-03-07" << 3 << true << "black" << "";
        // A date in another format does not parse, so no background is given.
        QTest::newRow("unparsable date") << "等待处理" << "2026/03/07" << 3 << true << "black" << "";
        // An empty date gives no background even with N 0 ticked, where any parsed date of today
        // or earlier would count.
        QTest::newRow("empty date, ticked") << "等待处理" << "" << 0 << true << "black" << "";
        QTest::newRow("today, N 0") << "等待处理" << "2026-03-10" << 0 << false << "black" << "red";
        // A creation date one day after today counts as minus one day, so it matches N of -1.
        QTest::newRow("future, negative N") << "等待处理" << "2026-03-11" << -1 << false << "black" << "red";
        // Spaces around the date are trimmed before parsing.
        QTest::newRow("padded date") << "等待处理" << " 2026-03-07 " << 3 << false << "black" << "red";
    }

    void colours()
    {
        QFETCH(QString, state);
        QFETCH(QString, created);
        QFETCH(int, days);
        QFETCH(bool, orMore);
        QFETCH(QString, text);
        QFETCH(QString, background);
        AffairColourBar bar;
        bar.days = days;
        bar.orMore = orMore;
        const AffairRowColour c = affairRowColour(bar, state, created, QDate(2026, 3, 10));
        // Lime is compared as the exact colour (0, 255, 0).
        QCOMPARE(c.text, text == "lime" ? QColor(0, 255, 0) : QColor(Qt::black));
        QCOMPARE(c.background.has_value(), !background.isEmpty());
        if (c.background)
            QCOMPARE(*c.background, QColor(Qt::red));
    }

    void hint() { QCOMPARE(overdueColourHint(3), QStringLiteral("3天未处理颜色")); }

    void corner_data()
    {
        QTest::addColumn<QRect>("available");
        QTest::addColumn<QSize>("size");
        QTest::addColumn<QPoint>("expected");
        // The window goes to the bottom-right of the available area: 1366 - 435 = 931 and 728 -
        // 262 = 466.
        QTest::newRow("task bar at the bottom") << QRect(0, 0, 1366, 728) << QSize(435, 262) << QPoint(931, 466);
        // The area's offset counts: 1400 + 1000 - 435 = 1965 and 30 + 700 - 262 = 468.
        QTest::newRow("panel on the left, second screen") << QRect(1400, 30, 1000, 700) << QSize(435, 262)
                                                         << QPoint(1965, 468);
        // A window larger than the area lands at the area's top-left, here (0, 0), rather than at
        // negative coordinates.
        QTest::newRow("larger than the area") << QRect(0, 0, 300, 200) << QSize(435, 262) << QPoint(0, 0);
    }

    void corner()
    {
        QFETCH(QRect, available);
        QFETCH(QSize, size);
        QFETCH(QPoint, expected);
        QCOMPARE(cornerPosition(available, size), expected);
    }
};

QTEST_MAIN(TestAffairRecord)
#include "tst_affairrecord.moc"

// What the answer of an apply says, from the data server in a process of its own: "ok" true is
// an apply the server carried out, and whether anything was saved is errorCount against
// maxErrors, with written naming what was; beyond the tolerance nothing is saved and written is
// empty. A client dataset keeps every change that was not saved in its change log.

#include "common/data/ClientDataSet.h"
#include "tests/serversafety/LinkHost.h"
#include "tests/support/TestServer.h"

#include <QtTest>

using namespace qv;
using namespace qv::test;

namespace {

const QString Select = QStringLiteral("SELECT * FROM KHZL_KeHuZiLiaoXiangXi_SJB WHERE ID = -1");

// A change of one of three sorts; a good one adds the customer numbered number.
RecordChange change(const QString &sort, const QString &number)
{
    RecordChange c;
    if (sort == QLatin1String("good")) {
        c.values = {{QStringLiteral("C_BianHaoID"), number}};
    } else if (sort == QLatin1String("malformed")) {
        c.values = {{QStringLiteral("C_BianHaoID"), number}, {QStringLiteral("C_NoSuchField"), QStringLiteral("x")}};
    } else { // an update of a row another operator changed meanwhile
        c.kind = RecordChange::Update;
        c.original = {{QStringLiteral("ID"), qint64(-5)}, {QStringLiteral("C_BianHaoID"), number}};
        c.values = {{QStringLiteral("C_KeHuMingCheng"), QStringLiteral("改名")}};
    }
    return c;
}

QStringList savedNumbers(LinkClient &link, const QString &prefix)
{
    QStringList found;
    for (const Row &row : link.query(QStringLiteral("GOSQL"),
                                     QStringLiteral("SELECT C_BianHaoID FROM KHZL_KeHuZiLiaoXiangXi_SJB "
                                                    "WHERE C_BianHaoID LIKE ? ORDER BY C_BianHaoID"),
                                     QVariantList{prefix + QLatin1Char('%')}).rows)
        found << row.value(0).toString();
    return found;
}

} // namespace

class tst_ApplyAnswer : public QObject {
    Q_OBJECT
    SetUpFolder m_dir;
    LinkHost m_host;
    std::unique_ptr<LinkClient> m_link;

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.setUp());
        QVERIFY(m_host.start(m_dir.database()));
        m_link = std::make_unique<LinkClient>(QStringLiteral("127.0.0.1"), m_host.portText());
    }

    void answerSaysWhatWasSaved_data()
    {
        QTest::addColumn<QStringList>("sorts");
        QTest::addColumn<int>("maxErrors");
        QTest::addColumn<int>("errorCount");
        QTest::addColumn<QList<int>>("written");
        QTest::newRow("a malformed change, no tolerance") << QStringList{"malformed"} << 0 << 1 << QList<int>{};
        QTest::newRow("a good and a malformed one, no tolerance") << QStringList{"good", "malformed"} << 0 << 1 << QList<int>{};
        QTest::newRow("a good and a malformed one, one tolerated") << QStringList{"good", "malformed"} << 1 << 1 << QList<int>{0};
        QTest::newRow("a malformed and a good one, no limit") << QStringList{"malformed", "good"} << -1 << 1 << QList<int>{1};
        QTest::newRow("a good one and a stale update, no tolerance") << QStringList{"good", "stale"} << 0 << 1 << QList<int>{};
        QTest::newRow("two good ones, no tolerance") << QStringList{"good", "good"} << 0 << 0 << QList<int>{0, 1};
    }

    void answerSaysWhatWasSaved()
    {
        QFETCH(QStringList, sorts);
        QFETCH(int, maxErrors);
        QFETCH(int, errorCount);
        QFETCH(QList<int>, written);
        const QString prefix = QStringLiteral("KH-%1-").arg(QTest::currentDataTag()).replace(QLatin1Char(' '), QLatin1Char('-'));
        QVector<RecordChange> changes;
        QStringList numbers;
        for (qsizetype i = 0; i < sorts.size(); ++i) {
            numbers << prefix + QString::number(i);
            changes << change(sorts.at(i), numbers.last());
        }
        // Answered with "ok" true: the call does not raise.
        const ApplyResult result = m_link->apply(QStringLiteral("GOSQL"), Select, {}, changes, maxErrors);
        QCOMPARE(result.errorCount, errorCount);
        QCOMPARE(result.messages.size(), errorCount); // each failure says why
        QCOMPARE(QList<int>(result.written.begin(), result.written.end()), written);
        // Saved is exactly what written names.
        QStringList expected;
        for (int index : written)
            if (sorts.at(index) == QLatin1String("good"))
                expected << numbers.at(index);
        QCOMPARE(savedNumbers(*m_link, prefix), expected);
    }

    // An apply that cannot be carried out at all is an error: "ok" false, nothing saved.
    void applyWithoutATableIsAnError()
    {
        try {
            m_link->apply(QStringLiteral("GOSQL"), QStringLiteral("SELECT 1 AS C_BianHaoID"), {},
                          {change(QStringLiteral("good"), QStringLiteral("KH-NO-TABLE"))}, 0);
            QFAIL("an apply without a table was answered as carried out");
        } catch (const LinkError &e) {
            QVERIFY2(e.message().startsWith(QStringLiteral("Unable to find the table to update")), qPrintable(e.message()));
        }
        QCOMPARE(savedNumbers(*m_link, QStringLiteral("KH-NO-TABLE")), QStringList());
    }

    // A dataset applied with no tolerance that meets a failure keeps all its changes; within a
    // tolerance it keeps only the failed ones, so a good change is saved once, never twice.
    void changeLogKeepsWhatWasNotSaved()
    {
        ClientDataSet ds(*m_link);
        ds.open(Select);
        ds.append();
        ds.setValue(QStringLiteral("C_BianHaoID"), QStringLiteral("KH-LOG-GOOD"));
        ds.post();
        ds.append(); // the customer number is required
        ds.setValue(QStringLiteral("C_KeHuMingCheng"), QStringLiteral("无编号客户"));
        ds.post();
        QCOMPARE(ds.applyUpdates(0), 1);
        QCOMPARE(ds.lastApplyMessages().size(), 1);
        QCOMPARE(ds.applyUpdates(0), 1); // both are still there
        QCOMPARE(savedNumbers(*m_link, QStringLiteral("KH-LOG-")), QStringList());
        QCOMPARE(ds.applyUpdates(1), 1);
        QCOMPARE(savedNumbers(*m_link, QStringLiteral("KH-LOG-")), QStringList{QStringLiteral("KH-LOG-GOOD")});
        QCOMPARE(ds.applyUpdates(-1), 1); // only the failed one is sent again
        QCOMPARE(savedNumbers(*m_link, QStringLiteral("KH-LOG-")), QStringList{QStringLiteral("KH-LOG-GOOD")});
    }
};

QTEST_GUILESS_MAIN(tst_ApplyAnswer)
#include "tst_applyanswer.moc"

// The shared delete of ticked rows against the real server: bounded batches, the count of what
// went, and a stop part-way that keeps what the batches before it did.

#include "common/data/ClientDataSet.h"
#include "common/data/Database.h"
#include "common/data/LinkClient.h"
#include "common/rules/MasterList.h"
#include "common/rules/TickedDelete.h"
#include "tests/support/TestServer.h"

#include "qvsettings.h"

#include <QScopeGuard>
#include <QTest>

#include <memory>

using namespace qv;

namespace {

const QString Table = QStringLiteral("DXPT_DuanXinFaSongQingKugng_SJB");

} // namespace

class TestTickedDelete : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<test::TestServer> m_server;
    std::unique_ptr<LinkClient> m_link;

    Database database() const
    {
        return Database::open(m_server->databasePath(), QString::fromUtf8(settings::AdataPassword));
    }
    // The IDs of `count` new rows, the last first (as a list's ticked rows come).
    QStringList addRows(int count)
    {
        Database db = database();
        db.exec(QStringLiteral("DELETE FROM %1").arg(Table));
        if (count > 0)
            db.exec(QStringLiteral("INSERT INTO %1 (I_FSHM) WITH RECURSIVE n(i) AS "
                                   "(SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < ?) SELECT i FROM n")
                        .arg(Table),
                    QVariantList{count});
        QStringList ids;
        for (const Row &row : db.query(QStringLiteral("SELECT ID FROM %1 ORDER BY ID DESC").arg(Table)).rows)
            ids << row.value(0).toString();
        return ids;
    }
    int rowsLeft() const
    {
        return database().query(QStringLiteral("SELECT count(*) FROM %1").arg(Table)).rows.first().value(0).toInt();
    }

private slots:
    void initTestCase()
    {
        m_server = std::make_unique<test::TestServer>();
        m_link = std::make_unique<LinkClient>(m_server->host(), m_server->portText());
    }
    void cleanupTestCase()
    {
        m_link.reset();
        m_server.reset();
    }

    void batches_data()
    {
        QTest::addColumn<int>("rows");
        QTest::addColumn<int>("refusedAt"); // the position of the ID a trigger refuses, -1: none
        QTest::addColumn<int>("deleted");
        QTest::addColumn<int>("handled");
        QTest::newRow("nothing ticked") << 0 << -1 << 0 << 0;
        QTest::newRow("one row") << 1 << -1 << 1 << 1;
        QTest::newRow("one whole batch") << 500 << -1 << 500 << 500;
        QTest::newRow("one more than a batch") << 501 << -1 << 501 << 501;
        QTest::newRow("more than SQLite's 999 parameters") << 2345 << -1 << 2345 << 2345;
        QTest::newRow("first batch refused") << 1200 << 0 << 0 << 0;
        QTest::newRow("stopped in the third batch") << 1200 << 1100 << 1000 << 1000;
        QTest::newRow("last row refused") << 1200 << 1199 << 1000 << 1000;
    }
    void batches()
    {
        QFETCH(int, rows);
        QFETCH(int, refusedAt);
        QFETCH(int, deleted);
        QFETCH(int, handled);
        const QStringList ids = addRows(rows);
        Database db = database();
        if (refusedAt >= 0)
            db.exec(QStringLiteral("CREATE TRIGGER refuse BEFORE DELETE ON %1 WHEN OLD.ID = %2 "
                                   "BEGIN SELECT RAISE(ABORT, 'refused by a trigger'); END")
                        .arg(Table, ids.at(refusedAt)));
        const auto dropTrigger = qScopeGuard([&] { db.exec(QStringLiteral("DROP TRIGGER IF EXISTS refuse")); });
        ClientDataSet ds(*m_link);
        const TickedDelete::Outcome done = TickedDelete::overLink(ds, Table, ids);
        QCOMPARE(done.total, rows);
        QCOMPARE(done.deleted, qint64(deleted));
        QCOMPARE(done.handled, handled);
        QCOMPARE(done.complete(), refusedAt < 0);
        QCOMPARE(rowsLeft(), rows - deleted);
        if (refusedAt >= 0) {
            QVERIFY2(done.failure.contains(QStringLiteral("refused by a trigger")), qPrintable(done.failure));
            // Nothing of the refused batch went: the rows left are exactly those not handled.
            const ResultSet left = db.query(QStringLiteral("SELECT ID FROM %1 ORDER BY ID DESC").arg(Table));
            QStringList leftIds;
            for (const Row &row : left.rows)
                leftIds << row.value(0).toString();
            QCOMPARE(leftIds, ids.mid(handled));
        }
    }

    // Each batch is one statement of at most 500 bound IDs; IDs that are no number name no row
    // and are passed over, rows gone already are not counted.
    void slicesAndOddIds()
    {
        const QStringList ids = addRows(3);
        QStringList asked = ids + QStringList{QStringLiteral("abc"), QString(), QStringLiteral(" 999999 ")};
        for (int i = 0; i < 1000; ++i)
            asked << QStringLiteral("x");
        QVector<int> slices;
        ClientDataSet ds(*m_link);
        const TickedDelete::Outcome done = TickedDelete::run(asked, [&](const QVariantList &slice, const QString &marks) {
            slices << int(slice.size());
            [&] { QCOMPARE(marks.count(QLatin1Char('?')), slice.size()); }();
            return ds.execute(QStringLiteral("DELETE FROM %1 WHERE ID IN (%2)").arg(Table, marks), slice);
        });
        QCOMPARE(slices, QVector<int>{4}); // the three rows and 999999; the batches of "x" run nothing
        QCOMPARE(done.deleted, qint64(3));
        QCOMPARE(done.handled, int(asked.size()));
        QVERIFY(done.complete());
        QCOMPARE(rowsLeft(), 0);
    }

    // The list rows of the IDs handled, last list row first; and the texts that say the count.
    void listRowsAndTexts()
    {
        MasterListModel list;
        QVector<MasterListRow> rows;
        for (int i = 1; i <= 6; ++i)
            rows << MasterListRow{QString::number(i), {}};
        list.fill(rows);
        for (int row : {0, 2, 3, 5})
            list.setTicked(row, true);
        QCOMPARE(TickedDelete::tickedIds(list), (QStringList{"6", "4", "3", "1"}));
        TickedDelete::Outcome done;
        done.total = 4;
        done.handled = 2;
        done.deleted = 1;
        done.failure = QStringLiteral("数据服务器没有及时回答，请稍后再试");
        QCOMPARE(TickedDelete::handledRows(list, done), (QVector<int>{5, 3}));
        QCOMPARE(TickedDelete::doneText(QStringLiteral("事务删除完成"), 3), QStringLiteral("事务删除完成，共删除 3 条"));
        QCOMPARE(TickedDelete::stoppedText(QStringLiteral("事务"), done),
                 QStringLiteral("事务删除没有全部完成：已删除 1 条，其余 2 条没有删除。\n数据服务器没有及时回答，请稍后再试"));
    }
};

QTEST_GUILESS_MAIN(TestTickedDelete)
#include "tst_tickeddelete.moc"

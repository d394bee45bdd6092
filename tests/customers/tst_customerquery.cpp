// The shared customer query and text-search helpers against the real data server.

#include "common/data/ClientDataSet.h"
#include "common/rules/CustomerQuery.h"
#include "common/rules/MasterList.h"
#include "common/rules/PrintStaging.h"
#include "common/rules/TextSearch.h"
#include "tests/support/TestServer.h"

#include <QtTest>

#include <memory>

using namespace qv;
using qv::test::TestServer;

// Every test talks to one TestServer through a single LinkClient. Because m_link is declared after
// m_server, it is destroyed first, and cleanupTestCase resets the two in that same order.
class tst_CustomerQuery : public QObject {
    Q_OBJECT

    std::unique_ptr<TestServer> m_server;
    std::unique_ptr<LinkClient> m_link;

    // Values bind to the placeholders by position. A null QVariant for the contact stores NULL,
    // and every row gets a 1000-byte photo, so listNeverFetchesThePhoto has a real column to leave
    // out.
    void insert(const QString &number, const QString &name, const QVariant &contact, const QString &msn,
                const QString &remark, const QString &date)
    {
        ClientDataSet ds(*m_link);
        ds.execute(QStringLiteral("INSERT INTO KHZL_KeHuZiLiaoXiangXi_SJB (C_BianHaoID, C_KeHuMingCheng, "
                                  "C_ZhulianXiRen, I_MSN, C_BeiZhu, D_ChuangJianRiQi, V_XiangPian) "
                                  "VALUES (?, ?, ?, ?, ?, ?, ?)"),
                   QVariantList{number, name, contact, msn, remark, date, QByteArray(1000, 'x')});
    }

    // Collects C_BianHaoID in the order the server returns the records, so the comparisons in
    // search and dates check that order as well as the members.
    QStringList numbers(const SqlStatement &q)
    {
        ClientDataSet ds(*m_link, QStringLiteral("SQL"));
        ds.open(q.sql, q.params);
        QStringList out;
        for (int r = 0; r < ds.recordCount(); ++r)
            out << ds.field(r, QStringLiteral("C_BianHaoID")).asString();
        return out;
    }

private slots:
    void initTestCase()
    {
        m_server = std::make_unique<TestServer>();
        m_link = std::make_unique<LinkClient>(m_server->host(), m_server->portText());
        // The table is emptied first, so the eight rows below are the only data. Each row is built
        // for one case: NULL fields (A001), %, _ and a near match (A002 to A004), doubled blanks
        // and a padded remark (A005), a value found only in the MSN column (A006), a backslash
        // (A008), and dates on month and year boundaries.
        ClientDataSet(*m_link).execute(QStringLiteral("DELETE FROM KHZL_KeHuZiLiaoXiangXi_SJB"));
        insert(QStringLiteral("A001"), QStringLiteral("北京凯旋"), QVariant(), QString(), QString(), QStringLiteral("2026-01-31"));
        insert(QStringLiteral("A002"), QStringLiteral("100%纯"), QStringLiteral("王"), QString(), QString(), QStringLiteral("2026-02-01"));
        insert(QStringLiteral("A003"), QStringLiteral("a_b"), QStringLiteral("李"), QString(), QString(), QStringLiteral("2026-02-28"));
        insert(QStringLiteral("A004"), QStringLiteral("axb"), QStringLiteral("张"), QString(), QString(), QStringLiteral("2026-03-01"));
        insert(QStringLiteral("A005"), QStringLiteral("空  格"), QStringLiteral("赵"), QString(), QStringLiteral("  备注X  "), QStringLiteral("2026-12-31"));
        insert(QStringLiteral("A006"), QStringLiteral("六"), QStringLiteral("钱"), QStringLiteral("onlymsn@x"), QString(), QStringLiteral("2027-01-01"));
        insert(QStringLiteral("A007"), QStringLiteral("天津"), QStringLiteral("孙"), QString(), QString(), QStringLiteral("2027-01-02"));
        // QVariant().toString() is an empty string, so this remark is empty rather than NULL.
        insert(QStringLiteral("A008"), QStringLiteral("c\\d"), QVariant(), QString(), QVariant().toString(), QStringLiteral("2025-12-31"));
    }

    void cleanupTestCase()
    {
        m_link.reset();
        m_server.reset();
    }

    void search_data()
    {
        QTest::addColumn<bool>("exactMode");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QStringList>("expected");
        auto all = QStringList{"A001", "A002", "A003", "A004", "A005", "A006", "A007", "A008"};
        // Fuzzy rows also show how fields are searched. "007天津" is found only because A007's
        // number and its name 天津 are matched as one run of text. Two typed blanks match only
        // A005's name, which shows that fuzzy text is not trimmed.
        QTest::newRow("NULL field still found") << false << "凯旋" << QStringList{"A001"};
        QTest::newRow("typed % is literal") << false << "%" << QStringList{"A002"};
        QTest::newRow("typed _ is literal") << false << "_" << QStringList{"A003"};
        QTest::newRow("a_b not axb") << false << "a_b" << QStringList{"A003"};
        QTest::newRow("backslash literal") << false << "c\\d" << QStringList{"A008"};
        QTest::newRow("across two fields") << false << "007天津" << QStringList{"A007"};
        QTest::newRow("blanks as typed") << false << "  " << QStringList{"A005"};
        QTest::newRow("Chinese") << false << "天津" << QStringList{"A007"};
        QTest::newRow("fuzzy looks at MSN") << false << "onlymsn" << QStringList{"A006"};
        QTest::newRow("fuzzy prefix of all") << false << "A00" << all;
        // Exact mode ignores the MSN column, trims the typed text and compares it with trimmed
        // fields. For example " a_b " becomes "a_b" and matches A003's name, and "备注X" matches
        // A005's remark stored as "  备注X  ". A partial text such as "A00" matches nothing.
        QTest::newRow("exact skips MSN") << true << "onlymsn@x" << QStringList{};
        QTest::newRow("exact trims the text") << true << " a_b " << QStringList{"A003"};
        QTest::newRow("exact compares trimmed field") << true << "备注X" << QStringList{"A005"};
        QTest::newRow("exact is not partial") << true << "A00" << QStringList{};
        QTest::newRow("exact on name") << true << "北京凯旋" << QStringList{"A001"};
        QTest::newRow("exact % literal") << true << "100%纯" << QStringList{"A002"};
    }

    void search()
    {
        QFETCH(bool, exactMode);
        QFETCH(QString, typed);
        QFETCH(QStringList, expected);
        // Both builders return a statement, and numbers() runs it and reads back the customer
        // numbers.
        const auto q = exactMode ? CustomerQuery::exact(typed) : CustomerQuery::contains(typed);
        QCOMPARE(numbers(q), expected);
    }

    void emptyTexts_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<bool>("fuzzyRefused");
        QTest::addColumn<bool>("exactRefused");
        // needsText refuses only empty text. needsExactText also refuses text made only of blanks,
        // in line with exact mode trimming what is typed.
        QTest::newRow("empty") << "" << true << true;
        QTest::newRow("blanks") << "   " << false << true;
        QTest::newRow("text") << " x " << false << false;
    }

    void emptyTexts()
    {
        QFETCH(QString, typed);
        QFETCH(bool, fuzzyRefused);
        QFETCH(bool, exactRefused);
        QCOMPARE(TextSearch::needsText(typed), fuzzyRefused);
        QCOMPARE(TextSearch::needsExactText(typed), exactRefused);
    }

    void dates_data()
    {
        QTest::addColumn<QDate>("start");
        QTest::addColumn<QDate>("end");
        QTest::addColumn<bool>("valid");
        QTest::addColumn<QStringList>("expected");
        // Both ends of the range are inclusive. For example 2026-01-31 to 2026-02-01 returns the
        // rows dated on each of the two days, and the 2025 row is found once the start reaches
        // back into that year.
        QTest::newRow("one day, both ends") << QDate(2026, 1, 31) << QDate(2026, 1, 31) << true << QStringList{"A001"};
        QTest::newRow("month boundary inclusive") << QDate(2026, 1, 31) << QDate(2026, 2, 1) << true
                                                  << QStringList{"A001", "A002"};
        QTest::newRow("end of February") << QDate(2026, 2, 28) << QDate(2026, 3, 1) << true
                                         << QStringList{"A003", "A004"};
        QTest::newRow("year boundary") << QDate(2026, 12, 31) << QDate(2027, 1, 1) << true
                                       << QStringList{"A005", "A006"};
        QTest::newRow("earlier year included") << QDate(2025, 12, 31) << QDate(2026, 1, 31) << true
                                               << QStringList{"A001", "A008"};
        // A start after the end gives an empty optional, and no query is run.
        QTest::newRow("start after end") << QDate(2026, 2, 2) << QDate(2026, 2, 1) << false << QStringList{};
    }

    void dates()
    {
        QFETCH(QDate, start);
        QFETCH(QDate, end);
        QFETCH(bool, valid);
        QFETCH(QStringList, expected);
        const auto q = CustomerQuery::range(start, end);
        QCOMPARE(bool(q), valid);
        if (q)
            QCOMPARE(numbers(*q), expected);
        // When the range is a single day, day() must return the same rows as range().
        if (start == end)
            QCOMPARE(numbers(CustomerQuery::day(start)), expected);
    }

    void sentences()
    {
        // The exact wording, spacing and full stops of each count sentence are pinned here,
        // because the window shows these strings as they are.
        QCOMPARE(CustomerQuery::daySentence(QDate(2026, 2, 1), 3), QStringLiteral("系统提示：2026-02-01日共登记 3 位客户资料"));
        QCOMPARE(CustomerQuery::rangeSentence(QDate(2026, 2, 1), QDate(2026, 3, 9), 0),
                 QStringLiteral("系统提示：从2026-02-01到2026-03-09日共登记 0 位客户资料。"));
        QCOMPARE(CustomerQuery::searchSentence(7), QStringLiteral("系统提示：系统共查询到 7 位客户资料。"));
        QCOMPARE(CustomerQuery::regionSentence(1), QStringLiteral("系统提示：当前区域共有 1 位客户资料。"));
        QCOMPARE(CustomerQuery::categorySentence(2), QStringLiteral("系统提示：当前类别共有 2 位客户资料。"));
    }

    // all() must return all eight rows without the photo column, but with the category column that
    // is not part of the insert.
    void listNeverFetchesThePhoto()
    {
        ClientDataSet ds(*m_link, QStringLiteral("SQL"));
        const auto q = CustomerQuery::all();
        ds.open(q.sql, q.params);
        QCOMPARE(ds.recordCount(), 8);
        QVERIFY(!ds.hasField(CustomerQuery::PhotoColumn));
        QVERIFY(ds.hasField(QStringLiteral("C_LeiBieID")));
    }

    void printMapSkipsMsn()
    {
        MasterListModel list;
        list.setHeadings(CustomerQuery::listHeadings());
        QStringList cells;
        // Thirteen cells named c3 to c15 stand for the list's text columns after the number.
        for (int i = 0; i < 13; ++i)
            cells << QStringLiteral("c%1").arg(i + 3);
        list.fill(QVector<MasterListRow>{{QStringLiteral("1"), cells}, {QStringLiteral("2"), cells}});
        list.setTicked(1, true);
        // Each print row keeps its own tick state. Its fields are the first eleven cells, with the
        // eighth (c10) printed blank, so c14 and c15 are not printed, while the export headings
        // still count all 13 columns.
        const auto rows = CustomerQuery::printRows(list);
        QCOMPARE(rows.size(), 2);
        QVERIFY(!rows[0].ticked && rows[1].ticked);
        QCOMPARE(rows[1].fields, (QStringList{"c3", "c4", "c5", "c6", "c7", "c8", "c9", "", "c11", "c12", "c13"}));
        QCOMPARE(CustomerQuery::exportHeadings().size(), 13);
    }
};

QTEST_MAIN(tst_CustomerQuery)
#include "tst_customerquery.moc"

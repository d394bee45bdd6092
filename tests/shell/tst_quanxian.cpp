// The rights check against the shipped rights rows on a real server.

#include "common/data/Database.h"
#include "common/data/LinkClient.h"
#include "common/widgets/Prompter.h"
#include "common/widgets/QuanXian.h"
#include "qvsettings.h"
#include "tests/support/TestServer.h"

#include <QtTest>

using namespace qv;

class TestQuanXian : public QObject {
    Q_OBJECT

private slots:
    // A single server and link serve every test function. A change to the rights rows made in one
    // test stays for the tests that run after it.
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

    void check_data()
    {
        QTest::addColumn<QString>("operatorId");
        QTest::addColumn<QString>("module");
        QTest::addColumn<QString>("code");
        QTest::addColumn<bool>("card");
        QTest::addColumn<QString>("result");
        QTest::addColumn<QString>("message");

        const QString admin = QString::fromUtf8(settings::SuperAdminId);
        const QString none;
        // Shipped rows: 1003 客户资料管理 "110100110", 短信发送管理 "10000", 公司事务管理 "111001001".
        QTest::newRow("super administrator") << admin << QuanXian::KeHuZiLiao << "5" << false << "YES" << none;
        QTest::newRow("super administrator without rows") << admin << "无此模块" << "9" << true << "YES" << none;
        // The code is a 1-based position in the rights string. For code 1 in "110100110",
        // character 1 is '1', so the result is YES. For code 3, character 3 is '0', so the result
        // is NO.
        QTest::newRow("flag 1") << "1003" << QuanXian::KeHuZiLiao << "1" << false << "YES" << none;
        QTest::newRow("flag 1 at 9") << "1003" << QuanXian::GongSiShiWu << "9" << false << "YES" << none;
        QTest::newRow("flag 0") << "1003" << QuanXian::KeHuZiLiao << "3" << false << "NO" << QuanXian::RefusalText;
        QTest::newRow("flag 0, customer card")
            << "1003" << QuanXian::KeHuZiLiao << "3" << true << "NO" << QuanXian::CardRefusalText;
        // "10000" has only 5 characters, so code 6 falls past its end and is refused.
        QTest::newRow("short string") << "1003" << QuanXian::DuanXinFaSong << "6" << false << "NO" << QuanXian::RefusalText;
        QTest::newRow("short string, customer card")
            << "1003" << QuanXian::DuanXinFaSong << "6" << true << "NO" << QuanXian::CardRefusalText;
        // A missing row gives the standard refusal text even when the customer-card refusal was
        // asked for.
        QTest::newRow("missing row") << "9999" << QuanXian::KeHuZiLiao << "1" << false << "NO" << QuanXian::RefusalText;
        QTest::newRow("missing row, customer card")
            << "9999" << QuanXian::KeHuZiLiao << "1" << true << "NO" << QuanXian::RefusalText;
        // Code 0 names no position in the string, so it is refused.
        QTest::newRow("no such code") << "1002" << QuanXian::KeHuZiLiao << "0" << false << "NO" << QuanXian::RefusalText;
    }

    void check()
    {
        QFETCH(QString, operatorId);
        QFETCH(QString, module);
        QFETCH(QString, code);
        QFETCH(bool, card);
        QFETCH(QString, result);
        QFETCH(QString, message);

        // The prompter records the prompts raised during the check, which the test reads back
        // through shown() and last().
        ScriptedPrompter prompter;
        QuanXian rights(*m_link, module, card ? QuanXian::Refusal::CustomerCard : QuanXian::Refusal::Standard);
        rights.Var_CaoZuoYuanID = operatorId;
        rights.QX_GongNeng = code;
        // CL_QuanXian sets GQuanXian. allows(code) must then agree with it.
        rights.CL_QuanXian();
        QCOMPARE(rights.GQuanXian, result);
        QCOMPARE(rights.allows(code), result == QLatin1String("YES"));
        if (message.isEmpty()) {
            QVERIFY(prompter.shown().isEmpty());
        } else {
            QCOMPARE(prompter.shown().size(), 2);
            QCOMPARE(prompter.last().text, message);
            QCOMPARE(prompter.last().caption, QStringLiteral("您好"));
            QCOMPARE(prompter.last().icon, Prompter::Information);
        }
    }

    // Every check is decided afresh: no result carries over, a changed row counts at once.
    void everyCheckIsFresh()
    {
        ScriptedPrompter prompter;
        QuanXian rights(*m_link, QuanXian::KeHuZiLiao);
        rights.Var_CaoZuoYuanID = QStringLiteral("1003");
        // In 1003's customer row "110100110", position 2 is '1' and position 3 is '0'.
        QVERIFY(rights.allows(QStringLiteral("2")));
        QVERIFY(!rights.allows(QStringLiteral("3")));
        QCOMPARE(rights.GQuanXian, QStringLiteral("NO"));

        // The update writes to the database file directly, not through the link. The same rights
        // object then reads "111": code 3 becomes allowed, and code 4 falls past the end and is
        // refused.
        Database db = Database::open(m_server->databasePath(), QString::fromUtf8(settings::AdataPassword));
        db.exec(QStringLiteral("UPDATE CZYGGL_CaoZuoYuanGongQuanXian_SJB SET C_QuanXianID = '111' "
                               "WHERE C_YuanGongID = '1003' AND C_CaoZuoMingCheng = ?"),
                QVariantList{QuanXian::KeHuZiLiao});
        QVERIFY(rights.allows(QStringLiteral("3")));
        QVERIFY(!rights.allows(QStringLiteral("4")));
    }

    void failedQueryRaises()
    {
        LinkClient nowhere(QStringLiteral("127.0.0.1"), QStringLiteral("1"));
        QuanXian rights(nowhere, QuanXian::KeHuZiLiao);
        rights.Var_CaoZuoYuanID = QStringLiteral("1002");
        QVERIFY_THROWS_EXCEPTION(LinkError, rights.allows(QStringLiteral("1")));
        // After the failed query GQuanXian reads "NO".
        QCOMPARE(rights.GQuanXian, QStringLiteral("NO"));
    }

private:
    std::unique_ptr<test::TestServer> m_server;
    std::unique_ptr<LinkClient> m_link;
};

QTEST_MAIN(TestQuanXian)
#include "tst_quanxian.moc"

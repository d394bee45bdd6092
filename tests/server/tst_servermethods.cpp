// The session module's server methods over the real link: ReverseString turns the text round
// by characters, so pairs of UTF-16 units and letters with their accents stay whole.

#include "common/data/LinkClient.h"
#include "tests/support/TestServer.h"

#include <QtTest>

using namespace qv;

class tst_ServerMethods : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { m_server = std::make_unique<test::TestServer>(); }
    void cleanupTestCase() { m_server.reset(); }

    void reverseString_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("reversed");
        QTest::newRow("empty") << QString() << QString();
        QTest::newRow("latin") << QStringLiteral("abc") << QStringLiteral("cba");
        QTest::newRow("chinese") << QStringLiteral("祁蔚客户") << QStringLiteral("户客蔚祁");
        QTest::newRow("outside the basic plane") << QStringLiteral("a😀b𠀀c") << QStringLiteral("c𠀀b😀a");
        QTest::newRow("only a pair") << QStringLiteral("𝄞") << QStringLiteral("𝄞");
        QTest::newRow("accent stays on its letter") << QStringLiteral("ae\u0301z") << QStringLiteral("ze\u0301a");
        QTest::newRow("crlf stays one break") << QStringLiteral("a\r\nb") << QStringLiteral("b\r\na");
        QTest::newRow("flag stays one flag") << QStringLiteral("x🇨🇳y") << QStringLiteral("y🇨🇳x");
    }

    void reverseString()
    {
        QFETCH(QString, text);
        QFETCH(QString, reversed);
        LinkClient link(m_server->host(), m_server->portText());
        QCOMPARE(link.call(QStringLiteral("ReverseString"), text), reversed);
        // Turned round twice it is the text again, and the echo leaves it alone.
        QCOMPARE(link.call(QStringLiteral("ReverseString"), reversed), text);
        QCOMPARE(link.call(QStringLiteral("EchoString"), text), text);
    }

private:
    std::unique_ptr<test::TestServer> m_server;
};

QTEST_MAIN(tst_ServerMethods)
#include "tst_servermethods.moc"

// The account poll against a stand-in gateway on loopback and the real server.

#include "client/comms/SmsBalancePoll.h"
#include "common/data/ClientDataSet.h"
#include "common/data/LinkClient.h"
#include "common/widgets/Prompter.h"
#include "common/data/Scrambler.h"
#include "tests/support/StandInGateway.h"
#include "tests/support/TestServer.h"

#include "qvsettings.h"

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTimer>
#include <QTest>
#include <QUrlQuery>

#include <memory>

using qv::SmsBalancePoll;
using qv::test::StandInGateway;
using Answer = qv::test::StandInGateway::Answer;

namespace {

// Holds every message logged while catchMessage is installed. g_previous keeps the earlier handler
// so messages still reach it.
QStringList g_messages;
QtMessageHandler g_previous = nullptr;

void catchMessage(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    g_messages << message;
    if (g_previous)
        g_previous(type, context, message);
}

} // namespace

// Tests SmsBalancePoll against StandInGateway and against the account row on the server. init
// stores the password again before each test, because several tests overwrite that row.
class TestSmsBalance : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<qv::test::TestServer> m_server;
    std::unique_ptr<qv::LinkClient> m_link;

    // The UPDATE has no WHERE, so it rewrites every account row. If no row exists, it changes
    // nothing.
    void setAccount(const QString &account, const QString &storedPassword)
    {
        qv::ClientDataSet ds(*m_link);
        ds.execute(QStringLiteral("UPDATE DXPT_DuanXinZhangHuXiangXiXinXi_SJB SET C_DLZH = ?, C_DLMM = ?"),
                   QVariantList{account, storedPassword});
    }
    // Stores the password scrambled with Enc, as the poll reads it back through Dec.
    void setPassword(const QString &password)
    {
        setAccount(QStringLiteral("qiwei_sms"), qv::Scrambler::smsKeyTable().Enc(password));
    }

    // Points the poll at the gateway's address with an explicit deadline, so the build's gateway
    // setting plays no part.
    std::unique_ptr<SmsBalancePoll> makePoll(const StandInGateway &gateway, int deadlineMs = SmsBalancePoll::DeadlineMs)
    {
        auto poll = std::make_unique<SmsBalancePoll>(*m_link);
        poll->setGatewayBase(QUrl(QStringLiteral("http://") + gateway.address()));
        poll->setDeadlineMs(deadlineMs);
        return poll;
    }

    // The spy is created on each call, so only a requestEnded emitted after the call counts.
    static bool waitForEnd(SmsBalancePoll &poll, int timeoutMs = 15000)
    {
        QSignalSpy ended(&poll, &SmsBalancePoll::requestEnded);
        return ended.wait(timeoutMs);
    }

private slots:
    void initTestCase()
    {
        m_server = std::make_unique<qv::test::TestServer>();
        m_link = std::make_unique<qv::LinkClient>(m_server->host(), m_server->portText());
    }

    void init() { setPassword(QStringLiteral("secret")); }

    void cleanupTestCase()
    {
        m_link.reset();
        m_server.reset();
    }

    // Dec accepts lower-case digits, ignores a trailing odd digit (a single digit gives an empty
    // string), and refuses non-hex characters, blanks, a sign and full-width digits. The inverse
    // row covers characters up to U+00FF, including a no-break space.
    void dec_data()
    {
        QTest::addColumn<QString>("scrambled");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<QString>("plain");
        const qv::Scrambler key = qv::Scrambler::smsKeyTable();
        const QString latin = QStringLiteral("Passw0rd-ÿé") + QChar(0x00A0) + QStringLiteral("123456789");
        QTest::newRow("inverse of Enc") << key.Enc(latin) << true << latin;
        QTest::newRow("lower-case digits") << key.Enc(QStringLiteral("abc")).toLower() << true << "abc";
        QTest::newRow("odd length") << key.Enc(QStringLiteral("ab")) + QLatin1Char('7') << true << "ab";
        QTest::newRow("one character") << "7" << true << "";
        QTest::newRow("empty") << "" << true << "";
        QTest::newRow("not hexadecimal") << "4G1Z" << false << "";
        QTest::newRow("blank inside") << key.Enc(QStringLiteral("ab")).replace(0, 1, QLatin1Char(' ')) << false << "";
        QTest::newRow("sign") << "+1" << false << "";
        QTest::newRow("wide character") << QStringLiteral("４１") << false << "";
    }

    // An empty optional marks a refused input.
    void dec()
    {
        QFETCH(QString, scrambled);
        QFETCH(bool, ok);
        QFETCH(QString, plain);
        const std::optional<QString> result = qv::Scrambler::smsKeyTable().Dec(scrambled);
        QCOMPARE(result.has_value(), ok);
        if (ok)
            QCOMPARE(*result, plain);
        // Characters above U+00FF come back as their low byte only.
        QCOMPARE(*qv::Scrambler::smsKeyTable().Dec(qv::Scrambler::smsKeyTable().Enc(QStringLiteral("中"))),
                 QString(QChar(char16_t(0x4E2D & 0xFF))));
    }

    // Surrounding whitespace is ignored. A plain decimal is a balance line. Each known negative
    // code has its own line. Empty or blank replies count as a network failure. Anything else,
    // including an unknown code, two points or an exponent, is the generic error, and only
    // balances set the flag.
    void verdicts_data()
    {
        QTest::addColumn<QString>("reply");
        QTest::addColumn<QString>("line");
        QTest::addColumn<bool>("balance");
        QTest::newRow("balance") << "12.5" << "账户金额：12.5元" << true;
        QTest::newRow("whole balance") << "300" << "账户金额：300元" << true;
        QTest::newRow("balance with line break") << "12.5\r\n" << "账户金额：12.5元" << true;
        QTest::newRow("-01") << "-01" << "账户信息：当前账号余额不足！请充值" << false;
        QTest::newRow("-01 line break") << "-01\r\n" << "账户信息：当前账号余额不足！请充值" << false;
        QTest::newRow("-02 leading blank") << " -02" << "账户信息：当前用户账户错误！请输入正确的账户" << false;
        QTest::newRow("-03") << "-03" << "账户信息：当前密码错误！请输入正确的密码" << false;
        QTest::newRow("-04") << "-04" << "账户信息：参数不够或参数内容的类型错误" << false;
        QTest::newRow("-12") << "-12" << "账户信息：其它错误！" << false;
        QTest::newRow("empty") << "" << "账户信息：网络连接失败或其它错误" << false;
        QTest::newRow("blanks") << " \r\n" << "账户信息：网络连接失败或其它错误" << false;
        QTest::newRow("error page") << "<html>Error</html>" << "账户信息：其它错误！" << false;
        QTest::newRow("unknown code") << "-05" << "账户信息：其它错误！" << false;
        QTest::newRow("two points") << "1.2.3" << "账户信息：其它错误！" << false;
        QTest::newRow("exponent") << "1e5" << "账户信息：其它错误！" << false;
    }

    void verdicts()
    {
        QFETCH(QString, reply);
        QFETCH(QString, line);
        QFETCH(bool, balance);
        const SmsBalancePoll::Verdict v = SmsBalancePoll::judge(reply);
        QCOMPARE(v.line, line);
        QCOMPARE(v.balance, balance);
    }

    void gatewayAddress_data()
    {
        QTest::addColumn<QString>("variable");
        QTest::addColumn<QString>("base");
        QTest::newRow("host and port") << "127.0.0.1:1234" << "http://127.0.0.1:1234";
        QTest::newRow("host only") << "gw.example" << "http://gw.example:8009";
        QTest::newRow("with scheme") << "http://gw.example:81" << "http://gw.example:81";
        QTest::newRow("build setting")
            << "" << QStringLiteral("http://%1:8009").arg(QString::fromUtf8(qv::settings::SmsGatewayHost));
    }

    void gatewayAddress()
    {
        QFETCH(QString, variable);
        QFETCH(QString, base);
        if (variable.isEmpty())
            qunsetenv("QV_SMS_GATEWAY");
        else
            qputenv("QV_SMS_GATEWAY", variable.toUtf8());
        // The variable is cleared after each row, so later tests read the build setting unless
        // they set it themselves.
        QCOMPARE(SmsBalancePoll::gatewayBase().toString(), base);
        qunsetenv("QV_SMS_GATEWAY");
    }

    void balanceStopsThePoll()
    {
        StandInGateway gateway;
        gateway.script({Answer::body("12.5")});
        auto poll = makePoll(gateway);
        QSignalSpy company(poll.get(), &SmsBalancePoll::companyRead);
        poll->start();
        QCOMPARE(poll->lines().value(0), QStringLiteral("短信账户：qiwei_sms"));
        QCOMPARE(company.size(), 1);
        QCOMPARE(company.first().value(0).toString(), QString::fromUtf8(qv::settings::CompanyName)); // the one demo company
        QCOMPARE(company.first().value(1).toString(), QString::fromUtf8(qv::settings::CompanyPhone));
        QVERIFY(waitForEnd(*poll));
        QCOMPARE(poll->lines().value(3), QStringLiteral("账户金额：12.5元"));
        // A balance ends polling: no wait is scheduled, and no second request arrives during the
        // 2.5 s pause.
        QVERIFY(!poll->isPolling());
        QCOMPARE(poll->nextWaitMs(), -1);
        QTest::qWait(2500);
        QCOMPARE(gateway.requestLines().size(), 1);
        // Account and password travel as the query of a GET to the gateway's page.
        QVERIFY(gateway.requestLines().first().startsWith(
            QStringLiteral("GET /webservice/public/remoney.asp?uid=qiwei_sms&pwd=secret ")));

        // "更新" asks once more, one interval later.
        poll->refresh();
        QCOMPARE(poll->nextWaitMs(), SmsBalancePoll::IntervalMs);
        QVERIFY(waitForEnd(*poll));
        QCOMPARE(gateway.requestLines().size(), 2);
        QVERIFY(!poll->isPolling());
    }

    void errorCodesBackOff_data()
    {
        QTest::addColumn<QByteArray>("reply");
        QTest::newRow("-01") << QByteArray("-01");
        QTest::newRow("-01 line break") << QByteArray("-01\r\n");
    }

    // An error code keeps polling and doubles the wait each time: 1000, then 2000, then 4000 ms. A
    // refresh while polling leaves the schedule unchanged, and requests never overlap.
    void errorCodesBackOff()
    {
        QFETCH(QByteArray, reply);
        StandInGateway gateway;
        gateway.script({Answer::body(reply)});
        auto poll = makePoll(gateway);
        poll->start();
        QVERIFY(waitForEnd(*poll));
        QCOMPARE(poll->lines().value(3), QStringLiteral("账户信息：当前账号余额不足！请充值"));
        QVERIFY(poll->isPolling());
        QCOMPARE(poll->nextWaitMs(), 1000);
        QVERIFY(waitForEnd(*poll));
        QCOMPARE(poll->nextWaitMs(), 2000);
        // "更新" while polling keeps the schedule.
        poll->refresh();
        QCOMPARE(poll->nextWaitMs(), 2000);
        QVERIFY(waitForEnd(*poll));
        QCOMPARE(poll->nextWaitMs(), 4000);
        QCOMPARE(gateway.requestLines().size(), 3);
        QCOMPARE(gateway.mostAtOnce(), 1);
    }

    void heldAnswersAreCutOff_data()
    {
        QTest::addColumn<int>("kind");
        QTest::newRow("slow") << 0;
        QTest::newRow("dripping") << 1;
        QTest::newRow("silent") << 2;
    }

    // Deadline 1500 ms against a 5 s slow answer, 200 bytes dripped 50 ms apart (200 × 50 ms = 10
    // s), or no answer at all.
    void heldAnswersAreCutOff()
    {
        QFETCH(int, kind);
        StandInGateway gateway;
        const Answer answers[] = {Answer::slow("12.5", 5000), Answer::drip(QByteArray(200, '1'), 50), Answer::silent()};
        gateway.script({answers[kind]});
        auto poll = makePoll(gateway, 1500);
        poll->start();
        QSignalSpy seen(&gateway, &StandInGateway::requestSeen);
        QVERIFY(seen.wait(5000));
        QVERIFY(poll->requestInFlight());

        // The window's event loop runs on while the gateway holds the answer: a posted call
        // runs long before the poll's own limit of 1.5 s.
        bool posted = false;
        QTimer::singleShot(0, this, [&posted] { posted = true; });
        QTRY_VERIFY_WITH_TIMEOUT(posted, 1000);
        QVERIFY(poll->requestInFlight());

        // Cut off at the poll's limit of 1.5 s after the request, well before the slow answer
        // (5 s) or the dripping one (10 s) is whole; the allowance is for a busy machine.
        QElapsedTimer clock;
        clock.start();
        QVERIFY(waitForEnd(*poll, 5000));
        QVERIFY2(clock.elapsed() < 4000,
                 qPrintable(QStringLiteral("cut off %1 ms after the request was seen; allowed 4000 ms").arg(clock.elapsed())));
        // A cut-off request counts as a network failure, and polling goes on to a second request,
        // still one at a time.
        QCOMPARE(poll->lines().value(3), QStringLiteral("账户信息：网络连接失败或其它错误"));
        QVERIFY(poll->isPolling());
        QVERIFY(waitForEnd(*poll, 5000));
        QCOMPARE(gateway.requestLines().size(), 2);
        QCOMPARE(gateway.mostAtOnce(), 1);
    }

    void repliesThatAreNoBalance_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("line");
        QTest::newRow("1 MiB of garbage") << 0 << "账户信息：网络连接失败或其它错误";
        QTest::newRow("404 with a number") << 1 << "账户信息：网络连接失败或其它错误";
        QTest::newRow("redirect") << 2 << "账户信息：网络连接失败或其它错误";
        QTest::newRow("closed mid answer") << 3 << "账户信息：网络连接失败或其它错误";
        QTest::newRow("garbage with 200") << 4 << "账户信息：其它错误！";
    }

    // An oversized body, a 404 or 302 even with a numeric body, and a connection closed mid-answer
    // all count as network failures. A 200 whose body is not a number gives the generic error.
    // Every case keeps polling.
    void repliesThatAreNoBalance()
    {
        QFETCH(int, kind);
        QFETCH(QString, line);
        StandInGateway gateway;
        Answer redirect = Answer::body("12.5", 302);
        const Answer answers[] = {Answer::body(QByteArray(1 << 20, 'x')), Answer::body("12.5", 404), redirect,
                                  Answer::closeMidAnswer("12.5123456789"), Answer::body("OK 12.5")};
        gateway.script({answers[kind]});
        auto poll = makePoll(gateway);
        poll->start();
        QVERIFY(waitForEnd(*poll));
        QCOMPARE(poll->lines().value(3), line);
        QVERIFY(poll->isPolling());
        QCOMPARE(gateway.requestLines().size(), 1);
    }

    void refusedConnectionShowsNoBox()
    {
        qv::ScriptedPrompter prompter;
        StandInGateway gateway;
        gateway.close();
        auto poll = makePoll(gateway);
        poll->start();
        QVERIFY(waitForEnd(*poll));
        QCOMPARE(poll->lines().value(3), QStringLiteral("账户信息：网络连接失败或其它错误"));
        QVERIFY(poll->isPolling());
        QVERIFY(prompter.shown().isEmpty());
    }

    // Destroying the poll mid-request must close the gateway's connection, and the late events
    // must not reach the deleted poll.
    void closedWhilePending()
    {
        StandInGateway gateway;
        gateway.script({Answer::silent()});
        auto poll = makePoll(gateway);
        poll->start();
        QSignalSpy seen(&gateway, &StandInGateway::requestSeen);
        QVERIFY(seen.wait(5000));
        QVERIFY(poll->requestInFlight());
        poll.reset();
        QTest::qWait(200); // the aborted reply's events arrive after the poll has gone
        QTRY_COMPARE(gateway.openConnections(), 0);
    }

    // Both the account and the password carry URL-special characters. Every log message and every
    // set of shown lines is captured while the request runs.
    void passwordTravelsEncodedAndNowhereElse()
    {
        const QString password = QStringLiteral("a+b&c=d #%");
        setAccount(QStringLiteral("acc&uid=x"), qv::Scrambler::smsKeyTable().Enc(password));
        g_messages.clear();
        g_previous = qInstallMessageHandler(catchMessage);
        StandInGateway gateway;
        gateway.script({Answer::body("-03")});
        auto poll = makePoll(gateway);
        QStringList shown;
        connect(poll.get(), &SmsBalancePoll::linesChanged, this, [&shown](const QStringList &l) { shown << l; });
        poll->start();
        QVERIFY(waitForEnd(*poll));
        // The earlier handler is restored before any check can return early.
        qInstallMessageHandler(g_previous);

        const QString line = gateway.requestLines().value(0);
        // The second space-separated field of the request line is the path and query.
        const QString target = line.section(QLatin1Char(' '), 1, 1);
        const QUrlQuery query(QUrl(target).query(QUrl::FullyEncoded));
        // Exactly two items, so the "&" and "=" in the account did not split into extra
        // parameters.
        QCOMPARE(query.queryItems(QUrl::FullyEncoded).size(), 2);
        QCOMPARE(QUrl::fromPercentEncoding(query.queryItemValue(QStringLiteral("pwd"), QUrl::FullyEncoded).toLatin1()),
                 password);
        QCOMPARE(QUrl::fromPercentEncoding(query.queryItemValue(QStringLiteral("uid"), QUrl::FullyEncoded).toLatin1()),
                 QStringLiteral("acc&uid=x"));
        QCOMPARE(poll->lines().value(3), QStringLiteral("账户信息：当前密码错误！请输入正确的密码"));
        // No shown line, final line or log message holds the password, whether raw or
        // percent-encoded.
        for (const QString &text : shown + poll->lines() + g_messages)
            QVERIFY2(!text.contains(QStringLiteral("a+b")) && !text.contains(QStringLiteral("a%2Bb")), qPrintable(text));
    }

    // A stored password that Dec refuses stops the poll inside start(), before any request. A
    // refresh while the row is still bad sends nothing and emits no linesChanged.
    void passwordThatIsNoHexStopsOnce()
    {
        setAccount(QStringLiteral("qiwei_sms"), QStringLiteral("4G1Z"));
        StandInGateway gateway;
        gateway.script({Answer::body("12.5")});
        auto poll = makePoll(gateway);
        QSignalSpy changed(poll.get(), &SmsBalancePoll::linesChanged);
        poll->start();
        QCOMPARE(poll->lines().value(3), QStringLiteral("账户信息：短信账户密码读取错误！请与超级管理员联系"));
        QVERIFY(!poll->isPolling());
        const int changes = changed.size();
        QTest::qWait(1500);
        poll->refresh();
        QVERIFY(!poll->isPolling());
        QCOMPARE(changed.size(), changes);
        QVERIFY(gateway.requestLines().isEmpty());

        // A mended row counts at the next "更新".
        setPassword(QStringLiteral("secret"));
        poll->refresh();
        QVERIFY(poll->isPolling());
        QVERIFY(waitForEnd(*poll));
        QCOMPARE(poll->lines().value(3), QStringLiteral("账户金额：12.5元"));
    }

    // The account row is kept so it can be put back. init's UPDATE cannot recreate a deleted row,
    // and later tests need it.
    void missingAccountRow()
    {
        qv::ClientDataSet ds(*m_link);
        ds.open(QStringLiteral("select C_DLZH, C_DLMM, C_DWMC, I_DH from DXPT_DuanXinZhangHuXiangXiXinXi_SJB"));
        const qv::Row kept = ds.row(0);
        ds.execute(QStringLiteral("DELETE FROM DXPT_DuanXinZhangHuXiangXiXinXi_SJB"));
        StandInGateway gateway;
        gateway.script({Answer::body("12.5")});
        auto poll = makePoll(gateway);
        QSignalSpy company(poll.get(), &SmsBalancePoll::companyRead);
        poll->start();
        const QString missing = QStringLiteral("账户不存在或其它错误！");
        // With no row, all four lines report the missing account. companyRead is not emitted, and
        // polling continues.
        QCOMPARE(poll->lines(), (QStringList{QStringLiteral("短信账户：") + missing, QStringLiteral("公司名称：") + missing,
                                             QStringLiteral("公司电话：") + missing, QStringLiteral("账户信息：") + missing}));
        QVERIFY(poll->isPolling());
        QCOMPARE(company.size(), 0);
        // The row appears: the next attempt reads it and asks the gateway.
        ds.execute(QStringLiteral("INSERT INTO DXPT_DuanXinZhangHuXiangXiXinXi_SJB (C_DLZH, C_DLMM, C_DWMC, I_DH) "
                                  "VALUES (?, ?, ?, ?)"),
                   QVariantList{kept.value(0), kept.value(1), kept.value(2), kept.value(3)});
        // A later attempt finds the re-inserted row. The single gateway request shows the attempts
        // made without a row never reached the gateway.
        QTRY_VERIFY_WITH_TIMEOUT(!poll->isPolling(), 8000);
        QCOMPARE(poll->lines().value(3), QStringLiteral("账户金额：12.5元"));
        QCOMPARE(gateway.requestLines().size(), 1);
    }
};

QTEST_MAIN(TestSmsBalance)
#include "tst_smsbalance.moc"

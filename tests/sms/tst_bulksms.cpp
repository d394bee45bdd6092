// The bulk-SMS window's work against the real server and the real outside plug-in stand-ins.

#include "client/comms/BulkSmsController.h"
#include "client/comms/SmsBalancePoll.h"
#include "client/comms/TDXPT_KHQFPT.h"
#include "common/data/ClientDataSet.h"
#include "common/data/Database.h"
#include "common/data/DateTimeText.h"
#include "common/desktop/DialRequest.h"
#include "common/data/LinkClient.h"
#include "common/widgets/MasterListView.h"
#include "common/widgets/Prompter.h"
#include "common/desktop/PluginCaller.h"
#include "plugins/protocol/PluginWindow.h"
#include "tests/shell/ShellFixture.h"
#include "tests/support/StandInGateway.h"
#include "tests/support/TestServer.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QPlainTextEdit>
#include <QSignalSpy>
#include <QTest>
#include <QTreeWidget>

#include <QPointer>

#include "qvsettings.h"

#include <memory>

using qv::BulkSmsController;
using qv::ScriptedPrompter;

// Tests BulkSmsController on its own and inside the TDXPT_KHQFPT window, all against one
// TestServer for the whole case. The filter, gathering, dialling and printing expectations below
// depend on the five customers initTestCase adds and on the code rows the server already holds, so
// changing those seed rows means changing the expected lists too.
class TestBulkSms : public QObject {
    Q_OBJECT

private:
    // Created once in initTestCase. cleanupTestCase releases m_link before this, so the link never
    // outlives the server it talks to.
    std::unique_ptr<qv::test::TestServer> m_server;
    std::unique_ptr<qv::LinkClient> m_link;

    // Returns the ID of the code row whose caption matches, or an empty string if there is no such
    // row. A LinkError is logged and also gives an empty string, so initTestCase can catch every
    // failed lookup with one QVERIFY.
    QString codeRowId(const QString &table, const QString &caption)
    {
        qv::ClientDataSet ds(*m_link);
        try {
            ds.open(QStringLiteral("select ID from %1 where C_ZhuMingCheng = ?").arg(table), QVariantList{caption});
            return ds.recordCount() > 0 ? ds.fieldByName(QStringLiteral("ID")).asString() : QString();
        } catch (const qv::LinkError &e) {
            qWarning("%s", qPrintable(e.message()));
            return QString();
        }
    }

    // Each test builds its own controller on the shared link, with the operator ID and the
    // server's host and port. The default operator passes the rights checks that operator 1003
    // fails in rightsOfGathering and sendHandsOverWithoutLogging.
    std::unique_ptr<BulkSmsController> make(const QString &op = QStringLiteral("0001"))
    {
        auto work = std::make_unique<BulkSmsController>(*m_link);
        work->Var_CaoZuoYuanID = op;
        work->Port = m_server->portText();
        work->IP = m_server->host();
        return work;
    }

    // Reads the first field column of every row, in list order. For the seeded rows that column is
    // the customer number, such as K1.
    QStringList numbers(BulkSmsController &work)
    {
        QStringList n;
        for (int r = 0; r < work.customers().count(); ++r)
            n << work.customers().text(r, qv::MasterListModel::FirstFieldColumn);
        return n;
    }

    // Counts the rows of the send log table. sendHandsOverWithoutLogging compares the count before
    // and after send() to show that send() writes nothing there.
    int sendLogRows()
    {
        qv::ClientDataSet ds(*m_link);
        ds.open(QStringLiteral("select count(*) as n from DXPT_DuanXinFaSongQingKugng_SJB"));
        return int(ds.fieldByName(QStringLiteral("n")).asInteger());
    }

private slots:
    // Seeds the customers that every later test relies on. All three code IDs must exist first,
    // because customers store IDs, not captions. K2, K4 and K5 have no region, and K2 has no
    // mobile. K1 and K4 share a mobile number. K4's remark holds a literal percent sign. Only K1
    // gets a self-defined row.
    void initTestCase()
    {
        m_server = std::make_unique<qv::test::TestServer>();
        m_link = std::make_unique<qv::LinkClient>(m_server->host(), m_server->portText());
        const QString vip = codeRowId(QStringLiteral("KHZL_KeHuLeiBieXiangXi_SJB"), QStringLiteral("VIP客户"));
        const QString plain = codeRowId(QStringLiteral("KHZL_KeHuLeiBieXiangXi_SJB"), QStringLiteral("普通客户"));
        const QString shanghai = codeRowId(QStringLiteral("KHZL_KeHuQuYuXinangXi_SJB"), QStringLiteral("上海市"));
        QVERIFY(!vip.isEmpty() && !plain.isEmpty() && !shanghai.isEmpty());
        // number, name, telephone, fax, mobile, category, region, date, remark
        const QVector<QStringList> customers{
            {"K1", "甲公司", "021-1", "021-9", "13800000001", vip, shanghai, "2026-01-31", ""},
            {"K2", "乙公司", "021-2", "", "", vip, "", "2026-02-01", ""},
            {"K3", "丙公司", "", "021-8", "13800000003", vip, shanghai, "2026-02-01", ""},
            {"K4", "丁公司", "021-4", "", "13800000001", vip, "", "2026-02-02", "打折100%"},
            {"K5", "戊公司", "021-5", "", "13800000005", plain, "", "2026-02-03", "打折1000"},
        };
        // Any LinkError fails the whole case, because no later test can run without these rows.
        qv::ClientDataSet ds(*m_link);
        try {
        // The nine strings of each row bind in order to the nine placeholders. Empty strings go in
        // as empty values, not as nulls.
        for (const QStringList &c : customers) {
            QVariantList v;
            for (const QString &s : c)
                v << s;
            ds.execute(QStringLiteral("INSERT INTO KHZL_KeHuZiLiaoXiangXi_SJB (C_BianHaoID, C_KeHuMingCheng, I_DianHua, "
                                      "I_ChuanZhen, I_ShouJi, C_LeiBieID, C_QuYuID, D_ChuangJianRiQi, C_BeiZhu) "
                                      "VALUES (?,?,?,?,?,?,?,?,?)"),
                       v);
        }
        // The single self-defined row, for K1. selectionLoadsSelfDefinedRows and recordPlugins
        // find it as row 0 of the extras list once K1 is selected.
        ds.execute(QStringLiteral("INSERT INTO KHZL_KeHuZiDingXinXi_SJB (C_BianHaoID, C_LeiBie, C_MingCheng, C_FangShi, "
                                  "C_ShuoMing) VALUES ('K1', '账户', '开户银行', '工商银行', '')"));
        } catch (const qv::LinkError &e) {
            QFAIL(qPrintable(e.message()));
        }
    }

    // Clears the static state that memory() returns before each test. composing fills that state
    // with the suffix sources, the saved own text and the preset marker, and the text must not
    // carry over into other tests.
    void init() { BulkSmsController::memory() = {}; }

    // sendHandsOverWithoutLogging and recordPlugins point the plug-in folder elsewhere, so each
    // test ends with it cleared.
    void cleanup() { qv::setPluginFolder(QString()); }

    void cleanupTestCase()
    {
        m_link.reset();
        m_server.reset();
    }

    // One row per filter kind, with the expected customer numbers and status line. The padded
    // region and the padded exact number still match, so both are trimmed first. A fuzzy "%"
    // matches only K4, whose remark contains one, so it is matched as a character, not as a
    // wildcard. The exact number finds K1 and K4, which share it. The range row's value is unused,
    // because filters() passes the two range dates itself.
    void filters_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("value");
        QTest::addColumn<QStringList>("expected");
        QTest::addColumn<QString>("status");
        QTest::newRow("category") << "category" << "VIP客户" << QStringList{"K1", "K2", "K3", "K4"}
                                  << "系统提示：当前类别共有 4 位客户资料。";
        QTest::newRow("parent category lists its own rows only") << "category" << "个人客户" << QStringList{}
                                                                 << "系统提示：当前类别共有 0 位客户资料。";
        QTest::newRow("region") << "region" << " 上海市 " << QStringList{"K1", "K3"}
                                << "系统提示：当前区域共有 2 位客户资料。";
        QTest::newRow("percent is literal") << "fuzzy" << "%" << QStringList{"K4"}
                                            << "系统提示：系统共查询到 1 位客户资料。";
        QTest::newRow("exact") << "exact" << " 13800000001 " << QStringList{"K1", "K4"}
                               << "系统提示：系统共查询到 2 位客户资料。";
        QTest::newRow("range across a month") << "range" << "2026-01-31" << QStringList{"K1", "K2", "K3"}
                                              << "系统提示：从2026-01-31到2026-02-01日共登记 3 位客户资料。";
        QTest::newRow("day") << "day" << "2026-02-03" << QStringList{"K5"}
                             << "系统提示：2026-02-03日共登记 1 位客户资料";
    }

    // Fuzzy and exact search both go through textSearch and differ only in its flag. The record
    // commands must be enabled exactly when the result has rows. No filter shows a prompt, even
    // one that finds nothing.
    void filters()
    {
        QFETCH(QString, kind);
        QFETCH(QString, value);
        QFETCH(QStringList, expected);
        QFETCH(QString, status);
        ScriptedPrompter prompter;
        auto work = make();
        if (kind == QLatin1String("category"))
            work->categoryChosen(value);
        else if (kind == QLatin1String("region"))
            work->regionChosen(value);
        else if (kind == QLatin1String("range"))
            work->rangeQuery(QDate(2026, 1, 31), QDate(2026, 2, 1));
        else if (kind == QLatin1String("day"))
            work->dayClicked(QDate::fromString(value, Qt::ISODate));
        else
            work->textSearch(value, kind == QLatin1String("fuzzy"));
        QCOMPARE(numbers(*work), expected);
        QCOMPARE(work->statusText(), status);
        QCOMPARE(work->customers().recordCommandsEnabled(), !expected.isEmpty());
        QVERIFY(prompter.shown().isEmpty());
    }

    // A category caption with no matching node leaves the previous list and status line in place
    // rather than emptying them.
    void unknownNodeChangesNothing()
    {
        ScriptedPrompter prompter;
        auto work = make();
        work->categoryChosen(QStringLiteral("VIP客户"));
        const QString status = work->statusText();
        work->categoryChosen(QStringLiteral("没有这个类别"));
        QCOMPARE(numbers(*work), (QStringList{"K1", "K2", "K3", "K4"}));
        QCOMPARE(work->statusText(), status);
        QVERIFY(prompter.shown().isEmpty());
    }

    // Presetting recipients to "old" shows that gatherTicked replaces the box instead of appending
    // to it.
    void gatherTickedNumbers()
    {
        ScriptedPrompter prompter;
        auto work = make();
        work->categoryChosen(QStringLiteral("VIP客户"));
        work->customers().setAllTicked(true);
        work->recipients = QStringLiteral("old");
        work->gatherTicked();
        // Last row first; the row without a mobile number adds nothing.
        QCOMPARE(work->recipients, QStringLiteral("13800000001\n13800000003\n13800000001"));
        QCOMPARE(work->statusText(), QStringLiteral("系统提示：当前共有 3 位客户群发信息。"));
        // recipientList drops the later duplicate and keeps the first one's place.
        QCOMPARE(BulkSmsController::recipientList(work->recipients), (QStringList{"13800000001", "13800000003"}));

        // With nothing ticked, gathering still replaces the box, now with nothing, and reports
        // zero without a prompt.
        work->customers().setAllTicked(false);
        work->gatherTicked();
        QCOMPARE(work->recipients, QString());
        QCOMPARE(work->statusText(), QStringLiteral("系统提示：当前共有 0 位客户群发信息。"));

        // "单发" replaces what was gathered.
        work->selectCustomer(2);
        // Row 2 of the VIP list is K3, so the single recipient is K3's mobile number.
        work->singleRecipient();
        QCOMPARE(work->recipients, QStringLiteral("13800000003"));
        QVERIFY(prompter.shown().isEmpty());
    }

    // The line under the lists: 群发's report stands until the list is filled again, whatever
    // the filter, even one that counts as many rows as before; "更新" then counts the whole
    // list as a search does. The window's line shows the same.
    void statusLineFollowsTheList()
    {
        ScriptedPrompter prompter;
        // Drives the real window. takeLogin supplies the operator that make() would otherwise set.
        qv::TDXPT_KHQFPT window(*m_link);
        qv::LoginContext login;
        login.CaoZuoYuanID = QStringLiteral("0001");
        window.takeLogin(login);
        BulkSmsController &work = window.work();
        // The label under the list. It must show the same text as the controller's statusText at
        // every step.
        const QLabel *line = window.ListView1->countLine();
        const QString vip = QStringLiteral("系统提示：当前类别共有 4 位客户资料。");

        work.categoryChosen(QStringLiteral("VIP客户"));
        QCOMPARE(work.statusText(), vip);
        // Clicking the select-all box ticks all four VIP rows, and actQunFa gathers their three
        // mobile lines.
        window.ListView1->selectAllBox()->click();
        window.actQunFa->trigger();
        QCOMPARE(line->text(), QStringLiteral("系统提示：当前共有 3 位客户群发信息。"));
        QCOMPARE(work.statusText(), line->text());

        // The same filter again: four rows, and the line counts them.
        work.categoryChosen(QStringLiteral("VIP客户"));
        QCOMPARE(work.statusText(), vip);
        window.actQunFa->trigger(); // nothing ticked now
        QCOMPARE(line->text(), QStringLiteral("系统提示：当前共有 0 位客户群发信息。"));

        // actGengXin refills the whole customer list. The expected count is read straight from the
        // table, so it still holds if other rows exist.
        window.actGengXin->trigger();
        qv::ClientDataSet ds(*m_link);
        ds.open(QStringLiteral("select count(*) as n from KHZL_KeHuZiLiaoXiangXi_SJB"));
        const qint64 all = ds.fieldByName(QStringLiteral("n")).asInteger();
        QCOMPARE(window.ListView1->model()->count(), all);
        QCOMPARE(line->text(), QStringLiteral("系统提示：系统共查询到 %1 位客户资料。").arg(all));
        QCOMPARE(work.statusText(), line->text());
        QVERIFY(prompter.shown().isEmpty());
    }

    // Each line is trimmed, blank lines are dropped (including ones left by CRLF), and a repeated
    // number keeps only its first place.
    void recipientLines_data()
    {
        QTest::addColumn<QString>("box");
        QTest::addColumn<QStringList>("numbers");
        QTest::newRow("trimmed, no blanks") << " 1 \n\n2\r\n  \n" << QStringList{"1", "2"};
        QTest::newRow("first kept") << "3\n1\n3\n2\n1" << QStringList{"3", "1", "2"};
        QTest::newRow("empty") << "" << QStringList{};
    }

    void recipientLines()
    {
        QFETCH(QString, box);
        QFETCH(QStringList, numbers);
        QCOMPARE(BulkSmsController::recipientList(box), numbers);
    }

    // Operator 1003 is refused gathering, but may still pick a single recipient. The refusal shows
    // one prompt and leaves the box empty.
    void rightsOfGathering()
    {
        ScriptedPrompter prompter;
        auto work = make(QStringLiteral("1003")); // code 1 only
        // Fills the list with the customers in seeded order, so row 0 is K1, row 1 is K2 and row 2
        // is K3, as this and the later tests expect.
        work->CL_XianShiSQL();
        work->customers().setAllTicked(true);
        work->gatherTicked();
        QCOMPARE(prompter.texts(), QStringList{QStringLiteral("您没有当前权限，请与超级管理员联系")});
        QVERIFY(work->recipients.isEmpty());
        prompter.clear();
        work->selectCustomer(0);
        work->singleRecipient();
        QVERIFY(prompter.shown().isEmpty());
        QCOMPARE(work->recipients, QStringLiteral("13800000001"));
        // Selecting -1 clears the selection, so singleRecipient prompts instead of filling the
        // box.
        work->selectCustomer(-1);
        work->singleRecipient();
        QCOMPARE(prompter.texts(), QStringList{QStringLiteral("请选择客户资料")});
    }

    // When ticked, the company suffix and then the phone suffix are each appended as a space and
    // the bracketed text. A ticked suffix whose source is empty is left out.
    void composing_data()
    {
        QTest::addColumn<bool>("company");
        QTest::addColumn<bool>("phone");
        QTest::addColumn<QString>("gsxx");
        QTest::addColumn<QString>("gsdh");
        QTest::addColumn<QString>("content");
        QTest::newRow("none") << false << false << "祁蔚" << "021" << "您好";
        QTest::newRow("company") << true << false << "祁蔚" << "021" << "您好 [祁蔚]";
        QTest::newRow("phone") << false << true << "祁蔚" << "021" << "您好 [021]";
        QTest::newRow("both") << true << true << "祁蔚" << "021" << "您好 [祁蔚] [021]";
        QTest::newRow("no account read yet") << true << true << "" << "" << "您好";
        QTest::newRow("phone only known") << true << true << "" << "021" << "您好 [021]";
    }

    // The suffix sources are placed in the shared memory before the controller exists, because
    // compose reads them from there.
    void composing()
    {
        QFETCH(bool, company);
        QFETCH(bool, phone);
        QFETCH(QString, gsxx);
        QFETCH(QString, gsdh);
        QFETCH(QString, content);
        BulkSmsController::memory().GSXX = gsxx;
        BulkSmsController::memory().GSDH = gsdh;
        auto work = make();
        work->addCompany = company;
        work->addPhone = phone;
        // A suffix tick before any source changes nothing.
        work->setContent(QStringLiteral("typed"));
        work->suffixToggled();
        QCOMPARE(work->content, QStringLiteral("typed"));

        work->setContent(QStringLiteral("您好"));
        // With no own text stored yet, ownText gives exactly what compose makes of an empty text.
        work->ownText(); // nothing stored yet
        QCOMPARE(work->content, work->compose(QString()));
        work->setContent(QStringLiteral("您好"));
        // Stores the bare text: YFNR stays without suffixes even after storing a content that
        // shows them.
        work->saveOwnText();
        work->ownText();
        QCOMPARE(work->content, content);
        // Stored with its suffixes showing, it still comes back with each suffix once.
        work->saveOwnText();
        work->ownText();
        QCOMPARE(work->content, content);
        QCOMPARE(BulkSmsController::memory().YFNR, QStringLiteral("您好"));
        // The character count covers the composed content, suffixes included.
        QCOMPARE(work->statusBar, QStringLiteral("系统提示：短信内容不能大于70个字符，目前您已输入 %1 个字符。")
                                      .arg(content.size()));

        // The preset caption is trimmed, XZFS becomes "1", and the same ticked suffixes follow the
        // preset.
        work->presetChosen(QStringLiteral(" 新春快乐 "));
        QCOMPARE(BulkSmsController::memory().XZFS, QStringLiteral("1"));
        QCOMPARE(work->content, QString(content).replace(QStringLiteral("您好"), QStringLiteral("新春快乐")));
        // Unticking recomposes from the preset, not from the own text.
        work->addCompany = false;
        work->addPhone = false;
        work->suffixToggled();
        QCOMPARE(work->content, QStringLiteral("新春快乐"));
    }

    // The trace variable makes each plug-in call append one JSON line to the trace file. The
    // observer rejects each plug-in window at once, so every send returns.
    void sendHandsOverWithoutLogging()
    {
        qv::test::ClientFolder folder(*m_server);
        qv::setPluginFolder(QDir(qv::test::distDir()).filePath(QStringLiteral("Win32")));
        const QString trace = folder.path(QStringLiteral("trace.jsonl"));
        qputenv("QV_PLUGIN_TRACE", QFile::encodeName(trace));
        qv::plugin::setWindowObserver([](qv::PluginWindow *w) { w->reject(); });
        ScriptedPrompter prompter;
        const int before = sendLogRows();

        auto work = make();
        // Spaces, a blank line and a repeated number leave two distinct numbers, and the status
        // line counts those two.
        work->recipients = QStringLiteral("13800000001\n 13800000003 \n\n13800000001");
        work->setContent(QStringLiteral("年终答谢 [祁蔚]"));
        work->send();
        QCOMPARE(work->statusText(), QStringLiteral("系统提示：共有 2 个号码交给短信发送程序。"));

        // Two recipients need code 2, one needs code 1.
        auto limited = make(QStringLiteral("1003"));
        limited->recipients = QStringLiteral("13800000001\n13800000003");
        limited->send();
        QCOMPARE(prompter.texts(), QStringList{QStringLiteral("您没有当前权限，请与超级管理员联系")});
        limited->recipients = QStringLiteral("13800000005\n13800000005");
        limited->send();
        // The observer and the variable are reset before any QCOMPARE, so a failure below cannot
        // leave them set for later tests.
        qv::plugin::setWindowObserver({});
        qunsetenv("QV_PLUGIN_TRACE");

        QFile file(trace);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QList<QJsonObject> calls;
        for (const QByteArray &line : file.readAll().split('\n'))
            if (!line.isEmpty())
                calls << QJsonDocument::fromJson(line).object();
        // Only the two sends that passed the rights check reached the plug-in.
        QCOMPARE(calls.size(), 2);
        QCOMPARE(calls.at(0).value("export").toString(), QStringLiteral("ShowQVdsoSIEF02"));
        // ShuJuID joins the distinct numbers with commas in box order, and LinShi carries the
        // content unchanged.
        QCOMPARE(calls.at(0).value("ShuJuID").toString(), QStringLiteral("13800000001,13800000003"));
        QCOMPARE(calls.at(0).value("LinShi").toString(), QStringLiteral("年终答谢 [祁蔚]"));
        QCOMPARE(calls.at(0).value("YinYong").toString(), QStringLiteral("客户短信群发"));
        QCOMPARE(calls.at(0).value("CaoZuoYuanID").toString(), QStringLiteral("0001"));
        QCOMPARE(calls.at(1).value("ShuJuID").toString(), QStringLiteral("13800000005"));
        // Handing over to the plug-in adds no send log rows.
        QCOMPARE(sendLogRows(), before);
    }

    // Selecting K1 puts its number in ShuJuIDSQL and loads its one self-defined row. The column
    // after the first field holds that row's name. K2 has no such rows, and clearing the selection
    // empties LinShiSQL.
    void selectionLoadsSelfDefinedRows()
    {
        auto work = make();
        work->CL_XianShiSQL();
        work->selectCustomer(0);
        QCOMPARE(work->ShuJuIDSQL, QStringLiteral("K1"));
        QCOMPARE(work->extras().count(), 1);
        QCOMPARE(work->extras().text(0, qv::MasterListModel::FirstFieldColumn + 1), QStringLiteral("开户银行"));
        work->selectCustomer(1);
        QCOMPARE(work->extras().count(), 0);
        work->selectCustomer(-1);
        QVERIFY(work->LinShiSQL.isEmpty());
    }

    // Row -1 is no selection. Row 1 is K2, with neither fax nor mobile. Row 2 is K3, with no
    // telephone.
    void dialRefusals_data()
    {
        QTest::addColumn<int>("row");
        QTest::addColumn<int>("which");
        QTest::addColumn<QString>("message");
        QTest::newRow("no selection") << -1 << int(BulkSmsController::Number::Telephone) << "请选择客户短信";
        QTest::newRow("no fax") << 1 << int(BulkSmsController::Number::Fax) << "传真不能为空";
        QTest::newRow("no mobile") << 1 << int(BulkSmsController::Number::Mobile) << "手机不能为空";
        QTest::newRow("no telephone") << 2 << int(BulkSmsController::Number::Telephone) << "电话不能为空";
    }

    // Each refusal shows exactly one prompt and nothing else.
    void dialRefusals()
    {
        QFETCH(int, row);
        QFETCH(int, which);
        QFETCH(QString, message);
        ScriptedPrompter prompter;
        auto work = make();
        work->CL_XianShiSQL();
        work->selectCustomer(row);
        work->dial(BulkSmsController::Number(which));
        QCOMPARE(prompter.texts(), QStringList{message});
    }

    // The call code is "DL", then the fixed clock's date and time as digits, an underscore, and
    // the customer's telephone number, whichever number is dialled. K3 has no telephone, so its
    // code ends at the underscore.
    void dialThroughTheTelephoneBox_data()
    {
        QTest::addColumn<int>("row");
        QTest::addColumn<int>("which");
        QTest::addColumn<QString>("number");
        QTest::addColumn<QString>("callCode");
        QTest::newRow("telephone") << 0 << int(BulkSmsController::Number::Telephone) << "021-1" << "DL20260203091500_021-1";
        QTest::newRow("mobile, named by the telephone")
            << 0 << int(BulkSmsController::Number::Mobile) << "13800000001" << "DL20260203091500_021-1";
        QTest::newRow("fax without telephone") << 2 << int(BulkSmsController::Number::Fax) << "021-8"
                                               << "DL20260203091500_";
    }

    // A local dialer records each number and code it is asked to dial. The prompter answers Yes to
    // the one off-hook question.
    void dialThroughTheTelephoneBox()
    {
        QFETCH(int, row);
        QFETCH(int, which);
        QFETCH(QString, number);
        QFETCH(QString, callCode);
        struct Dialer : qv::TelephoneDialer {
            QStringList calls;
            bool canDial() const override { return true; }
            void dialRequested(const QString &n, const QString &code) override { calls << n << code; }
        } dialer;
        qv::setTelephoneDialer(&dialer);
        qv::Clock::setFixed(QDateTime(QDate(2026, 2, 3), QTime(9, 15, 0)));
        ScriptedPrompter prompter;
        prompter.answer(QMessageBox::Yes);
        auto work = make();
        work->CL_XianShiSQL();
        work->selectCustomer(row);
        work->dial(BulkSmsController::Number(which));
        // The dialer is a local and the clock is fixed, so both are reset before the checks.
        // Otherwise a failing QCOMPARE, which returns at once, would leave them installed.
        qv::setTelephoneDialer(nullptr);
        qv::Clock::reset();
        QCOMPARE(prompter.texts(), QStringList{qv::OffHookQuestion});
        QCOMPARE(dialer.calls, (QStringList{number, callCode}));
        QCOMPARE(work->DianHua, number);
    }

    // Nothing is selected at first, and the plug-in folder is still the empty one cleanup left.
    void recordPlugins()
    {
        qv::test::ClientFolder folder(*m_server);
        const QString trace = folder.path(QStringLiteral("trace.jsonl"));
        qputenv("QV_PLUGIN_TRACE", QFile::encodeName(trace));
        qv::plugin::setWindowObserver([](qv::PluginWindow *w) { w->reject(); });
        ScriptedPrompter prompter;
        auto work = make();
        work->CL_XianShiSQL();

        // Nothing selected.
        work->modify();
        work->details();
        work->extraDetails();
        // modify and details ask for a customer, and extraDetails asks for a self-defined row, in
        // that order.
        QCOMPARE(prompter.texts(), (QStringList{"请选择客户资料", "请选择客户资料", "请选择自定信息"}));

        // The self-defined information plug-in gets the customer and the row.
        prompter.clear();
        qv::setPluginFolder(QDir(qv::test::distDir()).filePath(QStringLiteral("Win32")));
        work->selectCustomer(0);
        work->selectExtra(0);
        work->extraDetails();
        QFile file(trace);
        QVERIFY(file.open(QIODevice::ReadOnly));
        // Only one plug-in call is made, so only the trace file's first line is read.
        const QJsonObject call = QJsonDocument::fromJson(file.readAll().split('\n').first()).object();
        QCOMPARE(call.value("export").toString(), QStringLiteral("ShowQVKHZSXX0D05"));
        QCOMPARE(call.value("ShuJuID").toString(), QStringLiteral("K1"));
        // LinShi carries the selected extra row's record ID, while ShuJuID carries the customer
        // number.
        QCOMPARE(call.value("LinShi").toString(), work->extras().recordId(0));
        QCOMPARE(call.value("MoKuaiID").toString(), QString::fromUtf8(qv::settings::TokenCustExtra));
        QCOMPARE(call.value("YinYong").toString(), QStringLiteral("客户自定信息管理"));
        QCOMPARE(call.value("GongNeng").toString(), QStringLiteral("0"));

        // A card library that is not there is named, and nothing opens.
        qv::setPluginFolder(folder.path(QStringLiteral("nothing")));
        work->modify();
        QCOMPARE(prompter.texts(), QStringList{QStringLiteral("系统文件不存在，问题#004")});
        // Reset here for the same reason as in sendHandsOverWithoutLogging.
        qv::plugin::setWindowObserver({});
        qunsetenv("QV_PLUGIN_TRACE");
    }

    // Both paths lie under the server's folder. printTicked with nothing ticked prompts once and
    // stages nothing.
    void printStagesTickedCustomersLastFirst()
    {
        ScriptedPrompter prompter;
        auto work = make();
        work->stagingPath = QDir(m_server->dir()).filePath(QStringLiteral("Data/LSsjdb.db"));
        work->printProgramDir = QDir(m_server->dir()).filePath(QStringLiteral("no-programs"));
        work->CL_XianShiSQL();
        work->printTicked(); // none ticked: said so, nothing asked or staged
        QCOMPARE(prompter.texts(), QStringList{QStringLiteral("请勾选要打印的客户")});
        prompter.clear();
        // Rows 0 and 2 are K1 and K3, and they are staged last first, K3 then K1.
        work->customers().setTicked(0, true);
        work->customers().setTicked(2, true);
        prompter.answer(QMessageBox::Yes);
        work->printTicked();
        QCOMPARE(prompter.texts().value(0), QStringLiteral("是否打印当前选择客户"));
        // The staged data is read back with the print password from the build settings.
        const qv::Database db = qv::Database::open(work->stagingPath, QString::fromUtf8(qv::settings::PrintDbPassword));
        QCOMPARE(db.query(QStringLiteral("SELECT 打印模板名称 FROM 标题打印临时数据表")).rows.at(0).at(0).toString(),
                 QStringLiteral("客户资料详细打印模块"));
        // From these columns, 字段1 holds the number, 字段4 the telephone, 字段5 the fax and 字段6 the
        // mobile. K3's fax and K1's telephone and mobile are checked.
        const qv::ResultSet lines = db.query(
            QStringLiteral("SELECT 字段1, 字段2, 字段4, 字段5, 字段6 FROM 普通单详细打印临时数据表 ORDER BY rowid"));
        QCOMPARE(lines.rows.size(), 2);
        QCOMPARE(lines.rows.at(0).at(0).toString(), QStringLiteral("K3"));
        QCOMPARE(lines.rows.at(0).at(3).toString(), QStringLiteral("021-8"));
        QCOMPARE(lines.rows.at(1).at(0).toString(), QStringLiteral("K1"));
        QCOMPARE(lines.rows.at(1).at(2).toString(), QStringLiteral("021-1"));
        QCOMPARE(lines.rows.at(1).at(4).toString(), QStringLiteral("13800000001"));
    }

    // The silent answer holds the window's first balance request open. Closing the window then
    // deletes it through WA_DeleteOnClose while that request is in flight.
    void windowClosedWhileTheGatewayHoldsTheAnswer()
    {
        qv::test::StandInGateway gateway;
        gateway.script({qv::test::StandInGateway::Answer::silent()});
        qputenv("QV_SMS_GATEWAY", gateway.address().toUtf8());
        ScriptedPrompter prompter;
        auto *window = new qv::TDXPT_KHQFPT(*m_link);
        window->setAttribute(Qt::WA_DeleteOnClose);
        window->show();
        QSignalSpy seen(&gateway, &qv::test::StandInGateway::requestSeen);
        QVERIFY(seen.wait(5000));
        QVERIFY(window->poll()->requestInFlight());
        // The QPointer becomes null once the window is deleted. The gateway's connection count
        // then shows the pending request was dropped with it.
        QPointer<QWidget> guard(window);
        window->actTuiChu->trigger();
        QTRY_VERIFY(!guard);
        QTRY_COMPARE(gateway.openConnections(), 0);
        qunsetenv("QV_SMS_GATEWAY");
        QVERIFY(prompter.shown().isEmpty());
    }

    // The window lives in its own scope, so it is destroyed before the variable is unset and the
    // last check runs.
    void windowOverTheStandInGateway()
    {
        qv::test::StandInGateway gateway;
        gateway.script({qv::test::StandInGateway::Answer::body("88.5")});
        qputenv("QV_SMS_GATEWAY", gateway.address().toUtf8());
        ScriptedPrompter prompter;
        {
            qv::TDXPT_KHQFPT window(*m_link);
            qv::LoginContext login;
            login.CaoZuoYuanID = QStringLiteral("0001");
            window.takeLogin(login);
            window.resize(1366, 700);
            window.show();
            // All five seeded customers are listed once the login is taken.
            QCOMPARE(window.ListView1->model()->count(), 5);
            QVERIFY(window.TreeView1->topLevelItemCount() > 0);
            QVERIFY(window.TreeView3->topLevelItemCount() > 0);
            QSignalSpy ended(window.poll(), &qv::SmsBalancePoll::requestEnded);
            QVERIFY(ended.wait(5000));
            QCOMPARE(window.ZhangHu[3]->text(), QStringLiteral("账户金额：88.5元"));
            QCOMPARE(window.ZhangHu[1]->text(), QStringLiteral("公司名称：") + QString::fromUtf8(qv::settings::CompanyName));

            // Ticking CheckBox1 adds the company suffix. Saving the own text and then restoring it
            // must show the suffix exactly once.
            window.CheckBox1->setChecked(true);
            window.Memo2->setPlainText(QStringLiteral("你好"));
            window.BtnLinShiBaoCun->click();
            window.BtnZiXieNeiRong->click();
            QCOMPARE(window.Memo2->toPlainText(), QStringLiteral("你好 [%1]").arg(QString::fromUtf8(qv::settings::CompanyName)));
            window.ListView1->selectRow(0);
            QCOMPARE(window.ListView3->width(), 288);
            // With row 0 selected, actDanFa puts K1's mobile number into Memo1.
            window.actDanFa->trigger();
            QCOMPARE(window.Memo1->toPlainText(), QStringLiteral("13800000001"));
        }
        qunsetenv("QV_SMS_GATEWAY");
        QVERIFY(prompter.shown().isEmpty());
    }
};

QTEST_MAIN(TestBulkSms)
#include "tst_bulksms.moc"

// The affair card's work against the real server: the modes, the save round trip with its log
// row, numbers, a modify of a row deleted or changed meanwhile, the checks, the pick and the
// triplicate sheet it stages and starts; and the real affairinfo library through the caller.

#include "plugins/affairinfo/SWGL_GSSWXX.h"

#include "common/data/ClientDataSet.h"
#include "common/data/Database.h"
#include "common/data/DateTimeText.h"
#include "common/widgets/Prompter.h"
#include "common/desktop/PluginCaller.h"
#include "plugins/protocol/PluginWindow.h"
#include "qvsettings.h"
#include "tests/print/PrintFixture.h"
#include "tests/support/OtherOperator.h"
#include "tests/support/ShellScript.h"
#include "tests/support/TestServer.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QDir>
#include <QInputMethodEvent>
#include <QFile>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTimer>
#include <QTreeWidget>
#include <QAbstractSpinBox>
#include <QtTest>

#include <functional>

using namespace qv;

namespace {

// Number of the affair the fixture seeds; it has the same GS-and-digits form the card gives new
// affairs from the clock.
const QString Number = QStringLiteral("GS20260310080000");

// Every test except labels builds its own Fixture, whose constructor seeds one affair and one
// customer, so each test sees only these rows plus what it writes itself.
struct Fixture {
    test::TestServer server;
    // Members are initialised in declaration order: server exists before link reads its host and
    // port, and link before ds is built on it; reordering them would hand over unconstructed
    // objects.
    LinkClient link{server.host(), server.portText()};
    ClientDataSet ds{link};

    Fixture()
    {
        // The seeded affair has customer ID '7', a summary padded with spaces and a remind flag
        // stored as the text 'True'; the "loaded" expectations in modes and the modify tests
        // compare against exactly these values.
        ds.execute(QStringLiteral("INSERT INTO SWGL_GongSiShiWuXiangXi_SJB (C_SWBH, C_SWLB, C_ZYDJ, C_KHID, C_SWMC, C_SWFS, "
                                  "C_SY, C_ZY, T_KSSJ, T_JSSJ, T_TXSJ, T_FSSJ, C_SFTX, C_CZY, C_CLQK, C_CLSM, D_CJRQ) VALUES "
                                  "(?, '客户约定', '紧急事务', '7', '张三', '0213', '上门维修', ' 摘要 ', '2026-03-12', "
                                  "'2026-03-11', '09:30:15', '2026-03-10 08:00:00', 'True', '1002', '等待处理', '', '2026-03-10')"),
                   QVariantList{Number});
        // The customer's ID column is not given here, so the database assigns it; customerId reads
        // it back.
        ds.execute(QStringLiteral("INSERT INTO KHZL_KeHuZiLiaoXiangXi_SJB (C_BianHaoID, C_KeHuMingCheng, I_DianHua) "
                                  "VALUES ('KH1', '客户甲', '0571888')"));
    }
    QString customerId()
    {
        // Looks the customer up by its C_BianHaoID, because its numeric ID is only known after the
        // insert.
        ds.open(QStringLiteral("SELECT ID FROM KHZL_KeHuZiLiaoXiangXi_SJB WHERE C_BianHaoID = 'KH1'"));
        return ds.fieldByName(QStringLiteral("ID")).asString();
    }
    SWGL_GSSWXX::Args args(const QString &mode, const QString &shuJuID)
    {
        // The operator is passed with spaces around it: log rows expect it trimmed to "1002",
        // while the print staging keeps " 1002 ".
        return {server.portText(), server.host(), QStringLiteral(" 1002 "), mode, QStringLiteral("公司事务"), shuJuID};
    }
    QStringList row(const QString &number, const QStringList &fields)
    {
        ds.open(QStringLiteral("SELECT * FROM SWGL_GongSiShiWuXiangXi_SJB WHERE C_SWBH = ?"), QVariantList{number});
        QStringList out;
        for (const QString &f : fields)
            out << (ds.recordCount() ? ds.fieldByName(f).asString() : QStringLiteral("<none>"));
        return out;
    }
    int count(const QString &table)
    {
        // The table name is pasted into the SQL, so it must be a plain table name such as
        // Affair::Table.
        ds.open(QStringLiteral("SELECT COUNT(*) AS N FROM ") + table);
        return int(ds.fieldByName(QStringLiteral("N")).asInteger());
    }
    QStringList lastLog()
    {
        // Only the newest log row, by descending ID; the fixture seeds no log rows, so an empty
        // list proves the test wrote none.
        ds.open(QStringLiteral("SELECT C_YuanGongID, C_CaoZuoLeiBie, C_CaoZuoQingKuang, C_ChuLiJieGuo, C_BeiZhu FROM "
                               "CZYGGL_CaoZuoYuanGongCaoZuoJiLu_SJB ORDER BY ID DESC LIMIT 1"));
        QStringList out;
        if (ds.recordCount())
            for (const QString &f : ds.fieldNames())
                out << ds.fieldByName(f).asString();
        return out;
    }
};

// Name, way and cause are padded with spaces to show that they are stored trimmed, while the
// summary is stored exactly as typed.
void fillValid(SWGL_GSSWXX &card)
{
    card.fields.name = QStringLiteral("  新客户 ");
    card.fields.way = QStringLiteral(" 0100 ");
    card.fields.cause = QStringLiteral(" 报价咨询 ");
    card.fields.summary = QStringLiteral("  原样 ");
    card.fields.kindDate = QDate(2026, 4, 1);
    card.fields.remindDate = QDate(2026, 4, 2);
    card.fields.remindTime = QTime(7, 8, 9);
    card.fields.remind = true;
}

// A copy of a widget's text that outlives the widget (the library and its windows are gone
// when the call returns).
QString detached(const QString &s) { return QString(s.constData(), s.size()); }

// Calls the real affairinfo library through the caller, in mode with its two numbers; onShown
// runs once for every window the library shows, after it shows.
PluginResult callAffairLibrary(Fixture &fx, const QString &mode, const QString &first, const QString &second,
                               const std::function<void(PluginWindow *)> &onShown)
{
    // The plugin folder is set only for this call and cleared afterwards, so later tests load no
    // library from it.
    setPluginFolder(test::distDir() + QStringLiteral("/Win32"));
    // singleShot(0) runs onShown from the event loop once the window is up rather than inside its
    // show; w as context drops the call if the window dies first, and onShown is captured by
    // reference, which holds only while callPlugin is still running.
    plugin::setWindowObserver([&](PluginWindow *w) { QTimer::singleShot(0, w, [&onShown, w] { onShown(w); }); });
    // The operator goes without spaces here, unlike Fixture::args; mode and the two numbers come
    // from the test.
    const PluginArgs args{QString(), fx.server.portText(), fx.server.host(), QStringLiteral("1002"),
                          QString::fromUtf8(settings::TokenAffairInfo), mode, QStringLiteral("公司事务"), first, second};
    const PluginResult result = callPlugin(Plugins::AffairInfo, args);
    // The observer is cleared so windows shown by later tests do not call an onShown that no
    // longer exists.
    plugin::setWindowObserver({});
    setPluginFolder(QString());
    return result;
}

} // namespace

class TestAffairCard : public QObject {
    Q_OBJECT

private slots:
    // Runs after every test, so a clock fixed by one test does not leak into the next.
    void cleanup() { Clock::reset(); }

    void modes_data()
    {
        QTest::addColumn<QString>("mode");
        QTest::addColumn<QString>("shuJuID"); // "#" is the customer's ID
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("caption");
        QTest::addColumn<QString>("modeAfter");
        QTest::addColumn<bool>("okVisible");
        QTest::addColumn<bool>("nameEnabled");
        QTest::addColumn<QStringList>("fields"); // name, way, cause, kind, level, kind date, remind date, time, flag

        // Shown when view or modify finds no affair; the card then switches to add, mode "1".
        const QString fallback = QStringLiteral("当前信息不存在或已删除，系统自动进入添加");
        const QString today = DateTimeText::today();
        // The seeded affair as the card shows it: dates as stored and the 'True' flag as "1".
        const QStringList loaded{"张三", "0213", "上门维修", "客户约定", "紧急事务", "2026-03-12", "2026-03-11", "09:30:15", "1"};
        // A blank card: kind and level defaults, today for both dates, no remind time and no flag.
        const QStringList fresh{"", "", "", "产品订购", "普通事务", today, today, "", "0"};
        // The leading space in the number is trimmed before the lookup; a view card hides its OK
        // button.
        QTest::newRow("view, present") << "0" << (" " + Number) << "" << "公司事务详细" << "0" << false << true << loaded;
        QTest::newRow("view, absent") << "0" << "GS1" << fallback << "公司事务添加" << "1" << true << true << fresh;
        QTest::newRow("modify, present") << "2" << Number << "" << "公司事务修改" << "2" << true << true << loaded;
        // An empty number falls back to add just like a number that matches nothing.
        QTest::newRow("modify, absent") << "2" << "" << fallback << "公司事务添加" << "1" << true << true << fresh;
        QTest::newRow("add") << "1" << Number << "" << "公司事务添加" << "1" << true << true << fresh;
        QStringList forCustomer = fresh;
        forCustomer[0] = "客户甲";
        forCustomer[1] = "0571888";
        // Mode "4" with an existing customer fills name and way from that customer and disables
        // both the name and the pick.
        QTest::newRow("add for a customer") << "4" << "#" << "" << "公司事务添加" << "4" << true << false << forCustomer;
        // A customer that does not exist, or a number that is not one, leaves a blank card with
        // the name enabled and shows no message.
        QTest::newRow("add for a customer gone") << "4" << "99999" << "" << "公司事务添加" << "4" << true << true << fresh;
        QTest::newRow("add for no number") << "4" << "abc" << "" << "公司事务添加" << "4" << true << true << fresh;
    }

    void modes()
    {
        QFETCH(QString, mode);
        QFETCH(QString, shuJuID);
        QFETCH(QString, message);
        QFETCH(QString, caption);
        QFETCH(QString, modeAfter);
        QFETCH(bool, okVisible);
        QFETCH(bool, nameEnabled);
        QFETCH(QStringList, fields);
        Fixture fx;
        ScriptedPrompter prompter;
        SWGL_GSSWXX card;
        // "#" in the data stands for the seeded customer's ID, which is only known at run time.
        card.show(fx.args(mode, shuJuID == "#" ? fx.customerId() : shuJuID));
        QCOMPARE(prompter.texts(), message.isEmpty() ? QStringList{} : QStringList{message});
        QCOMPARE(card.caption(), caption);
        QCOMPARE(card.mode(), modeAfter);
        QCOMPARE(card.okVisible(), okVisible);
        QCOMPARE(card.nameEnabled(), nameEnabled);
        // The pick button is expected to be enabled exactly when the name is, in every row.
        QCOMPARE(card.pickEnabled(), nameEnabled);
        const auto &f = card.fields;
        // The remind time is compared only when a time is expected, because a blank card has none
        // to format.
        const QString time = fields[7].isEmpty() ? QString() : DateTimeText::time(f.remindTime);
        QCOMPARE((QStringList{f.name, f.way, f.cause, f.kind, f.level, DateTimeText::date(f.kindDate),
                              DateTimeText::date(f.remindDate), time, f.remind ? "1" : "0"}),
                 fields);
        // Mode "4" with the seeded customer keeps that customer's ID; cards that loaded the affair
        // (modes "0" and "2") carry its '7'; every other case has none.
        QCOMPARE(card.customerId(), mode == "4" && shuJuID == "#" ? fx.customerId()
                                    : modeAfter == "0" || modeAfter == "2" ? QStringLiteral("7") : QString());
    }

    void labels()
    {
        // Labels are static and depend only on the affair kind, so no server is needed.
        QCOMPARE(SWGL_GSSWXX::customerLabel(QStringLiteral("意见反馈")), QStringLiteral("反馈客户"));
        QCOMPARE(SWGL_GSSWXX::dateLabel(QStringLiteral("客户投拆")), QStringLiteral("投拆日期"));
        QCOMPARE(SWGL_GSSWXX::dateLabel(QStringLiteral("产品订购")), QStringLiteral("过期日期"));
    }

    void checks_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("way");
        QTest::addColumn<QString>("cause");
        QTest::addColumn<QString>("message");
        QTest::addColumn<int>("focus");
        // Rows set one missing field each, in the order the card checks them: name, then way, then
        // cause.
        QTest::newRow("no name") << "" << "1" << "c" << "请输入事务名称" << int(SWGL_GSSWXX::Focus::Name);
        QTest::newRow("blank name") << "   " << "1" << "c" << "请输入事务名称" << int(SWGL_GSSWXX::Focus::Name);
        // A tab counts as blank just like spaces.
        QTest::newRow("blank way") << "n" << " \t" << "c" << "请输入事务方式" << int(SWGL_GSSWXX::Focus::Way);
        QTest::newRow("no cause") << "n" << "1" << "" << "请输入事务事由" << int(SWGL_GSSWXX::Focus::Cause);
    }

    void checks()
    {
        QFETCH(QString, name);
        QFETCH(QString, way);
        QFETCH(QString, cause);
        QFETCH(QString, message);
        QFETCH(int, focus);
        Fixture fx;
        ScriptedPrompter prompter;
        SWGL_GSSWXX card;
        card.show(fx.args(QStringLiteral("1"), QString()));
        card.fields.name = name;
        card.fields.way = way;
        card.fields.cause = cause;
        // The row count before and after shows an invalid card writes nothing.
        const int before = fx.count(Affair::Table);
        QCOMPARE(card.save(), SWGL_GSSWXX::Invalid);
        QCOMPARE(prompter.texts(), QStringList{message});
        QCOMPARE(int(card.focus()), focus);
        QCOMPARE(fx.count(Affair::Table), before);
    }

    void addRoundTrip()
    {
        Fixture fx;
        ScriptedPrompter prompter;
        // The new number is GS followed by the fixed time's digits, and T_FSSJ and D_CJRQ come
        // from the same clock.
        Clock::setFixed(QDateTime(QDate(2026, 3, 20), QTime(14, 15, 16)));
        SWGL_GSSWXX card;
        card.show(fx.args(QStringLiteral("1"), QString()));
        fillValid(card);
        card.fields.kind = QStringLiteral("意见反馈");
        card.fields.level = QStringLiteral("重要事务");
        // Queued answers are consumed in order: first the add question, then the print question.
        prompter.answer(QMessageBox::Yes); // add?
        prompter.answer(QMessageBox::No);  // print?
        QCOMPARE(card.save(), SWGL_GSSWXX::Saved);
        QCOMPARE(prompter.texts(), (QStringList{"是否添加公司事务", "公司事务添加成功，是否打印当前事务"}));
        QCOMPARE(card.newNumber(), QStringLiteral("GS20260320141516"));
        // Name, way and cause are stored trimmed, the summary as typed; an add has no customer ID,
        // the operator is trimmed and the state starts as "等待处理".
        QCOMPARE(fx.row(card.newNumber(), {"C_SWLB", "C_ZYDJ", "C_KHID", "C_SWMC", "C_SWFS", "C_SY", "C_ZY", "T_KSSJ",
                                           "T_JSSJ", "T_TXSJ", "T_FSSJ", "C_SFTX", "C_CZY", "C_CLQK", "D_CJRQ"}),
                 (QStringList{"意见反馈", "重要事务", "", "新客户", "0100", "报价咨询", "  原样 ", "2026-04-01",
                              "2026-04-02", "07:08:09", "2026-03-20 14:15:16", "True", "1002", "等待处理",
                              "2026-03-20"}));
        // Log row fields: operator, operation kind, operation, result and an empty remark.
        QCOMPARE(fx.lastLog(), (QStringList{"1002", "公司事务添加", "添加公司事务", "添加成功", ""}));

        // A second add in the same second gets the next free number; an unticked flag is "False".
        SWGL_GSSWXX second;
        second.show(fx.args(QStringLiteral("1"), QString()));
        fillValid(second);
        second.fields.remind = false;
        prompter.answer(QMessageBox::Yes);
        prompter.answer(QMessageBox::No);
        QCOMPARE(second.save(), SWGL_GSSWXX::Saved);
        // The number from the same second is taken, so the card moves on by one to the next free
        // one.
        QCOMPARE(second.newNumber(), QStringLiteral("GS20260320141517"));
        QCOMPARE(fx.row(second.newNumber(), {"C_SFTX"}), QStringList{"False"});
    }

    // The database refuses the new row (here a trigger does): the apply answers one error, and
    // the card says the add failed and writes nothing, no log row either.
    void addRefusedByTheDatabase()
    {
        Fixture fx;
        // Makes the database refuse inserts into the affair table for this test.
        const test::RefusedWrites refused(fx.server.databasePath(), Affair::Table, test::RefusedWrites::Insert);
        ScriptedPrompter prompter;
        SWGL_GSSWXX card;
        card.show(fx.args(QStringLiteral("1"), QString()));
        fillValid(card);
        prompter.answer(QMessageBox::Yes);
        const int before = fx.count(Affair::Table);
        // Only the add question is answered: a failed add asks nothing about printing.
        QCOMPARE(card.save(), SWGL_GSSWXX::Failed);
        QCOMPARE(prompter.texts(), (QStringList{"是否添加公司事务", "公司事务添加失败"}));
        QCOMPARE(fx.count(Affair::Table), before);
        QVERIFY(fx.lastLog().isEmpty());
    }

    void addDeclinedWritesNothing()
    {
        Fixture fx;
        ScriptedPrompter prompter;
        SWGL_GSSWXX card;
        card.show(fx.args(QStringLiteral("1"), QString()));
        fillValid(card);
        // "No" to the add question ends the save as Declined before anything is written.
        prompter.answer(QMessageBox::No);
        const int before = fx.count(Affair::Table);
        QCOMPARE(card.save(), SWGL_GSSWXX::Declined);
        QCOMPARE(fx.count(Affair::Table), before);
        QVERIFY(fx.lastLog().isEmpty());
    }

    void modifyRoundTripKeepsUntouchedDates()
    {
        Fixture fx;
        ScriptedPrompter prompter;
        SWGL_GSSWXX card;
        // Only the cause changes; everything else must come back exactly as seeded.
        card.show(fx.args(QStringLiteral("2"), Number));
        card.fields.cause = QStringLiteral(" 产品退换 ");
        prompter.answer(QMessageBox::Yes);
        QCOMPARE(card.save(), SWGL_GSSWXX::Saved);
        QCOMPARE(prompter.texts(), (QStringList{"是否修改当前事务", "公司事务修改成功"}));
        // The cause is stored trimmed, while dates, remind time, flag, state, customer ID and the
        // padded summary keep their seeded values.
        QCOMPARE(fx.row(Number, {"C_SY", "T_KSSJ", "T_JSSJ", "T_TXSJ", "C_SFTX", "C_CLQK", "D_CJRQ", "C_KHID", "C_ZY"}),
                 (QStringList{"产品退换", "2026-03-12", "2026-03-11", "09:30:15", "True", "等待处理", "2026-03-10", "7",
                              " 摘要 "}));
        QCOMPARE(fx.lastLog(), (QStringList{"1002", "公司事务修改", "修改公司事务", "修改成功", ""}));
    }

    void modifyOfADeletedRowWritesNothing()
    {
        Fixture fx;
        ScriptedPrompter prompter;
        SWGL_GSSWXX card;
        card.show(fx.args(QStringLiteral("2"), Number));
        // The row is deleted after the card has loaded it.
        fx.ds.execute(QStringLiteral("DELETE FROM SWGL_GongSiShiWuXiangXi_SJB WHERE C_SWBH = ?"), QVariantList{Number});
        // Another affair now carries the same number: the card must not touch it.
        fx.ds.execute(QStringLiteral("INSERT INTO SWGL_GongSiShiWuXiangXi_SJB (C_SWBH, C_SY) VALUES (?, '别人的')"),
                      QVariantList{Number});
        card.fields.cause = QStringLiteral("改过");
        prompter.answer(QMessageBox::Yes);
        // Gone rather than Failed, and the other affair with the same number keeps its cause.
        QCOMPARE(card.save(), SWGL_GSSWXX::Gone);
        QCOMPARE(prompter.last().text, QStringLiteral("当前信息不存在或已删除"));
        QCOMPARE(fx.row(Number, {"C_SY"}), QStringList{"别人的"});
        QVERIFY(fx.lastLog().isEmpty());
    }

    // A second program changes the affair while the card (the real library) is open: the first
    // 确定 says in Chinese what the other changed; 是 loads the stored affair with the edit over
    // it and the next 确定 saves that; 否 saves nothing and keeps the card open.
    void modifyMeetsAnotherProcessesChange_data()
    {
        QTest::addColumn<bool>("reload");
        QTest::addColumn<QStringList>("stored"); // C_SWMC, C_SY, C_CLQK afterwards
        QTest::newRow("reloaded") << true << QStringList{"李四", "产品退换", "完成处理"};
        QTest::newRow("not reloaded") << false << QStringList{"李四", "上门维修", "完成处理"};
    }

    void modifyMeetsAnotherProcessesChange()
    {
        QFETCH(bool, reload);
        QFETCH(QStringList, stored);
        Fixture fx;
        ScriptedPrompter prompter;
        // Three answers in order: Yes to the first modify question, the reload choice to the
        // conflict message, and Yes to the question of the second save, which goes unused when the
        // card does not reload.
        prompter.answer(QMessageBox::Yes);
        prompter.answer(reload ? QMessageBox::Yes : QMessageBox::No);
        prompter.answer(QMessageBox::Yes);
        QStringList seen;
        callAffairLibrary(fx, QStringLiteral("2"), Number, QString(), [&](PluginWindow *w) {
            QString output;
            // The update runs in a separate process; when it fails its output goes into seen and
            // the card is rejected, so the final comparison shows why.
            if (!test::changeInAnotherProcess(fx.server.databasePath(),
                                              QStringLiteral("UPDATE SWGL_GongSiShiWuXiangXi_SJB SET C_SWMC = '李四', "
                                                             "C_CLQK = '完成处理' WHERE C_SWBH = '%1'").arg(Number),
                                              &output)) {
                seen << output;
                return w->done(QDialog::Rejected);
            }
            // Selecting all first makes the committed string replace the old cause instead of
            // adding to it.
            auto *cause = w->findChild<QLineEdit *>(QStringLiteral("Edit_SY"));
            cause->selectAll();
            QInputMethodEvent commit; // typed through the input method
            commit.setCommitString(QStringLiteral("产品退换"));
            QApplication::sendEvent(cause, &commit);
            auto *ok = w->findChild<QPushButton *>(QStringLiteral("Btn_QD"));
            // The first click meets the other process's change and shows the conflict message.
            QTest::mouseClick(ok, Qt::LeftButton, {}, ok->rect().center());
            // After reloading the name shows the stored "李四" while the edited cause stays; without
            // reloading the card still shows "张三".
            seen << detached(w->findChild<QLineEdit *>(QStringLiteral("Edit_SWMC"))->text())
                 << detached(cause->text()) << (w->isVisible() ? "open" : "closed");
            if (reload) {
                // The second click saves the reloaded affair with the edit and closes the card.
                QTest::mouseClick(ok, Qt::LeftButton, {}, ok->rect().center());
                seen << (w->isVisible() ? "open" : "closed");
            }
            // A card left open is rejected so that callPlugin can return.
            if (w->isVisible())
                w->done(QDialog::Rejected);
        });
        if (reload)
            QCOMPARE(seen, (QStringList{"李四", "产品退换", "open", "closed"}));
        else
            QCOMPARE(seen, (QStringList{"张三", "产品退换", "open"}));
        // The second prompt is the conflict message; its lines begin with a full-width space.
        const QString message = prompter.texts().value(1);
        QVERIFY2(message.startsWith(QStringLiteral("公司事务修改失败\n")), qPrintable(message));
        const QStringList lines = message.split(QLatin1Char('\n'));
        QVERIFY2(lines.contains(QStringLiteral("　事务名称：现为“李四”")), qPrintable(message));
        QVERIFY2(lines.contains(QStringLiteral("　处理情况：现为“完成处理”")), qPrintable(message));
        // No run of three Latin letters may appear, so no column names leak into the message.
        QVERIFY2(!message.contains(QRegularExpression(QStringLiteral("[A-Za-z]{3,}"))), qPrintable(message));
        // Reloaded or not, the other process's name and state survive; only a reload brings in the
        // edited cause.
        QCOMPARE(fx.row(Number, {"C_SWMC", "C_SY", "C_CLQK"}), stored);
        if (reload) {
            QCOMPARE(prompter.texts().mid(2), (QStringList{"是否修改当前事务", "公司事务修改成功"}));
            QCOMPARE(fx.lastLog(), (QStringList{"1002", "公司事务修改", "修改公司事务", "修改成功", ""}));
        } else {
            // Without reloading only the first question and the conflict message were shown, and
            // no log row was written.
            QCOMPARE(prompter.texts().size(), 2);
            QVERIFY(fx.lastLog().isEmpty());
        }
    }

    void pickedCustomer()
    {
        Fixture fx;
        ScriptedPrompter prompter;
        SWGL_GSSWXX card;
        card.show(fx.args(QStringLiteral("2"), Number));
        // No customer has this ID: the card shows the message and keeps its loaded customer.
        card.takePickedCustomer(QStringLiteral("424242"));
        QCOMPARE(prompter.last().text, QStringLiteral("当前信息不存在或已删除"));
        QCOMPARE((QStringList{card.customerId(), card.fields.name, card.fields.way}), (QStringList{"7", "张三", "0213"}));
        // The leading space is trimmed before the lookup.
        card.takePickedCustomer(QStringLiteral(" ") + fx.customerId());
        QCOMPARE((QStringList{card.customerId(), card.fields.name, card.fields.way}),
                 (QStringList{fx.customerId(), "客户甲", "0571888"}));
        card.fields.kind = QStringLiteral("公司通知");
        // With the kind "公司通知" the card allows no pick.
        QVERIFY(!card.pickAllowed());
    }

    void closeQuestion()
    {
        Fixture fx;
        ScriptedPrompter prompter;
        SWGL_GSSWXX view;
        view.show(fx.args(QStringLiteral("0"), Number));
        // A view card closes without asking anything.
        QVERIFY(view.mayClose());
        QVERIFY(prompter.shown().isEmpty());
        SWGL_GSSWXX add;
        add.show(fx.args(QStringLiteral("1"), QString()));
        // The kind is trimmed before it goes into the exit question.
        add.fields.kind = QStringLiteral(" 客户投拆 ");
        prompter.answer(QMessageBox::No);
        // "No" to the exit question keeps the card open.
        QVERIFY(!add.mayClose());
        QCOMPARE(prompter.last().text, QStringLiteral("当前正在登记客户投拆中，是否退出"));
    }

    void printYesStagesAndStarts()
    {
        Fixture fx;
        ScriptedPrompter prompter;
        QTemporaryDir programs;
        const QString marker = programs.filePath(QStringLiteral("started"));
        // The script named tripleprint touches the marker when it starts, so the marker's
        // appearance shows the launcher ran it.
        QVERIFY(test::writeShellScript(programs.filePath(QStringLiteral("tripleprint")), "touch '" + marker.toUtf8() + "'\n"));
        const QString staging = fx.server.dir() + QStringLiteral("/Data/LSsjdb.db");
        // The staging database must already exist in the server's Data folder.
        QVERIFY(QFile::exists(staging));
        Clock::setFixed(QDateTime(QDate(2026, 3, 20), QTime(14, 15, 16)));
        SWGL_GSSWXX card;
        // Printing is set before show and save, so the print after the add uses these paths.
        card.setPrinting(PrintStaging(staging), PrintLauncher(programs.path()));
        card.show(fx.args(QStringLiteral("1"), QString()));
        fillValid(card);
        card.fields.kind = QStringLiteral("客户约定");
        prompter.answer(QMessageBox::Yes);
        // The second "Yes" answers the print question that follows a successful add.
        prompter.answer(QMessageBox::Yes);
        QCOMPARE(card.save(), SWGL_GSSWXX::Saved);
        // Polls until the marker appears, as the program runs apart from the test.
        QTRY_VERIFY(QFile::exists(marker));

        Database db = Database::open(staging, QString::fromUtf8(settings::PrintDbPassword));
        const ResultSet rs = db.query(QStringLiteral("SELECT * FROM 三联单打印临时数据表"));
        QCOMPARE(rs.rows.size(), 1);
        auto v = [&rs](const char *c) { return rs.rows[0][rs.columnIndex(QString::fromUtf8(c))].toString(); };
        // The customer title is the kind's label joined to the trimmed name with no separator,
        // while the operator keeps its spaces.
        QCOMPARE((QStringList{v("模块名称"), v("单号"), v("操作员"), v("日期"), v("标题1"), v("标题2"), v("标题3"),
                              v("标题4"), v("内容1"), v("内容2"), v("内容3"), v("内容4"), v("备注1"), v("备注2")}),
                 (QStringList{"公司事务管理打印模板", "事务编号：GS20260320141516", "操作员： 1002 ", "日期：2026-03-20",
                              "事务类别：客户约定", "事务类型：普通事务", "约定客户新客户", "联系电话：0100",
                              "发生时间：2026-04-01", "提醒日期：2026-04-02", "处理情况：无", "", "事由：报价咨询",
                              "摘要：原样"}));
    }

    // "是" after adding, through the real tripleprint: the new affair's sheet prints with its
    // fields, on the template the card names.
    void printYesPrintsTheNewAffair()
    {
        Fixture fx;
        ScriptedPrompter prompter;
        const QDir ready(fx.server.dir());
        // The real tripleprint and its libraries go into the server folder, where
        // PrintLauncher(ready.path()) starts them.
        for (const QString &file : {QStringLiteral("tripleprint"), QStringLiteral("libqvdata.so"), QStringLiteral("libqvrules.so"), QStringLiteral("libqvwidgets.so")})
            QVERIFY(QFile::copy(QDir(test::distDir()).filePath(file), ready.filePath(file)));
        // The sheet font beside it, as in the ready folder: the PDF's text is then exact.
        QVERIFY(QFile::link(QDir(test::distDir()).filePath(QStringLiteral("fonts")), ready.filePath(QStringLiteral("fonts"))));
        {
            Database dypzdb = Database::open(ready.filePath(QStringLiteral("Data/DYpzdb.db")),
                                             QString::fromUtf8(settings::PrintDbPassword));
            // The template update sits in its own scope, so this handle is released before the
            // card prints.
            dypzdb.exec(QStringLiteral("UPDATE 三联单打印模板数据表 SET 打印方式 = '1'"));
        }
        QTemporaryDir out;
        const QString pdf = out.filePath(QStringLiteral("affair.pdf"));
        // Set before the save so the program started during it inherits the variable; it is
        // removed once save returns.
        qputenv("QV_PRINT_PDF", pdf.toUtf8());
        Clock::setFixed(QDateTime(QDate(2026, 3, 20), QTime(14, 15, 16)));
        SWGL_GSSWXX card;
        card.setPrinting(PrintStaging(ready.filePath(QStringLiteral("Data/LSsjdb.db"))), PrintLauncher(ready.path()));
        card.show(fx.args(QStringLiteral("1"), QString()));
        fillValid(card);
        card.fields.kind = QStringLiteral("产品订购");
        prompter.answer(QMessageBox::Yes);
        prompter.answer(QMessageBox::Yes);
        QCOMPARE(card.save(), SWGL_GSSWXX::Saved);
        qunsetenv("QV_PRINT_PDF");
        QStringList words;
        // Up to 60 s, as the separate program still has to write the PDF.
        QTRY_VERIFY_WITH_TIMEOUT((words = test::pdfText(pdf)).contains(QStringLiteral("事务编号：GS20260320141516")), 60000);
        for (const char *text : {"公司事务管理单", "操作员：", "1002", "事务类别：产品订购", "事务类型：普通事务",
                                 "订购客户新客户", "联系电话：0100", "发生时间：2026-04-01", "提醒日期：2026-04-02",
                                 "处理情况：无", "事由：报价咨询", "摘要：原样"})
            QVERIFY2(words.contains(QString::fromUtf8(text)), text);
        QCOMPARE(prompter.shown().size(), 2); // the two questions, no "当前打印模块数据不存在"
    }

    // The card's pick button through the real customer picker: the chosen customer's name and
    // telephone fill the card.
    void pickThroughThePicker()
    {
        Fixture fx;
        ScriptedPrompter prompter;
        QTemporaryDir folder;
        const QString previous = QDir::currentPath();
        // The ini goes into a temporary current folder, and the previous one is restored at the
        // end.
        QVERIFY(QDir::setCurrent(folder.path()));
        {
            QFile ini(QStringLiteral("QVRJ_xtpz.ini"));
            QVERIFY(ini.open(QIODevice::WriteOnly));
            ini.write("[QVKJ_xtgsbl]\r\nDLLFanHui=0\r\nFanHuiID=\r\n");
        }
        QStringList seen;
        callAffairLibrary(fx, QStringLiteral("1"), QString(), QString(), [&](PluginWindow *w) {
            // onShown runs for both the customer picker and the card; the picker is recognised by
            // its class name.
            if (QByteArray(w->metaObject()->className()) == "TKHZL_KHZLXZ") {
                w->findChild<QLineEdit *>(QStringLiteral("Edit_ChaXun"))->setText(QStringLiteral("客户甲"));
                w->findChild<QPushButton *>(QStringLiteral("BtnChaXun"))->click();
                auto *view = w->findChild<QWidget *>(QStringLiteral("ListView_KeHu"))->findChild<QAbstractItemView *>();
                // Selects column 3 of the first row that the search left in the list.
                view->setCurrentIndex(view->model()->index(0, 3));
                w->findChild<QPushButton *>(QStringLiteral("BtnXuanZe"))->click();
                return;
            }
            // Clicking pick opens the picker, which this same callback handles; the fields are
            // read once the click returns.
            w->findChild<QPushButton *>(QStringLiteral("Btn_KHXZ"))->click();
            seen << detached(w->findChild<QLineEdit *>(QStringLiteral("Edit_SWMC"))->text())
                 << detached(w->findChild<QLineEdit *>(QStringLiteral("Edit_SWFS"))->text());
            // Closing asks the exit question for an add card, whose kind here is the default
            // "产品订购".
            w->findChild<QPushButton *>(QStringLiteral("Btn_GB"))->click();
        });
        QDir::setCurrent(previous);
        QCOMPARE(seen, (QStringList{"客户甲", "0571888"}));
        QCOMPARE(prompter.texts(), (QStringList{"是否选择当前客户", "当前正在登记产品订购中，是否退出"}));
    }

    // A modify whose cause was picked from the cause tree (clicked with the mouse) saves: the
    // tree reads its own data, never the dataset holding the affair.
    void modifyAfterTheCauseTree()
    {
        Fixture fx;
        ScriptedPrompter prompter;
        QStringList seen;
        prompter.answer(QMessageBox::Yes);
        callAffairLibrary(fx, QStringLiteral("2"), Number, QString(), [&](PluginWindow *w) {
            w->findChild<QPushButton *>(QStringLiteral("Btn_SY"))->click();
            auto *tree = w->findChild<QTreeWidget *>(QStringLiteral("Tree_SY"));
            const auto nodes = tree->findItems(QStringLiteral("质量投诉"), Qt::MatchExactly | Qt::MatchRecursive);
            // Without the node or a visible tree the card is rejected, so the comparisons below
            // fail instead of hanging.
            if (nodes.isEmpty() || !tree->isVisible())
                return w->done(QDialog::Rejected);
            tree->scrollToItem(nodes.first());
            // A real mouse click at the item's centre, not a programmatic selection.
            QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, tree->visualItemRect(nodes.first()).center());
            seen << detached(w->findChild<QLineEdit *>(QStringLiteral("Edit_SY"))->text())
                 << (tree->isVisible() ? "tree open" : "tree closed");
            w->findChild<QLineEdit *>(QStringLiteral("Edit_SWMC"))->setText(QStringLiteral("张三改"));
            w->findChild<QPushButton *>(QStringLiteral("Btn_QD"))->click();
            if (w->isVisible())
                w->done(QDialog::Rejected);
        });
        // Clicking the node fills the cause and closes the tree.
        QCOMPARE(seen, (QStringList{"质量投诉", "tree closed"}));
        QCOMPARE(prompter.texts(), (QStringList{"是否修改当前事务", "公司事务修改成功"}));
        // Kind, level and date stay as seeded; only cause and name change.
        QCOMPARE(fx.row(Number, {"C_SY", "C_SWMC", "C_SWLB", "C_ZYDJ", "T_KSSJ"}),
                 (QStringList{"质量投诉", "张三改", "客户约定", "紧急事务", "2026-03-12"}));
    }

    // The real library through the caller: the view card shows the affair and closes at once.
    void libraryShowsTheAffair()
    {
        Fixture fx;
        ScriptedPrompter prompter;
        QStringList seen;
        const PluginResult r = callAffairLibrary(fx, QStringLiteral("0"), Number, Number, [&](PluginWindow *w) {
            seen << detached(w->windowTitle()) << detached(w->findChild<QLineEdit *>(QStringLiteral("Edit_SY"))->text())
                 << detached(w->findChild<QPlainTextEdit *>(QStringLiteral("Memo_ZY"))->toPlainText());
            // Read-only: every field, option and "…" button is disabled; only 关闭 works.
            QStringList usable;
            // Collects every visible, enabled input; line edits inside spin boxes are skipped
            // because the spin box itself counts.
            for (QWidget *c : w->findChildren<QWidget *>()) {
                auto *button = qobject_cast<QAbstractButton *>(c);
                const bool input = button || qobject_cast<QAbstractSpinBox *>(c)
                                   || (qobject_cast<QLineEdit *>(c) && !c->parent()->inherits("QAbstractSpinBox"));
                if (input && c->isVisibleTo(w) && c->isEnabled())
                    usable << detached(c->objectName().isEmpty() && button ? button->text() : c->objectName());
            }
            seen << usable.join(QLatin1Char(','));
            seen << (w->findChild<QPlainTextEdit *>(QStringLiteral("Memo_ZY"))->isReadOnly() ? "summary read-only" : "summary editable");
            w->findChild<QPushButton *>(QStringLiteral("Btn_GB"))->click();
        });
        QVERIFY(r.called());
        QVERIFY(!r.input);
        // Title, cause and the padded summary as seeded; only the close button is usable.
        QCOMPARE(seen, (QStringList{"公司事务详细", "上门维修", " 摘要 ", "Btn_GB", "summary read-only"}));
        QVERIFY(prompter.shown().isEmpty());
    }
};

// QTEST_MAIN provides main and creates the QApplication the widget tests need.
QTEST_MAIN(TestAffairCard)
#include "tst_affaircard.moc"

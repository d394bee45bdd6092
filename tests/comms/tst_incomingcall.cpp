// The incoming-call screen over the demo data of a real server: popped up by the real client
// when the simulated box (manual clock) rings, the caller lookup, the affairs of a caller who
// is no customer, the rights of each action, the plug-in arguments and the print stagings.

#include "client/comms/TForm1.h"
#include "client/comms/TTXPT_LDDP.h"
#include "client/comms/TXPT_LDDP.h"
#include "client/shell/ClientShell.h"
#include "client/shell/ProgramEnd.h"
#include "client/shell/TQV.h"
#include "client/shell/TXTMK_XTDL.h"
#include "common/data/ClientDataSet.h"
#include "common/data/DateTimeText.h"
#include "common/data/LinkClient.h"
#include "common/widgets/MasterListView.h"
#include "common/desktop/PrintLauncher.h"
#include "common/rules/PrintStaging.h"
#include "common/widgets/Prompter.h"
#include "common/widgets/QuanXian.h"
#include "common/desktop/PluginCaller.h"
#include "plugins/protocol/PluginWindow.h"
#include "telbox/Simulator.h"
#include "tests/shell/ClientLogin.h"
#include "tests/shell/ShellFixture.h"
#include "qvsettings.h"

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabBar>
#include <QTabWidget>
#include <QTableView>
#include <QTimer>
#include <QToolButton>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

using namespace qv;
using qnvsim::Simulator;

namespace {

// Application time is this instant plus the simulator's manual clock (see init), so time moves
// only with advance().
const QDateTime Base(QDate(2026, 12, 14), QTime(10, 15, 58));
const QString Admin = QString::fromUtf8(settings::SuperAdminName);
// The client's settings file holding the XTPeiZhi keys that startClient writes.
const QString Ini = QStringLiteral("QVRJ_xtpz.ini");

// Demo customers (data/demo) and the number of demo affairs with their telephone as contact way.
const QString KaiXuanPhone = QStringLiteral("0256533810");
// The customer ID the lookup must return for the demo telephone above.
const QString KaiXuanNumber = QStringLiteral("KH20260202100713");
const QString KaiXuanName = QStringLiteral("北京凯旋服饰有限公司");
const QString RuiFengPhone = QStringLiteral("0217420545");
const QString RuiFengName = QStringLiteral("上海瑞丰农业有限公司");

// Returns the first top-level widget of type T, or nullptr; with several of the same type the one
// returned is not defined.
template <class T>
T *topLevel()
{
    for (QWidget *w : QApplication::topLevelWidgets())
        if (auto *t = qobject_cast<T *>(w))
            return t;
    return nullptr;
}

// Reads the arguments a plug-in call left in the given folder, one per line; a missing file reads
// as an empty string, which the tests take as no call made.
QString readCall(const QString &folder)
{
    QFile file(QDir(folder).filePath(QStringLiteral("plugin-call.txt")));
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

} // namespace

// Runs a demo server, the real client and a simulated telephone box with a manual clock, and
// checks the incoming-call screen TTXPT_LDDP and its logic TXPT_LDDP against the server's data.
class IncomingCallTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase()
    {
        QVERIFY(m_box.isValid());
        m_server = std::make_unique<test::TestServer>(test::TestServer::Options{.demo = true});
        // m_link carries the statements of exec(), which go through the server rather than to the
        // database file.
        m_link = std::make_unique<LinkClient>(m_server->host(), m_server->portText());
        // The client finds the simulated box through this socket, with one channel, and puts
        // recordings under m_box.
        qputenv("QV_TELBOX_SOCKET", QFile::encodeName(m_box.filePath(QStringLiteral("box.sock"))));
        qputenv("QV_TELBOX_CHANNELS", "1");
        qputenv("QV_RECORDING_DIR", QFile::encodeName(m_box.filePath(QStringLiteral("录音文件"))));
        // Customers of the lookup table: a postcode that is another customer's mobile, and a
        // postcode that is nobody's telephone.
        exec(QStringLiteral("INSERT INTO KHZL_KeHuZiLiaoXiangXi_SJB (C_BianHaoID, C_KeHuMingCheng, C_YouZhengBianMa) "
                            "VALUES ('KHPOST1', '邮编客户', '02011112222'), ('KHPOST2', '另一邮编客户', '02033334444')"));
        exec(QStringLiteral("INSERT INTO KHZL_KeHuZiLiaoXiangXi_SJB (C_BianHaoID, C_KeHuMingCheng, I_ShouJi) "
                            "VALUES ('KHMOBILE', '手机客户', '02011112222')"));
        // Affairs of a caller who is no customer, and one without customer of somebody else.
        exec(QStringLiteral("INSERT INTO SWGL_GongSiShiWuXiangXi_SJB (C_SWBH, C_SWLB, C_ZYDJ, C_KHID, C_SWMC, C_SWFS, "
                            "C_SY, C_ZY, C_CLQK, D_CJRQ) VALUES "
                            "('GSX1', '客户约定', '普通事务', '', '路人甲', '13700001111', '报价', '关键词一', '等待处理', '2026-12-14'), "
                            "('GSX2', '客户约定', '普通事务', '', '路人甲', '13700001111', '回访', '其它', '等待处理', '2026-12-13'), "
                            "('GSX3', '客户约定', '普通事务', '', '路人乙', '13700002222', '报价', '关键词一', '等待处理', '2026-12-14')"));
        // The server's own Bdata.db opened directly, for reading and clearing the call records.
        m_bdata = Database::open(QDir(m_server->dir()).filePath(QStringLiteral("Data/Bdata.db")),
                                 QString::fromUtf8(settings::BdataPassword));
    }
    void cleanupTestCase()
    {
        // The link is released before the server it talks to.
        m_link.reset();
        m_server.reset();
    }

    void init()
    {
        ProgramEnd::reset();
        // An end requested by the client runs an empty action here.
        ProgramEnd::setAction([] {});
        // A new prompter per test, so queued answers and shown texts never carry over.
        m_prompter = std::make_unique<ScriptedPrompter>();
        m_folder = std::make_unique<test::ClientFolder>(*m_server);
        // Every test starts with no call records, so list counts begin at zero.
        m_bdata.exec(QStringLiteral("DELETE FROM DHPT_KehuLaiDianXiangXi_SJB"));
        Simulator::setManualClock(true);
        Clock::setSource([] { return Base.addMSecs(Simulator::now()); });
        // Plug-in calls go to the test plug-ins, which leave plugin-call.txt behind.
        setPluginFolder(QStringLiteral(QV_COMMS_TEST_PLUGIN_DIR));
    }
    void cleanup()
    {
        // The client goes first, before the folder and prompter it uses; the clock and plug-in
        // folder are reset afterwards.
        m_shell.reset();
        m_folder.reset();
        m_prompter.reset();
        Clock::reset();
        setPluginFolder(QString());
        ProgramEnd::setAction(nullptr);
        ProgramEnd::reset();
    }

    // ---- the whole story through the real client -------------------------------------------

    void callerPopsTheScreen()
    {
        startClient(true);
        auto *screen = topLevel<TTXPT_LDDP>();
        QVERIFY(screen);
        // The screen exists from start-up but stays hidden until a call.
        QVERIFY(!screen->isVisible());

        ring(QStringLiteral("call 0 %1 answer 5").arg(KaiXuanPhone), 1500);
        // The screen appears only after the box's event has been handled, hence the wait.
        QTRY_VERIFY(screen->isVisible()); // once the box's event has been handled
        // It is shown without taking the keyboard.
        QVERIFY(screen->testAttribute(Qt::WA_ShowWithoutActivating));
        QCOMPARE(screen->headerLabel()->text(), KaiXuanPhone);
        QCOMPARE(screen->cardBox(QStringLiteral("C_KeHuMingCheng"))->text(), KaiXuanName);
        QCOMPARE(screen->cardBox(QStringLiteral("C_BianHaoID"))->text(), KaiXuanNumber);
        QVERIFY(!screen->photo()->pixmap().isNull());
        // The call in progress is not stored yet, and init emptied the table.
        QCOMPARE(screen->work().calls().count(), 0);
        QCOMPARE(screen->work().affairs().count(), 2);
        QCOMPARE(screen->affairStatus()->text(), QStringLiteral("系统提示：当前客户共登记 2 条事务。"));
        QCOMPARE(screen->work().IP, m_server->host());
        QCOMPARE(screen->work().Var_CaoZuoYuanID, QString::fromUtf8(settings::SuperAdminId));

        // The call ends and is stored: the open screen lists it.
        advance(7000);
        QCOMPARE(screen->work().calls().count(), 1);
        QCOMPARE(screen->work().calls().text(0, MasterListModel::FirstFieldColumn), KaiXuanPhone);
        QCOMPARE(screen->work().calls().text(0, MasterListModel::FirstFieldColumn + 3), QStringLiteral("拨入"));
        QCOMPARE(screen->callStatus()->text(), QStringLiteral("系统提示：当前客户共有 1 条电话信息。"));

        // The affair chosen on the screen is what "事务速记" hands on.
        screen->affairList()->selectRow(1);
        // Selecting an affair row copies its ShuJuIDSQL to the main window's LDDP_XuanZeShiWu.
        QCOMPARE(m_shell->QV()->LDDP_XuanZeShiWu, screen->work().ShuJuIDSQL);
        QVERIFY(m_shell->QV()->LDDP_XuanZeShiWu.startsWith(QStringLiteral("GS")));

        // A second caller while it is open refreshes it.
        ring(QStringLiteral("call 0 %1 answer 2").arg(RuiFengPhone), 1500);
        QTRY_COMPARE(screen->headerLabel()->text(), RuiFengPhone);
        QVERIFY(screen->isVisible());
        QCOMPARE(screen->cardBox(QStringLiteral("C_KeHuMingCheng"))->text(), RuiFengName);
        QCOMPARE(screen->work().affairs().count(), 2);
        QCOMPARE(screen->work().calls().count(), 0);
        // A new caller clears the affair chosen for the previous one.
        QVERIFY(m_shell->QV()->LDDP_XuanZeShiWu.isEmpty());
        advance(5000);
        QCOMPARE(screen->work().calls().count(), 1);

        // Closing hides it; it keeps what it showed.
        screen->button(-1, QStringLiteral("关闭"))->click();
        // Hiding leaves the card as it was.
        QVERIFY(!screen->isVisible());
        QCOMPARE(screen->cardBox(QStringLiteral("C_KeHuMingCheng"))->text(), RuiFengName);
    }

    // A missed call while the screen is up refreshes it as any new caller does, with or without
    // the pop-up, and leaves the keyboard where it was; its 未接 record is listed once stored.
    void missedCallRefreshesTheOpenScreen_data()
    {
        QTest::addColumn<bool>("popUp");
        QTest::newRow("pop-up on") << true;
        QTest::newRow("pop-up off, shown by 最新来电") << false;
    }
    void missedCallRefreshesTheOpenScreen()
    {
        QFETCH(bool, popUp);
        const QString missed = QStringLiteral("13900139000");
        startClient(popUp);
        auto *screen = topLevel<TTXPT_LDDP>();
        QVERIFY(screen);
        ring(QStringLiteral("call 0 %1 answer 2").arg(KaiXuanPhone), 1500);
        advance(5000);
        if (!popUp)
            QTest::mouseClick(m_shell->QV()->button(QStringLiteral("最新来电")), Qt::LeftButton);
        QTRY_VERIFY(screen->isVisible());
        QCOMPARE(screen->cardBox(QStringLiteral("C_KeHuMingCheng"))->text(), KaiXuanName);
        QCOMPARE(screen->work().calls().count(), 1);
        TQV *main = m_shell->QV();
        // The keyboard is given to the main window and its focus remembered, so the end of the
        // test can show the missed call took neither.
        main->activateWindow();
        QTRY_COMPARE(QApplication::activeWindow(), static_cast<QWidget *>(main));
        QWidget *focus = QApplication::focusWidget();

        ring(QStringLiteral("miss 0 %1 1").arg(missed), 1500); // the caller number
        QTRY_COMPARE(screen->headerLabel()->text(), missed);
        QVERIFY(screen->isVisible());
        // The missed number is no customer: empty card, no photo, no calls.
        QVERIFY(screen->cardBox(QStringLiteral("C_KeHuMingCheng"))->text().isEmpty());
        QVERIFY(screen->photo()->pixmap().isNull());
        QCOMPARE(screen->work().calls().count(), 0);
        QCOMPARE(screen->callStatus()->text(), QStringLiteral("系统提示：当前客户共有 0 条电话信息。"));

        // The 未接 record is stored only later; afterwards the list, the status and the table show
        // it exactly once.
        advance(4000); // missed 5 s after the ring began
        QCOMPARE(screen->work().calls().count(), 1);
        QCOMPARE(screen->work().calls().text(0, MasterListModel::FirstFieldColumn), missed);
        QCOMPARE(screen->work().calls().text(0, MasterListModel::FirstFieldColumn + 3), QStringLiteral("未接"));
        QCOMPARE(screen->callStatus()->text(), QStringLiteral("系统提示：当前客户共有 1 条电话信息。"));
        QCOMPARE(m_bdata
                     .query(QStringLiteral("SELECT COUNT(*) FROM DHPT_KehuLaiDianXiangXi_SJB WHERE I_LDHM = ? AND C_CLQK = '未接'"),
                            QVariantList{missed})
                     .rows[0][0]
                     .toInt(),
                 1);
        // The keyboard stayed with the main window throughout.
        QCOMPARE(QApplication::activeWindow(), static_cast<QWidget *>(main));
        QCOMPARE(QApplication::focusWidget(), focus);
    }

    // A caller, an affair row chosen with the mouse, a second caller, "最新来电": the card, its
    // photo and category name, and "详细" are those of the number in the header.
    void secondCallerAfterAnAffairChosen()
    {
        startClient(true);
        auto *screen = topLevel<TTXPT_LDDP>();
        QVERIFY(screen);
        ring(QStringLiteral("call 0 %1 answer 2").arg(RuiFengPhone), 1500);
        QTRY_VERIFY(screen->isVisible());
        advance(5000);
        // The affairs tab is brought up so its table is on screen for the mouse click.
        screen->tabs()->setCurrentIndex(1);
        QTableView *affairs = screen->affairList()->table();
        QVERIFY(screen->work().affairs().count() > 0);
        const QRect cell = affairs->visualRect(affairs->model()->index(0, MasterListModel::FirstFieldColumn));
        QTest::mouseClick(affairs->viewport(), Qt::LeftButton, {}, cell.center());
        // The click chose an affair.
        QVERIFY(!screen->work().ShuJuIDSQL.isEmpty());

        ring(QStringLiteral("call 0 %1 answer 2").arg(KaiXuanPhone), 1500);
        QTRY_COMPARE(screen->headerLabel()->text(), KaiXuanPhone);
        advance(5000); // the call is stored and listed
        // 最新来电 after the second caller shows that caller, not the customer of the affair chosen
        // before.
        QTest::mouseClick(m_shell->QV()->button(QStringLiteral("最新来电")), Qt::LeftButton);
        QCOMPARE(screen->headerLabel()->text(), KaiXuanPhone);
        QCOMPARE(screen->cardBox(QStringLiteral("C_KeHuMingCheng"))->text(), KaiXuanName);
        QCOMPARE(screen->cardBox(QStringLiteral("C_LeiBieID"))->text(), QStringLiteral("大型企业"));
        QVERIFY(!screen->photo()->pixmap().isNull());
        QCOMPARE(screen->work().calls().count(), 1);
        // The fifth field shows the processing flag by name; storeCall-style records with C_CLFS
        // '0' read as 等待处理.
        QCOMPARE(screen->work().calls().text(0, MasterListModel::FirstFieldColumn + 4), QStringLiteral("等待处理"));

        screen->tabs()->setCurrentIndex(0);
        QTest::mouseClick(screen->button(0, QStringLiteral("详细")), Qt::LeftButton);
        // 详细 on the calls tab calls the plug-in with the customer ID as argument 7.
        QCOMPARE(readCall(m_folder->path()).split(QLatin1Char('\n')).value(7), KaiXuanNumber);
        QVERIFY(!m_prompter->texts().contains(QStringLiteral("请选择客户客户电话")));
    }

    // The telephone-box window comes to the front when asked for, and its corner leaves the
    // main window's status and option bars free.
    void telephoneBoxComesToTheFront()
    {
        startClient(false);
        TQV *main = m_shell->QV();
        auto *form1 = topLevel<TForm1>();
        QVERIFY(form1 && form1->isVisible());
        auto *statusBar = main->findChild<QWidget *>(QStringLiteral("StatusBar1"));
        QVERIFY(statusBar);
        // The strip view is small enough to fit above the bars of the offscreen screen.
        form1->showStripView(); // small enough to fit above the bars of the offscreen screen
        // Its bottom stays above the status bar's top, in global coordinates, and its right edge
        // meets the available screen edge.
        QVERIFY(form1->frameGeometry().bottom() < statusBar->mapToGlobal(QPoint(0, 0)).y());
        QCOMPARE(form1->frameGeometry().right(), form1->screen()->availableGeometry().right());

        // Puts the main window in front and waits until it really is active.
        const auto behindTheMainWindow = [&] {
            main->activateWindow();
            QTRY_COMPARE(QApplication::activeWindow(), static_cast<QWidget *>(main));
        };
        behindTheMainWindow();
        QTest::mouseClick(main->button(QStringLiteral("开启电话监视")), Qt::LeftButton);
        QTRY_COMPARE(QApplication::activeWindow(), static_cast<QWidget *>(form1));

        // Unticking 开启来电监视 leaves the window; ticking it again brings it to the front.
        behindTheMainWindow();
        // Unticking CheckBox3 leaves the window visible and behind; ticking it again brings it
        // forward.
        QTest::mouseClick(main->CheckBox3(), Qt::LeftButton);
        QVERIFY(!main->CheckBox3()->isChecked());
        QVERIFY(form1->isVisible());
        QCOMPARE(QApplication::activeWindow(), static_cast<QWidget *>(main));
        QTest::mouseClick(main->CheckBox3(), Qt::LeftButton);
        QVERIFY(main->CheckBox3()->isChecked());
        QTRY_COMPARE(QApplication::activeWindow(), static_cast<QWidget *>(form1));

        // Minimised, it comes back as well; the device stays open throughout.
        form1->showMinimized();
        QTest::mouseClick(main->button(QStringLiteral("开启电话监视")), Qt::LeftButton);
        QTRY_VERIFY(!form1->isMinimized());
        // Showing it again did not close or reopen the device.
        QVERIFY(form1->box().isOpen());
    }

    // Without the pop-up the screen stays hidden, but "最新来电" shows the newest caller, and a
    // screen already up follows each caller where it stands.
    void popUpOffKeepsTheNewestCaller()
    {
        startClient(false);
        auto *screen = topLevel<TTXPT_LDDP>();
        QVERIFY(screen);

        // "最新来电" before any call: nothing is looked up, both lists are empty.
        QTest::mouseClick(m_shell->QV()->button(QStringLiteral("最新来电")), Qt::LeftButton);
        QVERIFY(screen->isVisible());
        // Before any call the header shows the placeholder text, no customer is set and both lists
        // stay empty.
        QCOMPARE(screen->headerLabel()->text(), TXPT_LDDP::NoCallerText);
        QVERIFY(screen->work().C_KHID.isEmpty());
        QCOMPARE(screen->work().calls().count(), 0);
        QCOMPARE(screen->work().affairs().count(), 0);
        screen->button(-1, QStringLiteral("关闭"))->click();

        for (const QString &number : {RuiFengPhone, KaiXuanPhone}) {
            ring(QStringLiteral("call 0 %1 answer 2").arg(number), 1500);
            // The caller number is handled after the box's event, so events are run before
            // checking that the screen stayed hidden.
            QCoreApplication::processEvents(); // the caller number's handling
            QVERIFY(!screen->isVisible());
            advance(5000);
        }
        QVERIFY(!screen->isVisible());
        // Both calls were stored even though the screen never showed.
        QCOMPARE(m_bdata.query(QStringLiteral("SELECT COUNT(*) FROM DHPT_KehuLaiDianXiangXi_SJB")).rows[0][0].toInt(), 2);

        QTest::mouseClick(m_shell->QV()->button(QStringLiteral("最新来电")), Qt::LeftButton);
        QVERIFY(screen->isVisible());
        QCOMPARE(screen->headerLabel()->text(), KaiXuanPhone);
        QCOMPARE(screen->cardBox(QStringLiteral("C_KeHuMingCheng"))->text(), KaiXuanName);
        // Only the newest caller's own call is listed.
        QCOMPARE(screen->work().calls().count(), 1);

        ring(QStringLiteral("call 0 %1 answer 2").arg(RuiFengPhone), 1500);
        QTRY_COMPARE(screen->headerLabel()->text(), RuiFengPhone);
        QCOMPARE(screen->cardBox(QStringLiteral("C_KeHuMingCheng"))->text(), RuiFengName);
        advance(5000);
        // The loop stored one call for this number and this call adds the second.
        QCOMPARE(screen->work().calls().count(), 2);
    }

    // A box being answered when a caller arrives is never covered: it keeps the keyboard, the
    // screen comes up once it is answered and takes the first click; a screen already up shows
    // the new caller where it stands.
    void openBoxIsNeverCovered()
    {
        startClient(true);
        auto *screen = topLevel<TTXPT_LDDP>();
        auto *form1 = topLevel<TForm1>();
        QVERIFY(screen && form1);
        // Without a scripted prompter, questions open real message boxes.
        m_prompter.reset(); // real boxes
        // With the defaults false and screenUp true, the first round fails its checks if the box
        // never appears.
        struct Seen {
            bool box = false;
            bool screenUp = true;
            bool boxActive = false;
            bool boxHasKeyboard = false;
            QString header;
        };
        // Inside the box's own loop: a caller arrives; whatever happens, the box is answered.
        const auto whileTheBoxIsOpen = [&](const QString &number, Seen &seen) {
            // Queued before the click below, this runs inside the modal loop the click opens; the
            // click returns only once the box is closed.
            QTimer::singleShot(0, this, [&, number] {
                QWidget *box = QApplication::activeModalWidget();
                seen.box = box;
                if (box) {
                    Simulator::command(QStringLiteral("call 0 %1 answer 3").arg(number));
                    // Two simulated seconds pass in 100 ms steps, posting events after each, while
                    // the box is still open.
                    for (int step = 0; step < 20; ++step) {
                        Simulator::advance(100);
                        QCoreApplication::sendPostedEvents();
                    }
                    QTest::qWait(50);
                    seen.screenUp = screen->isVisible();
                    seen.header = screen->headerLabel()->text();
                    // The box must still be the active modal and active window, and hold the
                    // keyboard focus.
                    seen.boxActive = QApplication::activeModalWidget() == box && QApplication::activeWindow() == box;
                    seen.boxHasKeyboard = box->isAncestorOf(QApplication::focusWidget());
                    QTest::keyClick(box, Qt::Key_Escape); // 否
                }
                // Any dialog still modal is answered No, so the click can return.
                if (auto *left = qobject_cast<QDialog *>(QApplication::activeModalWidget()))
                    left->done(QMessageBox::No);
            });
            QTest::mouseClick(form1->panelButton(QStringLiteral("关闭监视")), Qt::LeftButton);
        };

        Seen first;
        whileTheBoxIsOpen(KaiXuanPhone, first);
        QVERIFY(first.box);
        QVERIFY(!first.screenUp);
        QVERIFY(first.boxActive);
        QVERIFY(first.boxHasKeyboard);
        QVERIFY(form1->isVisible()); // answered No
        // Answered No, the box is gone and the screen comes up after it.
        QTRY_VERIFY(screen->isVisible());
        QCOMPARE(screen->headerLabel()->text(), KaiXuanPhone);
        QCOMPARE(screen->cardBox(QStringLiteral("C_KeHuMingCheng"))->text(), KaiXuanName);
        screen->tabs()->setCurrentIndex(0);
        // A click on the second tab must switch tabs at once, not only activate the screen.
        QTest::mouseClick(screen->tabs()->tabBar(), Qt::LeftButton, {}, screen->tabs()->tabBar()->tabRect(1).center());
        QCOMPARE(screen->tabs()->currentIndex(), 1);
        advance(5000);

        Seen second;
        whileTheBoxIsOpen(RuiFengPhone, second);
        QVERIFY(second.box && second.boxActive && second.boxHasKeyboard);
        // The second time the screen is already up, so it shows the new caller while the box is
        // open.
        QVERIFY(second.screenUp);
        QCOMPARE(second.header, RuiFengPhone);
        QCOMPARE(screen->cardBox(QStringLiteral("C_KeHuMingCheng"))->text(), RuiFengName);
        advance(5000);
        // Prompts from here on are scripted again.
        m_prompter = std::make_unique<ScriptedPrompter>();
    }

    // "开启来电监视" follows the telephone-box window: closing it with 是 unticks it (and the
    // option is stored so), "开启电话监视" ticks it again.
    void monitoringTickFollowsTheWindow()
    {
        startClient(false);
        TQV *main = m_shell->QV();
        auto *form1 = topLevel<TForm1>();
        QVERIFY(main->CheckBox3()->isChecked());
        // The queued Yes answers the question checked below.
        m_prompter->answer(QMessageBox::Yes);
        QTest::mouseClick(form1->panelButton(QStringLiteral("关闭监视")), Qt::LeftButton);
        QCOMPARE(m_prompter->last().text, QStringLiteral("是否关闭来电监视"));
        QVERIFY(!form1->isVisible());
        QVERIFY(!form1->box().isOpen());
        // The tick follows the window asynchronously, hence the wait.
        QTRY_VERIFY(!main->CheckBox3()->isChecked());
        // CheckBox4, the pop-up option, is disabled while monitoring is off.
        QVERIFY(!main->CheckBox4()->isEnabled());
        // The unticked state is written to the settings file as "False".
        QCOMPARE(m_folder->iniValue(Ini, QStringLiteral("XTPeiZhi"), QStringLiteral("LDJianShi")), QStringLiteral("False"));

        QTest::mouseClick(main->button(QStringLiteral("开启电话监视")), Qt::LeftButton);
        QVERIFY(form1->isVisible());
        QTRY_VERIFY(main->CheckBox3()->isChecked());
        QVERIFY(form1->box().isOpen());
        QCOMPARE(m_folder->iniValue(Ini, QStringLiteral("XTPeiZhi"), QStringLiteral("LDJianShi")), QStringLiteral("True"));
    }

    void callerLookupFollowsTheEvent()
    {
        // The lookup and its list queries run once the box's event has been handled, not in it.
        startClient(true);
        auto *screen = topLevel<TTXPT_LDDP>();
        auto *form1 = topLevel<TForm1>();
        QVERIFY(screen && form1);
        bool shownDuringEvent = true;
        int numbers = 0;
        // The slot runs while callerNumber is emitted, so it records whether the screen was
        // already visible then.
        connect(form1, &TForm1::callerNumber, this, [&] {
            ++numbers;
            shownDuringEvent = screen->isVisible();
        });
        ring(QStringLiteral("call 0 %1 answer 2").arg(KaiXuanPhone), 1500);
        QCOMPARE(numbers, 1);
        // The screen was still hidden during the signal; it appears afterwards.
        QVERIFY(!shownDuringEvent);
        QTRY_VERIFY(screen->isVisible());
        QCOMPARE(screen->cardBox(QStringLiteral("C_KeHuMingCheng"))->text(), KaiXuanName);
    }

    // Leaving the client in the middle of a call keeps the call.
    void exitDuringACallKeepsIt_data()
    {
        QTest::addColumn<bool>("closeFirst");
        QTest::newRow("main window closed") << true;
        QTest::newRow("client ended") << false;
    }
    void exitDuringACallKeepsIt()
    {
        QFETCH(bool, closeFirst);
        startClient(false);
        // A 30-second call with 3 seconds passed: the call is still in progress.
        ring(QStringLiteral("call 0 %1 answer 30").arg(KaiXuanPhone), 3000);
        QCOMPARE(topLevel<TForm1>()->box().bohao(), QStringLiteral("1"));
        if (closeFirst)
            m_shell->QV()->close();
        // Whether the main window closes first or not, destroying the client must store the call
        // in progress.
        m_shell.reset();
        QCoreApplication::processEvents();
        const ResultSet rows = m_bdata.query(QStringLiteral("SELECT I_LDHM, C_CLQK FROM DHPT_KehuLaiDianXiangXi_SJB"));
        QCOMPARE(rows.rows.size(), 1);
        QCOMPARE(rows.rows[0][0].toString(), KaiXuanPhone);
        // One record, for the caller, marked 拨入.
        QCOMPARE(rows.rows[0][1].toString(), QStringLiteral("拨入"));
        QVERIFY(m_prompter->shown().isEmpty());
    }

    void screenControls()
    {
        // A stored call for a number other than the caller, found only by the search below.
        storeCall(QStringLiteral("13500000002"));
        TTXPT_LDDP screen(&m_bdata);
        screen.takeLogin(LoginContext{m_server->host(), m_server->portText(), QString::fromUtf8(settings::SuperAdminId),
                                      QString()});
        // A caller who is no customer, with the two affairs GSX1 and GSX2.
        screen.takeCaller(QStringLiteral("13700001111"));
        screen.show();
        QCOMPARE(screen.callStatus()->text(), QStringLiteral("系统提示：当前客户共有 0 条电话信息。"));
        QCOMPARE(screen.affairStatus()->text(), QStringLiteral("系统提示：当前客户共登记 2 条事务。"));
        // Record buttons follow the rows; "添加" and the searches are always there.
        QVERIFY(!screen.button(0, QStringLiteral("详细"))->isEnabled());
        QVERIFY(screen.button(1, QStringLiteral("修改"))->isEnabled());
        QVERIFY(screen.button(1, QStringLiteral("添加"))->isEnabled());

        // Enter in the number box runs "查询".
        screen.callNumberBox()->setText(QStringLiteral("13500000002"));
        QTest::keyClick(screen.callNumberBox(), Qt::Key_Return);
        QCOMPARE(screen.callStatus()->text(), QStringLiteral("系统提示：共查询到 1 条电话信息。"));
        // The search found a row, so 详细 is now enabled.
        QVERIFY(screen.button(0, QStringLiteral("详细"))->isEnabled());

        // The tick-all box of the affair list ticks every row.
        screen.affairList()->selectAllBox()->click();
        QCOMPARE(screen.work().affairs().tickedCount(), 2);
        // Only the affair list offers the tick-all box.
        QVERIFY(screen.callList()->selectAllBox()->isHidden());

        // Closing hides it and keeps what it shows; "进入 " does nothing.
        screen.button(-1, QStringLiteral("进入 "))->click();
        QVERIFY(screen.isVisible());
        screen.button(-1, QStringLiteral("关闭"))->click();
        QVERIFY(!screen.isVisible());
        QCOMPARE(screen.headerLabel()->text(), QStringLiteral("13700001111"));
        QCOMPARE(screen.work().affairs().count(), 2);
    }

    // ---- the lookup ----------------------------------------------------------------------

    void lookup_data()
    {
        QTest::addColumn<QString>("number");
        QTest::addColumn<QString>("customer"); // C_BianHaoID, "" for none

        QTest::newRow("empty") << QString() << QString();
        QTest::newRow("P") << QStringLiteral("P") << QString();
        // The header's placeholder text is no number and finds nobody.
        QTest::newRow("header text") << TXPT_LDDP::NoCallerText << QString();
        // Surrounding blanks are trimmed before the lookup.
        QTest::newRow("blanks around") << QStringLiteral(" %1 ").arg(KaiXuanPhone) << KaiXuanNumber;
        // A second number of the same customer finds it as well.
        QTest::newRow("fax") << QStringLiteral("0256533819") << KaiXuanNumber;
        QTest::newRow("unknown") << QStringLiteral("13999999999") << QString();
        // When a postcode and a mobile both match, the mobile's customer is returned.
        QTest::newRow("postcode of one, mobile of another") << QStringLiteral("02011112222") << QStringLiteral("KHMOBILE");
        QTest::newRow("postcode only") << QStringLiteral("02033334444") << QStringLiteral("KHPOST2");
    }
    void lookup()
    {
        QFETCH(QString, number);
        QFETCH(QString, customer);
        TXPT_LDDP work(&m_bdata);
        login(work);
        work.takeCaller(number);
        work.refresh();
        QCOMPARE(work.card().C_BianHaoID, customer);
        // C_KHID is set exactly when a customer is found; otherwise no name or photo is left over.
        QCOMPARE(work.C_KHID.isEmpty(), customer.isEmpty());
        if (customer.isEmpty()) {
            QVERIFY(work.card().C_KeHuMingCheng.isEmpty());
            QVERIFY(work.card().photo.isEmpty());
        }
    }

    void cardOfDemoCustomer()
    {
        TXPT_LDDP work(&m_bdata);
        login(work);
        QVERIFY(work.lookup(KaiXuanPhone));
        const TXPT_LDDP::Card &c = work.card();
        QCOMPARE(c.C_KeHuMingCheng, KaiXuanName);
        QCOMPARE(c.C_ZhulianXiRen, QStringLiteral("徐静"));
        // The card keeps C_LeiBieID as stored and also its category name.
        QCOMPARE(c.C_LeiBieID, QStringLiteral("2")); // the category ID as stored
        QCOMPARE(c.categoryName, QStringLiteral("大型企业")); // and shown by its name
        QCOMPARE(c.I_ShouJi, QStringLiteral("18617784483"));
        QCOMPARE(c.C_XiangXiDiZhi, QStringLiteral("上海市徐汇区解放路445号"));
        QVERIFY(c.photo.startsWith("\xff\xd8"));
        // A failed lookup clears the customer and photo of the previous one.
        QVERIFY(!work.lookup(QStringLiteral("P")));
        QVERIFY(work.C_KHID.isEmpty());
        QVERIFY(work.card().photo.isEmpty());
    }

    void callsShowProcessingByName()
    {
        // Two calls for one number, the first with C_CLFS '1', the second with '0'.
        for (const QString flag : {QStringLiteral("1"), QStringLiteral("0")})
            m_bdata.exec(QStringLiteral("INSERT INTO DHPT_KehuLaiDianXiangXi_SJB (I_LDHM, D_FSRQ, C_CLQK, C_CLFS) "
                                        "VALUES ('13500000009', '2026-12-14', '拨入', ?)"),
                         QVariantList{flag});
        TXPT_LDDP work(&m_bdata);
        login(work);
        work.takeCaller(QStringLiteral("13500000009"));
        work.refresh();
        QCOMPARE(work.calls().count(), 2);
        // Rows keep insertion order here: '1' is shown as 处理完成 and '0' as 等待处理.
        QCOMPARE(work.calls().text(0, MasterListModel::FirstFieldColumn + 4), QStringLiteral("处理完成"));
        QCOMPARE(work.calls().text(1, MasterListModel::FirstFieldColumn + 4), QStringLiteral("等待处理"));
    }

    // ---- a caller who is no customer ----------------------------------------------------------

    void affairsOfAnUnknownCaller()
    {
        TXPT_LDDP work(&m_bdata);
        login(work);
        work.takeCaller(QStringLiteral("13700001111"));
        work.refresh();
        QVERIFY(work.C_KHID.isEmpty());
        // GSX3 has another contact number, so it is left out.
        QCOMPARE(affairNumbers(work), (QStringList{"GSX1", "GSX2"}));
        // Not every affair without a customer: only this caller's.
        QVERIFY(work.affairsQuery(QStringLiteral("关键词一")));
        QCOMPARE(affairNumbers(work), QStringList{"GSX1"});
        QCOMPARE(work.affairStatus(), QStringLiteral("系统提示：共查询到 1 条事务。"));
        // The day filter keeps GSX1; GSX2 was created the day before.
        work.affairsDay(QDate(2026, 12, 14));
        QCOMPARE(affairNumbers(work), QStringList{"GSX1"});
        QCOMPARE(work.affairStatus(), QStringLiteral("系统提示：2026-12-14共有1 条事务。"));
    }

    void emptySearchesAreRefused_data()
    {
        QTest::addColumn<bool>("callsTab");
        QTest::addColumn<QString>("message");
        QTest::newRow("calls") << true << QStringLiteral("请输入要查询的电话信息");
        QTest::newRow("affairs") << false << QStringLiteral("请输入要查询的事务内容");
    }
    void emptySearchesAreRefused()
    {
        QFETCH(bool, callsTab);
        QFETCH(QString, message);
        TXPT_LDDP work(&m_bdata);
        login(work);
        work.takeCaller(KaiXuanPhone);
        work.refresh();
        const int before = callsTab ? work.calls().count() : work.affairs().count();
        // An empty search is refused with its own message and leaves the list unchanged.
        QVERIFY(!(callsTab ? work.callsQuery(QString()) : work.affairsQuery(QString())));
        QCOMPARE(m_prompter->last().text, message);
        QCOMPARE(callsTab ? work.calls().count() : work.affairs().count(), before);
    }

    // ---- selections and the number they leave ----------------------------------------------

    void selectionsMoveTheNumber()
    {
        storeCall(QStringLiteral("13500000001"));
        TXPT_LDDP work(&m_bdata);
        login(work);
        work.takeCaller(KaiXuanPhone);
        work.refresh();
        // The search trims the blanks around the number.
        QVERIFY(work.callsQuery(QStringLiteral(" 13500000001 ")));
        QCOMPARE(work.calls().count(), 1);
        work.selectCall(0);
        QCOMPARE(work.DianHua, QStringLiteral("13500000001"));
        // "详细" looks that number up; the screen's card stays the caller's.
        QVERIFY(!work.callsDetail());
        QCOMPARE(m_prompter->last().text, QStringLiteral("当前客户不存在或没有登记"));
        QCOMPARE(work.card().C_KeHuMingCheng, KaiXuanName);
        QVERIFY(!work.C_KHID.isEmpty());
        // A lost selection keeps the last number.
        work.selectCall(-1); // a lost call selection leaves it
        QCOMPARE(work.DianHua, QStringLiteral("13500000001"));

        work.selectAffair(0);
        QCOMPARE(work.DianHua, KaiXuanPhone);
        // Choosing an affair sets DianHua to its contact number and LinShiSQL to its record ID.
        QCOMPARE(work.LinShiSQL, work.affairs().recordId(0));
        QVERIFY(!work.ShuJuIDSQL.isEmpty());
        // Clearing the affair selection empties the number and the affair, and the three calls-tab
        // actions below refuse with their own messages.
        work.selectAffair(-1);
        QVERIFY(work.DianHua.isEmpty());
        QVERIFY(work.ShuJuIDSQL.isEmpty());
        QVERIFY(!work.callsDetail());
        QCOMPARE(m_prompter->last().text, QStringLiteral("请选择客户客户电话"));
        QVERIFY(!work.callsSms());
        QCOMPARE(m_prompter->last().text, QStringLiteral("短信号码不能为空"));
        work.callsDial();
        QCOMPARE(m_prompter->last().text, QStringLiteral("请选择拨出电话"));
    }

    // ---- rights and plug-in arguments ----------------------------------------------------------

    void rights_data()
    {
        QTest::addColumn<QString>("action");
        QTest::addColumn<QString>("flags"); // the operator's rights string for 公司事务管理
        QTest::addColumn<bool>("allowed");
        QTest::addColumn<QString>("library"); // the plug-in called when allowed ("" for print)
        QTest::addColumn<QString>("gongNeng");

        // Each action, the 1-based position of its flag in the 9-character rights string, the
        // plug-in it calls and its GongNeng argument; 双击 shares 短信's flag and plug-in.
        const struct {
            const char *action;
            int code;
            const char *library;
            const char *gongNeng;
        } actions[] = {{"添加", 1, "affairinfo", "4"}, {"修改", 2, "affairinfo", "2"}, {"详细", 3, "affairinfo", "0"},
                       {"短信", 6, "websms", "0"},     {"打印", 9, "", ""},               {"双击", 6, "websms", "0"}};
        for (const auto &a : actions) {
            // For 修改, code 2: granted is "010000000" and refused is "101111111", so only that one
            // flag decides.
            QString only(9, QLatin1Char('0'));
            only[a.code - 1] = QLatin1Char('1');
            QString allBut(9, QLatin1Char('1'));
            allBut[a.code - 1] = QLatin1Char('0');
            const QString name = QString::fromUtf8(a.action);
            QTest::newRow(qPrintable(name + QStringLiteral(" granted"))) << name << only << true
                                                                         << QString::fromLatin1(a.library)
                                                                         << QString::fromLatin1(a.gongNeng);
            QTest::newRow(qPrintable(name + QStringLiteral(" refused"))) << name << allBut << false
                                                                         << QString::fromLatin1(a.library)
                                                                         << QString::fromLatin1(a.gongNeng);
        }
    }
    void rights()
    {
        QFETCH(QString, action);
        QFETCH(QString, flags);
        QFETCH(bool, allowed);
        QFETCH(QString, library);
        QFETCH(QString, gongNeng);

        const QString op = QStringLiteral("3001");
        // One rights row for the operator per data row, replacing the previous row's.
        exec(QStringLiteral("DELETE FROM CZYGGL_CaoZuoYuanGongQuanXian_SJB WHERE C_YuanGongID = ?"), {op});
        exec(QStringLiteral("INSERT INTO CZYGGL_CaoZuoYuanGongQuanXian_SJB (C_YuanGongID, C_CaoZuoMingCheng, C_QuanXianID) "
                            "VALUES (?, ?, ?)"),
             {op, QuanXian::GongSiShiWu, flags});
        QTemporaryDir staging;
        // A copy of the print database, so staging never writes the server's file.
        QVERIFY(QFile::copy(QDir(m_server->dir()).filePath(QStringLiteral("Data/LSsjdb.db")),
                            staging.filePath(QStringLiteral("LSsjdb.db"))));

        TXPT_LDDP work(&m_bdata);
        login(work);
        work.Var_CaoZuoYuanID = op;
        work.setPrinting(PrintStaging(staging.filePath(QStringLiteral("LSsjdb.db"))), PrintLauncher(staging.path()));
        work.takeCaller(KaiXuanPhone);
        work.refresh();
        work.selectAffair(0);
        // The chosen affair's ID, before the action can change the selection.
        const QString number = work.ShuJuIDSQL;
        m_prompter->clear();
        m_folder->remove(QStringLiteral("plugin-call.txt"));
        // The queued No answers the print question of those actions that ask it.
        m_prompter->answer(QMessageBox::No); // the print question

        if (action == QStringLiteral("添加"))
            work.addAffair();
        else if (action == QStringLiteral("修改"))
            work.modifyAffair();
        else if (action == QStringLiteral("详细"))
            work.viewAffair();
        else if (action == QStringLiteral("短信"))
            work.affairsSms();
        else if (action == QStringLiteral("打印"))
            work.affairsPrint();
        else
            work.affairDoubleClicked(0);

        const QString call = readCall(m_folder->path());
        // A refused action shows only the refusal and calls no plug-in.
        if (!allowed) {
            QCOMPARE(m_prompter->texts(), QStringList{QuanXian::RefusalText});
            QVERIFY(call.isEmpty());
            return;
        }
        QVERIFY(!m_prompter->texts().contains(QuanXian::RefusalText));
        // Printing is allowed but no row is ticked, so the only prompt asks to tick one.
        if (library.isEmpty()) { // allowed, but nothing ticked to print
            QCOMPARE(m_prompter->texts(), QStringList{QStringLiteral("请勾选要打印的事务")});
            return;
        }
        const QStringList args = call.split(QLatin1Char('\n'));
        // The call has nine arguments: 1 the port, 2 the host, 3 the operator, 5 GongNeng.
        QCOMPARE(args.size(), 9);
        QCOMPARE(args.at(1), m_server->portText());
        QCOMPARE(args.at(2), m_server->host());
        QCOMPARE(args.at(3), op);
        QCOMPARE(args.at(5), gongNeng);
        if (library == QStringLiteral("websms")) {
            QCOMPARE(args.at(4), QString());
            QCOMPARE(args.at(6), QStringLiteral("在线短信发送"));
            // 短信 passes the affair's contact way, the caller's telephone, as the number.
            QCOMPARE(args.at(7), KaiXuanPhone); // the affair's contact way
        } else {
            QCOMPARE(args.at(4), QString::fromLatin1(settings::TokenAffairInfo));
            QCOMPARE(args.at(6), QStringLiteral("公司事务"));
            // "添加" is for the found customer; the others carry the selected affair twice.
            if (gongNeng == QStringLiteral("4")) {
                QCOMPARE(args.at(7), work.C_KHID);
                QCOMPARE(args.at(8), QString());
            } else {
                QCOMPARE(args.at(7), number);
                QCOMPARE(args.at(8), number);
            }
        }
    }

    void unguardedCallsTabActions()
    {
        // The calls tab checks no rights: an operator without any may open the card and send.
        storeCall(KaiXuanPhone);
        TXPT_LDDP work(&m_bdata);
        login(work);
        // No rights row was inserted for this operator.
        work.Var_CaoZuoYuanID = QStringLiteral("3999");
        work.takeCaller(KaiXuanPhone);
        work.refresh();
        work.selectCall(0);
        QVERIFY(work.callsDetail());
        // From argument 4 on: the token, GongNeng "0", the title, the customer ID and an empty
        // last argument.
        QCOMPARE(readCall(m_folder->path()).split(QLatin1Char('\n')).mid(4),
                 (QStringList{QString::fromLatin1(settings::TokenCustCard), "0", "客户资料详细", KaiXuanNumber, ""}));
        QVERIFY(work.callsSms());
        QCOMPARE(readCall(m_folder->path()).split(QLatin1Char('\n')).mid(4),
                 (QStringList{"", "0", "在线短信发送", KaiXuanPhone, ""}));
        QVERIFY(!m_prompter->texts().contains(QuanXian::RefusalText));
    }

    // ---- print stagings ------------------------------------------------------------------------

    void printStagesTickedRows_data()
    {
        QTest::addColumn<bool>("callsTab");
        QTest::newRow("calls") << true;
        QTest::newRow("affairs") << false;
    }
    void printStagesTickedRows()
    {
        QFETCH(bool, callsTab);
        // Two calls of the caller, told apart by their summaries.
        storeCall(KaiXuanPhone, QStringLiteral("第一通"));
        storeCall(KaiXuanPhone, QStringLiteral("第二通"));
        QTemporaryDir staging;
        const QString path = staging.filePath(QStringLiteral("LSsjdb.db"));
        QVERIFY(QFile::copy(QDir(m_server->dir()).filePath(QStringLiteral("Data/LSsjdb.db")), path));
        TXPT_LDDP work(&m_bdata);
        login(work);
        // There is no print program in the staging folder, so printing fails after the rows have
        // been staged.
        work.setPrinting(PrintStaging(path), PrintLauncher(staging.path())); // no print program there
        work.takeCaller(KaiXuanPhone);
        work.refresh();
        MasterListModel &list = callsTab ? work.calls() : work.affairs();
        QCOMPARE(list.count(), 2);
        list.setTicked(0, true);
        list.setTicked(1, true);
        m_prompter->answer(QMessageBox::Yes);
        // The Yes answers the print question, whose text depends on the tab.
        QVERIFY(!(callsTab ? work.callsPrint() : work.affairsPrint())); // staged, then no program
        QCOMPARE(m_prompter->shown().first().text,
                 callsTab ? QStringLiteral("是否打印当前选择电话记录") : QStringLiteral("是否打印当前选择事务"));

        Database db = Database::open(path, QString::fromUtf8(settings::PrintDbPassword));
        const ResultSet header = db.query(QStringLiteral("SELECT 打印模板名称 FROM 标题打印临时数据表"));
        // The header table records which template the staged rows are for.
        QCOMPARE(header.rows.value(0).value(0).toString(),
                 callsTab ? PrintTemplate::CallRecords : PrintTemplate::Affairs);
        const ResultSet lines = db.query(QStringLiteral(
            "SELECT 字段1, 字段2, 字段3, 字段4, 字段5, 字段6, 字段7, 字段12 FROM 普通单详细打印临时数据表 ORDER BY rowid"));
        QCOMPARE(lines.rows.size(), 2);
        const int f = MasterListModel::FirstFieldColumn;
        if (callsTab) {
            // Last list row first; 字段3 and 字段4 stay empty; the processed flag by its name.
            const Row &r = lines.rows[0];
            QCOMPARE(r[0].toString(), KaiXuanPhone);
            QCOMPARE(r[1].toString(), list.text(1, f + 1));
            QCOMPARE(r[2].toString(), QString());
            QCOMPARE(r[3].toString(), QString());
            QCOMPARE(r[4].toString(), QStringLiteral("第二通"));
            QCOMPARE(r[5].toString(), QStringLiteral("拨入"));
            QCOMPARE(r[6].toString(), QStringLiteral("等待处理"));
            QCOMPARE(lines.rows[1][4].toString(), QStringLiteral("第一通"));
        } else {
            const Row &r = lines.rows[0];
            QCOMPARE(r[0].toString(), list.text(1, f));        // affair number
            QCOMPARE(r[4].toString(), KaiXuanPhone);           // contact way
            // Affairs stage in the same reversed order: number from the first field, contact way
            // in 字段5, creation date from the tenth field into 字段12.
            QCOMPARE(r[7].toString(), list.text(1, f + 9));    // creation date
            QCOMPARE(lines.rows[1][0].toString(), list.text(0, f));
        }
    }

    // "添加" and "修改" through the real affair card: the screen's affair list shows what the
    // card saved at once, and the affair that was selected stays selected.
    void affairsFollowTheCard()
    {
        // The real affair card from the distribution folder instead of the test plug-ins.
        setPluginFolder(test::distDir() + QStringLiteral("/Win32"));
        startClient(true);
        auto *screen = topLevel<TTXPT_LDDP>();
        ring(QStringLiteral("call 0 %1 answer 2").arg(KaiXuanPhone), 1500);
        QTRY_VERIFY(screen->isVisible());
        advance(5000);
        screen->tabs()->setCurrentIndex(1);
        TXPT_LDDP &work = screen->work();
        const int before = work.affairs().count();
        // The seventh field of an affair row is its summary.
        const int summary = MasterListModel::FirstFieldColumn + 6;

        // The card is filled and confirmed as a user does; it never stays open.
        const auto cardSaves = [](const QString &text) {
            plugin::setWindowObserver([text](PluginWindow *card) {
                QTimer::singleShot(0, card, [card, text] {
                    card->findChild<QLineEdit *>(QStringLiteral("Edit_SY"))->setText(QStringLiteral("回访"));
                    card->findChild<QPlainTextEdit *>(QStringLiteral("Memo_ZY"))->setPlainText(text);
                    QTest::mouseClick(card->findChild<QPushButton *>(QStringLiteral("Btn_QD")), Qt::LeftButton);
                    if (card->isVisible())
                        card->done(QDialog::Rejected);
                });
            });
        };
        cardSaves(QStringLiteral("来电登记的事务"));
        // Answers are queued in the order asked: add the affair, then do not print.
        m_prompter->answer(QMessageBox::Yes); // 是否添加公司事务
        m_prompter->answer(QMessageBox::No);  // no print
        QTest::mouseClick(screen->button(1, QStringLiteral("添加")), Qt::LeftButton);
        QVERIFY2(m_prompter->texts().contains(QStringLiteral("公司事务添加成功，是否打印当前事务")),
                 qPrintable(m_prompter->texts().join(QLatin1Char('/'))));
        QCOMPARE(work.affairs().count(), before + 1);
        QCOMPARE(screen->affairStatus()->text(), QStringLiteral("系统提示：当前客户共登记 %1 条事务。").arg(before + 1));
        int added = -1;
        // The new affair's row is found by its summary, since its position in the list is not
        // fixed.
        for (int row = 0; row < work.affairs().count(); ++row)
            if (work.affairs().text(row, summary) == QStringLiteral("来电登记的事务"))
                added = row;
        QVERIFY(added >= 0);

        QTableView *affairs = screen->affairList()->table();
        QTest::mouseClick(affairs->viewport(), Qt::LeftButton, {},
                          affairs->visualRect(affairs->model()->index(added, MasterListModel::FirstFieldColumn)).center());
        const QString id = work.LinShiSQL;
        QVERIFY(!id.isEmpty());
        cardSaves(QStringLiteral("改过的摘要"));
        m_prompter->clear();
        m_prompter->answer(QMessageBox::Yes); // 是否修改当前事务
        QTest::mouseClick(screen->button(1, QStringLiteral("修改")), Qt::LeftButton);
        QVERIFY(m_prompter->texts().contains(QStringLiteral("公司事务修改成功")));
        QCOMPARE(work.affairs().count(), before + 1);
        // After the change the list keeps the same row selected, still the same record.
        QCOMPARE(screen->affairList()->selectedRow(), work.selectedAffair());
        QCOMPARE(work.LinShiSQL, id);
        QCOMPARE(work.affairs().text(work.selectedAffair(), summary), QStringLiteral("改过的摘要"));
        plugin::setWindowObserver({});
        // The added affair is removed so other tests still find the demo customer's two affairs.
        exec(QStringLiteral("DELETE FROM SWGL_GongSiShiWuXiangXi_SJB WHERE ID = ?"), {id.toLongLong()});
    }

private:
    // Runs a statement through the server connection rather than the open database file.
    void exec(const QString &sql, const QVariantList &params = {}) { ClientDataSet(*m_link).execute(sql, params); }

    // Gives a bare TXPT_LDDP the login values the client would: server, port, operator ID and the
    // version text.
    void login(TXPT_LDDP &work)
    {
        work.IP = m_server->host();
        work.Port = m_server->portText();
        work.Var_CaoZuoYuanID = QString::fromUtf8(settings::SuperAdminId);
        work.Var_BanBen = QStringLiteral("Acc");
    }

    QStringList affairNumbers(TXPT_LDDP &work)
    {
        QStringList out;
        for (int row = 0; row < work.affairs().count(); ++row)
            out << work.affairs().text(row, MasterListModel::FirstFieldColumn);
        return out;
    }

    void storeCall(const QString &number, const QString &summary = QString())
    {
        // A 拨入 call at a fixed time, with C_CLFS '0' and an optional summary.
        m_bdata.exec(QStringLiteral("INSERT INTO DHPT_KehuLaiDianXiangXi_SJB (C_LDBM, I_LDHM, T_LDSJ, D_FSRQ, C_CLQK, "
                                    "C_ZY, C_CLFS) VALUES ('来电', ?, '2026年12月14日 10点16分', '2026-12-14', '拨入', ?, '0')"),
                     QVariantList{number, summary});
    }

    // The real client, logged in; the telephone box opens at start-up (monitoring on).
    void startClient(bool popUp)
    {
        // The settings are written before the client exists so it reads them at start: monitoring
        // on, pop-up as asked.
        m_folder->setIniValue(Ini, QStringLiteral("XTPeiZhi"), QStringLiteral("LDJianShi"), QStringLiteral("True"));
        m_folder->setIniValue(Ini, QStringLiteral("XTPeiZhi"), QStringLiteral("LDDanPing"),
                              popUp ? QStringLiteral("True") : QStringLiteral("False"));
        m_shell = std::make_unique<ClientShell>();
        m_shell->XTMK_XTDL()->work().setProgramDir(m_server->dir());
        test::startAndLogIn(*m_shell, *m_server, Admin);
        // A failed login leaves no main window to check.
        if (QTest::currentTestFailed())
            return;
        // CheckBox4 shows the pop-up setting read from the settings file.
        QCOMPARE(m_shell->QV()->CheckBox4()->isChecked(), popUp);
        auto *form1 = topLevel<TForm1>();
        QVERIFY(form1);
        QTRY_VERIFY(form1->box().isOpen());
    }

    void ring(const QString &command, qint64 ms)
    {
        bool ok = false;
        // A command the simulator rejects fails the test with its reply.
        const QString reply = Simulator::command(command, &ok);
        QVERIFY2(ok, qPrintable(command + QStringLiteral(": ") + reply));
        advance(ms);
    }

    // Moves the simulator in steps of at most 100 ms, posting events after each: 250 ms runs as
    // 100, 100 and 50.
    void advance(qint64 ms)
    {
        for (qint64 done = 0; done < ms; done += 100) {
            QVERIFY(Simulator::advance(qMin<qint64>(100, ms - done)));
            QCoreApplication::sendPostedEvents();
        }
    }

    // Holds the box's socket and the recording folder; being declared first, it is destroyed last.
    QTemporaryDir m_box;
    std::unique_ptr<test::TestServer> m_server;
    std::unique_ptr<LinkClient> m_link;
    Database m_bdata;
    std::unique_ptr<ScriptedPrompter> m_prompter;
    std::unique_ptr<test::ClientFolder> m_folder;
    // Declared last, so destroyed first, before the folder, prompter and server it uses.
    std::unique_ptr<ClientShell> m_shell;
};

QTEST_MAIN(IncomingCallTest)
#include "tst_incomingcall.moc"

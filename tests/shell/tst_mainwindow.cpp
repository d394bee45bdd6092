// The client's start-up and main window against the real data server: first show with the
// login, the stored options, the option boxes, the working windows, lock, commands and exit.

#include "client/shell/ClientShell.h"
#include "client/shell/ProgramEnd.h"
#include "client/shell/StatusPanels.h"
#include "client/shell/TBZZX_GY.h"
#include "client/shell/TFXTMK_XTTC.h"
#include "client/shell/TQV.h"
#include "client/shell/TXTMK_XTDL.h"
#include "common/data/LinkClient.h"
#include "common/desktop/LoginContext.h"
#include "common/widgets/Prompter.h"
#include "common/desktop/PluginCaller.h"
#include "qvsettings.h"
#include "tests/shell/ClientLogin.h"
#include "tests/shell/ShellFixture.h"

#include <QCheckBox>
#include <QDesktopServices>
#include <QLabel>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QPushButton>
#include <QSignalSpy>
#include <QStatusBar>
#include <QTimer>
#include <QToolButton>
#include <QtTest>

using namespace qv;

namespace {

const QString Admin = QString::fromUtf8(settings::SuperAdminName);
const QString AdminId = QString::fromUtf8(settings::SuperAdminId);
const QString Ini = QStringLiteral("QVRJ_xtpz.ini");
const QString Missing = QStringLiteral("配置文件不全或不存在");

// Combines a plain widget with LoginFields so that a registered window factory returns something
// the shell can fill with the login values; the tests reach those fields through dynamic_cast.
class Window : public QWidget, public LoginFields {};

// Builds the text of a settings file with one [XTPeiZhi] section and one "key=value" line for each
// non-null entry of values. A null QString leaves its key out, while an empty one would still
// write "key=". For example, {"True", null, null, "False"} gives
// "[XTPeiZhi]\nXTTiShi=True\nLDDanPing=False\n". values must hold at least four entries, because
// at() is called for every key.
QByteArray options(const QStringList &values)
{
    // The key order matches CheckBox1 to CheckBox4, the order in which storedOptions lists the box
    // states and reads the keys back.
    const QStringList keys{"XTTiShi", "SWTiXing", "LDJianShi", "LDDanPing"};
    QByteArray text("[XTPeiZhi]\n");
    for (int i = 0; i < keys.size(); ++i)
        if (!values.at(i).isNull())
            text += (keys.at(i) + QLatin1Char('=') + values.at(i) + QLatin1Char('\n')).toUtf8();
    return text;
}

} // namespace

// Each test function gets a fresh prompter, client folder and program-end counter from init(). The
// server lives for the whole run, so its log keeps growing, and tests count log rows relative to a
// value taken before they act.
class TestMainWindow : public QObject {
    Q_OBJECT

private slots:
    // One data server serves every test function and is torn down only after the last one.
    void initTestCase() { m_server = std::make_unique<test::TestServer>(); }
    void cleanupTestCase() { m_server.reset(); }

    // ProgramEnd is reset before its action is replaced, so an end left from an earlier test is
    // not carried over. From here on, an end only bumps m_ended instead of leaving the process.
    void init()
    {
        m_ended = 0;
        ProgramEnd::reset();
        ProgramEnd::setAction([this] { ++m_ended; });
        m_prompter = std::make_unique<ScriptedPrompter>();
        m_folder = std::make_unique<test::ClientFolder>(*m_server);
    }
    // The shell goes first, then the objects set up around it. The program-end action and the
    // plugin folder return to their defaults, so the plugin folder set by the plugin tests does
    // not reach later tests.
    void cleanup()
    {
        m_shell.reset();
        m_folder.reset();
        m_prompter.reset();
        ProgramEnd::setAction(nullptr);
        ProgramEnd::reset();
        setPluginFolder(QString());
    }

    // Seeds a value in QVWORKSID.ini before the start; the assertions below expect the login to
    // have emptied it.
    void loginAtFirstShow()
    {
        m_folder->setIniValue(QStringLiteral("QVWORKSID.ini"), QStringLiteral("DianHuaJianShi"), QStringLiteral("BianHao"),
                              QStringLiteral("x"));
        // Taken before the login because the shared server already holds rows from earlier tests;
        // exactly one new row must follow.
        const int rowsBefore = test::logRows(*m_server).size();
        // The name keeps its spaces, and panel 2 must show it unchanged, spaces included.
        startAndLogin(QStringLiteral(" 张晓梅 "));
        TQV *qv = m_shell->QV();
        QVERIFY(m_prompter->shown().isEmpty());
        QCOMPARE(m_ended, 0);
        QCOMPARE(qv->windowTitle(), QStringLiteral("祁蔚客户信息管理系统"));
        QVERIFY(qv->isMaximized());
        QCOMPARE(qv->a, QStringLiteral("Acc"));
        QCOMPARE(qv->MingCheng, QStringLiteral("祁蔚客户信息管理系统"));
        QCOMPARE(qv->panelText(0), QStringLiteral("业务主管"));
        QCOMPARE(qv->panelText(2), QStringLiteral(" 张晓梅 "));
        QCOMPARE(qv->panelText(4), QStringLiteral("1002"));
        QCOMPARE(qv->loginContext().CaoZuoYuanID, QStringLiteral("1002"));
        // The value seeded above is cleared by the time the main window is up.
        QCOMPARE(m_folder->iniValue(QStringLiteral("QVWORKSID.ini"), QStringLiteral("DianHuaJianShi"),
                                    QStringLiteral("BianHao")),
                 QString());
        const QVector<QStringList> rows = test::logRows(*m_server);
        QCOMPARE(rows.size(), rowsBefore + 1);
        // Only the first four columns of the new row are fixed; the last one must be "无".
        QCOMPARE(rows.last().mid(0, 4), (QStringList{"1002", "系统登陆", "操作员工系统登陆", "登陆成功"}));
        QCOMPARE(rows.last().last(), QStringLiteral("无"));
    }

    // Captions stay as set ("您好", "系统登陆"): a display name would be appended to each.
    void captionsStandAlone()
    {
        // Checks the application-wide settings that prepareApplication makes before any window
        // exists.
        ClientShell::prepareApplication();
        QCOMPARE(QGuiApplication::applicationName(), QStringLiteral("QVWORKS"));
        QCOMPARE(QGuiApplication::applicationDisplayName(), QGuiApplication::applicationName());
        QVERIFY(!QGuiApplication::quitOnLastWindowClosed());
    }

    // A modal action whose check failed leaves no window for the test to wait on.
    void modalLeftOpenIsClosed()
    {
        // The handler given to onNextModal does nothing, so the helper itself must close the
        // dialog. It reports this with a warning, and exec() returns Rejected. The warning is
        // declared as expected before exec() runs.
        QDialog dialog;
        dialog.setObjectName(QStringLiteral("Probe"));
        test::onNextModal([](QWidget *) {});
        QTest::ignoreMessage(QtWarningMsg, "onNextModal: Probe was left open and is closed");
        QCOMPARE(dialog.exec(), int(QDialog::Rejected));
    }

    // The designed widths of panels 1 to 12 add up to 2166 pixels. So 2600 leaves room for all of
    // them, while 1366 and 1024 force the wide panels to shrink.
    void statusPanels_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<bool>("asDesigned");
        QTest::newRow("1366 screen") << 1366 << false;
        QTest::newRow("1024 wide") << 1024 << false;
        QTest::newRow("room for all") << 2600 << true;
    }

    // The panels keep their order and texts at any width; with room, each has its designed
    // width; on a small screen the wide ones give way and nothing of the bars leaves the window.
    void statusPanels()
    {
        QFETCH(int, width);
        QFETCH(bool, asDesigned);
        startAndLogin();
        TQV *qv = m_shell->QV();
        // The login leaves the window maximized. It is returned to normal first so that the resize
        // below can set the width.
        qv->showNormal();
        qv->resize(width, 740);
        // Waits until the new width has been applied before any geometry is read.
        QTRY_COMPARE(qv->width(), width);
        QVERIFY(qv->minimumSizeHint().width() <= 1366);

        // Indexed like the panels. Entry 0 is the hidden panel, which takes no width.
        const int widths[] = {0, 68, 98, 38, 118, 68, 158, 68, 118, 68, 298, 68, 998};
        // Texts for panels 1 to 11; entry 0 is skipped by the loop. Panel 12 is checked only by
        // its prefix, because its text goes on past the hotline caption.
        const QStringList fixed{"", "操作员工：", Admin, "编号：", AdminId, "公司名称：", QString::fromUtf8(settings::CompanyName),
                                "公司电话：", QString::fromUtf8(settings::CompanyPhone), "公司地址：",
                                QString::fromUtf8(settings::CompanyAddress), "系统提示："};
        for (int i = 1; i < fixed.size(); ++i)
            QCOMPARE(qv->panelText(i), fixed.at(i));
        QVERIFY(qv->panelText(12).startsWith(QStringLiteral("欢迎使用祁蔚系列产品，服务热线：")));

        // The panel row is found as a child of the status bar named "StatusBar1".
        StatusPanels *panels = qv->findChild<QStatusBar *>(QStringLiteral("StatusBar1"))->findChild<StatusPanels *>();
        QCOMPARE(panels->count(), 13);
        QVERIFY(!panels->panel(0)->isVisible()); // "权限" stays hidden
        // Starting at -1 lets panel 1 sit at x = 0. Each later panel must start strictly right of
        // the one before it, which proves their order.
        int left = -1;
        for (int i = 1; i < 13; ++i) {
            QLabel *panel = panels->panel(i);
            // The panel's rectangle in the main window's coordinates, so it can be tested against
            // qv->rect().
            const QRect inWindow(panel->mapTo(qv, QPoint(0, 0)), panel->size());
            QVERIFY2(inWindow.left() > left, qPrintable(QString::number(i)));
            QVERIFY2(qv->rect().contains(inWindow), qPrintable(QString::number(i)));
            left = inWindow.left();
            if (asDesigned)
                QCOMPARE(panel->width(), widths[i]);
            else
                QVERIFY(panel->width() <= widths[i]);
            // Panels designed at 68 pixels or less hold the short captions, which must never be
            // cut.
            if (widths[i] <= 68) // the captions stay whole on a small screen
                QCOMPARE(panels->panel(i)->shownText(), panels->panel(i)->text());
        }
        // Short of room the panels first give up what their texts leave empty: at 1366 pixels
        // every text, the system hint too, is whole.
        if (width >= 1366)
            for (int i = 1; i < 13; ++i)
                QCOMPARE(panels->panel(i)->shownText(), panels->panel(i)->text());
        // The option boxes and the bottom bar's buttons are on screen.
        for (QCheckBox *box : {qv->CheckBox1(), qv->CheckBox2(), qv->CheckBox3(), qv->CheckBox4()})
            QVERIFY2(qv->rect().contains(QRect(box->mapTo(qv, QPoint(0, 0)), box->size())), qPrintable(box->text()));
        // Each bottom-bar button is looked up by its hint text and must lie fully inside the
        // window.
        for (const QString &hint : {"注销锁定", "关于", "系统帮助"}) {
            QToolButton *button = qv->button(hint);
            QVERIFY(qv->rect().contains(QRect(button->mapTo(qv, QPoint(0, 0)), button->size())));
        }
    }

    // Both ways of writing the version setting must give the same label text.
    void aboutVersionLine_data()
    {
        QTest::addColumn<QString>("version");
        QTest::newRow("bare version") << QStringLiteral("V2.0 (Linux)");
        QTest::newRow("setting with the lead") << QStringLiteral("版本：V2.0 (Linux)");
    }

    // "版本：" once, whichever way the version setting is written.
    void aboutVersionLine()
    {
        QFETCH(QString, version);
        TBZZX_GY about;
        about.BanBen = version;
        about.show();
        QCOMPARE(about.versionLabel()->text(), QStringLiteral("版本：V2.0 (Linux)"));
    }

    // Worked cases for sharedWidths. In "widest gives way", 566 − 68 − 98 leaves 400 for the 998
    // panel. In "two share the cap", 566 − 68 − 98 leaves 400 for the two wide panels, so each is
    // capped at 200. In "rounding goes left", 301 / 3 is 100 with 1 left over, and the extra pixel
    // goes to the first panel. With 0 available, every panel gets 0.
    void sharedPanelWidths_data()
    {
        QTest::addColumn<QList<int>>("designed");
        QTest::addColumn<int>("available");
        QTest::addColumn<QList<int>>("expected");
        QTest::newRow("room for all") << QList<int>{68, 98, 998} << 2000 << QList<int>{68, 98, 998};
        QTest::newRow("exactly") << QList<int>{68, 98, 998} << 1164 << QList<int>{68, 98, 998};
        QTest::newRow("widest gives way") << QList<int>{68, 98, 998} << 566 << QList<int>{68, 98, 400};
        QTest::newRow("two share the cap") << QList<int>{68, 298, 98, 998} << 566 << QList<int>{68, 200, 98, 200};
        QTest::newRow("rounding goes left") << QList<int>{300, 300, 300} << 301 << QList<int>{101, 100, 100};
        QTest::newRow("no room") << QList<int>{68, 98} << 0 << QList<int>{0, 0};
    }

    // The width sharing is a static function, so it is tested on plain numbers without any window.
    void sharedPanelWidths()
    {
        QFETCH(QList<int>, designed);
        QFETCH(int, available);
        QFETCH(QList<int>, expected);
        QCOMPARE(StatusPanels::sharedWidths(designed, available), expected);
    }

    // A row 200 pixels wide cannot fit the 998-pixel panel. The short caption stays whole, the
    // long panel shows a text ending in an ellipsis (U+2026), and text() still returns the full
    // string.
    void cutPanelShowsAllInItsToolTip()
    {
        StatusPanels row({{QStringLiteral("系统提示："), 68}, {QStringLiteral("欢迎使用祁蔚系列产品，服务热线：400-000-0000"), 998}});
        row.resize(200, 20);
        row.show();
        // Waits for the layout to run after show() before the widths are read.
        QTRY_VERIFY(row.panel(1)->width() < 998);
        QCOMPARE(row.panel(0)->shownText(), QStringLiteral("系统提示："));
        QVERIFY(row.panel(1)->shownText().endsWith(QChar(0x2026)));
        QCOMPARE(row.panel(1)->text(), QStringLiteral("欢迎使用祁蔚系列产品，服务热线：400-000-0000"));
    }

    // Each row gives the four stored values, the expected box states, whether CheckBox4 is
    // enabled, and the four stored values after the start. A null entry in stored leaves that key
    // out of the file.
    void storedOptions_data()
    {
        QTest::addColumn<QStringList>("stored");
        QTest::addColumn<QList<bool>>("boxes");
        QTest::addColumn<bool>("popupEnabled");
        QTest::addColumn<QStringList>("afterwards");

        // Only these exact spellings are written back; other spellings, as in "lower case", are
        // not read as on.
        const QString T = QStringLiteral("True"), F = QStringLiteral("False");
        QTest::newRow("as shipped") << QStringList{T, F, T, F} << QList<bool>{true, false, true, false} << true
                                    << QStringList{T, F, T, F};
        QTest::newRow("all on") << QStringList{T, T, T, T} << QList<bool>{true, true, true, true} << true
                                << QStringList{T, T, T, T};
        // Only "True" is on; a box that changes writes its key back, one that stays does not.
        QTest::newRow("lower case") << QStringList{"true", "true", "TRUE", "true"} << QList<bool>{false, false, false, false}
                                    << false << QStringList{F, "true", F, "true"};
        // LDJianShi off disables CheckBox4, yet CheckBox4 stays checked as stored.
        QTest::newRow("monitoring off keeps the pop-up state")
            << QStringList{T, F, F, T} << QList<bool>{true, false, false, true} << false << QStringList{T, F, F, T};
        // With no keys at all, every box is off; XTTiShi and LDJianShi are written as "False" and
        // the other two keys stay unset.
        QTest::newRow("keys missing") << QStringList{QString(), QString(), QString(), QString()}
                                      << QList<bool>{false, false, false, false} << false
                                      << QStringList{F, QString(), F, QString()};
    }
    void storedOptions()
    {
        QFETCH(QStringList, stored);
        QFETCH(QList<bool>, boxes);
        QFETCH(bool, popupEnabled);
        QFETCH(QStringList, afterwards);
        // Replaces the settings file as a whole. Besides the options it writes a DataIP section
        // with the test server's host and port, so the client can still reach the server.
        m_folder->write(Ini, options(stored) + "[DataIP]\nHostNane=" + m_server->host().toUtf8() + "\nPort="
                                 + m_server->portText().toUtf8() + "\n");
        startAndLogin();
        TQV *qv = m_shell->QV();
        QVERIFY(m_prompter->shown().isEmpty());
        const QList<bool> states{qv->CheckBox1()->isChecked(), qv->CheckBox2()->isChecked(),
                                 qv->CheckBox3()->isChecked(), qv->CheckBox4()->isChecked()};
        QCOMPARE(states, boxes);
        // In every data row, CheckBox4 is enabled exactly when the expected third box state is on.
        QCOMPARE(qv->CheckBox4()->isEnabled(), popupEnabled);
        // The reminder timer runs exactly when CheckBox2 (SWTiXing) is on.
        QCOMPARE(qv->Timer1()->isActive(), boxes.at(1));
        // The reminder polls once a second and asks for every second since its last poll.
        QCOMPARE(qv->Timer1()->interval(), 1000);
        const QStringList keys{"XTTiShi", "SWTiXing", "LDJianShi", "LDDanPing"};
        // Reads each key back from the file after the start to see which ones the start rewrote.
        for (int i = 0; i < 4; ++i)
            QCOMPARE(m_folder->iniValue(Ini, QStringLiteral("XTPeiZhi"), keys.at(i)), afterwards.at(i));
    }

    // With the settings file gone, the start shows two warnings in this order under the caption
    // "您好". It then goes on with built-in box states and leaves the file absent.
    void missingSettingsFile()
    {
        m_folder->remove(Ini);
        startAndLogin();
        TQV *qv = m_shell->QV();
        QCOMPARE(m_prompter->texts(), (QStringList{QStringLiteral("系统加载失败，问题#002"), Missing}));
        QCOMPARE(m_prompter->last().caption, QStringLiteral("您好"));
        QCOMPARE(m_prompter->last().icon, Prompter::Warning);
        QCOMPARE(qv->panelText(4), AdminId);
        QVERIFY(qv->CheckBox1()->isChecked());
        QVERIFY(!qv->CheckBox2()->isChecked());
        QVERIFY(qv->CheckBox3()->isChecked());
        QVERIFY(!qv->CheckBox4()->isChecked());
        QVERIFY(!qv->CheckBox4()->isEnabled());
        QVERIFY(!qv->Timer1()->isActive());
        // The start does not recreate the missing file.
        QVERIFY(!m_folder->exists(Ini));
    }

    // The callback runs before the login is entered. It records whether by then exactly the
    // missing-file message had been shown, so the message is proven to come before the login and
    // no other prompt follows it.
    void missingWorkIdFileIsShownBeforeTheLogin()
    {
        m_folder->remove(QStringLiteral("QVWORKSID.ini"));
        bool messageBeforeLogin = false;
        startAndLogin(Admin, [&] { messageBeforeLogin = m_prompter->texts() == QStringList{Missing}; });
        QVERIFY(messageBeforeLogin);
        QCOMPARE(m_prompter->texts(), QStringList{Missing});
        QCOMPARE(m_shell->QV()->panelText(4), AdminId);
        QVERIFY(!m_folder->exists(QStringLiteral("QVWORKSID.ini")));
    }

    // Runs the same click sequence with and without the settings file on disk.
    void optionClicks_data()
    {
        QTest::addColumn<bool>("iniPresent");
        QTest::newRow("settings file") << true;
        QTest::newRow("no settings file") << false;
    }
    // Starting from the stored options, CheckBox2 goes on and off again, CheckBox3 goes off and on
    // (CheckBox4 is disabled in between), CheckBox1 goes off and CheckBox4 goes off. The file must
    // end with XTTiShi False, SWTiXing False, LDJianShi True and LDDanPing False.
    void optionClicks()
    {
        QFETCH(bool, iniPresent);
        startAndLogin();
        // The file is removed only after the start, so the start reads it and only the writes made
        // by the clicks find it gone.
        if (!iniPresent)
            m_folder->remove(Ini);
        TQV *qv = m_shell->QV();

        qv->CheckBox2()->click();
        QVERIFY(qv->Timer1()->isActive());
        qv->CheckBox3()->click();
        QVERIFY(!qv->CheckBox4()->isEnabled());
        qv->CheckBox1()->click();
        qv->CheckBox2()->click();
        QVERIFY(!qv->Timer1()->isActive());
        qv->CheckBox3()->click();
        QVERIFY(qv->CheckBox4()->isEnabled());
        // The shipped settings have the caller pop-up on: a click turns it off.
        qv->CheckBox4()->click();
        QVERIFY(!qv->CheckBox4()->isChecked());

        if (iniPresent) {
            QCOMPARE(m_folder->iniValue(Ini, "XTPeiZhi", "XTTiShi"), QStringLiteral("False"));
            QCOMPARE(m_folder->iniValue(Ini, "XTPeiZhi", "SWTiXing"), QStringLiteral("False"));
            QCOMPARE(m_folder->iniValue(Ini, "XTPeiZhi", "LDJianShi"), QStringLiteral("True"));
            QCOMPARE(m_folder->iniValue(Ini, "XTPeiZhi", "LDDanPing"), QStringLiteral("False"));
        } else {
            // The clicks do not create the file, and none of them shows a prompt.
            QVERIFY(!m_folder->exists(Ini));
        }
        QVERIFY(m_prompter->shown().isEmpty());
    }

    // Only the shell is made, because this test drives the login dialog itself. Clicking its quit
    // button must end the program exactly once and leave no modal window behind.
    void abandonedLoginEndsTheProgram()
    {
        makeShell();
        // Installed before start(), because the login dialog is modal and start() does not return
        // while it is open.
        test::onNextModal([](QWidget *modal) { qobject_cast<TXTMK_XTDL *>(modal)->quitButton()->click(); });
        m_shell->start();
        QTRY_COMPARE(m_ended, 1);
        QTRY_VERIFY(!QApplication::activeModalWidget());
        // The options were never applied and the operator is unknown.
        QVERIFY(m_shell->QV()->panelText(4).isEmpty());
    }

    // Replaces the factory for KHZL_KHZLGL with one that counts its calls. A second click on
    // "客户中心" must reuse the open window. Only after the sub-window is closed and its widget
    // destroyed does a click build a new one.
    void workingWindowKeepsOneInstance()
    {
        startAndLogin();
        TQV *qv = m_shell->QV();
        int made = 0;
        qv->windows().registerWindow(TQV::KHZL_KHZLGL, [&made] {
            ++made;
            return new Window;
        });
        qv->button(QStringLiteral("客户中心"))->click();
        qv->button(QStringLiteral("客户中心"))->click();
        QCOMPARE(made, 1);
        QCOMPARE(qv->mdiArea()->subWindowList().size(), 1);
        auto *window = dynamic_cast<Window *>(qv->windows().window(TQV::KHZL_KHZLGL));
        QVERIFY(window);
        // The shell fills the new window with the logged-in operator's id, the server's host and
        // port, and the version value "Acc".
        QCOMPARE(window->Var_CaoZuoYuanID, AdminId);
        QCOMPARE(window->IP, m_server->host());
        QCOMPARE(window->Port, m_server->portText());
        QCOMPARE(window->Var_BanBen, QStringLiteral("Acc"));

        // A guarded pointer turns null once the widget is deleted, which is how the test sees that
        // closing the sub-window destroyed it.
        QPointer<QWidget> first = window;
        qv->mdiArea()->subWindowList().first()->close();
        QTRY_VERIFY(!first);
        qv->button(QStringLiteral("客户中心"))->click();
        QCOMPARE(made, 2);
        QVERIFY(m_prompter->shown().isEmpty());
    }

    // The factory throws a LinkError. The shell catches it, shows its text as a critical prompt,
    // adds no sub-window and keeps running.
    void failingWindowShowsTheErrorAndGoesOn()
    {
        startAndLogin();
        TQV *qv = m_shell->QV();
        qv->windows().registerWindow(TQV::KHZL_KHZLGL, []() -> QWidget * {
            throw LinkError(QStringLiteral("The data server closed the connection"));
        });
        qv->button(QStringLiteral("客户中心"))->click();
        QCOMPARE(m_prompter->last().text, QStringLiteral("数据服务器关闭了连接")); // in words
        QCOMPARE(m_prompter->last().icon, Prompter::Critical);
        QVERIFY(qv->mdiArea()->subWindowList().isEmpty());
    }

    // Needs no login. The system menu has one entry whose submenu lists the two template settings.
    // Triggering the second entry twice builds its window only once, through the same window
    // registry the buttons use.
    void systemMenu()
    {
        makeShell();
        QMenu *menu = m_shell->QV()->systemMenu();
        QCOMPARE(menu->actions().size(), 1);
        QCOMPARE(menu->actions().first()->text(), QStringLiteral("打印模板配置"));
        QMenu *templates = menu->actions().first()->menu();
        QVERIFY(templates);
        QStringList items;
        for (QAction *action : templates->actions())
            items << action->text();
        QCOMPARE(items, (QStringList{"普通单打印模板设置", "三联单打印模板配置"}));
        int made = 0;
        m_shell->QV()->windows().registerWindow(TQV::DYPZ_SLDDYSZ, [&made] {
            ++made;
            return new Window;
        });
        templates->actions().at(1)->trigger();
        templates->actions().at(1)->trigger();
        QCOMPARE(made, 1);
    }

    // Opens a working window first, so the test can check that a new login reaches windows that
    // are already open.
    void lockAndLoginAsAnotherOperator()
    {
        startAndLogin();
        TQV *qv = m_shell->QV();
        qv->windows().registerWindow(TQV::KHZL_KHZLGL, [] { return new Window; });
        qv->button(QStringLiteral("客户中心"))->click();
        auto *window = dynamic_cast<Window *>(qv->windows().window(TQV::KHZL_KHZLGL));
        const int rowsBefore = test::logRows(*m_server).size();

        // Locking reopens the login dialog with an empty password field. The handler logs in as
        // operator 1003.
        bool passwordEmptied = false;
        test::onNextModal([&](QWidget *modal) {
            auto *dialog = qobject_cast<TXTMK_XTDL *>(modal);
            passwordEmptied = dialog->passwordEdit()->text().isEmpty();
            dialog->nameEdit()->setText(QStringLiteral("李建国"));
            dialog->passwordEdit()->setText(test::OperatorPassword);
            dialog->loginButton()->click();
        });
        qv->button(QStringLiteral("注销锁定"))->click();
        QVERIFY(passwordEmptied);
        QCOMPARE(m_ended, 0);
        QCOMPARE(qv->panelText(4), QStringLiteral("1003"));
        QCOMPARE(qv->panelText(2), QStringLiteral("李建国"));
        QCOMPARE(qv->loginContext().CaoZuoYuanID, QStringLiteral("1003"));
        // The window opened before the lock now carries the new operator's id.
        QCOMPARE(window->Var_CaoZuoYuanID, QStringLiteral("1003"));
        // The new login adds one row to the server log, credited to the new operator.
        QCOMPARE(test::logRows(*m_server).size(), rowsBefore + 1);
        QCOMPARE(test::logRows(*m_server).last().first(), QStringLiteral("1003"));

        // Leaving the dialog otherwise ends the program.
        test::onNextModal([](QWidget *modal) { qobject_cast<TXTMK_XTDL *>(modal)->reject(); });
        qv->button(QStringLiteral("注销锁定"))->click();
        QCOMPARE(m_ended, 1);
    }

    // Inside the dialog, "备份退出" only shows a prompt, because no backup folder is set, and the
    // dialog stays open. "放弃退出" then closes the dialog, and the main window stays shown. Only
    // "直接退出" hides the main window and emits closed.
    void exitDialog()
    {
        startAndLogin();
        TQV *qv = m_shell->QV();
        // Counts emissions of TQV::closed, which must happen only on "直接退出".
        QSignalSpy closed(qv, &TQV::closed);
        QString question;
        // Copied out of the handler so the flags can be checked after the dialog is gone.
        Qt::WindowFlags dialogFlags;
        test::onNextModal([&](QWidget *modal) {
            auto *dialog = qobject_cast<TFXTMK_XTTC *>(modal);
            question = dialog->windowTitle() + QLatin1Char('|') + dialog->question();
            dialogFlags = dialog->windowFlags();
            QCOMPARE(dialog->clientArea()->size(), QSize(303, 102));
            QVERIFY(!dialog->windowFlags().testFlag(Qt::WindowCloseButtonHint));
            dialog->button(QStringLiteral("备份退出"))->click();
            dialog->button(QStringLiteral("放弃退出"))->click();
        });
        qv->button(QStringLiteral("关闭系统"))->click();
        QCOMPARE(question, QStringLiteral("您好|是否退出祁蔚客户信息管理系统"));
        // The shipped settings name no backup folder: "备份退出" says where to set one and the
        // dialog stays.
        QCOMPARE(m_prompter->texts().size(), 1);
        QVERIFY(m_prompter->last().text.startsWith(QStringLiteral("没有设置数据备份位置")));
        QVERIFY(!dialogFlags.testAnyFlags(Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint
                                          | Qt::WindowCloseButtonHint | Qt::WindowSystemMenuHint));
        QVERIFY(qv->isVisible());
        QCOMPARE(closed.size(), 0);

        // A new handler for the second opening of the exit dialog.
        test::onNextModal([](QWidget *modal) {
            qobject_cast<TFXTMK_XTTC *>(modal)->button(QStringLiteral("直接退出"))->click();
        });
        qv->button(QStringLiteral("关闭系统"))->click();
        QVERIFY(!qv->isVisible());
        QCOMPARE(closed.size(), 1);
    }

    // At the client's end its local databases are whole: a copy of Bdata.db without its -wal
    // holds the call stored last, and no -wal or -shm is left beside it.
    void localDatabasesAreWholeAtTheEnd()
    {
        // Opens the call-records window so the database file is also held by a second user, not
        // just the main window.
        startAndLogin();
        TQV *qv = m_shell->QV();
        qv->button(QStringLiteral("通话记录"))->click(); // a window that holds the file too
        QVERIFY(qv->windows().window(TQV::DHPT_DHJL));
        // One row is inserted into the call table; exec returns the affected row count, which must
        // be 1.
        QCOMPARE(qv->Bdata.exec(QStringLiteral("INSERT INTO DHPT_KehuLaiDianXiangXi_SJB (C_LDBM, I_LDHM) VALUES (?, ?)"),
                                QVariantList{QStringLiteral("来电20261215120000_0256533810"), QStringLiteral("0256533810")}),
                 qint64(1));
        const QString bdata = qv->Bdata.path();
        // Right after the write, the database keeps a -wal file beside it.
        QVERIFY(QFile::exists(bdata + QStringLiteral("-wal")));
        test::onNextModal([](QWidget *modal) {
            qobject_cast<TFXTMK_XTTC *>(modal)->button(QStringLiteral("直接退出"))->click();
        });
        qv->button(QStringLiteral("关闭系统"))->click();
        // Destroying the shell stands in for the end of the event loop. The -wal and -shm files
        // must be gone after that.
        m_shell.reset(); // what follows the end of the event loop
        QVERIFY(!QFile::exists(bdata + QStringLiteral("-wal")));
        QVERIFY(!QFile::exists(bdata + QStringLiteral("-shm")));
        // Only the main file is copied, without any -wal, so a row found in the copy proves that
        // the insert reached the main file itself.
        QTemporaryDir copyDir;
        const QString copy = QDir(copyDir.path()).filePath(QStringLiteral("Bdata.db"));
        QVERIFY(QFile::copy(bdata, copy));
        // The copy is opened with the same password as the client's database, and the count of
        // rows for the inserted number must be 1.
        QCOMPARE(Database::open(copy, QString::fromUtf8(settings::BdataPassword))
                     .query(QStringLiteral("SELECT count(*) FROM DHPT_KehuLaiDianXiangXi_SJB WHERE I_LDHM = '0256533810'"))
                     .rows.value(0).value(0).toInt(),
                 1);
    }

    // UrlCatcher is registered for https and mailto, so clicking a link records its URL instead of
    // opening it. The handlers are removed again before any check can fail, so they cannot leak
    // into later tests.
    void aboutBox()
    {
        startAndLogin();
        test::UrlCatcher catcher;
        QDesktopServices::setUrlHandler(QStringLiteral("https"), &catcher, "open");
        QDesktopServices::setUrlHandler(QStringLiteral("mailto"), &catcher, "open");
        QStringList texts;
        test::onNextModal([&](QWidget *modal) {
            auto *about = qobject_cast<TBZZX_GY *>(modal);
            QVERIFY(about);
            // A dialog border with a close box.
            QVERIFY(about->windowFlags().testFlag(Qt::WindowCloseButtonHint));
            QVERIFY(about->windowFlags().testFlag(Qt::WindowTitleHint));
            QVERIFY(!about->windowFlags().testFlag(Qt::WindowMaximizeButtonHint));
            // Collects title, heading, version and number texts inside the handler, while the
            // dialog still exists.
            texts << about->windowTitle() << about->titleLabel()->text() << about->versionLabel()->text()
                  << about->numberLabel()->text();
            // Each of the three link labels is clicked once, and each click must record one URL,
            // in this order.
            for (QLabel *link : {about->Label8(), about->Label9(), about->Label10()})
                QTest::mouseClick(link, Qt::LeftButton);
            about->accept();
        });
        m_shell->QV()->button(QStringLiteral("关于"))->click();
        QDesktopServices::unsetUrlHandler(QStringLiteral("https"));
        QDesktopServices::unsetUrlHandler(QStringLiteral("mailto"));
        // The version text depends on the build setting, so only its single "版本：" lead is checked.
        // It is then removed so the remaining texts can be compared as one list.
        QCOMPARE(texts.value(2).count(QStringLiteral("版本：")), 1);
        QVERIFY(texts.value(2).startsWith(QStringLiteral("版本：")));
        texts.removeAt(2);
        QCOMPARE(texts, (QStringList{"关于", "祁蔚客户信息管理系统",
                                     QStringLiteral("编号：") + QString::fromUtf8(settings::ProductNumber)}));
        QCOMPARE(catcher.urls, (QList<QUrl>{QUrl(QString::fromUtf8(settings::SupplierWebsite)),
                                            QUrl(QString::fromUtf8(settings::SupplierMail)),
                                            QUrl(QString::fromUtf8(settings::SupplierChat))}));
        QVERIFY(m_prompter->shown().isEmpty());
    }

    // Needs no login. The three link buttons on the bottom bar must open the same three URLs as
    // the about box, in the same order.
    void bottomBarLinks()
    {
        makeShell();
        test::UrlCatcher catcher;
        QDesktopServices::setUrlHandler(QStringLiteral("https"), &catcher, "open");
        QDesktopServices::setUrlHandler(QStringLiteral("mailto"), &catcher, "open");
        for (const char *hint : {"公司网站", "写信给我们", "在线联系"})
            m_shell->QV()->button(QString::fromUtf8(hint))->click();
        QDesktopServices::unsetUrlHandler(QStringLiteral("https"));
        QDesktopServices::unsetUrlHandler(QStringLiteral("mailto"));
        QCOMPARE(catcher.urls, (QList<QUrl>{QUrl(QString::fromUtf8(settings::SupplierWebsite)),
                                            QUrl(QString::fromUtf8(settings::SupplierMail)),
                                            QUrl(QString::fromUtf8(settings::SupplierChat))}));
        QVERIFY(m_prompter->shown().isEmpty());
    }

    // Points the plugin folder at the test plugins. After each call, plugin-call.txt holds the
    // arguments the plugin received, one per line.
    void quickAffairEntryCallsTheAffairCard()
    {
        setPluginFolder(QStringLiteral(QV_SHELL_TEST_PLUGIN_DIR));
        startAndLogin();
        TQV *qv = m_shell->QV();
        // DLLFanHui is set to a non-default value before the call; the call must reset it to "0".
        m_folder->setIniValue(Ini, "QVKJ_xtgsbl", "DLLFanHui", "KHZLXZ");
        qv->button(QStringLiteral("事务速记"))->click();
        // Arguments in order: version, port, host, operator id, affair token, "1", the caption
        // "公司事务", and two empty selection fields.
        QCOMPARE(QString::fromUtf8(m_folder->read(QStringLiteral("plugin-call.txt"))).split(QLatin1Char('\n')),
                 (QStringList{"Acc", m_server->portText(), m_server->host(), AdminId,
                              QString::fromUtf8(settings::TokenAffairInfo), "1", "公司事务", "", ""}));
        QCOMPARE(m_folder->iniValue(Ini, "QVKJ_xtgsbl", "DLLFanHui"), QStringLiteral("0"));

        // Once a selected affair and a selected call record are set, they fill the last two
        // arguments (indexes 7 and 8).
        qv->LDDP_XuanZeShiWu = QStringLiteral("GS20260101080000");
        qv->DHJL_XuanZeJiLu = QStringLiteral("17");
        qv->button(QStringLiteral("事务速记"))->click();
        const QStringList args = QString::fromUtf8(m_folder->read(QStringLiteral("plugin-call.txt"))).split(QLatin1Char('\n'));
        QCOMPARE(args.mid(7), (QStringList{"GS20260101080000", "17"}));
        QVERIFY(m_prompter->shown().isEmpty());
    }

    // The SMS call passes an empty token and "0" where the affair call passes its token and "1".
    void onlineSmsCallsWebsms()
    {
        setPluginFolder(QStringLiteral(QV_SHELL_TEST_PLUGIN_DIR));
        startAndLogin();
        m_folder->setIniValue(Ini, "QVKJ_xtgsbl", "DLLFanHui", "KHZLXZ");
        m_shell->QV()->button(QStringLiteral("在线短信"))->click();
        QCOMPARE(QString::fromUtf8(m_folder->read(QStringLiteral("plugin-call.txt"))).split(QLatin1Char('\n')),
                 (QStringList{"Acc", m_server->portText(), m_server->host(), AdminId, "", "0", "在线短信发送", "", ""}));
        // This call leaves the return flag alone.
        QCOMPARE(m_folder->iniValue(Ini, "QVKJ_xtgsbl", "DLLFanHui"), QStringLiteral("KHZLXZ"));
    }

    // An empty temporary folder has no plugin, so the click shows the #004 prompt and nothing
    // else.
    void missingPluginIsReported()
    {
        QTemporaryDir empty;
        setPluginFolder(empty.path());
        startAndLogin();
        m_shell->QV()->button(QStringLiteral("事务速记"))->click();
        QCOMPARE(m_prompter->texts(), QStringList{QStringLiteral("系统文件不存在，问题#004")});
    }

private:
    // Builds the shell and sets the program folder of the login dialog's work to the test server's
    // folder.
    void makeShell()
    {
        m_shell = std::make_unique<ClientShell>();
        m_shell->XTMK_XTDL()->work().setProgramDir(m_server->dir());
    }

    // Starts the client and logs in at its first show.
    void startAndLogin(const QString &name = Admin, std::function<void()> beforeLogin = {})
    {
        makeShell();
        test::startAndLogIn(*m_shell, *m_server, name, beforeLogin);
    }

    // Created once for the whole run; every other member is rebuilt for each test function.
    std::unique_ptr<test::TestServer> m_server;
    std::unique_ptr<ScriptedPrompter> m_prompter;
    std::unique_ptr<test::ClientFolder> m_folder;
    std::unique_ptr<ClientShell> m_shell;
    // Counts program ends, through the action that init() installs.
    int m_ended = 0;
};

// QTEST_MAIN supplies main() and the application object. The .moc include after it is needed
// because the Q_OBJECT class is declared in this .cpp file.
QTEST_MAIN(TestMainWindow)
#include "tst_mainwindow.moc"

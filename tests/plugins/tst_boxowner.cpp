// Boxes belong to the window that raised them: each stay-on-top plug-in window (loaded from the
// ready folder by the real caller, against the real data server) and the reminder pop-up raise
// their own box by a button, and the real box is shown for it: owned by that window, modal, above
// it, centred on it. The Prompter's other rules (no owner at start-up, captions) with real boxes.

#include "tests/customers/CustomerFixture.h"

#include "client/shell/TXTGN_XTTX.h"
#include "common/widgets/Prompter.h"
#include "qvsettings.h"

#include <QAbstractButton>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QWindow>

using namespace qv;
using namespace qv::test;

namespace {

// What a real box looked like while it was up.
struct BoxSeen {
    QString text;
    bool exposed = false;       // shown on the screen
    bool ownedByRaiser = false; // its owner and transient parent are the raising window
    bool topMost = false;       // the modal window, above every window that stays on top
    QPoint offset;              // its centre minus the owner's centre
};

// Answers from the script like ScriptedPrompter, but first shows the real box of the message
// (without its modal loop) and looks at it.
class RealBoxPrompter : public ScriptedPrompter {
public:
    QPointer<QWidget> raiser;
    QVector<BoxSeen> boxes;

    Prompter::Button message(QWidget *owner, const Prompter::Message &m, Prompter::Button def) override
    {
        std::unique_ptr<QMessageBox> box(Prompter::makeBox(m, def));
        box->show();
        BoxSeen seen;
        seen.exposed = QTest::qWaitForWindowExposed(box.get());
        seen.text = own(m.text);
        seen.ownedByRaiser = raiser && owner == raiser && box->parentWidget() == raiser
                             && box->windowHandle()->transientParent() == raiser->windowHandle();
        bool aboveAll = true;
        for (QWidget *w : QApplication::topLevelWidgets())
            if (w != box.get() && w->isVisible() && w->windowFlags().testFlag(Qt::WindowStaysOnTopHint))
                aboveAll = aboveAll && box->windowFlags().testFlag(Qt::WindowStaysOnTopHint);
        seen.topMost = aboveAll && QApplication::activeModalWidget() == box.get() && box->isVisible();
        if (raiser)
            seen.offset = box->frameGeometry().center() - raiser->frameGeometry().center();
        boxes << seen;
        box->hide();
        return ScriptedPrompter::message(owner, m, def);
    }
};

QAbstractButton *buttonOf(QWidget *window, const QString &nameOrText)
{
    for (QAbstractButton *b : window->findChildren<QAbstractButton *>())
        if (b->objectName() == nameOrText || b->text() == nameOrText)
            return b;
    return nullptr;
}

} // namespace

class tst_BoxOwner : public PluginTestCase {
    Q_OBJECT

private slots:
    void initTestCase() { startServer(TestServer::Options{true, QString()}); }

    void cleanup() { plugin::setWindowObserver({}); }

    void cleanupTestCase() { stopServer(); }

    void boxesOfStayOnTopWindows_data()
    {
        QTest::addColumn<QString>("library");
        QTest::addColumn<QString>("gongNeng");
        QTest::addColumn<QString>("button");
        QTest::addColumn<QString>("text");
        QTest::newRow("customer card") << "custcard" << "1" << "BtnQueDing" << "请选择客户类别";
        QTest::newRow("contact card") << "contacts" << "1" << "BtnQueDing" << "姓名不能为空";
        QTest::newRow("customer picker") << "custpick" << "0" << "BtnChaXun" << "请输入要查询的信息";
        QTest::newRow("affair card") << "affairinfo" << "1" << "Btn_QD" << "请输入事务名称";
        QTest::newRow("dial pad") << "dialpad" << "0" << "拨号" << "电话不能为空";
        QTest::newRow("custextra") << "custextra" << "1" << "BtnBaoCun" << "没有指定客户，不能添加自定信息";
        QTest::newRow("online SMS") << "websms" << "0" << "BtnFaSong" << "本机没有连接短信网关，不能在线发送短信";
    }

    void boxesOfStayOnTopWindows()
    {
        QFETCH(QString, library);
        QFETCH(QString, gongNeng);
        QFETCH(QString, button);
        QFETCH(QString, text);
        const QMap<QString, std::pair<PluginTarget, const char *>> targets{
            {"custcard", {Plugins::CustCard, settings::TokenCustCard}},
            {"contacts", {Plugins::Contacts, settings::TokenContacts}},
            {"custpick", {Plugins::CustPick, settings::TokenCustPick}},
            {"affairinfo", {Plugins::AffairInfo, settings::TokenAffairInfo}},
            {"dialpad", {Plugins::DialPad, ""}},
            {"custextra", {Plugins::CustExtra, settings::TokenCustExtra}},
            {"websms", {Plugins::WebSms, ""}},
        };
        RealBoxPrompter prompter;
        bool stayedOnTop = false;
        bool clicked = false;
        driveWindows([&](PluginWindow *w) {
            prompter.raiser = w;
            stayedOnTop = w->windowFlags().testFlag(Qt::WindowStaysOnTopHint);
            if (QAbstractButton *b = buttonOf(w, button)) {
                clicked = true;
                b->click();
            }
        });
        PluginArgs args = callArgs(QStringLiteral("0001"), QString::fromLatin1(targets.value(library).second));
        args.GongNeng = gongNeng;
        callPlugin(targets.value(library).first, args);
        QVERIFY(stayedOnTop);
        QVERIFY(clicked);
        QVERIFY(!prompter.boxes.isEmpty());
        const BoxSeen &box = prompter.boxes.first();
        QCOMPARE(box.text, text);
        QVERIFY(box.exposed);
        QVERIFY(box.ownedByRaiser);
        QVERIFY(box.topMost);
        QVERIFY2(qAbs(box.offset.x()) <= 2 && qAbs(box.offset.y()) <= 2,
                 qPrintable(QStringLiteral("%1,%2").arg(box.offset.x()).arg(box.offset.y())));
    }

    // The reminder pop-up stays on top without being modal: its box still goes above it.
    void boxOfTheReminderPopUp()
    {
        RealBoxPrompter prompter;
        TXTGN_XTTX popup;
        popup.LeiBie = TXTGN_XTTX::AffairKind;
        popup.show();
        QVERIFY(QTest::qWaitForWindowExposed(&popup));
        prompter.raiser = &popup;
        popup.SpeedButton1()->click(); // no affair to open
        QCOMPARE(prompter.boxes.size(), 1);
        QCOMPARE(prompter.boxes.first().text, TXTGN_XTTX::NoAffairText);
        QVERIFY(prompter.boxes.first().ownedByRaiser);
        QVERIFY(prompter.boxes.first().topMost);
    }

    // A box raised with no parent while an ordinary window is active belongs to that window; one
    // raised before any window is shown (or for a window not shown yet) sits in the screen's middle.
    void ownerlessBoxes()
    {
        QWidget window;
        window.setGeometry(40, 40, 500, 400);
        QWidget notShown;
        QCOMPARE(Prompter::ownerFor(&notShown), nullptr);
        QCOMPARE(Prompter::ownerFor(nullptr), nullptr);

        std::unique_ptr<QMessageBox> startUp(
            Prompter::makeBox(Prompter::Message{QStringLiteral("配置文件不全或不存在"), QStringLiteral("您好"),
                                                Prompter::Warning, QMessageBox::Ok, Prompter::ownerFor(&notShown)},
                              QMessageBox::Ok));
        startUp->show();
        QVERIFY(QTest::qWaitForWindowExposed(startUp.get()));
        const QPoint off = startUp->frameGeometry().center() - startUp->screen()->availableGeometry().center();
        QVERIFY2(qAbs(off.x()) <= 2 && qAbs(off.y()) <= 2, qPrintable(QStringLiteral("%1,%2").arg(off.x()).arg(off.y())));
        startUp->hide();

        window.show();
        window.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&window));
        QCOMPARE(Prompter::ownerFor(nullptr), &window);
        QCOMPARE(Prompter::ownerFor(&notShown), &window);
        auto *inner = new QLineEdit(&window);
        QCOMPARE(Prompter::ownerFor(inner), &window);
    }

    void captions_data()
    {
        QTest::addColumn<QString>("caption");
        QTest::addColumn<QString>("title");
        QTest::newRow("empty stays empty") << "" << " ";
        QTest::newRow("program name whole") << "QVWORKS" << "QVWORKS";
        QTest::newRow("long caption whole") << "您好，请谅解，系统错误提示" << "您好，请谅解，系统错误提示";
    }

    // The window manager shows an empty title as the program's name and cuts what does not fit.
    void captions()
    {
        QFETCH(QString, caption);
        QFETCH(QString, title);
        std::unique_ptr<QMessageBox> box(Prompter::makeBox(
            Prompter::Message{QStringLiteral("短"), caption, Prompter::Critical, QMessageBox::Ok, nullptr}, QMessageBox::Ok));
        box->show();
        QVERIFY(QTest::qWaitForWindowExposed(box.get()));
        QCOMPARE(box->windowTitle(), title);
        QVERIFY(box->width() >= Prompter::captionWidth(caption, box->font()));
        box->hide();

        // What the tests read back is the caption as given.
        ScriptedPrompter scripted;
        Prompter::show(QStringLiteral("短"), caption, Prompter::Warning);
        QCOMPARE(scripted.last().caption, caption);
    }
};

QTEST_MAIN(tst_BoxOwner)
#include "tst_boxowner.moc"

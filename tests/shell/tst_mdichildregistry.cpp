// Single-instance MDI children with the login values copied in.

#include "common/desktop/LoginContext.h"

#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPointer>
#include <QtTest>

using namespace qv;

namespace {

// Child is a plain widget that receives login values through LoginFields and counts each time
// those values are pushed into it.
class Child : public QWidget, public LoginFields {
public:
    // Number of loginChanged calls. Opening a window pushes once, and each later setContext or
    // show pushes again.
    int changes = 0;

protected:
    void loginChanged() override { ++changes; }
};

// Builds a login with a fixed IP and CZY_ID. Only the operator and port vary between tests, and
// the default port "211" is what opensOneInstanceWithTheValues expects to see on an opened window.
LoginContext login(const QString &op, const QString &port = QStringLiteral("211"))
{
    LoginContext c;
    c.IP = QStringLiteral("10.0.0.5");
    c.Port = port;
    c.CaoZuoYuanID = op;
    c.CZY_ID = QStringLiteral("7");
    return c;
}

} // namespace

class TestMdiChildRegistry : public QObject {
    Q_OBJECT

private slots:
    // Runs before every test function, so each test gets a fresh area, a fresh registry and m_made
    // reset to 0. The area is shown so that children report isVisible. The context is set before
    // any open, so windows are created with operator 1002.
    void init()
    {
        m_area = std::make_unique<QMdiArea>();
        m_area->resize(800, 600);
        m_area->show();
        m_registry = std::make_unique<MdiChildRegistry>(m_area.get());
        m_made = 0;
        // The factory counts its own calls in m_made. Tests use that count to tell a new window
        // from a reused one.
        m_registry->registerWindow(QStringLiteral("KHZL_KHZLGL"), [this] {
            ++m_made;
            return new Child;
        });
        m_registry->setContext(login(QStringLiteral("1002")));
    }
    void cleanup()
    {
        // The registry was built on the area's pointer, so it is destroyed first.
        m_registry.reset();
        m_area.reset();
    }

    void opensOneInstanceWithTheValues()
    {
        auto *first = dynamic_cast<Child *>(m_registry->open(QStringLiteral("KHZL_KHZLGL")));
        QVERIFY(first);
        // A second open of the same name returns the same widget. The factory stays at one call
        // and the area keeps one subwindow.
        QCOMPARE(m_registry->open(QStringLiteral("KHZL_KHZLGL")), first);
        QCOMPARE(m_made, 1);
        QCOMPARE(m_area->subWindowList().size(), 1);
        QVERIFY(first->isVisible());
        QCOMPARE(first->Var_BanBen, QStringLiteral("Acc"));
        QCOMPARE(first->IP, QStringLiteral("10.0.0.5"));
        QCOMPARE(first->Port, QStringLiteral("211"));
        QCOMPARE(first->Var_CaoZuoYuanID, QStringLiteral("1002"));
        QCOMPARE(m_registry->openWindows(), QStringList{QStringLiteral("KHZL_KHZLGL")});
    }

    void closingFreesAndTheNextUseMakesANewOne_data()
    {
        // The two rows check that the registry forgets the window whether the MDI frame is closed
        // or the child widget closes itself.
        QTest::addColumn<bool>("closeFrame");
        QTest::newRow("frame closed") << true;
        QTest::newRow("window closes itself") << false;
    }
    void closingFreesAndTheNextUseMakesANewOne()
    {
        QFETCH(bool, closeFrame);
        // QPointer turns null when its object is deleted. QTRY_VERIFY keeps the event loop running
        // until both the frame and the widget are gone.
        QPointer<QWidget> first = m_registry->open(QStringLiteral("KHZL_KHZLGL"));
        QPointer<QMdiSubWindow> frame = m_area->subWindowList().value(0);
        if (closeFrame)
            frame->close();
        else
            first->close();
        QTRY_VERIFY(!first && !frame);
        QVERIFY(!m_registry->window(QStringLiteral("KHZL_KHZLGL")));
        QVERIFY(m_area->subWindowList().isEmpty());

        // The next open after a close calls the factory again (m_made goes to 2). It also takes
        // the new context: operator 1003 and port 2211 replace 1002 and 211.
        m_registry->setContext(login(QStringLiteral("1003"), QStringLiteral("2211")));
        auto *second = dynamic_cast<Child *>(m_registry->open(QStringLiteral("KHZL_KHZLGL")));
        QVERIFY(second);
        QCOMPARE(m_made, 2);
        QCOMPARE(second->Var_CaoZuoYuanID, QStringLiteral("1003"));
        QCOMPARE(second->Port, QStringLiteral("2211"));
    }

    // Opening a window that is already open shows it in front, whether another maximised
    // window covers it or the user minimised it.
    void openingAgainBringsTheWindowToTheFront()
    {
        // This factory does not touch m_made, so m_made still counts only KHZL_KHZLGL windows.
        m_registry->registerWindow(QStringLiteral("SWGL_GSSWGL"), [] { return new Child; });
        QWidget *customers = m_registry->open(QStringLiteral("KHZL_KHZLGL"));
        QWidget *affairs = m_registry->open(QStringLiteral("SWGL_GSSWGL"));
        QCOMPARE(m_area->activeSubWindow()->widget(), affairs);

        QCOMPARE(m_registry->open(QStringLiteral("KHZL_KHZLGL")), customers);
        QCOMPARE(m_area->activeSubWindow()->widget(), customers);
        // Being on top of the stacking order shows that reopening raised the covered window, not
        // just activated it.
        QCOMPARE(m_area->subWindowList(QMdiArea::StackingOrder).last()->widget(), customers);
        QVERIFY(m_area->activeSubWindow()->isMaximized());

        // Minimising the window and activating the other one checks that reopening also restores
        // it from the minimised state.
        m_area->activeSubWindow()->showMinimized();
        m_registry->open(QStringLiteral("SWGL_GSSWGL"));
        QCOMPARE(m_registry->open(QStringLiteral("KHZL_KHZLGL")), customers);
        QCOMPARE(m_area->activeSubWindow()->widget(), customers);
        QVERIFY(!m_area->activeSubWindow()->isMinimized());
        QVERIFY(customers->isVisible());
        QCOMPARE(m_made, 1);
    }

    void openWindowsTakeNewLoginValues()
    {
        auto *child = dynamic_cast<Child *>(m_registry->open(QStringLiteral("KHZL_KHZLGL")));
        // One push on open. setContext then pushes into windows already open, which raises the
        // count to 2.
        QCOMPARE(child->changes, 1);
        m_registry->setContext(login(QStringLiteral("1003")));
        QCOMPARE(child->Var_CaoZuoYuanID, QStringLiteral("1003"));
        QCOMPARE(child->changes, 2);
    }

    void unknownWindowOpensNothing()
    {
        QVERIFY(!m_registry->open(QStringLiteral("DHPT_DHJL")));
        QVERIFY(m_area->subWindowList().isEmpty());
        // show on a name that was never adopted returns null, just as open does for an
        // unregistered name.
        QVERIFY(!m_registry->show(QStringLiteral("Form1")));
    }

    void longLivedWindowsGetTheValuesAtEveryShow()
    {
        // An adopted window stays owned by the caller. Here it lives on the test's stack.
        Child screen;
        m_registry->adopt(QStringLiteral("TXPT_LDDP"), &screen);
        QCOMPARE(m_registry->show(QStringLiteral("TXPT_LDDP")), &screen);
        QVERIFY(screen.isVisible());
        QCOMPARE(screen.Var_CaoZuoYuanID, QStringLiteral("1002"));
        screen.hide();
        // Clearing the field proves the second show copies the values in again rather than leaving
        // the earlier copy.
        screen.Var_CaoZuoYuanID.clear();
        m_registry->show(QStringLiteral("TXPT_LDDP"));
        QCOMPARE(screen.Var_CaoZuoYuanID, QStringLiteral("1002"));
        QCOMPARE(screen.changes, 2);
    }

private:
    std::unique_ptr<QMdiArea> m_area;
    std::unique_ptr<MdiChildRegistry> m_registry;
    int m_made = 0;
};

QTEST_MAIN(TestMdiChildRegistry)
#include "tst_mdichildregistry.moc"

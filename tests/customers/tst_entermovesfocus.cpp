// Enter moves the focus like Tab, skips what cannot take it, and runs a field's action.

#include "common/widgets/EnterMovesFocus.h"

#include <QLineEdit>
#include <QPlainTextEdit>
#include <QVBoxLayout>
#include <QWidget>
#include <QtTest>

// Drives one EnterMovesFocus over five fields in a shown window with real key events, so that the
// focus chain and window activation both take part in what is checked.
class tst_EnterMovesFocus : public QObject {
    Q_OBJECT

private slots:
    void moves()
    {
        QWidget window;
        auto *layout = new QVBoxLayout(&window);
        auto *a = new QLineEdit(&window);
        auto *disabled = new QLineEdit(&window);
        auto *b = new QLineEdit(&window);
        auto *remark = new QPlainTextEdit(&window);
        auto *last = new QLineEdit(&window);
        for (QWidget *w : {static_cast<QWidget *>(a), static_cast<QWidget *>(disabled), static_cast<QWidget *>(b),
                           static_cast<QWidget *>(remark), static_cast<QWidget *>(last)})
            layout->addWidget(w);
        // The field is disabled after it is laid out, so it still sits between a and b in the
        // focus order; the first Return has to pass over it.
        disabled->setEnabled(false);
        int okPresses = 0;
        int logins = 0;
        // a and b are watched with no action, remark runs its action without moving, and last
        // moves first and then runs its action.
        qv::EnterMovesFocus enter;
        enter.watch({a, b});
        enter.watch(remark, [&] { ++okPresses; }, qv::EnterMovesFocus::RunOnly);
        enter.watch(last, [&] { ++logins; }, qv::EnterMovesFocus::MoveThenRun);
        window.show();
        window.activateWindow();
        // hasFocus reports true only for a widget in the active window, so the test waits for
        // activation before it sends any key.
        QVERIFY(QTest::qWaitForWindowActive(&window));

        a->setFocus();
        QTest::keyClick(a, Qt::Key_Return);
        QVERIFY(b->hasFocus()); // the disabled field is skipped
        // Key_Enter, the keypad key, is checked here as well as Key_Return.
        QTest::keyClick(b, Qt::Key_Enter);
        QVERIFY(remark->hasFocus());
        QTest::keyClick(remark, Qt::Key_Return);
        QCOMPARE(okPresses, 1);
        QVERIFY(remark->hasFocus());
        // An empty text shows that the Return was taken before the plain text edit could insert a
        // line break.
        QCOMPARE(remark->toPlainText(), QString()); // no new line typed
        last->setFocus();
        QTest::keyClick(last, Qt::Key_Return);
        QCOMPARE(logins, 1);
        // Only the leaving of last is checked; where the focus goes is not.
        QVERIFY(!last->hasFocus());
        // Other keys still reach the field.
        a->setFocus();
        // Ordinary characters still reach the line edit, so only Return and Enter are intercepted.
        QTest::keyClicks(a, "xy");
        QCOMPARE(a->text(), QStringLiteral("xy"));
    }
};

QTEST_MAIN(tst_EnterMovesFocus)
#include "tst_entermovesfocus.moc"

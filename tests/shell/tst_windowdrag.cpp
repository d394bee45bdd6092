// Dragging a borderless window by a handle: the handle and what lies on it without taking the
// mouse move the window; a button on the handle keeps its click; other parts do not drag.

#include "common/widgets/WindowDrag.h"

#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QtTest>

class TestWindowDrag : public QObject {
    Q_OBJECT

private slots:
    void dragsByTheHandleOnly_data()
    {
        // Pressed at (10, 10) of pressOn, moved and released at `to`.
        QTest::addColumn<QString>("pressOn");
        QTest::addColumn<QPoint>("to");
        QTest::addColumn<QPoint>("moved");
        QTest::newRow("handle") << "handle" << QPoint(60, 40) << QPoint(50, 30);
        QTest::newRow("label on the handle") << "label" << QPoint(60, 40) << QPoint(50, 30);
        QTest::newRow("button on the handle") << "button" << QPoint(20, 15) << QPoint();
        QTest::newRow("body") << "body" << QPoint(60, 40) << QPoint();
    }

    void dragsByTheHandleOnly()
    {
        QFETCH(QString, pressOn);
        QFETCH(QPoint, to);
        QFETCH(QPoint, moved);
        QWidget window(nullptr, Qt::Window | Qt::FramelessWindowHint);
        window.resize(300, 200);
        auto *handle = new QWidget(&window);
        handle->setGeometry(0, 0, 300, 40);
        auto *label = new QLabel(QStringLiteral("标题"), handle);
        label->setGeometry(5, 5, 100, 30);
        auto *button = new QPushButton(QStringLiteral("关闭"), handle);
        button->setGeometry(240, 5, 50, 30);
        auto *body = new QWidget(&window);
        body->setGeometry(0, 40, 300, 160);
        qv::dragWindowBy(handle, &window);
        QSignalSpy clicked(button, &QPushButton::clicked);
        window.move(100, 100);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));

        const QHash<QString, QWidget *> targets{{"handle", handle}, {"label", label}, {"button", button}, {"body", body}};
        QWidget *target = targets.value(pressOn);
        const QPoint before = window.pos();
        QTest::mousePress(target, Qt::LeftButton, {}, QPoint(10, 10));
        QTest::mouseMove(target, to);
        QTest::mouseRelease(target, Qt::LeftButton, {}, to);
        QTRY_COMPARE(window.pos(), before + moved);
        QCOMPARE(clicked.count(), pressOn == QStringLiteral("button") ? 1 : 0);
    }
};

QTEST_MAIN(TestWindowDrag)
#include "tst_windowdrag.moc"

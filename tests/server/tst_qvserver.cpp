// The QVServer program: its window's close question and minimise, and the real binary serving.

#include "common/data/ClientDataSet.h"
#include "common/widgets/Prompter.h"
#include "server/TQV.h"
#include "tests/support/TestServer.h"

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QDir>
#include <QProcess>
#include <QRegularExpression>
#include <QScreen>
#include <QSystemTrayIcon>
#include <QTemporaryDir>
#include <QtTest>

using namespace qv;

class tst_QVServer : public QObject {
    Q_OBJECT

private slots:
    void closeAsksAndNoKeepsServing()
    {
        ScriptedPrompter prompter;
        server::TQV window;
        window.show();
        prompter.answer(QMessageBox::No);
        window.close();
        QVERIFY(window.isVisible());
        QCOMPARE(prompter.shown().size(), 1);
        QCOMPARE(prompter.last().text, QStringLiteral("是否关闭当前服务器，注意：关闭后系统将不能正常运行"));
        QCOMPARE(prompter.last().caption, QStringLiteral("您好"));
        QCOMPARE(prompter.last().icon, Prompter::Question);
        QCOMPARE(prompter.last().buttons, QMessageBox::Yes | QMessageBox::No);

        prompter.answer(QMessageBox::Yes);
        window.close();
        QVERIFY(!window.isVisible());
    }

    void minimiseWithoutTrayKeepsWindowReachable()
    {
        if (QSystemTrayIcon::isSystemTrayAvailable())
            QSKIP("this desktop has a tray");
        server::TQV window;
        window.show();
        window.showMinimized();
        QCoreApplication::processEvents();
        QVERIFY(!window.isInTray());
        QVERIFY(!window.isHidden());
    }

    void windowIsCentredWhenShown()
    {
        server::TQV window;
        QCOMPARE(window.windowTitle(), QStringLiteral("QVServer"));
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        const QPoint offset = window.frameGeometry().center() - window.screen()->availableGeometry().center();
        QVERIFY2(offset.manhattanLength() <= 2, qPrintable(QStringLiteral("%1,%2").arg(offset.x()).arg(offset.y())));
    }

    void trayMenuOffersExit()
    {
        server::TQV window;
        const auto actions = window.trayMenu()->actions();
        QCOMPARE(actions.size(), 1);
        QCOMPARE(actions.first()->text(), QStringLiteral("退出"));
    }

    void programServesOnTheConfiguredPort_data()
    {
        QTest::addColumn<bool>("desktop");
        QTest::newRow("with a screen") << true;
        // A machine without a desktop: no DISPLAY, no Wayland, no platform chosen.
        QTest::newRow("no desktop") << false;
    }

    void programServesOnTheConfiguredPort()
    {
        QFETCH(bool, desktop);
        // The real program in a ready folder of its own, with a database made by qvsetup.
        QTemporaryDir dir;
        for (const QString &file : {QStringLiteral("QVServer"), QStringLiteral("libqvdata.so"), QStringLiteral("libqvrules.so"), QStringLiteral("libqvwidgets.so")})
            QVERIFY(QFile::copy(QDir(test::distDir()).filePath(file), QDir(dir.path()).filePath(file)));
        QFile::setPermissions(QDir(dir.path()).filePath(QStringLiteral("QVServer")),
                              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        QCOMPARE(test::runTool(QStringLiteral("qvsetup"), {dir.path(), QStringLiteral("--password"), QStringLiteral("pw")}), 0);

        QProcess process;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QV_SERVER_PORT"), QStringLiteral("0"));
        if (desktop) {
            env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        } else {
            for (const char *name : {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY"})
                env.remove(QString::fromLatin1(name));
        }
        process.setProcessEnvironment(env);
        process.start(QDir(dir.path()).filePath(QStringLiteral("QVServer")), {});
        QVERIFY(process.waitForStarted());
        QString port;
        QDeadlineTimer deadline(20000);
        while (port.isEmpty() && !deadline.hasExpired() && process.waitForReadyRead(int(deadline.remainingTime()))) {
            const QRegularExpressionMatch m =
                QRegularExpression(QStringLiteral("listening on port (\\d+)")).match(QString::fromUtf8(process.readAllStandardOutput()));
            if (m.hasMatch())
                port = m.captured(1);
        }
        // Read before the check: its message is built whether or not the check fails.
        QString said = QString::fromUtf8(process.readAllStandardError());
        QVERIFY2(!port.isEmpty(), qPrintable(said));

        LinkClient link(QStringLiteral("127.0.0.1"), port);
        ClientDataSet ds(link);
        ds.open(QStringLiteral("SELECT C_XingMing FROM CZYGGL_CaoZuoYuanGong_SJB ORDER BY ID"));
        QCOMPARE(ds.recordCount(), 3);
        QCOMPARE(process.state(), QProcess::Running);
        if (!desktop) // the line follows the port's
            QTRY_VERIFY((said += QString::fromUtf8(process.readAllStandardError())).contains(QStringLiteral("没有可用的图形桌面")));
        said += QString::fromUtf8(process.readAllStandardError());
        QCOMPARE(said.contains(QStringLiteral("没有可用的图形桌面")), !desktop);
        QVERIFY2(!said.contains(QStringLiteral("display")), qPrintable(said));

        process.kill();
        process.waitForFinished();
        QVERIFY_THROWS_EXCEPTION(LinkError, ds.open(QStringLiteral("SELECT 1")));
    }
};

QTEST_MAIN(tst_QVServer)
#include "tst_qvserver.moc"

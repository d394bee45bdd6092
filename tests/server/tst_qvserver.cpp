// The QVServer program: its window's close question and minimise, and the real binary serving.

#include "common/data/ClientDataSet.h"
#include "common/widgets/Prompter.h"
#include "server/TQV.h"
#include "tests/support/TestServer.h"
#include "qvsettings.h"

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

#include <optional>

#include <signal.h>

using namespace qv;

// Each test slot builds its own window or child process, so no state carries from one slot to the
// next.
class tst_QVServer : public QObject {
    Q_OBJECT

private slots:
    void closeAsksAndNoKeepsServing()
    {
        // The prompter must exist before close() asks its question, and answer() is set before
        // each close(), so the same prompter serves both rounds.
        ScriptedPrompter prompter;
        server::TQV window;
        window.show();
        prompter.answer(QMessageBox::No);
        window.close();
        QVERIFY(window.isVisible());
        // The first close showed exactly one question; its text, caption, icon and Yes/No buttons
        // are read from the last recorded one.
        QCOMPARE(prompter.shown().size(), 1);
        QCOMPARE(prompter.last().text, QStringLiteral("是否关闭当前服务器，注意：关闭后系统将不能正常运行"));
        QCOMPARE(prompter.last().caption, QStringLiteral("您好"));
        QCOMPARE(prompter.last().icon, Prompter::Question);
        QCOMPARE(prompter.last().buttons, QMessageBox::Yes | QMessageBox::No);

        // Second round: with Yes given, close() goes through and the window is no longer visible.
        prompter.answer(QMessageBox::Yes);
        window.close();
        QVERIFY(!window.isVisible());
    }

    void minimiseWithoutTrayKeepsWindowReachable()
    {
        // With a tray available, minimising may hide the window into it, so the check below only
        // holds on a desktop without one and the test is skipped otherwise.
        if (QSystemTrayIcon::isSystemTrayAvailable())
            QSKIP("this desktop has a tray");
        server::TQV window;
        window.show();
        window.showMinimized();
        // Runs pending events so the window has reacted to the minimise before its state is
        // checked.
        QCoreApplication::processEvents();
        // Without a tray the window must neither enter tray mode nor hide, or nothing would be
        // left to bring it back.
        QVERIFY(!window.isInTray());
        QVERIFY(!window.isHidden());
    }

    void windowIsCentredWhenShown()
    {
        server::TQV window;
        QCOMPARE(window.windowTitle(), QStringLiteral("QVServer"));
        window.show();
        // Geometry is only settled once the window is exposed; measuring earlier could read a
        // position from before placement.
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        // Frame centre minus the available-area centre; e.g. centres at (961,540) and (960,540)
        // give offset (1,0), Manhattan length 1, inside the 2-pixel allowance.
        const QPoint offset = window.frameGeometry().center() - window.screen()->availableGeometry().center();
        QVERIFY2(offset.manhattanLength() <= 2, qPrintable(QStringLiteral("%1,%2").arg(offset.x()).arg(offset.y())));
    }

    void trayMenuOffersExit()
    {
        server::TQV window;
        // The tray menu exists without showing the window and must hold exactly one action, the
        // exit entry.
        const auto actions = window.trayMenu()->actions();
        QCOMPARE(actions.size(), 1);
        QCOMPARE(actions.first()->text(), QStringLiteral("退出"));
    }

    // The real program serves, and once stopped from outside, its database file alone holds
    // every acknowledged write: a copy of Adata.db without its -wal has them all.
    void programServesOnTheConfiguredPort_data()
    {
        // Each row sets whether the child gets a desktop, which signal stops it, and whether a
        // second connection holds the database file open through the stop.
        QTest::addColumn<bool>("desktop");
        QTest::addColumn<int>("stop");
        QTest::addColumn<bool>("fileOpenElsewhere");
        QTest::newRow("with a screen, SIGTERM") << true << int(SIGTERM) << false;
        // A machine without a desktop: no DISPLAY, no Wayland, no platform chosen.
        QTest::newRow("no desktop, Ctrl+C") << false << int(SIGINT) << false;
        // An administrator's sqlcipher has the file open: the -wal stays, but empty.
        QTest::newRow("another program has the file open") << false << int(SIGHUP) << true;
    }

    void programServesOnTheConfiguredPort()
    {
        QFETCH(bool, desktop);
        QFETCH(int, stop);
        QFETCH(bool, fileOpenElsewhere);
        QTemporaryDir dir;
        QProcess process;
        QString said;
        // Returns the port the child listens on, or an empty string on failure, with the child's
        // output collected in said for the failure message.
        const QString port = test::startServerProgram(dir, process, desktop, &said);
        QVERIFY2(!port.isEmpty(), qPrintable(said));

        LinkClient link(QStringLiteral("127.0.0.1"), port);
        ClientDataSet ds(link);
        // A query through the link proves the child answers; three operator rows are expected in
        // the fresh data.
        ds.open(QStringLiteral("SELECT C_XingMing FROM CZYGGL_CaoZuoYuanGong_SJB ORDER BY ID"));
        QCOMPARE(ds.recordCount(), 3);
        QCOMPARE(process.state(), QProcess::Running);
        // QTRY_VERIFY keeps appending stderr to said until the no-desktop line shows up, since it
        // can arrive after the port.
        if (!desktop) // the line follows the port's
            QTRY_VERIFY((said += QString::fromUtf8(process.readAllStandardError())).contains(QStringLiteral("没有可用的图形桌面")));
        // Drains any remaining stderr so both rows check the full output: the no-desktop line must
        // match !desktop, and nothing may mention display.
        said += QString::fromUtf8(process.readAllStandardError());
        QCOMPARE(said.contains(QStringLiteral("没有可用的图形桌面")), !desktop);
        QVERIFY2(!said.contains(QStringLiteral("display")), qPrintable(said));

        // The last write before the stop, acknowledged.
        QCOMPARE(link.exec(QStringLiteral("GOSQL"), QStringLiteral("UPDATE CZYGGL_CaoZuoYuanGong_SJB SET CTQX = ? WHERE ID = 1"),
                           QVariantList{QStringLiteral("最后一次修改")}),
                 qint64(1));
        const QString database = QDir(dir.path()).filePath(QStringLiteral("Data/Adata.db"));
        const QString key = QString::fromUtf8(settings::AdataPassword);
        // An optional lets the second connection be opened only in its row and closed at a chosen
        // moment with reset().
        std::optional<Database> elsewhere;
        if (fileOpenElsewhere) {
            // Counting three rows with the same key confirms this connection reads the live file
            // before the stop.
            elsewhere.emplace(Database::open(database, key));
            QCOMPARE(elsewhere->query(QStringLiteral("SELECT count(*) FROM CZYGGL_CaoZuoYuanGong_SJB")).rows.value(0).value(0).toInt(), 3);
        }
        ::kill(pid_t(process.processId()), stop);
        // Gives the signalled child up to 15 seconds; a normal exit with code 0 means the signal
        // led to an orderly shutdown rather than a crash.
        QVERIFY(process.waitForFinished(15000));
        QCOMPARE(process.exitStatus(), QProcess::NormalExit);
        QCOMPARE(process.exitCode(), 0);
        // With the server gone, any further query on the link must throw LinkError.
        QVERIFY_THROWS_EXCEPTION(LinkError, ds.open(QStringLiteral("SELECT 1")));
        // With another connection open the -wal may remain but must be empty; with none, both -wal
        // and -shm must be gone.
        if (fileOpenElsewhere)
            QCOMPARE(QFileInfo(database + QStringLiteral("-wal")).size(), 0);
        else
            QVERIFY(!QFile::exists(database + QStringLiteral("-wal")) && !QFile::exists(database + QStringLiteral("-shm")));

        if (fileOpenElsewhere) {
            // The other program's connection goes on reading and writing the live file.
            QCOMPARE(elsewhere->query(QStringLiteral("SELECT CTQX FROM CZYGGL_CaoZuoYuanGong_SJB WHERE ID = 1")).rows.value(0).value(0).toString(),
                     QStringLiteral("最后一次修改"));
            // That connection can still write after the server is gone, touching exactly one row.
            QCOMPARE(elsewhere->exec(QStringLiteral("UPDATE CZYGGL_CaoZuoYuanGong_SJB SET CTQX = CTQX WHERE ID = 2")), qint64(1));
            // Closing the last connection must remove the -wal.
            elsewhere.reset();
            QVERIFY(!QFile::exists(database + QStringLiteral("-wal")));
        }
        // Copying only the main file into a separate directory and opening the copy with the key
        // shows the last acknowledged update lives in that file alone.
        QTemporaryDir copyDir;
        const QString copy = QDir(copyDir.path()).filePath(QStringLiteral("Adata.db"));
        QVERIFY(QFile::copy(database, copy));
        const Database copied = Database::open(copy, key);
        QCOMPARE(copied.query(QStringLiteral("SELECT CTQX FROM CZYGGL_CaoZuoYuanGong_SJB WHERE ID = 1")).rows.value(0).value(0).toString(),
                 QStringLiteral("最后一次修改"));
    }

    // After a kill the -wal holds acknowledged writes: the README's restore steps (which the
    // user's guide gives in words) set it aside with its file, and nothing is lost.
    void restoreStepsLoseNothing()
    {
        QTemporaryDir dir;
        QProcess process;
        QString said;
        const QString port = test::startServerProgram(dir, process, false, &said);
        QVERIFY2(!port.isEmpty(), qPrintable(said));
        const QString key = QString::fromUtf8(settings::AdataPassword);
        const QString data = QDir(dir.path()).filePath(QStringLiteral("Data"));
        const QString insert = QStringLiteral("INSERT INTO KHZL_KeHuZiLiaoXiangXi_SJB (C_BianHaoID) VALUES (?)");
        LinkClient link(QStringLiteral("127.0.0.1"), port);
        // First write, made before the backup so the backup contains it.
        link.exec(QStringLiteral("GOSQL"), insert, QVariantList{QStringLiteral("KH-BACKED-UP")});
        // The exit backup's copy, then one more acknowledged write, then a kill.
        const QString backup = QDir(dir.path()).filePath(QStringLiteral("2026年12月15日17时30分.bak"));
        // The backup is taken through a separate connection on the live file while the server
        // still runs.
        Database::open(QDir(data).filePath(QStringLiteral("Adata.db")), key).backupTo(backup);
        // Second write, after the backup, so only the live file and its -wal hold it.
        link.exec(QStringLiteral("GOSQL"), insert, QVariantList{QStringLiteral("KH-AFTER-BACKUP")});
        // kill() ends the child with no shutdown, so the -wal must still hold data, as the check
        // after the wait confirms.
        process.kill();
        QVERIFY(process.waitForFinished());
        QVERIFY(QFileInfo(QDir(data).filePath(QStringLiteral("Adata.db-wal"))).size() > 0);

        // readmeRestoreSteps yields the shell commands for restoring from this backup; bash -e
        // makes any failing command give a non-zero exit code.
        const QString steps = test::readmeRestoreSteps(backup);
        QVERIFY(!steps.isEmpty());
        QProcess shell;
        // The steps run from the temporary directory, so their relative paths resolve against it.
        shell.setWorkingDirectory(dir.path());
        shell.start(QStringLiteral("bash"), {QStringLiteral("-ec"), steps});
        QVERIFY(shell.waitForFinished());
        QCOMPARE(shell.exitCode(), 0);

        // Opens a file under Data with the key and lists its KH- numbers in ID order.
        auto numbers = [&](const QString &file) {
            QStringList found;
            const Database db = Database::open(QDir(data).filePath(file), key);
            for (const Row &row : db.query(QStringLiteral("SELECT C_BianHaoID FROM KHZL_KeHuZiLiaoXiangXi_SJB WHERE C_BianHaoID LIKE 'KH-%' ORDER BY ID")).rows)
                found << row.value(0).toString();
            return found;
        };
        // After the steps Adata.db holds only the backed-up row, while old-Adata.db still holds
        // both, the post-backup write included.
        QCOMPARE(numbers(QStringLiteral("Adata.db")), QStringList{QStringLiteral("KH-BACKED-UP")});
        QCOMPARE(numbers(QStringLiteral("old-Adata.db")), (QStringList{QStringLiteral("KH-BACKED-UP"), QStringLiteral("KH-AFTER-BACKUP")}));
        // Group and other read/write bits; the restored file must carry none of them.
        const QFile::Permissions others = QFile::ReadGroup | QFile::WriteGroup | QFile::ReadOther | QFile::WriteOther;
        QVERIFY(!(QFile::permissions(QDir(data).filePath(QStringLiteral("Adata.db"))) & others)); // readable by its owner only
    }

};

// QTEST_MAIN creates the application and runs every private slot, once per row for slots with a
// matching _data slot.
QTEST_MAIN(tst_QVServer)
#include "tst_qvserver.moc"

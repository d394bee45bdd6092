// The affair reminder against the real server with a fixed clock: which affairs remind, once
// each; the back-off while the server is gone; the pop-up's "查看" through the real affairinfo.

#include "client/shell/AffairReminder.h"
#include "client/shell/AffairReminderShell.h"
#include "client/shell/TQV.h"
#include "client/shell/TTdata.h"
#include "client/shell/TXTGN_XTTX.h"
#include "common/data/ClientDataSet.h"
#include "common/data/DateTimeText.h"
#include "common/widgets/Prompter.h"
#include "common/desktop/PluginCaller.h"
#include "plugins/protocol/PluginWindow.h"
#include "tests/support/TestServer.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QStatusBar>
#include <QtTest>

using namespace qv;

namespace {

// Drives AffairReminder, AffairReminderShell and the pop-up TXTGN_XTTX against a TestServer, with
// Clock fixed by the test so every poll sees a chosen moment. A reminder polls through its own
// LinkClient, queues the affairs whose reminder time has come and emits due, and a handler drains
// the queue with hasPending and takeNext. Failed polls grow a back-off that statusChanged reports.
// A later answered poll reaches back to the last answered moment, but a clock jump with no elapsed
// time reaches back a minute at most. Each test ends with Clock reset, so a fixed time never leaks
// into the next one.
QDateTime at(const QString &text) { return DateTimeText::parseDateTime(text); }

void insertAffair(ClientDataSet &ds, const QString &row)
{
    // number|date|time|flag|state
    const QStringList f = row.split(QLatin1Char('|'));
    // Each row needs all five fields. The name and the reason are built from the number, so tests
    // can match them, and the contact is always 0213.
    ds.execute(QStringLiteral("INSERT INTO SWGL_GongSiShiWuXiangXi_SJB (C_SWBH, C_SWMC, C_SWFS, C_SY, T_JSSJ, T_TXSJ, "
                              "C_SFTX, C_CLQK) VALUES (?, ?, ?, ?, ?, ?, ?, ?)"),
               QVariantList{f[0], QStringLiteral("名称") + f[0], QStringLiteral("0213"), QStringLiteral("事由") + f[0],
                            f[1], f[2], f[3], f[4]});
}

} // namespace

class TestAffairReminder : public QObject {
    Q_OBJECT

private slots:
    // Qt Test runs cleanup after every test function, so each test starts from the real clock.
    void cleanup() { Clock::reset(); }

    // Steps: "on <moment>" switches the option on, "poll <moment>" sets the clock to it (no time
    // lived: a clock jump) and polls, "wait <moment>" lives up to it polling once a second as
    // Timer1 does, "down"/"up" take the server away and bring it back, "time <number> <hh:mm:ss>"
    // edits a reminder time.
    void remindsOnce_data()
    {
        QTest::addColumn<QStringList>("affairs");
        QTest::addColumn<QStringList>("steps");
        QTest::addColumn<QStringList>("expected");

        const QString d = QStringLiteral("2026-03-10");
        // Polling the due second twice and then the next second still gives a single reminder.
        QTest::newRow("due this second")
            << QStringList{"A|" + d + "|10:00:05|True|等待处理"}
            << QStringList{"on 2026-03-10 10:00:00", "poll 2026-03-10 10:00:04", "poll 2026-03-10 10:00:05",
                           "poll 2026-03-10 10:00:05", "poll 2026-03-10 10:00:06"}
            << QStringList{"A"};
        // A poll that skips past the due second still covers it, because each poll looks back to
        // the previous one.
        QTest::newRow("due between two polls")
            << QStringList{"A|" + d + "|10:00:05|True|等待处理"}
            << QStringList{"on 2026-03-10 10:00:00", "poll 2026-03-10 10:00:03", "poll 2026-03-10 10:00:09"}
            << QStringList{"A"};
        QTest::newRow("two due together")
            << QStringList{"A|" + d + "|10:00:05|True|等待处理", "B|" + d + "|10:00:05|True|等待处理"}
            << QStringList{"on 2026-03-10 10:00:00", "poll 2026-03-10 10:00:05", "poll 2026-03-10 10:00:06"}
            << QStringList{"A", "B"};
        // The date is compared as well as the time, so the same time tomorrow does not remind.
        QTest::newRow("another day")
            << QStringList{"A|2026-03-11|10:00:05|True|等待处理"}
            << QStringList{"on 2026-03-10 10:00:00", "poll 2026-03-10 10:00:05", "poll 2026-03-10 10:00:06"}
            << QStringList{};
        // Neither "False" nor "false" in C_SFTX reminds.
        QTest::newRow("flag False")
            << QStringList{"A|" + d + "|10:00:05|False|等待处理", "B|" + d + "|10:00:05|false|等待处理"}
            << QStringList{"on 2026-03-10 10:00:00", "poll 2026-03-10 10:00:05"}
            << QStringList{};
        // The handling state is not checked, so a done affair still reminds.
        QTest::newRow("handled still reminds")
            << QStringList{"A|" + d + "|10:00:05|True|完成处理"}
            << QStringList{"on 2026-03-10 10:00:00", "poll 2026-03-10 10:00:05"}
            << QStringList{"A"};
        // The first poll at 23:59:58 finds nothing due yet, and the poll at 00:00:02 covers A, B
        // and C across midnight. D fell on the earlier day, before the option came on.
        QTest::newRow("crossing midnight")
            << QStringList{"A|" + d + "|23:59:59|True|等待处理", "B|2026-03-11|00:00:00|True|等待处理",
                           "C|2026-03-11|00:00:01|True|等待处理", "D|" + d + "|00:00:01|True|等待处理"}
            << QStringList{"on 2026-03-10 23:59:57", "poll 2026-03-10 23:59:58", "poll 2026-03-11 00:00:02"}
            << QStringList{"A", "B", "C"};
        // After A has reminded at 10:00:06, moving the clock back and forward again over its time
        // does not remind a second time.
        QTest::newRow("clock moved back")
            << QStringList{"A|" + d + "|10:00:05|True|等待处理"}
            << QStringList{"on 2026-03-10 10:00:00", "poll 2026-03-10 10:00:06", "poll 2026-03-10 10:00:01",
                           "poll 2026-03-10 10:00:03", "poll 2026-03-10 10:00:08"}
            << QStringList{"A"};
        // No time is lived between the polls, so the six-minute jump reaches back only one minute,
        // from 10:05:00. B at 10:05:30 reminds and A at 10:00:30 is skipped.
        QTest::newRow("clock jumped on: a minute at most")
            << QStringList{"A|" + d + "|10:00:30|True|等待处理", "B|" + d + "|10:05:30|True|等待处理"}
            << QStringList{"on 2026-03-10 10:00:00", "poll 2026-03-10 10:00:01", "poll 2026-03-10 10:06:00"}
            << QStringList{"B"};
        // Once its reminder time is edited, an affair that has already reminded reminds again at
        // the new time.
        QTest::newRow("reminder time edited")
            << QStringList{"A|" + d + "|10:00:05|True|等待处理"}
            << QStringList{"on 2026-03-10 10:00:00", "poll 2026-03-10 10:00:06", "time A 10:00:08",
                           "poll 2026-03-10 10:00:09", "poll 2026-03-10 10:00:10"}
            << QStringList{"A", "A"};
        // Times before the moment the option came on are ignored, but a time equal to it counts.
        QTest::newRow("due before the option came on")
            << QStringList{"A|" + d + "|09:59:59|True|等待处理", "B|" + d + "|10:00:00|True|等待处理"}
            << QStringList{"on 2026-03-10 10:00:00", "poll 2026-03-10 10:00:01"}
            << QStringList{"B"};
        // While the server is gone the back-off grows past a minute; the poll that is answered
        // again reaches back to the last answered one.
        QTest::newRow("server gone 90 s")
            << QStringList{"A|" + d + "|10:00:03|True|等待处理", "B|" + d + "|10:02:00|True|等待处理"}
            << QStringList{"on 2026-03-10 10:00:00", "down", "wait 2026-03-10 10:01:30", "up",
                           "wait 2026-03-10 10:05:00"}
            << QStringList{"A", "B"};
        // The outage outlasts the one-minute cap, yet the answered poll still reaches back to the
        // last answered one, so A is covered.
        QTest::newRow("server gone 6 min")
            << QStringList{"A|" + d + "|10:00:03|True|等待处理", "B|" + d + "|10:08:00|True|等待处理"}
            << QStringList{"on 2026-03-10 10:00:00", "down", "wait 2026-03-10 10:06:00", "up",
                           "wait 2026-03-10 10:15:00"}
            << QStringList{"A", "B"};
        // The gap covered after the outage runs across midnight, from A's day into B's.
        QTest::newRow("server gone over midnight")
            << QStringList{"A|" + d + "|23:59:30|True|等待处理", "B|2026-03-11|00:01:00|True|等待处理"}
            << QStringList{"on 2026-03-10 23:59:00", "down", "wait 2026-03-11 00:02:00", "up",
                           "wait 2026-03-11 00:10:00"}
            << QStringList{"A", "B"};
        // Only ten seconds have been lived, so the jump to 10:06:00 is still capped at a minute
        // and A is skipped.
        QTest::newRow("clock jumped on after time lived")
            << QStringList{"A|" + d + "|10:00:30|True|等待处理", "B|" + d + "|10:05:30|True|等待处理"}
            << QStringList{"on 2026-03-10 10:00:00", "wait 2026-03-10 10:00:10", "poll 2026-03-10 10:06:00"}
            << QStringList{"B"};
        // The outage ended at 10:01:30, but the jump to 11:00:00 with no time lived reaches back
        // only a minute. C at 10:59:00 reminds, while A, due during the outage, and B do not.
        QTest::newRow("clock jumped on after the server was gone")
            << QStringList{"A|" + d + "|10:00:30|True|等待处理", "B|" + d + "|10:30:00|True|等待处理",
                           "C|" + d + "|10:59:00|True|等待处理"}
            << QStringList{"on 2026-03-10 10:00:00", "down", "wait 2026-03-10 10:01:30", "up",
                           "poll 2026-03-10 11:00:00"}
            << QStringList{"C"};
    }

    void remindsOnce()
    {
        QFETCH(QStringList, affairs);
        QFETCH(QStringList, steps);
        QFETCH(QStringList, expected);

        test::TestServer server;
        LinkClient link(server.host(), server.portText());
        ClientDataSet ds(link);
        for (const QString &a : affairs)
            insertAffair(ds, a);

        ScriptedPrompter prompter;
        // The reminder gets its own link, so "down" and "up" move only the polls, while ds keeps
        // working for the "time" step.
        LinkClient pollLink(server.host(), server.portText());
        AffairReminder reminder(pollLink);
        qint64 lived = 0;
        // Elapsed time comes from lived, which only "wait" advances, so a "poll" step looks to the
        // reminder like a clock jump.
        reminder.setElapsedSource([&] { return lived; });
        QStringList reminded;
        int dueSignals = 0;
        // Each due signal drains the whole queue, so affairs due together come from one signal.
        connect(&reminder, &AffairReminder::due, this, [&] {
            ++dueSignals;
            while (reminder.hasPending())
                reminded << reminder.takeNext().C_SWBH;
        });
        for (const QString &step : steps) {
            const QString verb = step.section(QLatin1Char(' '), 0, 0);
            const QString rest = step.section(QLatin1Char(' '), 1);
            if (verb == QLatin1String("on")) {
                Clock::setFixed(at(rest));
                reminder.setEnabled(true);
            } else if (verb == QLatin1String("poll")) {
                Clock::setFixed(at(rest));
                reminder.poll();
            } else if (verb == QLatin1String("wait")) {
                const QDateTime until = at(rest);
                // Steps one second at a time from one second after now up to and including until,
                // adding 1000 ms of lived time per step.
                for (QDateTime t = Clock::now().addSecs(1); t <= until; t = t.addSecs(1)) {
                    lived += 1000;
                    Clock::setFixed(t);
                    reminder.poll();
                }
            } else if (verb == QLatin1String("down")) {
                // Points the poll link at an address the test treats as gone, so the polls fail.
                pollLink.setServer(QStringLiteral("127.0.0.1"), QStringLiteral("1"));
            } else if (verb == QLatin1String("up")) {
                pollLink.setServer(server.host(), server.portText());
            } else if (verb == QLatin1String("time")) {
                // The parameters run time first and number second, taken from "number hh:mm:ss".
                ds.execute(QStringLiteral("UPDATE SWGL_GongSiShiWuXiangXi_SJB SET T_TXSJ = ? WHERE C_SWBH = ?"),
                           QVariantList{rest.section(QLatin1Char(' '), 1), rest.section(QLatin1Char(' '), 0, 0)});
            }
        }
        QCOMPARE(reminded, expected);
        // At most one due signal per reminded affair, and fewer when affairs come together.
        QVERIFY(dueSignals <= expected.size());
        QVERIFY(prompter.shown().isEmpty());
    }

    void offDoesNotPoll()
    {
        test::TestServer server;
        LinkClient link(server.host(), server.portText());
        ClientDataSet ds(link);
        insertAffair(ds, QStringLiteral("A|2026-03-10|10:00:05|True|等待处理"));
        AffairReminder reminder(link);
        Clock::setFixed(at(QStringLiteral("2026-03-10 10:00:06")));
        // A reminder that has never been enabled does not poll.
        reminder.poll();
        QVERIFY(!reminder.hasPending());
        reminder.setEnabled(true);
        // Switching the option off again stops polling, even after it was on.
        reminder.setEnabled(false);
        reminder.poll();
        QVERIFY(!reminder.hasPending());
    }

    void serverGoneBacksOff()
    {
        // Held by pointer so the server can be destroyed partway through the test.
        auto server = std::make_unique<test::TestServer>();
        LinkClient link(server->host(), server->portText());
        ScriptedPrompter prompter;
        AffairReminder reminder(link);
        QStringList statuses;
        connect(&reminder, &AffairReminder::statusChanged, this, [&](const QString &t) { statuses << t; });
        QDateTime now = at(QStringLiteral("2026-03-10 10:00:00"));
        Clock::setFixed(now);
        reminder.setEnabled(true);
        // The server goes only after setEnabled, so every poll in the loop fails.
        server->stop();
        server.reset();

        // One poll per second for ten minutes: attempts at 1 s, then after 5, 10, 20, ... s.
        QVector<int> backOffs;
        int attempts = 0;
        for (int s = 1; s <= 600; ++s) {
            Clock::setFixed(now.addSecs(s));
            reminder.poll();
            // failedAttempts changes only when a real attempt is made, so polls inside a back-off
            // are not recorded.
            if (reminder.failedAttempts() != attempts) {
                attempts = reminder.failedAttempts();
                backOffs << reminder.backOffSecs();
            }
        }
        // Attempts at 1, 6, 16, 36, 76, 156 and 316 s give back-offs that double from 5. The
        // seventh would be 320 and is capped at 300, and the next attempt at 616 s falls outside
        // the ten minutes.
        QCOMPARE(backOffs, (QVector<int>{5, 10, 20, 40, 80, 160, 300}));
        QVERIFY(prompter.shown().isEmpty());
        // Every failure reports its back-off through statusChanged.
        QCOMPARE(statuses.first(), AffairReminder::unreachableText(5));
        QCOMPARE(statuses.last(), AffairReminder::unreachableText(300));
    }

    void recoversAndCoversTheGap()
    {
        test::TestServer server;
        LinkClient link(server.host(), server.portText());
        ClientDataSet ds(link);
        insertAffair(ds, QStringLiteral("A|2026-03-10|10:00:03|True|等待处理"));
        LinkClient nowhere(QStringLiteral("127.0.0.1"), QStringLiteral("1"));
        AffairReminder reminder(nowhere);
        QStringList statuses;
        connect(&reminder, &AffairReminder::statusChanged, this, [&](const QString &t) { statuses << t; });
        Clock::setFixed(at(QStringLiteral("2026-03-10 10:00:00")));
        reminder.setEnabled(true);
        Clock::setFixed(at(QStringLiteral("2026-03-10 10:00:01")));
        reminder.poll();
        QCOMPARE(reminder.backOffSecs(), 5);
        // The server comes back (same session object, new address): the missed seconds count.
        nowhere.setServer(server.host(), server.portText());
        // Ten o'clock plus six seconds is the end of the five-second back-off that started at
        // 10:00:01, so this poll is attempted.
        Clock::setFixed(at(QStringLiteral("2026-03-10 10:00:06")));
        reminder.poll();
        // An answered poll clears the back-off and sends an empty status.
        QCOMPARE(reminder.backOffSecs(), 0);
        QCOMPARE(statuses.last(), QString());
        // A at 10:00:03 fell inside the failed stretch and is queued now.
        QVERIFY(reminder.hasPending());
        QCOMPARE(reminder.takeNext().C_SWBH, QStringLiteral("A"));
    }

    void unreachableServerLeavesTheOperatorInView()
    {
        ScriptedPrompter prompter;
        TQV main;
        TTdata data;
        data.setServer(QStringLiteral("127.0.0.1"), QStringLiteral("1"));
        AffairReminderShell shell(&main, &data);
        // Panel 2 and panel 12 are read before the reminder starts, so the test can check what the
        // failure changed.
        const QString operatorName = main.panelText(2);
        const QString welcome = main.panelText(12);
        Clock::setFixed(at(QStringLiteral("2026-03-10 10:00:00")));
        // Ticking CheckBox2 turns the shell's reminder on.
        main.CheckBox2()->setChecked(true);
        Clock::setFixed(at(QStringLiteral("2026-03-10 10:00:01")));
        shell.reminder().poll();

        // In the "系统提示：" panel; the status bar shows no message over the panels.
        QCOMPARE(main.panelText(12), AffairReminder::unreachableText(5));
        QCOMPARE(main.panelText(2), operatorName);
        QCOMPARE(main.findChild<QStatusBar *>(QStringLiteral("StatusBar1"))->currentMessage(), QString());
        // An empty hint puts the welcome text back in panel 12.
        main.showSystemHint(QString());
        QCOMPARE(main.panelText(12), welcome);
        main.CheckBox2()->setChecked(false);
        QVERIFY(prompter.shown().isEmpty());
    }

    void popupFillsAndViewOpensTheCard()
    {
        test::TestServer server;
        LinkClient link(server.host(), server.portText());
        ClientDataSet ds(link);
        insertAffair(ds, QStringLiteral("GS20260310100005|2026-03-10|10:00:05|True|等待处理"));
        AffairRecord affair = *readAffairByNumber(ds, QStringLiteral("GS20260310100005"));

        setPluginFolder(test::distDir() + QStringLiteral("/Win32"));
        ScriptedPrompter prompter;
        TXTGN_XTTX popup;
        QCOMPARE(popup.windowTitle(), QStringLiteral("信息提示"));
        // The pop-up has the same size as the corner-placement cases.
        QCOMPARE(popup.size(), QSize(435, 262));
        popup.Port = server.portText();
        popup.IP = server.host();
        popup.Var_CaoZuoYuanID = QStringLiteral("1002");
        bool nextAsked = false;
        // The callback returns false, so the pop-up finds no next affair.
        popup.setNextReminder([&] { nextAsked = true; return false; });
        // Showing an affair fills the fields from the record and changes the title.
        popup.showAffair(affair);
        QVERIFY(popup.isVisible());
        QCOMPARE(popup.windowTitle(), QStringLiteral("公司事务信息"));
        QCOMPARE(popup.LeiBie, QStringLiteral("事务信息"));
        QCOMPARE(popup.BeanHao, QStringLiteral("GS20260310100005"));
        QCOMPARE(popup.Edit1()->text(), QStringLiteral("名称GS20260310100005"));
        QCOMPARE(popup.Edit2()->text(), QStringLiteral("0213"));
        QCOMPARE(popup.label(2), QStringLiteral("事务事由："));

        QString caption, name;
        bool okVisible = true;
        plugin::setWindowObserver([&](PluginWindow *w) {
            // Queued with the plugin window as context, so it runs from the event loop after the
            // window exists. reject then closes the window and lets the click return.
            QTimer::singleShot(0, w, [&, w] {
                // Deep copies: the library is unloaded after the call.
                const QString title = w->windowTitle();
                const QString text = w->findChild<QLineEdit *>(QStringLiteral("Edit_SWMC"))->text();
                caption = QString(title.constData(), title.size());
                name = QString(text.constData(), text.size());
                // The OK button is hidden in this window, so the card opens for viewing only.
                okVisible = w->findChild<QPushButton *>(QStringLiteral("Btn_QD"))->isVisibleTo(w);
                w->reject();
            });
        });
        popup.SpeedButton1()->click();
        // Clears the observer so later plugin windows are not inspected.
        plugin::setWindowObserver({});
        QCOMPARE(caption, QStringLiteral("公司事务详细"));
        QCOMPARE(name, QStringLiteral("名称GS20260310100005"));
        QVERIFY(!okVisible);
        QVERIFY(popup.isVisible()); // the pop-up stays as it was
        QVERIFY(prompter.shown().isEmpty());

        // The button asks for the next reminder, and since none comes back the pop-up hides.
        popup.SpeedButton2()->click();
        QVERIFY(!popup.isVisible());
        QVERIFY(nextAsked);

        // Nothing to open.
        popup.BeanHao.clear();
        // With no number there is nothing to open, and the operator is told so through
        // NoAffairText.
        popup.CL_SWXX();
        QCOMPARE(prompter.last().text, TXTGN_XTTX::NoAffairText);
        // Resets the plugin folder so later tests do not load plugins from here.
        setPluginFolder(QString());
    }

    // In the client: Timer1 once a second while the option is on, one chime per poll that
    // found affairs, the pop-up showing them one after the other with the operator's login.
    void clientShowsTheQueueInTurn()
    {
        test::TestServer server;
        LinkClient link(server.host(), server.portText());
        ClientDataSet ds(link);
        insertAffair(ds, QStringLiteral("A|2026-03-10|10:00:05|True|等待处理"));
        insertAffair(ds, QStringLiteral("B|2026-03-10|10:00:05|True|完成处理"));

        ScriptedPrompter prompter;
        TQV main;
        TTdata data;
        data.setServer(server.host(), server.portText());
        // The pop-up takes its IP, port and operator ID from this login context.
        LoginContext login;
        login.IP = server.host();
        login.Port = server.portText();
        login.CaoZuoYuanID = QStringLiteral("1002");
        main.windows().setContext(login);
        AffairReminderShell shell(&main, &data);
        QStringList sounds;
        // Records the sound path instead of playing it.
        shell.setSound([&](const QString &path) { sounds << path; });
        QCOMPARE(main.Timer1()->interval(), 1000);

        Clock::setFixed(at(QStringLiteral("2026-03-10 10:00:00")));
        main.CheckBox2()->setChecked(true);
        QVERIFY(shell.reminder().isEnabled());
        Clock::setFixed(at(QStringLiteral("2026-03-10 10:00:06")));
        QVERIFY(main.Timer1()->isActive());
        // Waits for Timer1 to fire in the event loop. One poll found both affairs, so one chime is
        // played.
        QTRY_COMPARE(sounds, QStringList{"Wav/事务.wav"});
        TXTGN_XTTX *popup = shell.popup();
        QVERIFY(popup->isVisible());
        QCOMPARE((QStringList{popup->BeanHao, popup->Port, popup->IP, popup->Var_CaoZuoYuanID}),
                 (QStringList{"A", server.portText(), server.host(), "1002"}));
        // The next affair in the queue, B, replaces A in the same pop-up.
        popup->SpeedButton2()->click();
        QVERIFY(popup->isVisible());
        QCOMPARE(popup->BeanHao, QStringLiteral("B"));
        // The queue is empty after B, so the pop-up hides.
        popup->SpeedButton2()->click();
        QVERIFY(!popup->isVisible());

        // Off: nothing more is asked.
        main.CheckBox2()->setChecked(false);
        // Unticking the box turns the reminder off.
        QVERIFY(!shell.reminder().isEnabled());
        QVERIFY(prompter.shown().isEmpty());
    }
};

QTEST_MAIN(TestAffairReminder)
#include "tst_affairreminder.moc"

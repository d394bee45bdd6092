// qnvsimctl, the real program, driving a box that runs in this process on the real clock:
// scripted calls it waits for, the busy channel, the bounded wait.

#include "BoxEvents.h"

#include "tests/support/TestServer.h"
#include "telbox/Simulator.h"
#include "telbox/qnviccub.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtEndian>
#include <QTest>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>

// The slots run in declaration order and share one box, opened in initTestCase with two channels.
// Tests that close the box reopen it and call registerAll again, because the reopened box has no
// sinks registered. Each test takes its events, so the next comparison starts from an empty list.
class TestQnvsimctl : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void callOverTheSocket();
    void nextCommandIsServed();
    void noWaitAndTheBusyChannel();
    void waitIsBounded();
    void waitEndsWithTheBox();
    void handsetOverTheSocket();
    void answers_data();
    void answers();
    void noBoxListening();
    void noBoxSaysHowToOpenOne_data();
    void noBoxSaysHowToOpenOne();
    void recordingSurvivesAKilledProgram();

private:
    // The tests expect 0 when the command succeeds, 1 when the box or program refuses it, and 2
    // when there is no command or no box to reach.
    int ctl(const QStringList &arguments, QString *output = nullptr);

    // Holds the box socket, the stale sockets and the recorded WAV file; all are removed with the
    // object.
    QTemporaryDir m_dir;
    QString m_socket;
    // Collects events of this process's box only; the recorder's box in its own process is never
    // registered here.
    BoxEvents m_events;
};

int TestQnvsimctl::ctl(const QStringList &arguments, QString *output)
{
    QString text;
    const int rc = qv::test::runTool(QStringLiteral("qnvsimctl"), arguments, &text);
    if (output)
        *output = text;
    return rc;
}

void TestQnvsimctl::initTestCase()
{
    QVERIFY(m_dir.isValid());
    // The socket lives inside the temporary folder, so each run gets a fresh path.
    m_socket = m_dir.filePath(QStringLiteral("box.sock"));
    // The program finds the box through the same variable the box listens on.
    qputenv("QV_TELBOX_SOCKET", QFile::encodeName(m_socket));
    // Two channels, so the tests can use both channel 0 and channel 1.
    qputenv("QV_TELBOX_CHANNELS", "2");
    // With the real clock, the scripted timings below are checked against wall time with
    // QElapsedTimer.
    qnvsim::Simulator::setManualClock(false);
    QVERIFY(QNV_OpenDevice(ODT_LBRIDGE, 0, nullptr) >= 1);
    // Confirms the box listens at m_socket before any test drives it.
    QCOMPARE(qnvsim::Simulator::socketPath(), m_socket);
    m_events.registerAll();
}

void TestQnvsimctl::cleanupTestCase()
{
    // The socket file must be gone once the box is closed.
    QCOMPARE(QNV_CloseDevice(ODT_ALL, 0), 1);
    QVERIFY(!QFile::exists(m_socket));
}

// "call" returns once the call is over, says what happened, and every event has reached the
// sinks by then; the next command finds the channel idle.
void TestQnvsimctl::callOverTheSocket()
{
    QString output;
    QElapsedTimer clock;
    clock.start();
    // The trailing "answer 1" gives one second between the answer and the hang-up: 3500 − 2500 ms
    // in the story below.
    QCOMPARE(ctl({QStringLiteral("call"), QStringLiteral("1"), QStringLiteral("13800138000"),
                  QStringLiteral("answer"), QStringLiteral("1")},
                 &output),
             0);
    // 2.5 s to the answer, one second of talk; the box counts whole milliseconds.
    QVERIFY2(clock.elapsed() >= 3490, qPrintable(QStringLiteral("returned after %1 ms").arg(clock.elapsed())));
    QCOMPARE(output.trimmed(), QStringLiteral("ok: channel 1 idle: call from 13800138000, rang 1 time(s), caller number "
                                              "13800138000 at 1500 ms, answered at 2500 ms, hung up at 3500 ms"));
    // Five events, in this order, all for this one call.
    const QList<SeenEvent> seen = m_events.take();
    QCOMPARE(BoxEvents::brief(seen), (QStringList{QStringLiteral("3:0"), QStringLiteral("3:1"),
                                                  QStringLiteral("4:13800138000"), QStringLiteral("1:"),
                                                  QStringLiteral("2:")}));
    for (const SeenEvent &e : seen) {
        QCOMPARE(e.channel, 1);
        // The sink runs on a thread other than the test's main thread.
        QVERIFY(e.thread != QThread::currentThreadId());
    }
    QCOMPARE(ctl({QStringLiteral("status")}, &output), 0);
    QVERIFY2(output.contains(QLatin1String("channel 1: idle")), qPrintable(output));
}

// A call, then at once a missed call on the same channel: the call is over when qnvsimctl
// returns, so the next command is served.
void TestQnvsimctl::nextCommandIsServed()
{
    QString output;
    QCOMPARE(ctl({QStringLiteral("call"), QStringLiteral("0"), QStringLiteral("0256533810"), QStringLiteral("answer"),
                  QStringLiteral("0")},
                 &output),
             0);
    QVERIFY2(output.startsWith(QLatin1String("ok: channel 0 idle: call from 0256533810")), qPrintable(output));
    // The missed call's events follow the answered call's in one list: five for the answer, then
    // four ending in type 5 instead of 1 and 2.
    QCOMPARE(ctl({QStringLiteral("miss"), QStringLiteral("0"), QStringLiteral("13900139000"), QStringLiteral("1")}, &output),
             0);
    QCOMPARE(output.trimmed(), QStringLiteral("ok: channel 0 idle: call from 13900139000, rang 1 time(s), caller number "
                                              "13900139000 at 1500 ms, missed at 5000 ms"));
    QCOMPARE(BoxEvents::brief(m_events.take()),
             (QStringList{QStringLiteral("3:0"), QStringLiteral("3:1"), QStringLiteral("4:0256533810"), QStringLiteral("1:"),
                          QStringLiteral("2:"), QStringLiteral("3:0"), QStringLiteral("3:1"),
                          QStringLiteral("4:13900139000"), QStringLiteral("5:")}));
}

// --no-wait returns once the call started and says so; a command for the channel is then
// refused in words that say how to wait, "wait" waits, and the channel serves again.
void TestQnvsimctl::noWaitAndTheBusyChannel()
{
    QString output;
    QElapsedTimer clock;
    clock.start();
    // "answer 0" hangs up the moment the call is answered, which is why the later story has both
    // at 2500 ms.
    QCOMPARE(ctl({QStringLiteral("--no-wait"), QStringLiteral("call"), QStringLiteral("0"), QStringLiteral("0217420545"),
                  QStringLiteral("answer"), QStringLiteral("0")},
                 &output),
             0);
    QVERIFY2(output.startsWith(QLatin1String("ok: call from 0217420545 on channel 0 started: it is to be answered 2500 ms "
                                             "from now")),
             qPrintable(output));
    QVERIFY2(output.contains(QLatin1String("\"qnvsimctl wait 0\"")), qPrintable(output));

    // Exit 1, because this runs well inside the 2.5 s before the scripted answer.
    QCOMPARE(ctl({QStringLiteral("miss"), QStringLiteral("0"), QStringLiteral("13900139000")}, &output), 1);
    QVERIFY2(output.startsWith(QLatin1String("error: channel 0 is busy (")), qPrintable(output));
    QVERIFY2(output.contains(QLatin1String("its scripted call ends in about")), qPrintable(output));
    QVERIFY2(output.contains(QLatin1String("\"qnvsimctl wait 0\" waits until it is idle")), qPrintable(output));

    // wait blocks until the call started above ends; the clock started before that call, so at
    // least 2490 ms have passed.
    QCOMPARE(ctl({QStringLiteral("wait"), QStringLiteral("0")}, &output), 0);
    QVERIFY2(clock.elapsed() >= 2490, qPrintable(QStringLiteral("returned after %1 ms").arg(clock.elapsed())));
    QCOMPARE(output.trimmed(), QStringLiteral("ok: channel 0 idle: call from 0217420545, rang 1 time(s), caller number "
                                              "0217420545 at 1500 ms, answered at 2500 ms, hung up at 2500 ms"));
    // Five events, as for the waited-for call in callOverTheSocket.
    QCOMPARE(m_events.take().size(), 5);
    // Idle: answered at once, with the same story.
    QCOMPARE(ctl({QStringLiteral("wait"), QStringLiteral("0")}, &output), 0);
    QVERIFY2(output.contains(QLatin1String("hung up at 2500 ms")), qPrintable(output));
}

// A channel that does not end by itself: the wait gives up after its seconds and says what
// the line is doing.
void TestQnvsimctl::waitIsBounded()
{
    // ring with no script keeps ringing until stopring, so the channel never goes idle by itself.
    QCOMPARE(ctl({QStringLiteral("ring"), QStringLiteral("0"), QStringLiteral("02012345678")}), 0);
    QString output;
    QElapsedTimer clock;
    clock.start();
    // The third argument bounds the wait in seconds; after 1 s it gives up with exit 1.
    QCOMPARE(ctl({QStringLiteral("wait"), QStringLiteral("0"), QStringLiteral("1")}, &output), 1);
    QVERIFY2(clock.elapsed() >= 1000, qPrintable(QStringLiteral("gave up after %1 ms").arg(clock.elapsed())));
    QVERIFY2(output.startsWith(QLatin1String("error: channel 0 is still busy (ringing (1 rings)): call from 02012345678")),
             qPrintable(output));
    QCOMPARE(ctl({QStringLiteral("stopring"), QStringLiteral("0")}), 0);
    QCOMPARE(ctl({QStringLiteral("wait"), QStringLiteral("0")}, &output), 0);
    QVERIFY2(output.contains(QLatin1String("missed at")), qPrintable(output));
    // Zero seconds is rejected as a usage error, also with exit 1.
    QCOMPARE(ctl({QStringLiteral("wait"), QStringLiteral("0"), QStringLiteral("0")}, &output), 1);
    QVERIFY2(output.contains(QLatin1String("usage: wait CH [SECONDS")), qPrintable(output));
    // Drops this test's events so the next comparison starts empty.
    m_events.take();
}

// The program closes its box while qnvsimctl waits: it hears why and ends.
void TestQnvsimctl::waitEndsWithTheBox()
{
    // Channel 1 rings until stopped, so the 60 s wait below cannot end by itself.
    QCOMPARE(ctl({QStringLiteral("ring"), QStringLiteral("1")}), 0);
    QProcess waiting;
    waiting.setProcessChannelMode(QProcess::MergedChannels);
    waiting.start(QDir(qv::test::distDir()).filePath(QStringLiteral("qnvsimctl")),
                  {QStringLiteral("wait"), QStringLiteral("1"), QStringLiteral("60")});
    QVERIFY(waiting.waitForStarted());
    // Its wait has reached the box once "status" counts it.
    QString status;
    // Polls status for up to 10 s, so the close below happens while qnvsimctl is really waiting
    // rather than still connecting.
    QTRY_VERIFY_WITH_TIMEOUT(ctl({QStringLiteral("status")}, &status) == 0
                                 && status.contains(QLatin1String("1 wait(s) pending")),
                             10000);
    QCOMPARE(waiting.state(), QProcess::Running);
    // Closing the box ends the pending wait with exit 1, long before its 60 s.
    QCOMPARE(QNV_CloseDevice(ODT_ALL, 0), 1);
    QVERIFY(waiting.waitForFinished(10000));
    QCOMPARE(waiting.exitCode(), 1);
    const QString said = QString::fromUtf8(waiting.readAll());
    QVERIFY2(said.contains(QLatin1String("the box was closed before channel 1 was idle")), qPrintable(said));
    // Later tests use the shared box, so it is reopened and its sinks registered again.
    QVERIFY(QNV_OpenDevice(ODT_LBRIDGE, 0, nullptr) >= 1);
    m_events.take();
    m_events.registerAll();
}

void TestQnvsimctl::handsetOverTheSocket()
{
    QCOMPARE(ctl({QStringLiteral("pickup"), QStringLiteral("0")}), 0);
    // The keys arrive one by one; each event carries the digits so far: "1", "12", "12#".
    QCOMPARE(ctl({QStringLiteral("keys"), QStringLiteral("0"), QStringLiteral("12#")}), 0);
    QString output;
    // --socket names the same path explicitly, so it reaches the same box the environment variable
    // points to.
    QCOMPARE(ctl({QStringLiteral("--socket"), m_socket, QStringLiteral("status")}, &output), 0);
    QVERIFY2(output.contains(QLatin1String("channel 0: handset off hook")), qPrintable(output));
    QCOMPARE(ctl({QStringLiteral("remote"), QStringLiteral("busy"), QStringLiteral("0")}), 0);
    QCOMPARE(ctl({QStringLiteral("hangup"), QStringLiteral("0")}), 0);
    // Events arrive asynchronously, so their count is polled before the list is compared.
    QTRY_COMPARE_WITH_TIMEOUT(m_events.count(), 6, 15000);
    QCOMPARE(BoxEvents::brief(m_events.take()),
             (QStringList{QStringLiteral("1:"), QStringLiteral("20:1"), QStringLiteral("20:12"),
                          QStringLiteral("20:12#"), QStringLiteral("18:"), QStringLiteral("2:")}));

    QCOMPARE(ctl({QStringLiteral("ring"), QStringLiteral("0")}), 0);
    QCOMPARE(ctl({QStringLiteral("cid"), QStringLiteral("0"), QStringLiteral("02012345678")}), 0);
    // Three events before stopring and a fourth after it.
    QTRY_COMPARE_WITH_TIMEOUT(m_events.count(), 3, 15000); // ring, pause, number
    QCOMPARE(ctl({QStringLiteral("stopring"), QStringLiteral("0")}), 0);
    QTRY_COMPARE_WITH_TIMEOUT(m_events.count(), 4, 15000);
    QCOMPARE(BoxEvents::brief(m_events.take()),
             (QStringList{QStringLiteral("3:0"), QStringLiteral("3:1"), QStringLiteral("4:02012345678"),
                          QStringLiteral("5:")}));
}

void TestQnvsimctl::answers_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("exitCode");
    // A hangup on an idle channel is refused by the box with exit 1; no command at all gives 2,
    // like an unreachable socket.
    QTest::newRow("box refuses") << QStringList{QStringLiteral("hangup"), QStringLiteral("0")} << 1;
    QTest::newRow("unknown command") << QStringList{QStringLiteral("explode")} << 1;
    QTest::newRow("no command") << QStringList{} << 2;
    QTest::newRow("no such socket")
        << QStringList{QStringLiteral("--socket"), QStringLiteral("/nonexistent/box.sock"), QStringLiteral("status")}
        << 2;
}

void TestQnvsimctl::answers()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, exitCode);
    QString output;
    QCOMPARE(ctl(arguments, &output), exitCode);
    // Every outcome, success or not, prints something.
    QVERIFY(!output.isEmpty());
}

void TestQnvsimctl::noBoxListening()
{
    // A closed box takes its socket away; a stale file is replaced at the next open.
    QCOMPARE(QNV_CloseDevice(ODT_ALL, 0), 1);
    QString output;
    // With the box closed, status exits 2.
    QCOMPARE(ctl({QStringLiteral("status")}, &output), 2);
    QVERIFY(QNV_OpenDevice(ODT_LBRIDGE, 0, nullptr) >= 1);
    // The reopened box needs its sinks registered again.
    m_events.registerAll();
    QCOMPARE(ctl({QStringLiteral("status")}, &output), 0);
}

void TestQnvsimctl::noBoxSaysHowToOpenOne_data()
{
    QTest::addColumn<bool>("staleFile");
    QTest::newRow("no socket") << false;
    QTest::newRow("socket left by an ended program") << true;
}

void TestQnvsimctl::noBoxSaysHowToOpenOne()
{
    QFETCH(bool, staleFile);
    const QString path = m_dir.filePath(QStringLiteral("gone-%1.sock").arg(staleFile));
    if (staleFile) {
        // Bound and closed without removing: nothing listens behind the file.
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        QVERIFY(fd >= 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        const QByteArray name = QFile::encodeName(path);
        // The path must fit sun_path with room left for the terminating zero, which the
        // zero-initialized address provides.
        QVERIFY(size_t(name.size()) < sizeof(address.sun_path));
        memcpy(address.sun_path, name.constData(), size_t(name.size()));
        QCOMPARE(::bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof(address)), 0);
        ::close(fd);
        QVERIFY(QFileInfo::exists(path));
    }
    QString output;
    // Both rows must give exit 2 and the same guidance, with no raw socket error text.
    QCOMPARE(ctl({QStringLiteral("--socket"), path, QStringLiteral("status")}, &output), 2);
    QVERIFY2(output.contains(QStringLiteral("no telephone box is open")), qPrintable(output));
    QVERIFY2(output.contains(QStringLiteral("开启电话监视")), qPrintable(output));
    QVERIFY2(!output.contains(QStringLiteral("Invalid name")), qPrintable(output));
}

void TestQnvsimctl::recordingSurvivesAKilledProgram()
{
    // The box in a program without any Qt application object, killed mid-recording.
    const QString wav = m_dir.filePath(QStringLiteral("killed.wav"));
    const QString otherSocket = m_dir.filePath(QStringLiteral("recorder.sock"));
    QProcess recorder;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Its own socket and a single channel, so the recorder's box does not clash with the box of
    // this process.
    env.insert(QStringLiteral("QV_TELBOX_SOCKET"), otherSocket);
    env.insert(QStringLiteral("QV_TELBOX_CHANNELS"), QStringLiteral("1"));
    recorder.setProcessEnvironment(env);
    recorder.start(QCoreApplication::applicationDirPath() + QStringLiteral("/telbox_recorder"), {wav});
    // The "recording" line is printed only after the recording started, so the status below sees
    // it.
    QVERIFY(recorder.waitForReadyRead(10000));
    QCOMPARE(recorder.readAll().trimmed(), QByteArray("recording"));
    QString output;
    QCOMPARE(ctl({QStringLiteral("--socket"), otherSocket, QStringLiteral("status")}, &output), 0);
    QVERIFY2(output.contains(QLatin1String("recording 1 file(s)")), qPrintable(output));
    // 700 ms of recording before the kill, so some samples reach the file.
    QTest::qWait(700);
    // kill sends SIGKILL, so the recorder runs no cleanup; the file must already be a valid WAV.
    recorder.kill();
    QVERIFY(recorder.waitForFinished(5000));

    QFile file(wav);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray all = file.readAll();
    // A canonical WAV header is 44 bytes: offset 4 holds the file size minus 8, offset 36 "data",
    // offset 40 the data length. Example: a 1044-byte file has 1036 at offset 4 and 1000 at offset
    // 40.
    QVERIFY(all.size() > 44);
    QVERIFY(all.startsWith("RIFF"));
    QCOMPARE(qFromLittleEndian<quint32>(all.constData() + 4), quint32(all.size() - 8));
    QCOMPARE(all.mid(36, 4), QByteArray("data"));
    const quint32 data = qFromLittleEndian<quint32>(all.constData() + 40);
    QCOMPARE(data, quint32(all.size() - 44));
    // Whole 16-bit samples; how many depends on how busy the machine was before the kill.
    QVERIFY2(data > 0 && data % 2 == 0, qPrintable(QString::number(data)));
}

// The test needs no GUI: it runs on a QCoreApplication.
QTEST_GUILESS_MAIN(TestQnvsimctl)
#include "tst_qnvsimctl.moc"

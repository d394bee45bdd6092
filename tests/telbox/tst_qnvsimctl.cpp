// qnvsimctl, the real program, driving a box that runs in this process on the real clock.

#include "BoxEvents.h"

#include "tests/support/TestServer.h"
#include "telbox/Simulator.h"
#include "telbox/qnviccub.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtEndian>
#include <QTest>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>

class TestQnvsimctl : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void callOverTheSocket();
    void handsetOverTheSocket();
    void answers_data();
    void answers();
    void noBoxListening();
    void noBoxSaysHowToOpenOne_data();
    void noBoxSaysHowToOpenOne();
    void recordingSurvivesAKilledProgram();

private:
    int ctl(const QStringList &arguments, QString *output = nullptr);

    QTemporaryDir m_dir;
    QString m_socket;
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
    m_socket = m_dir.filePath(QStringLiteral("box.sock"));
    // The program finds the box through the same variable the box listens on.
    qputenv("QV_TELBOX_SOCKET", QFile::encodeName(m_socket));
    qputenv("QV_TELBOX_CHANNELS", "2");
    qnvsim::Simulator::setManualClock(false);
    QVERIFY(QNV_OpenDevice(ODT_LBRIDGE, 0, nullptr) >= 1);
    QCOMPARE(qnvsim::Simulator::socketPath(), m_socket);
    m_events.registerAll();
}

void TestQnvsimctl::cleanupTestCase()
{
    QCOMPARE(QNV_CloseDevice(ODT_ALL, 0), 1);
    QVERIFY(!QFile::exists(m_socket));
}

void TestQnvsimctl::callOverTheSocket()
{
    QString output;
    QCOMPARE(ctl({QStringLiteral("call"), QStringLiteral("1"), QStringLiteral("13800138000"),
                  QStringLiteral("answer"), QStringLiteral("1")},
                 &output),
             0);
    QVERIFY2(output.startsWith(QLatin1String("ok")), qPrintable(output));
    // 2.5 s to the answer, one second of talk.
    QTRY_COMPARE_WITH_TIMEOUT(m_events.count(), 5, 15000);
    const QList<SeenEvent> seen = m_events.take();
    QCOMPARE(BoxEvents::brief(seen), (QStringList{QStringLiteral("3:0"), QStringLiteral("3:1"),
                                                  QStringLiteral("4:13800138000"), QStringLiteral("1:"),
                                                  QStringLiteral("2:")}));
    for (const SeenEvent &e : seen) {
        QCOMPARE(e.channel, 1);
        QVERIFY(e.thread != QThread::currentThreadId());
    }
}

void TestQnvsimctl::handsetOverTheSocket()
{
    QCOMPARE(ctl({QStringLiteral("pickup"), QStringLiteral("0")}), 0);
    QCOMPARE(ctl({QStringLiteral("keys"), QStringLiteral("0"), QStringLiteral("12#")}), 0);
    QString output;
    QCOMPARE(ctl({QStringLiteral("--socket"), m_socket, QStringLiteral("status")}, &output), 0);
    QVERIFY2(output.contains(QLatin1String("channel 0: handset off hook")), qPrintable(output));
    QCOMPARE(ctl({QStringLiteral("remote"), QStringLiteral("busy"), QStringLiteral("0")}), 0);
    QCOMPARE(ctl({QStringLiteral("hangup"), QStringLiteral("0")}), 0);
    QTRY_COMPARE_WITH_TIMEOUT(m_events.count(), 6, 15000);
    QCOMPARE(BoxEvents::brief(m_events.take()),
             (QStringList{QStringLiteral("1:"), QStringLiteral("20:1"), QStringLiteral("20:12"),
                          QStringLiteral("20:12#"), QStringLiteral("18:"), QStringLiteral("2:")}));

    QCOMPARE(ctl({QStringLiteral("ring"), QStringLiteral("0")}), 0);
    QCOMPARE(ctl({QStringLiteral("cid"), QStringLiteral("0"), QStringLiteral("02012345678")}), 0);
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
    QVERIFY(!output.isEmpty());
}

void TestQnvsimctl::noBoxListening()
{
    // A closed box takes its socket away; a stale file is replaced at the next open.
    QCOMPARE(QNV_CloseDevice(ODT_ALL, 0), 1);
    QString output;
    QCOMPARE(ctl({QStringLiteral("status")}, &output), 2);
    QVERIFY(QNV_OpenDevice(ODT_LBRIDGE, 0, nullptr) >= 1);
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
        QVERIFY(size_t(name.size()) < sizeof(address.sun_path));
        memcpy(address.sun_path, name.constData(), size_t(name.size()));
        QCOMPARE(::bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof(address)), 0);
        ::close(fd);
        QVERIFY(QFileInfo::exists(path));
    }
    QString output;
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
    env.insert(QStringLiteral("QV_TELBOX_SOCKET"), otherSocket);
    env.insert(QStringLiteral("QV_TELBOX_CHANNELS"), QStringLiteral("1"));
    recorder.setProcessEnvironment(env);
    recorder.start(QCoreApplication::applicationDirPath() + QStringLiteral("/telbox_recorder"), {wav});
    QVERIFY(recorder.waitForReadyRead(10000));
    QCOMPARE(recorder.readAll().trimmed(), QByteArray("recording"));
    QString output;
    QCOMPARE(ctl({QStringLiteral("--socket"), otherSocket, QStringLiteral("status")}, &output), 0);
    QVERIFY2(output.contains(QLatin1String("recording 1 file(s)")), qPrintable(output));
    QTest::qWait(700);
    recorder.kill();
    QVERIFY(recorder.waitForFinished(5000));

    QFile file(wav);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray all = file.readAll();
    QVERIFY(all.size() > 44);
    QVERIFY(all.startsWith("RIFF"));
    QCOMPARE(qFromLittleEndian<quint32>(all.constData() + 4), quint32(all.size() - 8));
    QCOMPARE(all.mid(36, 4), QByteArray("data"));
    const quint32 data = qFromLittleEndian<quint32>(all.constData() + 40);
    QCOMPARE(data, quint32(all.size() - 44));
    // Whole 16-bit samples; how many depends on how busy the machine was before the kill.
    QVERIFY2(data > 0 && data % 2 == 0, qPrintable(QString::number(data)));
}

QTEST_GUILESS_MAIN(TestQnvsimctl)
#include "tst_qnvsimctl.moc"

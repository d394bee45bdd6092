// scripts/run.sh: the server is started on the right port, DataIP names the port it really
// listens on, the client is started only when the server listens, and a server that cannot
// start ends the command with its reason. The script runs in a copy of the project's layout
// whose install and build steps do nothing, with a stand-in client that waits while the test
// logs in through the port written into DataIP.

#include "client/shell/LoginController.h"
#include "common/data/IniFile.h"
#include "common/widgets/Prompter.h"
#include "tests/support/TestServer.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>
#include <unistd.h>

using namespace qv;

namespace {

const QString NotSet = QStringLiteral("<unset>");
const QString Nobody = QStringLiteral("65534");

bool writeFile(const QString &path, const QByteArray &data, bool executable = false)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(data) != data.size())
        return false;
    file.close();
    return !executable || file.setPermissions(file.permissions() | QFile::ExeOwner | QFile::ExeGroup | QFile::ExeOther);
}

// Everyone may read, write and enter: the script may run as another user.
void openToAll(const QString &path)
{
    QFileInfo info(path);
    QFile::Permissions all = QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::WriteGroup
                             | QFile::ReadOther | QFile::WriteOther;
    if (info.isDir() || info.isExecutable())
        all |= QFile::ExeOwner | QFile::ExeGroup | QFile::ExeOther;
    QFile::setPermissions(path, all);
    if (info.isDir())
        for (const QFileInfo &child : QDir(path).entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot))
            openToAll(child.filePath());
}

quint16 freePort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::Any, 0);
    return probe.serverPort();
}

bool listens(quint16 port)
{
    QTcpSocket socket;
    socket.connectToHost(QStringLiteral("127.0.0.1"), port);
    return socket.waitForConnected(2000);
}

// run.sh and all it starts, in a process group of their own, stopped whatever happens.
class ScriptRun {
public:
    ~ScriptRun()
    {
        if (m_process.state() != QProcess::NotRunning) {
            ::kill(-pid_t(m_process.processId()), SIGTERM);
            if (!m_process.waitForFinished(5000))
                ::kill(-pid_t(m_process.processId()), SIGKILL);
            m_process.waitForFinished(5000);
        }
    }
    QProcess m_process;
};

} // namespace

class tst_RunScript : public QObject {
    Q_OBJECT

private:
    QTemporaryDir m_root;
    QString m_tree;
    QString m_marks;

    QString dist() const { return m_tree + QStringLiteral("/build/dist"); }

    // A fresh copy of the layout run.sh expects: scripts/, build/dist/ with the server,
    // qvsetup and the shipped INI files, and the stand-in client.
    bool makeTree(const QByteArray &settings)
    {
        m_tree = m_root.filePath(QString::fromLatin1(QTest::currentDataTag()).replace(QLatin1Char(' '), QLatin1Char('_')));
        m_marks = m_tree + QStringLiteral("/marks");
        const QString source = QStringLiteral(QV_SOURCE_DIR);
        const QString built = test::distDir();
        if (!QDir().mkpath(m_tree + QStringLiteral("/scripts")) || !QDir().mkpath(dist()) || !QDir().mkpath(m_marks))
            return false;
        if (!QFile::copy(source + QStringLiteral("/scripts/run.sh"), m_tree + QStringLiteral("/scripts/run.sh")))
            return false;
        for (const QString &step : {QStringLiteral("install-deps.sh"), QStringLiteral("build.sh")})
            if (!writeFile(m_tree + QStringLiteral("/scripts/") + step, "exit 0\n"))
                return false;
        for (const QString &file : {QStringLiteral("QVServer"), QStringLiteral("qvsetup"), QStringLiteral("libqvdata.so"), QStringLiteral("libqvrules.so"), QStringLiteral("libqvwidgets.so"),
                                    QStringLiteral("QVWORKSID.ini")})
            if (!QFile::copy(QDir(built).filePath(file), QDir(dist()).filePath(file)))
                return false;
        if (!writeFile(dist() + QStringLiteral("/QVRJ_xtpz.ini"), settings))
            return false;
        // The stand-in client: says where it runs, then waits until the test is done. The mark
        // appears whole (written aside, then renamed): the test reads it as soon as it exists.
        const QByteArray client = "#!/bin/sh\n"
                                  "pwd > \"$QV_TEST_MARKS/started.tmp\"\n"
                                  "mv \"$QV_TEST_MARKS/started.tmp\" \"$QV_TEST_MARKS/started\"\n"
                                  "i=0\n"
                                  "while [ ! -e \"$QV_TEST_MARKS/done\" ] && [ $i -lt 1200 ]; do sleep 0.1; i=$((i+1)); done\n";
        if (!writeFile(m_tree + QStringLiteral("/client.sh"), client, true))
            return false;
        openToAll(m_root.path());
        return true;
    }

    static bool canRunAs(const QString &user)
    {
        return user.isEmpty() || ::geteuid() != 0 || !QStandardPaths::findExecutable(QStringLiteral("setpriv")).isEmpty();
    }

    // Starts run.sh as the given user ("" = this one) with QV_SERVER_PORT as given.
    // Without a desktop: no display, no platform and no client command given.
    void start(ScriptRun &run, const QString &user, const QString &port, bool desktop = true)
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        if (desktop) {
            env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
            env.insert(QStringLiteral("QV_RUN_CLIENT"), m_tree + QStringLiteral("/client.sh"));
        } else {
            for (const char *name : {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY", "QV_RUN_CLIENT"})
                env.remove(QString::fromLatin1(name));
        }
        env.insert(QStringLiteral("QV_TEST_MARKS"), m_marks);
        env.insert(QStringLiteral("HOME"), m_tree);
        env.remove(QStringLiteral("XDG_RUNTIME_DIR"));
        env.remove(QStringLiteral("QV_ADMIN_PASSWORD"));
        if (port == NotSet)
            env.remove(QStringLiteral("QV_SERVER_PORT"));
        else
            env.insert(QStringLiteral("QV_SERVER_PORT"), port);
        run.m_process.setProcessEnvironment(env);
        run.m_process.setWorkingDirectory(m_tree);
        QStringList arguments;
        if (!user.isEmpty() && ::geteuid() == 0)
            arguments << QStringLiteral("setpriv") << QStringLiteral("--reuid=") + user << QStringLiteral("--regid=") + user
                      << QStringLiteral("--clear-groups");
        arguments << QStringLiteral("bash") << m_tree + QStringLiteral("/scripts/run.sh");
        run.m_process.start(QStringLiteral("setsid"), arguments);
    }

    static QByteArray shippedSettings()
    {
        QFile file(QStringLiteral(QV_SOURCE_DIR "/dist-files/QVRJ_xtpz.ini"));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

private slots:
    void initTestCase() { QVERIFY(m_root.isValid()); }

    void serverThenClient_data()
    {
        QTest::addColumn<QString>("user");
        QTest::addColumn<QString>("port"); // QV_SERVER_PORT
        QTest::addColumn<QByteArray>("settings");
        QTest::addColumn<int>("expected"); // the port DataIP must name; 0: any unprivileged one

        QByteArray quotedCrLf = shippedSettings();
        quotedCrLf.replace("HostNane=127.0.0.1", "HostNane=\"127.0.0.1\"").replace("\n", "\r\n");
        const quint16 given = freePort();
        QTest::newRow("ordinary user, no port given") << Nobody << NotSet << shippedSettings() << 0;
        QTest::newRow("port 0 given, quoted host, CRLF") << QString() << QStringLiteral("0") << quotedCrLf << 0;
        QTest::newRow("free port given") << QString() << QString::number(given) << shippedSettings() << int(given);
        QTest::newRow("no Port key yet") << QString() << QStringLiteral("0")
                                         << QByteArray("[XTPeiZhi]\nXTTiShi=True\n\n[DataIP]\nHostNane=127.0.0.1\n\n[DbBeiFen]\nWeiZhi=\n") << 0;
    }

    void serverThenClient()
    {
        QFETCH(QString, user);
        QFETCH(QString, port);
        QFETCH(QByteArray, settings);
        QFETCH(int, expected);
        if (!canRunAs(user))
            QSKIP("running as root without setpriv: no ordinary user to run as");
        QVERIFY(makeTree(settings));
        ScriptRun run;
        start(run, user, port);
        QVERIFY(run.m_process.waitForStarted());
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(m_marks + QStringLiteral("/started"))
                                     || run.m_process.state() == QProcess::NotRunning, 120000);
        QVERIFY2(QFile::exists(m_marks + QStringLiteral("/started")), run.m_process.readAllStandardError().constData());

        // The client runs in the ready folder, told the port the server really listens on.
        QFile where(m_marks + QStringLiteral("/started"));
        QVERIFY(where.open(QIODevice::ReadOnly));
        QCOMPARE(QDir(QString::fromLocal8Bit(where.readAll().trimmed())).canonicalPath(), QDir(dist()).canonicalPath());
        const QString dataIpPort = IniFile(dist() + QStringLiteral("/QVRJ_xtpz.ini")).readString(QStringLiteral("DataIP"), QStringLiteral("Port"));
        const int listening = dataIpPort.toInt();
        if (expected)
            QCOMPARE(listening, expected);
        else
            QVERIFY2(listening >= 1024, qPrintable(dataIpPort));
        QString out;
        QTRY_VERIFY2_WITH_TIMEOUT((out += QString::fromUtf8(run.m_process.readAllStandardOutput()))
                                      .contains(QStringLiteral("端口 %1 上运行").arg(listening)),
                                  qPrintable(out), 10000);
        QVERIFY(out.contains(QStringLiteral("密码 \"123456\"")));

        // A login as the client makes it: DataIP read afresh, the shipped operator and password.
        const QString before = QDir::currentPath();
        QVERIFY(QDir::setCurrent(dist()));
        {
            ScriptedPrompter prompter;
            LoginController login;
            login.setProgramDir(dist());
            login.FormCreate();
            QCOMPARE(login.initialPort(), dataIpPort);
            LoginResult result;
            const auto outcome = login.attempt(login.initialHost(), login.initialPort(), QStringLiteral("超级管理员"),
                                               QStringLiteral("123456"), &result);
            QDir::setCurrent(before);
            QVERIFY2(outcome == LoginController::Outcome::LoggedIn, qPrintable(prompter.texts().join(QLatin1Char('|'))));
        }

        // The client ends: the command ends and takes the server with it.
        QVERIFY(writeFile(m_marks + QStringLiteral("/done"), "done\n"));
        QVERIFY(run.m_process.waitForFinished(30000));
        QCOMPARE(run.m_process.exitCode(), 0);
        QTRY_VERIFY_WITH_TIMEOUT(!listens(quint16(listening)), 10000);
    }

    // No desktop for the client: the command says so in one line, with the port, and runs the
    // data server alone, which serves without its window. Nobody is asked to log in.
    void withoutDesktopOnlyTheServerRuns()
    {
        QVERIFY(makeTree(shippedSettings()));
        ScriptRun run;
        start(run, QString(), QStringLiteral("0"), false);
        QVERIFY(run.m_process.waitForStarted());
        QString err;
        QTRY_VERIFY2_WITH_TIMEOUT((err += QString::fromUtf8(run.m_process.readAllStandardError()))
                                      .contains(QStringLiteral("按 Ctrl+C 结束")),
                                  qPrintable(err), 60000);
        const int port = IniFile(dist() + QStringLiteral("/QVRJ_xtpz.ini"))
                             .readString(QStringLiteral("DataIP"), QStringLiteral("Port")).toInt();
        QVERIFY(listens(quint16(port)));
        QCOMPARE(run.m_process.state(), QProcess::Running);
        QVERIFY(!QFile::exists(m_marks + QStringLiteral("/started")));
        QTest::qWait(500);
        err += QString::fromUtf8(run.m_process.readAllStandardError());
        const QStringList said = err.split(QLatin1Char('\n')).filter(QStringLiteral("桌面"));
        QCOMPARE(said.size(), 1);
        QVERIFY2(said.first().contains(QStringLiteral("客户端需要 X 桌面，不启动")), qPrintable(err));
        QVERIFY2(said.first().contains(QStringLiteral("端口 %1 上运行").arg(port)), qPrintable(err));
        QVERIFY(!QString::fromUtf8(run.m_process.readAllStandardOutput()).contains(QStringLiteral("登录")));
    }

    void serverCannotStart_data()
    {
        QTest::addColumn<QString>("user");
        QTest::addColumn<QString>("port");
        QTest::addColumn<QString>("reason");
        QTest::newRow("port taken") << QString() << QStringLiteral("<taken>") << QStringLiteral("数据服务器无法在端口");
        QTest::newRow("not a port") << QString() << QStringLiteral("70000") << QStringLiteral("不是端口号");
        QTest::newRow("ordinary user, port 211") << Nobody << QStringLiteral("211") << QStringLiteral("只有 root 用户才能使用");
    }

    void serverCannotStart()
    {
        QFETCH(QString, user);
        QFETCH(QString, port);
        QFETCH(QString, reason);
        if (!canRunAs(user))
            QSKIP("running as root without setpriv: no ordinary user to run as");
        QVERIFY(makeTree(shippedSettings()));
        QTcpServer taken;
        if (port == QStringLiteral("<taken>")) {
            QVERIFY(taken.listen(QHostAddress::Any, 0));
            port = QString::number(taken.serverPort());
        }
        ScriptRun run;
        start(run, user, port);
        QVERIFY(run.m_process.waitForStarted());
        QVERIFY(run.m_process.waitForFinished(120000));
        const QString err = QString::fromUtf8(run.m_process.readAllStandardError());
        QVERIFY(run.m_process.exitCode() != 0);
        QVERIFY2(err.contains(reason), qPrintable(err));
        QVERIFY2(err.contains(QStringLiteral("客户端不启动")), qPrintable(err));
        QVERIFY(!QFile::exists(m_marks + QStringLiteral("/started")));
        QCOMPARE(IniFile(dist() + QStringLiteral("/QVRJ_xtpz.ini")).readString(QStringLiteral("DataIP"), QStringLiteral("Port")),
                 QStringLiteral("211"));
    }
};

QTEST_MAIN(tst_RunScript)
#include "tst_runscript.moc"

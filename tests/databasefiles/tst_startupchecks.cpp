// Faults of the database file met at start-up are named as what they are: by the real data
// server in a ready folder of its own, and by qvsetup --missing-only, which then ends with an
// error and leaves the file as it was. Faults of rights are played as the user nobody when the
// test runs as root (root may read anything).

#include "common/data/Database.h"
#include "common/data/Scrambler.h"
#include "qvsettings.h"
#include "tests/support/TestServer.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

#include <unistd.h>

using namespace qv;

namespace {

// Used as both the uid and the gid, for setpriv and for chown.
constexpr uid_t Nobody = 65534;

// The program as the user nobody when run as root and asked to; as this user otherwise.
void startAs(QProcess &process, const QString &program, const QStringList &arguments, bool asNobody)
{
    // The child gets an offscreen platform, the operator password from the environment and a HOME
    // in the temporary directory, so it does not use the real home folder.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("QV_SERVER_PORT"), QStringLiteral("0"));
    env.insert(QStringLiteral("QV_ADMIN_PASSWORD"), test::OperatorPassword);
    env.insert(QStringLiteral("HOME"), QDir::tempPath());
    process.setProcessEnvironment(env);
    // The switch to nobody happens only for root. A non-root user already owns the files, so the
    // rights removed from the owner apply to that user directly.
    if (asNobody && ::geteuid() == 0)
        process.start(QStringLiteral("setpriv"), QStringList{QStringLiteral("--reuid=%1").arg(Nobody),
                                                             QStringLiteral("--regid=%1").arg(Nobody),
                                                             QStringLiteral("--clear-groups"), program}
                                                     + arguments);
    else
        process.start(program, arguments);
}

void chownTree(const QString &path)
{
    // The exit code of chown is not checked. A failure shows up later, when the expected message
    // is missing.
    QProcess::execute(QStringLiteral("chown"), {QStringLiteral("-R"), QStringLiteral("%1:%1").arg(Nobody), path});
}

} // namespace

class TstStartupChecks : public QObject {
    Q_OBJECT

private slots:
    void faultsAreNamed_data();
    void faultsAreNamed();
    void setupTakesNoPasswordFromTheCommandLine_data();
    void setupTakesNoPasswordFromTheCommandLine();
};

void TstStartupChecks::faultsAreNamed_data()
{
    QTest::addColumn<QString>("fault");
    QTest::addColumn<QString>("named");
    QTest::addColumn<bool>("asNobody");
    // Columns: the fault to make, the text the server and qvsetup must print, and whether the
    // rights have to be played as nobody.
    QTest::newRow("empty Adata.db") << "empty" << "数据库文件是空的，不是数据库" << false;
    QTest::newRow("not a database") << "garbage" << "数据库密码不对，或者不是数据库文件" << false;
    QTest::newRow("unreadable Data folder") << "folder" << "数据库文件夹无法读取（没有权限）" << true;
    QTest::newRow("read-only -shm") << "shm" << "数据库的附属文件只读，数据库无法使用" << true;
}

void TstStartupChecks::faultsAreNamed()
{
    QFETCH(QString, fault);
    QFETCH(QString, named);
    QFETCH(bool, asNobody);
    // setpriv is needed only when root plays nobody. In every other case the row runs without it.
    if (asNobody && ::geteuid() == 0 && QStandardPaths::findExecutable(QStringLiteral("setpriv")).isEmpty())
        QSKIP("setpriv (util-linux) is missing: the rights cannot be played as another user");

    QTemporaryDir dir;
    const QString ready = dir.path();
    // The programs and their libraries are copied into a fresh folder. qvsetup then prepares
    // Data/Adata.db there.
    for (const QString &file : {QStringLiteral("QVServer"), QStringLiteral("qvsetup"), QStringLiteral("libqvdata.so"), QStringLiteral("libqvrules.so"), QStringLiteral("libqvwidgets.so")})
        QVERIFY(QFile::copy(QDir(test::distDir()).filePath(file), QDir(ready).filePath(file)));
    QCOMPARE(test::runTool(QStringLiteral("qvsetup"), {ready, QStringLiteral("--password"), test::OperatorPassword}), 0);
    const QString data = QDir(ready).filePath(QStringLiteral("Data"));
    const QString adata = QDir(data).filePath(QStringLiteral("Adata.db"));
    // Owner rwx, others r-x. Once chownTree hands the tree to nobody, the test process can still
    // enter and read it.
    QFile::setPermissions(ready, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadOther | QFile::ExeOther);
    if (asNobody && ::geteuid() == 0)
        chownTree(ready);

    QString shown = adata;
    if (fault == QLatin1String("empty")) {
        QFile file(adata);
        QVERIFY(file.resize(0));
    } else if (fault == QLatin1String("garbage")) {
        QFile file(adata);
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(QByteArray(8192, 'q'));
    } else if (fault == QLatin1String("folder")) {
        shown = data;
    } else {
        // shown is the path the message must name: Adata.db, the Data folder, or the -shm file.
        // Here an empty -shm is made and left readable only by its owner.
        shown = adata + QStringLiteral("-shm");
        QFile shm(shown);
        QVERIFY(shm.open(QIODevice::WriteOnly));
        shm.close();
        if (::geteuid() == 0)
            chownTree(shown);
        QVERIFY(QFile::setPermissions(shown, QFileDevice::ReadOwner));
    }
    // Measured while the folder can still be read: only root could read it afterwards.
    const qint64 sizeBefore = QFileInfo(adata).size();
    // Removing every right on Data makes the folder unreadable for its owner.
    if (fault == QLatin1String("folder"))
        QVERIFY(QFile::setPermissions(data, QFileDevice::Permissions()));

    // The data server says so as it starts.
    QProcess server;
    startAs(server, QDir(ready).filePath(QStringLiteral("QVServer")), {}, asNobody);
    QVERIFY(server.waitForStarted());
    QString out, err;
    // Reading stops at the "listening on port" line, after 30 s, or when no output arrives before
    // the deadline.
    QDeadlineTimer deadline(30000);
    while (!out.contains(QLatin1String("listening on port")) && !deadline.hasExpired()
           && server.waitForReadyRead(int(deadline.remainingTime()))) {
        out += QString::fromUtf8(server.readAllStandardOutput());
        err += QString::fromUtf8(server.readAllStandardError());
    }
    // Also gathers anything written on stderr in the 200 ms after the loop ends.
    QTest::qWait(200);
    err += QString::fromUtf8(server.readAllStandardError());
    server.kill();
    server.waitForFinished();
    // The server must still come up and listen, with the fault and its path named on stderr.
    QVERIFY2(out.contains(QLatin1String("listening on port")), qPrintable(out + err));
    QVERIFY2(err.contains(named) && err.contains(shown), qPrintable(err));

    // qvsetup --missing-only keeps nothing it cannot use, overwrites nothing, and fails.
    QProcess setup;
    setup.setProcessChannelMode(QProcess::MergedChannels);
    startAs(setup, QDir(ready).filePath(QStringLiteral("qvsetup")), {ready, QStringLiteral("--missing-only")}, asNobody);
    QVERIFY(setup.waitForFinished(60000));
    const QString said = QString::fromUtf8(setup.readAll());
    QVERIFY2(setup.exitCode() != 0, qPrintable(said));
    QVERIFY2(said.contains(named), qPrintable(said));
    QVERIFY(!said.contains(QLatin1String("kept ") + adata));
    // Rights are given back so that the size can be read and the QTemporaryDir can remove the
    // folder.
    QFile::setPermissions(data, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QCOMPARE(QFileInfo(adata).size(), sizeBefore);
}

void TstStartupChecks::setupTakesNoPasswordFromTheCommandLine_data()
{
    QTest::addColumn<QString>("way");
    QTest::addColumn<int>("exitCode");
    QTest::newRow("environment") << "env" << 0;
    QTest::newRow("standard input") << "stdin" << 0;
    QTest::newRow("command line is refused") << "argv" << 2;
}

void TstStartupChecks::setupTakesNoPasswordFromTheCommandLine()
{
    QFETCH(QString, way);
    QFETCH(int, exitCode);
    // Each row has its own password, with a space and non-ASCII characters in it, so that any echo
    // of it is found.
    const QString password = QStringLiteral("管理员 pw-%1").arg(way);
    QTemporaryDir dir;
    QProcess setup;
    setup.setProcessChannelMode(QProcess::MergedChannels);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // An inherited QV_ADMIN_PASSWORD is removed, so only the way under test supplies the password.
    env.remove(QStringLiteral("QV_ADMIN_PASSWORD"));
    QStringList arguments{dir.path()};
    if (way == QLatin1String("env"))
        env.insert(QStringLiteral("QV_ADMIN_PASSWORD"), password);
    else if (way == QLatin1String("stdin"))
        arguments << QStringLiteral("--password-stdin");
    else
        arguments << QStringLiteral("--password") << password;
    setup.setProcessEnvironment(env);
    setup.start(QDir(test::distDir()).filePath(QStringLiteral("qvsetup")), arguments);
    QVERIFY(setup.waitForStarted());
    // The password goes to stdin in every row. Only the "stdin" row passes --password-stdin.
    setup.write(password.toUtf8() + "\n");
    setup.closeWriteChannel();
    QVERIFY(setup.waitForFinished(60000));
    const QString said = QString::fromUtf8(setup.readAll());
    QCOMPARE(setup.exitCode(), exitCode);
    QVERIFY2(!said.contains(password), qPrintable(said));
    const QString adata = QDir(dir.path()).filePath(QStringLiteral("Data/Adata.db"));
    if (exitCode != 0) {
        // The refusal names both ways that are accepted, and no database is created.
        QVERIFY(said.contains(QLatin1String("QV_ADMIN_PASSWORD")) && said.contains(QLatin1String("--password-stdin")));
        QVERIFY(!QFileInfo::exists(adata));
        return;
    }
    const Database db = Database::open(adata, QString::fromUtf8(settings::AdataPassword));
    const QString stored = db.query(QStringLiteral("SELECT C_MiMa FROM CZYGGL_CaoZuoYuanGong_SJB WHERE C_YuanGongID = ?"),
                                    QVariantList{QString::fromUtf8(settings::SuperAdminId)})
                               .rows.value(0).value(0).toString();
    // The super administrator's stored C_MiMa must pass PasswordHash::verify against the password
    // that was given.
    QVERIFY(PasswordHash::verify(password, stored));
}

QTEST_GUILESS_MAIN(TstStartupChecks)
#include "tst_startupchecks.moc"

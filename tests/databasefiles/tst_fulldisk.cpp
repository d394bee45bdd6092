// The data server on a small file system of its own (a tmpfs mounted for the test; root only)
// filled through the link: writes are refused in words before the disk is full; with the rest
// then taken by another program, reads, new sessions and a restart go on; once space is back
// writes succeed with every acknowledged row still there.

#include "common/data/Database.h"
#include "common/data/DatabaseFileCheck.h"
#include "common/data/ErrorWords.h"
#include "common/data/LinkClient.h"
#include "tests/serversafety/LinkHost.h"
#include "qvsettings.h"
#include "tests/support/ProcessStatus.h"
#include "tests/support/SlowPeer.h"
#include "tests/support/SmallDisk.h"
#include "tests/support/TestServer.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <signal.h>
#include <sys/statvfs.h>
#include <unistd.h>

using namespace qv;
using namespace qv::test;

namespace {

const QString Insert = QStringLiteral(
    "INSERT INTO CZYGGL_CaoZuoYuanGongCaoZuoJiLu_SJB (C_YuanGongID, C_CaoZuoLeiBie, C_CaoZuoQingKuang, "
    "C_ChuLiJieGuo, T_FaShengShiJian, D_DengJiRiQi, C_BeiZhu) VALUES ('1001', '测试', ?, '成功', '', '', 'fill')");
// What one key holder can send: the table doubled by one statement.
const QString Doubling = QStringLiteral(
    "INSERT INTO CZYGGL_CaoZuoYuanGongCaoZuoJiLu_SJB (C_YuanGongID, C_CaoZuoLeiBie, C_CaoZuoQingKuang, "
    "C_ChuLiJieGuo, T_FaShengShiJian, D_DengJiRiQi, C_BeiZhu) SELECT C_YuanGongID, C_CaoZuoLeiBie, "
    "C_CaoZuoQingKuang, C_ChuLiJieGuo, T_FaShengShiJian, D_DengJiRiQi, 'double' FROM CZYGGL_CaoZuoYuanGongCaoZuoJiLu_SJB");
const QString Count = QStringLiteral("SELECT count(*) FROM CZYGGL_CaoZuoYuanGongCaoZuoJiLu_SJB WHERE C_BeiZhu = 'fill'");
constexpr int ReserveMiB = 4;

qint64 freeBytes(const QString &path)
{
    struct statvfs fs{};
    return ::statvfs(QFile::encodeName(path).constData(), &fs) == 0 ? qint64(fs.f_bavail) * qint64(fs.f_frsize) : -1;
}

} // namespace

class TstFullDisk : public QObject {
    Q_OBJECT

private slots:
    void fullDiskRefusesWritesAndKeepsEverything();
    void largeUpdateKeepsTheReserveAndRestartsOnAFullDisk();
    void unreadAnswersLeaveTheDatabaseItsRoom();
};

// An answer of 40 MB that its peer does not read, on a disk 40 MB above the reserve: its spool
// takes no more than half of that room and the answer ends with the server's words; saves go on
// meanwhile, and the room comes back once the peer has read what it got.
void TstFullDisk::unreadAnswersLeaveTheDatabaseItsRoom()
{
    QTemporaryDir dir;
    const QString mount = QDir(dir.path()).filePath(QStringLiteral("disk"));
    QVERIFY(QDir().mkpath(mount));
    SmallDisk disk(mount, 48);
    if (!disk.mounted())
        QSKIP("a small file system cannot be mounted here (needs root and permission to mount tmpfs)");
    QCOMPARE(runTool(QStringLiteral("qvsetup"), {mount, QStringLiteral("--password"), OperatorPassword}), 0);
    const QString database = QDir(mount).filePath(QStringLiteral("Data/Adata.db"));
    LinkHost host;
    QVERIFY(host.start(database, {{QStringLiteral("QV_SERVER_MIN_FREE_MB"), QString::number(ReserveMiB)}}));
    const qint64 before = freeBytes(mount);
    const qint64 room = before - ReserveMiB * 1024 * 1024;

    SlowPeer peer(host.port());
    QVERIFY(peer.isReady());
    QVERIFY(peer.send(queryMap(QStringLiteral(
        "WITH RECURSIVE t(k, s) AS (SELECT 0, 'x' UNION ALL SELECT k + 1, s || s FROM t WHERE k < 10), "
        "c(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM c WHERE n < 40000) SELECT n, s FROM c, t WHERE k = 10"))));
    QVERIFY(waitUntilQuiet(host.pid()));
    const qint64 spooled = before - freeBytes(mount);
    qInfo("room above the reserve %.1f MB, taken by the unread answer %.1f MB", room / 1e6, spooled / 1e6);
    QVERIFY2(spooled <= room / 2 + 1024 * 1024, "the spool took more than half of the room above the reserve");
    {
        LinkClient writer(QStringLiteral("127.0.0.1"), host.portText());
        writer.exec(QStringLiteral("GOSQL"), Insert, QVariantList{QString(100 * 1024, QChar(u'满'))});
        QCOMPARE(writer.query(QStringLiteral("GOSQL"), Count).rows.value(0).value(0).toLongLong(), qint64(1));
    }
    const SlowPeer::Answer answer = peer.readAnswer(60000);
    QVERIFY(answer.complete);
    QVERIFY(answer.rows < 40000);
    QCOMPARE(answer.error, QStringLiteral("The data server has too little disk space to hold this answer for the client"));
    QVERIFY2(errorInWords(answer.error).contains(QStringLiteral("无法暂存这次查询的结果")), qPrintable(errorInWords(answer.error)));
    QVERIFY(peer.send(queryMap(QStringLiteral("SELECT 1"))));
    QCOMPARE(peer.readAnswer(10000).rows, qint64(1));
    QVERIFY2(freeBytes(mount) > before - 2 * 1024 * 1024, "the spool's room did not come back");
    QVERIFY(host.isRunning());
}

// One UPDATE that rewrites 8 MB of rows on a disk 5.5 MB above the reserve fails whole: its
// -wal stops at the reserve. Killed and started again with the disk full to the last byte,
// the server lives and says in words what is wrong; once space is back, everything is there.
void TstFullDisk::largeUpdateKeepsTheReserveAndRestartsOnAFullDisk()
{
    QTemporaryDir dir;
    const QString mount = QDir(dir.path()).filePath(QStringLiteral("disk"));
    QVERIFY(QDir().mkpath(mount));
    SmallDisk disk(mount, 32, SmallDisk::Ext4);
    if (!disk.mounted())
        QSKIP("a small ext4 file system cannot be mounted here (needs root and a loop device)");
    QCOMPARE(runTool(QStringLiteral("qvsetup"), {mount, QStringLiteral("--password"), OperatorPassword}), 0);
    const QString database = QDir(mount).filePath(QStringLiteral("Data/Adata.db"));
    const QString key = QString::fromUtf8(settings::AdataPassword);
    constexpr int Rows = 80;
    {
        Database db = Database::open(database, key);
        Transaction tx(db);
        for (int i = 0; i < Rows; ++i)
            db.exec(Insert, QVariantList{QString(100 * 1024, QLatin1Char('a' + i % 26))});
        tx.commit();
        db.query(QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)"));
    }
    const QString filler = QDir(mount).filePath(QStringLiteral("filler"));
    {
        QFile file(filler);
        QVERIFY(file.open(QIODevice::WriteOnly));
        QVERIFY(file.resize(freeBytes(mount) - qint64(5.5 * 1024 * 1024)));
        const QByteArray block(64 * 1024, 'f'); // written, not sparse
        for (qint64 at = 0; at < file.size(); at += block.size())
            file.write(block.left(int(qMin<qint64>(block.size(), file.size() - at))));
    }
    qInfo("free before the update: %.1f MB", freeBytes(mount) / 1048576.0);
    const QMap<QString, QString> environment{{QStringLiteral("QV_SERVER_MIN_FREE_MB"), QString::number(ReserveMiB)}};
    qint64 acknowledged = Rows;
    {
        LinkHost host;
        QVERIFY(host.start(database, environment));
        LinkClient client(QStringLiteral("127.0.0.1"), host.portText());
        try {
            client.exec(QStringLiteral("GOSQL"), QStringLiteral("UPDATE CZYGGL_CaoZuoYuanGongCaoZuoJiLu_SJB SET "
                                                                "C_CaoZuoQingKuang = C_CaoZuoQingKuang || '#' WHERE C_BeiZhu = 'fill'"));
            QFAIL("the update outgrew the reserve");
        } catch (const LinkError &e) {
            QVERIFY2(e.message().contains(QStringLiteral("剩余空间不足 %1 MB").arg(ReserveMiB)), qPrintable(e.message()));
        }
        qInfo("free after the refused update: %.1f MB", freeBytes(mount) / 1048576.0);
        QVERIFY(freeBytes(mount) >= ReserveMiB * 1024 * 1024 - 256 * 1024);
        QCOMPARE(client.query(QStringLiteral("GOSQL"), QStringLiteral("SELECT count(*) FROM CZYGGL_CaoZuoYuanGongCaoZuoJiLu_SJB "
                                                                     "WHERE C_BeiZhu = 'fill' AND C_CaoZuoQingKuang LIKE '%#'"))
                     .rows.value(0).value(0).toLongLong(), 0);
        ::kill(pid_t(host.pid()), SIGKILL);
    }
    // Another program takes the rest, to the last byte.
    const QString other = QDir(mount).filePath(QStringLiteral("other"));
    {
        QFile file(other);
        QVERIFY(file.open(QIODevice::WriteOnly));
        const QByteArray block(1024, 'o');
        while (file.write(block) == block.size() && file.flush()) {
        }
    }
    QCOMPARE(freeBytes(mount), qint64(0));
    for (int start = 0; start < 3; ++start) {
        // The start-up check of the file, as QVServer makes it, names the full disk.
        const QString problem = databaseFileProblem(database, key);
        QVERIFY2(problem.isEmpty() || (problem.contains(QStringLiteral("磁盘已满")) && problem.contains(QStringLiteral("不必重新启动"))),
                 qPrintable(problem));
        if (start == 0)
            qInfo("start-up check: %s", qPrintable(problem.isEmpty() ? QStringLiteral("(none)") : problem));
        LinkHost host;
        QVERIFY(host.start(database, environment));
        try {
            LinkClient reader(QStringLiteral("127.0.0.1"), host.portText());
            QCOMPARE(reader.query(QStringLiteral("GOSQL"), Count).rows.value(0).value(0).toLongLong(), acknowledged);
        } catch (const LinkError &e) {
            QVERIFY2(errorInWords(e.message()).contains(QStringLiteral("磁盘已满，数据库暂时无法打开")), qPrintable(errorInWords(e.message())));
            if (start == 0)
                qInfo("a read: %s", qPrintable(errorInWords(e.message())));
        }
        QVERIFY(host.isRunning());
    }
    // Once space is freed, a server started on the full disk serves reads and writes without
    // a restart, every acknowledged row there.
    LinkHost host;
    QVERIFY(host.start(database, environment));
    QVERIFY(QFile::remove(other));
    QVERIFY(QFile::remove(filler));
    {
        LinkClient client(QStringLiteral("127.0.0.1"), host.portText());
        QCOMPARE(client.query(QStringLiteral("GOSQL"), Count).rows.value(0).value(0).toLongLong(), acknowledged);
        client.exec(QStringLiteral("GOSQL"), Insert, QVariantList{QStringLiteral("after")});
        ++acknowledged;
        QCOMPARE(client.query(QStringLiteral("GOSQL"), Count).rows.value(0).value(0).toLongLong(), acknowledged);
    }
    host.stop();
    const Database db = Database::open(database, key);
    QCOMPARE(db.query(QStringLiteral("PRAGMA integrity_check")).rows.value(0).value(0).toString(), QStringLiteral("ok"));
}

void TstFullDisk::fullDiskRefusesWritesAndKeepsEverything()
{
    QTemporaryDir dir;
    const QString mount = QDir(dir.path()).filePath(QStringLiteral("disk"));
    QVERIFY(QDir().mkpath(mount));
    SmallDisk disk(mount, 24);
    if (!disk.mounted())
        QSKIP("a small file system cannot be mounted here (needs root and permission to mount tmpfs)");
    QCOMPARE(runTool(QStringLiteral("qvsetup"), {mount, QStringLiteral("--password"), OperatorPassword}), 0);
    const QString database = QDir(mount).filePath(QStringLiteral("Data/Adata.db"));
    // Room that is given back later, as an administrator would clean up.
    const QString filler = QDir(mount).filePath(QStringLiteral("filler"));
    {
        QFile file(filler);
        QVERIFY(file.open(QIODevice::WriteOnly));
        QVERIFY(file.write(QByteArray(6 * 1024 * 1024, 'x')) > 0);
    }
    qputenv("QV_SERVER_MIN_FREE_MB", QByteArray::number(ReserveMiB));
    TestServer::Options options;
    options.configure = [&](server::ServerConfig &config) { config.databasePath = database; };

    qint64 acknowledged = 0;
    QString refusal;
    {
        TestServer server(options);
        LinkClient writer(server.host(), server.portText());
        const QString text(100 * 1024, QChar(u'满'));
        // One statement that would outgrow the disk is refused as a whole.
        writer.exec(QStringLiteral("GOSQL"), Insert, QVariantList{text});
        ++acknowledged;
        for (int i = 0; i < 400 && refusal.isEmpty(); ++i) {
            try {
                writer.exec(QStringLiteral("GOSQL"), Doubling);
                writer.exec(QStringLiteral("GOSQL"), Insert, QVariantList{text});
                ++acknowledged;
            } catch (const LinkError &e) {
                refusal = e.message();
            }
        }
        QVERIFY2(refusal.contains(QStringLiteral("磁盘")), qPrintable(refusal));
        // Single rows until the reserve is reached.
        for (int i = 0; i < 400; ++i) {
            try {
                writer.exec(QStringLiteral("GOSQL"), Insert, QVariantList{text});
                ++acknowledged;
            } catch (const LinkError &e) {
                refusal = e.message();
                break;
            }
        }
        QVERIFY2(refusal.contains(QStringLiteral("磁盘")) && refusal.contains(QString::number(ReserveMiB)),
                 qPrintable(refusal));
        QVERIFY2(freeBytes(mount) > 0, "the reserve was used up");
        // Another program takes the rest, to the last byte.
        QFile other(QDir(mount).filePath(QStringLiteral("other")));
        QVERIFY(other.open(QIODevice::WriteOnly));
        const QByteArray block(4096, 'o');
        while (other.write(block) == block.size() && other.flush()) {
        }
        other.close();
        QCOMPARE(freeBytes(mount), qint64(0));

        // Reads and new sessions go on.
        QCOMPARE(writer.query(QStringLiteral("GOSQL"), Count).rows.value(0).value(0).toLongLong(), acknowledged);
        for (int i = 0; i < 5; ++i) {
            LinkClient reader(server.host(), server.portText());
            QCOMPARE(reader.query(QStringLiteral("SQL"), Count).rows.value(0).value(0).toLongLong(), acknowledged);
        }
    }
    {
        // A restarted server serves its first sessions; writes stop again at the reserve.
        TestServer server(options);
        LinkClient reader(server.host(), server.portText());
        QCOMPARE(reader.query(QStringLiteral("GOSQL"), Count).rows.value(0).value(0).toLongLong(), acknowledged);
        const QString text(100 * 1024, QChar(u'满'));
        QString again;
        for (int i = 0; i < 400 && again.isEmpty(); ++i) {
            try {
                reader.exec(QStringLiteral("GOSQL"), Insert, QVariantList{text});
                ++acknowledged;
            } catch (const LinkError &e) {
                again = e.message();
            }
        }
        QVERIFY2(again.contains(QStringLiteral("磁盘")), qPrintable(again));
        QCOMPARE(reader.query(QStringLiteral("GOSQL"), Count).rows.value(0).value(0).toLongLong(), acknowledged);

        // Space comes back: writes go on by themselves.
        QVERIFY(QFile::remove(filler));
        QVERIFY(QFile::remove(QDir(mount).filePath(QStringLiteral("other"))));
        reader.exec(QStringLiteral("GOSQL"), Insert, QVariantList{QStringLiteral("after")});
        ++acknowledged;
        QCOMPARE(reader.query(QStringLiteral("GOSQL"), Count).rows.value(0).value(0).toLongLong(), acknowledged);
    }
    qunsetenv("QV_SERVER_MIN_FREE_MB");
    const Database db = Database::open(database, QString::fromUtf8(settings::AdataPassword));
    QCOMPARE(db.query(Count).rows.value(0).value(0).toLongLong(), acknowledged);
    QCOMPARE(db.query(QStringLiteral("PRAGMA integrity_check")).rows.value(0).value(0).toString(), QStringLiteral("ok"));
}

QTEST_GUILESS_MAIN(TstFullDisk)
#include "tst_fulldisk.moc"

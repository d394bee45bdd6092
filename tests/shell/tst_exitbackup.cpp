// "备份退出": the copy of the shared database, its name, its failures, and a copy taken while
// the real server writes.

#include "client/shell/ExitBackup.h"
#include "common/data/DateTimeText.h"
#include "common/data/Database.h"
#include "common/data/LinkClient.h"
#include "common/widgets/Prompter.h"
#include "qvsettings.h"
#include "tests/shell/ShellFixture.h"

#include <QAtomicInt>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>

using namespace qv;
using namespace qv::test;

namespace {
const QString Success = QStringLiteral("系统数据备份成功！");
const QString Failure = QStringLiteral("系统数据备份失败！，请选择直接退出");
const QString NoLocation = QStringLiteral("没有设置数据备份位置");
const QDateTime Moment(QDate(2026, 3, 5), QTime(9, 7, 41));
const QString Stamp = QStringLiteral("2026年03月05日09时07分");

QString key() { return QString::fromUtf8(settings::AdataPassword); }

int customerCount(const QString &path)
{
    const Database db = Database::open(path, key());
    return db.query(QStringLiteral("SELECT COUNT(*) FROM KHZL_KeHuZiLiaoXiangXi_SJB")).rows.first().value(0).toInt();
}

// The settings file naming the backup folder: WeiZhi as given.
bool writeBackupIni(const QString &ini, const QString &weiZhi)
{
    QFile file(ini);
    return file.open(QIODevice::WriteOnly)
           && file.write(QStringLiteral("[DbBeiFen]\nWeiZhi=%1\n").arg(weiZhi).toUtf8()) >= 0;
}

// Files of a folder, hidden ones too (a temporary copy left behind would be hidden).
QStringList filesIn(const QString &folder)
{
    return QDir(folder).entryList(QDir::Files | QDir::Hidden, QDir::Name);
}
} // namespace

class TestExitBackup : public QObject {
    Q_OBJECT

private slots:
    void init() { Clock::setFixed(Moment); }
    void cleanup() { Clock::reset(); }

    void cases_data();
    void cases();
    void sameMinuteReplaces();
    void copyWhileTheServerWrites();
};

void TestExitBackup::cases_data()
{
    QTest::addColumn<bool>("iniExists");
    QTest::addColumn<QString>("weiZhi");      // "<dir>" stands for the target folder
    QTest::addColumn<bool>("sourceExists");
    QTest::addColumn<int>("outcome");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<QString>("expectedFile"); // relative to the target folder

    QTest::newRow("empty WeiZhi") << true << QString() << true << int(ExitBackup::NothingToDo) << NoLocation
                                  << QString();
    QTest::newRow("settings file missing") << false << QStringLiteral("<dir>/") << true << int(ExitBackup::NothingToDo)
                                           << NoLocation << QString();
    QTest::newRow("folder with trailing slash") << true << QStringLiteral("<dir>/") << true << int(ExitBackup::Done)
                                                << Success << Stamp + QStringLiteral(".bak");
    QTest::newRow("folder and a name prefix") << true << QStringLiteral("<dir>/客户数据") << true << int(ExitBackup::Done)
                                              << Success << QStringLiteral("客户数据") + Stamp + QStringLiteral(".bak");
    QTest::newRow("folder does not exist") << true << QStringLiteral("<dir>/nowhere/") << true << int(ExitBackup::Failed)
                                           << Failure << QString();
    QTest::newRow("source missing") << true << QStringLiteral("<dir>/") << false << int(ExitBackup::Failed) << Failure
                                    << QString();
}

void TestExitBackup::cases()
{
    QFETCH(bool, iniExists);
    QFETCH(QString, weiZhi);
    QFETCH(bool, sourceExists);
    QFETCH(int, outcome);
    QFETCH(QString, shown);
    QFETCH(QString, expectedFile);

    TestServer server;
    server.stop();
    QTemporaryDir work;
    QTemporaryDir targetDir;
    const QString ini = work.filePath(QStringLiteral("QVRJ_xtpz.ini"));
    if (iniExists)
        QVERIFY(writeBackupIni(ini, QString(weiZhi).replace(QStringLiteral("<dir>"), targetDir.path())));
    const QString source = sourceExists ? server.databasePath() : work.filePath(QStringLiteral("Data/Adata.db"));

    ScriptedPrompter prompter;
    ExitBackup backup(ini, source, key());
    QCOMPARE(int(backup.run()), outcome);
    QCOMPARE(prompter.texts().size(), shown.isEmpty() ? 0 : 1);
    if (!shown.isEmpty()) {
        QVERIFY2(prompter.last().text.startsWith(shown), qPrintable(prompter.last().text));
        QCOMPARE(prompter.last().caption, QStringLiteral("您好"));
    }
    if (outcome == ExitBackup::NothingToDo) {
        // Where the location is set: the settings file, its section and key.
        for (const QString &where : {QFileInfo(ini).absoluteFilePath(), QStringLiteral("[DbBeiFen]"), QStringLiteral("WeiZhi")})
            QVERIFY2(prompter.last().text.contains(where), qPrintable(prompter.last().text));
    }

    // Only the finished copy is ever left in the folder.
    QCOMPARE(filesIn(targetDir.path()), expectedFile.isEmpty() ? QStringList() : QStringList{expectedFile});
    if (!expectedFile.isEmpty()) {
        const QString copy = QDir(targetDir.path()).filePath(expectedFile);
        QCOMPARE(customerCount(copy), customerCount(server.databasePath()));
        // The copy stands on its own: no journal beside it.
        QVERIFY(!QFile::exists(copy + QStringLiteral("-wal")));
    }
}

void TestExitBackup::sameMinuteReplaces()
{
    TestServer server;
    server.stop();
    QTemporaryDir work;
    QTemporaryDir targetDir;
    const QString ini = work.filePath(QStringLiteral("QVRJ_xtpz.ini"));
    QVERIFY(writeBackupIni(ini, targetDir.path() + QLatin1Char('/')));
    const QString target = QDir(targetDir.path()).filePath(Stamp + QStringLiteral(".bak"));
    QFile old(target);
    QVERIFY(old.open(QIODevice::WriteOnly));
    old.write("an older backup of the same minute");
    old.close();

    ScriptedPrompter prompter;
    QCOMPARE(ExitBackup(ini, server.databasePath(), key()).run(), ExitBackup::Done);
    QCOMPARE(customerCount(target), customerCount(server.databasePath()));
    QCOMPARE(filesIn(targetDir.path()), QStringList{Stamp + QStringLiteral(".bak")});
}

// While another thread writes through the real server, the copy opens with the key, passes
// the integrity check and holds every row committed before the backup began.
void TestExitBackup::copyWhileTheServerWrites()
{
    TestServer server;
    QTemporaryDir work;
    QTemporaryDir targetDir;
    const QString ini = work.filePath(QStringLiteral("QVRJ_xtpz.ini"));
    QVERIFY(writeBackupIni(ini, targetDir.path() + QLatin1Char('/')));

    QAtomicInt committed = 0;
    QAtomicInt stop = 0;
    QThread *writer = QThread::create([&] {
        LinkClient link(server.host(), server.portText());
        for (int i = 0; !stop.loadRelaxed() && i < 5000; ++i) {
            link.exec(QStringLiteral("SQL"),
                      QStringLiteral("INSERT INTO KHZL_KeHuZiLiaoXiangXi_SJB (C_BianHaoID, C_KeHuMingCheng) VALUES (?, ?)"),
                      QVariantList{QStringLiteral("BK%1").arg(i), QStringLiteral("备份客户%1").arg(i)});
            committed.fetchAndAddOrdered(1);
        }
    });
    writer->start();
    QTRY_VERIFY(committed.loadAcquire() >= 50);
    const int before = committed.loadAcquire();

    ScriptedPrompter prompter;
    const ExitBackup::Outcome outcome = ExitBackup(ini, server.databasePath(), key()).run();
    stop.storeRelease(1);
    writer->wait();
    delete writer;
    QCOMPARE(outcome, ExitBackup::Done);

    const QString copy = QDir(targetDir.path()).filePath(Stamp + QStringLiteral(".bak"));
    const Database db = Database::open(copy, key());
    QCOMPARE(db.query(QStringLiteral("PRAGMA integrity_check")).rows.first().value(0).toString(), QStringLiteral("ok"));
    const int copied = db.query(QStringLiteral("SELECT COUNT(*) FROM KHZL_KeHuZiLiaoXiangXi_SJB WHERE C_BianHaoID LIKE 'BK%'"))
                           .rows.first().value(0).toInt();
    QVERIFY2(copied >= before, qPrintable(QStringLiteral("%1 rows copied, %2 committed before").arg(copied).arg(before)));
    // A wrong key does not open it: the copy is keyed like the source.
    QVERIFY_THROWS_EXCEPTION(DatabaseError, Database::open(copy, QStringLiteral("not the key")));
}

QTEST_MAIN(TestExitBackup)
#include "tst_exitbackup.moc"

// "备份退出": the copy of the shared database, its name, its failures with their reasons, and a
// copy taken while the real server writes.

#include "client/shell/ExitBackup.h"
#include "common/data/DateTimeText.h"
#include "common/data/Database.h"
#include "common/data/LinkClient.h"
#include "common/widgets/Prompter.h"
#include "qvsettings.h"
#include "tests/shell/ShellFixture.h"
#include "tests/support/SmallDisk.h"

#include <QAtomicInt>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QStorageInfo>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>

#include <memory>

#include <unistd.h>

using namespace qv;
using namespace qv::test;

namespace {
const QString Success = QStringLiteral("系统数据备份成功！");
const QString Failure = QStringLiteral("系统数据备份失败！，请选择直接退出");
const QString NoLocation = QStringLiteral("没有设置数据备份位置");
const QDateTime Moment(QDate(2026, 3, 5), QTime(9, 7, 41));
const QString Stamp = QStringLiteral("2026年03月05日09时07分");

// The build's database password as text; it opens the source and every copy, and a failure message
// must never contain it.
QString key() { return QString::fromUtf8(settings::AdataPassword); }

// Counts the customer rows of a database opened with the build's key, so a copy and its source can
// be compared row for row; a file that does not open with the key fails the test through the
// exception Database::open throws.
int customerCount(const QString &path)
{
    const Database db = Database::open(path, key());
    return db.query(QStringLiteral("SELECT COUNT(*) FROM KHZL_KeHuZiLiaoXiangXi_SJB")).rows.first().value(0).toInt();
}

// The settings file naming the backup folder: WeiZhi as given.
bool writeBackupIni(const QString &ini, const QString &weiZhi)
{
    // Writes the backup settings file as raw UTF-8 with only the DbBeiFen section; false when the
    // file cannot be opened or the write reports an error, so callers can QVERIFY it.
    QFile file(ini);
    return file.open(QIODevice::WriteOnly)
           && file.write(QStringLiteral("[DbBeiFen]\nWeiZhi=%1\n").arg(weiZhi).toUtf8()) >= 0;
}

// Files of a folder, hidden ones too (a temporary copy left behind would be hidden).
QStringList filesIn(const QString &folder)
{
    // Lists by name and includes hidden entries, so a half-written temporary copy left in the
    // target folder would show up in the comparison and fail the test.
    return QDir(folder).entryList(QDir::Files | QDir::Hidden, QDir::Name);
}
} // namespace

class TestExitBackup : public QObject {
    Q_OBJECT

private slots:
    // The fixed clock makes the backup's file name predictable: every case expects names built
    // from Stamp, the minute-precise text of Moment without its seconds.
    void init() { Clock::setFixed(Moment); }
    void cleanup() { Clock::reset(); }

    void cases_data();
    void cases();
    void sameMinuteReplaces();
    void copyWhileTheServerWrites();
};

// Each row sets up one situation and states the whole result: the outcome, the first message, the
// reason parts that must follow it, and the one entry left in the target folder.
void TestExitBackup::cases_data()
{
    QTest::addColumn<bool>("iniExists");
    QTest::addColumn<QString>("weiZhi");      // "<dir>" stands for the target folder
    QTest::addColumn<bool>("sourceExists");
    // One of "read-only folder", "file <name>", "folder <name>", "full disk" or "wrong key"; empty
    // when nothing else is set up.
    QTest::addColumn<QString>("setup");       // what else is wrong
    QTest::addColumn<int>("outcome");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<QStringList>("reason");  // each in the box after the dialog's message; "<x>" as for WeiZhi
    QTest::addColumn<QString>("expectedFile"); // relative to the target folder

    // The failures that concern the backup location also say where it is set; "<ini>" becomes the
    // settings file's absolute path, and the three parts are appended only to those rows.
    const QStringList whereSet{QStringLiteral("<ini>"), QStringLiteral("[DbBeiFen]"), QStringLiteral("WeiZhi=")};
    // No location at all, whether WeiZhi is empty or the settings file is missing, is not a
    // failure: nothing is copied and only the notice is shown.
    QTest::newRow("empty WeiZhi") << true << QString() << true << QString() << int(ExitBackup::NothingToDo)
                                  << NoLocation << QStringList() << QString();
    QTest::newRow("settings file missing") << false << QStringLiteral("<dir>/") << true << QString()
                                           << int(ExitBackup::NothingToDo) << NoLocation << QStringList() << QString();
    // WeiZhi ending in a slash names just the folder, so the file is the stamp plus ".bak";
    // without the slash the last segment becomes a prefix of the name, as in the next row.
    QTest::newRow("folder with trailing slash") << true << QStringLiteral("<dir>/") << true << QString()
                                                << int(ExitBackup::Done) << Success << QStringList()
                                                << Stamp + QStringLiteral(".bak");
    QTest::newRow("folder and a name prefix") << true << QStringLiteral("<dir>/客户数据") << true << QString()
                                              << int(ExitBackup::Done) << Success << QStringList()
                                              << QStringLiteral("客户数据") + Stamp + QStringLiteral(".bak");
    // The reason quotes the folder without its trailing slash and gives two separate parts, each
    // checked on its own.
    QTest::newRow("folder does not exist")
        << true << QStringLiteral("<dir>/备份/") << true << QString() << int(ExitBackup::Failed) << Failure
        << QStringList{QStringLiteral("备份文件夹不存在：<dir>/备份"), QStringLiteral("请先建立这个文件夹")} + whereSet
        << QString();
    // The setup plants plain.txt as a file, so one path segment is not a folder; that file is also
    // expected to remain afterwards.
    QTest::newRow("a file where a folder should be")
        << true << QStringLiteral("<dir>/plain.txt/备份/") << true << QStringLiteral("file plain.txt")
        << int(ExitBackup::Failed) << Failure
        << QStringList{QStringLiteral("备份文件夹的路径中有一段不是文件夹：<dir>/plain.txt/备份")} + whereSet << QString();
    QTest::newRow("folder without rights")
        << true << QStringLiteral("<dir>/") << true << QStringLiteral("read-only folder") << int(ExitBackup::Failed)
        << Failure << QStringList{QStringLiteral("没有在备份文件夹中写入文件的权限：<dir>")} + whereSet << QString();
    // A folder with exactly the backup's name is planted; it is the one entry expected to remain,
    // since the listing below includes folders.
    QTest::newRow("backup name taken by a folder")
        << true << QStringLiteral("<dir>/") << true << QStringLiteral("folder ") + Stamp + QStringLiteral(".bak")
        << int(ExitBackup::Failed) << Failure
        << QStringList{QStringLiteral("备份文件的名字已被一个文件夹占用：<dir>/") + Stamp + QStringLiteral(".bak")} + whereSet
        << Stamp + QStringLiteral(".bak");
    // The filler file made by the setup remains, while any partial copy must be gone; this reason
    // carries no settings-file location.
    QTest::newRow("disk full") << true << QStringLiteral("<dir>/") << true << QStringLiteral("full disk")
                               << int(ExitBackup::Failed) << Failure
                               << QStringList{QStringLiteral("备份文件夹所在的磁盘空间不足，备份没有写完：<dir>")}
                               << QStringLiteral("filler");
    // The reason names the source database path, since the key fails on opening it.
    QTest::newRow("wrong key") << true << QStringLiteral("<dir>/") << true << QStringLiteral("wrong key")
                               << int(ExitBackup::Failed) << Failure
                               << QStringList{QStringLiteral("数据库密码不对，或者不是数据库文件：<source>")} << QString();
    // The source then points to a file under the work folder that is never created.
    QTest::newRow("source missing") << true << QStringLiteral("<dir>/") << false << QString() << int(ExitBackup::Failed)
                                    << Failure << QStringList{QStringLiteral("要备份的数据库文件不存在：<source>")}
                                    << QString();
}

void TestExitBackup::cases()
{
    QFETCH(bool, iniExists);
    QFETCH(QString, weiZhi);
    QFETCH(bool, sourceExists);
    QFETCH(QString, setup);
    QFETCH(int, outcome);
    QFETCH(QString, shown);
    QFETCH(QStringList, reason);
    QFETCH(QString, expectedFile);

    // The server is stopped before the copy; only its database file path is used in these cases.
    TestServer server;
    server.stop();
    QTemporaryDir work;
    QTemporaryDir targetDir;
    const QString dir = targetDir.path();
    std::unique_ptr<SmallDisk> disk;
    if (setup == QLatin1String("read-only folder")) {
        // Root ignores permission bits, so the write would succeed and the expected failure could
        // not occur.
        if (::geteuid() == 0)
            QSKIP("root writes into a folder without rights; run as an ordinary user for this case");
        // Owner may read and enter the folder but not create files in it.
        QVERIFY(QFile::setPermissions(dir, QFileDevice::ReadOwner | QFileDevice::ExeOwner));
    } else if (setup.startsWith(QLatin1String("file "))) {
        // mid(5) drops the "file " prefix; the file is created empty and closed when it leaves
        // scope.
        QFile file(QDir(dir).filePath(setup.mid(5)));
        QVERIFY(file.open(QIODevice::WriteOnly));
    } else if (setup.startsWith(QLatin1String("folder "))) {
        // mid(7) drops the "folder " prefix.
        QVERIFY(QDir(dir).mkdir(setup.mid(7)));
    } else if (setup == QLatin1String("full disk")) {
        // The target folder becomes a small mounted file system, so its free space can be used up
        // without touching the real disk.
        disk = std::make_unique<SmallDisk>(dir, 1);
        if (!disk->mounted())
            QSKIP("a small file system cannot be mounted here (needs root)");
        // Room for less than half the database: the copy stops on the way.
        const qint64 room = QFileInfo(server.databasePath()).size() / 2;
        QFile filler(QDir(dir).filePath(QStringLiteral("filler")));
        QVERIFY(filler.open(QIODevice::WriteOnly));
        const QByteArray block(4096, 'x');
        // Appends 4096-byte blocks until free space is at most half the database size, or a write
        // or flush fails; for a 200 KiB database the loop stops at or below 100 KiB free.
        while (QStorageInfo(dir).bytesAvailable() > room && filler.write(block) == block.size() && filler.flush()) {
        }
        filler.close();
        // The loop may also stop on a failed write, so the free space is checked to make sure the
        // copy really cannot fit.
        QVERIFY2(QStorageInfo(dir).bytesAvailable() <= room, "the small disk is filled to less than half a database");
    }
    // Gives the owner write rights again on any return after this point, including a failed check,
    // so the temporary folder can be removed.
    const auto restore = qScopeGuard([&] {
        QFile::setPermissions(dir, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    });

    const QString ini = work.filePath(QStringLiteral("QVRJ_xtpz.ini"));
    if (iniExists)
        QVERIFY(writeBackupIni(ini, QString(weiZhi).replace(QStringLiteral("<dir>"), dir)));
    const QString source = sourceExists ? server.databasePath() : work.filePath(QStringLiteral("Data/Adata.db"));
    // Only the "wrong key" row passes a different key, so opening the source fails there.
    const QString usedKey = setup == QLatin1String("wrong key") ? QStringLiteral("not the key") : key();

    // Catches the messages the backup shows instead of putting up dialogs, and keeps their text
    // and caption for the checks below.
    ScriptedPrompter prompter;
    ExitBackup backup(ini, source, usedKey);
    // A failure is told on standard error too.
    if (outcome == ExitBackup::Failed)
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^备份退出失败：.+")));
    // The expected warning on standard error is registered before run, since an unexpected warning
    // would otherwise be reported by the test framework.
    QCOMPARE(int(backup.run()), outcome);
    QCOMPARE(prompter.texts().size(), shown.isEmpty() ? 0 : 1);
    if (!shown.isEmpty()) {
        // Only the start is compared, since the reason follows the message in the same text.
        QVERIFY2(prompter.last().text.startsWith(shown), qPrintable(prompter.last().text));
        QCOMPARE(prompter.last().caption, QStringLiteral("您好"));
    }
    // A notice without location must still tell the user where to set one: the settings file's
    // absolute path, the section and the key.
    if (outcome == ExitBackup::NothingToDo) {
        // Where the location is set: the settings file, its section and key.
        for (const QString &where : {QFileInfo(ini).absoluteFilePath(), QStringLiteral("[DbBeiFen]"), QStringLiteral("WeiZhi")})
            QVERIFY2(prompter.last().text.contains(where), qPrintable(prompter.last().text));
    }
    // The reason follows the dialog's own message, and nothing secret is in it.
    for (QString part : reason) {
        part.replace(QStringLiteral("<dir>"), dir)
            .replace(QStringLiteral("<source>"), source)
            .replace(QStringLiteral("<ini>"), QFileInfo(ini).absoluteFilePath());
        // The search starts after the leading message, so a part only counts when it appears in
        // the reason itself.
        QVERIFY2(prompter.last().text.mid(shown.size()).contains(part),
                 qPrintable(QStringLiteral("%1 not in: %2").arg(part, prompter.last().text)));
    }
    if (outcome == ExitBackup::Failed) {
        QVERIFY(prompter.last().text.contains(QStringLiteral("原因：")));
        QVERIFY(!prompter.last().text.contains(key()));
        // lastError is everything after the first reason marker, the same text the user saw.
        QCOMPARE(backup.lastError(), prompter.last().text.section(QStringLiteral("原因："), 1));
    }

    // Only the finished copy is ever left in the folder.
    QStringList found = filesIn(dir) + QDir(dir).entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden);
    // Without an expected file the folder must be empty.
    QStringList expected = expectedFile.isEmpty() ? QStringList() : QStringList{expectedFile};
    // A planted file is left alone by the failed backup and so is expected too.
    if (setup.startsWith(QLatin1String("file ")))
        expected << setup.mid(5);
    // Files and folders are listed in two calls, so both lists are sorted before comparing.
    found.sort();
    expected.sort();
    QCOMPARE(found, expected);
    if (outcome == ExitBackup::Done) {
        const QString copy = QDir(dir).filePath(expectedFile);
        // The copy opens with the same key and holds as many customer rows as the source.
        QCOMPARE(customerCount(copy), customerCount(server.databasePath()));
        // The copy stands on its own, readable by its owner only: no journal beside it.
        QVERIFY(!QFile::exists(copy + QStringLiteral("-wal")));
        // 0x0077 covers all group and other read, write and execute bits; none may be set.
        QCOMPARE(QFileInfo(copy).permissions() & 0x0077, QFileDevice::Permissions());
    }
}

// A backup taken in the same minute as an existing one gets the same name and must replace it.
void TestExitBackup::sameMinuteReplaces()
{
    TestServer server;
    server.stop();
    QTemporaryDir work;
    QTemporaryDir targetDir;
    const QString ini = work.filePath(QStringLiteral("QVRJ_xtpz.ini"));
    QVERIFY(writeBackupIni(ini, targetDir.path() + QLatin1Char('/')));
    const QString target = QDir(targetDir.path()).filePath(Stamp + QStringLiteral(".bak"));
    // The old content is not a database, so the row count below only succeeds if the file was
    // really overwritten.
    QFile old(target);
    QVERIFY(old.open(QIODevice::WriteOnly));
    old.write("an older backup of the same minute");
    old.close();

    ScriptedPrompter prompter;
    QCOMPARE(ExitBackup(ini, server.databasePath(), key()).run(), ExitBackup::Done);
    QCOMPARE(customerCount(target), customerCount(server.databasePath()));
    // Exactly one file remains: the replacement left no temporary file beside it.
    QCOMPARE(filesIn(targetDir.path()), QStringList{Stamp + QStringLiteral(".bak")});
}

// While another thread writes through the real server, the copy opens with the key, passes
// the integrity check and holds every row committed before the backup began.
void TestExitBackup::copyWhileTheServerWrites()
{
    // The server keeps running here so the writer thread can change the database during the copy.
    TestServer server;
    QTemporaryDir work;
    QTemporaryDir targetDir;
    const QString ini = work.filePath(QStringLiteral("QVRJ_xtpz.ini"));
    QVERIFY(writeBackupIni(ini, targetDir.path() + QLatin1Char('/')));

    // committed counts inserts that have returned; stop tells the writer to end once the backup is
    // over.
    QAtomicInt committed = 0;
    QAtomicInt stop = 0;
    QThread *writer = QThread::create([&] {
        LinkClient link(server.host(), server.portText());
        // The cap of 5000 inserts bounds the loop if the stop flag is never set.
        for (int i = 0; !stop.loadRelaxed() && i < 5000; ++i) {
            link.exec(QStringLiteral("SQL"),
                      QStringLiteral("INSERT INTO KHZL_KeHuZiLiaoXiangXi_SJB (C_BianHaoID, C_KeHuMingCheng) VALUES (?, ?)"),
                      QVariantList{QStringLiteral("BK%1").arg(i), QStringLiteral("备份客户%1").arg(i)});
            // Incremented only after exec returns, so the count never includes a row still in
            // flight.
            committed.fetchAndAddOrdered(1);
        }
    });
    writer->start();
    // Waits until at least 50 rows are in, so the backup runs while writing is under way rather
    // than before it starts.
    QTRY_VERIFY(committed.loadAcquire() >= 50);
    // Rows counted here were committed before the backup began and must all be in the copy.
    const int before = committed.loadAcquire();

    ScriptedPrompter prompter;
    const ExitBackup::Outcome outcome = ExitBackup(ini, server.databasePath(), key()).run();
    // The writer is stopped and joined before any check, so no thread outlives a failed
    // comparison.
    stop.storeRelease(1);
    writer->wait();
    delete writer;
    QCOMPARE(outcome, ExitBackup::Done);

    const QString copy = QDir(targetDir.path()).filePath(Stamp + QStringLiteral(".bak"));
    const Database db = Database::open(copy, key());
    QCOMPARE(db.query(QStringLiteral("PRAGMA integrity_check")).rows.first().value(0).toString(), QStringLiteral("ok"));
    const int copied = db.query(QStringLiteral("SELECT COUNT(*) FROM KHZL_KeHuZiLiaoXiangXi_SJB WHERE C_BianHaoID LIKE 'BK%'"))
                           .rows.first().value(0).toInt();
    // The copy may hold more rows than before, since writing continues during the copy, but never
    // fewer.
    QVERIFY2(copied >= before, qPrintable(QStringLiteral("%1 rows copied, %2 committed before").arg(copied).arg(before)));
    // A wrong key does not open it: the copy is keyed like the source.
    QVERIFY_THROWS_EXCEPTION(DatabaseError, Database::open(copy, QStringLiteral("not the key")));
}

QTEST_MAIN(TestExitBackup)
#include "tst_exitbackup.moc"

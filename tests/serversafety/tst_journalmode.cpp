// The real QVServer program on a database file in rollback-journal mode, as "备份退出" writes
// its copy and the README's restore steps put it back: the server runs it in WAL mode from its
// start, so a save does not wait behind a long search; the copy itself stays one whole file.
// When another program's transaction keeps the file from switching, the server says so and
// serves, and switches once the file is free.

#include "client/shell/ExitBackup.h"
#include "common/data/ClientDataSet.h"
#include "common/data/Database.h"
#include "common/widgets/Prompter.h"
#include "tests/support/LinkFrames.h"
#include "tests/support/TestServer.h"
#include "qvsettings.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <atomic>
#include <optional>
#include <thread>

#include <signal.h>

using namespace qv;
using namespace qv::test;

namespace {

QString key() { return QString::fromUtf8(settings::AdataPassword); }

// The journal mode the file is in, as another program opening it finds it.
QString journalMode(const QString &path)
{
    const Database db = Database::open(path, key());
    return db.query(QStringLiteral("PRAGMA journal_mode")).rows.value(0).value(0).toString().toLower();
}

QStringList companions(const QString &path)
{
    QStringList found;
    for (const QString &suffix : {QStringLiteral("-wal"), QStringLiteral("-shm"), QStringLiteral("-journal")})
        if (QFile::exists(path + suffix))
            found << suffix;
    return found;
}

const QString Insert = QStringLiteral("INSERT INTO KHZL_KeHuZiLiaoXiangXi_SJB (C_BianHaoID) VALUES (?)");

} // namespace

class tst_JournalMode : public QObject {
    Q_OBJECT

private slots:
    void restoredBackupRunsInWriteAheadLogMode()
    {
        QTemporaryDir dir, backups;
        const QString adata = QDir(dir.path()).filePath(QStringLiteral("Data/Adata.db"));
        QString bak;
        int outcome = -1;
        int restored = -1;
        // Before the server starts: a customer, "备份退出"'s copy of the file, and the README's
        // steps that put the copy in the file's place.
        auto backUpAndRestore = [&] {
            Database::open(adata, key()).exec(Insert, QVariantList{QStringLiteral("KH-IN-BACKUP")});
            const QString ini = QDir(backups.path()).filePath(QStringLiteral("QVRJ_xtpz.ini"));
            QFile settings(ini);
            if (!settings.open(QIODevice::WriteOnly))
                return;
            settings.write(QStringLiteral("[DbBeiFen]\nWeiZhi=%1/\n").arg(backups.path()).toUtf8());
            settings.close();
            ScriptedPrompter prompter;
            prompter.answer(QMessageBox::Ok);
            outcome = ExitBackup(ini, adata, key()).run();
            const QStringList made = QDir(backups.path()).entryList({QStringLiteral("*.bak")}, QDir::Files);
            if (made.size() != 1)
                return;
            bak = QDir(backups.path()).filePath(made.first());
            Database::open(adata, key()).exec(Insert, QVariantList{QStringLiteral("KH-AFTER-BACKUP")});
            QProcess shell;
            shell.setWorkingDirectory(dir.path());
            shell.start(QStringLiteral("bash"), {QStringLiteral("-ec"), readmeRestoreSteps(bak)});
            restored = shell.waitForFinished() ? shell.exitCode() : -1;
        };
        QProcess process;
        QString said;
        const QString port = startServerProgram(dir, process, false, &said, backUpAndRestore);
        QCOMPARE(outcome, int(ExitBackup::Done));
        QVERIFY(!bak.isEmpty());
        QCOMPARE(restored, 0);
        QVERIFY2(!port.isEmpty(), qPrintable(said));

        // The copy is one whole file in rollback-journal mode; the file the server runs is in
        // WAL mode from its start, before any client came, and nothing was said about it.
        QCOMPARE(journalMode(bak), QStringLiteral("delete"));
        QCOMPARE(companions(bak), QStringList());
        QCOMPARE(journalMode(adata), QStringLiteral("wal"));
        QTest::qWait(200);
        said += QString::fromUtf8(process.readAllStandardError());
        QVERIFY2(!said.contains(QStringLiteral("WAL")), qPrintable(said));

        LinkClient link(QStringLiteral("127.0.0.1"), port);
        ClientDataSet ds(link);
        ds.open(QStringLiteral("SELECT C_BianHaoID FROM KHZL_KeHuZiLiaoXiangXi_SJB WHERE C_BianHaoID LIKE 'KH-%'"));
        QCOMPARE(ds.recordCount(), 1);
        QCOMPARE(ds.fieldByName(QStringLiteral("C_BianHaoID")).asString(), QStringLiteral("KH-IN-BACKUP"));

        // A save beside a long search is answered while the search still runs: in rollback-
        // journal mode it waited for the search to end.
        std::atomic<bool> searchDone{false};
        QString searchError;
        std::thread search([&] {
            try {
                LinkClient reader(QStringLiteral("127.0.0.1"), port);
                reader.query(QStringLiteral("GOSQL"), QStringLiteral(
                    "WITH RECURSIVE c(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM c WHERE n < 4000000) "
                    "SELECT count(*) FROM c, CZYGGL_CaoZuoYuanGong_SJB"));
            } catch (const LinkError &e) {
                searchError = e.message();
            }
            searchDone = true;
        });
        QTest::qWait(300); // the search has begun
        QElapsedTimer save;
        save.start();
        QCOMPARE(link.exec(QStringLiteral("GOSQL"), Insert, QVariantList{QStringLiteral("KH-SAVED")}), qint64(1));
        const qint64 saveMs = save.elapsed();
        const bool searchStillRunning = !searchDone;
        search.join();
        QVERIFY2(searchError.isEmpty(), qPrintable(searchError));
        qInfo("the save took %lld ms beside the search", saveMs);
        QVERIFY2(searchStillRunning, "the save waited for the search to end");

        // Stopped, the file stays in WAL mode and alone holds every write.
        ::kill(pid_t(process.processId()), SIGTERM);
        QVERIFY(process.waitForFinished(15000));
        QCOMPARE(companions(adata), QStringList());
        QCOMPARE(journalMode(adata), QStringLiteral("wal"));
        QCOMPARE(journalMode(bak), QStringLiteral("delete"));
    }

    void fileHeldInRollbackModeIsSaidAndSwitchedOnceFree()
    {
        QTemporaryDir dir;
        const QString adata = QDir(dir.path()).filePath(QStringLiteral("Data/Adata.db"));
        // Another program (an administrator's sqlcipher) has the file in rollback-journal mode,
        // in the middle of a transaction, when the server starts.
        std::optional<Database> other;
        auto holdInRollbackMode = [&] {
            Database::open(adata, key()).query(QStringLiteral("PRAGMA journal_mode = DELETE"));
            other.emplace(Database::open(adata, key()));
            other->begin();
        };
        QProcess process;
        QString said;
        const QString port = startServerProgram(dir, process, false, &said, holdInRollbackMode);
        QVERIFY2(!port.isEmpty(), qPrintable(said));
        QVERIFY(other.has_value());
        QTRY_VERIFY2_WITH_TIMEOUT((said += QString::fromUtf8(process.readAllStandardError()))
                                      .contains(QStringLiteral("警告：数据库文件 Adata.db 是回滚日志模式（例如刚恢复的备份），"
                                                               "另一个程序正在使用它，暂时无法切换到 WAL 模式")),
                                  qPrintable(said), 10000);
        // It serves meanwhile.
        LinkClient link(QStringLiteral("127.0.0.1"), port);
        QCOMPARE(operatorCount(link), 3);
        QCOMPARE(journalMode(adata), QStringLiteral("delete"));

        // The other program lets go: the server switches by itself and says so.
        other->rollback();
        other.reset();
        QTRY_VERIFY_WITH_TIMEOUT(journalMode(adata) == QLatin1String("wal"), 20000);
        QTRY_VERIFY2_WITH_TIMEOUT((said += QString::fromUtf8(process.readAllStandardError()))
                                      .contains(QStringLiteral("数据库文件 Adata.db 已切换到 WAL 模式")),
                                  qPrintable(said), 10000);
        QCOMPARE(link.exec(QStringLiteral("GOSQL"), Insert, QVariantList{QStringLiteral("KH-AFTER-SWITCH")}), qint64(1));
        ::kill(pid_t(process.processId()), SIGTERM);
        QVERIFY(process.waitForFinished(15000));
    }
};

QTEST_MAIN(tst_JournalMode)
#include "tst_journalmode.moc"

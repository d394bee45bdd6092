// A database file that one program holds with writes still in its -wal, while another program
// of the suite or an administrator's sqlcipher shell opens and closes it: nobody's -wal or -shm
// is deleted under a holder, no holder meets an I/O error, and every acknowledged write is there
// afterwards in a file that passes its integrity check.

#include "client/shell/ExitBackup.h"
#include "common/data/Database.h"
#include "common/data/LinkClient.h"
#include "common/rules/PrintStaging.h"
#include "common/widgets/Prompter.h"
#include "qvsettings.h"
#include "tests/print/PrintFixture.h"
#include "tests/support/TestServer.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

#include <unistd.h>

using namespace qv;
using namespace qv::test;

namespace {

// Each write puts its mark in C_BeiZhu, and LogCount and LineCount count only marks that start
// with "held-". Rows already in either table therefore stay out of the count of four checked at
// the end.
const QString LogInsert = QStringLiteral(
    "INSERT INTO CZYGGL_CaoZuoYuanGongCaoZuoJiLu_SJB (C_YuanGongID, C_CaoZuoLeiBie, C_CaoZuoQingKuang, "
    "C_ChuLiJieGuo, T_FaShengShiJian, D_DengJiRiQi, C_BeiZhu) VALUES ('1001', '测试', '写入', '成功', '', '', ?)");
const QString LogCount = QStringLiteral("SELECT count(*) FROM CZYGGL_CaoZuoYuanGongCaoZuoJiLu_SJB WHERE C_BeiZhu LIKE 'held-%'");
const QString LineInsert = QStringLiteral("INSERT INTO 普通单详细打印临时数据表 (字段1) VALUES (?)");
const QString LineCount = QStringLiteral("SELECT count(*) FROM 普通单详细打印临时数据表 WHERE 字段1 LIKE 'held-%'");

// One program that keeps the file open and writes to it: a session of the data server over the
// link, or a connection of the client's own (the print databases).
class Holder {
public:
    // Each holder keeps its own connection for its whole life. write must add exactly one row, and
    // count reports how many "held-" rows that holder's own connection can see.
    virtual ~Holder() = default;
    virtual void write(const QString &mark) = 0;
    virtual qint64 count() = 0;
};

class SessionHolder : public Holder {
public:
    // Each SessionHolder opens its own LinkClient to the server's host and port, so the two
    // holders of a server row are two separate sessions.
    explicit SessionHolder(const TestServer &server) : m_link(server.host(), server.portText()) {}
    void write(const QString &mark) override
    {
        QCOMPARE(m_link.exec(QStringLiteral("GOSQL"), LogInsert, QVariantList{mark}), qint64(1));
    }
    // If the query returns no row, value(0).value(0) yields an empty QVariant and the count reads
    // as 0, not an error.
    qint64 count() override { return m_link.query(QStringLiteral("GOSQL"), LogCount).rows.value(0).value(0).toLongLong(); }

private:
    LinkClient m_link;
};

class ConnectionHolder : public Holder {
public:
    // Opens the print database with the print password. The second ConnectionHolder is a second
    // connection to the same file.
    explicit ConnectionHolder(const QString &path)
        : m_db(Database::open(path, QString::fromUtf8(settings::PrintDbPassword)))
    {
    }
    void write(const QString &mark) override { QCOMPARE(m_db.exec(LineInsert, QVariantList{mark}), qint64(1)); }
    qint64 count() override { return m_db.query(LineCount).rows.value(0).value(0).toLongLong(); }

private:
    Database m_db;
};

// This program again, as another program of the suite that opens the file and ends.
int runSelf(const QStringList &arguments, QString *output)
{
    QProcess process;
    // Merged channels put the child's stderr into the output as well, including the backup's
    // lastError line.
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(QCoreApplication::applicationFilePath(), arguments);
    // A child still running after 60 s is killed and counts as -1. So does a crash. Only a normal
    // exit with code 0 passes the caller's check.
    if (!process.waitForFinished(60000)) {
        process.kill();
        process.waitForFinished();
        return -1;
    }
    *output = QString::fromUtf8(process.readAll());
    return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
}

// The other program's part, when started with --opener.
int opener(const QString &kind, const QString &path)
{
    if (kind == QLatin1String("read")) {
        const Database db = Database::open(path, QString::fromUtf8(settings::AdataPassword));
        // By this time the server has acknowledged held-1 and held-2, so a count above zero shows
        // that the reader saw those writes. Exit 3 means it saw none.
        return db.query(LogCount).rows.value(0).value(0).toInt() > 0 ? 0 : 3;
    }
    if (kind == QLatin1String("backup")) {
        QTemporaryDir folder;
        const QString ini = QDir(folder.path()).filePath(QStringLiteral("QVRJ_xtpz.ini"));
        QFile file(ini);
        if (!file.open(QIODevice::WriteOnly))
            return 4;
        // The ini names the temporary folder under [DbBeiFen] WeiZhi, with a trailing slash. That
        // folder is removed when the QTemporaryDir goes out of scope at return.
        file.write(QStringLiteral("[DbBeiFen]\nWeiZhi=%1/\n").arg(folder.path()).toUtf8());
        file.close();
        ScriptedPrompter prompter;
        ExitBackup backup(ini, path, QString::fromUtf8(settings::AdataPassword));
        const ExitBackup::Outcome outcome = backup.run();
        // Printed on stderr so it reaches the parent through runSelf's merged output.
        std::fprintf(stderr, "%s\n", qPrintable(backup.lastError()));
        return outcome == ExitBackup::Done ? 0 : 5;
    }
    // Exit 2 for a kind that is neither "read" nor "backup". Exits 4 and 5 are the ini that could
    // not be written and a backup that did not end Done.
    return 2;
}

} // namespace

class TstSharedFiles : public QObject {
    Q_OBJECT

private slots:
    void openersLeaveTheHeldFileAlone_data();
    void openersLeaveTheHeldFileAlone();
};

void TstSharedFiles::openersLeaveTheHeldFileAlone_data()
{
    QTest::addColumn<QString>("opener");
    QTest::newRow("sqlcipher shell reads the server database") << "sqlcipher";
    QTest::newRow("exit backup of a client copies the server database") << "backup";
    QTest::newRow("another program of the suite reads the server database") << "read";
    QTest::newRow("plainprint prints from the client's staging database") << "plainprint";
}

void TstSharedFiles::openersLeaveTheHeldFileAlone()
{
    QFETCH(QString, opener);
    // The plainprint row works on the client's staging database with two ConnectionHolders. Every
    // other row works on the server's database with two SessionHolders.
    const bool printFile = opener == QLatin1String("plainprint");
    std::unique_ptr<TestServer> server;
    std::unique_ptr<PrintFolder> print;
    QString path;
    QString folder;
    std::unique_ptr<Holder> first, second;
    if (printFile) {
        print = std::make_unique<PrintFolder>();
        QVERIFY(print->ok());
        print->setTemplateColumn(sheet::Kind::Plain, QStringLiteral("打印方式"), QStringLiteral("1"));
        path = print->lssjdb();
        folder = print->dir();
        // A sheet is staged before the first holder opens, so plainprint has something to print.
        // The template column is set beforehand so it prints straight to the PDF.
        PlainSheet sheet{PrintTemplate::Customers, PrintStaging::stampNumber(), PrintStaging::dateText()};
        PrintStaging(path).stagePlain(sheet);
        first = std::make_unique<ConnectionHolder>(path);
    } else {
        server = std::make_unique<TestServer>();
        path = server->databasePath();
        folder = server->dir();
        first = std::make_unique<SessionHolder>(*server);
    }
    // The first holder's write waits in the -wal; a second one opens the file after it.
    first->write(QStringLiteral("held-1"));
    second = printFile ? std::unique_ptr<Holder>(std::make_unique<ConnectionHolder>(path))
                       : std::unique_ptr<Holder>(std::make_unique<SessionHolder>(*server));
    // The second connection already sees the first one's uncommitted-to-file write.
    QCOMPARE(second->count(), qint64(1));
    second->write(QStringLiteral("held-2"));
    // The opener meets a database whose -wal exists and is held.
    QVERIFY(QFile::exists(path + QStringLiteral("-wal")));

    QString output;
    if (opener == QLatin1String("sqlcipher")) {
        if (QStandardPaths::findExecutable(QStringLiteral("sqlcipher")).isEmpty())
            QSKIP("the sqlcipher shell is not installed (scripts/install-deps.sh installs it)");
        QProcess shell;
        shell.setProcessChannelMode(QProcess::MergedChannels);
        shell.start(QStringLiteral("sqlcipher"), {path});
        // One batch on stdin: the key, a read of a table, and .quit. Closing the write channel
        // sends end of input.
        shell.write(QStringLiteral("PRAGMA key = '%1';\nSELECT count(*) FROM CZYGGL_CaoZuoYuanGong_SJB;\n.quit\n")
                        .arg(QString::fromUtf8(settings::AdataPassword))
                        .toUtf8());
        shell.closeWriteChannel();
        QVERIFY(shell.waitForFinished(60000));
        output = QString::fromUtf8(shell.readAll());
        QCOMPARE(shell.exitCode(), 0);
        // "rror" matches both "Error" and "error" in the shell's output.
        QVERIFY2(!output.contains(QLatin1String("rror")), qPrintable(output));
    } else if (printFile) {
        const QString pdf = QDir(folder).filePath(QStringLiteral("sheet.pdf"));
        QCOMPARE(print->run(QStringLiteral("plainprint"), pdf, &output), 0);
        QVERIFY2(QFile::exists(pdf), qPrintable(output));
    } else {
        // Three arguments after the program name give argc == 4, which main treats as the opener
        // mode.
        QCOMPARE(runSelf({QStringLiteral("--opener"), opener, path}, &output), 0);
    }

    // The holders go on as before.
    QVERIFY2(deletedFilesHeld(folder).isEmpty(), qPrintable(deletedFilesHeld(folder).join(QLatin1Char('\n'))));
    first->write(QStringLiteral("held-3"));
    second->write(QStringLiteral("held-4"));
    // Each holder sees all four writes: two of its own and two of the other's.
    QCOMPARE(first->count(), qint64(4));
    QCOMPARE(second->count(), qint64(4));
    QVERIFY2(deletedFilesHeld(folder).isEmpty(), qPrintable(deletedFilesHeld(folder).join(QLatin1Char('\n'))));

    // After a restart every acknowledged write is in a sound file.
    first.reset();
    second.reset();
    if (server)
        server->stop();
    const Database again = Database::open(path, QString::fromUtf8(printFile ? settings::PrintDbPassword
                                                                             : settings::AdataPassword));
    QCOMPARE(again.query(printFile ? LineCount : LogCount).rows.value(0).value(0).toLongLong(), qint64(4));
    QCOMPARE(again.query(QStringLiteral("PRAGMA integrity_check")).rows.value(0).value(0).toString(), QStringLiteral("ok"));
}

int main(int argc, char *argv[])
{
    // In opener mode the process runs opener and exits with its code, and no test slot runs.
    if (argc == 4 && qstrcmp(argv[1], "--opener") == 0) {
        QApplication app(argc, argv);
        return opener(QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[3]));
    }
    QApplication app(argc, argv);
    TstSharedFiles test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_sharedfiles.moc"

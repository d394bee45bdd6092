// Database and link errors reach the user as Chinese sentences naming what failed: the wording
// table, and errors of the real data server shown through the standard error box.

#include "common/data/ErrorWords.h"
#include "common/data/LinkClient.h"
#include "common/widgets/Prompter.h"
#include "common/widgets/StandardError.h"
#include "tests/support/TestServer.h"

#include <QApplication>
#include <QtTest>

using namespace qv;

// Checks errorInWords against fixed messages, and checks that a real server error reaches the
// prompter in its Chinese form.
class TstErrorWords : public QObject {
    Q_OBJECT

private slots:
    void wording_data();
    void wording();
    void serverErrorsAreShownInWords();
};

void TstErrorWords::wording_data()
{
    // Each row pairs a raw message with the exact Chinese sentence expected for it.
    QTest::addColumn<QString>("english");
    QTest::addColumn<QString>("words");
    QTest::newRow("changed by another user") << "Record not found or changed by another user"
                                             << "记录不存在，或者已被其他用户修改，数据没有保存";
    QTest::newRow("disk I/O error") << "disk I/O error" << "数据库文件读写出错（磁盘读写错误），操作没有完成";
    QTest::newRow("disk full") << "database or disk is full" << "磁盘已满，数据没有保存";
    QTest::newRow("table named") << "no such table: KHZL_X" << "数据库中没有数据表“KHZL_X”";
    QTest::newRow("file named") << "Database file not found: /srv/qv/Data/LSsjdb.db"
                                << "数据库文件不存在：/srv/qv/Data/LSsjdb.db";
    // An inner reason after the colon is put into words as well, and placed in parentheses after
    // the path.
    QTest::newRow("reason inside put in words") << "Cannot read database /d/B.db: disk I/O error"
                                                << "数据库文件无法读取：/d/B.db（数据库文件读写出错（磁盘读写错误），操作没有完成）";
    QTest::newRow("link") << "The data server did not answer in time" << "数据服务器没有及时回答，请稍后再试";
    // Numbers in the message (60 seconds here, 5 and 512 below) are carried over into the
    // sentence.
    QTest::newRow("time limit") << "The statement ran longer than the data server allows (60 seconds) and was stopped"
                                << "数据库语句执行超过 60 秒，已被数据服务器中止，请缩小查询范围";
    QTest::newRow("write limit")
        << "The write ran longer than the data server allows writes (5 seconds) and was stopped; nothing of it was saved"
        << "这次修改用时超过数据服务器允许的 5 秒，已被中止，没有保存任何数据";
    QTest::newRow("write of unknown outcome") << "The data server did not answer in time; whether the change was made is not known"
                                              << "数据服务器没有及时回答，无法确定这次修改是否已经完成，请重新查看数据";
    // A full disk met while opening a file gets a longer sentence naming the file, unlike the
    // plain full-disk row above.
    QTest::newRow("full disk at the opening") << "Cannot read database Adata.db: database or disk is full"
                                              << "数据库所在的磁盘已满，数据库暂时无法打开：Adata.db。请清理磁盘，腾出空间后即可继续使用";
    QTest::newRow("memory ceiling") << "The statement needs more memory than the data server allows (512 MiB)"
                                    << "数据库语句需要的内存超过数据服务器允许的 512 MB，没有执行，请缩小查询范围";
    // The system's reason in parentheses is put into words too.
    QTest::newRow("answer spool, the system's reason") << "The data server could not hold this answer for the client (File too large)"
                                                       << "数据服务器无法暂存这次查询的结果（文件太大），请稍后再试";
    // Text that is already Chinese passes through unchanged.
    QTest::newRow("Chinese already") << "磁盘空间不足 64 MB" << "磁盘空间不足 64 MB";
    // Unknown text is kept in parentheses after a general sentence about a failed database
    // operation.
    QTest::newRow("unknown kept after the words") << "something odd" << "数据库操作失败（something odd）";
}

void TstErrorWords::wording()
{
    QFETCH(QString, english);
    QFETCH(QString, words);
    // Exact comparison, so any change of punctuation breaks the test.
    QCOMPARE(errorInWords(english), words);
}

void TstErrorWords::serverErrorsAreShownInWords()
{
    // The query names a table that does not exist, so the server itself produces the error.
    test::TestServer server;
    LinkClient link(server.host(), server.portText());
    ScriptedPrompter prompter;
    // runShowingErrors is expected to report failure here, the query having thrown.
    QVERIFY(!runShowingErrors([&] { link.query(QStringLiteral("GOSQL"), QStringLiteral("SELECT * FROM KHZL_Missing_SJB")); }));
    // The server's message reaches the user as the table-named sentence, with the table name
    // carried over.
    QCOMPARE(prompter.last().text, QStringLiteral("数据库中没有数据表“KHZL_Missing_SJB”"));
    // The error box is shown with the critical icon.
    QCOMPARE(prompter.last().icon, Prompter::Critical);
}

QTEST_MAIN(TstErrorWords)
#include "tst_errorwords.moc"

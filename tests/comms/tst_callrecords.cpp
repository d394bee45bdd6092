// The call-record store on a Bdata.db made by the real qvsetup, and the recording folder's
// file names.

#include "common/rules/CallRecords.h"

#include "tests/support/TestServer.h"
#include "qvsettings.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace qv;

// Runs the real qvsetup to build Bdata.db, then checks CallRecordStore inserts and
// RecordingFolder's names and paths.
class CallRecordsTest : public QObject {
    Q_OBJECT
private slots:
    void insertBindsEveryValue()
    {
        QTemporaryDir dir;
        QString output;
        // qvsetup makes Data/Bdata.db inside the temporary directory; exit code 0 means it
        // succeeded.
        QCOMPARE(test::runTool(QStringLiteral("qvsetup"), {dir.path(), QStringLiteral("--password"), test::OperatorPassword}, &output), 0);
        Database db = Database::open(dir.filePath(QStringLiteral("Data/Bdata.db")),
                                     QString::fromUtf8(settings::BdataPassword));
        CallRecord r;
        r.C_LDBM = QStringLiteral("来电20260102030405_13800138000");
        r.I_LDHM = QStringLiteral("13800138000");
        r.T_LDSJ = QStringLiteral("2026年01月02日 03点04分");
        r.D_FSRQ = QStringLiteral("2026-01-02");
        r.C_CLQK = QStringLiteral("拨入");
        // Text with a quote, a statement separator and a comment marker; reading it back verbatim
        // from a table that still exists shows the values are bound, not spliced into the SQL.
        r.C_YWSX = QStringLiteral("x'); DROP TABLE DHPT_KehuLaiDianXiangXi_SJB; --");
        r.C_CLFS = QStringLiteral("0");
        CallRecordStore store(db);
        const qint64 first = store.insert(r);
        // A default CallRecord is accepted as well, and its row ID follows the first one.
        const qint64 second = store.insert(CallRecord{});
        QVERIFY(first > 0);
        QCOMPARE(second, first + 1);
        const ResultSet rows = db.query(QStringLiteral(
            "SELECT C_LDBM, I_LDHM, C_YWSX, C_ZY, C_CLSM, typeof(C_ZY) FROM DHPT_KehuLaiDianXiangXi_SJB ORDER BY ID"));
        QCOMPARE(rows.rows.size(), 2);
        QCOMPARE(rows.rows[0][0].toString(), r.C_LDBM);
        QCOMPARE(rows.rows[0][2].toString(), r.C_YWSX);
        QCOMPARE(rows.rows[1][3].toString(), QString());
        // Empty fields are stored as '' with SQLite type text, never NULL.
        QCOMPARE(rows.rows[1][5].toString(), QStringLiteral("text")); // '' and never NULL
    }

    void safeStem_data()
    {
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("stem");
        QTest::newRow("caller") << "来电20260102030405_13800138000" << "来电20260102030405_13800138000";
        // Directory climbs and separators are removed, leaving only the name that remains.
        QTest::newRow("climb") << "去电20260102030405_../../x" << "去电20260102030405_x";
        // Slashes, backslash, colon, asterisk and question mark are dropped; digits, '-' and '_'
        // are kept.
        QTest::newRow("separators") << "DL20260102030405_021-1234/5678\\9:*?" << "DL20260102030405_021-123456789";
        QTest::newRow("blank and brackets") << "DL1_(021) 123" << "DL1_021123";
        // When nothing usable remains, a fixed stem is used instead of an empty name.
        QTest::newRow("nothing left") << "../.." << "录音";
    }
    void safeStem()
    {
        QFETCH(QString, code);
        QFETCH(QString, stem);
        QCOMPARE(RecordingFolder::safeStem(code), stem);
    }

    void folderAndNames()
    {
        QTemporaryDir dir;
        const QString folder = dir.filePath(QStringLiteral("a/录音文件"));
        // The environment variable decides the recording folder, and path() returns it unchanged.
        qputenv("QV_RECORDING_DIR", folder.toLocal8Bit());
        QCOMPARE(RecordingFolder::path(), folder);
        // ensure creates the folder together with its missing parent "a".
        QVERIFY(RecordingFolder::ensure()); // made when missing
        QVERIFY(QFileInfo(folder).isDir());

        const QString first = RecordingFolder::newFilePath(QStringLiteral("去电1_../../x"));
        // newFilePath cleans the code with safeStem and appends .wav inside the folder.
        QCOMPARE(first, folder + QStringLiteral("/去电1_x.wav"));
        QVERIFY(RecordingFolder::contains(first));
        QFile f(first);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.close();
        // The same stem with a file already present gets _2 before the suffix.
        QCOMPARE(RecordingFolder::newFilePath(QStringLiteral("去电1_x")), folder + QStringLiteral("/去电1_x_2.wav"));
        QVERIFY(!RecordingFolder::contains(dir.filePath(QStringLiteral("a/other.wav"))));
        // A path that climbs out after naming the folder is not contained.
        QVERIFY(!RecordingFolder::contains(folder + QStringLiteral("/../x.wav")));

        // A file where the folder should be.
        const QString blocked = dir.filePath(QStringLiteral("blocked"));
        QFile b(blocked);
        QVERIFY(b.open(QIODevice::WriteOnly));
        b.close();
        qputenv("QV_RECORDING_DIR", blocked.toLocal8Bit());
        QString why;
        // A plain file at the folder's path makes ensure fail and fill in the reason.
        QVERIFY(!RecordingFolder::ensure(&why));
        QVERIFY(!why.isEmpty());
        // Later tests must not inherit the folder choice.
        qunsetenv("QV_RECORDING_DIR");
    }
};

QTEST_GUILESS_MAIN(CallRecordsTest)
#include "tst_callrecords.moc"

// A recorded call from the simulated telephone box on to the call records window: the row
// shows with its recording mark, the player reports the recording's length, and deleting the
// row takes its file along.

#include "client/comms/CallRecordsController.h"
#include "client/comms/RecordingPlayer.h"
#include "client/comms/TelephoneBoxController.h"
#include "common/rules/CallRecords.h"
#include "common/data/DateTimeText.h"
#include "common/widgets/Prompter.h"
#include "telbox/Simulator.h"
#include "tests/support/TestServer.h"
#include "qvsettings.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

using namespace qv;
using qnvsim::Simulator;

namespace {
const QDateTime Base(QDate(2026, 12, 14), QTime(10, 15, 58));
} // namespace

class tst_CallRecordsEndToEnd : public QObject {
    Q_OBJECT

private:
    QTemporaryDir m_dir;

    // Moves the simulator's manual clock on in steps of at most 100 ms, delivering posted events
    // after each one. The controllers then see each box event in turn rather than all at once. A
    // QVERIFY failure returns only from this helper.
    void advance(qint64 ms)
    {
        for (qint64 done = 0; done < ms; done += 100) {
            QVERIFY(Simulator::advance(qMin<qint64>(100, ms - done)));
            QCoreApplication::sendPostedEvents();
        }
    }

private slots:
    void recordedCallIsListedPlayedAndDeleted()
    {
        QString output;
        // Builds a fresh installation in the temporary folder; a non-zero exit stops the test.
        QCOMPARE(test::runTool(QStringLiteral("qvsetup"), {m_dir.path(), QStringLiteral("--password"), test::OperatorPassword},
                               &output), 0);
        Database db = Database::open(m_dir.filePath(QStringLiteral("Data/Bdata.db")), QString::fromUtf8(settings::BdataPassword));
        const QString folder = m_dir.filePath(QStringLiteral("录音文件"));
        // Both variables are set before the box controller exists, so its recordings and socket
        // land in the temporary folder.
        qputenv("QV_RECORDING_DIR", QFile::encodeName(folder));
        qputenv("QV_TELBOX_SOCKET", QFile::encodeName(m_dir.filePath(QStringLiteral("box.sock"))));
        // Record times follow the simulator's manual clock from Base, so stored times do not
        // depend on the real time.
        Clock::setSource([] { return Base.addMSecs(Simulator::now()); });
        Simulator::setManualClock(true);
        ScriptedPrompter prompter;

        QString file;
        {
            TelephoneBoxController box;
            box.setDatabase(&db);
            box.opendev();
            QCoreApplication::sendPostedEvents();
            bool ok = false;
            Simulator::command(QStringLiteral("call 0 13800138000 answer 3"), &ok);
            QVERIFY(ok);
            advance(2500); // caller number, picked up
            box.recordImageClicked();
            // WeiZhi gives the recording's path, read before the call ends.
            file = box.WeiZhi();
            advance(5000); // hung up: the record is stored
        }
        QVERIFY(QFileInfo(file).isFile());

        CallRecordsController calls(db);
        calls.CL_DaKaiSQL();
        QCOMPARE(calls.list()->count(), 1);
        QCOMPARE(calls.list()->text(0, CallRecordsController::LaiDianHaoMaColumn), QStringLiteral("13800138000"));
        QCOMPARE(calls.list()->text(0, CallRecordsController::LeiXingColumn), QStringLiteral("拨入"));
        QCOMPARE(calls.list()->text(0, CallRecordsController::LuYinColumn), QStringLiteral("√"));
        QCOMPARE(calls.status(), QStringLiteral("系统提示：系统共有 1 条电话记录"));
        calls.select(0);
        QCOMPARE(calls.LuYinDiZhi, file);

        QString played;
        // Playing only passes the path to this callback, which the player below then uses.
        calls.openPlayer = [&](const QString &path) { played = path; };
        calls.play();
        RecordingPlayer player(nullptr, SoundPlayer::Output::Silent);
        player.LuYinDiZhi = played;
        player.showPlayer();
        // The bar's maximum is in milliseconds: 3 answered seconds give 3000.
        QCOMPARE(player.barMaximum(), 3000); // the three answered seconds
        player.close();

        calls.deleteSelected();
        // Only the last two prompts are checked; the box may have shown others before them.
        QCOMPARE(prompter.texts().mid(prompter.texts().size() - 2),
                 (QStringList{"是否删除当前电话记录", "选择电话记录删除完成，共删除 1 条，录音文件 1 个"}));
        QCOMPARE(calls.list()->count(), 0);
        QCOMPARE(db.query(QStringLiteral("SELECT COUNT(*) FROM DHPT_KehuLaiDianXiangXi_SJB")).rows.first().value(0).toInt(), 0);
        // Deleting the record also deleted its recording file.
        QVERIFY(!QFileInfo::exists(file));
        Clock::reset();
    }
};

QTEST_MAIN(tst_CallRecordsEndToEnd)
#include "tst_callrecordsendtoend.moc"

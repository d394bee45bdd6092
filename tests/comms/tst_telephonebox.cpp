// The telephone-box window's work against the simulated box on its manual clock: calls and
// their records in a real Bdata.db made by qvsetup, recordings read back through libsndfile,
// dial requests, and the real qnvsimctl driving the box over its socket.

#include "client/comms/TForm1.h"
#include "client/comms/TelephoneBoxController.h"
#include "common/rules/CallRecords.h"
#include "common/data/DateTimeText.h"
#include "common/desktop/DialRequest.h"
#include "common/data/IniFile.h"
#include "common/widgets/Prompter.h"
#include "telbox/Simulator.h"
#include "telbox/qnviccub.h"
#include "tests/support/SoundFile.h"
#include "tests/support/TestServer.h"
#include "qvsettings.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

#include <sndfile.h>

#include <memory>

#include <sys/stat.h>

using namespace qv;
using qnvsim::Simulator;

namespace {

// Drives TelephoneBoxController and its TForm1 window against the qnvsim Simulator. initTestCase
// builds a real Bdata.db with the qvsetup tool and points the box socket into m_dir; init empties
// the call table and makes a new recording folder, prompter and controller for each test, and
// cleanup tears them down. Most tests keep the simulator on its manual clock and move it with
// advance in 100 ms steps, flushing posted events after each, while Clock follows the simulator,
// so codes and times are Base plus simulated milliseconds. Stored calls are read back from
// DHPT_KehuLaiDianXiangXi_SJB, recordings through readFrames.
const QDateTime Base(QDate(2026, 12, 14), QTime(10, 15, 58));

// What readFrames found: ok stays false and every count stays zero when the file cannot be opened.
struct Frames {
    bool ok = false;
    qint64 frames = 0;
    int rate = 0;
    int channels = 0;
};

Frames readFrames(const QString &path)
{
    Frames f;
    SF_INFO info{};
    // sf_open fills info from the header; a null handle returns f with ok false.
    SNDFILE *sf = sf_open(QFile::encodeName(path).constData(), SFM_READ, &info);
    if (!sf)
        return f;
    // Count what really decodes, not only what the header claims.
    QVector<short> block(4096 * qMax(1, info.channels));
    // The buffer holds 4096 frames of every channel, and qMax keeps it non-empty if the header
    // claims no channels; sf_readf_short returns 0 at the end, which ends the loop, so frames
    // counts what decodes.
    sf_count_t got;
    while ((got = sf_readf_short(sf, block.data(), 4096)) > 0)
        f.frames += got;
    sf_close(sf);
    f.ok = true;
    f.rate = info.samplerate;
    f.channels = info.channels;
    return f;
}

} // namespace

class TelephoneBoxTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        QString output;
        // qvsetup must exit with 0, having created Data/Bdata.db under m_dir with the operator
        // password, before the database is opened with the Bdata password from qvsettings.
        QCOMPARE(test::runTool(QStringLiteral("qvsetup"), {m_dir.path(), QStringLiteral("--password"), test::OperatorPassword},
                               &output), 0);
        // Opened once and shared by every test; init empties the call table instead of recreating
        // the database.
        m_db = Database::open(m_dir.filePath(QStringLiteral("Data/Bdata.db")), QString::fromUtf8(settings::BdataPassword));
        // Set before any controller exists, so every box and qnvsimctl use the socket inside
        // m_dir.
        qputenv("QV_TELBOX_SOCKET", QFile::encodeName(m_dir.filePath(QStringLiteral("box.sock"))));
    }

    void init()
    {
        // Each test starts with no stored calls, so row counts and ID order reflect only that
        // test's calls.
        m_db.exec(QStringLiteral("DELETE FROM DHPT_KehuLaiDianXiangXi_SJB"));
        // A new temporary directory each test; the recording folder inside it is named but not
        // created here, so tests can check that the client creates it and with which mode.
        m_recordings = std::make_unique<QTemporaryDir>();
        m_folder = m_recordings->filePath(QStringLiteral("录音文件"));
        qputenv("QV_RECORDING_DIR", QFile::encodeName(m_folder));
        qputenv("QV_TELBOX_CHANNELS", "1"); // the box as most desks have it
        // Now follows the box's simulated time.
        Clock::setSource([] { return Base.addMSecs(Simulator::now()); });
        // The prompter records the messages shown and returns the answers set through answer and
        // answerFile.
        m_prompter = std::make_unique<ScriptedPrompter>();
        // Every test starts on the manual clock; ringingThroughQnvsimctl switches it off for
        // itself.
        Simulator::setManualClock(true);
        m_box = std::make_unique<TelephoneBoxController>();
        m_box->setDatabase(&m_db);
    }

    void cleanup()
    {
        // The controller is destroyed first, then the prompter; the clock source is reset so the
        // next test starts from the real clock.
        m_box.reset();
        m_prompter.reset();
        Clock::reset();
        // The dialer may point at the controller just destroyed, so it is cleared before the next
        // test can reach it.
        setTelephoneDialer(nullptr);
    }

    // -----------------------------------------------------------------------------------------

    void recordedCallEndToEnd()
    {
        openBox();
        // The simulator delivers the caller number by 1.5 s, the pick-up by 2.5 s and the hang-up
        // 3 s after the pick-up, which the advance steps below follow.
        run(QStringLiteral("call 0 13800138000 answer 3"));
        advance(1500); // caller number
        // The code is the incoming prefix, the time at the caller number to the second and the
        // number: Base 10:15:58 plus 1.5 s is 10:15:59.5, shown as 101559.
        QCOMPARE(m_box->bianHao(), QStringLiteral("来电20261214101559_13800138000"));
        QCOMPARE(m_box->Label5, QStringLiteral("13800138000"));
        advance(1000); // picked up
        // bohao is "1" while a call is up and empty once it has ended.
        QCOMPARE(m_box->bohao(), QStringLiteral("1"));
        // Recording starts right at the pick-up, so the file should hold exactly the 3 s of talk.
        m_box->recordImageClicked();
        QCOMPARE(m_box->lbmsg.last(), QStringLiteral("通道0开始文件录音"));
        const QString file = m_box->WeiZhi();
        // The file is named after bianHao inside the recording folder.
        QCOMPARE(file, m_folder + QStringLiteral("/来电20261214101559_13800138000.wav"));
        m_box->recordImageClicked(); // a second press only says so
        QCOMPARE(m_box->lbmsg.last(), QStringLiteral("通道0正在录音"));
        advance(3000); // hung up

        const ResultSet rows = m_db.query(QStringLiteral(
            "SELECT C_LDBM, I_LDHM, C_CLQK, T_LDSJ, C_LYDZ, D_FSRQ, C_ZYDJ, C_CLFS, T_KSRQ, T_TXSJ, C_SFTX "
            "FROM DHPT_KehuLaiDianXiangXi_SJB"));
        QCOMPARE(rows.rows.size(), 1);
        const Row &r = rows.rows.first();
        QCOMPARE(r[0].toString(), QStringLiteral("来电20261214101559_13800138000"));
        QCOMPARE(r[1].toString(), QStringLiteral("13800138000"));
        QCOMPARE(r[2].toString(), QStringLiteral("拨入"));
        // The pick-up came at 10:16:00.5, shown only to the minute.
        QCOMPARE(r[3].toString(), QStringLiteral("2026年12月14日 10点16分")); // the pick-up
        QCOMPARE(r[4].toString(), file);
        QCOMPARE(r[5].toString(), QStringLiteral("2026-12-14"));
        QCOMPARE(r[6].toString(), QStringLiteral("普通事务"));
        QCOMPARE(r[7].toString(), QStringLiteral("0"));
        QCOMPARE(r[8].toString(), QStringLiteral("2026-12-14"));
        // T_TXSJ equals Base, the time at simulated zero, and no event of the call.
        QCOMPARE(r[9].toString(), QStringLiteral("10:15:58"));
        QCOMPARE(r[10].toString(), QStringLiteral("0"));

        const Frames wav = readFrames(file);
        QVERIFY(wav.ok);
        QCOMPARE(wav.rate, 8000);
        QCOMPARE(wav.channels, 1);
        // 3 s of talk at 8000 frames a second give 24000 frames, so recording stopped exactly at
        // the hang-up.
        QCOMPARE(wav.frames, 3 * 8000);
        // A customer's conversation is its owner's only, as the folder the client made for it.
        struct stat st{};
        QCOMPARE(::stat(QFile::encodeName(file).constData(), &st), 0);
        QCOMPARE(st.st_mode & 0777, mode_t(0600));
        QCOMPARE(::stat(QFile::encodeName(m_folder).constData(), &st), 0);
        QCOMPARE(st.st_mode & 0777, mode_t(0700));
        // After 5 more simulated seconds the file must not grow, and every per-call value must be
        // cleared.
        const qint64 size = QFileInfo(file).size();
        advance(5000);
        QCOMPARE(QFileInfo(file).size(), size); // the recording ended with the call
        QVERIFY(m_box->bianHao().isEmpty());
        QVERIFY(m_box->bohao().isEmpty());
        QVERIFY(m_box->WeiZhi().isEmpty());
        // A RecordHandle of -1 marks a channel with no recording.
        QCOMPARE(m_box->ChannelStatus(0).RecordHandle, -1);
    }

    void ringingThroughQnvsimctl()
    {
        // The real clock and the real command, over the box's socket.
        Simulator::setManualClock(false);
        // Clock fixed at Base, so the code carries Base's second, 101558, whatever the real time;
        // the simulator itself runs on the real clock here.
        Clock::setFixed(Base);
        // Opened directly, with no flush: the real event loop spun by the QTRY macros delivers the
        // box's events.
        m_box->opendev();
        QVERIFY(m_box->isOpen());
        QSignalSpy numbers(m_box.get(), &TelephoneBoxController::callerNumber);
        QString output;
        // Back at once, to record while the call goes on.
        QCOMPARE(test::runTool(QStringLiteral("qnvsimctl"),
                               {QStringLiteral("--socket"), Simulator::socketPath(), QStringLiteral("--no-wait"), QStringLiteral("call"),
                                QStringLiteral("0"), QStringLiteral("13800138000"), QStringLiteral("answer"),
                                QStringLiteral("2")},
                               &output), 0);
        // Up to 10 s of real time for the pick-up, since qnvsimctl returns before the call is
        // made.
        QTRY_COMPARE_WITH_TIMEOUT(m_box->bohao(), QStringLiteral("1"), 10000);
        // The number is signalled exactly once for the call.
        QCOMPARE(numbers.count(), 1);
        QCOMPARE(numbers.first().first().toString(), QStringLiteral("13800138000"));
        // Started before the click, so its elapsed time at the hang-up bounds the recording's
        // length from above.
        QElapsedTimer recording;
        recording.start();
        m_box->recordImageClicked();
        const QString file = m_box->WeiZhi();
        QVERIFY(!file.isEmpty());
        QTRY_VERIFY_WITH_TIMEOUT(m_box->bohao().isEmpty(), 10000);
        const qint64 recordedAtMostMs = recording.elapsed();
        const ResultSet rows = m_db.query(QStringLiteral("SELECT C_LDBM, C_CLQK, C_LYDZ FROM DHPT_KehuLaiDianXiangXi_SJB"));
        QCOMPARE(rows.rows.size(), 1);
        QCOMPARE(rows.rows[0][0].toString(), QStringLiteral("来电20261214101558_13800138000"));
        QCOMPARE(rows.rows[0][2].toString(), file);
        const Frames wav = readFrames(file);
        QVERIFY(wav.ok);
        // Recording began a moment after the pick-up and ended with the call, 2 s after the
        // pick-up: more than 1 s of sound, and no more than from the click until the test saw the
        // call end (on a busy machine the hang-up comes late), with 100 ms to spare.
        QVERIFY2(wav.frames > 8000 && wav.frames <= (recordedAtMostMs + 100) * 8,
                 qPrintable(QStringLiteral("%1 frames at 8000 a second; wanted over 8000 and at most %2 ms of them")
                                .arg(wav.frames).arg(recordedAtMostMs + 100)));
        // 400 ms of real time without growth shows the recording stopped with the call.
        const qint64 size = QFileInfo(file).size();
        QTest::qWait(400);
        QCOMPARE(QFileInfo(file).size(), size);
    }

    // -----------------------------------------------------------------------------------------

    void callScenarios_data()
    {
        // Each step is either a perform word (advance, record, keypad, request) or a simulator
        // command passed on as it stands.
        QTest::addColumn<QStringList>("steps");
        QTest::addColumn<QStringList>("records"); // kind|number|code prefix, oldest first

        // The prefix is a stored code's text up to its first digit: a code starting with 来电 and
        // digits gives 来电, a request gives DL, and an empty code gives an empty prefix.
        QTest::newRow("answered") << QStringList{"call 0 13800138000 answer 3", "advance 10000"}
                                  << QStringList{"拨入|13800138000|来电"};
        QTest::newRow("missed") << QStringList{"miss 0 13800138000", "advance 30000"}
                                << QStringList{"未接|13800138000|来电"};
        // The first call is answered and stored; the later ring without a number and without
        // pick-up is stored as missed with no number and no code.
        QTest::newRow("missed without caller number")
            << QStringList{"call 0 13800138000 answer 1", "advance 6000", "ring 0", "advance 2000", "stopring 0",
                           "advance 100"}
            << QStringList{"拨入|13800138000|来电", "未接||"};
        // A handset call without a recording is stored with no code; only the recorded one below
        // gets the 去电 prefix.
        QTest::newRow("handset-dialled")
            << QStringList{"pickup 0", "advance 100", "keys 0 02112345678", "advance 5000", "hangup 0", "advance 100"}
            << QStringList{"拨出|02112345678|"};
        QTest::newRow("handset-dialled and recorded")
            << QStringList{"pickup 0", "advance 100", "keys 0 02112345678", "advance 5000", "record", "advance 1000",
                           "hangup 0", "advance 100"}
            << QStringList{"拨出|02112345678|去电"};
        // A request on a held line stores the number as typed, spaces and dash kept, and a code
        // with the request's DL prefix.
        QTest::newRow("request-dialled")
            << QStringList{"pickup 0", "advance 100", "request 021-1234 5678", "advance 5000", "hangup 0", "advance 100"}
            << QStringList{"拨出|021-1234 5678|DL"};
        // Keys sent during an incoming call leave it stored as incoming with its caller's number.
        QTest::newRow("keys during an incoming call")
            << QStringList{"ring 0 13800138000", "advance 2000", "pickup 0", "advance 100", "keys 0 123",
                           "advance 2000", "keypad 5", "hangup 0", "advance 100"}
            << QStringList{"拨入|13800138000|来电"};
        // The later caller number replaces the earlier one for the same ring.
        QTest::newRow("two caller numbers for one ring")
            << QStringList{"ring 0 13800138000", "advance 2000", "cid 0 13900139000", "advance 100", "stopring 0",
                           "advance 100"}
            << QStringList{"未接|13900139000|来电"};
        // A request into a ringing call sends its keys on that call: it stays a call that came in,
        // with its own number.
        QTest::newRow("request while ringing")
            << QStringList{"ring 0", "advance 500", "request 021-1234 5678", "advance 3000", "stopring 0",
                           "advance 100"}
            << QStringList{"未接||"};
        // With a caller number already in, the request leaves the incoming code and number in
        // place.
        QTest::newRow("request after the caller number")
            << QStringList{"ring 0 13800138000", "advance 2000", "request 021-1234 5678", "advance 3000",
                           "stopring 0", "advance 100"}
            << QStringList{"未接|13800138000|来电"};
        // Nothing dialled: no call is marked, and no code is left for the next one.
        QTest::newRow("blank request, then a missed call")
            << QStringList{"request   ", "advance 100", "ring 0", "advance 2000", "stopring 0", "advance 100"}
            << QStringList{"未接||"};
        // A blank request on a held line marks nothing, so the handset call after it is stored
        // without a code.
        QTest::newRow("blank request, then a handset call")
            << QStringList{"pickup 0", "advance 100", "request   ", "advance 100", "keys 0 02112345678",
                           "advance 5000", "hangup 0", "advance 100"}
            << QStringList{"拨出|02112345678|"};
        // Picked up at 1.2 s, before the number is delivered: the stored number stays empty
        // although the ring carried one.
        QTest::newRow("answered before the caller number")
            << QStringList{"ring 0 13800138000", "advance 1200", "pickup 0", "advance 3000", "hangup 0", "advance 100"}
            << QStringList{"拨入||"};
        // Recording gives even a withheld incoming call a code with the incoming prefix.
        QTest::newRow("withheld number, answered and recorded")
            << QStringList{"ring 0", "advance 1200", "pickup 0", "advance 100", "record", "advance 1000", "hangup 0",
                           "advance 100"}
            << QStringList{"拨入||来电"};
        // An off-hook with nothing dialled and nothing ringing stores no row.
        QTest::newRow("idle hang-up stores nothing")
            << QStringList{"pickup 0", "advance 500", "hangup 0", "advance 100"} << QStringList{};
    }
    void callScenarios()
    {
        QFETCH(QStringList, steps);
        QFETCH(QStringList, records);
        openBox();
        for (const QString &step : steps)
            perform(step);
        QCOMPARE(storedCalls(), records);
        // Only the off-hook question and the empty-dial warning may appear; any other message
        // fails the row and shows its text.
        for (const QString &text : m_prompter->texts())
            QVERIFY2(text == OffHookQuestion || text == EmptyDial(), qPrintable(text));
    }

    void twoChannels()
    {
        // Set before openBox so the device opens with two channels, listed 1-based as 通道1 and 通道2.
        qputenv("QV_TELBOX_CHANNELS", "2");
        openBox();
        QCOMPARE(m_box->channellist(), (QStringList{QStringLiteral("通道1"), QStringLiteral("通道2")}));
        // 20 s of talk: picked up at 2.5 s, hung up at 22.5 s, which is the 2500 + 10000 + 10000
        // ms advanced below.
        run(QStringLiteral("call 0 13800138000 answer 20"));
        advance(2500);
        QCOMPARE(m_box->bohao(), QStringLiteral("1"));
        m_box->recfile();
        const QString file = m_box->WeiZhi();
        QVERIFY(m_box->ChannelStatus(0).RecordHandle > 0);

        // A missed call on the other channel leaves channel 0's call and recording alone.
        run(QStringLiteral("miss 1 13900139000 1"));
        advance(10000);
        QCOMPARE(storedCalls(), QStringList{QStringLiteral("未接|13900139000|来电")});
        QVERIFY(m_box->ChannelStatus(0).RecordHandle > 0);
        QCOMPARE(m_box->ChannelStatus(0).bianHao, QStringLiteral("来电20261214101559_13800138000"));
        QCOMPARE(m_box->ChannelStatus(1).RecordHandle, -1);

        advance(10000); // channel 0 hangs up
        // ID order follows the order of storing: the missed call ended first, so it comes first.
        QCOMPARE(storedCalls(), (QStringList{QStringLiteral("未接|13900139000|来电"), QStringLiteral("拨入|13800138000|来电")}));
        QCOMPARE(m_box->ChannelStatus(0).RecordHandle, -1);
        // Recording from the pick-up to the hang-up gives 20 s at 8000 frames a second.
        QCOMPARE(readFrames(file).frames, 20 * 8000);
    }

    // -----------------------------------------------------------------------------------------

    void recording_data()
    {
        // situation chooses the setup, log is the expected last log line, stored tells whether a
        // real file must exist.
        QTest::addColumn<QString>("situation");
        QTest::addColumn<QString>("log");
        QTest::addColumn<bool>("stored");
        QTest::newRow("folder missing") << "missing" << "通道0开始文件录音" << true;
        QTest::newRow("folder is a file") << "file" << "通道0文件录音出错" << false;
        QTest::newRow("climbing suffix") << "climb" << "通道0开始文件录音" << true;
        QTest::newRow("file exists") << "exists" << "通道0开始文件录音" << true;
        QTest::newRow("device closed mid-call") << "closed" << "通道0开始文件录音" << true;
    }
    void recording()
    {
        QFETCH(QString, situation);
        QFETCH(QString, log);
        QFETCH(bool, stored);
        // A plain file at the folder's path makes creating the folder impossible.
        if (situation == QLatin1String("file")) {
            QFile f(m_folder);
            QVERIFY(f.open(QIODevice::WriteOnly));
        }
        // The name a handset call numbered x would take at Base, so "exists" forces the _2 suffix
        // and leaves the old file untouched.
        const QString existing = m_folder + QStringLiteral("/去电20261214101558_x.wav");
        if (situation == QLatin1String("exists")) {
            QVERIFY(QDir().mkpath(m_folder));
            QFile f(existing);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("keep me");
        }
        openBox();
        perform(QStringLiteral("pickup 0"));
        advance(100);
        // "../../x" would lead out of the folder if taken as a path; RecordingFolder::contains
        // must still hold for the file made.
        m_box->numberTyped(situation == QLatin1String("climb") ? QStringLiteral("../../x") : QStringLiteral("x"));
        m_box->recordImageClicked();
        QCOMPARE(m_box->lbmsg.last(), log);
        const QString file = m_box->WeiZhi();
        if (!stored) {
            QVERIFY(file.isEmpty()); // no record may name a file that does not exist
        } else {
            QVERIFY(RecordingFolder::contains(file));
            QVERIFY(QFile::exists(file));
        }
        if (situation == QLatin1String("exists")) {
            QCOMPARE(file, m_folder + QStringLiteral("/去电20261214101558_x_2.wav"));
            QFile f(existing);
            QVERIFY(f.open(QIODevice::ReadOnly));
            QCOMPARE(f.readAll(), QByteArray("keep me"));
        }
        // The recorded line is a call to keep.
        perform(QStringLiteral("keys 0 555"));
        advance(1000);
        if (situation == QLatin1String("closed")) {
            // Closing the device mid-call must still store the row and end the recording.
            m_box->closedev();
        } else {
            perform(QStringLiteral("hangup 0"));
            advance(100);
        }
        const ResultSet rows = m_db.query(QStringLiteral("SELECT C_LYDZ FROM DHPT_KehuLaiDianXiangXi_SJB"));
        QCOMPARE(rows.rows.size(), 1);
        // C_LYDZ holds exactly the name given by WeiZhi, empty when no file was made.
        QCOMPARE(rows.rows[0][0].toString(), file);
        if (stored) {
            const qint64 size = QFileInfo(file).size();
            QVERIFY(readFrames(file).frames > 0);
            if (situation != QLatin1String("closed")) {
                advance(2000);
                QCOMPARE(QFileInfo(file).size(), size);
            }
        }
    }

    void recordingNeedsTheLine()
    {
        openBox();
        // Without a pick-up a record press only prompts, and the folder is not created.
        m_box->recordImageClicked();
        QCOMPARE(m_prompter->last().text, QStringLiteral("电话在桂机状态，不能录音"));
        QCOMPARE(m_prompter->last().caption, QStringLiteral("您好"));
        QVERIFY(!QDir(m_folder).exists());
    }

    void databaseErrorKeepsTheCallInTheLog()
    {
        Database broken; // never opened
        m_box->setDatabase(&broken);
        openBox();
        // A missed call whose insert fails on the unopened database.
        perform(QStringLiteral("miss 0 13800138000 1"));
        advance(10000);
        // The state is cleared at once; the error comes after the handler returned.
        QVERIFY(m_box->bianHao().isEmpty());
        // The stored fields are written to the log, such as I_LDHM=13800138000, so the call
        // survives the failed insert.
        QVERIFY(m_box->lbmsg.join(QLatin1Char('\n')).contains(QStringLiteral("I_LDHM=13800138000")));
        QTRY_COMPARE(m_prompter->shown().size(), 1);
        QCOMPARE(m_prompter->last().icon, Prompter::Critical);
    }

    // -----------------------------------------------------------------------------------------

    void dialRequests_data()
    {
        // Each row sets up one DialRequest and the answer to the off-hook question, then gives the
        // messages expected, the code bianHao must take and the digits the box must dial.
        QTest::addColumn<bool>("selection");
        QTest::addColumn<QString>("cell");
        QTest::addColumn<QString>("suffix");
        QTest::addColumn<QString>("emptyMessage");
        QTest::addColumn<int>("answer");
        QTest::addColumn<QStringList>("messages");
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("dialled");

        // The off-hook question is asked whenever a selection and a non-empty cell exist.
        const QString q = OffHookQuestion;
        // Without a selection only noSelectionMessage is shown.
        QTest::newRow("no selection") << false << "021" << "021" << "电话不能为空" << int(QMessageBox::Yes)
                                      << QStringList{"请选择客户信息"} << "" << "";
        // An empty cell shows emptyNumberMessage, with no question.
        QTest::newRow("empty cell") << true << "" << "" << "传真不能为空" << int(QMessageBox::Yes)
                                    << QStringList{"传真不能为空"} << "" << "";
        // Spaces pass the first check, so the question comes, then the empty-dial warning once
        // trimming leaves nothing.
        QTest::newRow("blank-only cell") << true << "   " << "021" << "电话不能为空" << int(QMessageBox::Yes)
                                         << QStringList{q, EmptyDial()} << "" << "";
        // Answering No stops after the question, with no code.
        QTest::newRow("No") << true << "021-1" << "021-1" << "电话不能为空" << int(QMessageBox::No) << QStringList{q}
                            << "" << "";
        // The code is DL, Base's time and the suffix cell; the digits dialled are the cell without
        // spaces and dash: " 021-87654321 " gives 02187654321.
        QTest::newRow("fax ends in the telephone") << true << " 021-87654321 " << "021-12345678" << "传真不能为空"
                                                   << int(QMessageBox::Yes) << QStringList{q}
                                                   << "DL20261214101558_021-12345678" << "02187654321";
        // Brackets and spaces go, "(138) 0013 8000" dialling 13800138000; an empty suffix cell
        // leaves the code ending at its underscore.
        QTest::newRow("mobile with an empty telephone") << true << "(138) 0013 8000" << "" << "手机不能为空"
                                                        << int(QMessageBox::Yes) << QStringList{q}
                                                        << "DL20261214101558_" << "13800138000";
    }
    void dialRequests()
    {
        QFETCH(bool, selection);
        QFETCH(QString, cell);
        QFETCH(QString, suffix);
        QFETCH(QString, emptyMessage);
        QFETCH(int, answer);
        QFETCH(QStringList, messages);
        QFETCH(QString, code);
        QFETCH(QString, dialled);
        // A fixed clock puts Base's second in every code.
        Clock::setFixed(Base);
        openBox();
        setTelephoneDialer(m_box.get());
        // A number typed beforehand, so a refused request can be seen to leave the window as it
        // was.
        m_box->numberTyped(QStringLiteral("before"));
        m_prompter->clear();
        m_prompter->answer(QMessageBox::StandardButton(answer));

        DialRequest request;
        request.hasSelection = selection;
        request.noSelectionMessage = QStringLiteral("请选择客户信息");
        request.numberCell = cell;
        request.emptyNumberMessage = emptyMessage;
        request.prefix = QStringLiteral("DL");
        request.suffixCell = suffix;
        runDialRequest(request);
        QCOMPARE(m_prompter->texts(), messages);
        QCOMPARE(m_box->bianHao(), code);
        if (code.isEmpty()) {
            QCOMPARE(m_box->ComboBox1, QStringLiteral("before")); // the window is unchanged
            QVERIFY(m_box->bohao().isEmpty());
            return;
        }
        QCOMPARE(m_box->bohao(), QStringLiteral("1"));
        QCOMPARE(m_box->QingKuan(), QStringLiteral("拨出"));
        // Label5 shows the trimmed cell as written, not the cleaned digits.
        QCOMPARE(m_box->Label5, cell.trimmed());
        if (!dialled.isEmpty()) {
            // The box dials the cleaned number: one key every 200 ms.
            advance(dialled.size() * 200 - 100);
            QVERIFY(QNV_General(0, QNV_GENERAL_ISDIALING, 0, nullptr) != 0);
            advance(200);
            QCOMPARE(QNV_General(0, QNV_GENERAL_ISDIALING, 0, nullptr), 0);
            QVERIFY(m_box->lbmsg.contains(QStringLiteral("拨号结束")));
        }
    }

    void dialWithoutDevice()
    {
        setTelephoneDialer(m_box.get()); // never opened
        m_prompter->answer(QMessageBox::Yes);
        DialRequest request;
        request.hasSelection = true;
        request.numberCell = QStringLiteral("021");
        request.prefix = QStringLiteral("DL");
        // After Yes to the question, a closed device gives NoDevice, its message and no code.
        QCOMPARE(runDialRequest(request), DialOutcome::NoDevice);
        QCOMPARE(m_prompter->texts(), (QStringList{OffHookQuestion, NoDeviceMessage}));
        QVERIFY(m_box->bianHao().isEmpty());
    }

    void dialInfoHandOver()
    {
        QTemporaryDir work;
        const QString previous = QDir::currentPath();
        // handOverToDialInfo works with DH/QVWORKSID.ini relative to the current directory, so the
        // test runs inside a temporary one.
        QDir::setCurrent(work.path());
        PluginArgs args;
        // File missing: the message, and no call.
        QVERIFY(!handOverToDialInfo(QStringLiteral(" 021 "), DialInfoFile::DH, args));
        QCOMPARE(m_prompter->texts(), QStringList{QStringLiteral("配置文件不存在")});
        QVERIFY(!QFile::exists(QStringLiteral("DH/QVWORKSID.ini")));
        // With the file: trimmed number written (the plug-in itself is not in this folder).
        QVERIFY(QDir().mkpath(QStringLiteral("DH")));
        QFile f(QStringLiteral("DH/QVWORKSID.ini"));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("[QiWeiJK]\nKaiQi=No\nHaoMa=\n");
        f.close();
        handOverToDialInfo(QStringLiteral("  021-12345678 "), DialInfoFile::DH, args);
        IniFile ini(QStringLiteral("DH/QVWORKSID.ini"));
        // KaiQi is switched to Yes and HaoMa gets the trimmed number.
        QCOMPARE(ini.readString(QStringLiteral("QiWeiJK"), QStringLiteral("KaiQi")), QStringLiteral("Yes"));
        QCOMPARE(ini.readString(QStringLiteral("QiWeiJK"), QStringLiteral("HaoMa")), QStringLiteral("021-12345678"));
        QDir::setCurrent(previous);
    }

    // -----------------------------------------------------------------------------------------

    void deviceAndLog()
    {
        // Makes opening fail; unset at once so the later opendev succeeds.
        qputenv("QV_TELBOX_NONE", "1");
        openBox();
        qunsetenv("QV_TELBOX_NONE");
        QCOMPARE(m_box->lbmsg.last(), QStringLiteral("打开设备失败,请检查设备是否已经插入并安装了驱动."));
        QVERIFY(m_box->channellist().isEmpty());
        // Without a channel these do nothing and prompt nothing.
        m_box->recfile(); // ignored without a channel
        m_box->hookFlash();
        QVERIFY(m_prompter->shown().isEmpty());

        m_box->opendev();
        // A successful open ends with these two log lines, the second also shown in Label8.
        QCOMPARE(m_box->lbmsg.mid(m_box->lbmsg.size() - 2),
                 (QStringList{QStringLiteral("初始化设备成功,总共通道：1"), QStringLiteral("初始化通道参数完成")}));
        QCOMPARE(m_box->Label7, TelephoneBoxController::IdleStatusText);
        QCOMPARE(m_box->Label8, QStringLiteral("初始化通道参数完成"));
        // Writes 0 to MaxLogLines + 9; the log keeps the newest MaxLogLines lines, so the last is
        // MaxLogLines + 9.
        for (int i = 0; i < TelephoneBoxController::MaxLogLines + 10; ++i)
            m_box->ShowMsg(QString::number(i));
        QCOMPARE(m_box->lbmsg.size(), TelephoneBoxController::MaxLogLines);
        QCOMPARE(m_box->lbmsg.last(), QString::number(TelephoneBoxController::MaxLogLines + 9));

        // Busy tone: two lines, the first with the 1-based channel.
        run(QStringLiteral("pickup 0"));
        advance(100);
        // The busy tone is logged twice, first with the 1-based channel number.
        run(QStringLiteral("remote busy 0"));
        advance(100);
        QCOMPARE(m_box->lbmsg.mid(m_box->lbmsg.size() - 2),
                 (QStringList{QStringLiteral("通道1: 检测到忙音信号/可能未通或者通话已结束"),
                              QStringLiteral("检测到忙音信号/可能未通或者通话已结束")}));
        m_box->closedev();
        QCOMPARE(m_box->lbmsg.last(), QStringLiteral("设备已关闭"));
        QVERIFY(m_box->channellist().isEmpty());
    }

    void keypadAndFlash()
    {
        openBox();
        // Without a call, keys only compose the entry and Label5.
        m_box->keypadKey(QStringLiteral("0"));
        m_box->keypadKey(QStringLiteral("2"));
        m_box->keypadKey(QStringLiteral("#"));
        QCOMPARE(m_box->ComboBox1, QStringLiteral("02#"));
        QCOMPARE(m_box->Label5, QStringLiteral("02#"));
        QVERIFY(m_box->pstncode.isEmpty()); // composing does not touch the dial number
        // Hook flash, refusing and dialling with no call or number only prompt.
        m_box->hookFlash();
        QCOMPARE(m_prompter->last().text, QStringLiteral("没有摘机状态/PSTN空闲状态，挂机失败"));
        QCOMPARE(m_prompter->last().caption, QStringLiteral("错误"));
        m_box->refuseCall();
        QCOMPARE(m_prompter->last().text, QStringLiteral("没有来电，无效的拒接"));
        m_box->dialImageClicked();
        QCOMPARE(m_prompter->last().text, NoDeviceMessage);
        // The 02# composed in the entry does not count as something to dial here.
        m_box->dial(); // nothing to dial
        QCOMPARE(m_prompter->last().text, TelephoneBoxController::EmptyDialText);
        QCOMPARE(m_prompter->last().caption, QStringLiteral("警告"));

        run(QStringLiteral("pickup 0"));
        advance(100);
        m_box->keypadKey(QStringLiteral("7")); // in a call: sent at once, entry left as it was
        QCOMPARE(m_box->pstncode, QStringLiteral("7"));
        QCOMPARE(m_box->ComboBox1, QStringLiteral("02#"));
        QVERIFY(QNV_General(0, QNV_GENERAL_ISDIALING, 0, nullptr) != 0);
    }

    void hiddenCommands()
    {
        openBox();
        // Playing a file: a missing file is refused, a real one plays until stopped.
        m_prompter->answerFile(m_recordings->filePath(QStringLiteral("none.wav")));
        m_box->playFile();
        QCOMPARE(m_box->lbmsg.last(), QStringLiteral("通道0播放文件出错"));
        QCOMPARE(m_prompter->fileRequests().last().filter, TelephoneBoxController::PlayFilter);
        const QString tone = m_recordings->filePath(QStringLiteral("tone.wav"));
        // 8000 silent samples, enough to be playing when it is stopped.
        QVERIFY(test::writeSoundFile(tone, QVector<short>(8000)));
        m_prompter->answerFile(tone);
        m_box->playFile();
        QCOMPARE(m_box->lbmsg.last(), QStringLiteral("通道0开始播放文件"));
        // PlayHandle is at least 1 while playing and -1 after stopping.
        QVERIFY(m_box->ChannelStatus(0).PlayHandle >= 1);
        m_box->StopchannelPlayfile(0);
        QCOMPARE(m_box->lbmsg.last(), QStringLiteral("停止播放"));
        QCOMPARE(m_box->ChannelStatus(0).PlayHandle, -1);

        // Refusing a ringing call.
        run(QStringLiteral("ring 0 13800138000"));
        advance(500);
        m_box->refuseCall();
        // Refusing completes a moment later, so it is only seen in the log after the clock moves.
        advance(1000);
        QVERIFY(m_box->lbmsg.contains(QStringLiteral("拒接完成")));

        // Hook flash with the line in use, and the device controls.
        run(QStringLiteral("pickup 0"));
        advance(100);
        m_box->hookFlash(true);
        advance(1000);
        QVERIFY(m_box->lbmsg.contains(QStringLiteral("拍插簧完成")));
        m_box->setCheckControl(QNV_CTRL_DOPHONE, true); // "断开电话机" ticked: phone off
        QCOMPARE(QNV_GetDevCtrl(0, QNV_CTRL_DOPHONE), 0);
        m_box->setCheckControl(QNV_CTRL_DOPHONE, false);
        QCOMPARE(QNV_GetDevCtrl(0, QNV_CTRL_DOPHONE), 1);
        // Gains are set straight on the device and read back as set.
        m_box->setSpeakerGain(12);
        m_box->setMicGain(5);
        QCOMPARE(QNV_GetParam(0, QNV_PARAM_AM_SPKOUT), 12);
        QCOMPARE(QNV_GetParam(0, QNV_PARAM_AM_MIC), 5);
        // None of these controls may prompt.
        QCOMPARE(m_prompter->shown().size(), 0);
    }

    void windowShowsTheBox()
    {
        // The window owns its controller; showing it opens the device.
        TForm1 form;
        setTelephoneDialer(&form.box());
        form.box().setDatabase(&m_db);
        form.show();
        QVERIFY(form.box().isOpen());
        QCOMPARE(form.channellist()->count(), 1);
        QCOMPARE(form.windowTitle(), QStringLiteral("祁蔚电话监控系统"));
        QCOMPARE(form.width(), 324);
        QSignalSpy numbers(&form, &TForm1::callerNumber);
        // 1 s of talk: picked up at 2.5 s, hung up at 3.5 s, inside the 1500 + 3000 ms advanced.
        run(QStringLiteral("call 0 13800138000 answer 1"));
        advance(1500);
        QCOMPARE(numbers.count(), 1);
        QCOMPARE(form.Label5()->text(), QStringLiteral("13800138000"));
        QCOMPARE(form.ComboBox1()->currentText(), QStringLiteral("13800138000"));
        // Business typed and importance index 2 chosen during the call are stored with it at the
        // hang-up.
        form.ComboBox2()->setEditText(QStringLiteral("报价"));
        form.ComboBox3()->setCurrentIndex(2);
        advance(3000);
        const ResultSet rows = m_db.query(QStringLiteral("SELECT C_YWSX, C_ZYDJ FROM DHPT_KehuLaiDianXiangXi_SJB"));
        QCOMPARE(rows.rows.size(), 1);
        QCOMPARE(rows.rows[0][0].toString(), QStringLiteral("报价"));
        QCOMPARE(rows.rows[0][1].toString(), QStringLiteral("紧急事务"));
        QVERIFY(form.ComboBox2()->currentText().isEmpty()); // emptied for the next call
        QCOMPARE(form.ComboBox3()->currentText(), QStringLiteral("紧急事务")); // kept
        // The window's log list mirrors the controller's log line for line.
        QCOMPARE(form.lbmsg()->count(), int(form.box().lbmsg.size()));

        // Strip view and back.
        form.showStripView();
        QCOMPARE(form.height(), TForm1::StripHeight);
        form.showFullView();
        QCOMPARE(form.height(), TForm1::FullHeight);

        // "关闭监视": No keeps it, Yes hides it and closes the device.
        m_prompter->answer(QMessageBox::No);
        // No leaves the window shown and the device open; Yes hides it and closes the device.
        form.panelButton(QStringLiteral("关闭监视"))->click();
        QVERIFY(form.isVisible());
        m_prompter->answer(QMessageBox::Yes);
        form.panelButton(QStringLiteral("关闭监视"))->click();
        QVERIFY(!form.isVisible());
        QVERIFY(!form.box().isOpen());
        QCOMPARE(m_prompter->last().text, QStringLiteral("是否关闭来电监视"));
    }

    // Two lines at once, typed on the real window: notes go with the call of the channel that
    // was selected while typing; handled and remind go with one call only, importance carries
    // over; every call that rang is stored, with or without a caller number.
    void twoLineNotes_data()
    {
        // Steps are window actions (type, summary, select, line, importance, done, remind, refuse,
        // advance) or simulator commands.
        QTest::addColumn<QStringList>("steps");
        QTest::addColumn<QStringList>("records"); // kind|number|business|summary|C_ZYDJ|C_CLFS|C_SFTX, oldest first

        // Line 1 answered and noted; a missed call on line 2 ends first.
        QTest::newRow("missed call ends first")
            << QStringList{"call 0 0217420545 answer 20", "advance 2500", "type ORDER", "summary ship monday",
                           "miss 1 13900139000 1", "advance 10000", "advance 12000"}
            << QStringList{"未接|13900139000|||普通事务|0|0", "拨入|0217420545|ORDER|ship monday|普通事务|0|0"};
        // Notes typed while line 2 is selected belong to line 2's call only, and say so.
        QTest::newRow("notes typed for line 2")
            << QStringList{"call 0 0217420545 answer 20", "advance 2500", "type ORDER", "line 通道1 · 0217420545 · 通话中",
                           "select 1", "line 通道2 · 空闲", "ring 1 13900139000", "advance 2000",
                           "line 通道2 · 13900139000 · 来电响铃", "type CALLBACK", "stopring 1", "advance 100",
                           "select 0", "advance 20000"}
            << QStringList{"未接|13900139000|CALLBACK||普通事务|0|0", "拨入|0217420545|ORDER||普通事务|0|0"};
        // The choices of one call are not those of the next untouched one; importance stays.
        QTest::newRow("choices go with one call")
            << QStringList{"done", "remind", "importance 紧急事务", "call 0 0217420545 answer 2", "advance 5000",
                           "call 0 13800138000 answer 3", "advance 6000"}
            << QStringList{"拨入|0217420545|||紧急事务|1|1", "拨入|13800138000|||紧急事务|0|0"};
        QTest::newRow("choices on line 1 stay off line 2")
            << QStringList{"call 0 0217420545 answer 20", "advance 2500", "done", "remind",
                           "call 1 13800138000 answer 2", "advance 6000", "advance 15000"}
            << QStringList{"拨入|13800138000|||普通事务|0|0", "拨入|0217420545|||普通事务|1|1"};
        // Boxes ticked with no call go to the next call only; the missed and the next answered
        // calls store 0 and 0.
        QTest::newRow("missed call after a handled one")
            << QStringList{"done", "remind", "call 0 0217420545 answer 2", "advance 5000", "miss 0 13900139000",
                           "advance 30000", "call 0 0256533810 answer 2", "advance 5000"}
            << QStringList{"拨入|0217420545|||普通事务|1|1", "未接|13900139000|||普通事务|0|0",
                           "拨入|0256533810|||普通事务|0|0"};
        // Answered before the number came, on both lines; a withheld number that nobody answers.
        QTest::newRow("answered without a caller number")
            << QStringList{"ring 0", "advance 1200", "pickup 0", "advance 100", "line 通道1 · 未显示号码 · 通话中",
                           "done", "type NO NUMBER", "ring 1 13800138000", "advance 500", "pickup 1", "advance 100",
                           "hangup 0", "advance 100", "hangup 1", "advance 100", "ring 1", "advance 3000",
                           "stopring 1", "advance 100"}
            << QStringList{"拨入||NO NUMBER||普通事务|1|0", "拨入||||普通事务|0|0", "未接||||普通事务|0|0"};
        // A refused call is stored as missed at once, not at the next hang-up.
        QTest::newRow("refused, then a handset call")
            << QStringList{"ring 0 13800138000", "advance 2000", "refuse", "advance 1000", "pickup 0",
                           "advance 100", "keys 0 02112345678", "advance 5000", "hangup 0", "advance 100"}
            << QStringList{"未接|13800138000|||普通事务|0|0", "拨出|02112345678|||普通事务|0|0"};
    }
    void twoLineNotes()
    {
        QFETCH(QStringList, steps);
        QFETCH(QStringList, records);
        // Two channels before the window is built, so it opens both.
        qputenv("QV_TELBOX_CHANNELS", "2");
        TForm1 form;
        form.box().setDatabase(&m_db);
        form.show();
        QCOMPARE(form.channellist()->count(), 2);
        // The notes tab, whose controls the steps type into and click.
        form.tabs()->setCurrentIndex(1); // 事务记要
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        QCoreApplication::sendPostedEvents(); // laid out, so a click meets its control
        // Finds a button by its caption, or nullptr when none has it.
        const auto button = [&form](const QString &text) -> QAbstractButton * {
            for (QAbstractButton *b : form.findChildren<QAbstractButton *>())
                if (b->text() == text)
                    return b;
            return nullptr;
        };
        // Parallel lists: a step word's index gives its checkbox caption.
        const QStringList choices{QStringLiteral("done"), QStringLiteral("remind")};
        const QStringList captions{QStringLiteral("处理完成"), QStringLiteral("是否提醒")};
        for (const QString &step : steps) {
            // "type ORDER" splits into "type" and "ORDER"; section(…, 1) keeps the rest with its
            // spaces, as line steps need.
            const QString word = step.section(QLatin1Char(' '), 0, 0);
            const QString rest = step.section(QLatin1Char(' '), 1);
            if (word == QLatin1String("type")) {
                QTest::keyClicks(form.ComboBox2()->lineEdit(), rest);
            } else if (word == QLatin1String("summary")) {
                QTest::keyClicks(form.Memo1(), rest);
            } else if (word == QLatin1String("select")) {
                // The channel list as the operator uses it: focus and arrow keys.
                QComboBox *channels = form.channellist();
                channels->setFocus();
                // Arrow keys until the wanted index is current, as an operator would move.
                while (channels->currentIndex() != rest.toInt())
                    QTest::keyClick(channels, channels->currentIndex() < rest.toInt() ? Qt::Key_Down : Qt::Key_Up);
                QCOMPARE(form.box().selectedChannel(), rest.toInt());
                // The notes tab shows that channel's notes.
                QCOMPARE(form.ComboBox2()->currentText(), form.box().notes().business);
            } else if (word == QLatin1String("line")) {
                // Both labels show the same channel summary behind their own prefix.
                QCOMPARE(form.notesLine()->text(), QStringLiteral("记要：") + rest);
                QCOMPARE(form.recordLine()->text(), QStringLiteral("录音：") + rest);
            } else if (word == QLatin1String("importance")) {
                QComboBox *importance = form.ComboBox3();
                importance->setFocus();
                // Bounded by the item count, so a missing choice ends the loop and fails the
                // compare below.
                for (int i = 0; i < importance->count() && importance->currentText() != rest; ++i)
                    QTest::keyClick(importance, Qt::Key_Down);
                QCOMPARE(importance->currentText(), rest);
            } else if (choices.contains(word)) {
                QAbstractButton *b = button(captions[choices.indexOf(word)]);
                QVERIFY(b);
                // At x 8 the click lands on the checkbox indicator and not only its text.
                QTest::mouseClick(b, Qt::LeftButton, {}, QPoint(8, b->height() / 2)); // on its indicator
                QVERIFY(b->isChecked());
            } else if (word == QLatin1String("refuse")) {
                form.box().refuseCall();
            } else if (word == QLatin1String("advance")) {
                advance(rest.toLongLong());
            } else {
                // Any other word is a simulator command.
                run(step);
            }
        }
        QStringList stored;
        const ResultSet rows = m_db.query(QStringLiteral("SELECT C_CLQK, I_LDHM, C_YWSX, C_ZY, C_ZYDJ, C_CLFS, C_SFTX "
                                                         "FROM DHPT_KehuLaiDianXiangXi_SJB ORDER BY ID"));
        for (const Row &r : rows.rows) {
            QStringList cells;
            for (const QVariant &v : r)
                cells << v.toString();
            stored << cells.join(QLatin1Char('|'));
        }
        QCOMPARE(stored, records);
        // Every call ended: the notes tab is empty again and waiting, without reminder, on both
        // lines; the importance stays.
        for (int line : {1, 0}) {
            QComboBox *channels = form.channellist();
            channels->setFocus();
            QTest::keyClick(channels, line == 0 ? Qt::Key_Up : Qt::Key_Down);
            QCOMPARE(form.box().selectedChannel(), line);
            QVERIFY(form.ComboBox2()->currentText().isEmpty());
            QVERIFY(form.Memo1()->toPlainText().isEmpty());
            QVERIFY(button(QStringLiteral("等待处理"))->isChecked());
            QVERIFY(!button(QStringLiteral("处理完成"))->isChecked());
            QVERIFY(!button(QStringLiteral("是否提醒"))->isChecked());
        }
    }

private:
    static QString EmptyDial() { return TelephoneBoxController::EmptyDialText; }

    void openBox()
    {
        m_box->opendev();
        // Delivers what opening posted before the test goes on.
        QCoreApplication::sendPostedEvents();
    }
    void run(const QString &command)
    {
        bool ok = false;
        // Runs a text command on the simulator; on failure its reply is shown with the command.
        const QString reply = Simulator::command(command, &ok);
        QVERIFY2(ok, qPrintable(command + QStringLiteral(": ") + reply));
    }
    void advance(qint64 ms)
    {
        // In steps, so each event is handled at the simulated moment it came.
        for (qint64 done = 0; done < ms; done += 100) {
            QVERIFY(Simulator::advance(qMin<qint64>(100, ms - done)));
            QCoreApplication::sendPostedEvents();
        }
    }
    void perform(const QString &step)
    {
        // advance, record, keypad and request are handled here; anything else goes to the
        // simulator.
        const QStringList words = step.split(QLatin1Char(' '));
        if (words[0] == QLatin1String("advance")) {
            advance(words[1].toLongLong());
        } else if (words[0] == QLatin1String("record")) {
            m_box->recordImageClicked();
        } else if (words[0] == QLatin1String("keypad")) {
            m_box->keypadKey(words[1]);
        } else if (words[0] == QLatin1String("request")) {
            // A request needs the dialer set and a Yes to the off-hook question; it must come back
            // as Dialled.
            setTelephoneDialer(m_box.get());
            m_prompter->answer(QMessageBox::Yes);
            DialRequest request;
            request.hasSelection = true;
            // mid(8) drops "request " but keeps the rest untrimmed: "request   " leaves two
            // spaces, a blank number.
            request.numberCell = step.mid(8);
            request.prefix = QStringLiteral("DL");
            // The suffix equals the number, so the code ends with the number as typed.
            request.suffixCell = request.numberCell;
            QCOMPARE(runDialRequest(request), DialOutcome::Dialled);
        } else {
            run(step);
        }
    }
    QStringList storedCalls()
    {
        QStringList out;
        const ResultSet rows = m_db.query(
            QStringLiteral("SELECT C_CLQK, I_LDHM, C_LDBM FROM DHPT_KehuLaiDianXiangXi_SJB ORDER BY ID"));
        for (const Row &r : rows.rows) {
            const QString code = r[2].toString();
            // Cut before the first digit; with no digit indexOf is -1, qMax turns it to 0, and the
            // prefix is empty.
            const QString prefix = code.left(qMax(0, code.indexOf(QRegularExpression(QStringLiteral("[0-9]")))));
            out << r[0].toString() + QLatin1Char('|') + r[1].toString() + QLatin1Char('|') + prefix;
        }
        return out;
    }

    // Lives for the whole run: it holds the database and the box socket.
    QTemporaryDir m_dir;
    Database m_db;
    // Replaced in each init, so every test gets a fresh recording folder.
    std::unique_ptr<QTemporaryDir> m_recordings;
    QString m_folder;
    std::unique_ptr<ScriptedPrompter> m_prompter;
    // Rebuilt in each init and destroyed in cleanup.
    std::unique_ptr<TelephoneBoxController> m_box;
};

// Widgets are built, so a full QApplication is needed.
QTEST_MAIN(TelephoneBoxTest)
#include "tst_telephonebox.moc"

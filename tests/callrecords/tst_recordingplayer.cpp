// The recording player on the silent backend with a clock the test moves: play, pause and
// resume, stop then play from the start, the bar resting at the end, missing, vanished and
// undecodable files; the window (one at a time, borderless, its buttons); and the real audio
// output where the machine has one.

#include "client/comms/RecordingPlayer.h"
#include "client/comms/TDHPT_LYBFQ.h"
#include "common/widgets/Prompter.h"
#include "common/desktop/SoundPlayer.h"
#include "tests/support/SoundFile.h"

#include <QFile>
#include <QSlider>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolButton>
#include <QtTest>

#include <sndfile.h>

using namespace qv;

namespace {

// Milliseconds that the silent sound backend reads as its clock; it moves only when a test adds to
// it.
qint64 g_now = 0;

// A recording of `ms` milliseconds at 8 kHz mono in the given format.
bool writeRecording(const QString &path, int ms, int format = SF_FORMAT_WAV | SF_FORMAT_PCM_16)
{
    // 8 kHz gives 8 samples per millisecond, so 3000 ms becomes 24000 samples, each of value 500.
    return test::writeSoundFile(path, QVector<short>(8 * ms, 500), format);
}

} // namespace

// Drives RecordingPlayer and its window TDHPT_LYBFQ, with Silent output and g_now as their time
// source, so bar positions can be compared exactly.
class tst_RecordingPlayer : public QObject {
    Q_OBJECT

private:
    QTemporaryDir m_dir;
    QString path(const QString &name) const { return m_dir.filePath(name); }

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        // The clock is installed before any player exists and stays in place until cleanupTestCase
        // clears it.
        SoundPlayer::setSilentClock([] { return g_now; });
        QVERIFY(writeRecording(path("a.wav"), 3000));
        // A-law and GSM 6.10 recordings inside WAV check that compressed formats are decoded and
        // their length is read.
        QVERIFY(writeRecording(path("alaw.wav"), 2000, SF_FORMAT_WAV | SF_FORMAT_ALAW));
        QVERIFY(writeRecording(path("gsm.wav"), 2000, SF_FORMAT_WAV | SF_FORMAT_GSM610));
        QFile junk(path("junk.wav"));
        QVERIFY(junk.open(QIODevice::WriteOnly));
        // Plain text with no RIFF header, for the undecodable-file case.
        junk.write("this is no RIFF file at all, only text that pretends to be one");
    }
    void cleanupTestCase() { SoundPlayer::setSilentClock(nullptr); }
    // Each data row starts from the same clock value, so a script's "+N" steps alone decide its
    // bar positions.
    void init() { g_now = 1000000; }

    // A script of steps: "show", "play", "pause", "stop", "close", "+N" (clock moves N ms and
    // the timer ticks), "hand N" (the bar dragged to N); after each step the bar position.
    void playback_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QStringList>("steps");
        QTest::addColumn<QList<int>>("bar");
        QTest::addColumn<int>("maximum");
        QTest::newRow("plays and follows") << "a.wav" << QStringList{"show", "+1000", "+1000"} << QList<int>{0, 1000, 2000} << 3000;
        // Time spent paused does not count: 1500 at the pause, still 1500 after two seconds and
        // the resume, then 1500 + 500 = 2000.
        QTest::newRow("pause and resume") << "a.wav" << QStringList{"show", "+1500", "pause", "+2000", "play", "+500"}
                                          << QList<int>{0, 1500, 1500, 1500, 1500, 2000} << 3000;
        // stop leaves the bar showing 2000 until the next tick resets it to 0; play then starts
        // from the beginning, so 700 ms later it reads 700.
        QTest::newRow("stop, then play from 0") << "a.wav" << QStringList{"show", "+2000", "stop", "+100", "play", "+700"}
                                                << QList<int>{0, 2000, 2000, 0, 0, 700} << 3000;
        // At 2500 + 1000 the bar is capped at the 3000 maximum and rests there; play after the end
        // restarts from 0, visible as 400 at the next tick.
        QTest::newRow("rests at the end") << "a.wav" << QStringList{"show", "+2500", "+1000", "+1000", "play", "+400"}
                                          << QList<int>{0, 2500, 3000, 3000, 3000, 400} << 3000;
        // A drag to 2900 is only what the bar shows: the next tick shows the playing position
        // again, 1000 + 500 = 1500.
        QTest::newRow("dragged by hand, moved back") << "a.wav" << QStringList{"show", "+1000", "hand 2900", "+500"}
                                                     << QList<int>{0, 1000, 2900, 1500} << 3000;
        QTest::newRow("A-law") << "alaw.wav" << QStringList{"show", "+1200"} << QList<int>{0, 1200} << 2000;
        // 2500 ms on a 2000 ms file: the bar stops at the file's length.
        QTest::newRow("GSM 6.10") << "gsm.wav" << QStringList{"show", "+2500"} << QList<int>{0, 2000} << 2000;
    }
    void playback()
    {
        QFETCH(QString, file);
        QFETCH(QStringList, steps);
        QFETCH(QList<int>, bar);
        QFETCH(int, maximum);
        ScriptedPrompter prompter;
        // No parent widget, and Silent output so no audio device is needed.
        RecordingPlayer player(nullptr, SoundPlayer::Output::Silent);
        player.LuYinDiZhi = path(file);
        QList<int> seen;
        for (const QString &step : steps) {
            if (step == "show")
                player.showPlayer();
            else if (step == "play")
                player.play();
            else if (step == "pause")
                player.pause();
            else if (step == "stop")
                player.stop();
            else if (step.startsWith("hand "))
                player.setBarPosition(step.mid(5).toInt());
            else {
                // The clock moves before tick(), so the tick reads the new time.
                g_now += step.toInt();
                player.tick();
            }
            seen << player.barPosition();
        }
        QCOMPARE(seen, bar);
        QCOMPARE(player.barMaximum(), maximum);
        // A readable file must never produce a prompt in any script.
        QVERIFY(prompter.shown().isEmpty());
    }

    void fileProblems_data()
    {
        QTest::addColumn<QString>("file");
        QTest::newRow("missing file") << "missing.wav";
        QTest::newRow("not a RIFF file") << "junk.wav";
        QTest::newRow("empty path") << "";
    }
    void fileProblems()
    {
        QFETCH(QString, file);
        ScriptedPrompter prompter;
        RecordingPlayer player(nullptr, SoundPlayer::Output::Silent);
        // The empty row hands over a null path rather than the temporary directory's path.
        player.LuYinDiZhi = file.isEmpty() ? QString() : path(file);
        player.showPlayer();
        // showPlayer itself reports the problem once, with the given caption and a warning icon.
        QCOMPARE(prompter.texts(), QStringList{"当前没有录音文件"});
        QCOMPARE(prompter.last().caption, QStringLiteral("您好"));
        QCOMPARE(prompter.last().icon, Prompter::Warning);
        g_now += 1000;
        player.tick();
        // With nothing loaded a tick leaves both the position and the maximum at 0.
        QCOMPARE(player.barPosition(), 0);
        QCOMPARE(player.barMaximum(), 0);
        player.pause();
        player.stop();
        player.close();
        player.play();
        // Of pause, stop, close and play after the first prompt, only play checks the file again,
        // giving two prompts in all.
        QCOMPARE(prompter.shown().size(), 2); // only "播放" looks at the file
    }

    void fileDeletedDuringPlay()
    {
        QVERIFY(writeRecording(path("doomed.wav"), 3000));
        ScriptedPrompter prompter;
        RecordingPlayer player(nullptr, SoundPlayer::Output::Silent);
        player.LuYinDiZhi = path("doomed.wav");
        player.showPlayer();
        g_now += 500;
        // The file disappears while playing; the 500 ms have passed but no tick has read them.
        QVERIFY(QFile::remove(path("doomed.wav")));
        // Pause, stop and close still silence the output.
        player.pause();
        QCOMPARE(player.sound().state(), SoundPlayer::State::Paused);
        // play re-checks the file and prompts, leaving the output paused instead of starting or
        // stopping it.
        player.play();
        QCOMPARE(prompter.texts(), QStringList{"当前没有录音文件"});
        QCOMPARE(player.sound().state(), SoundPlayer::State::Paused);
        player.stop();
        QCOMPARE(player.sound().state(), SoundPlayer::State::Stopped);
        // Once the file is back, play after stop starts playback again.
        QVERIFY(writeRecording(path("doomed.wav"), 3000));
        player.play();
        QCOMPARE(player.sound().state(), SoundPlayer::State::Playing);
        QVERIFY(QFile::remove(path("doomed.wav")));
        // close stops the output even though the file is gone once more.
        player.close();
        QCOMPARE(player.sound().state(), SoundPlayer::State::Stopped);
    }

    void windowIsOnePlayerAtATime()
    {
        ScriptedPrompter prompter;
        QWidget main;
        main.setGeometry(100, 100, 1000, 600);
        main.show();
        // open is static and keeps a single window, which current() reports.
        TDHPT_LYBFQ *first = TDHPT_LYBFQ::open(path("a.wav"), &main, SoundPlayer::Output::Silent);
        QVERIFY(first);
        QCOMPARE(TDHPT_LYBFQ::current(), first);
        // The window has a fixed size and no frame.
        QCOMPARE(first->size(), QSize(517, 54));
        QVERIFY(first->windowFlags() & Qt::FramelessWindowHint);
        QCOMPARE(first->windowTitle(), QStringLiteral("录音播放器"));
        // Timer1 ticks every second to move TrackBar1.
        QCOMPARE(first->Timer1()->interval(), 1000);
        // open starts playing by itself; QTRY waits for the event loop to get there.
        QTRY_COMPARE(first->player().sound().state(), SoundPlayer::State::Playing); // the automatic play
        QCOMPARE(first->TrackBar1()->maximum(), 3000);
        // The tooltip gives the file name and its length as minutes and seconds: 3000 ms reads as
        // 0:03.
        QCOMPARE(first->toolTip(), QStringLiteral("a.wav\n时长 0:03")); // name and length, over the picture
        for (const QString &tip : {"关闭", "播放", "暂停", "停止"})
            QVERIFY2(first->button(tip), qPrintable(tip));

        // A second play while it is open: the same player, with its first file.
        TDHPT_LYBFQ *second = TDHPT_LYBFQ::open(path("alaw.wav"), &main, SoundPlayer::Output::Silent);
        QCOMPARE(second, first);
        // The second open neither makes a new window nor loads its file.
        QCOMPARE(first->LuYinDiZhi(), path("a.wav"));

        first->button("暂停")->click();
        QCOMPARE(first->player().sound().state(), SoundPlayer::State::Paused);
        g_now += 1200;
        first->button("播放")->click();
        // The window was paused at position 0 and the 1200 ms paused time is ignored, so 800 ms of
        // play shows 800.
        g_now += 800;
        first->player().tick();
        QCOMPARE(first->TrackBar1()->value(), 800);

        // QPointer turns null once the window is deleted; QTRY lets the event loop run until then,
        // and current() is reset afterwards.
        QPointer<TDHPT_LYBFQ> gone(first);
        first->button("关闭")->click();
        QTRY_VERIFY(!gone);
        QCOMPARE(TDHPT_LYBFQ::current(), nullptr);
        QVERIFY(prompter.shown().isEmpty());
    }

    void realAudioOutput()
    {
        if (!SoundPlayer::audioOutputAvailable())
            QSKIP("this machine has no audio output");
        // Real output needs the real clock; the test clock is put back at the end for any later
        // test.
        SoundPlayer::setSilentClock(nullptr);
        ScriptedPrompter prompter;
        RecordingPlayer player(nullptr, SoundPlayer::Output::Audio);
        player.LuYinDiZhi = path("a.wav");
        player.showPlayer();
        QCOMPARE(player.barMaximum(), 3000);
        // Real audio has to advance on its own within three seconds.
        QTRY_VERIFY_WITH_TIMEOUT(player.sound().position() > 0, 3000);
        player.close();
        QCOMPARE(player.sound().state(), SoundPlayer::State::Stopped);
        SoundPlayer::setSilentClock([] { return g_now; });
    }
};

QTEST_MAIN(tst_RecordingPlayer)
#include "tst_recordingplayer.moc"

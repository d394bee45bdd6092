// The sound player on its silent backend (no sound card on a build machine): every codec a
// telephone box writes is decoded, and play, pause, resume, stop and the end follow the clock.

#include "common/desktop/SoundPlayer.h"
#include "tests/support/SoundFile.h"

#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <sndfile.h>

#include <cmath>

using qv::SoundPlayer;

namespace {

// Exercises the sound player on its silent backend, where time is g_now, read through
// setSilentClock, instead of a real clock, so every position check is exact. The codec test writes
// a tone with libsndfile in each WAV codec, loads it, and moves g_now by hand between play, pause,
// resume and stop, so each expected position is the sum of the steps taken while playing. The
// other tests feed broken or non-WAV files and need load to fail with an error and the player to
// stay stopped, and check that the automatic choice of backend follows audioOutputAvailable.
qint64 g_now = 0;

// One second of a 440 Hz tone at 8 kHz mono in the given libsndfile format.
bool writeTone(const QString &path, int format, int frames = 8000)
{
    // frames samples at 8000 a second: the default 8000 makes one second, and the 800 asked for by
    // automaticChoice makes 100 ms.
    QVector<short> samples(frames);
    // An amplitude of 8000 keeps every sample well inside a short's range; 440 * i / 8000.0 is the
    // phase in cycles at sample i.
    for (int i = 0; i < frames; ++i)
        samples[i] = short(8000 * std::sin(2 * M_PI * 440 * i / 8000.0));
    return qv::test::writeSoundFile(path, samples, format);
}

} // namespace

class SoundPlayerTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        // Installed once for the whole run, so every silent player in every test reads the same
        // g_now; tests only move it forward or set it, and compare positions against their own
        // steps.
        SoundPlayer::setSilentClock([] { return g_now; });
    }

    void codecs_data()
    {
        QTest::addColumn<int>("format");
        QTest::newRow("PCM 16-bit") << (SF_FORMAT_WAV | SF_FORMAT_PCM_16);
        QTest::newRow("PCM 8-bit") << (SF_FORMAT_WAV | SF_FORMAT_PCM_U8);
        QTest::newRow("A-law") << (SF_FORMAT_WAV | SF_FORMAT_ALAW);
        QTest::newRow("u-law") << (SF_FORMAT_WAV | SF_FORMAT_ULAW);
        QTest::newRow("IMA ADPCM") << (SF_FORMAT_WAV | SF_FORMAT_IMA_ADPCM);
        QTest::newRow("GSM 6.10") << (SF_FORMAT_WAV | SF_FORMAT_GSM610);
    }
    void codecs()
    {
        QFETCH(int, format);
        // The format value in hex names the file, so each data row writes its own file in m_dir.
        const QString path = m_dir.filePath(QStringLiteral("tone-%1.wav").arg(format, 0, 16));
        QVERIFY(writeTone(path, format));

        SoundPlayer player(nullptr, SoundPlayer::Output::Silent);
        QVERIFY(player.isSilent());
        QVERIFY2(player.load(path), qPrintable(player.errorString()));
        // Block codecs round the length up to a whole block.
        QVERIFY2(qAbs(player.duration() - 1000) <= 70, qPrintable(QString::number(player.duration())));
        QCOMPARE(player.state(), SoundPlayer::State::Stopped);
        QCOMPARE(player.position(), 0);

        QSignalSpy finished(&player, &SoundPlayer::finished);
        // Play starts at g_now = 10000; 300 ms on, the position is 300. A pause freezes it however
        // far the clock moves, and resuming adds only the time played after it: 300 + 200 = 500.
        g_now = 10000;
        player.play();
        QCOMPARE(player.state(), SoundPlayer::State::Playing);
        g_now += 300;
        QCOMPARE(player.position(), 300);
        player.pause();
        QCOMPARE(player.state(), SoundPlayer::State::Paused);
        g_now += 5000; // a pause holds the position
        QCOMPARE(player.position(), 300);
        player.play();
        g_now += 200;
        QCOMPARE(player.position(), 500);
        // Stop both changes the state and resets the position to 0, so the next play starts from
        // the beginning.
        player.stop();
        QCOMPARE(player.state(), SoundPlayer::State::Stopped);
        QCOMPARE(player.position(), 0);

        // Played to its end: stopped, and finished once.
        player.play();
        // The clock moves 10 ms past the duration in one jump; QTRY_COMPARE spins the event loop
        // until the player notices the end, so finished arrives through an event and must be
        // counted exactly once.
        g_now += player.duration() + 10;
        QTRY_COMPARE(finished.count(), 1);
        QCOMPARE(player.state(), SoundPlayer::State::Stopped);
    }

    void badFiles_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<bool>("create");
        QTest::newRow("missing") << QByteArray() << false;
        QTest::newRow("empty") << QByteArray() << true;
        QTest::newRow("text") << QByteArray("this is not a sound file at all, just some text\n") << true;
        // Sixteen bytes: the RIFF and WAVE tags with a size field and the format chunk's tag, but
        // nothing of the format chunk's body.
        QTest::newRow("cut RIFF header") << QByteArray("RIFF\x24\x00\x00\x00WAVEfmt ", 16) << true;
    }
    void badFiles()
    {
        QFETCH(QByteArray, content);
        QFETCH(bool, create);
        // The data tag names the file; the "missing" row never creates it, so load meets a path
        // that does not exist.
        const QString path = m_dir.filePath(QStringLiteral("bad-%1.wav").arg(QTest::currentDataTag()));
        if (create) {
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(content);
        }
        SoundPlayer player(nullptr, SoundPlayer::Output::Silent);
        QVERIFY(!player.load(path));
        // A failed load must leave a message and a zero duration, and play afterwards must do
        // nothing.
        QVERIFY(!player.errorString().isEmpty());
        QCOMPARE(player.duration(), 0);
        player.play(); // nothing loaded: stays stopped
        QCOMPARE(player.state(), SoundPlayer::State::Stopped);
    }

    void automaticChoice()
    {
        // Without an audio output the silent backend is taken, never a crash.
        const QString path = m_dir.filePath(QStringLiteral("auto.wav"));
        QVERIFY(writeTone(path, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 800));
        SoundPlayer player;
        // isSilent must be the opposite of audioOutputAvailable, so this test passes both with and
        // without a sound card.
        QCOMPARE(player.isSilent(), !SoundPlayer::audioOutputAvailable());
        QVERIFY(player.load(path));
        // 800 frames at 8000 a second give 100 ms.
        QCOMPARE(player.duration(), 100);
        player.play();
        player.stop();
        QCOMPARE(player.state(), SoundPlayer::State::Stopped);
    }

    void nonWaveFormatRefused()
    {
        const QString path = m_dir.filePath(QStringLiteral("tone.aiff"));
        // The same tone in an AIFF container: the player must refuse it, so only WAV files load.
        QVERIFY(writeTone(path, SF_FORMAT_AIFF | SF_FORMAT_PCM_16));
        SoundPlayer player(nullptr, SoundPlayer::Output::Silent);
        QVERIFY(!player.load(path));
    }

private:
    // Holds every file the tests write; its validity is checked once in initTestCase.
    QTemporaryDir m_dir;
};

// No widgets are used, so the test runs without a GUI application.
QTEST_GUILESS_MAIN(SoundPlayerTest)
#include "tst_soundplayer.moc"
